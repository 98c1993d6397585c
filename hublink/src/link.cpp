// The hub link client: one TCP connection to the hub, kept up by a background
// I/O thread for as long as the link is open, shared by every calling thread.
//
// Threads. Each hublinkOpen creates a Session that owns an io_context and the
// one thread running it; hublinkClose (or the next hublinkOpen, or process
// exit) stops that thread and joins it. Everything about the socket lives on
// the I/O thread. What callers see (state, open exchanges, queued pushes) lives
// in Link under one mutex; the I/O thread reports into Link, callers post
// outgoing frames to the I/O thread. Nothing blocks while holding the mutex
// except condition-variable waits, which release it.
//
// Connections. A session makes one attempt at a time: resolve, connect, wait
// for HELLO, send AUTH, wait for AUTH_OK. Any failure, AUTH_FAIL, a protocol
// error, silence or loss closes the socket, reports the link down and tries
// again after the reconnect delay. Completions of an earlier attempt are told
// apart by the attempt number and ignored.
//
// Name lookups. A hub address that is not an IP literal is looked up on a
// thread of its own that nobody joins: a resolver may take as long as it
// likes, closing the link and the process exit never wait for it. A result
// that arrives for a closed link is dropped. While a lookup runs, further
// attempts of the same session wait for it instead of starting another one.
// The lookup thread keeps the library mapped until it has left the library's
// code, so that unloading the library meanwhile is safe too.
//
// Pushes. Pushed messages wait in one queue of at most kMaxQueuedPushes for
// hublinkReceive. When it is full, the I/O thread stops reading the socket,
// so that the hub's sends block in TCP and nothing is lost; hublinkReceive
// resumes the reading once it has taken a quarter of the queue. Frames behind
// the pushes (RESULTs included) wait as well. A hub silent while we are not
// reading is no reason to close: the link only keeps sending PINGs then.
//
// Replies. hublinkReceive hands out the hub's sender handle and an exchange
// handle of the link's own, numbered across connections, and remembers which
// of the hub's exchange handles it stands for. hublinkReply answers only a
// push handed out on the current connection and not answered yet; anything
// else (the handles of an earlier connection, of a message never taken, a
// second reply) is dropped, so that a late answer can't acknowledge another
// push, even when a hub numbers its handles from 1 again on each connection.
//
// Loss. When a connection goes down, waiting exchanges end with status 2 and
// pushes not yet taken are discarded: their sender and exchange handles belong
// to the lost connection and can't be answered any more.
#include "link_internal.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <future>
#include <list>
#include <new>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include <asio.hpp>
#include <cxxabi.h>
#include <sys/socket.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include "frame.h"
#include "hublink.h"

extern void *__dso_handle;  // this library's (or program's) own handle

namespace hublink {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using Bytes = std::vector<uint8_t>;
using SharedBytes = std::shared_ptr<const Bytes>;

// Timer settings in milliseconds; the defaults are the protocol's.
struct Timings {
  std::atomic<int64_t> transact{10000};
  std::atomic<int64_t> reconnect{1000};
  std::atomic<int64_t> ping{30000};
  std::atomic<int64_t> close{60000};
  std::atomic<int64_t> setup{10000};
};
Timings g_timings;
std::atomic<uint16_t> g_maxFrame{0};
std::atomic<testing::Lookup> g_lookup{&::getaddrinfo};

// What hublinkReceive returns when nothing arrived.
constexpr uint16_t kNothingReceived = 1;

// hublinkReceive resumes the paused reading once the queue is down to this.
constexpr std::size_t kResumeReadingAt = kMaxQueuedPushes * 3 / 4;

// Pushes handed out and not answered yet that are remembered at most; beyond,
// the oldest is forgotten (a reply to it is then dropped).
constexpr std::size_t kMaxUnanswered = 65536;

// A push handed out and not answered yet: the hub's handles to answer it with.
struct Unanswered {
  uint32_t sender;
  uint32_t exchange;
  std::list<uint32_t>::iterator age;  // its place in Link::unanswered_
};

milliseconds timing(const std::atomic<int64_t> &t) { return milliseconds(t.load()); }

// One exchange waiting for its RESULT; lives on the waiting caller's stack and
// is reachable from Link::pending_ until it is resolved or given up.
struct Pending {
  std::condition_variable cv;
  bool done = false;
  uint16_t status = 0;
  uint16_t serverResult = 0;
  Bytes response;
};

class Session;

class Link {
 public:
  void open(const char *addr, uint16_t port, const char *key);
  void close();
  void shutdown();  // close, and free what the containers still hold
  uint16_t state() const { return state_.load(); }
  std::size_t queued() const {
    std::lock_guard lk(m_);
    return pushes_.size();
  }
  int hasFrameQuery() const;
  uint16_t transact(uint8_t channel, uint32_t service, uint16_t opcode, const void *request,
                    uint16_t requestLength, uint16_t *serverResult, void *response,
                    uint16_t *responseLength);
  uint16_t receive(uint8_t channel, uint32_t *sender, uint32_t *exchange, uint16_t *messageType,
                   void *buffer, uint16_t *length, uint32_t timeoutMs);
  void reply(uint32_t sender, uint32_t exchange, uint16_t status, const void *data,
             uint16_t length);

