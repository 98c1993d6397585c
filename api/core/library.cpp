// Load and unload of the API library, the shared state and the calls that
// only read it.
#include <pthread.h>

#include <cstdlib>
#include <system_error>

#include "hublink.h"
#include "state.h"

namespace upl {
namespace {

using namespace std::chrono_literals;

// Everything here is constant-initialised, so the shared library's
// constructor may run before or after this file's static initialisation.
std::mutex g_attachLock;                   // serialises attach and detach
std::shared_ptr<State> *g_owner = nullptr;  // guarded by g_attachLock
std::atomic<State *> g_current{nullptr};
std::atomic<long> g_tickMs{100};
std::atomic<std::size_t> g_liveStates{0};

constexpr auto kDetachWait = 500ms;

struct WorkerInfo {
  void (*body)(State &);
  const char *name;
};
constexpr WorkerInfo kWorkers[kWorkerCount] = {
    {logThread, "upl-log"},           {profileThread, "upl-profile"},
    {deviceThread, "upl-device"},     {fileListThread, "upl-filelist"},
    {receiverThread, "upl-receiver"}, {monitorThread, "upl-monitor"},
};

void markEnded(State &s, int index) {
  {
    std::lock_guard lock(s.workersLock);
    s.ended[index] = true;
  }
  s.workerEnded.notify_all();
}

void startWorker(const std::shared_ptr<State> &state, int index) {
  try {
    state->threads[index] = std::thread([state, index] {
      ::pthread_setname_np(::pthread_self(), kWorkers[index].name);
      kWorkers[index].body(*state);
      markEnded(*state, index);
      // The last reference to a state left behind by detach goes here.
    });
  } catch (const std::system_error &) {
    markEnded(*state, index);
    state->trace.write("Cannot start thread %s\n", kWorkers[index].name);
  }
}

void detachLocked() {
  if (g_owner == nullptr) return;
  std::shared_ptr<State> state = std::move(*g_owner);
  delete g_owner;
  g_owner = nullptr;

  hublinkClose();
  state->connectRequested.store(false);
  state->requestStop();
  state->trace.write("Closing threads\n");
  {
    std::unique_lock lock(state->workersLock);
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
    if (!t.joinable()) continue;
    // A thread stuck in a callback keeps its own reference to the state.
    if (ended)
      t.join();
    else
      t.detach();
  }
  state->trace.write("UPLAPI.DLL stopped\n");
  state->trace.close();
  g_current.store(nullptr);
}

}  // namespace

State *current() { return g_current.load(); }

std::chrono::milliseconds tickLength() { return std::chrono::milliseconds(g_tickMs.load()); }

bool State::sleepFor(std::chrono::nanoseconds d) {
  std::unique_lock lock(stopLock);
  return !stopped.wait_for(lock, d, [this] { return stop.load(); });
}

void State::requestStop() {
  stop.store(true);
  // Taking each lock before notifying means no waiter can miss the flag.
  { std::lock_guard lock(stopLock); }
  stopped.notify_all();
  for (Queue *q : {&log, &profile, &fileList}) {
    { std::lock_guard lock(q->lock); }
    q->ready.notify_all();
  }
  { std::lock_guard lock(device.lock); }
  device.ready.notify_all();
}

Callbacks State::callbacksCopy() {
  std::lock_guard lock(callbackLock);
  return callbacks;
}

void State::runProbe(testing::Stream stream, const std::uint8_t *data, std::size_t length) {
  testing::DeliveryProbe p;
  {
    std::lock_guard lock(callbackLock);
    if (!probe) return;
    p = probe;
  }
  p(stream, data, length);
}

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
  g_owner = new (std::nothrow) std::shared_ptr<State>(state);
  if (g_owner == nullptr) return;
  g_current.store(state.get());
  for (int i = 0; i < kWorkerCount; ++i) startWorker(state, i);
}

void detach() {
  std::lock_guard lock(g_attachLock);
  detachLocked();
}

namespace {
template <typename F>
void withCallbacks(F &&change) {
  State *s = current();
  if (s == nullptr) return;
  std::lock_guard lock(s->callbackLock);
  change(s->callbacks);
}
}  // namespace

void setLogCallbacks(void *context, uplLogLineCallback line, uplLogClearedCallback cleared) {
  withCallbacks([&](Callbacks &c) {
    c.logContext = context;
    c.logLine = line;
    c.logCleared = cleared;
  });
}

void setProfileCallbacks(const void *context, uplProfileCallback profile,
                         uplProfileDeletedCallback deleted) {
  withCallbacks([&](Callbacks &c) {
    c.profileContext = context;
    c.profile = profile;
    c.profileDeleted = deleted;
  });
}

void setProfile1Callback(uplProfileCallback profile1) {
  withCallbacks([&](Callbacks &c) { c.profile1 = profile1; });
}

void setUnitCallbacks(void *context, uplUnitCallback unit, uplUnitRemovedCallback removed) {
  withCallbacks([&](Callbacks &c) {
    c.unitContext = context;
    c.unit = unit;
    c.unitRemoved = removed;
  });
}

void setStatusItemCallback(void *context, uplStatusItemCallback item) {
  withCallbacks([&](Callbacks &c) {
    c.statusContext = context;
    c.statusItem = item;
  });
}

void setFileEntryCallback(void *context, uplFileEntryCallback entry) {
  withCallbacks([&](Callbacks &c) {
    c.fileContext = context;
    c.fileEntry = entry;
  });
}

}  // namespace upl

namespace upl::testing {

void setTickLength(std::chrono::milliseconds tick) { g_tickMs.store(tick.count()); }

int maxFrameSize() {
  State *s = current();
  return s ? s->maxFrameSize.load() : 0;
}

int protocolVersion() {
  State *s = current();
  return s ? s->protocolVersion.load() : 1;
}

void setDeliveryProbe(DeliveryProbe probe) {
  State *s = current();
  if (s == nullptr) return;
  std::lock_guard lock(s->callbackLock);
  s->probe = std::move(probe);
}

Pending pending() {
  Pending p;
  State *s = current();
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
  State *s = current();
  if (s == nullptr) return out;
  std::lock_guard lock(s->log.lock);
  for (const MessagePtr &m : s->log.entries)
    out.emplace_back(m->bytes.begin(), m->bytes.begin() + m->length);
  return out;
}

std::size_t liveStates() { return g_liveStates.load(); }

}  // namespace upl::testing

namespace upl {
State::State() { g_liveStates.fetch_add(1); }
State::~State() { g_liveStates.fetch_sub(1); }
}  // namespace upl

extern "C" {

int uplGetVersion(void) { return 300; }

int uplGetStatus(void) {
  upl::State *s = upl::current();
  return s ? s->status.load() : upl::kNotConnected;
}

int uplGetServerVersion(void) {
  upl::State *s = upl::current();
  return s ? s->serverVersion.load() : -1;
}

}  // extern "C"
