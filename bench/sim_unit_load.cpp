// How long the simulator takes to push a fleet to a client that answers each
// device message at once (the load of uplUnitLoad), and how long one device
// message costs to encode.
#include <benchmark/benchmark.h>

#include "sim/devices.h"
#include "sim/fleet.h"
#include "sim/simulator.h"
#include "test_client.h"

namespace {

using namespace upl::sim;
using namespace upl::sim::test;

// Loads a fleet of state.range(0) devices into a raw client that answers every push at once. The
// client connects to sim.port(), which is read after start().
void UnitLoad(benchmark::State &state) {
  Options o;
  o.port = 0;
  o.churn = 0;
  o.devices = static_cast<std::size_t>(state.range(0));
  Simulator sim(o);
  sim.start();
  RawClient cl(sim.port());
  // Logon must succeed before anything is timed; otherwise the benchmark is skipped.
  if (cl.handshake("5E17C0A9") != wire::Type::AuthOk || cl.server(5, logonRequest("QZX"))->serverResult != 0) {
    state.SkipWithError("logon failed");
    return;
  }
  std::size_t messages = 0;
  for (auto _ : state) {
    // Each iteration sends one request, then reads pushes until their entries add up to o.devices.
    // A push that never comes ends the run as stalled.
    cl.server(54, Bytes(8, 0xFF));
    std::size_t entries = 0;
    while (entries < o.devices) {
      auto p = cl.nextPush();
      if (!p) {
        state.SkipWithError("load stalled");
        return;
      }
      // Byte 0 of a push holds its entry count. For example, pushes of 100 entries end the loop
      // after 1000 pushes for 100000 devices.
      entries += p->data[0];
      ++messages;
      // The reply echoes the push's sender and exchange with result 0.
      cl.send(wire::Reply{p->sender, p->exchange, 0, {}});
    }
  }
  // messages is averaged per iteration to give pushes per load; devices/s rates o.devices per
  // iteration against real time.
  state.counters["messages"] = benchmark::Counter(static_cast<double>(messages), benchmark::Counter::kAvgIterations);
  state.counters["devices/s"] =
      benchmark::Counter(static_cast<double>(o.devices), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(UnitLoad)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

void EncodeDeviceMessage(benchmark::State &state) {
  DeviceStore store;
  Fleet fleet(store, 1);
  fleet.seed(10000, {1, 1, 0}, 1700000000);
  std::size_t at = 0;
  for (auto _ : state) {
    std::vector<uint8_t> message(device_form::kMessageSize);
    uint8_t *p = message.data() + 1;
    std::size_t count = 0;
    // Packing stops at kMaxEntries, or when the next entry would pass kMessageSize counted from
    // the buffer's start.
    while (count < device_form::kMaxEntries) {
      const Device &d = store.at(at);
      if (static_cast<std::size_t>(p - message.data()) + device_form::entrySize(6, d, store.texts()) >
          device_form::kMessageSize)
        break;
      p = device_form::encode(6, d, store.texts(), p);
      ++count;
      // at wraps modulo the store size, so later iterations go on through the seeded devices.
      at = (at + 1) % store.size();
    }
    // Byte 0 takes the entry count, which is why packing starts at offset 1.
    message[0] = static_cast<uint8_t>(count);
    benchmark::DoNotOptimize(message.data());
  }
}
BENCHMARK(EncodeDeviceMessage);

void SeedMillionDevices(benchmark::State &state) {
  for (auto _ : state) {
    DeviceStore store;
    Fleet fleet(store, 1);
    fleet.seed(1000000, {1, 1, 0}, 1700000000);
    benchmark::DoNotOptimize(store.size());
  }
}
// A single iteration suffices, since each one seeds a million devices into a fresh store.
BENCHMARK(SeedMillionDevices)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