  // Reports from a session's I/O thread; ignored unless it is the current one.
  void onSettingUp(const Session *s);
  void onUp(const Session *s, uint64_t attempt, bool frameQuery);
  void onDown(const Session *s);
  void onResult(const Session *s, wire::Result &&result);
  // False when the queue is full now: the session stops reading until
  // hublinkReceive makes room.
  bool onPush(const Session *s, wire::Push &&push);

 private:
  void closeLocked();  // lifecycle_ held
  void dropLinkLocked(uint16_t newState);  // m_ held
  void forgetOldestUnansweredLocked();     // m_ held

  std::mutex lifecycle_;  // serialises open and close
  mutable std::mutex m_;  // guards everything below except the atomics
  std::unique_ptr<Session> session_;
  uint64_t upAttempt_ = 0;  // the session's attempt number that is up, 0 when none
  std::atomic<uint16_t> state_{HUBLINK_STATE_DOWN};
  bool frameQuery_ = false;
  std::unordered_map<uint32_t, Pending *> pending_;
  uint32_t nextExchange_ = 1;
  std::list<wire::Push> pushes_;  // arrival order; a list holds no memory when empty
  bool pushesFull_ = false;       // the session stopped reading for it
  std::condition_variable pushArrived_;
  // Pushes handed out on the current connection and not answered: our
  // exchange handles oldest first, and by handle the hub's handles. The next
  // handle is never reset, so a handle of an earlier connection is unknown.
  std::list<uint32_t> unanswered_;
  std::unordered_map<uint32_t, Unanswered> unansweredIndex_;
  uint32_t nextHandle_ = 0;
};

// A name lookup, shared by the session that asked for it and the thread that
// runs it. The session lets go of it when it stops; a result that arrives
// after that is dropped.
struct LookupJob {
  std::mutex m;
  Session *session = nullptr;  // guarded by m; nullptr once the session stopped
  uint64_t attempt = 0;        // guarded by m; the attempt waiting for the result
  bool running = true;         // guarded by m
  std::string host;
  std::string service;
};

// A lookup thread keeps the library mapped until it has left the library's
// code: it registers a thread-exit function of this library, and the C
// library does not unmap a library while such a function is pending (an
// unload meanwhile leaves it loaded). A thread_local object would do the
// same, but thread-local storage of a loaded library trips the leak checker.
void leftLibrary(void *) {}
void pinLibraryToThisThread() {
  __cxxabiv1::__cxa_thread_atexit(&leftLibrary, nullptr, &__dso_handle);
}

void runLookup(std::shared_ptr<LookupJob> job, testing::Lookup lookup, std::promise<void> started);

class Session {
 public:
  Session(Link &link, const char *addr, uint16_t port, const char *key)
      : link_(link), addr_(addr ? addr : ""), port_(port), key_(key ? key : "") {}
  ~Session() {
    stop();
    OPENSSL_cleanse(key_.data(), key_.size());
  }
  Session(const Session &) = delete;
  Session &operator=(const Session &) = delete;

  void start() {
    thread_ = std::thread([this] {
      asio::post(io_, [this] { attempt(); });
      for (;;) {
        try {
          io_.run();
          return;
        } catch (...) {
          // A handler threw (out of memory): keep serving; the connection
          // concerned is recovered by its time-outs.
        }
      }
    });
  }

