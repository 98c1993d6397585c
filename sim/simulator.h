// upl-sim: a simulated communication hub with the deployment server behind it,
// in one process, so that the API library and the manager can run end to end
// on one machine.
//
// The hub speaks the hub link wire protocol (frames of hublink/wire) to any
// number of clients; the server answers the exchanges addressed to its service
// and pushes its log. All network work and all server state live on one I/O
// thread; the public calls below are safe from any other thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/profiles.h"

namespace upl::sim {

// The service number of the deployment server behind the hub (0xA98671).
inline constexpr uint32_t kServiceNumber = 11110001;

// Hub status values of a RESULT frame.
namespace hub_status {
inline constexpr uint16_t kAnswered = 0;           // the server (or the hub itself) answered
inline constexpr uint16_t kNoSuchService = 3;      // the hub has nothing at that channel/service/opcode
inline constexpr uint16_t kServerUnreachable = 10;  // the server is detached from the hub
}  // namespace hub_status

// Server result codes.
namespace result {
inline constexpr uint16_t kOk = 0;
inline constexpr uint16_t kRefused = 1;        // logon refused ("refuse 1"); self transaction denied; device serial out of range
inline constexpr uint16_t kWrongPassword = 2;  // logon
inline constexpr uint16_t kLoggedOff = 2;      // self transaction from a client that is not logged on
inline constexpr uint16_t kServerFull = 3;     // logon while another client is logged on
inline constexpr uint16_t kBlocked = 5;        // logon refused ("refuse 5")
inline constexpr uint16_t kNotLoggedOn = 8;    // any other request from a client that is not logged on
inline constexpr uint16_t kUnknownOpcode = 9;
inline constexpr uint16_t kBadRequest = 10;    // request bytes of the wrong length or form
inline constexpr uint16_t kExists = 11;        // device create: the serial number is taken
inline constexpr uint16_t kUnknownSerial = 12;  // device edit, delete, reset...: no such device
inline constexpr uint16_t kUnknownFolder = 13;  // file list: no such folder
inline constexpr uint16_t kListingFollows = 255;  // file list: the entries and the total follow as messages
}  // namespace result

// Message types the server pushes.
namespace message {
inline constexpr uint16_t kHubStatus = 6;
inline constexpr uint16_t kLogCleared = 16;
inline constexpr uint16_t kLogData = 17;
inline constexpr uint16_t kProfileData = 33;
inline constexpr uint16_t kProfileDeleted = 34;
inline constexpr uint16_t kDeviceData = 49;
inline constexpr uint16_t kDeviceRemoved = 50;
inline constexpr uint16_t kFileList = 81;
inline constexpr uint16_t kFileListFirstForm = 82;
}  // namespace message

inline constexpr std::size_t kMaxDevices = 5000000;  // --devices
inline constexpr unsigned kMaxChurn = 100000;        // --churn

struct Options {
  std::string address = "127.0.0.1";
  uint16_t port = 5001;  // 0 = any free port (see Simulator::port())
  std::string hubKey = "5E17C0A9";
  std::string password = "QZX";  // 1 to 20 characters
  int serverVersion = 310;       // hundredths, reported at logon (signed 16-bit)
  int protocolVersion = 6;       // 1 to 6, reported at logon
  bool frameQuery = true;        // the hub announces and answers the frame size query
  uint16_t frameSize = 1024;     // the size it answers (0 allowed)
  std::vector<std::string> hubNames{"HUB1", "HUB2"};  // for the server status items
  unsigned seed = 1;             // of the seeded fleet and its life
  std::size_t devices = 0;       // devices seeded at start
  unsigned churn = 5;            // fleet updates a second (0 = the fleet rests)
  std::string filesDir;          // the file store's folder; empty = the built-in demo tree
  std::optional<uint16_t> controlPort;  // line-based control socket on 127.0.0.1 (0 = any free port)

  // Keep-alive: PING after this much silence from a client, close after closeAfter.
  std::chrono::milliseconds pingAfter{30000};
  std::chrono::milliseconds closeAfter{60000};

  // Seconds since 1970 for log lines; empty = the system clock.
  std::function<uint32_t()> clock;
  // Human-readable events (connections, server log lines); called on the I/O
  // thread (the first log line: on the thread that constructs the Simulator).
  // Never given a password or hub key.
  std::function<void(std::string_view)> trace;
  // Called on the I/O thread by the control command "quit"; without it "quit" is refused.
  std::function<void()> onQuit;
};

// An empty text when the options are usable, else what is wrong with them.
std::string validate(const Options &options);

// A client's REPLY to a pushed message, as the hub recorded it.
struct PushReply {
  uint32_t client = 0;
  uint16_t messageType = 0;
  uint16_t status = 0;
};

// A device as the server holds it, for tests that compare what a client
// received. Times count seconds from 1970; 0 = never.
struct DeviceSnapshot {
  uint32_t serial = 0;
  uint32_t profile = 0;
  uint32_t flags = 0;
  std::string password, appName, comment;
  uint16_t appVersion = 0;
  uint16_t target = 0;
  int32_t system = 0, runtime = 0, monitor = 0;
  uint16_t status = 0;
  uint8_t progress = 0;
  uint8_t hub = 0;
  uint32_t time = 0;
};

namespace detail {
struct Core;
}

class Simulator {
 public:
  // Throws std::invalid_argument when validate() finds a fault.
  explicit Simulator(Options options);
  ~Simulator();  // stops
  Simulator(const Simulator &) = delete;
  Simulator &operator=(const Simulator &) = delete;

  // Binds the hub (and the control socket) and starts the I/O thread. Throws
  // std::system_error when an address cannot be bound.
  void start();
  // Closes every connection and joins the I/O thread. Safe to call twice.
  void stop();

  uint16_t port() const;  // the bound hub port, once started
  std::optional<uint16_t> controlPort() const;

  // One control line ("help" lists them); the answer is one line starting
  // "ok" or "error".
  std::string command(std::string_view line);

  // Small views of the state, for tests.
  std::size_t clients() const;                  // hub connections open now
  std::optional<uint32_t> loggedOnClient() const;  // the client id the server has logged on
  std::vector<std::string> logLines() const;    // the server log texts, oldest first
  std::vector<PushReply> replies() const;       // every REPLY matched to a push, oldest first
  std::vector<DeviceSnapshot> devices() const;  // every device, in the store's order
  std::vector<Profile> profiles() const;        // every profile, by id

 private:
  std::unique_ptr<detail::Core> impl_;
};

}  // namespace upl::sim
