// The devices window with a million devices: the real window, list model,
// filter header and progress bars on the offscreen platform, over a document
// fed through its own device callback (20 profiles, 8 hubs, 1,000
// bookmarks).
//
//   build/bench/bench_devices_window
//
// Each benchmark times one operation as the operator sees it (until the view
// has painted) and reports the median of its runs as a counter; the summary
// at the end prints one line per figure, `name=value`, with its goal.
#include "fleet_fixture.h"

#include "devices/filter_header.h"
#include "devices/unit_info_model.h"
#include "devices/wnd_unit_info.h"
#include "model/device_list.h"
#include "model/document.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QLineEdit>
#include <QScrollBar>
#include <QSettings>
#include <QStandardPaths>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

using upl::devices::CWndUnitInfo;
using upl::model::CUPLManagerDoc;
namespace column = upl::model::device_column;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kDevices = 1000000;
constexpr int kHubs = 8;
constexpr int kBookmarks = 1000;
constexpr int kRuns = 15;

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> samples)
{
    std::sort(samples.begin(), samples.end());
    return samples.empty() ? 0 : samples[samples.size() / 2];
}

// The medians of the figures, printed again at the end.
std::map<std::string, double> &figures()
{
    static std::map<std::string, double> values;
    return values;
}

// Paint events and whatever else is queued, as the event loop would run them.
void settle()
{
    QCoreApplication::processEvents();
}

struct Fixture {
    QTemporaryDir settingsDir;
    upl::bench::Session session{kHubs};
    std::vector<uplUnit> fleet;
    std::unordered_map<quint32, std::size_t> indexOf;  // serial -> position in fleet
    std::unique_ptr<CWndUnitInfo> window;

    CUPLManagerDoc &doc() { return *session.doc; }

    Fixture()
    {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir.path());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsDir.path());
        fleet = upl::bench::makeFleet(kDevices, 1, kHubs);
        for (std::size_t i = 0; i < fleet.size(); ++i)
            indexOf.emplace(fleet[i].serial, i);
        window = std::make_unique<CWndUnitInfo>(doc(), nullptr);
        doc().setDevicesWindow(window.get());
        for (const uplUnit &u : fleet)
            CUPLManagerDoc::unitCallback(&doc(), &u);
        std::mt19937 rng(3);
        for (int i = 0; i < kBookmarks; ++i) {
            const quint32 serial = fleet[rng() % fleet.size()].serial;
            doc().setBookmark(serial, i % 3 == 0 ? 2 : 1, i % 3 == 0 ? QStringLiteral("Check the antenna") : QString());
        }
        window->show();
        // A list viewport of 1280 × 800.
        const QSize viewport = window->view()->viewport()->size();
        window->resize(window->width() + 1280 - viewport.width(), window->height() + 800 - viewport.height());
        settle();
        window->refresh();
        settle();
    }
    ~Fixture() { doc().setDevicesWindow(nullptr); }
};

// Made on first use; dropped before the application object goes.
std::unique_ptr<Fixture> &fixtureSlot()
{
    static std::unique_ptr<Fixture> f;
    return f;
}

Fixture &fixture()
{
    if (!fixtureSlot())
        fixtureSlot() = std::make_unique<Fixture>();
    return *fixtureSlot();
}

template <typename Op>
void timeRuns(benchmark::State &state, const char *name, Op op)
{
    std::vector<double> samples;
    for (auto _ : state) {
        const double ms = op();
        samples.push_back(ms);
        state.SetIterationTime(ms / 1000.0);
    }
    const double m = median(samples);
    state.counters[name] = m;
    figures()[name] = m;
}

// One full viewport painted after a jump to a random scroll position.
void BM_Viewport(benchmark::State &state)
{
    Fixture &f = fixture();
    QScrollBar *bar = f.window->view()->verticalScrollBar();
    std::mt19937 rng(5);
    timeRuns(state, "viewport_ms", [&] {
        bar->setValue(int(rng() % unsigned(bar->maximum() + 1)));
        settle();
        const auto start = Clock::now();
        f.window->view()->viewport()->repaint();
        return msSince(start);
    });
}
BENCHMARK(BM_Viewport)->Iterations(kRuns)->UseManualTime()->Unit(benchmark::kMillisecond);

// A refresh tick when nothing changed.
void BM_TickIdle(benchmark::State &state)
{
    Fixture &f = fixture();
    f.window->refresh();
    settle();
    timeRuns(state, "tick_idle_ms", [&] {
        const auto start = Clock::now();
        f.window->refresh();
        settle();
        return msSince(start);
    });
}
BENCHMARK(BM_TickIdle)->Iterations(kRuns)->UseManualTime()->Unit(benchmark::kMillisecond);

// A refresh tick after 500 device updates, some of them in view.
void BM_TickChurn(benchmark::State &state)
{
    Fixture &f = fixture();
    std::mt19937 rng(9);
    static const quint16 statuses[] = {2, 5, 6, 31};
    timeRuns(state, "tick_churn_ms", [&] {
        const std::vector<quint32> inView = f.window->cacheSerials();
        for (int i = 0; i < 500; ++i) {
            uplUnit u = f.fleet[rng() % f.fleet.size()];
            if (i % 10 == 0 && !inView.empty())
                u = f.fleet[f.indexOf.at(inView[rng() % inView.size()])];
            u.status = statuses[rng() % std::size(statuses)];
            u.progress = quint8(rng() % 101);
            u.timestamp = upl::bench::kNow + i;
            CUPLManagerDoc::unitCallback(&f.doc(), &u);
        }
        const auto start = Clock::now();
        f.window->refresh();
        settle();
        return msSince(start);
    });
}
BENCHMARK(BM_TickChurn)->Iterations(kRuns)->UseManualTime()->Unit(benchmark::kMillisecond);

