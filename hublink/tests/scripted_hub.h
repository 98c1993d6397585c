// A scripted hub for the link tests: a loopback TCP listener on a free port
// whose connections the test drives frame by frame with the shared codec.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "frame.h"

namespace hubtest {

namespace wire = hublink::wire;
using Bytes = std::vector<uint8_t>;
using std::chrono::milliseconds;

// Generous limit for anything the tests wait for.
inline constexpr milliseconds kWait{5000};

// Polls cond every few milliseconds until it holds or limit passes.
bool waitUntil(const std::function<bool()> &cond, milliseconds limit = kWait);

// A frame read from the client, with the exact bytes it arrived as.
struct Received {
  wire::Frame frame;
  Bytes raw;
};

// One accepted client connection, hub side.
class HubConn {
 public:
  explicit HubConn(int fd) : fd_(fd) {}
  ~HubConn();
  HubConn(const HubConn &) = delete;
  HubConn &operator=(const HubConn &) = delete;

  bool send(const wire::Frame &frame);
  bool sendRaw(const Bytes &bytes);
  // The next frame from the client; nothing on time-out, end of stream or a
  // frame the codec refuses.
  std::optional<Received> read(milliseconds timeout = kWait);
  // The next frame of the given type, skipping PINGs the client sends meanwhile.
  std::optional<Received> readType(wire::Type type, milliseconds timeout = kWait);
  // True once the client has closed the connection (frames before are skipped).
  bool waitClosed(milliseconds timeout = kWait);
  void close();
  // Ends both directions without releasing the descriptor: a send blocked on
  // another thread returns.
  void shutdown();

  // HELLO with the given features and nonce, then reads AUTH and answers it
  // with AUTH_OK (accept) or AUTH_FAIL. Returns the AUTH frame read.
  std::optional<Received> handshake(uint16_t features = 0, bool accept = true,
                                    std::array<uint8_t, 16> nonce = {});

 private:
  enum class Fill { Data, Timeout, Closed };
  Fill fill(std::chrono::steady_clock::time_point deadline);

  int fd_;
  Bytes in_;
};

class ScriptedHub {
 public:
  ScriptedHub();  // listens on 127.0.0.1, port chosen by the system
  ~ScriptedHub();
  ScriptedHub(const ScriptedHub &) = delete;
  ScriptedHub &operator=(const ScriptedHub &) = delete;

  uint16_t port() const { return port_; }
  // The next connection from the client; nullptr when none came in time.
  std::unique_ptr<HubConn> accept(milliseconds timeout = kWait);
  // accept + handshake(features) + wait until state() (the library's
  // hublinkState) reports 0. nullptr when any step failed.
  std::unique_ptr<HubConn> acceptUp(uint16_t (*state)(), uint16_t features = 0);

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
};

}  // namespace hubtest
