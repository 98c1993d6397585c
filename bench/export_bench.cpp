// The device export of a fleet of 1,000,000 devices, every device visible,
// with every column ticked, as the devices window's "Export..." runs it: the
// document copies what the lines need under its device lock and writes the
// file after releasing it (to a temporary file that replaces the target).
//
//   build-bench-ie/bench/bench_import_export --benchmark_filter=Export
//   UPL_BENCH_EXPORT_DEVICES=N   another number of devices
//
// Counters (each the median of the runs):
//   export_s              the whole export: snapshot, lines, file written and
//                         put in place; goal 2 s for a million devices
//   export_lock_ms        how long the device lock was held during it
//   file_mib              size of the file
//   format_ms             (BM_ExportFormatUnderLock) every line built into
//                         one buffer: had the lines been built under the
//                         lock, it would be held export_lock_ms + format_ms
#include "fleet_fixture.h"

#include "model/device_export.h"
#include "model/document.h"

#include <benchmark/benchmark.h>

#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

using upl::model::CUPLManagerDoc;
using upl::model::DeviceExportFormatter;
using upl::model::ExportDevice;
namespace export_column = upl::model::export_column;
namespace export_result = upl::model::export_result;

std::size_t deviceCount() {
  const char *n = std::getenv("UPL_BENCH_EXPORT_DEVICES");
  return n ? std::size_t(std::strtoull(n, nullptr, 10)) : 1000000;
}

// The document with the whole fleet, sorted by status so that the export
// follows an order other than the serials'.
upl::bench::Session &session() {
  static const std::unique_ptr<upl::bench::Session> s = [] {
    auto session = std::make_unique<upl::bench::Session>();
    for (const uplUnit &unit : upl::bench::makeFleet(deviceCount(), 1)) session->doc->updateDevice(unit);
    session->doc->setSortColumn(upl::model::device_column::Status);
    session->doc->visibleCount();
    return session;
  }();
  return *s;
}

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

void BM_Export(benchmark::State &state) {
  CUPLManagerDoc &doc = *session().doc;
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("export.txt"));
  std::vector<double> seconds;
  std::vector<double> lockMs;
  for (auto _ : state) {
    qint64 lockNs = 0;
    const auto start = std::chrono::steady_clock::now();
    const int result = doc.exportDevices(path, export_column::All, &lockNs);
    seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    lockMs.push_back(double(lockNs) / 1e6);
    if (result != export_result::Done) state.SkipWithError("the export failed");
  }
  const double exportS = median(seconds);
  state.counters["export_s"] = exportS;
  state.counters["export_lock_ms"] = median(lockMs);
  state.counters["devices"] = double(doc.visibleCount());
  state.counters["file_mib"] = double(QFileInfo(path).size()) / (1024.0 * 1024.0);
  std::printf("export_s=%.3f export_lock_ms=%.1f devices=%zu goal_export_s=2 goal_export_met=%d\n", exportS,
              median(lockMs), doc.visibleCount(), exportS <= 2.0 ? 1 : 0);
}
BENCHMARK(BM_Export)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

// The other way: the lines built while the lock is held. The lock would
// then cover the snapshot (export_lock_ms of BM_Export) and the lines into
// one buffer, measured here from a snapshot of the same devices.
void BM_ExportFormatUnderLock(benchmark::State &state) {
  CUPLManagerDoc &doc = *session().doc;
  QHash<quint32, QString> names;
  for (const auto &profile : doc.allProfiles()) names.insert(profile.id, profile.name);
  std::vector<ExportDevice> devices;
  const qint64 count = qint64(doc.visibleCount());
  for (qint64 first = 0; first < count; first += 4096)
    for (const auto &device : doc.visibleDevices(first, first + 4095))
      devices.push_back(ExportDevice::of(device));
  std::vector<double> ms;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    QByteArray buffer;
    DeviceExportFormatter formatter(export_column::All, names);
    for (const ExportDevice &device : devices) formatter.appendLine(device, buffer);
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    benchmark::DoNotOptimize(buffer.data());
  }
  state.counters["format_ms"] = median(ms);
  std::printf("format_ms=%.1f (the lock would be held export_lock_ms + format_ms)\n", median(ms));
}
BENCHMARK(BM_ExportFormatUnderLock)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
