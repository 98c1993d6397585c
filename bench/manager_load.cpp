// The manager's first load of a large fleet, end to end: upl-sim with a
// million devices in this process over loopback, and the manager's
// application objects on the offscreen platform (application, document, main
// window, the devices window shown) logging on with stored settings. In the
// same run, for comparison, the same fleet into a bare device callback that
// only counts (the wire's own time) and the same records straight into a
// document on one thread (the model's own time).
//
//   build/bench/bench_manager_load
//   UPL_BENCH_DEVICES=N      another fleet size
//   UPL_BENCH_MANAGER_ONLY=1 the manager's load alone, without the two comparisons (for a profiler)
//
// Counters:
//   load_s           from the logon until the devices window's counter reads
//                    "Devices: N" and its list painted after that
//   fleet_in_s       from the logon until the document held the whole fleet (the
//                    counter follows on the window's one-second refresh tick)
//   wire_s           the fleet through libhublink.so and libuplapi.so into a callback that counts
//   model_s          the fleet's records into a CUPLManagerDoc through updateDevice
//   ui_stall_max_ms  the largest lateness of a 10 ms timer on the window thread during the load
//   ui_stall_at_s    when that was, in seconds after the logon
//   model_update_max_ms  the longest single update of model_s (the document held for one device)
//   model_first_read_ms  the window's first read of the document after model_s (the list settles)
// and, for each of the longest deliveries on the window thread during the load,
// a slow_event line: its wall and CPU time, the thread's voluntary (waits)
// and involuntary (preempted) switches, when, and the receiver and event;
// the goals: goal_load_s = 2 × wire_s + model_s, goal_ui_stall_max_ms = 100
// (goal_*_met 1 when held). The figures are printed again as name=value lines.
#include <benchmark/benchmark.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QEventLoop>
#include <QLabel>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <time.h>

#include "model/document.h"
#include "shell/app.h"
#include "shell/main_frame.h"
#include "shell/prompts.h"
#include "shell/settings.h"
#include "sim/simulator.h"
#include "wire_load.h"
#include "uplapi.h"

namespace {

using upl::bench::Clock;
using upl::bench::fleetSize;
using upl::bench::secondsSince;
using upl::bench::waitFor;
using upl::bench::wireLoad;
using namespace std::chrono_literals;

template <std::size_t N>
void setField(char (&field)[N], const std::string &text) {
  std::memset(field, 0, N);
  std::memcpy(field, text.data(), std::min(text.size(), N - 1));
}

// Message boxes are answered at once and shown on the error output.
class QuietPrompts final : public upl::shell::Prompts {
 public:
  QuietPrompts() { upl::shell::setPrompts(this); }
  ~QuietPrompts() override { upl::shell::setPrompts(nullptr); }
  bool askYesNo(QWidget *, const QString &title, const QString &text) override {
    std::fprintf(stderr, "question: %s: %s\n", qPrintable(title), qPrintable(text));
    return true;
  }
  void tell(QWidget *, const QString &title, const QString &text, QMessageBox::Icon) override {
    std::fprintf(stderr, "message: %s: %s\n", qPrintable(title), qPrintable(text));
  }
  QString saveFileName(QWidget *, const QString &, const QString &, const QString &) override { return {}; }
};

// The simulator's records straight into a document, one update at a time as
// the library's device thread would. Also gives the longest single update
// (the longest the device thread holds the document for one device) and
// the read the window makes once all are in.
struct ModelFigures {
  double seconds = 0;
  double updateMaxMs = 0;
  double firstReadMs = 0;
};

ModelFigures modelLoad(const upl::sim::Simulator &sim) {
  std::vector<uplUnit> fleet;
  {
    const auto snapshots = sim.devices();
    fleet.resize(snapshots.size());
    for (std::size_t i = 0; i < snapshots.size(); ++i) {
      const auto &d = snapshots[i];
      uplUnit &u = fleet[i];
      std::memset(&u, 0, sizeof u);
      u.serial = d.serial;
      u.profile = d.profile;
      u.flags = d.flags;
      setField(u.password, d.password);
      setField(u.appName, d.appName);
      setField(u.comment, d.comment);
      u.appVersion = d.appVersion;
      u.target = d.target;
      u.fwSystem = d.system;
      u.fwRuntime = d.runtime;
      u.fwMonitor = d.monitor;
      u.status = d.status;
      u.progress = d.progress;
      u.hub = d.hub;
      u.timestamp = d.time;
    }
  }
  QTemporaryDir home;
  upl::model::CUPLManagerDoc doc(home.path());
  ModelFigures figures;
  const auto start = Clock::now();
  for (const uplUnit &u : fleet) {
    const auto before = Clock::now();
    upl::model::CUPLManagerDoc::unitCallback(&doc, &u);
    figures.updateMaxMs =
        std::max(figures.updateMaxMs,
                 std::chrono::duration<double, std::milli>(Clock::now() - before).count());
  }
  const auto read = Clock::now();
  benchmark::DoNotOptimize(doc.visibleCount());
  benchmark::DoNotOptimize(doc.visibleSerials(0, 40));
  figures.firstReadMs = std::chrono::duration<double, std::milli>(Clock::now() - read).count();
  figures.seconds = secondsSince(start);
  return figures;
}

// Times every event the window thread delivers (outermost ones only), so
// that a stall can be told apart: its receiver and event, and whether the
// thread computed (its CPU time) or waited (for a lock, or for a core).
class TimedApplication : public QApplication {
 public:
  struct Slow {
    double wallMs = 0, cpuMs = 0, atS = 0;
    long waits = 0,
         preempted = 0;  // voluntary (a lock, a wait) and involuntary switches of the thread
    std::string what;
  };

