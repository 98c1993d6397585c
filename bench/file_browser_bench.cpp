// The server file browser on a large file store: a tree of 2,000 folders
// holding 20,000 application files written on disk, served by upl-sim in this
// process over loopback, loaded by CDlgSelectFile (offscreen) through
// libhublink.so and libuplapi.so. In the same run, for comparison, the bare
// round trip of one folder's listing into a callback that only counts.
//
//   build/bench/bench_file_browser
//   UPL_BENCH_GROUPS=N     top-level folders (default 40), each with 49 folders below it
//   UPL_BENCH_FILES=N      files in each of those folders (default 10)
//
// Counters:
//   load_s         from opening the browser until its tree and list are shown
//                  and usable with every folder loaded
//   round_trip_ms  one uplGetFilelist of a folder with its files (median of 50)
//   listings       the listings of a whole load: every folder and the root
//   bound_s        2 × listings × round_trip_ms, the goal for load_s
//   goal_met       1 when load_s <= bound_s
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "files/dlg_select_file.h"
#include "sim/simulator.h"
#include "uplapi.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr int kFoldersPerGroup = 50;  // the group and 49 folders below it
constexpr int kRoundTrips = 50;

int envCount(const char *name, int fallback) {
  const char *text = std::getenv(name);
  const int n = text ? std::atoi(text) : 0;
  return n > 0 ? n : fallback;
}

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

struct Store {
  int folders = 0;
  int files = 0;
  std::string leaf;  // a folder with files and nothing below it
};

// groups × (1 + 49) folders; every folder below a group holds `perFolder`
// application files, and so does each group.
Store writeStore(const fs::path &root, int groups, int perFolder) {
  Store store;
  char name[32];
  const auto writeFiles = [&](const fs::path &dir) {
    fs::create_directories(dir);
    for (int f = 0; f < perFolder; ++f) {
      std::snprintf(name, sizeof name, "APP_%03d.VSX", f);
      std::ofstream(dir / name) << "UPL-APPLICATION version=1." << (f % 100) << " name=App" << f
                                << "\nimage\n";
      ++store.files;
    }
    ++store.folders;
  };
  for (int g = 0; g < groups; ++g) {
    std::snprintf(name, sizeof name, "Group%02d", g);
    const fs::path group = root / name;
    const std::string groupName = name;
    for (int s = 0; s < kFoldersPerGroup - 1; ++s) {
      std::snprintf(name, sizeof name, "Site%02d", s);
      const std::string site = name;
      writeFiles(group / site);
      if (store.leaf.empty()) store.leaf = groupName + "\\" + site;
    }
    writeFiles(group);
  }
  return store;
}

void countEntry(void *context, const char *, int32_t, int32_t, int32_t, int32_t, const char *) {
  static_cast<std::atomic<int> *>(context)->fetch_add(1);
}

// The median of the bare listings of one folder, in seconds; negative on failure.
double roundTrip(const std::string &folder, int expected) {
  std::vector<double> times;
  for (int i = 0; i < kRoundTrips; ++i) {
    std::atomic<int> entries{0};
    const auto start = Clock::now();
    const int result =
        uplGetFilelist(&entries, countEntry, UPL_FILELIST_APPLICATIONS, folder.c_str());
    times.push_back(secondsSince(start));
    if (result != expected || entries.load() != expected) {
      std::printf("listing of %s: result %d, %d entries of %d\n", folder.c_str(), result,
                  entries.load(), expected);
      return -1;
    }
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

void FileBrowserLoad(benchmark::State &state) {
  const int groups = envCount("UPL_BENCH_GROUPS", 40);
  const int perFolder = envCount("UPL_BENCH_FILES", 10);
  QTemporaryDir dir;
  const Store store = writeStore(fs::path(dir.path().toStdString()), groups, perFolder);

  upl::sim::Options options;
  options.port = 0;
  options.churn = 0;
  options.filesDir = dir.path().toStdString();
  upl::sim::Simulator sim(options);
  sim.start();
  if (uplConnect("127.0.0.1", sim.port(), "5E17C0A9", "QZX") != UPL_CONNECT_STARTED) {
    state.SkipWithError("no connection");
    return;
  }
  const auto logonLimit = Clock::now() + 30s;
  while (uplGetStatus() != UPL_STATUS_LOGGED_ON && Clock::now() < logonLimit)
    std::this_thread::sleep_for(5ms);
  if (uplGetStatus() != UPL_STATUS_LOGGED_ON) {
    state.SkipWithError("no logon");
    uplDisconnect();
    return;
  }

  const double oneListing = roundTrip(store.leaf, perFolder);
  if (oneListing < 0) {
    state.SkipWithError("the bare listing failed");
    uplDisconnect();
    return;
  }

  // A message box would wait for a user: it is printed and closed.
  QTimer closer;
  QObject::connect(&closer, &QTimer::timeout, [] {
    if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
      std::printf("message: %s\n", box->text().toUtf8().constData());
      box->close();
    }
  });
  closer.start(100);
  double loadSeconds = 0;
  std::size_t foldersShown = 0, filesShown = 0;
  int listings = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    upl::files::CDlgSelectFile dialog({0, 0, true, true, true, {}}, nullptr);
    dialog.show();
    const auto limit = start + 600s;
    while (!dialog.loadDone() && Clock::now() < limit)
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    // Shown: the events that the load's end posted (layout, paint) handled.
    QCoreApplication::processEvents();
    loadSeconds = secondsSince(start);
    if (!dialog.loadDone() || !dialog.cancelButton()->isEnabled()) {
      state.SkipWithError("the browser did not finish its load in time");
      break;
    }
    foldersShown = dialog.tree()->folderCount();
    filesShown = dialog.tree()->fileCount();
    listings = dialog.loader().listings();
    state.SetIterationTime(loadSeconds);
    dialog.reject();
  }
  uplDisconnect();

  const double bound = 2 * oneListing * (store.folders + 1);
  state.counters["folders"] = double(foldersShown);
  state.counters["files"] = double(filesShown);
  state.counters["listings"] = listings;
  state.counters["round_trip_ms"] = oneListing * 1000;
  state.counters["load_s"] = loadSeconds;
  state.counters["bound_s"] = bound;
  state.counters["goal_met"] = loadSeconds <= bound ? 1 : 0;
  std::printf("folders=%zu (written %d)\nfiles=%zu (written %d)\nlistings=%d\n", foldersShown,
              store.folders, filesShown, store.files, listings);
  std::printf("round_trip_ms=%.3f\nload_s=%.3f\nbound_s=%.3f\ngoal_met=%d\n", oneListing * 1000,
              loadSeconds, bound, loadSeconds <= bound);
  std::fflush(stdout);
}
BENCHMARK(FileBrowserLoad)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

int main(int argc, char **argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // Settings of this run only, never the user's own.
  QStandardPaths::setTestModeEnabled(true);
  QTemporaryDir settingsDir;
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir.path());
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsDir.path());
  QApplication application(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
