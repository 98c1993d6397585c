// Round trip of one exchange through libhublink.so and the simulated hub and
// server over loopback: the floor under every request the API library makes.
//   build/bench/bench_hub_round_trip
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "hublink.h"
#include "sim/simulator.h"

namespace {

// Times one request and its reply through the hub link: BM_SelfTransaction starts the simulator on
// a port picked at start, opens the link, waits up to ten seconds for hublinkState to read 0, logs
// on, then repeats a one-byte exchange per iteration; once opened, the link is closed on every
// path.
constexpr uint32_t kService = 11110001;

bool logOn() {
  uint8_t request[22] = {6};
  std::memcpy(request + 1, "QZX", 3);
  // Starts at 0xFFFF, so a transaction that returns 0 without writing a result still counts as a
  // failed logon.
  uint16_t result = 0xFFFF;
  uint8_t response[4];
  uint16_t length = sizeof response;
  return hublinkTransact(1, kService, 5, request, sizeof request, &result, response, &length) == 0 &&
         result == 0;
}

void BM_SelfTransaction(benchmark::State &state) {
  upl::sim::Options options;
  options.address = "127.0.0.1";
  options.port = 0;
  upl::sim::Simulator sim(options);
  sim.start();
  hublinkSetMaxFrame(4096);
  hublinkOpen(0, "127.0.0.1", sim.port(), "5E17C0A9");
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (hublinkState() != 0 && std::chrono::steady_clock::now() < limit)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // The wait above also ends on its time limit, so the state is checked again here.
  if (hublinkState() != 0 || !logOn()) {
    state.SkipWithError("could not log on to the simulator");
    hublinkClose();
    return;
  }
  const uint8_t probe = 0xFF;
  for (auto _ : state) {
    uint16_t result = 0;
    uint8_t echo[1];
    uint16_t length = sizeof echo;
    const uint16_t status = hublinkTransact(1, kService, 4, &probe, 1, &result, echo, &length);
    if (status != 0) {
      state.SkipWithError("exchange failed");
      break;
    }
  }
  // Makes the reported rate exchanges per second.
  state.SetItemsProcessed(state.iterations());
  hublinkClose();
  sim.stop();
}
BENCHMARK(BM_SelfTransaction)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
