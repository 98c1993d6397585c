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
// Loss. When a connection goes down, waiting exchanges end with status 2 and
// pushes not yet taken are discarded: their sender and exchange handles belong
// to the lost connection and can't be answered any more.
#include "link_internal.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <list>
#include <new>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include <asio.hpp>
#include <sys/socket.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include "frame.h"
#include "hublink.h"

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
  void onPush(const Session *s, wire::Push &&push);

 private:
  void closeLocked();  // lifecycle_ held
  void dropLinkLocked(uint16_t newState);  // m_ held

  std::mutex lifecycle_;  // serialises open and close
  mutable std::mutex m_;  // guards everything below except the atomics
  std::unique_ptr<Session> session_;
  uint64_t upAttempt_ = 0;  // the session's attempt number that is up, 0 when none
  std::atomic<uint16_t> state_{kStateDown};
  bool frameQuery_ = false;
  std::unordered_map<uint32_t, Pending *> pending_;
  uint32_t nextExchange_ = 1;
  std::list<wire::Push> pushes_;  // arrival order; a list holds no memory when empty
  std::condition_variable pushArrived_;
};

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
    resolver_.async_resolve(addr_, std::to_string(port_),
                            [this, at](const asio::error_code &e,
                                       asio::ip::tcp::resolver::results_type results) {
                              if (at != attempt_) return;
                              if (e) return drop();
                              std::vector<asio::ip::tcp::endpoint> eps;
                              for (const auto &r : results) eps.push_back(r.endpoint());
                              connect(at, std::move(eps));
                            });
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
      wire::Frame frame;
      for (;;) {
        const auto status = decoder_.next(frame);
        if (status == wire::Decoder::Status::NeedMore) break;
        if (status == wire::Decoder::Status::Error || !handle(frame)) return drop();
      }
      read(at);
    });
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
        link_.onPush(this, std::move(std::get<wire::Push>(frame)));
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
    resolver_.cancel();
    keepAlive_.cancel();
    decoder_ = wire::Decoder{};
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
  asio::ip::tcp::resolver resolver_{io_};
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

  std::thread thread_;
};

// ---- Link -------------------------------------------------------------------

void Link::open(const char *addr, uint16_t port, const char *key) {
  std::lock_guard lifecycle(lifecycle_);
  closeLocked();
  auto session = std::make_unique<Session>(*this, addr, port, key);
  Session *s = session.get();
  {
    std::lock_guard lk(m_);
    session_ = std::move(session);
    state_ = kStateSettingUp;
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
  pushes_.clear();
}

void Link::closeLocked() {
  std::unique_ptr<Session> session;
  {
    std::lock_guard lk(m_);
    session = std::move(session_);
    dropLinkLocked(kStateDown);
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
    p->status = kStatusNoLink;
    p->done = true;
    p->cv.notify_one();
  }
  pending_.clear();
  pushes_.clear();
}

int Link::hasFrameQuery() const {
  std::lock_guard lk(m_);
  return upAttempt_ != 0 && frameQuery_ ? 1 : 0;
}

void Link::onSettingUp(const Session *s) {
  std::lock_guard lk(m_);
  if (session_.get() == s) state_ = kStateSettingUp;
}

void Link::onUp(const Session *s, uint64_t attempt, bool frameQuery) {
  std::lock_guard lk(m_);
  if (session_.get() != s) return;
  upAttempt_ = attempt;
  frameQuery_ = frameQuery;
  state_ = kStateUp;
}

void Link::onDown(const Session *s) {
  std::lock_guard lk(m_);
  if (session_.get() == s) dropLinkLocked(kStateDown);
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

void Link::onPush(const Session *s, wire::Push &&push) {
  {
    std::lock_guard lk(m_);
    if (session_.get() != s) return;
    if (pushes_.size() >= kMaxQueuedPushes) pushes_.pop_front();
    pushes_.push_back(std::move(push));
  }
  pushArrived_.notify_all();
}

uint16_t Link::transact(uint8_t channel, uint32_t service, uint16_t opcode, const void *request,
                        uint16_t requestLength, uint16_t *serverResult, void *response,
                        uint16_t *responseLength) {
  if (state_ != kStateUp) return kStatusNoLink;
  if (requestLength > kMaxRequestLength || (requestLength > 0 && !request)) return kStatusBadRequest;

  wire::Transact frame;
  frame.channel = channel;
  frame.service = service;
  frame.opcode = opcode;
  const auto *req = static_cast<const uint8_t *>(request);
  frame.request.assign(req, req + requestLength);

  Pending pending;
  std::unique_lock lk(m_);
  if (state_ != kStateUp || !session_) return kStatusNoLink;
  uint32_t id = nextExchange_++;
  while (pending_.count(id)) id = nextExchange_++;
  frame.exchange = id;
  auto bytes = std::make_shared<Bytes>();
  if (!wire::encode(frame, *bytes)) return kStatusBadRequest;
  session_->send(upAttempt_, std::move(bytes));
  pending_.emplace(id, &pending);  // a RESULT needs m_, so it can't come before this

  const auto deadline = Clock::now() + timing(g_timings.transact);
  if (!pending.cv.wait_until(lk, deadline, [&] { return pending.done; })) {
    pending_.erase(id);  // a RESULT arriving later is ignored
    return kStatusTimeout;
  }
  lk.unlock();

  if (pending.status != kStatusOk) {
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
  return kStatusOk;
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
    if (!pushArrived_.wait_until(lk, Clock::now() + milliseconds(timeoutMs), found)) return 1;
    push = std::move(*it);
    pushes_.erase(it);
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
  if (state_ != kStateUp) return;
  wire::Reply frame;
  frame.sender = sender;
  frame.exchange = exchange;
  frame.status = status;
  if (data) frame.data.assign(static_cast<const uint8_t *>(data),
                              static_cast<const uint8_t *>(data) + length);
  auto bytes = std::make_shared<Bytes>();
  if (!wire::encode(frame, *bytes)) return;
  std::lock_guard lk(m_);
  if (state_ == kStateUp && session_) session_->send(upAttempt_, std::move(bytes));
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
    return hublink::kStatusNoLink;
  }
}

uint16_t hublinkReceive(uint8_t channel, uint32_t *sender, uint32_t *exchange,
                        uint16_t *messageType, void *buffer, uint16_t *length, uint32_t timeoutMs) {
  try {
    return theLink().receive(channel, sender, exchange, messageType, buffer, length, timeoutMs);
  } catch (...) {
    return 1;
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
