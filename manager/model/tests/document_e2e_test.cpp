// The document registered with the real libuplapi.so, logged on to an
// in-process simulator that seeds a fleet: the caches fill, follow what the
// server pushes and empty on clear all.
#include "model/document.h"
#include "model/uplapi_registrar.h"

#include "sim/simulator.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <thread>

namespace upl::model {
namespace {

using namespace std::chrono_literals;

// Polls the condition every 5 ms against the steady clock until it holds or the limit passes. It
// returns false only on timeout, so each caller wraps it in ASSERT_TRUE and a push that never
// arrives fails the test instead of hanging it. The 60 s default leaves room for the full fleet to
// load.
bool waitFor(const std::function<bool()> &condition, std::chrono::milliseconds limit = 60s)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// Zero-fills the fixed char array and then copies at most N - 1 bytes, so the text always ends in
// a NUL and longer text is cut. For example, N = 16 with a 20-character text copies 15 bytes and
// leaves the last byte zero.
template <std::size_t N>
void setField(char (&field)[N], const std::string &text)
{
    std::memset(field, 0, N);
    std::memcpy(field, text.data(), std::min(text.size(), N - 1));
}

// Copies one simulator firmware section into the library's record. The record is zeroed first, so
// padding and any field not set here stay zero.
uplProfileFirmware firmware(const sim::FirmwareSection &s)
{
    uplProfileFirmware f;
    std::memset(&f, 0, sizeof f);
    f.Flags = s.flags;
    f.Target = s.target;
    f.System = s.system;
    f.Runtime = s.runtime;
    f.Monitor = s.monitor;
    f.newerSystem = s.newerSystem;
    f.newerRuntime = s.newerRuntime;
    f.olderSystem = s.olderSystem;
    f.olderRuntime = s.olderRuntime;
    setField(f.File, s.file);
    return f;
}

// The server's profile as an edit request with another name.
uplProfile1 renamed(const sim::Profile &p, const std::string &name)
{
    // The record is zeroed before RecordSize is set. Every field except Name is copied from the
    // server's profile, so the edit changes only the name and the flags, times and firmware blocks
    // go back to the server unchanged.
    uplProfile1 r;
    std::memset(&r, 0, sizeof r);
    r.RecordSize = UPL_PROFILE1_RECORD_SIZE;
    r.ID = p.id;
    setField(r.Name, name);
    setField(r.UnitKey, p.unitKey);
    r.Flags = p.flags;
    r.TimeStart = p.timeStart;
    r.TimeStop = p.timeStop;
    setField(r.file.source, p.file.source);
    setField(r.file.dest, p.file.dest);
    r.system = firmware(p.system);
    r.runtime = firmware(p.runtime);
    r.monitor = firmware(p.monitor);
    r.app.Flags = p.app.flags;
    r.app.newer = p.app.newer;
    r.app.older = p.app.older;
    r.app.Version = p.app.version;
    setField(r.app.File, p.app.file);
    setField(r.app.Name, p.app.name);
    r.folder.Flags = p.folder.flags;
    r.folder.media = p.folder.media;
    setField(r.folder.source, p.folder.source);
    return r;
}

class DocumentEndToEnd : public testing::Test {};

TEST_F(DocumentEndToEnd, FillsFollowsAndClearsWithASeededFleet)
{
    sim::Options options;
    // Port 0 lets the simulator pick a free port, which is read back through server.port() when
    // connecting.
    options.port = 0;
    options.protocolVersion = 6;
    options.devices = 10000;
    options.churn = 0;  // the fleet changes only when told to
    sim::Simulator server(options);
    server.start();

    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    // The document keeps its files under the temporary home, so the test writes nothing outside
    // it.
    CUPLManagerDoc doc(home.path());
    const LibraryCallbacksRelease release;
    doc.registerCallbacks(uplapiRegistrar());

    ASSERT_EQ(uplConnect("127.0.0.1", server.port(), options.hubKey.c_str(), options.password.c_str()), 0);
    // The connect call returns before logon completes, so the status is polled for up to 20 s.
    ASSERT_TRUE(waitFor([] { return uplGetStatus() == UPL_STATUS_LOGGED_ON; }, 20s));

    // Profiles first, then the devices, as the main window asks for them.
    const std::vector<sim::Profile> profiles = server.profiles();
    ASSERT_FALSE(profiles.empty());
    // Profile records come back later through the registered callbacks, not from this call, so the
    // test waits until the cached count matches the simulator's list.
    ASSERT_EQ(uplProfileLoad(), 0);
    ASSERT_TRUE(waitFor([&] { return doc.profileCount() == profiles.size(); }));
    for (const sim::Profile &p : profiles) {
        QString name;
        ASSERT_EQ(doc.profileNameById(p.id, name), lookup_result::Found);
        EXPECT_EQ(name, QString::fromStdString(p.name));
    }

    ASSERT_EQ(uplUnitLoad(), 0);
    // A matching count alone could hide wrong fields, so each device is then compared field by
    // field with the simulator's snapshot. The casts mirror the cache's types: version, target and
    // status are narrowed to signed 16 bits, and the hub to signed 8 bits.
    ASSERT_TRUE(waitFor([&] { return doc.deviceCount() == 10000; }))
        << "devices cached: " << doc.deviceCount();
    const std::vector<sim::DeviceSnapshot> fleet = server.devices();
    ASSERT_EQ(fleet.size(), 10000u);
    // Counts devices per profile id. The counts pick the profile with the most devices for the
    // rename and give the exact number of devices the rename must reach.
    std::map<quint32, int> devicesOfProfile;
    for (const sim::DeviceSnapshot &d : fleet) {
        tdefUnitInfo u;
        ASSERT_EQ(doc.deviceBySerial(d.serial, u), lookup_result::Found);
        EXPECT_EQ(u.profileId, d.profile);
        EXPECT_EQ(u.flags, d.flags);
        EXPECT_EQ(u.appName, QString::fromStdString(d.appName));
        EXPECT_EQ(u.comment, QString::fromStdString(d.comment));
        EXPECT_EQ(u.appVersion, qint16(d.appVersion));
        EXPECT_EQ(u.target, qint16(d.target));
        EXPECT_EQ(u.systemVersion, quint32(d.system));
        EXPECT_EQ(u.runtimeVersion, quint32(d.runtime));
        EXPECT_EQ(u.monitorVersion, quint32(d.monitor));
        EXPECT_EQ(u.status, qint16(d.status));
        EXPECT_EQ(u.hubIndex, qint8(d.hub));
        EXPECT_EQ(u.statusTime, qint64(d.time));
        ++devicesOfProfile[d.profile];
    }
    EXPECT_EQ(doc.visibleCount(), 10000u);
    // A window of 20000 rows is wider than the 10000 devices, so every visible serial is returned.
    auto rows = doc.visibleSerials(0, 20000);
    EXPECT_TRUE(std::is_sorted(rows.begin(), rows.end()));

    // A pushed change of one device.
    const quint32 moved = fleet[17].serial;
    const std::string setLine = "set " + std::to_string(moved) + " status=31 comment=changed by the test";
    // rfind with position 0 tests only for a prefix, so any reply that starts with "ok" passes.
    ASSERT_EQ(server.command(setLine).rfind("ok", 0), 0u);
    ASSERT_TRUE(waitFor([&] {
        tdefUnitInfo u;
        return doc.deviceBySerial(moved, u) == lookup_result::Found && u.status == 31 &&
               u.comment == "changed by the test";
    }));
    // The pushed update marks the device as changed, so changedCheck reports it.
    EXPECT_TRUE(doc.changedCheck({moved}));
    // A status filter of 31 must keep the changed device. Setting -1 removes the filter, so the
    // later counts see the whole fleet again.
    ASSERT_TRUE(doc.setFilter(DeviceFilter::Status, 31));
    rows = doc.visibleSerials(0, 20000);
    EXPECT_NE(std::find(rows.begin(), rows.end(), moved), rows.end());
    ASSERT_TRUE(doc.setFilter(DeviceFilter::Status, -1));

    // A rename reaches every device of the profile.
    quint32 busiest = 0;
    // Iterates the map in ascending id order and replaces the choice only on a strictly greater
    // count, so a tie keeps the lower id. Id 0 is skipped. The short-circuit means operator[] only
    // reads keys that already exist, so the map is never grown inside the loop.
    for (const auto &[id, count] : devicesOfProfile)
        if (id != 0 && (busiest == 0 || count > devicesOfProfile[busiest]))
            busiest = id;
    ASSERT_NE(busiest, 0u);
    const auto profile = std::find_if(profiles.begin(), profiles.end(), [&](const sim::Profile &p) { return p.id == busiest; });
    ASSERT_NE(profile, profiles.end());
    const uplProfile1 edit = renamed(*profile, "Renamed by the test");
    ASSERT_EQ(uplProfile1Edit(&edit), 0);
    ASSERT_TRUE(waitFor([&] {
        QString name;
        return doc.profileNameById(busiest, name) == lookup_result::Found && name == "Renamed by the test";
    }));
    // The profile cache and the devices' profile texts are updated separately, so a second wait
    // checks the devices. collectSerials for that profile must return exactly the counted number
    // of devices, and each one must show the new name in column 1, the profile column.
    ASSERT_TRUE(waitFor([&] {
        std::vector<quint32> serials;
        const std::vector<qint64> id{busiest};
        if (doc.collectSerials(1, &id, serials) != collect_result::Done || int(serials.size()) != devicesOfProfile[busiest])
            return false;
        for (const quint32 serial : serials) {
            tdefUnitInfo u;
            if (doc.deviceBySerial(serial, u) != lookup_result::Found || u.texts[1] != "Renamed by the test")
                return false;
        }
        return true;
    }));

    // A deleted device leaves the cache and the list.
    const quint32 gone = fleet[42].serial;
    // The delete goes to the server. The device leaves the cache only when the removal is pushed
    // back, hence the wait for 9999.
    ASSERT_EQ(uplUnitDelete(gone), 0);
    ASSERT_TRUE(waitFor([&] { return doc.deviceCount() == 9999; }));
    tdefUnitInfo none;
    EXPECT_EQ(doc.deviceBySerial(gone, none), lookup_result::Unknown);
    EXPECT_EQ(doc.visibleCount(), 9999u);
    rows = doc.visibleSerials(0, 20000);
    EXPECT_EQ(std::find(rows.begin(), rows.end(), gone), rows.end());

    // The connection ends: the main window clears the document.
    uplDisconnect();
    ASSERT_TRUE(waitFor([] { return uplGetStatus() == UPL_STATUS_NOT_CONNECTED; }, 10s));
    // The document is not emptied by the disconnect itself; the test calls clearAll once the
    // status reads not connected.
    doc.clearAll();
    EXPECT_EQ(doc.profileCount(), 0u);
    EXPECT_EQ(doc.deviceCount(), 0u);
    EXPECT_EQ(doc.visibleCount(), 0u);
    EXPECT_TRUE(doc.visibleSerials(0, 10).empty());
    // The server is stopped last, after the document has been emptied.
    server.stop();
}

}  // namespace
}  // namespace upl::model
