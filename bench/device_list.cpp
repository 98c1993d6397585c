// The manager's device cache and list model with a large fleet: devices are
// fed one at a time through the document's device callback, as the API
// library delivers them, while the devices window reads its rows once a
// second.
//
//   build/bench/bench_device_list
//
// Prints for every run its time and, for the loads, the heap bytes the
// document holds per device (from mallinfo2, measured around the load).
#include "model/document.h"

#include <benchmark/benchmark.h>

#include <QTemporaryDir>

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using upl::model::CUPLManagerDoc;
using Clock = std::chrono::steady_clock;

constexpr qint64 kNow = 1714564989;  // 2024-05-01
constexpr int kProfiles = 20;

template <std::size_t N>
void setField(char (&field)[N], const std::string &text)
{
    std::memset(field, 0, N);
    std::memcpy(field, text.data(), std::min(text.size(), N - 1));
}

// A deterministic fleet in a shuffled order: most devices up to date since
// some time in the last three months, the others in transfer or failed.
std::vector<uplUnit> makeFleet(std::size_t n, unsigned seed)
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
        u.hub = quint8(rng() % 4);
        const bool upToDate = rng() % 10 < 6;
        u.status = upToDate ? 2 : failures[rng() % std::size(failures)];
        u.timestamp = kNow - qint64(rng() % (90 * 86400));
        if (rng() % 5 == 0)
            setField(u.comment, "Site " + std::to_string(rng() % 50000));
    }
    std::shuffle(fleet.begin(), fleet.end(), rng);
    return fleet;
}

const std::vector<uplUnit> &fleetOf(std::size_t n)
{
    static std::vector<uplUnit> small;
    static std::vector<uplUnit> large;
    std::vector<uplUnit> &fleet = n <= 100000 ? small : large;
    if (fleet.size() != n)
        fleet = makeFleet(n, 1);
    return fleet;
}

std::size_t heapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// A document with the fleet's profiles and hubs, as after logon.
struct Session {
    QTemporaryDir home;
    std::unique_ptr<CUPLManagerDoc> doc;

    Session()
    {
        doc = std::make_unique<CUPLManagerDoc>(home.path());
        for (int id = 1; id <= kProfiles; ++id) {
            uplProfile1 p;
            std::memset(&p, 0, sizeof p);
            p.ID = quint32(id);
            setField(p.Name, "Profile " + std::to_string(id));
            p.Flags = id == kProfiles ? 0x4u : 0u;
            p.TimeStart = p.TimeStop = -1;
            CUPLManagerDoc::profile1Callback(doc.get(), &p);
        }
        doc->addHubNames({"HUB-NORTH", "HUB-SOUTH", "HUB-EAST", "HUB-WEST"});
    }
};

// What the devices window does on its one-second tick: the row count, the
// rows on screen and whether any of them changed.
void windowTick(CUPLManagerDoc &doc)
{
    benchmark::DoNotOptimize(doc.visibleCount());
    const auto rows = doc.visibleDevices(0, 40);
    std::vector<quint32> serials;
    for (const auto &row : rows)
        serials.push_back(row.serial);
    benchmark::DoNotOptimize(doc.changedCheck(serials));
}

// Feeds the fleet one device at a time; the window reads once a second.
void load(CUPLManagerDoc &doc, const std::vector<uplUnit> &fleet)
{
    auto nextTick = Clock::now() + std::chrono::seconds(1);
    for (const uplUnit &u : fleet) {
        CUPLManagerDoc::unitCallback(&doc, &u);
        if ((&u - fleet.data()) % 1024 == 0 && Clock::now() >= nextTick) {
            windowTick(doc);
            nextTick = Clock::now() + std::chrono::seconds(1);
        }
    }
    windowTick(doc);
}