// Choosing a status filter entry until the view shows the filtered rows:
// "- Any Error -" and "- All -" in turn.
void BM_Filter(benchmark::State &state)
{
    Fixture &f = fixture();
    bool errorsOnly = false;
    timeRuns(state, "filter_ms", [&] {
        errorsOnly = !errorsOnly;
        const auto start = Clock::now();
        f.window->header()->chooseEntry(column::Status, errorsOnly ? 1 : 0);
        settle();
        f.window->view()->viewport()->repaint();
        return msSince(start);
    });
    if (errorsOnly)
        f.window->header()->chooseEntry(column::Status, 0);
    settle();
}
BENCHMARK(BM_Filter)->Iterations(kRuns + 1)->UseManualTime()->Unit(benchmark::kMillisecond);

// A click on a column title until the view shows the new order: status and
// serial in turn.
void BM_Sort(benchmark::State &state)
{
    Fixture &f = fixture();
    upl::devices::CFilterHeaderCtrl *header = f.window->header();
    const auto clickTitle = [&](int c) {
        const QPoint at(header->sectionViewportPosition(c) + header->sectionSize(c) / 2, header->titleRowHeight() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
    };
    bool byStatus = false;
    timeRuns(state, "sort_ms", [&] {
        byStatus = !byStatus;
        const auto start = Clock::now();
        clickTitle(byStatus ? column::Status : column::Serial);
        settle();
        f.window->view()->viewport()->repaint();
        return msSince(start);
    });
    if (f.doc().sortColumn() != column::Serial)
        clickTitle(column::Serial);
    settle();
}
BENCHMARK(BM_Sort)->Iterations(kRuns + 1)->UseManualTime()->Unit(benchmark::kMillisecond);

// Typing three digits until the match is selected.
void BM_Search(benchmark::State &state)
{
    Fixture &f = fixture();
    QLineEdit *search = f.window->searchBox();
    std::mt19937 rng(11);
    timeRuns(state, "search_ms", [&] {
        search->clear();
        settle();
        const QString digits = QString::number(100 + rng() % 800);
        const auto start = Clock::now();
        QTest::keyClicks(search, digits);
        settle();
        f.window->view()->viewport()->repaint();
        return msSince(start);
    });
    search->clear();
    settle();
}
BENCHMARK(BM_Search)->Iterations(kRuns)->UseManualTime()->Unit(benchmark::kMillisecond);

// A device with new values in every filterable column arrives (or goes):
// the tick that rebuilds every filter drop-down whose values changed.
void BM_Choices(benchmark::State &state)
{
    Fixture &f = fixture();
    uplUnit odd = f.fleet.front();
    odd.serial = 999000001;
    odd.target = 331;
    upl::bench::setField(odd.appName, "Bench odd one");
    odd.appVersion = 999;
    odd.fwSystem = 0x090909;
    odd.fwRuntime = 0x080808;
    odd.fwMonitor = 0x070707;
    bool present = false;
    timeRuns(state, "choices_ms", [&] {
        present = !present;
        if (present)
            CUPLManagerDoc::unitCallback(&f.doc(), &odd);
        else
            CUPLManagerDoc::unitRemovedCallback(&f.doc(), odd.serial);
        const auto start = Clock::now();
        f.window->refresh();
        settle();
        return msSince(start);
    });
    if (present)
        CUPLManagerDoc::unitRemovedCallback(&f.doc(), odd.serial);
    f.window->refresh();
}
BENCHMARK(BM_Choices)->Iterations(kRuns + 1)->UseManualTime()->Unit(benchmark::kMillisecond);

double residentMiB()
{
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmRSS:") {
            double kib = 0;
            status >> kib;
            return kib / 1024.0;
        }
        status.ignore(1 << 20, '\n');
    }
    return 0;
}

// Resident memory with the million devices shown.
void BM_Memory(benchmark::State &state)
{
    Fixture &f = fixture();
    for (auto _ : state)
        benchmark::DoNotOptimize(f.window->counterText());
    const double mib = residentMiB();
    state.counters["rss_mib"] = mib;
    figures()["rss_mib"] = mib;
}
BENCHMARK(BM_Memory)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv)
{
    if (!getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QStandardPaths::setTestModeEnabled(true);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    fixtureSlot().reset();

    // The figures and their goals, one per line.
    static const std::pair<const char *, double> goals[] = {
        {"viewport_ms", 16}, {"tick_idle_ms", 1}, {"tick_churn_ms", 5}, {"filter_ms", 500},
        {"sort_ms", 500},    {"search_ms", 50},   {"choices_ms", 100},  {"rss_mib", 1024},
    };
    bool allMet = true;
    for (const auto &[name, goal] : goals) {
        const auto it = figures().find(name);
        if (it == figures().end())
            continue;
        const bool met = it->second <= goal;
        allMet = allMet && met;
        std::printf("%s=%.3f goal<=%g %s\n", name, it->second, goal, met ? "met" : "MISSED");
    }
    std::printf("devices=%zu goals=%s\n", kDevices, allMet ? "met" : "missed");
    return 0;
}