  using QApplication::QApplication;

  void startRecording(Clock::time_point from) {
    from_ = from;
    recording_ = true;
  }
  void stopRecording() { recording_ = false; }
  const std::vector<Slow> &slowest() const { return slowest_; }

  bool notify(QObject *receiver, QEvent *event) override {
    if (!recording_ || depth_ > 0) return QApplication::notify(receiver, event);
    ++depth_;
    const auto start = Clock::now();
    const double cpuStart = threadCpuMs();
    rusage before{};
    getrusage(RUSAGE_THREAD, &before);
    const bool result = QApplication::notify(receiver, event);
    const double wallMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    const double cpuMs = threadCpuMs() - cpuStart;
    rusage after{};
    getrusage(RUSAGE_THREAD, &after);
    --depth_;
    if (slowest_.size() < kKept || wallMs > slowest_.back().wallMs) {
      Slow slow{wallMs,
                cpuMs,
                std::chrono::duration<double>(start - from_).count(),
                after.ru_nvcsw - before.ru_nvcsw,
                after.ru_nivcsw - before.ru_nivcsw,
                {}};
      slow.what = std::string(receiver->metaObject()->className());
      if (auto *timer = qobject_cast<QTimer *>(receiver))
        slow.what += "(" + std::to_string(timer->interval()) + " ms)";
      slow.what += " " + eventName(event->type());
      slowest_.push_back(std::move(slow));
      std::sort(slowest_.begin(), slowest_.end(),
                [](const Slow &a, const Slow &b) { return a.wallMs > b.wallMs; });
      if (slowest_.size() > kKept) slowest_.pop_back();
    }
    return result;
  }

 private:
  static constexpr std::size_t kKept = 5;
  static std::string eventName(QEvent::Type type) {
    switch (type) {
      case QEvent::Timer:
        return "timer";
      case QEvent::Paint:
        return "paint";
      case QEvent::UpdateRequest:
        return "update-request";
      case QEvent::MetaCall:
        return "queued-call";
      case QEvent::LayoutRequest:
        return "layout-request";
      default:
        return "event " + std::to_string(int(type));
    }
  }
  static double threadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
  }

  bool recording_ = false;
  int depth_ = 0;
  Clock::time_point from_;
  std::vector<Slow> slowest_;
};

// Watches the manager's load on the window thread: a 10 ms timer measures
// its own lateness, notices the logon, and reads the devices window's counter.
// It never takes a document lock itself while the counter label is there.
class LoadWatch : public QObject {
 public:
  LoadWatch(upl::shell::CUPLManagerApp &app, std::size_t devices)
      : app_(app), target_(QStringLiteral("Devices: %1").arg(devices)), devices_(devices) {
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(10);
    QObject::connect(&timer_, &QTimer::timeout, this, [this] { tick(); });
  }

  // Runs the event loop until the load is complete; false after the limit.
  bool run(std::chrono::seconds limit) {
    findWindow();
    last_ = Clock::now();
    timer_.start();
    QTimer::singleShot(std::chrono::milliseconds(limit), &loop_, [this] { loop_.exit(1); });
    const bool done = loop_.exec() == 0;
    timer_.stop();
    return done;
  }

