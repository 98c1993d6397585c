// The receiver thread: takes every message the server pushes and routes it.
#include <algorithm>
#include <cstring>
#include <new>

#include "hublink.h"
#include "state.h"
#include "streams.h"

namespace upl {
namespace {

using namespace std::chrono_literals;

constexpr std::uint32_t kReceiveTimeoutMs = 100;

// Pushed message types.
enum MessageType : std::uint16_t {
  kStatusItems = 6,
  kLogCleared = 16,
  kLogData = 17,
  kProfileData = 33,
  kProfileRemoved = 34,
  kDeviceData = 49,
  kDeviceRemoved = 50,
  kFileListData = 81,
  kFileListFirstForm = 82,
};

std::uint32_t u32At(const std::uint8_t *p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
         std::uint32_t(p[3]) << 24;
}

// Copies the bytes received into a new queue entry and appends it; the
// delivery thread is woken at once. While the queue is full this thread waits
// and takes no further pushes, so that the hub link and the connection hold
// the server back; it still ends at once when the library stops. A full queue
// found while the status is not 4 is dropped as the delivery thread would
// drop it.
void enqueue(State &s, Queue &q, const std::uint8_t *bytes, std::uint16_t length,
             std::uint16_t type) {
  std::shared_ptr<Message> m;
  try {
    m = std::make_shared<Message>();
    m->bytes.assign(bytes, bytes + length);
  } catch (const std::bad_alloc &) {
    s.trace.write("Receiver: no memory, message type %d dropped\n", int(type));
    return;
  }
  std::deque<MessagePtr> dropped;  // released outside the lock
  {
    std::unique_lock lock(q.lock);
    while (q.entries.size() >= queueLimit()) {
      if (s.stop.load()) return;
      if (s.status.load() != UPL_STATUS_LOGGED_ON) {
        dropped.swap(q.entries);
        break;
      }
      // The status is looked at again at least every 100 ms.
      q.room.wait_for(lock, std::chrono::milliseconds(kReceiveTimeoutMs));
    }
    try {
      q.entries.push_back(std::move(m));
    } catch (const std::bad_alloc &) {
      s.trace.write("Receiver: no memory, message type %d dropped\n", int(type));
      return;
    }
  }
  q.ready.notify_one();
}

void dispatch(State &s, std::uint32_t sender, std::uint32_t exchange, std::uint16_t type,
              const std::uint8_t *bytes, std::uint16_t length) {
  const auto reply = [&](std::uint16_t status) {
    hublinkReply(sender, exchange, status, nullptr, 0);
  };
  switch (type) {
    case kStatusItems:
      deliverStatusItems(s, bytes, length);
      reply(HUBLINK_REPLY_HANDLED);
      break;
    case kLogCleared: {
      reply(HUBLINK_REPLY_HANDLED);
      std::deque<MessagePtr> dropped;  // released outside the lock
      {
        std::lock_guard lock(s.log.lock);
        dropped.swap(s.log.entries);
      }
      s.log.room.notify_all();
      const UsingCallbacks cb(s, Group::log);
      if (cb->logCleared) cb->logCleared(cb->logContext);
      break;
    }
    case kLogData:
      reply(HUBLINK_REPLY_HANDLED);
      enqueue(s, s.log, bytes, length, type);
      break;
    case kProfileData:
      reply(HUBLINK_REPLY_HANDLED);
      enqueue(s, s.profile, bytes, length, type);
      break;
    case kProfileRemoved: {
      reply(HUBLINK_REPLY_HANDLED);
      const UsingCallbacks cb(s, Group::profile);
      if (cb->profileDeleted) cb->profileDeleted(cb->profileContext, u32At(bytes));
      break;
    }
    case kDeviceData: {
      // Answered by the device thread once the devices were delivered. A
      // message still pending is replaced.
      {
        std::lock_guard lock(s.device.lock);
        s.device.sender = sender;
        s.device.exchange = exchange;
        s.device.received = length;
        std::memcpy(s.device.bytes.data(), bytes, kMessageSize);
        s.device.pending = true;
      }
      s.device.ready.notify_one();
      break;
    }
    case kDeviceRemoved: {
      reply(HUBLINK_REPLY_HANDLED);
      const UsingCallbacks cb(s, Group::unit);
      if (cb->unitRemoved) cb->unitRemoved(cb->unitContext, u32At(bytes));
      break;
    }
    case kFileListData:
      reply(HUBLINK_REPLY_HANDLED);
      enqueue(s, s.fileList, bytes, length, type);
      break;
    case kFileListFirstForm:
      deliverFileListFirstForm(s, bytes, length);
      reply(HUBLINK_REPLY_HANDLED);
      break;
    default:
      reply(HUBLINK_REPLY_UNKNOWN_TYPE);
      break;
  }
}

}  // namespace

void receiverThread(State &s) {
  // Zero outside the received bytes, so stored buffers and short messages
  // never carry bytes of an earlier message.
  std::array<std::uint8_t, kMessageSize> buffer{};
  while (!s.stop.load()) {
    std::uint32_t sender = 0, exchange = 0;
    std::uint16_t type = 0, length = 0;
    const auto started = std::chrono::steady_clock::now();
    if (hublinkReceive(kServerChannel, &sender, &exchange, &type, buffer.data(), &length,
                       kReceiveTimeoutMs) != 0) {
      // A hub link that reports "nothing" at once (link down) must not make
      // this loop spin: wait out the rest of the time-out.
      const auto elapsed = std::chrono::steady_clock::now() - started;
      if (elapsed < std::chrono::milliseconds(kReceiveTimeoutMs))
        s.sleepFor(std::chrono::milliseconds(kReceiveTimeoutMs) - elapsed);
      continue;
    }
    length = static_cast<std::uint16_t>(std::min<std::size_t>(length, kMessageSize));
    dispatch(s, sender, exchange, type, buffer.data(), length);
    buffer.fill(0);
  }
}

}  // namespace upl
