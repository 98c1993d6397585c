// The process-wide state of the API library. One State object exists per
// attach; every worker thread holds a reference to its own object, so a thread
// that is still running after detach keeps the locks and buffers it uses.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "internal.h"
#include "trace.h"
#include "uplapi.h"

namespace upl {

// Every server request goes to this channel and service number.
inline constexpr std::uint8_t kServerChannel = 1;
inline constexpr std::uint32_t kServerService = 11110001;  // 0xA98671

// Size of the receive buffer and of every stored message.
inline constexpr std::size_t kMessageSize = 4096;

// Connection status codes (uplGetStatus).
enum Status : int {
  kNotConnected = 0,
  kConnectingHub = 1,
  kHubNotLoggedOn = 2,
  kLoggingOn = 3,
  kLoggedOn = 4,
  kServerNotFound = 12,
  kServerOccupied = 13,
  kWrongPassword = 14,
  kRefused = 15,
};

// One pushed message as it waits in a queue: a log message keeps the length
// received, profile and file-list messages keep the whole receive buffer.
// Bytes past the received data are zero.
struct Message {
  std::uint16_t length = 0;    // bytes stored
  std::uint16_t received = 0;  // bytes the server sent; the decoders read no further
  std::array<std::uint8_t, kMessageSize> bytes{};
};
using MessagePtr = std::shared_ptr<const Message>;

// A delivery queue with its lock. The receiver thread appends and notifies;
// the delivery thread takes from the front.
struct Queue {
  std::mutex lock;
  std::condition_variable ready;
  std::deque<MessagePtr> entries;  // guarded by lock
};

// The one device message waiting for the device thread, with the handles the
// reply needs. Guarded by its lock (the device lock).
struct DeviceSlot {
  std::mutex lock;
  std::condition_variable ready;
  bool pending = false;
  std::uint32_t sender = 0;
  std::uint32_t exchange = 0;
  std::uint16_t received = 0;  // bytes the server sent
  std::array<std::uint8_t, kMessageSize> bytes{};
};

struct Callbacks {
  void *logContext = nullptr;
  uplLogLineCallback logLine = nullptr;
  uplLogClearedCallback logCleared = nullptr;
  const void *profileContext = nullptr;
  uplProfileCallback profile = nullptr;
  uplProfileDeletedCallback profileDeleted = nullptr;
  uplProfileCallback profile1 = nullptr;
  void *unitContext = nullptr;
  uplUnitCallback unit = nullptr;
  uplUnitRemovedCallback unitRemoved = nullptr;
  void *statusContext = nullptr;
  uplStatusItemCallback statusItem = nullptr;
  void *fileContext = nullptr;
  uplFileEntryCallback fileEntry = nullptr;
};

enum Worker : int { kLogThread, kProfileThread, kDeviceThread, kFileListThread, kReceiverThread,
                    kMonitorThread, kWorkerCount };

struct State {
  State();
  ~State();
  State(const State &) = delete;
  State &operator=(const State &) = delete;

  Trace trace;

  // Words shared by every thread.
  std::atomic<int> status{kNotConnected};
  std::atomic<int> serverVersion{-1};
  std::atomic<int> protocolVersion{1};
  std::atomic<int> maxFrameSize{0};
  std::atomic<bool> connectRequested{false};
  std::atomic<bool> loggedOn{false};
  std::atomic<bool> stop{false};

  // Result of the folder listing in progress: 0 idle, -1 waiting for the
  // listing's last message, else its total (uplGetFilelist).
  std::atomic<std::int32_t> fileListResult{0};

  // The connect lock: the whole of uplConnect and uplDisconnect.
  std::mutex connectLock;
  bool connectionOpen = false;  // guarded by connectLock

  // The login password; its own lock is held only to copy it, so the monitor
  // never waits for a uplDisconnect in progress.
  std::mutex passwordLock;
  std::string password;

  Queue log;
  Queue profile;
  Queue fileList;
  DeviceSlot device;

  std::mutex callbackLock;  // held only to copy or replace the pointers
  Callbacks callbacks;
  testing::DeliveryProbe probe;

  // Sleeping that ends at once when the library stops.
  std::mutex stopLock;
  std::condition_variable stopped;

  // Worker threads and which of them have ended.
  std::array<std::thread, kWorkerCount> threads;
  std::mutex workersLock;
  std::condition_variable workerEnded;
  std::array<bool, kWorkerCount> ended{};  // guarded by workersLock

  // Sleeps for d; false when the library stops (at once, not after d).
  bool sleepFor(std::chrono::nanoseconds d);
  // Sets stop and wakes every waiting worker.
  void requestStop();

  Callbacks callbacksCopy();
  void runProbe(testing::Stream stream, const std::uint8_t *data, std::size_t length);
};

// The attached state, or null before attach and after detach.
State *current();

// Worker thread bodies.
void logThread(State &s);
void profileThread(State &s);
void deviceThread(State &s);
void fileListThread(State &s);
void receiverThread(State &s);
void monitorThread(State &s);

// Current monitor tick length.
std::chrono::milliseconds tickLength();

}  // namespace upl
