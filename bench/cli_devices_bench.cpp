// `uplctl devices --format csv` of a large fleet from upl-sim over loopback,
// the program itself run as a child process with its standard output read
// to the end, against the same fleet into a bare device callback of the API
// library in this process (the wire's own time), both in the same run.
//
//   build-bench/bench/bench_cli_devices
//   UPL_BENCH_DEVICES=N   another fleet size (default 1,000,000)
//
// Counters:
//   cli_s        from the start of uplctl until it ended, every line read;
//                this holds the logon, the load, the quiet time that ends it
//                (at least one second, see DeviceLoadEnd) and the output
//   wire_s       from uplUnitLoad until a counting callback saw the whole fleet
//   lines        CSV lines read (the header and one per device)
//   goal_cli_s   1.5 × wire_s; goal_cli_met 1 when held
#include <benchmark/benchmark.h>

#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "sim/simulator.h"
#include "wire_load.h"
#include "uplapi.h"

extern char **environ;

namespace {

using upl::bench::Clock;
using upl::bench::fleetSize;
using upl::bench::secondsSince;
using upl::bench::waitFor;
using upl::bench::wireLoad;
using namespace std::chrono_literals;

struct CliRun {
  double seconds = -1;
  std::size_t lines = 0;
  int exitCode = -1;
};

// uplctl as a child with its own settings and data folders; its standard
// output is read here to the end.
CliRun runCli(upl::sim::Simulator &sim, const QTemporaryDir &home) {
  CliRun result;
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return result;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
  posix_spawn_file_actions_addclose(&actions, pipeFds[1]);

  const std::string port = std::to_string(sim.port());
  std::vector<std::string> args{UPL_CTL_PATH, "devices", "--format", "csv", "--hub", "127.0.0.1",
                                "--port", port, "--key", "5E17C0A9"};
  std::vector<std::string> env;
  for (char **e = environ; *e; ++e) env.emplace_back(*e);
  const std::string folder = home.path().toStdString();
  env.push_back("UPL_PASSWORD=QZX");
  env.push_back("XDG_CONFIG_HOME=" + folder);
  env.push_back("XDG_DATA_HOME=" + folder);
  std::vector<char *> argv, envp;
  for (auto &a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto &e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  const auto start = Clock::now();
  pid_t child = 0;
  const int spawned = posix_spawn(&child, UPL_CTL_PATH, &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(pipeFds[1]);
  if (spawned != 0) {
    close(pipeFds[0]);
    return result;
  }
  std::vector<char> buffer(1 << 20);
  for (;;) {
    const ssize_t n = read(pipeFds[0], buffer.data(), buffer.size());
    if (n <= 0) break;
    for (ssize_t i = 0; i < n; ++i) result.lines += buffer[std::size_t(i)] == '\n';
  }
  close(pipeFds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  result.seconds = secondsSince(start);
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

void CliDevices(benchmark::State &state) {
  const std::size_t devices = fleetSize();
  upl::sim::Options options;
  options.port = 0;
  options.churn = 0;
  options.devices = devices;
  upl::sim::Simulator sim(options);
  sim.start();
  QTemporaryDir home;

  const double wireSeconds = wireLoad(sim, devices);
  if (wireSeconds < 0) {
    state.SkipWithError("the bare load failed");
    return;
  }
  CliRun cli;
  for (auto _ : state) {
    cli = runCli(sim, home);
    if (cli.exitCode != 0 || cli.lines != devices + 1) {
      std::fprintf(stderr, "uplctl ended with %d after %zu lines\n", cli.exitCode, cli.lines);
      state.SkipWithError("uplctl did not print the whole fleet");
      return;
    }
    state.SetIterationTime(cli.seconds);
  }
  const double goal = 1.5 * wireSeconds;
  state.counters["devices"] = double(devices);
  state.counters["cli_s"] = cli.seconds;
  state.counters["wire_s"] = wireSeconds;
  state.counters["lines"] = double(cli.lines);
  state.counters["goal_cli_s"] = goal;
  state.counters["goal_cli_met"] = cli.seconds <= goal ? 1 : 0;
  std::printf("devices=%zu\ncli_s=%.3f\nwire_s=%.3f\nlines=%zu\ngoal_cli_s=%.3f\ngoal_cli_met=%d\n", devices,
              cli.seconds, wireSeconds, cli.lines, goal, cli.seconds <= goal);
}

}  // namespace

BENCHMARK(CliDevices)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK_MAIN();
