/*
 * Runs a simulated hub that clients reach over TCP, plus an optional text control socket on
 * loopback, all on one asio I/O thread. Core owns the io_context, both acceptors, the Server and
 * the live Session and ControlSession objects, and is the PushSink through which the Server
 * reaches clients. A Session greets each connection with a random nonce, accepts it once its AUTH
 * carries the HMAC-SHA256 proof, decodes frames and passes transactions to Core::onTransact, which
 * answers the hub's frame-size query itself and sends the rest to Server::handle. Pushes are
 * queued per session and sent in order, with at most one reply-awaiting message outstanding at a
 * time. A ControlSession turns each text line into one answer line through Core::execute, and the
 * public Simulator methods reach Core through sync so that they run on the I/O thread.
 */
#include "sim/simulator.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <algorithm>
#include <array>
#include <asio.hpp>
#include <atomic>
#include <deque>
#include <filesystem>
#include <future>
#include <list>
#include <map>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "frame.h"
#include "sim/server.h"
#include "sim/text.h"

namespace upl::sim {

namespace wire = hublink::wire;
using asio::ip::tcp;
using SteadyClock = std::chrono::steady_clock;

namespace {

// The sender handle of every push: the server's service number.
constexpr uint32_t kSenderHandle = kServiceNumber;
// The hub's own address: channel 0, service 0; opcode 11 is the frame size query.
constexpr uint16_t kFrameSizeQuery = 11;
// The channel the server's service is reached on. Transactions on any other channel get
// kNoSuchService, and every push carries this channel.
constexpr uint8_t kServerChannel = 1;
// A client that lets this much output pile up unread is dropped.
constexpr std::size_t kMaxQueuedBytes = 16u << 20;
// Capacity of a control session's input buffer. A line this long with no newline makes
// async_read_until fail with not_found, which is answered "error line too long" before the link
// closes.
constexpr std::size_t kMaxControlLine = 4096;
// Upper bound for the "delay" command: 600000 ms, or ten minutes.
constexpr long long kMaxDelayMs = 600000;
// Bound on the recorded push replies. Once it is reached, recordReply drops the oldest.
constexpr std::size_t kMaxReplies = 1000;
// Period of the fleet timer. The churn rate is spread over these ticks through churnCarry.
constexpr auto kFleetTick = std::chrono::milliseconds(100);

// Set to the owning Core on the I/O thread only. Core::sync compares against it so that a call
// made from the I/O thread runs directly instead of posting to its own thread and waiting forever.
thread_local const void *tlsIoOwner = nullptr;

std::string endpointText(const tcp::endpoint &ep) {
  std::ostringstream s;
  if (ep.address().is_v6()) s << '[' << ep.address().to_string() << "]:" << ep.port();
  else s << ep.address().to_string() << ':' << ep.port();
  return s.str();
}

// Two hex digits make one byte, so "0aFF" gives {0x0A, 0xFF} and "" gives an empty vector. An odd
// length, or a pair that from_chars does not consume completely (such as "0g"), gives nullopt.
std::optional<std::vector<uint8_t>> parseHex(std::string_view text) {
  if (text.size() % 2 != 0) return std::nullopt;
  std::vector<uint8_t> out;
  for (std::size_t i = 0; i < text.size(); i += 2) {
    unsigned value = 0;
    auto [p, ec] = std::from_chars(text.data() + i, text.data() + i + 2, value, 16);
    if (ec != std::errc() || p != text.data() + i + 2) return std::nullopt;
    out.push_back(static_cast<uint8_t>(value));
  }
  return out;
}

}  // namespace

// Returns the first problem found, or an empty text when every check passes. The Simulator
// constructor throws it as invalid_argument.
std::string validate(const Options &o) {
  asio::error_code ec;
  asio::ip::make_address(o.address, ec);
  if (ec) return "address '" + o.address + "' is not an IP address";
  if (o.hubKey.empty()) return "the hub key must not be empty";
  if (o.password.empty()) return "the password must not be empty";
  if (o.password.size() > 20) return "the password must be at most 20 characters (clients send no more)";
  if (o.password.find('\0') != std::string::npos) return "the password must not contain a NUL";
  // The version must fit a signed 16-bit value.
  if (o.serverVersion < -32768 || o.serverVersion > 32767) return "the server version must be from -32768 to 32767";
  if (o.protocolVersion < 1 || o.protocolVersion > 6) return "the protocol version must be from 1 to 6";
  for (const std::string &name : o.hubNames)
    if (name.empty() || name.size() > 255) return "hub names must be 1 to 255 characters";
  if (o.pingAfter.count() <= 0 || o.closeAfter.count() <= 0) return "keep-alive intervals must be positive";
  if (o.devices > kMaxDevices) return "at most " + std::to_string(kMaxDevices) + " devices";
  if (o.churn > kMaxChurn) return "the churn must be from 0 to " + std::to_string(kMaxChurn) + " updates a second";
  // An empty folder name skips the folder check.
  if (!o.filesDir.empty()) {
    std::error_code ec;
    if (!std::filesystem::is_directory(o.filesDir, ec)) return "'" + o.filesDir + "' is not a folder";
  }
  return {};
}

class Session;
class ControlSession;

// The Server is constructed with *this as its PushSink. options is declared before server, so it
// is already initialised when server(options, *this) runs.
struct detail::Core : PushSink {
  explicit Core(Options o) : options(std::move(o)), server(options, *this) {}

  // Everything below runs on the I/O thread, except where noted.
  void startAccept();
  void startControlAccept();
  void onSessionClosed(ClientId id, std::string_view reason);
  void onTransact(Session &s, wire::Transact t);
  void answerFromServer(Session &s, const wire::Transact &t);
  // Returns 0 when the client has no live session, and otherwise the exchange handle queuePush
  // assigned.
  uint32_t push(ClientId client, uint16_t type, std::vector<uint8_t> data, bool awaitsReply) override;
  void armFleet();
  void onFleetTick();
  std::string execute(std::string_view line);
  void closeAll();
  void trace(std::string_view text) {
    if (options.trace) options.trace(text);
  }