  void stop() {
    {
      std::lock_guard lk(writeLock_);
      directFd_ = -1;  // no caller writes to the socket from now on
    }
    io_.stop();
    if (thread_.joinable()) thread_.join();
    // The I/O thread is gone: a lookup still running finds no session.
    if (lookup_) {
      std::lock_guard lk(lookup_->m);
      lookup_->session = nullptr;
    }
  }

  // Lookup thread: hands the result to the session that waits for it, if any.
  static void lookupDone(LookupJob &job, std::vector<asio::ip::tcp::endpoint> endpoints) {
    std::lock_guard lk(job.m);
    job.running = false;
    Session *s = job.session;
    if (!s) return;
    try {
      asio::post(s->io_, [s, at = job.attempt, endpoints = std::move(endpoints)]() mutable {
        if (at != s->attempt_ || s->phase_ != Phase::Connecting) return;
        if (endpoints.empty()) return s->drop();  // not found: try again after the delay
        s->connect(at, std::move(endpoints));
      });
    } catch (...) {
      // Out of memory: the attempt times out and the next one looks up again.
    }
  }

  // Any thread (hublinkReceive): the push queue has room again.
  void resumeReading(uint64_t attempt) {
    asio::post(io_, [this, attempt] {
      if (attempt != attempt_ || phase_ != Phase::Up || !readPaused_) return;
      readPaused_ = false;
      heard();  // the silence while we did not read was ours
      processFrames(attempt);
    });
  }

  // Any thread: sends bytes on the given attempt's connection. When that
  // connection is up and nothing is waiting to be written, the caller writes
  // them itself (without blocking), which spares a wake-up of the I/O thread
  // on every reply and request; anything the socket does not take at once
  // goes through the I/O thread, in order. Dropped when the connection is
  // gone by the time the I/O thread gets to them.
  void send(uint64_t attempt, SharedBytes bytes) {
    {
      std::lock_guard lk(writeLock_);
      if (directFd_ >= 0 && attempt == directAttempt_ && writeQueue_.empty() && !writing_) {
        const ssize_t n =
            ::send(directFd_, bytes->data(), bytes->size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n == static_cast<ssize_t>(bytes->size())) return;
        if (n > 0) bytes = std::make_shared<Bytes>(bytes->begin() + n, bytes->end());
        // The rest goes first; later frames queue behind it.
        writeQueue_.push_back(std::move(bytes));
        bytes = nullptr;
      }
    }
    asio::post(io_, [this, attempt, bytes = std::move(bytes)]() mutable {
      write(attempt, std::move(bytes));
    });
  }

 private:
  enum class Phase { Idle, Connecting, AwaitHello, AwaitAuth, Up };

  void attempt() {
    ++attempt_;
    phase_ = Phase::Connecting;
    link_.onSettingUp(this);
    setupDeadline_ = Clock::now() + timing(g_timings.setup);
    armKeepAlive();
    const uint64_t at = attempt_;
    asio::error_code ec;
    const asio::ip::address literal = asio::ip::make_address(addr_, ec);
    if (!ec) {
      connect(at, std::vector<asio::ip::tcp::endpoint>{{literal, port_}});
      return;
    }
    lookUp(at);
  }

  // Starts the lookup of addr_ for attempt at, or lets the one still running
  // answer to this attempt.
  void lookUp(uint64_t at) {
    if (lookup_) {
      std::lock_guard lk(lookup_->m);
      if (lookup_->running) {
        lookup_->attempt = at;
        return;
      }
    }
    auto job = std::make_shared<LookupJob>();
    job->session = this;
    job->attempt = at;
    job->host = addr_;
    job->service = std::to_string(port_);
    std::promise<void> started;
    std::future<void> pinned = started.get_future();
    try {
      std::thread(runLookup, job, g_lookup.load(), std::move(started)).detach();
    } catch (const std::system_error &) {
      return drop();  // no thread now: try again after the delay
    }
    // Until the thread holds its pin, the library must not be unloaded: the
    // unload joins this thread first.
    pinned.wait();
    lookup_ = std::move(job);
  }

