/*
 * Drives a hub connection at the byte level for tests. RawClient owns one loopback TCP socket, a
 * buffer of received bytes not yet cut into frames, an inbox of decoded frames set aside, and a
 * counter for exchange ids. Incoming data flows from recv into buffer_, then through readRaw,
 * which cuts out whole length-prefixed frames, then through read, which decodes them, and on to
 * the waiting helpers, which file away any frame they are not waiting for. A session runs
 * handshake first, whose AUTH proof is HMAC-SHA256 of the HELLO nonce keyed with the hub key, then
 * transact or server calls and nextPush.
 */
#include "test_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace upl::sim::test {

Bytes hmacSha256(const std::string &key, const Bytes &message) {
  // The buffer starts at the largest digest size and is cut to the length HMAC wrote, which is 32
  // bytes for SHA-256.
  Bytes out(EVP_MAX_MD_SIZE);
  unsigned length = 0;
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), message.data(), message.size(), out.data(), &length);
  out.resize(length);
  return out;
}

Bytes logonRequest(const std::string &password) {
  // All 22 bytes start as zero so a short password ends up NUL-padded; "AB" gives 6, 'A', 'B' and
  // nineteen zero bytes.
  Bytes r(22, 0);
  r[0] = 6;
  // Characters past 21 are dropped, and a 21-character password fills the field with no
  // terminating NUL.
  for (std::size_t i = 0; i < password.size() && i < 21; ++i) r[1 + i] = static_cast<uint8_t>(password[i]);
  return r;
}

RawClient::RawClient(uint16_t port) {
  fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd_ < 0) throw std::runtime_error("socket failed");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  // The address is always loopback; only the port varies.
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The descriptor is closed before throwing, because the destructor does not run for a
  // constructor that throws.
  if (::connect(fd_, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
    ::close(fd_);
    throw std::runtime_error("connect failed");
  }
  // Disables Nagle so each small frame leaves at once instead of waiting to be coalesced; the
  // result is not checked.
  int one = 1;
  ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

RawClient::~RawClient() {
  if (fd_ >= 0) ::close(fd_);
}

void RawClient::sendBytes(const Bytes &bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    // MSG_NOSIGNAL makes a write to a closed peer fail with an error instead of raising SIGPIPE
    // and ending the test process.
    const ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    // An interrupted send retries the same remainder.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // the hub closed: later reads will tell
    done += static_cast<std::size_t>(n);
  }
}

void RawClient::send(const wire::Frame &frame) { sendBytes(wire::encode(frame)); }

std::optional<Bytes> RawClient::readRaw(std::chrono::milliseconds deadline) {
  const auto until = std::chrono::steady_clock::now() + deadline;
  for (;;) {
    // A frame is a 4-byte little-endian length followed by that many bytes, and the length does
    // not count itself; 03 00 00 00 plus three more bytes make a 7-byte frame.
    if (buffer_.size() >= 4) {
      const std::size_t length = std::size_t(buffer_[0]) | std::size_t(buffer_[1]) << 8 |
                                 std::size_t(buffer_[2]) << 16 | std::size_t(buffer_[3]) << 24;
      if (buffer_.size() >= 4 + length) {
        Bytes frame(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(4 + length));
        // Bytes after the frame stay in buffer_ for the next call, so one recv can feed several
        // frames.
        buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(4 + length));
        return frame;
      }
    }
    // The deadline covers the whole call, so each poll waits only for the time still left.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    // A complete buffered frame is still returned after the deadline; only a further wait is
    // refused.
    if (left.count() <= 0) return std::nullopt;
    pollfd p{fd_, POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    // A timeout and a poll failure both yield nothing, as a closed connection does.
    if (ready <= 0) return std::nullopt;
    uint8_t chunk[8192];
    const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
    if (n < 0 && errno == EINTR) continue;
    // Zero from recv is end of stream; bytes of a partial frame stay buffered.
    if (n <= 0) return std::nullopt;
    buffer_.insert(buffer_.end(), chunk, chunk + n);
  }
}