  // Runs f on the I/O thread and waits for it (directly when not running or
  // already on that thread). Callable from any thread.
  template <class F>
  auto sync(F f) -> decltype(f());

  // Not constant while running: the frame-size and frame-query control commands change it on the
  // I/O thread.
  Options options;
  asio::io_context io;
  // Keeps io.run() from returning while there is no work. stop() resets it, so run() ends once
  // every pending handler has finished.
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work;
  tcp::acceptor acceptor{io};
  tcp::acceptor controlAcceptor{io};
  Server server;
  // Core holds one reference to each session. Pending asio handlers hold others, so a session
  // erased here lives until they run.
  std::map<ClientId, std::shared_ptr<Session>> sessions;
  // Closed control sessions are removed only when the next one is accepted, and all of them are
  // removed on stop.
  std::list<std::shared_ptr<ControlSession>> controls;
  // Client ids start at 1 and only increase.
  ClientId nextClient = 1;
  // Set by the shutdown task that stop() posts. The accept and fleet handlers check it so they do
  // not arm themselves again.
  bool stopping = false;

  // The fleet's clock: every tick runs the updates that churn asks for.
  asio::steady_timer fleetTimer{io};
  // Keeps a second timer wait from starting when the churn command calls armFleet while a wait is
  // already pending.
  bool fleetArmed = false;
  SteadyClock::time_point lastTick;
  // Example: churn 7 and a 100 ms tick add 700, so nothing is due and 700 carries over. The next
  // tick makes 1400, so 1 update is due and 400 carries over.
  uint64_t churnCarry = 0;  // updates x 1000 not yet run

  // Hub behaviour switches.
  bool attached = true;
  // When on, transactions that get past the attached check are dropped with no answer at all.
  bool swallow = false;
  std::chrono::milliseconds delay{0};
  std::deque<PushReply> replies;  // the most recent kMaxReplies
  void recordReply(PushReply r) {
    if (replies.size() >= kMaxReplies) replies.pop_front();
    replies.push_back(r);
  }

  // Lifecycle, guarded by lifeMutex (never taken on the I/O thread).
  std::mutex lifeMutex;
  // running is true between a successful start() and stop(). stopped blocks a second start.
  bool running = false;
  bool stopped = false;
  std::thread thread;
  // Atomic because port() and controlPort() read these values from any thread. A control port of
  // -1 means none is bound.
  std::atomic<uint16_t> boundPort{0};
  std::atomic<int> boundControlPort{-1};
};

// On the I/O thread, f runs directly. When the simulator is not running, f also runs on the
// caller's thread, since no I/O thread competes for the state. Otherwise f is posted and the
// caller waits on the future, holding lifeMutex so that stop() cannot join the thread meanwhile.
// Any exception f throws comes back through result.get(). The task lives on this stack until get()
// returns.
template <class F>
auto detail::Core::sync(F f) -> decltype(f()) {
  if (tlsIoOwner == this) return f();
  std::lock_guard lock(lifeMutex);
  if (!running) return f();
  std::packaged_task<decltype(f())()> task(std::move(f));
  auto result = task.get_future();
  asio::post(io, [&task] { task(); });
  return result.get();
}

// One hub client connection.
class Session : public std::enable_shared_from_this<Session> {
 public:
  // The keep-alive timer is bound to Core's io_context, so every handler of this session runs on
  // the I/O thread.
  Session(detail::Core &impl, ClientId id, tcp::socket socket)
      : impl_(impl), id_(id), socket_(std::move(socket)), keepAlive_(impl.io) {}

  ClientId id() const { return id_; }
  bool authenticated() const { return authenticated_; }

  // The Hello carries the feature bits and a fresh random nonce. The client's AUTH proof must be
  // the HMAC-SHA256 of this nonce under the hub key. If no random bytes are available, the link
  // closes before anything is sent.
  void start() {
    lastHeard_ = SteadyClock::now();
    wire::Hello hello;
    hello.features = impl_.options.frameQuery ? wire::kFeatureFrameQuery : 0;
    if (RAND_bytes(nonce_.data(), static_cast<int>(nonce_.size())) != 1) {
      close("no random nonce available");
      return;
    }
    hello.nonce = nonce_;
    send(hello);
    read();
    armKeepAlive();
  }

  // wire::encode returns no bytes for a frame too long to encode, and such a frame is dropped with
  // a trace. queuedBytes_ counts everything not yet fully written, including the write in
  // progress, and going over kMaxQueuedBytes (16 MiB) closes the session.
  void send(const wire::Frame &frame) {
    if (closed_) return;
    std::vector<uint8_t> bytes = wire::encode(frame);
    if (bytes.empty()) {
      impl_.trace("hub: client " + std::to_string(id_) + ": frame too long to send, dropped");
      return;
    }
    queuedBytes_ += bytes.size();
    writes_.push_back(std::move(bytes));
    if (queuedBytes_ > kMaxQueuedBytes) {
      close("does not read its data");
      return;
    }
    if (!writing_) writeNext();
  }

  // Closing twice is harmless. Cancelling the timers makes their handlers run with an error and do
  // nothing, and onSessionClosed removes the session from Core and tells the server the client is
  // gone.
  void close(std::string_view reason) {
    if (closed_) return;
    closed_ = true;
    asio::error_code ignored;
    socket_.shutdown(tcp::socket::shutdown_both, ignored);
    socket_.close(ignored);
    keepAlive_.cancel();
    for (auto &timer : delayed_) timer->cancel();
    impl_.onSessionClosed(id_, reason);
  }

  // Sends what is queued, then closes.
  void closeAfterFlush() {
    // closing_ makes onRead ignore further input. The socket is shut down once writeNext empties
    // the queue, or at once if nothing is being written.
    closing_ = true;
    if (!writing_) finishClose();
  }

