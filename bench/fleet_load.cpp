// Loads a fleet from upl-sim through libhublink.so and libuplapi.so into a
// device callback over loopback (protocol version 6), and, in the same run,
// the bare cost of the same load to a raw client that answers each device
// message at once: the floor of one push and its reply.
//   build/bench/bench_fleet_load
// Counters: devices/s, messages (device messages of one load), bare_rtt_us (one
// push and its reply without the library), vs_bare (library load time over
// messages x bare_rtt; 1.0 would be the bare floor).
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "sim/simulator.h"
#include "test_client.h"
#include "uplapi.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace upl::sim;
namespace wire = hublink::wire;

constexpr std::size_t kFleet = 100000;

struct Counter {
  std::mutex mutex;
  std::condition_variable done;
  std::size_t seen = 0;
  std::size_t target = 0;

  static void unit(void *context, const uplUnit *) {
    auto *c = static_cast<Counter *>(context);
    std::lock_guard lock(c->mutex);
    if (++c->seen == c->target) c->done.notify_all();
  }
};

// One load of the whole fleet to a raw hub client; returns the seconds it
// took and the number of device messages.
std::pair<double, std::size_t> bareLoad(uint16_t port, std::size_t devices) {
  test::RawClient client(port);
  if (client.handshake("5E17C0A9") != wire::Type::AuthOk ||
      client.server(5, test::logonRequest("QZX"))->serverResult != 0)
    return {0, 0};
  const auto start = Clock::now();
  client.server(54, test::Bytes(8, 0xFF));
  std::size_t entries = 0, messages = 0;
  while (entries < devices) {
    auto push = client.nextPush();
    if (!push) return {0, 0};
    entries += push->data[0];
    ++messages;
    client.send(wire::Reply{push->sender, push->exchange, 0, {}});
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  client.server(2);  // log off, so that the library can log on
  return {seconds, messages};
}

void FleetLoad(benchmark::State &state) {
  Options options;
  options.port = 0;
  options.churn = 0;
  options.devices = kFleet;
  Simulator sim(options);
  sim.start();

  const auto [bareSeconds, messages] = bareLoad(sim.port(), kFleet);
  if (messages == 0) {
    state.SkipWithError("raw client load failed");
    return;
  }
  const double bareRtt = bareSeconds / double(messages);

  Counter counter;
  uplRegisterUnitNotification(&counter, &Counter::unit, nullptr);
  uplConnect("127.0.0.1", sim.port(), "5E17C0A9", "QZX");
  const auto limit = Clock::now() + std::chrono::seconds(10);
  while (uplGetStatus() != 4 && Clock::now() < limit)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  if (uplGetStatus() != 4) {
    state.SkipWithError("no logon");
    uplDisconnect();
    return;
  }
  double loadSeconds = 0;
  for (auto _ : state) {
    {
      std::lock_guard lock(counter.mutex);
      counter.seen = 0;
      counter.target = kFleet;
    }
    const auto start = Clock::now();
    if (uplUnitLoad() != 0) {
      state.SkipWithError("uplUnitLoad failed");
      break;
    }
    std::unique_lock lock(counter.mutex);
    if (!counter.done.wait_for(lock, std::chrono::seconds(60), [&] { return counter.seen >= kFleet; })) {
      state.SkipWithError("load stalled");
      break;
    }
    const double s = std::chrono::duration<double>(Clock::now() - start).count();
    state.SetIterationTime(s);
    loadSeconds += s;
  }
  uplDisconnect();
  uplRegisterUnitNotification(nullptr, nullptr, nullptr);
  const double perLoad = loadSeconds / double(state.iterations());
  state.counters["devices/s"] = double(kFleet) / perLoad;
  state.counters["messages"] = double(messages);
  state.counters["bare_rtt_us"] = bareRtt * 1e6;
  state.counters["vs_bare"] = perLoad / (double(messages) * bareRtt);
}
BENCHMARK(FleetLoad)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