  void connect(uint64_t at, std::vector<asio::ip::tcp::endpoint> endpoints) {
    asio::async_connect(socket_, endpoints,
                        [this, at](const asio::error_code &e, const asio::ip::tcp::endpoint &) {
                          if (at != attempt_) return;
                          if (e) return drop();
                          asio::error_code ignored;
                          socket_.set_option(asio::ip::tcp::no_delay(true), ignored);
                          phase_ = Phase::AwaitHello;
                          heard();
                          read(at);
                        });
  }

  void read(uint64_t at) {
    socket_.async_read_some(asio::buffer(readBuf_), [this, at](const asio::error_code &e,
                                                               std::size_t n) {
      if (at != attempt_) return;
      if (e) return drop();
      heard();
      decoder_.feed(std::span<const uint8_t>(readBuf_.data(), n));
      processFrames(at);
    });
  }

  // Acts on the frames in the decoder, then reads on; while the push queue is
  // full, the rest stays in the decoder and nothing more is read.
  void processFrames(uint64_t at) {
    wire::Frame frame;
    while (!readPaused_) {
      const auto status = decoder_.next(frame);
      if (status == wire::Decoder::Status::NeedMore) return read(at);
      if (status == wire::Decoder::Status::Error || !handle(frame)) return drop();
    }
  }

  // Acts on one frame from the hub; false closes the connection.
  bool handle(wire::Frame &frame) {
    switch (wire::typeOf(frame)) {
      case wire::Type::Ping:
        sendFrame(wire::Pong{});
        return true;
      case wire::Type::Pong:
        return true;
      case wire::Type::Hello: {
        if (phase_ != Phase::AwaitHello) return false;
        const auto &hello = std::get<wire::Hello>(frame);
        features_ = hello.features;
        wire::Auth auth;
        auth.proof = computeProof(key_, hello.nonce);
        sendFrame(auth);
        OPENSSL_cleanse(auth.proof.data(), auth.proof.size());
        phase_ = Phase::AwaitAuth;
        return true;
      }
      case wire::Type::AuthOk:
        if (phase_ != Phase::AwaitAuth) return false;
        phase_ = Phase::Up;
        {
          std::lock_guard lk(writeLock_);
          directFd_ = socket_.native_handle();
          directAttempt_ = attempt_;
        }
        link_.onUp(this, attempt_, (features_ & wire::kFeatureFrameQuery) != 0);
        armKeepAlive();
        return true;
      case wire::Type::AuthFail:
        // Refused: the hub closes; try again after the reconnect delay.
        return false;
      case wire::Type::Result:
        if (phase_ != Phase::Up) return false;
        link_.onResult(this, std::move(std::get<wire::Result>(frame)));
        return true;
      case wire::Type::Push:
        if (phase_ != Phase::Up) return false;
        if (!link_.onPush(this, std::move(std::get<wire::Push>(frame)))) readPaused_ = true;
        return true;
      case wire::Type::Auth:
      case wire::Type::Transact:
      case wire::Type::Reply:
        break;  // only a client sends these
    }
    return false;
  }

  void sendFrame(const wire::Frame &frame) {
    auto bytes = std::make_shared<Bytes>();
    if (wire::encode(frame, *bytes)) write(attempt_, std::move(bytes));
  }

  // I/O thread: queues bytes (none: only starts writing what a caller left
  // in the queue) for the given attempt's connection.
  void write(uint64_t at, SharedBytes bytes) {
    if (at != attempt_ || phase_ == Phase::Idle || phase_ == Phase::Connecting) return;
    std::lock_guard lk(writeLock_);
    if (bytes) writeQueue_.push_back(std::move(bytes));
    if (!writing_) writeNextLocked();
  }

  // I/O thread, writeLock_ held.
  void writeNextLocked() {
    if (writeQueue_.empty()) {
      writing_ = false;
      return;
    }
    writing_ = true;
    SharedBytes bytes = writeQueue_.front();
    asio::async_write(socket_, asio::buffer(*bytes),
                      [this, at = attempt_, bytes](const asio::error_code &e, std::size_t) {
                        if (at != attempt_) return;
                        if (e) return drop();
                        std::lock_guard lk(writeLock_);
                        writeQueue_.pop_front();
                        writeNextLocked();
                      });
  }

  void heard() {
    lastHeard_ = Clock::now();
    pinged_ = false;
  }