  // Runs request handling after the configured delay, unless the link closes first.
  void later(std::chrono::milliseconds delay, std::function<void()> fn) {
    // The timer is kept in delayed_ so that close() can cancel it, and the handler removes it
    // again. Capturing self keeps the session alive until then, and fn does not run once the link
    // has closed.
    auto timer = std::make_shared<asio::steady_timer>(impl_.io, delay);
    delayed_.push_back(timer);
    timer->async_wait([self = shared_from_this(), timer, fn = std::move(fn)](asio::error_code ec) {
      std::erase(self->delayed_, timer);
      if (!ec && !self->closed_) fn();
    });
  }

  struct Pending {
    uint32_t exchange;
    uint16_t type;
    std::vector<uint8_t> data;
    bool awaitsReply;
  };

  // Push queue: messages go out in order, except that a message awaiting a
  // reply holds back only later messages that await one too.
  uint32_t queuePush(uint16_t type, std::vector<uint8_t> data, bool awaitsReply) {
    // Handles wrap around and skip 0: after 0xFFFFFFFF the next handle is 1.
    const uint32_t exchange = nextExchange_++;
    if (nextExchange_ == 0) nextExchange_ = 1;  // 0 means "none" to the server
    pushes_.push_back(Pending{exchange, type, std::move(data), awaitsReply});
    schedulePump();
    return exchange;
  }

  // Several pushes queued in one handler share a single posted pump, because pumpScheduled_ stays
  // set until that pump runs.
  void schedulePump() {
    if (pumpScheduled_ || closed_) return;
    pumpScheduled_ = true;
    // Posted, so that the answer being built now goes out before the pushes it caused.
    asio::post(impl_.io, [self = shared_from_this()] {
      self->pumpScheduled_ = false;
      self->pump();
    });
  }

  // Each message is looked at once: one awaiting a reply while another is
  // outstanding waits in held_, in order; the others go out at once.
  void pump() {
    if (closed_ || !impl_.attached) return;
    releaseHeld();
    while (!pushes_.empty() && !closed_) {
      Pending p = std::move(pushes_.front());
      pushes_.pop_front();
      if (p.awaitsReply && (awaiting_ || !held_.empty())) {
        held_.push_back(std::move(p));
        continue;
      }
      sendPush(std::move(p));
    }
  }

 private:
  // Sends at most one held message, because sending it sets awaiting_ again.
  void releaseHeld() {
    if (awaiting_ || held_.empty() || closed_) return;
    Pending p = std::move(held_.front());
    held_.pop_front();
    sendPush(std::move(p));
  }

  // Reply-awaiting pushes are tracked in awaiting_. Other pushes go into a ring of kRemembered
  // slots keyed by exchange modulo 64, so a push 64 handles later overwrites the slot, and a reply
  // to the older push is then not recorded.
  void sendPush(Pending p) {
    if (p.awaitsReply) awaiting_ = InFlight{p.exchange, p.type};
    else sentTypes_[p.exchange % kRemembered] = {p.exchange, p.type};
    send(wire::Push{kSenderHandle, p.exchange, kServerChannel, p.type, std::move(p.data)});
  }


  void read() {
    socket_.async_read_some(asio::buffer(readBuf_), [self = shared_from_this()](asio::error_code ec, std::size_t n) {
      self->onRead(ec, n);
    });
  }

  // Any received bytes count as life: they reset the silence clock and the ping flag. One read may
  // complete several frames. Processing stops as soon as a frame closes the link, and reading
  // resumes only after the buffered frames are handled.
  void onRead(asio::error_code ec, std::size_t n) {
    if (closed_ || closing_) return;
    if (ec) {
      close(ec == asio::error::eof ? "closed by the client" : ec.message());
      return;
    }
    lastHeard_ = SteadyClock::now();
    pinged_ = false;
    decoder_.feed(std::span<const uint8_t>(readBuf_.data(), n));
    wire::Frame frame;
    for (;;) {
      const auto status = decoder_.next(frame);
      if (status == wire::Decoder::Status::NeedMore) break;
      if (status == wire::Decoder::Status::Error) {
        close("protocol error: " + decoder_.error());
        return;
      }
      onFrame(std::move(frame));
      if (closed_ || closing_) return;
    }
    read();
  }

  // Ping, Pong and Auth are accepted before authentication, while Transact and Reply need it. Any
  // other frame, or one of these two before AUTH succeeds, closes the link with a protocol error.
  void onFrame(wire::Frame frame) {
    switch (wire::typeOf(frame)) {
      case wire::Type::Ping: send(wire::Pong{}); return;
      case wire::Type::Pong: return;
      case wire::Type::Auth: onAuth(std::get<wire::Auth>(frame)); return;
      case wire::Type::Transact:
        if (!authenticated_) break;
        impl_.onTransact(*this, std::get<wire::Transact>(std::move(frame)));
        return;
      case wire::Type::Reply:
        if (!authenticated_) break;
        onReply(std::get<wire::Reply>(frame));
        return;
      default: break;
    }
    close("protocol error: unexpected frame of type " + std::to_string(static_cast<int>(wire::typeOf(frame))) +
          (authenticated_ ? "" : " before authentication"));
  }

