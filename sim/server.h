// The simulated deployment server: its state, its opcode table and its log.
// It knows its clients only by the ids the hub gives them and reaches them only
// through a PushSink. Everything here runs on the simulator's I/O thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sim/server_log.h"
#include "sim/simulator.h"

namespace upl::sim {

using ClientId = uint32_t;

struct Answer {
  uint16_t result = result::kOk;
  std::vector<uint8_t> response;
};

// Where the server's pushed messages go (the hub's per-client push queues).
class PushSink {
 public:
  virtual ~PushSink() = default;
  // awaitsReply: the client must REPLY before the next such message is sent.
  virtual void push(ClientId client, uint16_t messageType, std::vector<uint8_t> data, bool awaitsReply) = 0;
};

struct ServerState {
  // Logon.
  std::string password;
  int serverVersion = 0;    // reported at the next logon
  int protocolVersion = 6;  // reported at the next logon
  std::optional<ClientId> loggedOn;  // one client at a time

  // Behaviour switches set by control commands.
  uint16_t refuseWith = 0;  // 0, or the result every logon gets (1 or 5)
  bool denySelf = false;    // self transactions answered with result 1

  // Log.
  ServerLog log;
  std::set<ClientId> logReaders;  // clients that loaded the log get every new line

  // Server status items (hub names).
  std::vector<std::string> hubNames;

  std::mt19937 random;

  // Devices, the file store and profiles join here, each with its opcode rows.
};

class Server {
 public:
  Server(const Options &options, PushSink &sink);

  // One request on the server's service; the hub sends the answer back.
  Answer handle(ClientId client, uint16_t opcode, std::span<const uint8_t> request);

  // The client's hub link is gone: it is logged off and gets no more pushes.
  void clientGone(ClientId client);
  // The server ends the current logon. Returns the client it logged off.
  std::optional<ClientId> logoffCurrent();
  // Writes a log line with the current time and pushes it to the log readers.
  void addLog(std::string_view text);

  ServerState &state() { return state_; }
  const ServerState &state() const { return state_; }

 private:
  using Handler = Answer (Server::*)(ClientId, std::span<const uint8_t>);
  struct Row {
    uint16_t opcode;
    bool needsLogon;  // others are answered kNotLoggedOn for clients not logged on
    Handler handler;
  };
  static const Row kRows[];

  Answer logon(ClientId client, std::span<const uint8_t> request);
  Answer self(ClientId client, std::span<const uint8_t> request);
  Answer logoff(ClientId client, std::span<const uint8_t> request);
  Answer logLoad(ClientId client, std::span<const uint8_t> request);
  Answer logClear(ClientId client, std::span<const uint8_t> request);

  void endLogon(ClientId client);
  uint32_t now() const;

  ServerState state_;
  PushSink &sink_;
  std::function<uint32_t()> clock_;
  std::function<void(std::string_view)> trace_;
};

}  // namespace upl::sim