  // One timer watches the current attempt: the set-up deadline until AUTH_OK,
  // then the peer's silence (PING after the first limit, close after the
  // second). Arriving bytes only move lastHeard_; the timer re-arms itself.
  void armKeepAlive() {
    Clock::time_point due;
    if (phase_ != Phase::Up)
      due = setupDeadline_;
    else if (readPaused_)
      due = Clock::now() + timing(g_timings.ping);
    else
      due = lastHeard_ + (pinged_ ? timing(g_timings.close) : timing(g_timings.ping));
    keepAlive_.expires_at(due);
    keepAlive_.async_wait([this, at = attempt_](const asio::error_code &e) {
      if (e || at != attempt_) return;
      onKeepAlive();
    });
  }

  void onKeepAlive() {
    const auto now = Clock::now();
    if (phase_ != Phase::Up) {
      if (now >= setupDeadline_) return drop();
    } else if (readPaused_) {
      // We are not reading: the hub's silence means nothing, but it must
      // keep hearing from us.
      sendFrame(wire::Ping{});
    } else if (now >= lastHeard_ + timing(g_timings.close)) {
      return drop();
    } else if (!pinged_ && now >= lastHeard_ + timing(g_timings.ping)) {
      pinged_ = true;
      sendFrame(wire::Ping{});
    }
    armKeepAlive();
  }

  // Ends the current attempt or connection and schedules the next attempt.
  void drop() {
    if (phase_ == Phase::Idle) return;
    phase_ = Phase::Idle;
    ++attempt_;
    asio::error_code ignored;
    {
      std::lock_guard lk(writeLock_);
      directFd_ = -1;
      socket_.close(ignored);
      writeQueue_.clear();
      writing_ = false;
    }
    keepAlive_.cancel();
    decoder_ = wire::Decoder{};
    readPaused_ = false;
    link_.onDown(this);
    retry_.expires_after(timing(g_timings.reconnect));
    retry_.async_wait([this](const asio::error_code &e) {
      if (!e) attempt();
    });
  }

  Link &link_;
  const std::string addr_;
  const uint16_t port_;
  std::string key_;

  // Declared before the I/O objects so that it outlives them.
  asio::io_context io_{1};
  asio::executor_work_guard<asio::io_context::executor_type> work_{io_.get_executor()};
  asio::ip::tcp::socket socket_{io_};
  asio::steady_timer retry_{io_};
  asio::steady_timer keepAlive_{io_};

  // I/O thread only.
  Phase phase_ = Phase::Idle;
  uint64_t attempt_ = 0;
  wire::Decoder decoder_;
  std::array<uint8_t, 16384> readBuf_{};
  // Outgoing bytes, shared with callers that write directly: guarded by
  // writeLock_. directFd_ is the socket while the connection is up (-1
  // otherwise); it is cleared before the socket is closed, so a caller never
  // writes to a closed or reused descriptor.
  std::mutex writeLock_;
  std::deque<SharedBytes> writeQueue_;
  bool writing_ = false;
  int directFd_ = -1;
  uint64_t directAttempt_ = 0;
  Clock::time_point setupDeadline_{};
  Clock::time_point lastHeard_{};
  bool pinged_ = false;
  uint16_t features_ = 0;
  bool readPaused_ = false;              // the push queue is full
  std::shared_ptr<LookupJob> lookup_;  // the last lookup started