  // Only one AUTH is allowed. Acceptance needs the same protocol version, an HMAC of exactly
  // kProofSize bytes, and a match in CRYPTO_memcmp, which takes the same time whatever bytes
  // differ. On failure AUTH_FAIL is flushed to the client before the link closes.
  void onAuth(const wire::Auth &auth) {
    if (authenticated_) {
      close("protocol error: second AUTH");
      return;
    }
    std::array<uint8_t, EVP_MAX_MD_SIZE> expected{};
    unsigned length = 0;
    const std::string &key = impl_.options.hubKey;
    const bool computed = HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), nonce_.data(), nonce_.size(),
                               expected.data(), &length) != nullptr &&
                          length == wire::kProofSize;
    if (auth.version == wire::kProtocolVersion && computed &&
        CRYPTO_memcmp(expected.data(), auth.proof.data(), wire::kProofSize) == 0) {
      authenticated_ = true;
      send(wire::AuthOk{});
      impl_.trace("hub: client " + std::to_string(id_) + " authenticated");
      return;
    }
    impl_.trace("hub: client " + std::to_string(id_) + " failed authentication");
    send(wire::AuthFail{});
    closeAfterFlush();
  }

  // Replies are matched first against the outstanding reply-awaiting push. The next held message
  // is released before the server hears of the reply, so a push the server queues in response goes
  // out after the held ones. Otherwise the ring slot is checked and then cleared, so a repeated
  // reply is recorded only once.
  void onReply(const wire::Reply &reply) {
    if (reply.sender != kSenderHandle) return;
    if (awaiting_ && reply.exchange == awaiting_->exchange) {
      impl_.recordReply(PushReply{id_, awaiting_->type, reply.status});
      awaiting_.reset();
      if (impl_.attached) releaseHeld();
      impl_.server.pushReplied(id_, reply.exchange);  // may queue the next message
      return;
    }
    const Sent &sent = sentTypes_[reply.exchange % kRemembered];
    if (sent.exchange == reply.exchange && sent.type != 0) {
      impl_.recordReply(PushReply{id_, sent.type, reply.status});
      sentTypes_[reply.exchange % kRemembered] = {};
    }
    // Replies to nothing we sent are ignored.
  }

  // Only one async_write runs at a time. The buffer stays at the front of writes_ until its write
  // completes, because asio reads from it until then, and only then is its size taken off
  // queuedBytes_.
  void writeNext() {
    if (writes_.empty()) {
      writing_ = false;
      if (closing_) finishClose();
      return;
    }
    writing_ = true;
    asio::async_write(socket_, asio::buffer(writes_.front()),
                      [self = shared_from_this()](asio::error_code ec, std::size_t) {
                        if (self->closed_) return;
                        if (ec) {
                          self->close(ec.message());
                          return;
                        }
                        self->queuedBytes_ -= self->writes_.front().size();
                        self->writes_.pop_front();
                        self->writeNext();
                      });
  }

  // Shutting down the sending side first ends the stream after the data already written, before
  // close() tears the socket down.
  void finishClose() {
    asio::error_code ignored;
    socket_.shutdown(tcp::socket::shutdown_send, ignored);
    close("closed by the hub");
  }

  // PING after pingAfter of silence, close after closeAfter.
  void armKeepAlive() {
    keepAlive_.expires_at(lastHeard_ + (pinged_ ? impl_.options.closeAfter : impl_.options.pingAfter));
    keepAlive_.async_wait([self = shared_from_this()](asio::error_code ec) {
      if (ec || self->closed_) return;
      self->onKeepAlive();
    });
  }

  // A timer armed for an older lastHeard_ can fire early. In that case neither threshold is
  // reached and the timer is simply armed again.
  void onKeepAlive() {
    const auto silent = SteadyClock::now() - lastHeard_;
    if (silent >= impl_.options.closeAfter) {
      close("silent for too long");
      return;
    }
    if (silent >= impl_.options.pingAfter && !pinged_) {
      pinged_ = true;
      send(wire::Ping{});
    }
    armKeepAlive();
  }

  // The types of recent pushes that need no reply, by exchange handle, so that
  // their replies can be recorded too.
  struct Sent {
    uint32_t exchange = 0;
    uint16_t type = 0;
  };
  // Size of the ring that remembers no-reply pushes: 64 slots, indexed by exchange modulo 64.
  static constexpr std::size_t kRemembered = 64;

  detail::Core &impl_;
  ClientId id_;
  tcp::socket socket_;
  asio::steady_timer keepAlive_;
  std::array<uint8_t, wire::kNonceSize> nonce_{};
  wire::Decoder decoder_;
  // Each read takes at most 16 KiB. The decoder keeps partial frames across reads.
  std::array<uint8_t, 16384> readBuf_{};
  std::deque<std::vector<uint8_t>> writes_;
  std::size_t queuedBytes_ = 0;
  bool writing_ = false;
  bool closing_ = false;
  bool closed_ = false;
  bool authenticated_ = false;
  SteadyClock::time_point lastHeard_;
  bool pinged_ = false;
  std::vector<std::shared_ptr<asio::steady_timer>> delayed_;
  // Filled by queuePush and emptied by pump, which either sends each message or moves it to held_.
  std::deque<Pending> pushes_;  // queued since the last pump
  std::deque<Pending> held_;    // awaiting a reply, behind the one outstanding
  struct InFlight {
    uint32_t exchange;
    uint16_t type;
  };
  // The one sent push that still awaits its reply. While it is set, later reply-awaiting pushes
  // wait in held_.
  std::optional<InFlight> awaiting_;
  std::array<Sent, kRemembered> sentTypes_{};
  uint32_t nextExchange_ = 1;
  bool pumpScheduled_ = false;
};

// One connection to the control socket: a line in, a line out.
class ControlSession : public std::enable_shared_from_this<ControlSession> {
 public:
  // The streambuf's maximum size is what limits the length of a control line.
  ControlSession(detail::Core &impl, tcp::socket socket)
      : impl_(impl), socket_(std::move(socket)), input_(kMaxControlLine) {}

  void start() { read(); }

  void close() {
    if (closed_) return;
    closed_ = true;
    asio::error_code ignored;
    socket_.close(ignored);
  }
  bool closed() const { return closed_; }

 private:
  void read() {
    // n includes the newline, and execute trims it. Bytes the streambuf holds past the newline
    // stay there for the next async_read_until, so lines sent together are answered one by one in
    // order.
    asio::async_read_until(socket_, input_, '\n', [self = shared_from_this()](asio::error_code ec, std::size_t n) {
      if (self->closed_) return;
      if (ec == asio::error::not_found) {
        self->write("error line too long", true);
        return;
      }
      if (ec) {
        self->close();
        return;
      }
      std::string line(n, '\0');
      self->input_.sgetn(line.data(), static_cast<std::streamsize>(n));
      self->write(self->impl_.execute(line), false);
      self->read();
    });
  }

  // Once a write asks to close, closeAfter_ stays set, and the connection closes after the last
  // queued answer has been written.
  void write(std::string answer, bool thenClose) {
    out_.push_back(std::move(answer) + "\n");
    closeAfter_ = closeAfter_ || thenClose;
    if (!writing_) writeNext();
  }