  double loadSeconds() const { return std::chrono::duration<double>(done_ - logon_).count(); }
  double stallMaxMs() const { return stallMaxMs_; }
  double stallAtSeconds() const { return stallAtS_; }
  double fleetInSeconds() const { return fleetInS_; }
  bool counterFromWindow() const { return counter_ != nullptr; }
  // What the counter read and when (seconds after the logon).
  const std::vector<std::pair<double, std::string>> &counterTrace() const { return counterTrace_; }

 protected:
  bool eventFilter(QObject *watched, QEvent *event) override {
    // A paint of the list once the counter shows the whole fleet: the load
    // is complete when that paint is over.
    if (event->type() == QEvent::Paint && counterReached() && !painted_) {
      painted_ = true;
      QTimer::singleShot(0, this, [this] { finish(); });
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  // The devices window is the main window's "Device information" window;
  // its counter is the label that reads "Devices: …".
  void findWindow() {
    app_.mainFrame()->showDevices();
    for (QWidget *window : QApplication::topLevelWidgets()) {
      if (window->windowTitle() != QStringLiteral("Device information")) continue;
      for (QLabel *label : window->findChildren<QLabel *>()) {
        if (label->text().startsWith(QStringLiteral("Devices: "))) counter_ = label;
      }
      if (auto *list = window->findChild<QAbstractItemView *>())
        list->viewport()->installEventFilter(this);
    }
    if (!counter_)
      std::fprintf(stderr,
                   "no devices window with a counter: the document's count is read instead\n");
  }

  bool counterReached() const {
    if (counter_) return counter_->text() == target_;
    return app_.document()->visibleCount() >= devices_;
  }

  void tick() {
    const auto now = Clock::now();
    const double lateMs = std::chrono::duration<double, std::milli>(now - last_).count() - 10;
    last_ = now;
    if (!loggedOn_) {
      if (uplGetStatus() != UPL_STATUS_LOGGED_ON) return;
      loggedOn_ = true;
      logon_ = now;
      static_cast<TimedApplication *>(QCoreApplication::instance())->startRecording(now);
      return;
    }
    if (lateMs > stallMaxMs_) {
      stallMaxMs_ = lateMs;
      stallAtS_ = std::chrono::duration<double>(now - logon_).count();
    }
    if (fleetInS_ < 0 && app_.document()->deviceCount() >= devices_)
      fleetInS_ = std::chrono::duration<double>(now - logon_).count();
    if (counter_ && counter_->text() != lastCounter_) {
      lastCounter_ = counter_->text();
      counterTrace_.push_back(
          {std::chrono::duration<double>(now - logon_).count(), lastCounter_.toStdString()});
    }
    // Without the window's list there is no paint to wait for.
    if (!counter_ && counterReached()) finish();
  }

  void finish() {
    if (loop_.isRunning() && done_ == Clock::time_point{}) {
      done_ = Clock::now();
      static_cast<TimedApplication *>(QCoreApplication::instance())->stopRecording();
      loop_.exit(0);
    }
  }

  upl::shell::CUPLManagerApp &app_;
  const QString target_;
  const std::size_t devices_;
  QTimer timer_;
  QEventLoop loop_;
  QLabel *counter_ = nullptr;
  QString lastCounter_;
  std::vector<std::pair<double, std::string>> counterTrace_;
  bool loggedOn_ = false;
  bool painted_ = false;
  Clock::time_point last_, logon_, done_;
  double stallMaxMs_ = 0;
  double stallAtS_ = 0;
  double fleetInS_ = -1;  // when the document held the whole fleet
};

void printFigure(const char *name, double value) { std::printf("%s=%.3f\n", name, value); }

void ManagerLoad(benchmark::State &state) {
  const std::size_t devices = fleetSize();
  upl::sim::Options options;
  options.port = 0;
  options.churn = 0;
  options.devices = devices;
  upl::sim::Simulator sim(options);
  sim.start();

  // UPL_BENCH_MANAGER_ONLY=1 leaves out the two comparisons (to profile the
  // manager's load alone).
  const bool managerOnly = std::getenv("UPL_BENCH_MANAGER_ONLY") != nullptr;
  const double wireSeconds = managerOnly ? 0 : wireLoad(sim, devices);
  if (wireSeconds < 0) {
    state.SkipWithError("the bare load failed");
    return;
  }
  const ModelFigures model = managerOnly ? ModelFigures{} : modelLoad(sim);
  const double modelSeconds = model.seconds;

  // The manager logs on with stored values at its first tick.
  {
    auto settings = upl::shell::openSettings();
    settings->clear();
    upl::shell::ConnectionSettings login;
    login.address = QStringLiteral("127.0.0.1");
    login.port = sim.port();
    login.savePassword = true;
    upl::shell::writeConnectionSettings(*settings, login);
    settings->sync();
  }
  QuietPrompts prompts;
  QTemporaryDir data;
  double loadSeconds = 0, stallMaxMs = 0, stallAtS = 0, fleetInS = 0;
  bool fromWindow = false;
  for (auto _ : state) {
    upl::shell::CUPLManagerApp app(data.path());
    if (!app.initInstance({QStringLiteral("uplManager")})) {
      state.SkipWithError("the manager did not start");
      return;
    }
    LoadWatch watch(app, devices);
    const bool done = watch.run(600s);
    app.setExitWithoutAsking(true);
    app.shutDown();
    if (!done) {
      state.SkipWithError("the devices window did not show the whole fleet in time");
      return;
    }
    loadSeconds = watch.loadSeconds();
    stallMaxMs = watch.stallMaxMs();
    stallAtS = watch.stallAtSeconds();
    fleetInS = watch.fleetInSeconds();
    fromWindow = watch.counterFromWindow();
    for (const auto &[at, text] : watch.counterTrace())
      std::printf("counter_at_s=%.3f %s\n", at, text.c_str());
    state.SetIterationTime(loadSeconds);
  }

  const double goalLoad = 2 * wireSeconds + modelSeconds;
  const double goalStall = 100;
  state.counters["devices"] = double(devices);
  state.counters["load_s"] = loadSeconds;
  state.counters["fleet_in_s"] = fleetInS;
  state.counters["wire_s"] = wireSeconds;
  state.counters["model_s"] = modelSeconds;
  state.counters["ui_stall_max_ms"] = stallMaxMs;
  state.counters["ui_stall_at_s"] = stallAtS;
  state.counters["model_update_max_ms"] = model.updateMaxMs;
  state.counters["model_first_read_ms"] = model.firstReadMs;
  state.counters["goal_load_s"] = goalLoad;
  state.counters["goal_ui_stall_max_ms"] = goalStall;
  state.counters["goal_load_met"] = loadSeconds <= goalLoad ? 1 : 0;
  state.counters["goal_ui_stall_met"] = stallMaxMs <= goalStall ? 1 : 0;
  state.counters["counter_from_window"] = fromWindow ? 1 : 0;

  std::printf("devices=%zu\n", devices);
  printFigure("load_s", loadSeconds);
  // The counter follows the document on the window's one-second refresh:
  // load_s − fleet_in_s is the wait for that tick, up to a second.
  printFigure("fleet_in_s", fleetInS);
  printFigure("wire_s", wireSeconds);
  printFigure("model_s", modelSeconds);
  printFigure("ui_stall_max_ms", stallMaxMs);
  printFigure("ui_stall_at_s", stallAtS);
  printFigure("model_update_max_ms", model.updateMaxMs);
  printFigure("model_first_read_ms", model.firstReadMs);
  printFigure("goal_load_s", goalLoad);
  printFigure("goal_ui_stall_max_ms", goalStall);
  std::printf("goal_load_met=%d\ngoal_ui_stall_met=%d\n", loadSeconds <= goalLoad,
              stallMaxMs <= goalStall);
  std::printf("counter=%s\n", fromWindow ? "window" : "document");
  // The longest deliveries on the window thread during the load.
  for (const auto &slow : static_cast<TimedApplication *>(QCoreApplication::instance())->slowest())
    std::printf("slow_event wall_ms=%.1f cpu_ms=%.1f waits=%ld preempted=%ld at_s=%.3f %s\n",
                slow.wallMs, slow.cpuMs, slow.waits, slow.preempted, slow.atS, slow.what.c_str());
  std::fflush(stdout);
}
BENCHMARK(ManagerLoad)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

int main(int argc, char **argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // Settings and bookmarks of this run only, never the user's own.
  QStandardPaths::setTestModeEnabled(true);
  QTemporaryDir settingsDir;
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir.path());
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsDir.path());
  TimedApplication application(argc, argv);
  QCoreApplication::setOrganizationName(QString::fromLatin1(upl::shell::kCompany));
  QCoreApplication::setApplicationName(QString::fromLatin1(upl::shell::kAppTitle));

  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
