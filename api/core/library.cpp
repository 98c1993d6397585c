// Load and unload of the API library, the shared state and the calls that
// only read it.
#include <pthread.h>

#include <string.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "hublink.h"
#include "state.h"

namespace upl {
namespace {

using namespace std::chrono_literals;

// Everything here is constant-initialised, so the shared library's
// constructor may run before or after this file's static initialisation.
std::mutex g_attachLock;                   // serialises attach and detach
std::mutex g_currentLock;                  // held only to copy or swap g_current
// Null while not attached. current() copies the shared_ptr under g_currentLock, so each caller
// keeps the state alive for its own call even if detach runs meanwhile.
std::shared_ptr<State> *g_current = nullptr;  // guarded by g_currentLock
// Read by tickLength() at every monitor tick, so a change takes effect at the next tick.
std::atomic<long> g_tickMs{100};
std::atomic<std::size_t> g_queueLimit{kQueueLimit};
constexpr std::chrono::milliseconds kListingLimit{30000};
// Never holds 0 or less: setListingLimit maps such values back to 30000.
std::atomic<long> g_listingLimitMs{kListingLimit.count()};
// Raised in State's constructor and lowered in its destructor. A state left to a stuck thread
// stays counted until that thread drops its reference.
std::atomic<std::size_t> g_liveStates{0};

// Index into kWorkers of the library thread running here, or -1 on any other thread. waitReleased
// and UsingCallbacks use it to tell deliveries apart from caller threads.
thread_local int t_worker = -1;

constexpr auto kDetachWait = 500ms;

struct WorkerInfo {
  void (*body)(State &);
  const char *name;
};
// The position of each entry is that thread's index, and also its slot in threads, ended and
// inUse.
constexpr WorkerInfo kWorkers[kWorkerCount] = {
    {logThread, "upl-log"},           {profileThread, "upl-profile"},
    {deviceThread, "upl-device"},     {fileListThread, "upl-filelist"},
    {receiverThread, "upl-receiver"}, {monitorThread, "upl-monitor"},
};

// Set under workersLock, because detach reads the flags under that lock while waiting on
// workerEnded.
void markEnded(State &s, int index) {
  {
    std::lock_guard lock(s.workersLock);
    s.ended[index] = true;
  }
  s.workerEnded.notify_all();
}

// The lambda captures the shared_ptr by value, so a running thread keeps the state alive after
// detach releases its own reference.
void startWorker(const std::shared_ptr<State> &state, int index) {
  try {
    state->threads[index] = std::thread([state, index] {
      ::pthread_setname_np(::pthread_self(), kWorkers[index].name);
      t_worker = index;
      kWorkers[index].body(*state);
      markEnded(*state, index);
      // The last reference to a state left behind by detach goes here.
    });
  } catch (const std::system_error &) {
    // A thread that could not be created counts as ended, so detach does not wait 500 ms for it.
    // Its threads slot stays unjoinable.
    markEnded(*state, index);
    state->trace.write("Cannot start thread %s\n", kWorkers[index].name);
  }
}

// The state is taken out of g_current first, so current() returns null from then on. Calls that
// already hold a copy go on with it.
void detachLocked() {
  std::shared_ptr<State> state;
  {
    std::lock_guard lock(g_currentLock);
    if (g_current == nullptr) return;
    state = std::move(*g_current);
    delete g_current;
    g_current = nullptr;
  }

  // The link is closed and the connect request withdrawn before the stop flag is raised and every
  // wait is woken.
  hublinkClose();
  state->connectRequested.store(false);
  state->requestStop();
  state->trace.write("Closing threads\n");
  {
    std::unique_lock lock(state->workersLock);
    // Waits at most 500 ms in all, ending early once every ended flag is set.
    state->workerEnded.wait_for(lock, kDetachWait, [&] {
      for (bool ended : state->ended)
        if (!ended) return false;
      return true;
    });
  }
  for (int i = 0; i < kWorkerCount; ++i) {
    bool ended;
    {
      std::lock_guard lock(state->workersLock);
      ended = state->ended[i];
    }
    std::thread &t = state->threads[i];
    // Skips slots whose thread never started. Each remaining thread is joined if its flag is set
    // and detached otherwise, so detach never blocks on a callback that does not return.
    if (!t.joinable()) continue;
    // A thread stuck in a callback keeps its own reference to the state.
    if (ended)
      t.join();
    else
      t.detach();
  }
  state->trace.write("UPLAPI.DLL stopped\n");
  state->trace.close();
  // Calls still in progress keep the state until they return.
}

}  // namespace

// Returns a copy, or null when not attached.
std::shared_ptr<State> current() {
  std::lock_guard lock(g_currentLock);
  return g_current ? *g_current : nullptr;
}

int currentWorker() { return t_worker; }

std::chrono::milliseconds tickLength() { return std::chrono::milliseconds(g_tickMs.load()); }

std::size_t queueLimit() { return g_queueLimit.load(); }

std::chrono::milliseconds listingLimit() {
  return std::chrono::milliseconds(g_listingLimitMs.load());
}

// Returns true when the whole time passed and false as soon as stop is set, so a loop such as
// while (sleepFor(d)) ends promptly on stop.
bool State::sleepFor(std::chrono::nanoseconds d) {
  std::unique_lock lock(stopLock);
  return !stopped.wait_for(lock, d, [this] { return stop.load(); });
}

// Wakes every wait in the state: sleepFor, each queue's ready and room (so a receiver blocked on a
// full queue also leaves) and the device thread.
void State::requestStop() {
  stop.store(true);
  // Taking each lock before notifying means no waiter can miss the flag.
  { std::lock_guard lock(stopLock); }
  stopped.notify_all();
  for (Queue *q : {&log, &profile, &fileList}) {
    { std::lock_guard lock(q->lock); }
    q->ready.notify_all();
    q->room.notify_all();
  }
  { std::lock_guard lock(device.lock); }
  device.ready.notify_all();
}

// Waits on callbackReleased until no inUse slot of this group holds a generation at most upTo.
// With upTo 3, for example, users marked 2 or 3 are waited for, and a user marked 4 is not.
void State::waitReleased(std::unique_lock<std::mutex> &lock, Group group, std::uint64_t upTo) {
  // On a library thread (inside a callback) a wait could be for itself, or
  // for a thread that waits for this one.
  if (currentWorker() >= 0) return;
  const auto released = [&] {
    return std::none_of(inUse.begin(), inUse.end(), [&](const CallbackUse &u) {
      return u.group == int(group) && u.generation <= upTo;
    });
  };
  if (released()) return;
  // Counted only while actually blocked; testing::replacementsWaiting reads it under callbackLock.
  ++replacementsWaiting;
  callbackReleased.wait(lock, released);
  --replacementsWaiting;
}

// The whole field is cleared first, so a shorter new password leaves no tail of the old one. At
// most kPasswordMax bytes are copied.
void State::setPassword(const char *text) {
  std::lock_guard lock(passwordLock);
  ::explicit_bzero(password.data(), password.size());
  std::memcpy(password.data(), text, ::strnlen(text, kPasswordMax));
}

void State::wipePassword() {
  std::lock_guard lock(passwordLock);
  ::explicit_bzero(password.data(), password.size());
}

// Copies the callback set under callbackLock, so the delivery runs on the copy without holding the
// lock. On a library thread it also marks its inUse slot with the group and that group's current
// generation.
UsingCallbacks::UsingCallbacks(State &s, Group group) : s_(s), worker_(currentWorker()) {
  std::lock_guard lock(s_.callbackLock);
  copy_ = s_.callbacks;
  if (worker_ >= 0) s_.inUse[worker_] = {int(group), s_.generation[int(group)]};
}

// Only library threads marked a slot. Clearing it and notifying lets a waiting replacement
// re-check.
UsingCallbacks::~UsingCallbacks() {
  if (worker_ < 0) return;
  {
    std::lock_guard lock(s_.callbackLock);
    s_.inUse[worker_] = {};
  }
  s_.callbackReleased.notify_all();
}

// The probe is copied under callbackLock and called outside it, so a blocking probe does not hold
// up callback registration.
void State::runProbe(testing::Stream stream, const std::uint8_t *data, std::size_t length) {
  testing::DeliveryProbe p;
  {
    std::lock_guard lock(callbackLock);
    if (!probe) return;
    p = probe;
  }
  p(stream, data, length);
}

// Any earlier state is detached first. If either allocation fails, the library stays unattached
// and no thread starts.
void attach() {
  std::lock_guard lock(g_attachLock);
  detachLocked();

  std::shared_ptr<State> state;
  try {
    state = std::make_shared<State>();
  } catch (const std::bad_alloc &) {
    return;
  }
  state->trace.open(std::getenv("UPLAPI_TRACE"));
  state->trace.write("----------------------------------------\nUPLAPI.DLL started\n");
  {
    std::lock_guard currentLock(g_currentLock);
    // The state is published before any worker starts.
    g_current = new (std::nothrow) std::shared_ptr<State>(state);
    if (g_current == nullptr) return;
  }
  for (int i = 0; i < kWorkerCount; ++i) startWorker(state, i);
}

void detach() {
  std::lock_guard lock(g_attachLock);
  detachLocked();
}

void setLogCallbacks(void *context, uplLogLineCallback line, uplLogClearedCallback cleared) {
  if (auto s = current())
    s->replaceCallbacks(Group::log, [&](Callbacks &c) {
      c.logContext = context;
      c.logLine = line;
      c.logCleared = cleared;
    });
}

void setProfileCallbacks(const void *context, uplProfileCallback profile,
                         uplProfileDeletedCallback deleted) {
  if (auto s = current())
    s->replaceCallbacks(Group::profile, [&](Callbacks &c) {
      c.profileContext = context;
      c.profile = profile;
      c.profileDeleted = deleted;
    });
}

// profile1 belongs to the profile group, so replacing it waits on the same deliveries as
// setProfileCallbacks.
void setProfile1Callback(uplProfileCallback profile1) {
  if (auto s = current())
    s->replaceCallbacks(Group::profile, [&](Callbacks &c) { c.profile1 = profile1; });
}

void setUnitCallbacks(void *context, uplUnitCallback unit, uplUnitRemovedCallback removed) {
  if (auto s = current())
    s->replaceCallbacks(Group::unit, [&](Callbacks &c) {
      c.unitContext = context;
      c.unit = unit;
      c.unitRemoved = removed;
    });
}

void setStatusItemCallback(void *context, uplStatusItemCallback item) {
  if (auto s = current())
    s->replaceCallbacks(Group::statusItem, [&](Callbacks &c) {
      c.statusContext = context;
      c.statusItem = item;
    });
}

}  // namespace upl