  // Answers are written one at a time in the order they were produced, and each is popped only
  // after its write completes.
  void writeNext() {
    if (out_.empty()) {
      writing_ = false;
      if (closeAfter_) drainAndClose();
      return;
    }
    writing_ = true;
    asio::async_write(socket_, asio::buffer(out_.front()), [self = shared_from_this()](asio::error_code ec, std::size_t) {
      if (self->closed_) return;
      if (ec) {
        self->close();
        return;
      }
      self->out_.pop_front();
      self->writeNext();
    });
  }

  // Ends our side, then reads and drops what the peer still sends (up to a
  // limit), so that the close does not reset the connection before the peer
  // has read the last answer.
  void drainAndClose() {
    asio::error_code ignored;
    socket_.shutdown(tcp::socket::shutdown_send, ignored);
    socket_.async_read_some(asio::buffer(scratch_), [self = shared_from_this()](asio::error_code ec, std::size_t n) {
      if (self->closed_) return;
      self->drained_ += n;
      if (ec || self->drained_ > kMaxDrain) {
        self->close();
        return;
      }
      self->drainAndClose();
    });
  }

  static constexpr std::size_t kMaxDrain = 1u << 20;
  std::array<char, 4096> scratch_{};
  std::size_t drained_ = 0;
  detail::Core &impl_;
  tcp::socket socket_;
  asio::streambuf input_;
  std::deque<std::string> out_;
  bool writing_ = false;
  bool closeAfter_ = false;
  bool closed_ = false;
};

// Each accepted socket gets the next client id. The session is stored before start(), so a close
// during start() finds and removes its own entry. A failed accept other than operation_aborted
// re-arms the acceptor, while operation_aborted means the acceptor was closed and ends the loop.
void detail::Core::startAccept() {
  acceptor.async_accept([this](asio::error_code ec, tcp::socket socket) {
    if (stopping) return;
    if (!ec) {
      const ClientId id = nextClient++;
      asio::error_code peerEc;
      socket.set_option(tcp::no_delay(true), peerEc);  // frames are small: send them at once
      const auto peer = socket.remote_endpoint(peerEc);
      auto session = std::make_shared<Session>(*this, id, std::move(socket));
      sessions.emplace(id, session);
      trace("hub: client " + std::to_string(id) + " connected from " + (peerEc ? "?" : endpointText(peer)));
      session->start();
    } else if (ec == asio::error::operation_aborted) {
      return;
    }
    startAccept();
  });
}

// Closed control sessions are removed here, before the new one is added.
void detail::Core::startControlAccept() {
  controlAcceptor.async_accept([this](asio::error_code ec, tcp::socket socket) {
    if (stopping) return;
    if (!ec) {
      std::erase_if(controls, [](const auto &c) { return c->closed(); });
      auto control = std::make_shared<ControlSession>(*this, std::move(socket));
      controls.push_back(control);
      control->start();
    } else if (ec == asio::error::operation_aborted) {
      return;
    }
    startControlAccept();
  });
}

// The server is told after the session has left the map, so a push it makes while logging the
// client off finds no session and returns 0.
void detail::Core::onSessionClosed(ClientId id, std::string_view reason) {
  trace("hub: client " + std::to_string(id) + " disconnected: " + std::string(reason));
  sessions.erase(id);  // the session lives on in its pending handlers until they finish
  server.clientGone(id);
}

// Checks run in this order: the hub's own frame-size query, a wrong channel or service, detached,
// swallow, delay, and finally the server. The answer lambda reads t before anything moves it.
void detail::Core::onTransact(Session &s, wire::Transact t) {
  auto answer = [&s, &t](uint16_t hubStatus, uint16_t serverResult, std::vector<uint8_t> response) {
    s.send(wire::Result{t.exchange, hubStatus, serverResult, std::move(response)});
  };
  if (t.channel == 0 && t.service == 0 && t.opcode == kFrameSizeQuery) {
    // The query must name this server's service as 4 little-endian bytes; a service number of
    // 0x1234, for example, would be sent as 34 12 00 00. The answer is frameSize as 2
    // little-endian bytes.
    const uint8_t service[4] = {kServiceNumber & 0xFF, (kServiceNumber >> 8) & 0xFF, (kServiceNumber >> 16) & 0xFF,
                                kServiceNumber >> 24};
    if (options.frameQuery && t.request.size() == 4 && std::equal(t.request.begin(), t.request.end(), service)) {
      answer(hub_status::kAnswered, 0,
             {static_cast<uint8_t>(options.frameSize & 0xFF), static_cast<uint8_t>(options.frameSize >> 8)});
    } else {
      answer(hub_status::kNoSuchService, 0, {});
    }
    return;
  }
  if (t.channel != kServerChannel || t.service != kServiceNumber) {
    answer(hub_status::kNoSuchService, 0, {});
    return;
  }
  if (!attached) {
    answer(hub_status::kServerUnreachable, 0, {});
    return;
  }
  if (swallow) {
    trace("hub: swallowed exchange " + std::to_string(t.exchange) + " of client " + std::to_string(s.id()));
    return;
  }
  // Attachment is checked again when the delay ends, since a detach may have come in meanwhile.
  // The swallow switch is not checked again at that point.
  if (delay.count() > 0) {
    s.later(delay, [this, &s, t = std::move(t)] {
      if (!attached) {
        s.send(wire::Result{t.exchange, hub_status::kServerUnreachable, 0, {}});
        return;
      }
      answerFromServer(s, t);
    });
    return;
  }
  answerFromServer(s, t);
}

// The hub status is always kAnswered here, and the server's own result code travels beside it.
void detail::Core::answerFromServer(Session &s, const wire::Transact &t) {
  Answer a = server.handle(s.id(), t.opcode, t.request);
  s.send(wire::Result{t.exchange, hub_status::kAnswered, a.result, std::move(a.response)});
}

uint32_t detail::Core::push(ClientId client, uint16_t type, std::vector<uint8_t> data, bool awaitsReply) {
  auto it = sessions.find(client);
  if (it == sessions.end()) return 0;
  return it->second->queuePush(type, std::move(data), awaitsReply);
}