  std::thread thread_;
};

// The lookup thread: runs the lookup and hands the endpoints to the session
// if it still waits for them.
void runLookup(std::shared_ptr<LookupJob> job, testing::Lookup lookup, std::promise<void> started) {
  pinLibraryToThisThread();
  started.set_value();  // the creator may go on (and the library be unloaded) now
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_ADDRCONFIG;
  addrinfo *found = nullptr;
  const int rc = lookup(job->host.c_str(), job->service.c_str(), &hints, &found);
  std::vector<asio::ip::tcp::endpoint> endpoints;
  try {
    for (const addrinfo *a = rc == 0 ? found : nullptr; a; a = a->ai_next) {
      if (a->ai_family != AF_INET && a->ai_family != AF_INET6) continue;
      asio::ip::tcp::endpoint ep;
      if (a->ai_addrlen > ep.capacity()) continue;
      std::memcpy(ep.data(), a->ai_addr, a->ai_addrlen);
      ep.resize(a->ai_addrlen);
      endpoints.push_back(ep);
    }
  } catch (...) {
    endpoints.clear();  // out of memory: the attempt fails and is retried
  }
  if (rc == 0 && found) freeaddrinfo(found);
  Session::lookupDone(*job, std::move(endpoints));
}

// ---- Link -------------------------------------------------------------------

void Link::open(const char *addr, uint16_t port, const char *key) {
  std::lock_guard lifecycle(lifecycle_);
  closeLocked();
  auto session = std::make_unique<Session>(*this, addr, port, key);
  Session *s = session.get();
  {
    std::lock_guard lk(m_);
    session_ = std::move(session);
    state_ = HUBLINK_STATE_SETTING_UP;
  }
  try {
    s->start();
  } catch (...) {  // no thread: no link
    closeLocked();
    throw;
  }
}

void Link::close() {
  std::lock_guard lifecycle(lifecycle_);
  closeLocked();
}

void Link::shutdown() {
  close();
  std::lock_guard lk(m_);
  decltype(pending_)().swap(pending_);
  decltype(unansweredIndex_)().swap(unansweredIndex_);
  pushes_.clear();
  unanswered_.clear();
}

void Link::closeLocked() {
  std::unique_ptr<Session> session;
  {
    std::lock_guard lk(m_);
    session = std::move(session_);
    dropLinkLocked(HUBLINK_STATE_DOWN);
  }
  // Outside m_: the I/O thread may be waiting for it in a report, which then
  // finds that its session is no longer current.
  session.reset();
}

void Link::dropLinkLocked(uint16_t newState) {
  upAttempt_ = 0;
  frameQuery_ = false;
  state_ = newState;
  for (auto &[id, p] : pending_) {
    p->status = HUBLINK_STATUS_NO_LINK;
    p->done = true;
    p->cv.notify_one();
  }
  pending_.clear();
  pushes_.clear();
  pushesFull_ = false;
  unanswered_.clear();
  unansweredIndex_.clear();
}

int Link::hasFrameQuery() const {
  std::lock_guard lk(m_);
  return upAttempt_ != 0 && frameQuery_ ? 1 : 0;
}

void Link::onSettingUp(const Session *s) {
  std::lock_guard lk(m_);
  if (session_.get() == s) state_ = HUBLINK_STATE_SETTING_UP;
}

void Link::onUp(const Session *s, uint64_t attempt, bool frameQuery) {
  std::lock_guard lk(m_);
  if (session_.get() != s) return;
  upAttempt_ = attempt;
  frameQuery_ = frameQuery;
  state_ = HUBLINK_STATE_UP;
}

void Link::onDown(const Session *s) {
  std::lock_guard lk(m_);
  if (session_.get() == s) dropLinkLocked(HUBLINK_STATE_DOWN);
}

void Link::onResult(const Session *s, wire::Result &&result) {
  std::lock_guard lk(m_);
  if (session_.get() != s) return;
  auto it = pending_.find(result.exchange);
  if (it == pending_.end()) return;  // its caller gave up waiting
  Pending *p = it->second;
  pending_.erase(it);
  p->status = result.hubStatus;
  p->serverResult = result.serverResult;
  p->response = std::move(result.response);
  p->done = true;
  p->cv.notify_one();  // under m_: the waiter can't leave (and free p) before
}

bool Link::onPush(const Session *s, wire::Push &&push) {
  bool full;
  {
    std::lock_guard lk(m_);
    if (session_.get() != s) return true;
    pushes_.push_back(std::move(push));
    full = pushesFull_ = pushes_.size() >= kMaxQueuedPushes;
  }
  pushArrived_.notify_all();
  return !full;
}

uint16_t Link::transact(uint8_t channel, uint32_t service, uint16_t opcode, const void *request,
                        uint16_t requestLength, uint16_t *serverResult, void *response,
                        uint16_t *responseLength) {
  if (state_ != HUBLINK_STATE_UP) return HUBLINK_STATUS_NO_LINK;
  if (requestLength > kMaxRequestLength || (requestLength > 0 && !request)) return HUBLINK_STATUS_TOO_LONG;

  wire::Transact frame;
  frame.channel = channel;
  frame.service = service;
  frame.opcode = opcode;
  const auto *req = static_cast<const uint8_t *>(request);
  frame.request.assign(req, req + requestLength);

  Pending pending;
  std::unique_lock lk(m_);
  if (state_ != HUBLINK_STATE_UP || !session_) return HUBLINK_STATUS_NO_LINK;
  uint32_t id = nextExchange_++;
  while (pending_.count(id)) id = nextExchange_++;
  frame.exchange = id;
  auto bytes = std::make_shared<Bytes>();
  if (!wire::encode(frame, *bytes)) return HUBLINK_STATUS_TOO_LONG;
  session_->send(upAttempt_, std::move(bytes));
  pending_.emplace(id, &pending);  // a RESULT needs m_, so it can't come before this

  const auto deadline = Clock::now() + timing(g_timings.transact);
  if (!pending.cv.wait_until(lk, deadline, [&] { return pending.done; })) {
    pending_.erase(id);  // a RESULT arriving later is ignored
    return HUBLINK_STATUS_TIMEOUT;
  }
  lk.unlock();

  if (pending.status != HUBLINK_STATUS_OK) {
    if (responseLength) *responseLength = 0;
    return pending.status;
  }
  if (serverResult) *serverResult = pending.serverResult;
  if (responseLength) {
    const std::size_t n =
        response ? std::min<std::size_t>(*responseLength, pending.response.size()) : 0;
    if (n) std::memcpy(response, pending.response.data(), n);
    *responseLength = static_cast<uint16_t>(n);
  }
  return HUBLINK_STATUS_OK;
}

uint16_t Link::receive(uint8_t channel, uint32_t *sender, uint32_t *exchange,
                       uint16_t *messageType, void *buffer, uint16_t *length, uint32_t timeoutMs) {
  wire::Push push;
  {
    std::unique_lock lk(m_);
    auto it = pushes_.end();
    auto found = [&] {
      it = std::find_if(pushes_.begin(), pushes_.end(),
                        [channel](const wire::Push &p) { return p.channel == channel; });
      return it != pushes_.end();
    };
    if (!pushArrived_.wait_until(lk, Clock::now() + milliseconds(timeoutMs), found))
      return kNothingReceived;
    // Remembered before it leaves the queue, so that running out of memory
    // here loses nothing.
    if (++nextHandle_ == 0) ++nextHandle_;  // 0 is never handed out
    const uint32_t handle = nextHandle_;
    unanswered_.push_back(handle);
    try {
      unansweredIndex_.emplace(handle,
                               Unanswered{it->sender, it->exchange, std::prev(unanswered_.end())});
    } catch (...) {
      unanswered_.pop_back();
      throw;
    }
    if (unanswered_.size() > kMaxUnanswered) forgetOldestUnansweredLocked();
    push = std::move(*it);
    push.exchange = handle;
    pushes_.erase(it);
    if (pushesFull_ && pushes_.size() <= kResumeReadingAt && session_) {
      try {
        session_->resumeReading(upAttempt_);
        pushesFull_ = false;
      } catch (...) {
        // Out of memory: the next hublinkReceive tries again.
      }
    }
  }
  if (sender) *sender = push.sender;
  if (exchange) *exchange = push.exchange;
  if (messageType) *messageType = push.messageType;
  const std::size_t n = buffer ? std::min<std::size_t>(push.data.size(), wire::kMaxPushLength) : 0;
  if (n) std::memcpy(buffer, push.data.data(), n);
  if (length) *length = static_cast<uint16_t>(n);
  return 0;
}

void Link::reply(uint32_t sender, uint32_t exchange, uint16_t status, const void *data,
                 uint16_t length) {
  if (state_ != HUBLINK_STATE_UP) return;
  wire::Reply frame;
  frame.status = status;
  if (data) frame.data.assign(static_cast<const uint8_t *>(data),
                              static_cast<const uint8_t *>(data) + length);
  auto bytes = std::make_shared<Bytes>();
  std::lock_guard lk(m_);
  if (state_ != HUBLINK_STATE_UP || !session_) return;
  const auto it = unansweredIndex_.find(exchange);
  // Not handed out on this connection, answered already, or not ours at all.
  if (it == unansweredIndex_.end() || it->second.sender != sender) return;
  frame.sender = it->second.sender;
  frame.exchange = it->second.exchange;
  if (!wire::encode(frame, *bytes)) return;
  unanswered_.erase(it->second.age);
  unansweredIndex_.erase(it);
  session_->send(upAttempt_, std::move(bytes));
}

void Link::forgetOldestUnansweredLocked() {
  unansweredIndex_.erase(unanswered_.front());
  unanswered_.pop_front();
}

// The link is never destroyed, so that a thread still inside a call at process
// exit finds its mutex and condition variables intact. It lives in static
// storage, and the Stopper below stops the I/O thread and frees the
// containers' memory at exit or library unload, so that unloading leaves
// nothing allocated behind.
alignas(Link) unsigned char g_linkStorage[sizeof(Link)];
std::atomic<Link *> g_link{nullptr};

Link &theLink() {
  static Link *const link = [] {
    auto *l = new (g_linkStorage) Link;
    g_link = l;
    return l;
  }();
  return *link;
}

struct Stopper {
  ~Stopper() {
    if (Link *l = g_link.load()) l->shutdown();
  }
} g_stopper;

}  // namespace

