// Frames of the hub link's TCP protocol, shared by the client library, the
// simulated hub and the fuzzers.
//
// Every frame is u32 length (the bytes after the length field), u8 type, body.
// Integers are little-endian. Bodies are described by one table below; the
// encoder writes exactly the fields of that table and the decoder never reads
// past the bytes it was given.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace hublink::wire {

inline constexpr uint32_t kMaxFrameLength = 65536;  // bytes after the length field
inline constexpr uint16_t kProtocolVersion = 1;
inline constexpr uint16_t kFeatureFrameQuery = 0x0001;
inline constexpr uint16_t kMaxPushLength = 4096;
inline constexpr std::size_t kNonceSize = 16;
inline constexpr std::size_t kProofSize = 32;

enum class Type : uint8_t {
  Hello = 0x01,
  Auth = 0x02,
  AuthOk = 0x03,
  AuthFail = 0x04,
  Transact = 0x10,
  Result = 0x11,
  Push = 0x20,
  Reply = 0x21,
  Ping = 0x30,
  Pong = 0x31,
};

struct Hello {
  uint16_t version = kProtocolVersion;
  uint16_t features = 0;
  std::array<uint8_t, kNonceSize> nonce{};
};
struct Auth {
  uint16_t version = kProtocolVersion;
  std::array<uint8_t, kProofSize> proof{};
};
struct AuthOk {};
struct AuthFail {};
struct Transact {
  uint32_t exchange = 0;
  uint8_t channel = 0;
  uint32_t service = 0;
  uint16_t opcode = 0;
  std::vector<uint8_t> request;
};
struct Result {
  uint32_t exchange = 0;
  uint16_t hubStatus = 0;
  uint16_t serverResult = 0;
  std::vector<uint8_t> response;
};
struct Push {
  uint32_t sender = 0;
  uint32_t exchange = 0;
  uint8_t channel = 0;
  uint16_t messageType = 0;
  std::vector<uint8_t> data;  // at most kMaxPushLength bytes
};
struct Reply {
  uint32_t sender = 0;
  uint32_t exchange = 0;
  uint16_t status = 0;
  std::vector<uint8_t> data;
};
struct Ping {};
struct Pong {};

using Frame = std::variant<Hello, Auth, AuthOk, AuthFail, Transact, Result, Push, Reply, Ping, Pong>;

Type typeOf(const Frame &frame);

// Appends the whole frame, length field included, to out. Returns false (and
// appends nothing) when a payload is too long for its 16-bit length field, a
// push carries more than 4096 bytes, or the frame would exceed kMaxFrameLength.
bool encode(const Frame &frame, std::vector<uint8_t> &out);
std::vector<uint8_t> encode(const Frame &frame);  // empty on failure

// Decodes one frame body (the bytes after the type byte). Returns nothing when
// the body does not match the table for its type: a wrong length, a payload
// length that disagrees with the bytes present, a push over 4096 bytes.
std::optional<Frame> decodeBody(uint8_t type, std::span<const uint8_t> body);

// Incremental decoder for a byte stream. Feed whatever arrived, then call next()
// until it says NeedMore. After Error the stream is unusable: close it.
class Decoder {
 public:
  enum class Status { Frame, NeedMore, Error };

  void feed(std::span<const uint8_t> bytes);
  Status next(Frame &out);
  std::size_t buffered() const { return buffer_.size() - start_; }
  const std::string &error() const { return error_; }

 private:
  std::vector<uint8_t> buffer_;
  std::size_t start_ = 0;
  bool failed_ = false;
  std::string error_;
};

}  // namespace hublink::wire
