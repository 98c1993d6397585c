#include "sim/server.h"

#include <openssl/crypto.h>

#include <array>
#include <chrono>
#include <algorithm>
#include <cstring>

namespace upl::sim {
namespace {

std::string clientText(ClientId c) { return "client " + std::to_string(c); }

constexpr std::size_t kLogonSize = 22;       // byte 0 = 6, then the password field
constexpr std::size_t kPasswordField = 21;   // at most 20 characters and a NUL
constexpr uint8_t kLogonFormat = 6;

}  // namespace

// The opcode table: devices, the file store and profiles add their rows here.
const Server::Row Server::kRows[] = {
    {2, false, &Server::logoff},
    {4, false, &Server::self},  // answers "logged off" itself
    {5, false, &Server::logon},
    {16, true, &Server::logClear},
    {18, true, &Server::logLoad},
};

Server::Server(const Options &options, PushSink &sink)
    : sink_(sink), clock_(options.clock), trace_(options.trace) {
  state_.password = options.password;
  state_.serverVersion = options.serverVersion;
  state_.protocolVersion = options.protocolVersion;
  state_.hubNames = options.hubNames;
  state_.random.seed(options.seed);
  addLog("server started, server version " + std::to_string(options.serverVersion) + ", protocol version " +
         std::to_string(options.protocolVersion));
}

uint32_t Server::now() const {
  if (clock_) return clock_();
  using namespace std::chrono;
  return static_cast<uint32_t>(duration_cast<seconds>(system_clock::now().time_since_epoch()).count());
}

Answer Server::handle(ClientId client, uint16_t opcode, std::span<const uint8_t> request) {
  for (const Row &row : kRows) {
    if (row.opcode != opcode) continue;
    if (row.needsLogon && state_.loggedOn != client) return {result::kNotLoggedOn, {}};
    return (this->*row.handler)(client, request);
  }
  addLog(clientText(client) + " sent unknown opcode " + std::to_string(opcode));
  return {result::kUnknownOpcode, {}};
}

void Server::addLog(std::string_view text) {
  const LogLine &line = state_.log.add(now(), text);
  if (trace_) trace_("log: " + line.text);
  for (ClientId reader : state_.logReaders) {
    std::vector<uint8_t> data;
    appendLine(line, data);
    sink_.push(reader, message::kLogData, std::move(data), false);
  }
}

void Server::endLogon(ClientId client) {
  if (state_.loggedOn == client) state_.loggedOn.reset();
  state_.logReaders.erase(client);
}

void Server::clientGone(ClientId client) {
  const bool wasLoggedOn = state_.loggedOn == client;
  endLogon(client);
  if (wasLoggedOn) addLog(clientText(client) + " lost its hub link, logged off");
}

std::optional<ClientId> Server::logoffCurrent() {
  const std::optional<ClientId> client = state_.loggedOn;
  if (!client) return std::nullopt;
  endLogon(*client);
  addLog(clientText(*client) + " logged off by the server");
  return client;
}

Answer Server::logon(ClientId client, std::span<const uint8_t> request) {
  const std::string who = clientText(client);
  if (request.size() != kLogonSize || request[0] != kLogonFormat) {
    addLog(who + " logon refused: malformed request");
    return {result::kBadRequest, {}};
  }
  if (state_.refuseWith != 0) {
    addLog(who + " logon refused: server blocked (result " + std::to_string(state_.refuseWith) + ")");
    return {state_.refuseWith, {}};
  }
  // Compare the NUL-terminated texts as zero-padded fields, in constant time.
  std::array<uint8_t, kPasswordField> given{}, expected{};
  const uint8_t *field = request.data() + 1;
  const std::size_t givenLength = strnlen(reinterpret_cast<const char *>(field), kPasswordField);
  std::memcpy(given.data(), field, givenLength);
  const std::size_t expectedLength = std::min(state_.password.size(), kPasswordField);
  std::memcpy(expected.data(), state_.password.data(), expectedLength);
  if (givenLength == kPasswordField || CRYPTO_memcmp(given.data(), expected.data(), kPasswordField) != 0) {
    addLog(who + " logon refused: wrong password");
    return {result::kWrongPassword, {}};
  }
  if (state_.loggedOn && *state_.loggedOn != client) {
    addLog(who + " logon refused: server occupied by " + clientText(*state_.loggedOn));
    return {result::kServerFull, {}};
  }
  state_.loggedOn = client;
  addLog(who + " logged on");
  const auto version = static_cast<uint16_t>(static_cast<int16_t>(state_.serverVersion));
  return {result::kOk,
          {static_cast<uint8_t>(version & 0xFF), static_cast<uint8_t>(version >> 8),
           static_cast<uint8_t>(state_.protocolVersion), 0}};
}

Answer Server::self(ClientId client, std::span<const uint8_t> request) {
  if (state_.loggedOn != client) {
    addLog(clientText(client) + " self transaction: not logged on");
    return {result::kLoggedOff, {}};
  }
  if (state_.denySelf) {
    addLog(clientText(client) + " self transaction denied");
    return {result::kRefused, {}};
  }
  return {result::kOk, std::vector<uint8_t>(request.begin(), request.end())};
}

Answer Server::logoff(ClientId client, std::span<const uint8_t>) {
  // Logging off a client that is not logged on changes nothing and succeeds.
  if (state_.loggedOn == client) {
    endLogon(client);
    addLog(clientText(client) + " logged off");
  }
  return {result::kOk, {}};
}

Answer Server::logLoad(ClientId client, std::span<const uint8_t>) {
  // The request's 8 bytes carry nothing the server uses. The answer goes out
  // before these pushes (the hub sends queued pushes after the current answer).
  for (auto &message : ServerLog::encode(state_.log.lines()))
    sink_.push(client, message::kLogData, std::move(message), false);
  state_.logReaders.insert(client);
  return {result::kOk, {}};
}

Answer Server::logClear(ClientId client, std::span<const uint8_t>) {
  state_.log.clear();
  for (ClientId reader : state_.logReaders) sink_.push(reader, message::kLogCleared, {}, false);
  addLog("log cleared by " + clientText(client));
  return {result::kOk, {}};
}

}  // namespace upl::sim
