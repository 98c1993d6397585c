// The delivery threads: log, profile and file-list queues, and the device
// buffer. Each works only while the connection status is 4 (logged on); at
// any other status what is waiting is dropped. A thread is woken at once when
// data arrives and looks at the status and the stop flag at least every
// 100 ms when idle.
#include "hublink.h"
#include "state.h"
#include "streams.h"

namespace upl {
namespace {

using namespace std::chrono_literals;

constexpr auto kIdleCheck = 100ms;

void deliveryLoop(State &s, Queue &q, testing::Stream stream,
                  void (*deliver)(State &, const Message &)) {
  while (!s.stop.load()) {
    MessagePtr held;  // keeps the buffer alive after it left the queue
    std::deque<MessagePtr> dropped;
    {
      std::unique_lock lock(q.lock);
      q.ready.wait_for(lock, kIdleCheck, [&] { return s.stop.load() || !q.entries.empty(); });
      if (s.stop.load()) break;
      if (s.status.load() != UPL_STATUS_LOGGED_ON) {
        dropped.swap(q.entries);
      } else if (!q.entries.empty()) {
        held = std::move(q.entries.front());
        q.entries.pop_front();
      }
    }
    if (held || !dropped.empty()) q.room.notify_all();
    if (!held) continue;  // dropped entries are released here, outside the lock
    s.runProbe(stream, held->bytes.data(), held->bytes.size());
    deliver(s, *held);
  }
}

}  // namespace

void logThread(State &s) { deliveryLoop(s, s.log, testing::Stream::log, deliverLog); }

void profileThread(State &s) {
  deliveryLoop(s, s.profile, testing::Stream::profile, deliverProfiles);
}

void fileListThread(State &s) {
  deliveryLoop(s, s.fileList, testing::Stream::fileList, deliverFileList);
}

// Takes the pending device message, delivers its devices and only then
// answers it. A message pending while the status is not 4 is dropped without
// an answer.
void deviceThread(State &s) {
  std::array<std::uint8_t, kMessageSize> own{};
  while (!s.stop.load()) {
    std::uint32_t sender = 0, exchange = 0;
    std::uint16_t received = 0;
    {
      std::unique_lock lock(s.device.lock);
      s.device.ready.wait_for(lock, kIdleCheck,
                              [&] { return s.stop.load() || s.device.pending; });
      if (s.stop.load()) break;
      if (s.status.load() != UPL_STATUS_LOGGED_ON) {
        s.device.pending = false;
        continue;
      }
      if (!s.device.pending) continue;
      own = s.device.bytes;
      sender = s.device.sender;
      exchange = s.device.exchange;
      received = s.device.received;
      s.device.pending = false;
    }
    s.runProbe(testing::Stream::device, own.data(), own.size());
    deliverDevices(s, own.data(), received);
    hublinkReply(sender, exchange, HUBLINK_REPLY_HANDLED, nullptr, 0);
  }
}

}  // namespace upl
