// A deterministic fleet and a document holding its profiles and hubs, shared
// by the benchmarks of the manager's device list and devices window.
#pragma once

#include "model/document.h"

#include "uplapi.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace upl::bench {

inline constexpr qint64 kNow = 1714564989;  // 2024-05-01
inline constexpr int kProfiles = 20;

template <std::size_t N>
void setField(char (&field)[N], const std::string &text)
{
    std::memset(field, 0, N);
    std::memcpy(field, text.data(), std::min(text.size(), N - 1));
}

// A fleet in a shuffled order: most devices up to date since some time in
// the last three months, the others in transfer or failed; `hubs` hubs.
inline std::vector<uplUnit> makeFleet(std::size_t n, unsigned seed, int hubs = 4)
{
    std::mt19937_64 rng(seed);
    static const char *const appNames[] = {"Meter", "Logger", "Gateway", "Pump", "Valve", "Relay", "Sensor", "Display",
                                           "Tracker", "Edge"};
    static const quint16 targets[] = {102, 201, 250, 300};
    static const quint16 failures[] = {0, 1, 5, 6, 7, 9, 30, 31, 35, 36};
    std::vector<uplUnit> fleet(n);
    for (std::size_t i = 0; i < n; ++i) {
        uplUnit &u = fleet[i];
        std::memset(&u, 0, sizeof u);
        u.serial = quint32(10000000 + i * 900 + rng() % 900);
        u.profile = quint32(1 + rng() % kProfiles);
        if (rng() % 10 == 0)
            setField(u.password, "pw" + std::to_string(rng() % 100000));
        u.flags = rng() % 20 == 0 ? 0x10000u : 0u;
        setField(u.appName, appNames[rng() % std::size(appNames)]);
        u.appVersion = quint16(100 + rng() % 60);
        u.target = targets[rng() % std::size(targets)];
        u.fwSystem = qint32(0x010000 + (rng() % 8) * 0x100);
        u.fwRuntime = qint32(0x020000 + rng() % 4);
        u.fwMonitor = qint32(0x030000 + rng() % 3);
        u.progress = quint8(rng() % 101);
        u.hub = quint8(rng() % unsigned(hubs));
        const bool upToDate = rng() % 10 < 6;
        u.status = upToDate ? 2 : failures[rng() % std::size(failures)];
        u.timestamp = kNow - qint64(rng() % (90 * 86400));
        if (rng() % 5 == 0)
            setField(u.comment, "Site " + std::to_string(rng() % 50000));
    }
    std::shuffle(fleet.begin(), fleet.end(), rng);
    return fleet;
}

// A document with the fleet's profiles (the last one deactivated) and
// `hubs` hub names, as after logon.
struct Session {
    QTemporaryDir home;
    std::unique_ptr<model::CUPLManagerDoc> doc;

    explicit Session(int hubs = 4)
    {
        doc = std::make_unique<model::CUPLManagerDoc>(home.path());
        for (int id = 1; id <= kProfiles; ++id) {
            uplProfile1 p;
            std::memset(&p, 0, sizeof p);
            p.ID = quint32(id);
            setField(p.Name, "Profile " + std::to_string(id));
            p.Flags = id == kProfiles ? 0x4u : 0u;
            p.TimeStart = p.TimeStop = -1;
            model::CUPLManagerDoc::profile1Callback(doc.get(), &p);
        }
        static const char *const names[] = {"HUB-NORTH", "HUB-SOUTH", "HUB-EAST",    "HUB-WEST",
                                            "HUB-DEPOT", "HUB-PORT",  "HUB-AIRPORT", "HUB-RAIL"};
        QStringList hubNames;
        for (int i = 0; i < hubs && i < int(std::size(names)); ++i)
            hubNames << QString::fromLatin1(names[i]);
        doc->addHubNames(hubNames);
    }
};

}  // namespace upl::bench