namespace upl::testing {

void setTickLength(std::chrono::milliseconds tick) { g_tickMs.store(tick.count()); }

unsigned long monitorTicks() {
  auto s = current();
  return s ? s->monitorTicks.load() : 0;
}

void setQueueLimit(std::size_t messages) {
  // 0 restores kQueueLimit; any other value, even 1, is taken as is.
  g_queueLimit.store(messages > 0 ? messages : kQueueLimit);
}

void setListingLimit(std::chrono::milliseconds limit) {
  g_listingLimitMs.store(limit.count() > 0 ? limit.count() : kListingLimit.count());
}

int maxFrameSize() {
  auto s = current();
  return s ? s->maxFrameSize.load() : 0;
}

int protocolVersion() {
  auto s = current();
  // Gives 1 when not attached, whereas maxFrameSize gives 0.
  return s ? s->protocolVersion.load() : 1;
}

// Returns every byte of the field, the zeros after the text included, so a wipe can be seen.
std::vector<char> storedPassword() {
  auto s = current();
  if (s == nullptr) return {};
  std::lock_guard lock(s->passwordLock);
  return {s->password.begin(), s->password.end()};
}

std::size_t replacementsWaiting() {
  auto s = current();
  if (s == nullptr) return 0;
  std::lock_guard lock(s->callbackLock);
  return s->replacementsWaiting;
}

void setDeliveryProbe(DeliveryProbe probe) {
  auto s = current();
  if (s == nullptr) return;
  std::lock_guard lock(s->callbackLock);
  s->probe = std::move(probe);
}

Pending pending() {
  Pending p;
  auto s = current();
  if (s == nullptr) return p;
  {
    std::lock_guard lock(s->log.lock);
    p.log = s->log.entries.size();
  }
  {
    std::lock_guard lock(s->profile.lock);
    p.profile = s->profile.entries.size();
  }
  {
    std::lock_guard lock(s->fileList.lock);
    p.fileList = s->fileList.entries.size();
  }
  {
    std::lock_guard lock(s->device.lock);
    p.device = s->device.pending;
  }
  return p;
}

std::vector<std::vector<std::uint8_t>> logQueue() {
  std::vector<std::vector<std::uint8_t>> out;
  auto s = current();
  if (s == nullptr) return out;
  std::lock_guard lock(s->log.lock);
  for (const MessagePtr &m : s->log.entries) out.push_back(m->bytes);
  return out;
}

std::size_t liveStates() { return g_liveStates.load(); }

}  // namespace upl::testing

namespace upl {
State::State() { g_liveStates.fetch_add(1); }
// The password is cleared on every destruction, including a state freed late by a detached thread.
State::~State() {
  ::explicit_bzero(password.data(), password.size());
  g_liveStates.fetch_sub(1);
}
}  // namespace upl

extern "C" {

int uplGetVersion(void) { return 300; }

int uplGetStatus(void) {
  auto s = upl::current();
  return s ? s->status.load() : UPL_STATUS_NOT_CONNECTED;
}

int uplGetServerVersion(void) {
  auto s = upl::current();
  // -1 when not attached, the same value uplDisconnect stores after a logoff that got through.
  return s ? s->serverVersion.load() : -1;
}

}  // extern "C"
