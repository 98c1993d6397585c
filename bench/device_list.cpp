// The manager's device cache and list model with a large fleet: devices are
// fed one at a time through the document's device callback, as the API
// library delivers them, while the devices window reads its rows once a
// second.
//
//   build/bench/bench_device_list
//
// Prints for every run its time and, for the loads, the heap bytes the
// document holds per device (from mallinfo2, measured around the load).
#include "fleet_fixture.h"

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
using upl::bench::kNow;
using upl::bench::makeFleet;
using upl::bench::Session;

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