// No timer runs while churn is 0. The churn command calls armFleet again, and the wait starts
// counting from lastTick.
void detail::Core::armFleet() {
  if (fleetArmed || stopping || server.state().churn == 0) return;
  fleetArmed = true;
  lastTick = SteadyClock::now();
  fleetTimer.expires_after(kFleetTick);
  fleetTimer.async_wait([this](asio::error_code ec) {
    fleetArmed = false;
    if (ec || stopping) return;
    onFleetTick();
    armFleet();
  });
}

// Example: churn 50 and a tick 120 ms late add 50 × 120 = 6000, so 6 updates are due and nothing
// carries over. The elapsed time is clamped to 0–1000 ms.
void detail::Core::onFleetTick() {
  const auto now = SteadyClock::now();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now - lastTick).count();
  const unsigned churn = server.state().churn;
  // A late tick catches up at most one second.
  churnCarry += uint64_t{churn} * static_cast<uint64_t>(std::clamp<long long>(ms, 0, 1000));
  const uint64_t due = churnCarry / 1000;
  churnCarry %= 1000;
  server.fleetUpdates(static_cast<std::size_t>(due));
}

// Each close() calls onSessionClosed, which erases from sessions, so iterating over the map itself
// would use invalidated iterators.
void detail::Core::closeAll() {
  // Copy first: closing removes sessions from the map.
  std::vector<std::shared_ptr<Session>> all;
  for (auto &[id, s] : sessions) all.push_back(s);
  for (auto &s : all) s->close("dropped by the hub");
}

