// What the load benchmarks share: the fleet size, waiting for a condition,
// and the fleet through the libraries into a callback that only counts (the
// wire's own time, against which the manager and the client are measured).
#pragma once

#include "sim/simulator.h"
#include "uplapi.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>

namespace upl::bench {

using Clock = std::chrono::steady_clock;

// UPL_BENCH_DEVICES, or a million.
inline std::size_t fleetSize() {
  const char *text = std::getenv("UPL_BENCH_DEVICES");
  const long long n = text ? std::atoll(text) : 0;
  return n > 0 ? std::size_t(n) : 1000000;
}

inline double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

inline bool waitFor(const std::function<bool()> &condition, std::chrono::milliseconds limit) {
  const auto end = Clock::now() + limit;
  while (!condition()) {
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// The fleet into a callback that only counts: the time from the load request
// to the last device. Negative on failure.
inline double wireLoad(upl::sim::Simulator &sim, std::size_t devices) {
  using namespace std::chrono_literals;
  struct Count {
    std::atomic<std::size_t> seen{0};
    static void unit(void *context, const uplUnit *) {
      static_cast<Count *>(context)->seen.fetch_add(1, std::memory_order_relaxed);
    }
  } count;
  uplRegisterUnitNotification(&count, &Count::unit, nullptr);
  double seconds = -1;
  if (uplConnect("127.0.0.1", sim.port(), "5E17C0A9", "QZX") == 0 &&
      waitFor([] { return uplGetStatus() == UPL_STATUS_LOGGED_ON; }, 30s)) {
    const auto start = Clock::now();
    if (uplUnitLoad() == 0 &&
        waitFor([&] { return count.seen.load(std::memory_order_relaxed) >= devices; }, 300s))
      seconds = secondsSince(start);
  }
  uplDisconnect();
  uplRegisterUnitNotification(nullptr, nullptr, nullptr);
  // The server takes the next logon only once it let this one go.
  if (!waitFor([&] { return !sim.loggedOnClient(); }, 30s)) return -1;
  return seconds;
}

}  // namespace upl::bench
