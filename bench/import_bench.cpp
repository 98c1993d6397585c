// The device import file checked as the import dialog checks it: a file of
// 1,000,000 lines in UTF-8 (with BOM), each a serial, a quoted profile name
// (a few with commas, in changing letter case, some lines without one), an
// enable flag in changing case (some without) and a quoted comment (some
// with non-ASCII letters, some without comment), lines ending in CR LF.
//
//   build-bench-ie/bench/bench_import_export --benchmark_filter=Import
//   UPL_BENCH_IMPORT_LINES=N   another number of lines
//
// Counters:
//   import_check_s   the whole file read and checked (encoding, lines,
//                    fields, checks, the batch of accepted devices), the
//                    median of the runs; goal 2 s for a million lines
//   lines            lines in the file
//   accepted         devices accepted (every line is valid: the whole batch is built)
//   file_mib         size of the file
#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "model/device_import.h"

namespace {

using upl::model::DeviceImportFile;
using upl::model::ImportCheckResult;
using upl::model::ImportProfile;

std::size_t lineCount() {
  const char *n = std::getenv("UPL_BENCH_IMPORT_LINES");
  return n ? std::size_t(std::strtoull(n, nullptr, 10)) : 1000000;
}

const std::vector<ImportProfile> &profiles() {
  static const std::vector<ImportProfile> list = [] {
    std::vector<ImportProfile> l;
    const char *const names[] = {"Gate sites",          "Substation firmware", "Analyzers",
                                 "Field units, north",  "Field units, south",  "Pumps",
                                 "Meters, district 12", "Weather stations",    "Spare"};
    quint32 id = 1;
    for (const char *name : names) l.push_back({id++, QString::fromUtf8(name)});
    for (int i = 0; i < 40; ++i) l.push_back({id++, QStringLiteral("Customer %1").arg(i)});
    return l;
  }();
  return list;
}

const QByteArray &importFile() {
  static const QByteArray file = [] {
    std::mt19937 random(7);
    const char *const flags[] = {"", "enable", "disable", "DISABLE", "Enable"};
    const char *const comments[] = {"",
                                    "\"Mast 4, left\"",
                                    "\"Pump house, north side\"",
                                    "\"K\xC3\xBChlhaus Stra\xC3\x9F"
                                    "e 7\"",
                                    "\"replaced 2024-03-11 after lightning\"",
                                    "\"\xC3\x89"
                                    "cole primaire, b\xC3\xA2timent B\""};
    QByteArray out("\xEF\xBB\xBF");
    out.reserve(qsizetype(lineCount()) * 64);
    const std::vector<ImportProfile> &list = profiles();
    for (std::size_t i = 0; i < lineCount(); ++i) {
      out += QByteArray::number(qulonglong(100000000 + i * 7));
      const std::uint32_t r = random();
      out += ',';
      if (r % 8 != 0) {
        QString name = list[(r >> 3) % list.size()].name;
        if ((r >> 9) % 4 == 0) name = name.toUpper();
        out += '"' + name.toUtf8() + '"';
      }
      out += ',';
      out += flags[(r >> 12) % 5];
      out += ',';
      out += comments[(r >> 16) % 6];
      out += "\r\n";
    }
    return out;
  }();
  return file;
}

void BM_ImportCheck(benchmark::State &state) {
  const QByteArray &file = importFile();
  std::vector<double> seconds;
  std::size_t accepted = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    // The checker is made per file, as the dialog makes it.
    const ImportCheckResult result = DeviceImportFile(profiles(), 1).check(file);
    seconds.push_back(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    accepted = result.devices.size();
    if (!result.errors.empty()) state.SkipWithError("the benchmark file has faulty lines");
    benchmark::DoNotOptimize(result.devices.data());
  }
  std::sort(seconds.begin(), seconds.end());
  const double median = seconds.empty() ? 0 : seconds[seconds.size() / 2];
  state.counters["import_check_s"] = median;
  state.counters["lines"] = double(lineCount());
  state.counters["accepted"] = double(accepted);
  state.counters["file_mib"] = double(file.size()) / (1024.0 * 1024.0);
  std::printf("import_check_s=%.3f lines=%zu goal_import_check_s=2 goal_import_check_met=%d\n",
              median, lineCount(), median <= 2.0 ? 1 : 0);
}
BENCHMARK(BM_ImportCheck)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
