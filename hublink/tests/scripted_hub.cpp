/*
 * Runs a test hub: a listening socket on the loopback address whose accepted connections become
 * HubConn objects. Each HubConn sends frames through the wire codec and reads client frames from
 * its own buffer in_. Every blocking step waits through poll against an absolute deadline, so one
 * timeout covers all the recv calls and retries inside a single read. read calls fill until a
 * whole length-prefixed frame is buffered, then removes just that frame and decodes it; readType
 * and waitClosed are built on read and fill. acceptUp chains accept, handshake and polling of the
 * library's state function.
 */
#include "scripted_hub.h"

#include "hublink.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <thread>

namespace hubtest {

using Clock = std::chrono::steady_clock;

namespace {

// Clamps to zero once the deadline has passed, so poll returns at once instead of blocking
// indefinitely on a negative timeout.
int msLeft(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

// Waits for fd to become readable; false on time-out.
bool readable(int fd, Clock::time_point deadline) {
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    const int r = ::poll(&p, 1, msLeft(deadline));
    if (r > 0) return true;
    if (r == 0) return false;
    // EINTR restarts the wait with whatever time is left; any other poll error counts as not
    // readable.
    if (errno != EINTR) return false;
  }
}

}  // namespace

bool waitUntil(const std::function<bool()> &cond, milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  for (;;) {
    // cond is tested before the deadline, so it is evaluated at least once even with a zero limit.
    if (cond()) return true;
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(milliseconds(2));
  }
}

HubConn::~HubConn() { close(); }

void HubConn::close() {
  // Resetting fd_ makes close repeatable, so the destructor after an explicit close does not close
  // a descriptor number that was reused elsewhere.
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void HubConn::shutdown() {
  // fd_ is kept, so close or the destructor still releases the descriptor later.
  if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
}

bool HubConn::send(const wire::Frame &frame) {
  const Bytes bytes = wire::encode(frame);
  // encode yields an empty vector for a frame it refuses, and that counts as a failed send.
  return !bytes.empty() && sendRaw(bytes);
}

bool HubConn::sendRaw(const Bytes &bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    // MSG_NOSIGNAL makes a write to a closed peer fail with an error instead of raising SIGPIPE;
    // partial sends resume from done.
    const ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

HubConn::Fill HubConn::fill(Clock::time_point deadline) {
  if (fd_ < 0) return Fill::Closed;
  if (!readable(fd_, deadline)) return Fill::Timeout;
  uint8_t buf[8192];
  // One recv may deliver part of a frame or several frames at once, so read reassembles them from
  // in_.
  const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
  if (n <= 0) return Fill::Closed;  // end of stream or reset
  in_.insert(in_.end(), buf, buf + n);
  return Fill::Data;
}

std::optional<Received> HubConn::read(milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    if (in_.size() >= 4) {
      // Little-endian: bytes 05 00 00 00 mean 5 bytes follow, a type byte and a 4-byte body.
      const uint32_t length = uint32_t(in_[0]) | uint32_t(in_[1]) << 8 | uint32_t(in_[2]) << 16 |
                              uint32_t(in_[3]) << 24;
      // A bad length leaves in_ untouched, so every later read stops at the same place.
      if (length == 0 || length > wire::kMaxFrameLength) return std::nullopt;
      if (in_.size() >= 4 + std::size_t(length)) {
        Received r;
        // raw keeps the length field and the type byte. The frame leaves in_ before decoding, so a
        // refused body is consumed as well.
        r.raw.assign(in_.begin(), in_.begin() + 4 + length);
        in_.erase(in_.begin(), in_.begin() + 4 + length);
        // raw[4] is the type byte; the body starts at offset 5.
        auto frame = wire::decodeBody(r.raw[4], std::span<const uint8_t>(r.raw).subspan(5));
        if (!frame) return std::nullopt;
        r.frame = std::move(*frame);
        return r;
      }
    }
    // Reached only when no whole frame is buffered; a time-out or close returns nothing and keeps
    // the partial bytes.
    if (fill(deadline) != Fill::Data) return std::nullopt;
  }
}

std::optional<Received> HubConn::readType(wire::Type type, milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    // Each read gets only what is left of the overall deadline, so skipped PINGs do not extend it.
    auto r = read(std::chrono::duration_cast<milliseconds>(deadline - Clock::now()));
    if (!r || wire::typeOf(r->frame) == type) return r;
    // A frame of any other type is consumed and ends the search with nothing.
    if (wire::typeOf(r->frame) != wire::Type::Ping) return std::nullopt;
  }
}

bool HubConn::waitClosed(milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    switch (fill(deadline)) {
      case Fill::Closed: return true;
      case Fill::Timeout: return false;
      // Anything the client sends before closing is thrown away.
      case Fill::Data: in_.clear(); break;
    }
  }
}

std::optional<Received> HubConn::handshake(uint16_t features, bool accept,
                                           std::array<uint8_t, 16> nonce) {
  wire::Hello hello;
  hello.features = features;
  hello.nonce = nonce;
  if (!send(hello)) return std::nullopt;
  auto auth = read();
  // The first frame must be AUTH; even a PING fails the handshake.
  if (!auth || wire::typeOf(auth->frame) != wire::Type::Auth) return std::nullopt;
  // The proof is not checked; accept alone picks the answer.
  if (accept ? !send(wire::AuthOk{}) : !send(wire::AuthFail{})) return std::nullopt;
  return auth;
}

ScriptedHub::ScriptedHub() {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) throw std::runtime_error("socket");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system pick a free port, which getsockname reads back below.
  addr.sin_port = 0;
  if (::bind(fd_, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 || ::listen(fd_, 16) != 0)
    throw std::runtime_error("bind/listen");
  socklen_t len = sizeof addr;
  ::getsockname(fd_, reinterpret_cast<sockaddr *>(&addr), &len);
  port_ = ntohs(addr.sin_port);
}

ScriptedHub::~ScriptedHub() {
  if (fd_ >= 0) ::close(fd_);
}

std::unique_ptr<HubConn> ScriptedHub::accept(milliseconds timeout) {
  // Waiting for readability first bounds the blocking accept4 by the timeout.
  if (!readable(fd_, Clock::now() + timeout)) return nullptr;
  const int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return nullptr;
  return std::make_unique<HubConn>(fd);
}

std::unique_ptr<HubConn> ScriptedHub::acceptUp(uint16_t (*state)(), uint16_t features) {
  auto conn = accept();
  if (!conn || !conn->handshake(features)) return nullptr;
  // Uses waitUntil's default limit, kWait.
  if (!waitUntil([state] { return state() == HUBLINK_STATE_UP; })) return nullptr;
  return conn;
}

}  // namespace hubtest