// The first word picks the command and the rest, trimmed, is its argument. Every answer starts
// with "ok" or "error", and the first matching word wins.
std::string detail::Core::execute(std::string_view line) {
  line = trim(line);
  const auto space = line.find_first_of(" \t");
  const std::string_view word = line.substr(0, space);
  const std::string_view arg = space == std::string_view::npos ? std::string_view{} : trim(line.substr(space + 1));
  const bool on = arg == "on", off = arg == "off";
  ServerState &st = server.state();
  auto onOff = [](bool b) { return b ? "on" : "off"; };

  if (word.empty()) return "error empty command";
  if (word == "help") {
    return "ok commands: help, status, detach, attach, drop, delay MS, swallow on|off, logoff, deny on|off, "
           "refuse 1|5|N|off, protocol N, version N, log TEXT, frame-size N, frame-query on|off, "
           "push TYPE [HEX] [wait], devices, churn R, step [N], touch SERIAL, device SERIAL, "
           "set SERIAL FIELD=VALUE..., profiles, profile ID, profile-set ID FIELD=VALUE..., hubs, hub NAME on|off|remove, hub-items send|withhold|refuse, quit";
  }
  if (word == "profiles") return "ok profiles=" + std::to_string(st.profiles.size());
  if (word == "profile-set") {
    // The id runs up to the first blank, and the settings are everything after it. describeProfile
    // is dereferenced because setProfile succeeded for this id.
    const auto gap = arg.find_first_of(" \t");
    auto id = parseInteger(arg.substr(0, gap), 0, 0xFFFFFFFFLL);
    if (!id || gap == std::string_view::npos) return "error usage: profile-set ID FIELD=VALUE...";
    if (std::string err = server.setProfile(static_cast<uint32_t>(*id), arg.substr(gap + 1)); !err.empty())
      return "error " + err;
    return "ok " + *server.describeProfile(static_cast<uint32_t>(*id));
  }
  if (word == "profile") {
    auto id = parseInteger(arg, 0, 0xFFFFFFFFLL);
    if (!id) return "error usage: profile ID";
    auto text = server.describeProfile(static_cast<uint32_t>(*id));
    if (!text) return "error no profile " + std::to_string(*id);
    return "ok " + *text;
  }
  if (word == "devices") {
    return "ok devices=" + std::to_string(st.devices.size()) + " moving=" + std::to_string(server.movingDevices());
  }
  if (word == "churn") {
    auto n = parseInteger(arg, 0, kMaxChurn);
    if (!n) return "error usage: churn R (updates a second, 0 to " + std::to_string(kMaxChurn) + ")";
    st.churn = static_cast<unsigned>(*n);
    armFleet();
    return "ok churn " + std::to_string(*n);
  }
  if (word == "step") {
    // Without an argument, step runs one update.
    auto n = arg.empty() ? std::optional<long long>(1) : parseInteger(arg, 1, 1000000);
    if (!n) return "error usage: step [N] (1 to 1000000 fleet updates)";
    const std::size_t changed = server.fleetUpdates(static_cast<std::size_t>(*n));
    return "ok " + std::to_string(*n) + " update(s), " + std::to_string(changed) + " change(s)";
  }
  // The three commands parse the serial the same way. touch runs one life step and set applies
  // settings, and all three then answer with the device's description.
  if (word == "touch" || word == "device" || word == "set") {
    const auto gap = arg.find_first_of(" \t");
    auto serial = parseInteger(arg.substr(0, gap), 0, 0xFFFFFFFFLL);
    if (!serial) return "error usage: " + std::string(word) + " SERIAL" + (word == "set" ? " FIELD=VALUE..." : "");
    const auto s = static_cast<uint32_t>(*serial);
    if (word == "touch" && !server.touchDevice(s)) return "error no device " + std::to_string(s);
    if (word == "set") {
      if (gap == std::string_view::npos) return "error usage: set SERIAL FIELD=VALUE...";
      if (std::string err = server.setDevice(s, arg.substr(gap + 1)); !err.empty()) return "error " + err;
    }
    auto text = server.describeDevice(s);
    if (!text) return "error no device " + std::to_string(s);
    return "ok " + *text;
  }
  if (word == "hubs") {
    std::string s = "ok";
    for (std::size_t i = 0; i < st.hubNames.size(); ++i)
      s += " " + st.hubNames[i] + (st.hubUp[i] ? "=connected" : "=disconnected");
    return s;
  }
  if (word == "hub") {
    // Splitting at the last blank lets names contain spaces: "hub North Gate off" gives the name
    // "North Gate" and the state "off".
    const auto gap = arg.find_last_of(" \t");
    const std::string_view name = gap == std::string_view::npos ? std::string_view{} : trim(arg.substr(0, gap));
    const std::string_view state = gap == std::string_view::npos ? arg : arg.substr(gap + 1);
    if (name.empty() || (state != "on" && state != "off" && state != "remove"))
      return "error usage: hub NAME on|off|remove";
    const bool found = state == "remove" ? server.removeHub(name) : server.setHub(name, state == "on");
    if (!found) return "error no hub '" + std::string(name) + "'";
    return "ok hub " + std::string(name) + (state == "on" ? " connected" : state == "off" ? " disconnected" : " removed");
  }
  if (word == "hub-items") {
    using HubItems = ServerState::HubItems;
    if (arg == "send") st.hubItems = HubItems::Send;
    else if (arg == "withhold") st.hubItems = HubItems::Withhold;
    else if (arg == "refuse") st.hubItems = HubItems::Refuse;
    else return "error usage: hub-items send|withhold|refuse";
    return "ok hub-items " + std::string(arg);
  }
  if (word == "status") {
    std::string s = "ok attached=" + std::string(attached ? "yes" : "no") +
                    " clients=" + std::to_string(sessions.size()) + " logged_on=" +
                    (st.loggedOn ? std::to_string(*st.loggedOn) : std::string("none")) +
                    " log_lines=" + std::to_string(st.log.lines().size()) +
                    " delay=" + std::to_string(delay.count()) + " swallow=" + onOff(swallow) +
                    " deny=" + onOff(st.denySelf) +
                    " refuse=" + (st.refuseWith ? std::to_string(st.refuseWith) : std::string("off")) +
                    " protocol=" + std::to_string(st.protocolVersion) + " version=" + std::to_string(st.serverVersion) +
                    " frame_query=" + onOff(options.frameQuery) + " frame_size=" + std::to_string(options.frameSize) +
                    " devices=" + std::to_string(st.devices.size()) + " churn=" + std::to_string(st.churn);
    return s;
  }
  if (word == "detach" || word == "attach") {
    const bool want = word == "attach";
    // Only an actual change writes a server log line, and only an attach wakes the sessions so
    // their queued pushes go out.
    if (attached == want) return "ok already " + std::string(want ? "attached" : "detached");
    attached = want;
    server.addLog(want ? "server attached to the hub" : "server detached from the hub");
    if (attached)
      for (auto &[id, s] : sessions) s->schedulePump();
    return "ok " + std::string(want ? "attached" : "detached");
  }
  // The count is taken before closeAll, which empties the map.
  if (word == "drop") {
    const std::size_t n = sessions.size();
    closeAll();
    return "ok dropped " + std::to_string(n) + " client link(s)";
  }
  if (word == "delay") {
    auto ms = parseInteger(arg, 0, kMaxDelayMs);
    if (!ms) return "error usage: delay MS (0 to " + std::to_string(kMaxDelayMs) + ")";
    delay = std::chrono::milliseconds(*ms);
    return "ok delay " + std::to_string(*ms) + " ms";
  }
  if (word == "swallow") {
    if (!on && !off) return "error usage: swallow on|off";
    swallow = on;
    return std::string("ok swallow ") + onOff(on);
  }
  if (word == "logoff") {
    auto client = server.logoffCurrent();
    if (!client) return "error no client is logged on";
    return "ok client " + std::to_string(*client) + " logged off";
  }
  if (word == "deny") {
    if (!on && !off) return "error usage: deny on|off";
    st.denySelf = on;
    return std::string("ok deny ") + onOff(on);
  }
  if (word == "refuse") {
    // 1 and 5 are the refusals; any other result (3 "full", ...) can be tried too.
    if (arg == "off") {
      st.refuseWith = 0;
    } else if (auto n = parseInteger(arg, 1, 65535)) {
      st.refuseWith = static_cast<uint16_t>(*n);
    } else {
      return "error usage: refuse 1|5|N|off (N from 1 to 65535)";
    }
    return "ok refuse " + std::string(arg);
  }
  if (word == "protocol") {
    auto n = parseInteger(arg, 1, 6);
    if (!n) return "error usage: protocol N (1 to 6)";
    st.protocolVersion = static_cast<int>(*n);
    // Stored for the next logon, not the current one.
    return "ok protocol " + std::to_string(*n) + " at the next logon";
  }
  if (word == "version") {
    auto n = parseInteger(arg, -32768, 32767);
    if (!n) return "error usage: version N (hundredths, -32768 to 32767)";
    st.serverVersion = static_cast<int>(*n);
    return "ok version " + std::to_string(*n) + " at the next logon";
  }
  if (word == "log") {
    // The text is everything after "log " as typed (it may be empty).
    const std::string_view text = space == std::string_view::npos ? std::string_view{} : line.substr(space + 1);
    server.addLog(text);
    return "ok logged";
  }
  if (word == "frame-size") {
    auto n = parseInteger(arg, 0, 65535);
    if (!n) return "error usage: frame-size N (0 to 65535)";
    // Takes effect on the next frame-size query answer.
    options.frameSize = static_cast<uint16_t>(*n);
    return "ok frame-size " + std::to_string(*n);
  }
  if (word == "frame-query") {
    if (!on && !off) return "error usage: frame-query on|off";
    options.frameQuery = on;
    // The Hello feature bit changes only for new connections, but onTransact reads this option on
    // every query, so existing links are answered according to the new value.
    return std::string("ok frame-query ") + onOff(on) + " (announced to new connections)";
  }
  if (word == "push") {
    // push TYPE [HEX] [wait]: a message from the server to every authenticated client.
    std::vector<std::string> tokens;
    std::istringstream in{std::string(arg)};
    for (std::string token; in >> token;) tokens.push_back(token);
    // "wait" counts only as the last of at least two tokens: "push 17 0a0b wait" waits, "push 17
    // wait" waits with no data, and "push wait" fails to parse a type. Unauthenticated sessions
    // are skipped.
    const bool wait = tokens.size() >= 2 && tokens.back() == "wait";
    if (wait) tokens.pop_back();
    auto type = tokens.empty() ? std::nullopt : parseInteger(tokens[0], 0, 65535);
    auto data = tokens.size() == 2 ? parseHex(tokens[1]) : std::optional<std::vector<uint8_t>>(std::vector<uint8_t>{});
    if (!type || tokens.size() > 2 || !data || data->size() > wire::kMaxPushLength)
      return "error usage: push TYPE [HEX] [wait] (at most 4096 data bytes)";
    std::size_t n = 0;
    for (auto &[id, s] : sessions) {
      if (!s->authenticated()) continue;
      s->queuePush(static_cast<uint16_t>(*type), *data, wait);
      ++n;
    }
    return "ok pushed to " + std::to_string(n) + " client(s)";
  }
  if (word == "quit") {
    // The quit callback runs on the I/O thread, inside this command.
    if (!options.onQuit) return "error quit is not available here";
    options.onQuit();
    return "ok quitting";
  }
  return "error unknown command '" + std::string(word) + "' (try help)";
}