std::array<uint8_t, 32> computeProof(std::string_view key, std::span<const uint8_t, 16> nonce) {
  std::array<uint8_t, 32> out{};
  static const char kEmpty = 0;
  unsigned int len = 0;
  if (!HMAC(EVP_sha256(), key.empty() ? &kEmpty : key.data(), static_cast<int>(key.size()),
            nonce.data(), nonce.size(), out.data(), &len))
    out.fill(0);  // a wrong proof: the hub refuses it and the link retries
  return out;
}

namespace testing {

void setTimings(milliseconds transactTimeout, milliseconds reconnectDelay,
                milliseconds pingAfterSilence, milliseconds closeAfterSilence,
                milliseconds setupTimeout) {
  g_timings.transact = transactTimeout.count();
  g_timings.reconnect = reconnectDelay.count();
  g_timings.ping = pingAfterSilence.count();
  g_timings.close = closeAfterSilence.count();
  g_timings.setup = setupTimeout.count();
}

void resetTimings() {
  setTimings(std::chrono::seconds(10), std::chrono::seconds(1), std::chrono::seconds(30),
             std::chrono::seconds(60), std::chrono::seconds(10));
}

uint16_t maxFrame() { return g_maxFrame.load(); }
void setLookup(Lookup lookup) { g_lookup = lookup ? lookup : &::getaddrinfo; }
std::size_t queuedPushes() { return theLink().queued(); }

}  // namespace testing
}  // namespace hublink