std::optional<wire::Frame> RawClient::read(std::chrono::milliseconds deadline) {
  auto raw = readRaw(deadline);
  if (!raw) return std::nullopt;
  // Byte 4, right after the length, is the frame type, and the rest is the body handed to the
  // decoder.
  return wire::decodeBody((*raw)[4], std::span<const uint8_t>(*raw).subspan(5));
}

// Reads straight from the socket without using buffer_, so any bytes consumed here are gone for
// later reads.
bool RawClient::waitClosed(std::chrono::milliseconds deadline) {
  const auto until = std::chrono::steady_clock::now() + deadline;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd_, POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    uint8_t chunk[8192];
    const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
    if (n < 0 && errno == EINTR) continue;
    // Zero is an orderly close, and an error other than EINTR is taken as a reset; both count as
    // closed.
    if (n <= 0) return true;
  }
}

std::optional<wire::Type> RawClient::handshake(const std::string &key, wire::Hello *helloOut) {
  auto first = read();
  if (!first || !std::holds_alternative<wire::Hello>(*first)) return std::nullopt;
  const auto &hello = std::get<wire::Hello>(*first);
  // The HELLO is copied out before AUTH is sent so the caller can inspect the nonce.
  if (helloOut) *helloOut = hello;
  wire::Auth auth;
  // The proof covers exactly the nonce bytes, keyed with the hub key.
  const Bytes proof = hmacSha256(key, Bytes(hello.nonce.begin(), hello.nonce.end()));
  std::copy(proof.begin(), proof.end(), auth.proof.begin());
  send(auth);
  // Any answer type is returned, so the caller decides whether it is AUTH_OK.
  auto answer = read();
  if (!answer) return std::nullopt;
  return wire::typeOf(*answer);
}

std::optional<wire::Result> RawClient::waitResult(uint32_t exchange, std::chrono::milliseconds deadline) {
  const auto until = std::chrono::steady_clock::now() + deadline;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    // Clamped at zero so that after the deadline, frames already buffered are still checked before
    // nothing is returned.
    auto frame = read(std::max(left, std::chrono::milliseconds(0)));
    if (!frame) return std::nullopt;
    if (auto *r = std::get_if<wire::Result>(&*frame); r && r->exchange == exchange) return *r;
    // Pushes and frames of other exchanges are kept in arrival order for later callers.
    inbox.push_back(std::move(*frame));
  }
}

std::optional<wire::Result> RawClient::transact(uint8_t channel, uint32_t service, uint16_t opcode, Bytes request) {
  // Ids start at 100 and rise by one per call, so each transact waits on an id of its own.
  const uint32_t id = nextExchange();
  send(wire::Transact{id, channel, service, opcode, std::move(request)});
  return waitResult(id);
}

std::optional<wire::Result> RawClient::server(uint16_t opcode, Bytes request) {
  return transact(1, 11110001, opcode, std::move(request));
}

std::optional<wire::Push> RawClient::nextPush(std::chrono::milliseconds deadline) {
  // Pushes already set aside by waitResult are served first, oldest first.
  for (auto it = inbox.begin(); it != inbox.end(); ++it) {
    if (auto *p = std::get_if<wire::Push>(&*it)) {
      wire::Push push = std::move(*p);
      // The function returns straight after the erase, so the invalidated iterator is never
      // advanced.
      inbox.erase(it);
      return push;
    }
  }
  const auto until = std::chrono::steady_clock::now() + deadline;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    auto frame = read(std::max(left, std::chrono::milliseconds(0)));
    if (!frame) return std::nullopt;
    if (auto *p = std::get_if<wire::Push>(&*frame)) return std::move(*p);
    // Frames other than pushes, results included, go to the inbox in order.
    inbox.push_back(std::move(*frame));
  }
}

}  // namespace upl::sim::test
