// The process-wide state of the API library. One State object exists per
// attach; every worker thread and every exported call in progress holds a
// reference to it, so a thread that is still running after detach keeps the
// locks and buffers it uses.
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
#include <vector>

#include "internal.h"
#include "trace.h"
#include "uplapi.h"

namespace upl {

// Every server request goes to this channel and service number.
inline constexpr std::uint8_t kServerChannel = 1;
inline constexpr std::uint32_t kServerService = 11110001;  // 0xA98671

// Size of the receive buffer: the largest message the hub link hands over.
inline constexpr std::size_t kMessageSize = 4096;

// The largest request the library ever hands to the hub link (told to it with
// hublinkSetMaxFrame); long requests are split at no more than this.
inline constexpr std::uint16_t kLargestFrame = 4096;

// Longest login password sent in the logon request.
inline constexpr std::size_t kPasswordMax = 20;

// One pushed message as it waits in a queue: exactly the bytes received.
struct Message {
  std::vector<std::uint8_t> bytes;
};
using MessagePtr = std::shared_ptr<const Message>;

// Messages a delivery queue holds at most; when it is full the receiver takes
// no further pushes until the delivery thread made room.
inline constexpr std::size_t kQueueLimit = 256;

// A delivery queue with its lock. The receiver thread appends and notifies
// ready; the delivery thread takes from the front and notifies room.
struct Queue {
  std::mutex lock;
  std::condition_variable ready;
  std::condition_variable room;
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

// The callbacks are replaced in groups, one per registration: each group is
// used by the deliveries of one stream.
enum class Group : int { log, profile, unit, statusItem, fileEntry };
inline constexpr int kGroupCount = 5;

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

// The library worker the calling thread is, or -1 for any other thread.
int currentWorker();

// A delivery's use of one group's callbacks, per worker thread: which
// generation of the group it copied (0: none in use).
struct CallbackUse {
  int group = -1;
  std::uint64_t generation = 0;
};

struct State {
  State();
  ~State();
  State(const State &) = delete;
  State &operator=(const State &) = delete;

  Trace trace;

  // Words shared by every thread.
  std::atomic<int> status{UPL_STATUS_NOT_CONNECTED};
  std::atomic<int> serverVersion{-1};
  std::atomic<int> protocolVersion{1};
  std::atomic<int> maxFrameSize{0};
  std::atomic<bool> connectRequested{false};
  std::atomic<bool> loggedOn{false};
  std::atomic<bool> stop{false};
  std::atomic<unsigned long> monitorTicks{0};

  // Result of the folder listing in progress: 0 idle, -1 waiting for the
  // listing's last message, else its total (uplGetFilelist).
  std::atomic<std::int32_t> fileListResult{0};
  // File-list entries decoded since the listing in progress was asked for.
  std::atomic<std::uint32_t> fileEntriesDelivered{0};

  // The connect lock: the whole of uplConnect and uplDisconnect.
  std::mutex connectLock;
  bool connectionOpen = false;  // guarded by connectLock

  // The login password, NUL-terminated; its own lock is held only to copy
  // it, so the monitor never waits for a uplDisconnect in progress. Wiped at
  // uplDisconnect and when the state goes.
  std::mutex passwordLock;
  std::array<char, kPasswordMax + 1> password{};
  void setPassword(const char *text);
  void wipePassword();

  Queue log;
  Queue profile;
  Queue fileList;
  DeviceSlot device;

  // The callbacks, and which generation of each group the delivery threads
  // are using. callbackLock is held only to copy or replace the pointers and
  // the marks; a replacement waits on callbackReleased.
  std::mutex callbackLock;
  std::condition_variable callbackReleased;
  Callbacks callbacks;
  std::uint64_t lastGeneration = 0;                     // guarded by callbackLock
  std::array<std::uint64_t, kGroupCount> generation{};  // guarded by callbackLock
  std::array<CallbackUse, kWorkerCount> inUse{};        // guarded by callbackLock
  std::size_t replacementsWaiting = 0;                  // guarded by callbackLock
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

  // Replaces the callbacks of one group with change(callbacks) and returns
  // the new generation. Unless called on a library thread (from inside a
  // callback, where waiting could wait for itself or for a thread waiting for
  // it), returns only when no delivery still uses what was replaced.
  template <typename F>
  std::uint64_t replaceCallbacks(Group group, F &&change) {
    std::unique_lock lock(callbackLock);
    change(callbacks);
    const std::uint64_t g = ++lastGeneration;
    generation[int(group)] = g;
    waitReleased(lock, group, g - 1);
    return g;
  }
  // Clears one group's callbacks with clear(callbacks) if they are still the
  // ones of generation g, then waits as replaceCallbacks does until no
  // delivery uses generation g or an older one.
  template <typename F>
  void retireCallbacks(Group group, std::uint64_t g, F &&clear) {
    std::unique_lock lock(callbackLock);
    if (generation[int(group)] == g) {
      clear(callbacks);
      generation[int(group)] = ++lastGeneration;
    }
    waitReleased(lock, group, g);
  }
  void waitReleased(std::unique_lock<std::mutex> &lock, Group group, std::uint64_t upTo);

  void runProbe(testing::Stream stream, const std::uint8_t *data, std::size_t length);
};

// A delivery's copy of the callbacks: while it lives, a replacement of its
// group's callbacks waits (see State::replaceCallbacks). Made on the library's
// delivery threads only.
class UsingCallbacks {
 public:
  UsingCallbacks(State &s, Group group);
  ~UsingCallbacks();
  UsingCallbacks(const UsingCallbacks &) = delete;
  UsingCallbacks &operator=(const UsingCallbacks &) = delete;
  const Callbacks &operator*() const { return copy_; }
  const Callbacks *operator->() const { return &copy_; }

 private:
  State &s_;
  int worker_;
  Callbacks copy_;
};

// The attached state, or null before attach and after detach. Every exported
// call holds it for its whole duration, so a detach meanwhile frees nothing
// under it.
std::shared_ptr<State> current();

// Worker thread bodies.
void logThread(State &s);
void profileThread(State &s);
void deviceThread(State &s);
void fileListThread(State &s);
void receiverThread(State &s);
void monitorThread(State &s);

// Current monitor tick length.
std::chrono::milliseconds tickLength();

// Current bound of each delivery queue (kQueueLimit unless a test set it).
std::size_t queueLimit();

// How long uplGetFilelist waits for a listing's last message (30 s unless a
// test set it).
std::chrono::milliseconds listingLimit();

}  // namespace upl