// ---- C interface ------------------------------------------------------------
// No exception leaves these; a call that fails inside reports what the state
// allows (no link, nothing received).

using hublink::theLink;

extern "C" {

void hublinkSetMaxFrame(uint16_t largest) {
  // Kept for information only: requests are bounded by what fits in one frame
  // on the wire, not by this value (the caller's own split size is smaller).
  hublink::g_maxFrame = largest;
}

void hublinkOpen(int /*mode*/, const char *addr, uint16_t port, const char *key) {
  try {
    theLink().open(addr, port, key);
  } catch (...) {
  }
}

void hublinkClose(void) {
  try {
    theLink().close();
  } catch (...) {
  }
}

uint16_t hublinkState(void) { return theLink().state(); }

uint16_t hublinkTransact(uint8_t channel, uint32_t service, uint16_t opcode, const void *request,
                         uint16_t requestLength, uint16_t *serverResult, void *response,
                         uint16_t *responseLength) {
  try {
    return theLink().transact(channel, service, opcode, request, requestLength, serverResult,
                              response, responseLength);
  } catch (...) {
    return HUBLINK_STATUS_NO_LINK;
  }
}

uint16_t hublinkReceive(uint8_t channel, uint32_t *sender, uint32_t *exchange,
                        uint16_t *messageType, void *buffer, uint16_t *length, uint32_t timeoutMs) {
  try {
    return theLink().receive(channel, sender, exchange, messageType, buffer, length, timeoutMs);
  } catch (...) {
    return hublink::kNothingReceived;
  }
}

void hublinkReply(uint32_t sender, uint32_t exchange, uint16_t status, const void *data,
                  uint16_t length) {
  try {
    theLink().reply(sender, exchange, status, data, length);
  } catch (...) {
  }
}

int hublinkHasFrameQuery(void) { return theLink().hasFrameQuery(); }

}  // extern "C"