Simulator::Simulator(Options options) {
  // Invalid options throw before any socket or thread exists.
  if (std::string err = validate(options); !err.empty()) throw std::invalid_argument(err);
  impl_ = std::make_unique<detail::Core>(std::move(options));
}

Simulator::~Simulator() { stop(); }

// Sockets are bound and the first accepts armed before the thread starts, so a bind failure throws
// here on the caller's thread with running still false. Port 0 lets the system pick a port, which
// boundPort then reports. The control socket listens only on the loopback address.
void Simulator::start() {
  detail::Core &m = *impl_;
  std::lock_guard lock(m.lifeMutex);
  if (m.running || m.stopped) throw std::logic_error("the simulator starts only once");
  const tcp::endpoint endpoint(asio::ip::make_address(m.options.address), m.options.port);
  m.acceptor.open(endpoint.protocol());
  m.acceptor.set_option(tcp::acceptor::reuse_address(true));
  m.acceptor.bind(endpoint);
  m.acceptor.listen();
  m.boundPort = m.acceptor.local_endpoint().port();
  if (m.options.controlPort) {
    const tcp::endpoint control(asio::ip::address_v4::loopback(), *m.options.controlPort);
    m.controlAcceptor.open(control.protocol());
    m.controlAcceptor.set_option(tcp::acceptor::reuse_address(true));
    m.controlAcceptor.bind(control);
    m.controlAcceptor.listen();
    m.boundControlPort = m.controlAcceptor.local_endpoint().port();
    m.startControlAccept();
  }
  m.startAccept();
  m.armFleet();
  m.work.emplace(m.io.get_executor());
  m.running = true;
  m.thread = std::thread([&m] {
    // Marks this thread as the I/O thread for sync().
    tlsIoOwner = &m;
    m.io.run();
  });
}

// The shutdown itself is posted to the I/O thread, where the Core state lives. Dropping the work
// guard lets run() return once the closed sockets' and cancelled timers' handlers have run, and
// join waits for that. Because lifeMutex is held throughout, sync calls made meanwhile wait and
// then run directly.
void Simulator::stop() {
  if (!impl_) return;
  detail::Core &m = *impl_;
  std::lock_guard lock(m.lifeMutex);
  if (!m.running) return;
  asio::post(m.io, [&m] {
    m.stopping = true;
    m.fleetTimer.cancel();
    asio::error_code ignored;
    m.acceptor.close(ignored);
    m.controlAcceptor.close(ignored);
    m.closeAll();
    for (auto &c : m.controls) c->close();
    m.controls.clear();
  });
  // Once every connection and timer has finished, run() returns.
  m.work.reset();
  m.thread.join();
  m.running = false;
  m.stopped = true;
}

// 0 until start() has bound the listening socket.
uint16_t Simulator::port() const { return impl_->boundPort; }

std::optional<uint16_t> Simulator::controlPort() const {
  const int p = impl_->boundControlPort;
  if (p < 0) return std::nullopt;
  return static_cast<uint16_t>(p);
}

// Runs the same command handler as the control socket, on the I/O thread.
std::string Simulator::command(std::string_view line) {
  return impl_->sync([&] { return impl_->execute(line); });
}

std::size_t Simulator::clients() const {
  return impl_->sync([&] { return impl_->sessions.size(); });
}

std::optional<uint32_t> Simulator::loggedOnClient() const {
  return impl_->sync([&] { return impl_->server.state().loggedOn; });
}

std::vector<std::string> Simulator::logLines() const {
  return impl_->sync([&] {
    std::vector<std::string> texts;
    for (const LogLine &l : impl_->server.state().log.lines()) texts.push_back(l.text);
    return texts;
  });
}

// Each device is copied with its texts resolved from the store, so the snapshot no longer depends
// on the store once returned.
std::vector<DeviceSnapshot> Simulator::devices() const {
  return impl_->sync([&] {
    const DeviceStore &store = impl_->server.state().devices;
    std::vector<DeviceSnapshot> out;
    out.reserve(store.size());
    for (std::size_t i = 0; i < store.size(); ++i) {
      const Device &d = store.at(i);
      out.push_back({d.serial, d.profile, d.flags, std::string(store.text(d.password)),
                     std::string(store.text(d.appName)), std::string(store.text(d.comment)),
                     d.appVersion, d.target, d.system, d.runtime, d.monitor, d.status, d.progress,
                     d.hub, d.time});
    }
    return out;
  });
}

std::vector<Profile> Simulator::profiles() const {
  return impl_->sync([&] {
    std::vector<Profile> out;
    for (const auto &[id, p] : impl_->server.state().profiles.all()) out.push_back(p);
    return out;
  });
}

std::vector<PushReply> Simulator::replies() const {
  return impl_->sync([&] { return std::vector<PushReply>(impl_->replies.begin(), impl_->replies.end()); });
}

}  // namespace upl::sim
