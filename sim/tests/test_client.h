// A raw hub client for tests: a blocking loopback socket, the shared frame
// codec and HMAC-SHA256 from libcrypto. Reads wait with a deadline.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "frame.h"
#include "hublink/include/hublink.h"

namespace upl::sim::test {

using Bytes = std::vector<uint8_t>;
using namespace std::chrono_literals;
namespace wire = hublink::wire;

inline constexpr auto kDeadline = 10s;

Bytes hmacSha256(const std::string &key, const Bytes &message);

class RawClient {
 public:
  explicit RawClient(uint16_t port);
  ~RawClient();
  RawClient(const RawClient &) = delete;
  RawClient &operator=(const RawClient &) = delete;

  void sendBytes(const Bytes &bytes);
  void send(const wire::Frame &frame);

  // The next whole frame as it came, length field included; nothing when the
  // hub closed the connection or the deadline passed.
  std::optional<Bytes> readRaw(std::chrono::milliseconds deadline = kDeadline);
  std::optional<wire::Frame> read(std::chrono::milliseconds deadline = kDeadline);
  // True when the hub closes the connection (end of stream or reset) before the
  // deadline; frames arriving first are discarded.
  bool waitClosed(std::chrono::milliseconds deadline = kDeadline);

  // Reads HELLO, answers with AUTH over its nonce, and returns the hub's answer
  // frame type (AUTH_OK or AUTH_FAIL), or nothing.
  std::optional<wire::Type> handshake(const std::string &key, wire::Hello *hello = nullptr);

  // Sends a TRANSACT and waits for the RESULT with its exchange id; pushes and
  // other frames read meanwhile are kept in `inbox`.
  std::optional<wire::Result> transact(uint8_t channel, uint32_t service, uint16_t opcode, Bytes request);
  std::optional<wire::Result> waitResult(uint32_t exchange, std::chrono::milliseconds deadline = kDeadline);
  // The server's exchange: channel 1, service 11110001.
  std::optional<wire::Result> server(uint16_t opcode, Bytes request = {});
  // The next pushed message (from the inbox first); nothing by the deadline.
  std::optional<wire::Push> nextPush(std::chrono::milliseconds deadline = kDeadline);

  uint32_t nextExchange() { return exchange_++; }
  std::deque<wire::Frame> inbox;

 private:
  int fd_ = -1;
  Bytes buffer_;
  uint32_t exchange_ = 100;
};

// Logon request: byte 0 = 6, then the password NUL-padded to 21 bytes.
Bytes logonRequest(const std::string &password);

// Wire fields written in the order a table lists them.
inline Bytes operator+(Bytes a, const Bytes &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
inline Bytes u16(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8)}; }
inline Bytes u32(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }
// A NUL-padded fixed field.
inline Bytes field(const std::string &text, std::size_t size) {
  Bytes b(text.begin(), text.end());
  b.resize(size, 0);
  return b;
}
// A length byte and the text.
inline Bytes str8(const std::string &text) { return Bytes{uint8_t(text.size())} + Bytes(text.begin(), text.end()); }

// Device create and edit: serial, profile, flags, password field of 21,
// and from version 3 on the comment field of 101.
inline Bytes deviceRequest(int protocol, uint32_t serial, uint32_t profile, uint32_t flags,
                           const std::string &password, const std::string &comment) {
  Bytes r = u32(serial) + u32(profile) + u32(flags) + field(password, 21);
  if (protocol >= 3) r = r + field(comment, 101);
  return r;
}

// Polls pred until it holds or the limit passes.
template <class Pred>
bool eventually(Pred pred, std::chrono::milliseconds limit = kDeadline) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

}  // namespace upl::sim::test