void BM_Load(benchmark::State &state)
{
    const auto n = std::size_t(state.range(0));
    const int column = int(state.range(1));
    const std::vector<uplUnit> &fleet = fleetOf(n);
    double bytesPerDevice = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto session = std::make_unique<Session>();
        if (column != upl::model::device_column::Serial)
            session->doc->setSortColumn(column);
        const std::size_t before = heapInUse();
        state.ResumeTiming();

        load(*session->doc, fleet);

        state.PauseTiming();
        bytesPerDevice = double(heapInUse() - before) / double(n);
        if (session->doc->visibleCount() == 0)
            state.SkipWithError("nothing visible");
        session.reset();
        state.ResumeTiming();
    }
    state.counters["devices"] = double(n);
    state.counters["bytes_per_device"] = bytesPerDevice;
}
BENCHMARK(BM_Load)
    ->ArgNames({"devices", "sort_column"})
    ->Args({100000, upl::model::device_column::Serial})
    ->Args({1000000, upl::model::device_column::Serial})
    ->Args({100000, upl::model::device_column::Status})
    ->Args({1000000, upl::model::device_column::Status})
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

// One loaded million for the changes below (sorted by serial when built).
Session &million()
{
    static std::unique_ptr<Session> session = [] {
        auto s = std::make_unique<Session>();
        load(*s->doc, fleetOf(1000000));
        return s;
    }();
    return *session;
}

// A filter change: the list is rebuilt and read.
void BM_FilterChange1M(benchmark::State &state)
{
    CUPLManagerDoc &doc = *million().doc;
    bool failuresOnly = false;
    for (auto _ : state) {
        failuresOnly = !failuresOnly;
        doc.setFilter(upl::model::DeviceFilter::Status, failuresOnly ? -2 : -1);
        windowTick(doc);
    }
    doc.setFilter(upl::model::DeviceFilter::Status, -1);
    state.counters["visible"] = double(doc.visibleCount());
}
BENCHMARK(BM_FilterChange1M)->Unit(benchmark::kMillisecond);

// A sort-column change between serial and status text.
void BM_SortChange1M(benchmark::State &state)
{
    CUPLManagerDoc &doc = *million().doc;
    bool byStatus = false;
    for (auto _ : state) {
        byStatus = !byStatus;
        doc.setSortColumn(byStatus ? upl::model::device_column::Status : upl::model::device_column::Serial);
        windowTick(doc);
    }
    if (doc.sortColumn() != upl::model::device_column::Serial)
        doc.setSortColumn(upl::model::device_column::Serial);
}
BENCHMARK(BM_SortChange1M)->Unit(benchmark::kMillisecond);

// Devices whose update moves them in the order (sorted by status text):
// every update changes the status and its time.
struct Mover {
    std::mt19937_64 rng{7};
    const std::vector<uplUnit> &fleet = fleetOf(1000000);
    qint64 time = kNow;

    void next(CUPLManagerDoc &doc)
    {
        uplUnit u = fleet[rng() % fleet.size()];
        static const quint16 statuses[] = {2, 5, 6, 31, 36};
        u.status = statuses[rng() % std::size(statuses)];
        u.timestamp = ++time;
        CUPLManagerDoc::unitCallback(&doc, &u);
    }
};

void sortByStatus(CUPLManagerDoc &doc)
{
    if (doc.sortColumn() != upl::model::device_column::Status)
        doc.setSortColumn(upl::model::device_column::Status);
}

// One update and the window's next read right after it.
void BM_UpdateThenRead1M(benchmark::State &state)
{
    CUPLManagerDoc &doc = *million().doc;
    sortByStatus(doc);
    Mover mover;
    for (auto _ : state) {
        mover.next(doc);
        windowTick(doc);
    }
}
BENCHMARK(BM_UpdateThenRead1M)->Unit(benchmark::kMicrosecond);

// A stream of 10,000 moving updates while the window reads once a second:
// the time per update, reads included.
void BM_UpdateStream1M(benchmark::State &state)
{
    constexpr int kUpdates = 10000;
    CUPLManagerDoc &doc = *million().doc;
    sortByStatus(doc);
    windowTick(doc);
    Mover mover;
    for (auto _ : state) {
        auto nextTick = Clock::now() + std::chrono::seconds(1);
        for (int i = 0; i < kUpdates; ++i) {
            mover.next(doc);
            if (Clock::now() >= nextTick) {
                windowTick(doc);
                nextTick = Clock::now() + std::chrono::seconds(1);
            }
        }
        windowTick(doc);
    }
    // Shown as the time per update.
    state.counters["per_update"] = benchmark::Counter(double(state.iterations()) * kUpdates,
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_UpdateStream1M)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
