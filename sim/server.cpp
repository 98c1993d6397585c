/*
 * The server side of the simulator: handle looks up each request's opcode in kRows, refuses rows
 * that need a logon unless the caller is the logged-on client, and runs the handler. Handlers
 * parse byte forms chosen by the protocol version recorded at logon, change the shared ServerState
 * (log, hubs, devices, profiles, files) and answer with a result code and data. Changes reach
 * clients as pushes through the sink: log lines to log readers, profile records to profile
 * readers, and device changes through one device feed that keeps at most one message awaiting its
 * reply. Control methods such as setDevice, setProfile, fleetUpdates and touchDevice change the
 * same state through the same paths (deviceChanged, pushProfile, addLog), and endLogon undoes a
 * client's registrations.
 */
#include "sim/server.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "sim/bytes.h"
#include "sim/text.h"

namespace upl::sim {
namespace {

std::string clientText(ClientId c) { return "client " + std::to_string(c); }

constexpr std::size_t kLogonSize = 22;       // byte 0 = 6, then the password field
constexpr std::size_t kPasswordField = 21;   // at most 20 characters and a NUL
constexpr uint8_t kLogonFormat = 6;

// Device requests.
constexpr std::size_t kDeviceRequestShort = 33;   // before protocol version 3: no comment
// 134 bytes: serial, profile and flags in bytes 0 to 11, the 21-byte password field at offset 12
// and the 101-byte comment field at offset 33; the short form of 33 bytes ends right after the
// password.
constexpr std::size_t kDeviceRequestLong = 134;   // with the 101-byte comment field
// 506 = a count byte and an overwrite byte, then 63 slots of 8 bytes (serial and profile), whether
// the count uses them all or not.
constexpr std::size_t kImportRequestOld = 506;    // before protocol version 3
constexpr std::size_t kImportMaxOld = 63;
// Nine decimal digits, the width serialText pads to.
constexpr uint32_t kMaxSerial = 999999999;
// 192 bytes: the listing kind in byte 0, then a 191-byte NUL-terminated folder field.
constexpr std::size_t kFileListRequest = 192;

// Actions of the device list request (opcode 56).
enum Action : uint8_t { kReset, kRefresh, kForceApp, kForceFirmware, kForceFile, kForceRuntime, kForceMonitor };
// Indexed by Action, so the order must match the enum; unitList and the first-form wrappers only
// pass values up to kForceMonitor.
constexpr const char *kActionNames[] = {"reset", "refresh", "forced application transfer", "forced firmware transfer",
                                        "forced file transfer", "forced runtime transfer", "forced monitor transfer"};

// Zero-padded to nine digits, so 42 gives "000000042"; larger values than nine digits still fit
// the 16-byte buffer.
std::string serialText(uint32_t serial) {
  char text[16];
  std::snprintf(text, sizeof text, "%09u", serial);
  return text;
}

// A NUL-terminated text in a fixed field; nothing when the field has no NUL.
std::optional<std::string_view> fieldText(std::span<const uint8_t> field) {
  // strnlen stops at the field's end, so a field filled to the last byte without a NUL is never
  // read past; for a 21-byte field holding "abc" and a NUL the result is "abc".
  const auto *chars = reinterpret_cast<const char *>(field.data());
  const std::size_t n = strnlen(chars, field.size());
  if (n == field.size()) return std::nullopt;
  return std::string_view(chars, n);
}

// Accepts 1 to 999999999; create and import refuse anything else with kRefused.
bool validSerial(uint32_t serial) { return serial != 0 && serial <= kMaxSerial; }

}  // namespace

// The opcode table: profiles add their rows here.
const Server::Row Server::kRows[] = {
    {2, false, &Server::logoff},
    {3, true, &Server::hubStatus},
    {4, false, &Server::self},  // answers "logged off" itself
    {5, false, &Server::logon},
    {16, true, &Server::logClear},
    {32, true, &Server::profileCreate},  // and, from protocol version 6 on, an edit (the record's id is not 0)
    {34, true, &Server::profileDelete},
    {35, true, &Server::profileEdit},
    {37, true, &Server::profileCount},
    {38, true, &Server::profileLoad},
    {18, true, &Server::logLoad},
    {48, true, &Server::unitCreate},
    {50, true, &Server::unitDelete},
    {51, true, &Server::unitEdit},
    {54, true, &Server::unitLoad},
    {55, true, &Server::unitReset1},
    {56, true, &Server::unitList},
    {57, true, &Server::unitImport},
    {58, true, &Server::unitForceApp1},
    {59, true, &Server::unitForceFw1},
    {60, true, &Server::unitForceMonitor1},
    {80, true, &Server::fileList},
};

// fleet_ is given the device store and the profile store of state_. When devices are asked for,
// profiles are seeded before the fleet, so they are already in the store when fleet_.seed runs.
Server::Server(const Options &options, PushSink &sink)
    : fleet_(state_.devices, options.seed, &state_.profiles), sink_(sink), clock_(options.clock), trace_(options.trace) {
  state_.password = options.password;
  state_.serverVersion = options.serverVersion;
  state_.protocolVersion = options.protocolVersion;
  state_.hubNames = options.hubNames;
  // Every hub is connected, except the last one when there are several.
  state_.hubUp.assign(state_.hubNames.size(), 1);
  // Three hubs start as up, up, down; a single hub starts up.
  if (state_.hubUp.size() >= 2) state_.hubUp.back() = 0;
  // The same seed drives both state_.random and the fleet.
  state_.random.seed(options.seed);
  state_.churn = options.churn;
  // An empty directory keeps the default-constructed FileStore.
  if (!options.filesDir.empty()) state_.files = FileStore(options.filesDir);
  addLog("server started, server version " + std::to_string(options.serverVersion) + ", protocol version " +
         std::to_string(options.protocolVersion));
  // With zero devices neither profiles nor devices are seeded and both stores start empty.
  if (options.devices > 0) {
    state_.profiles.seed();
    fleet_.seed(options.devices, state_.hubUp, now());
    addLog("fleet of " + std::to_string(state_.devices.size()) + " devices, " +
           std::to_string(state_.profiles.size()) + " profiles");
  }
}

// A clock from the options, when given, replaces the system clock; otherwise this is seconds since
// the Unix epoch cut to 32 bits.
uint32_t Server::now() const {
  if (clock_) return clock_();
  using namespace std::chrono;
  return static_cast<uint32_t>(duration_cast<seconds>(system_clock::now().time_since_epoch()).count());
}

// The first row with the opcode wins; the table is searched in order on every request.
Answer Server::handle(ClientId client, uint16_t opcode, std::span<const uint8_t> request) {
  for (const Row &row : kRows) {
    if (row.opcode != opcode) continue;
    // A row needing logon answers kNotLoggedOn before its handler runs, both when nobody is logged
    // on and when another client is.
    if (row.needsLogon && state_.loggedOn != client) return {result::kNotLoggedOn, {}};
    return (this->*row.handler)(client, request);
  }
  addLog(clientText(client) + " sent unknown opcode " + std::to_string(opcode));
  return {result::kUnknownOpcode, {}};
}

// Every line is stored with the current time and then pushed, one line per message, to each client
// that loaded the log.
void Server::addLog(std::string_view text) {
  const LogLine &line = state_.log.add(now(), text);
  if (trace_) trace_("log: " + line.text);
  for (ClientId reader : state_.logReaders) {
    std::vector<uint8_t> data;
    appendLine(line, data);
    sink_.push(reader, message::kLogData, std::move(data), false);
  }
}

// Clears the logged-on slot only when it holds this client, drops the client from both reader sets
// and ends the device feed only when this client owns it.
void Server::endLogon(ClientId client) {
  if (state_.loggedOn == client) state_.loggedOn.reset();
  state_.logReaders.erase(client);
  state_.profileReaders.erase(client);
  if (feed_ && feed_->client == client) endFeed();
}

// wasLoggedOn is read before endLogon clears the slot; endLogon runs before addLog so the departed
// client is no longer a log reader when the line goes out.
void Server::clientGone(ClientId client) {
  const bool wasLoggedOn = state_.loggedOn == client;
  endLogon(client);
  if (wasLoggedOn) addLog(clientText(client) + " lost its hub link, logged off");
}

// Returns the client that was logged off so the caller can reach it; nothing when nobody was
// logged on.
std::optional<ClientId> Server::logoffCurrent() {
  const std::optional<ClientId> client = state_.loggedOn;
  if (!client) return std::nullopt;
  endLogon(*client);
  addLog(clientText(*client) + " logged off by the server");
  return client;
}

// Checks run in this order: form, server block, password, occupancy; so a blocked server answers
// its refusal code even to a wrong password.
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
  // The password field starts after the format byte and is at most 21 bytes long.
  const uint8_t *field = request.data() + 1;
  // Only the bytes before the NUL are copied into the zero-filled array, so with password "abc" a
  // field holding "abc", a NUL and then "xyz" still matches.
  const std::size_t givenLength = strnlen(reinterpret_cast<const char *>(field), kPasswordField);
  std::memcpy(given.data(), field, givenLength);
  const std::size_t expectedLength = std::min(state_.password.size(), kPasswordField);
  std::memcpy(expected.data(), state_.password.data(), expectedLength);
  // A field with no NUL in its 21 bytes is refused before the comparison counts; CRYPTO_memcmp
  // always compares all 21 bytes.
  if (givenLength == kPasswordField || CRYPTO_memcmp(given.data(), expected.data(), kPasswordField) != 0) {
    addLog(who + " logon refused: wrong password");
    return {result::kWrongPassword, {}};
  }
  // The client already logged on may log on again; any other client is refused while the slot is
  // taken.
  if (state_.loggedOn && *state_.loggedOn != client) {
    addLog(who + " logon refused: server occupied by " + clientText(*state_.loggedOn));
    return {result::kServerFull, {}};
  }
  // The protocol of this logon is fixed here and chooses every request and message form until the
  // next logon.
  state_.loggedOn = client;
  state_.logonProtocol = state_.protocolVersion;
  addLog(who + " logged on");
  // The server version goes out as a 16-bit value through int16, low byte first: version 300
  // (0x012C) gives 0x2C, 0x01, then the protocol byte and a zero.
  const auto version = static_cast<uint16_t>(static_cast<int16_t>(state_.serverVersion));
  return {result::kOk,
          {static_cast<uint8_t>(version & 0xFF), static_cast<uint8_t>(version >> 8),
           static_cast<uint8_t>(state_.protocolVersion), 0}};
}

// Its row needs no logon, so this handler itself answers kLoggedOff to a client that is not logged
// on, instead of kNotLoggedOn.
Answer Server::self(ClientId client, std::span<const uint8_t> request) {
  if (state_.loggedOn != client) {
    addLog(clientText(client) + " self transaction: not logged on");
    return {result::kLoggedOff, {}};
  }
  if (state_.denySelf) {
    addLog(clientText(client) + " self transaction denied");
    return {result::kRefused, {}};
  }
  // Echoes the request bytes back unchanged.
  return {result::kOk, std::vector<uint8_t>(request.begin(), request.end())};
}

Answer Server::logoff(ClientId client, std::span<const uint8_t>) {
  // Logging off a client that is not logged on changes nothing and succeeds.
  if (state_.loggedOn == client) {
    // endLogon first, so the client's own logoff line is no longer pushed to it as a log reader.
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
  // A set: loading the log again resends the backlog, but each live line still reaches the client
  // once.
  state_.logReaders.insert(client);
  return {result::kOk, {}};
}

// Every reader is told of the clear before the "log cleared" line is added, so that line is the
// first of the new log and arrives after the notice.
Answer Server::logClear(ClientId client, std::span<const uint8_t>) {
  state_.log.clear();
  for (ClientId reader : state_.logReaders) sink_.push(reader, message::kLogCleared, {}, false);
  addLog("log cleared by " + clientText(client));
  return {result::kOk, {}};
}

// --- Hub status items ---

Answer Server::hubStatus(ClientId client, std::span<const uint8_t>) {
  // The count answers the request; the items follow as type 6 messages of
  // at most 127 items and 4096 bytes each.
  const auto &names = state_.hubNames;
  // Refused before any item is built or pushed.
  if (state_.hubItems == ServerState::HubItems::Refuse) return {result::kRefused, {}};
  // In any mode other than Send the item messages are built but dropped, and the answer still
  // gives the full count.
  const bool send = state_.hubItems == ServerState::HubItems::Send;
  std::vector<uint8_t> message;
  std::size_t count = 0;
  // Writes the entry count into byte 0 and starts a new message; an empty message is never pushed,
  // so no hubs means no item messages.
  auto flush = [&] {
    if (count == 0) return;
    message[0] = static_cast<uint8_t>(count);
    if (send) sink_.push(client, message::kHubStatus, std::move(message), false);
    message.clear();
    count = 0;
  };
  for (std::size_t i = 0; i < names.size(); ++i) {
    // Each item is a length byte, the name and the connected byte: "north" takes 7 bytes.
    const std::size_t size = 1 + names[i].size() + 1;
    // The current message is flushed before an item that would make it the 128th entry or push it
    // past 4096 bytes.
    if (count == device_form::kMaxEntries || message.size() + size > device_form::kMessageSize) flush();
    // Reserves byte 0 for the count that flush writes.
    if (message.empty()) message.push_back(0);
    message.push_back(static_cast<uint8_t>(names[i].size()));
    message.insert(message.end(), names[i].begin(), names[i].end());
    message.push_back(state_.hubUp[i]);
    ++count;
  }
  flush();
  // The answer holds the total number of hubs, not the number of messages.
  std::vector<uint8_t> response(4);
  put32(response.data(), static_cast<uint32_t>(names.size()));
  return {result::kOk, std::move(response)};
}

// hubNames and hubUp are parallel vectors, so both lose the same index; only the first hub of that
// name is removed.
bool Server::removeHub(std::string_view name) {
  for (std::size_t i = 0; i < state_.hubNames.size(); ++i) {
    if (state_.hubNames[i] != name) continue;
    addLog("hub " + state_.hubNames[i] + " removed");
    state_.hubNames.erase(state_.hubNames.begin() + static_cast<std::ptrdiff_t>(i));
    state_.hubUp.erase(state_.hubUp.begin() + static_cast<std::ptrdiff_t>(i));
    return true;
  }
  return false;
}

// Returns true whenever the hub exists, even when it already had that state; a line is logged only
// on a real change.
bool Server::setHub(std::string_view name, bool connected) {
  for (std::size_t i = 0; i < state_.hubNames.size(); ++i) {
    if (state_.hubNames[i] != name) continue;
    if (state_.hubUp[i] != connected) {
      state_.hubUp[i] = connected;
      addLog("hub " + state_.hubNames[i] + (connected ? " connected" : " disconnected"));
    }
    return true;
  }
  return false;
}

// --- The device feed ---

void Server::deviceChanged(uint32_t serial) {
  // Changes matter only while a feed exists; without one nothing is queued.
  if (!feed_) return;
  DeviceFeed &f = *feed_;
  const auto pos = state_.devices.position(serial);
  if (!pos) return;
  // During a load the device at or after the cursor will be sent by the load itself with its data
  // as it is then, so no change event is needed.
  if (f.loading && *pos >= f.cursor) return;  // the load has yet to send it, as it is then
  Device &d = state_.devices.at(*pos);
  // queued keeps at most one pending change event per device; further changes before it is sent
  // only alter the data that event sends.
  if (!d.queued) {
    d.queued = true;
    f.events.push_back({serial, false});
  }
  pumpFeed();
}

// Removes the device from the store and tells the feed; the store fills the freed place with its
// last device.
void Server::deviceRemoved(uint32_t serial) {
  DeviceStore &store = state_.devices;
  // Read before the removal; unitDelete calls this only for a stored serial, so the store is not
  // empty here.
  const std::size_t last = store.size() - 1;
  const std::size_t pos = store.remove(serial);
  if (!feed_) return;
  DeviceFeed &f = *feed_;
  // The last device moved into the freed place: when the load had not sent it
  // yet but has passed that place, it goes out as a change instead.
  if (f.loading && pos != last && pos < f.cursor && last >= f.cursor) {
    Device &moved = store.at(pos);
    if (!moved.queued) {
      moved.queued = true;
      f.events.push_back({moved.serial, false});
    }
  }
  // The removal goes after any change event just queued, so the feed sends them in that order.
  f.events.push_back({serial, true});
  pumpFeed();
}

// Sends at most one message and returns; the next waits for pushReplied. A load goes first, then
// events in their order: a removal is a message of its own, and runs of change events are packed
// into one message.
void Server::pumpFeed() {
  if (!feed_ || feed_->inFlight != 0) return;
  DeviceFeed &f = *feed_;
  DeviceStore &store = state_.devices;
  const TextPool &texts = store.texts();
  for (;;) {
    // A full-size buffer is filled from byte 1 and cut down to the bytes written before it is
    // pushed.
    std::vector<uint8_t> message(device_form::kMessageSize);
    uint8_t *const begin = message.data();
    uint8_t *p = begin + 1;
    std::size_t count = 0;
    auto fits = [&](const Device &d) {
      return count < device_form::kMaxEntries &&
             static_cast<std::size_t>(p - begin) + device_form::entrySize(f.protocol, d, texts) <= device_form::kMessageSize;
    };
    uint16_t type = message::kDeviceData;
    // The load also ends here when the store has shrunk below the cursor.
    if (f.loading && f.cursor >= store.size()) f.loading = false;
    if (f.loading) {
      // Stops at the first device that would make the message too long or the 128th entry; the
      // cursor resumes there next time.
      for (; f.cursor < store.size() && fits(store.at(f.cursor)); ++f.cursor, ++count)
        p = device_form::encode(f.protocol, store.at(f.cursor), texts, p);
    } else if (f.events.empty()) {
      return;
    } else if (f.events.front().removed) {
      // A removal message carries only the 4-byte serial and no count byte.
      type = message::kDeviceRemoved;
      p = put32(begin, f.events.front().serial);
      f.events.pop_front();
    } else {
      // Stops at the first removal event, so a removal is never sent before the changes queued
      // ahead of it.
      while (!f.events.empty() && !f.events.front().removed) {
        Device *d = store.find(f.events.front().serial);
        if (!d || !d->queued) {  // removed since, or already sent again
          f.events.pop_front();
          continue;
        }
        // The device that does not fit stays at the front and opens the next message.
        if (!fits(*d)) break;
        p = device_form::encode(f.protocol, *d, texts, p);
        d->queued = false;
        f.events.pop_front();
        ++count;
      }
      // Every change event at the front was stale: go round again, which may end the pump or send
      // a removal.
      if (count == 0) continue;
    }
    // Only device data messages start with a count byte.
    if (type == message::kDeviceData) *begin = static_cast<uint8_t>(count);
    message.resize(static_cast<std::size_t>(p - begin));
    // The exchange number returned here is what pushReplied must see before the next message goes
    // out.
    f.inFlight = sink_.push(f.client, type, std::move(message), true);
    if (f.inFlight == 0) endFeed();  // the client is gone
    return;
  }
}

// Clears the queued flags of pending changes so a later feed can queue these devices again;
// callers check that a feed exists first.
void Server::endFeed() {
  for (const DeviceFeed::Event &e : feed_->events)
    if (Device *d = state_.devices.find(e.serial); d && !e.removed) d->queued = false;
  feed_.reset();
}

// Only the reply to the feed's current message, from the feed's client, releases the next one; any
// other reply is ignored.
void Server::pushReplied(ClientId client, uint32_t exchange) {
  if (!feed_ || feed_->client != client || feed_->inFlight != exchange) return;
  feed_->inFlight = 0;
  pumpFeed();
}

// --- Device requests ---

Answer Server::unitLoad(ClientId client, std::span<const uint8_t>) {
  // The request's 8 bytes carry nothing the server uses. A new load starts
  // over from the first device; changes already queued still follow it.
  if (feed_ && feed_->client != client) endFeed();
  // A load by the client that already owns the feed keeps its queued events.
  if (!feed_) {
    feed_.emplace();
    feed_->client = client;
  }
  // Entries are encoded in the form of the protocol of the latest logon.
  feed_->protocol = state_.logonProtocol;
  feed_->loading = true;
  feed_->cursor = 0;
  addLog(clientText(client) + " loads " + std::to_string(state_.devices.size()) + " devices");
  pumpFeed();
  return {result::kOk, {}};
}

// Both opcodes share one form: serial at 0, profile at 4, flags at 8, the password field at 12
// and, from protocol version 3 on, the comment field at 33.
Answer Server::createOrEdit(ClientId client, std::span<const uint8_t> r, bool create) {
  const std::string who = clientText(client);
  const char *what = create ? "create" : "edit";
  const bool withComment = state_.logonProtocol >= 3;
  const std::size_t expected = withComment ? kDeviceRequestLong : kDeviceRequestShort;
  // The fields are only cut out when the size matches, so subspan never reaches past a short
  // request.
  auto password = r.size() == expected ? fieldText(r.subspan(12, 21)) : std::nullopt;
  // Without the comment field a create stores an empty comment.
  auto comment = withComment && r.size() == expected ? fieldText(r.subspan(33, 101)) : std::optional<std::string_view>("");
  if (r.size() != expected || !password || !comment) {
    addLog(who + " device " + what + " refused: malformed request (" + std::to_string(r.size()) + " bytes)");
    return {result::kBadRequest, {}};
  }
  const uint32_t serial = get32(r.data()), profile = get32(r.data() + 4), flags = get32(r.data() + 8);
  DeviceStore &store = state_.devices;
  Device *existing = store.find(serial);
  if (create) {
    if (!validSerial(serial)) {
      addLog(who + " device create refused: serial number " + std::to_string(serial) + " out of range");
      return {result::kRefused, {}};
    }
    if (existing) {
      addLog(who + " device create refused: device " + serialText(serial) + " already exists");
      return {result::kExists, {}};
    }
    Device d;
    d.serial = serial;
    d.profile = profile;
    d.flags = flags;
    d.password = store.texts().intern(*password);
    d.comment = store.texts().intern(*comment);
    // A device created deactivated starts with the inactive status; otherwise with no information.
    d.status = flags & kDeactivated ? status::kDeviceInactive : status::kNoInformation;
    store.add(d);
    addLog(who + " created device " + serialText(serial));
  } else {
    if (!existing) {
      addLog(who + " device edit refused: no device " + serialText(serial));
      return {result::kUnknownSerial, {}};
    }
    existing->profile = profile;
    existing->flags = flags;
    existing->password = store.texts().intern(*password);
    // An edit in the short form keeps the device's existing comment.
    if (withComment) existing->comment = store.texts().intern(*comment);
    fleet_.reactivate(*existing, state_.hubUp, now());
    addLog(who + " edited device " + serialText(serial));
  }
  // Reached by both create and edit, so the feed carries new and edited devices alike.
  deviceChanged(serial);
  return {result::kOk, {}};
}

Answer Server::unitCreate(ClientId client, std::span<const uint8_t> r) { return createOrEdit(client, r, true); }
Answer Server::unitEdit(ClientId client, std::span<const uint8_t> r) { return createOrEdit(client, r, false); }

// The request is a bare 4-byte serial.
Answer Server::unitDelete(ClientId client, std::span<const uint8_t> r) {
  const std::string who = clientText(client);
  if (r.size() != 4) {
    addLog(who + " device delete refused: malformed request (" + std::to_string(r.size()) + " bytes)");
    return {result::kBadRequest, {}};
  }
  const uint32_t serial = get32(r.data());
  if (!state_.devices.find(serial)) {
    addLog(who + " device delete refused: no device " + serialText(serial));
    return {result::kUnknownSerial, {}};
  }
  // Removes the device and queues its removal for the feed.
  deviceRemoved(serial);
  addLog(who + " deleted device " + serialText(serial));
  return {result::kOk, {}};
}

// Protocols 1 and 2 send the fixed 506-byte form; from version 3 on each entry is serial, profile,
// an enabled byte, a comment length byte and that many comment bytes, so an entry takes 10 bytes
// plus its comment.
Answer Server::unitImport(ClientId client, std::span<const uint8_t> r) {
  const std::string who = clientText(client);
  struct Entry {
    uint32_t serial, profile;
    bool enabled;
    std::string_view comment;
  };
  std::vector<Entry> entries;
  // The old form has no enabled byte or comment, so its entries are always enabled with an empty
  // comment.
  bool overwrite = false, withDetails = state_.logonProtocol >= 3, wellFormed = true;
  if (!withDetails) {
    // Always 506 bytes: count, overwrite flag, up to 63 serial/profile pairs.
    wellFormed = r.size() == kImportRequestOld && r[0] <= kImportMaxOld;
    // With count 2 the pairs sit at offsets 2 and 10; bytes after the last counted pair are
    // ignored.
    if (wellFormed) {
      overwrite = r[1] != 0;
      for (std::size_t i = 0; i < r[0]; ++i)
        entries.push_back({get32(&r[2 + i * 8]), get32(&r[6 + i * 8]), true, {}});
    }
  } else {
    // Version 3 has a u8 count and the overwrite byte (2 bytes); later versions a u16 count and
    // the overwrite byte at offset 2 (3 bytes).
    const std::size_t header = state_.logonProtocol == 3 ? 2 : 3;
    wellFormed = r.size() >= header;
    const std::size_t count = !wellFormed ? 0 : header == 2 ? r[0] : get16(r.data());
    if (wellFormed) overwrite = r[header - 1] != 0;
    std::size_t at = header;
    for (std::size_t i = 0; wellFormed && i < count; ++i) {
      // The first test guards the read of the length byte at offset 9, the second the comment it
      // announces.
      if (at + 10 > r.size() || at + 10 + r[at + 9] > r.size()) {
        wellFormed = false;
        break;
      }
      const auto *text = reinterpret_cast<const char *>(&r[at + 10]);
      entries.push_back({get32(&r[at]), get32(&r[at + 4]), r[at + 8] != 0,
                         cutUtf8(std::string_view(text, r[at + 9]), device_form::kMaxComment)});
      at += 10 + r[at + 9];
    }
    // Bytes left after the last counted entry make the request malformed.
    wellFormed = wellFormed && at == r.size();
  }
  if (!wellFormed) {
    addLog(who + " device import refused: malformed request (" + std::to_string(r.size()) + " bytes)");
    return {result::kBadRequest, {}};
  }
  // Every serial is checked before any device changes, so one bad serial leaves the store
  // untouched.
  for (const Entry &e : entries) {
    if (!validSerial(e.serial)) {
      addLog(who + " device import refused: serial number " + std::to_string(e.serial) + " out of range");
      return {result::kRefused, {}};
    }
  }
  DeviceStore &store = state_.devices;
  std::size_t added = 0, replaced = 0, kept = 0;
  for (const Entry &e : entries) {
    // A serial listed twice is added by its first entry; the second then finds it and counts as
    // kept or overwritten.
    if (Device *d = store.find(e.serial)) {
      if (!overwrite) {
        ++kept;
        continue;
      }
      d->profile = e.profile;
      if (withDetails) {
        // Only the deactivated bit follows the enabled byte; every other flag of the device stays.
        d->flags = e.enabled ? d->flags & ~kDeactivated : d->flags | kDeactivated;
        d->comment = store.texts().intern(e.comment);
        fleet_.reactivate(*d, state_.hubUp, now());
      }
      ++replaced;
    } else {
      Device fresh;
      fresh.serial = e.serial;
      fresh.profile = e.profile;
      // New devices get no password; in the old form they are always enabled.
      fresh.flags = e.enabled ? 0 : kDeactivated;
      fresh.comment = store.texts().intern(e.comment);
      fresh.status = e.enabled ? status::kNoInformation : status::kDeviceInactive;
      store.add(fresh);
      ++added;
    }
    // Kept devices skip this, so only added or overwritten devices reach the feed.
    deviceChanged(e.serial);
  }
  addLog(who + " imported " + std::to_string(entries.size()) + " devices: " + std::to_string(added) + " new, " +
         std::to_string(replaced) + " overwritten, " + std::to_string(kept) + " kept");
  return {result::kOk, {}};
}

// Used by opcodes 55, 58, 59 and 60, which exist only in protocol version 1.
Answer Server::unitListFirstForm(ClientId client, std::span<const uint8_t> r, uint8_t action, uint16_t opcode) {
  // Protocol version 1 has one opcode per action: u8 count, then the serials.
  if (state_.logonProtocol != 1) {
    addLog(clientText(client) + " sent opcode " + std::to_string(opcode) + ", unknown in protocol version " +
           std::to_string(state_.logonProtocol));
    return {result::kUnknownOpcode, {}};
  }
  // Example: count 3 needs 1 + 3 * 4 = 13 bytes; r.empty is tested first so r[0] is never read
  // from an empty request.
  if (r.empty() || r.size() != 1 + std::size_t{r[0]} * 4) {
    addLog(clientText(client) + " device " + kActionNames[action] + " refused: malformed request");
    return {result::kBadRequest, {}};
  }
  return applyToList(client, action, r.subspan(1));
}

Answer Server::unitReset1(ClientId c, std::span<const uint8_t> r) { return unitListFirstForm(c, r, kReset, 55); }
Answer Server::unitForceApp1(ClientId c, std::span<const uint8_t> r) { return unitListFirstForm(c, r, kForceApp, 58); }
Answer Server::unitForceFw1(ClientId c, std::span<const uint8_t> r) { return unitListFirstForm(c, r, kForceFirmware, 59); }
Answer Server::unitForceMonitor1(ClientId c, std::span<const uint8_t> r) {
  return unitListFirstForm(c, r, kForceMonitor, 60);
}

// Action values above kForceMonitor are refused, and forced file transfer only from version 3 on.
Answer Server::unitList(ClientId client, std::span<const uint8_t> r) {
  // From protocol version 2 on: u8 action, u8 count, then the serials.
  if (state_.logonProtocol < 2) {
    addLog(clientText(client) + " sent opcode 56, unknown in protocol version 1");
    return {result::kUnknownOpcode, {}};
  }
  // r.size() >= 2 is tested before r[0], and r[1] is read only when known holds.
  const bool known = r.size() >= 2 && r[0] <= kForceMonitor && (r[0] != kForceFile || state_.logonProtocol >= 3);
  if (!known || r.size() != 2 + std::size_t{r[1]} * 4) {
    addLog(clientText(client) + " device list request refused: malformed request or unknown action");
    return {result::kBadRequest, {}};
  }
  return applyToList(client, r[0], r.subspan(2));
}

// Every serial is looked up before any action, so one unknown serial changes nothing.
Answer Server::applyToList(ClientId client, uint8_t action, std::span<const uint8_t> serials) {
  // All or nothing: one unknown serial refuses the whole request.
  DeviceStore &store = state_.devices;
  // The callers have already checked that the serial bytes are a multiple of 4.
  const std::size_t count = serials.size() / 4;
  for (std::size_t i = 0; i < count; ++i) {
    const uint32_t serial = get32(&serials[i * 4]);
    if (!store.find(serial)) {
      addLog(clientText(client) + " device " + kActionNames[action] + " refused: no device " + serialText(serial));
      return {result::kUnknownSerial, {}};
    }
  }
  // One timestamp for the whole request, so every listed device gets the same time.
  const uint32_t t = now();
  for (std::size_t i = 0; i < count; ++i) {
    const uint32_t serial = get32(&serials[i * 4]);
    Device &d = *store.find(serial);
    bool changed = false;
    switch (action) {
      case kReset: changed = fleet_.reset(d, t); break;
      case kRefresh: changed = fleet_.refresh(d, t); break;
      case kForceApp: changed = fleet_.force(d, transfer::kApplication, t); break;
      case kForceFirmware: changed = fleet_.force(d, transfer::kSystem, t); break;
      case kForceFile: changed = fleet_.force(d, transfer::kFile, t); break;
      case kForceRuntime: changed = fleet_.force(d, transfer::kRuntime, t); break;
      default: changed = fleet_.force(d, transfer::kMonitor, t); break;
    }
    // Only devices the fleet actually changed go to the feed; a serial listed twice gets the
    // action twice.
    if (changed) deviceChanged(serial);
  }
  addLog(clientText(client) + " asked for a " + kActionNames[action] + " of " + std::to_string(count) + " device(s)");
  return {result::kOk, {}};
}

// --- The fleet and control commands ---

std::size_t Server::fleetUpdates(std::size_t count) {
  // Runs count fleet steps at one timestamp; each step changes at most one device, and the result
  // counts the steps that did.
  std::size_t changed = 0;
  const uint32_t t = now();
  for (std::size_t i = 0; i < count; ++i) {
    if (auto serial = fleet_.update(state_.hubUp, t)) {
      deviceChanged(*serial);
      ++changed;
    }
  }
  return changed;
}

// False only for an unknown serial; true even when the fleet step changes nothing.
bool Server::touchDevice(uint32_t serial) {
  Device *d = state_.devices.find(serial);
  if (!d) return false;
  if (fleet_.advance(*d, state_.hubUp, now())) deviceChanged(serial);
  return true;
}

// Nothing for an unknown serial; otherwise the numbers, the application name and the comment on
// one line.
std::optional<std::string> Server::describeDevice(uint32_t serial) const {
  const DeviceStore &store = state_.devices;
  const auto pos = store.position(serial);
  if (!pos) return std::nullopt;
  const Device &d = store.at(*pos);
  char numbers[256];
  std::snprintf(numbers, sizeof numbers,
                "serial=%09u profile=%u flags=0x%08X appver=%u target=%u system=%d runtime=%d monitor=%d status=%u "
                "progress=%u hub=%u time=%u",
                d.serial, d.profile, d.flags, d.appVersion, d.target, d.system, d.runtime, d.monitor, d.status,
                d.progress, d.hub, d.time);
  // The device password is a secret: it is never shown.
  return std::string(numbers) + " app=" + std::string(store.text(d.appName)) +
         " comment=" + std::string(store.text(d.comment));
}

// An empty result means success; any other result is the error text and leaves the device as it
// was.
std::string Server::setDevice(uint32_t serial, std::string_view settings) {
  Device *d = state_.devices.find(serial);
  if (!d) return "no device " + std::to_string(serial);
  // Settings go into a copy, written back only after the whole line parsed, so a bad setting
  // halfway changes nothing.
  Device changed = *d;
  TextPool &texts = state_.devices.texts();
  // Example: "profile=3 flags=0x4 comment=spare unit" sets profile 3, flags 4 and the comment
  // "spare unit".
  while (!(settings = trim(settings)).empty()) {
    const auto eq = settings.find('=');
    if (eq == std::string_view::npos) return "expected FIELD=VALUE, not '" + std::string(settings) + "'";
    const std::string_view key = settings.substr(0, eq);
    // The comment is the last setting on a line, so it may hold spaces.
    if (key == "comment") {  // the rest of the line
      changed.comment = texts.intern(cutUtf8(settings.substr(eq + 1), device_form::kMaxComment));
      break;
    }
    const auto space = settings.find(' ', eq);
    // The value runs up to the next space, or to the end of the line.
    const std::string_view value = settings.substr(eq + 1, space == std::string_view::npos ? space : space - eq - 1);
    // The rest keeps its leading space, which the loop's trim removes.
    settings = space == std::string_view::npos ? std::string_view{} : settings.substr(space);
    // "0x" values are read as hexadecimal and must be consumed whole and lie in range; other
    // values go to parseInteger with the same bounds.
    auto number = [&](long long min, long long max) -> std::optional<long long> {
      if (value.starts_with("0x")) {
        long long v = 0;
        auto [ptr, ec] = std::from_chars(value.data() + 2, value.data() + value.size(), v, 16);
        if (ec != std::errc() || ptr != value.data() + value.size() || v < min || v > max) return std::nullopt;
        return v;
      }
      return parseInteger(value, min, max);
    };
    std::optional<long long> n;
    if (key == "app") {
      changed.appName = texts.intern(cutUtf8(value, device_form::kMaxAppName));
      continue;
    }
    if (key == "password") {
      changed.password = texts.intern(cutUtf8(value, device_form::kMaxPassword));
      continue;
    }
    // system, runtime and monitor accept up to 0xFFFFFFFF and wrap into int32, so
    // "system=0xFFFFFFFF" stores -1.
    if (key == "profile" && (n = number(0, 0xFFFFFFFFLL))) changed.profile = static_cast<uint32_t>(*n);
    else if (key == "flags" && (n = number(0, 0xFFFFFFFFLL))) changed.flags = static_cast<uint32_t>(*n);
    else if (key == "appver" && (n = number(0, 65535))) changed.appVersion = static_cast<uint16_t>(*n);
    else if (key == "target" && (n = number(0, 65535))) changed.target = static_cast<uint16_t>(*n);
    else if (key == "system" && (n = number(INT32_MIN, 0xFFFFFFFFLL))) changed.system = static_cast<int32_t>(*n);
    else if (key == "runtime" && (n = number(INT32_MIN, 0xFFFFFFFFLL))) changed.runtime = static_cast<int32_t>(*n);
    else if (key == "monitor" && (n = number(INT32_MIN, 0xFFFFFFFFLL))) changed.monitor = static_cast<int32_t>(*n);
    else if (key == "status" && (n = number(0, 65535))) changed.status = static_cast<uint16_t>(*n);
    else if (key == "progress" && (n = number(0, 255))) changed.progress = static_cast<uint8_t>(*n);
    else if (key == "hub" && (n = number(0, 255))) changed.hub = static_cast<uint8_t>(*n);
    else if (key == "time" && (n = number(0, 0xFFFFFFFFLL))) changed.time = static_cast<uint32_t>(*n);
    else return "bad setting '" + std::string(key) + "=" + std::string(value) + "'";
  }
  *d = changed;
  // The feed hears of the device once, after all settings are applied.
  deviceChanged(serial);
  return {};
}

// --- File list ---

Answer Server::fileList(ClientId client, std::span<const uint8_t> r) {
  const std::string who = clientText(client);
  // The folder field is the 191 bytes after the listing kind; a request of another size is
  // malformed.
  auto folder = r.size() == kFileListRequest ? fieldText(r.subspan(1)) : std::nullopt;
  if (!folder || r[0] > listing::kFolders) {
    addLog(who + " file list refused: malformed request");
    return {result::kBadRequest, {}};
  }
  // Nothing when the folder is unknown; an empty listing is still a success.
  auto entries = state_.files.list(r[0], *folder);
  if (!entries) {
    addLog(who + " file list refused: no folder '" + std::string(*folder) + "'");
    return {result::kUnknownFolder, {}};
  }
  const int protocol = state_.logonProtocol;
  // The listing form follows the logon's protocol, and the answer gives the number of entries.
  for (ListingMessage &m : encodeListing(protocol, *entries)) sink_.push(client, m.type, std::move(m.data), false);
  std::vector<uint8_t> response(4);
  put32(response.data(), static_cast<uint32_t>(entries->size()));
  // From version 4 on the listing follows as messages that end with the total.
  return {protocol >= 4 ? result::kListingFollows : result::kOk, std::move(response)};
}

}  // namespace upl::sim

namespace upl::sim {
namespace {

// Used in log lines and refusal texts: profile 5 named "Night" gives profile 5 "Night".
std::string profileText(const Profile &p) { return "profile " + std::to_string(p.id) + " \"" + p.name + "\""; }

// The major number of a firmware version: hundredths on two-number targets,
// the top byte of a packed version on the others.
uint32_t firmwareMajor(uint32_t version, uint16_t target) {
  // On a two-number target 4512 gives 45; on the others a packed version 0x00050203 gives 5.
  return twoNumberTarget(target) ? version / 100 : (version >> 16) & 0xFF;
}

// 45000 seconds gives "12:30": 45000 / 3600 = 12 and 1800 / 60 = 30.
std::string timeOfDay(int32_t seconds) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d", seconds / 3600, seconds % 3600 / 60);
  return text;
}

}  // namespace

// --- Profiles ---

Answer Server::profileCreate(ClientId client, std::span<const uint8_t> r) { return storeProfile(client, r, false); }
Answer Server::profileEdit(ClientId client, std::span<const uint8_t> r) { return storeProfile(client, r, true); }

// The first decode against an empty profile checks the form and gives the id; with protocols
// before 6 an edit decodes a second time onto the stored profile.
Answer Server::storeProfile(ClientId client, std::span<const uint8_t> r, bool editOpcode) {
  const std::string who = clientText(client);
  const int protocol = state_.logonProtocol;
  std::string why;
  auto p = profile_form::decode(protocol, r, Profile{}, &why);
  // With the section form a create and an edit share opcode 32: an edit names its profile.
  const bool create = !editOpcode && (protocol < 6 || !p || p->id == 0);
  const char *what = create ? "create" : "edit";
  if (!p) {
    addLog(who + " profile " + what + " refused: malformed request (" + std::to_string(r.size()) + " bytes, " + why +
           ")");
    return {result::kBadRequest, {}};
  }
  // An edit of an id the store lacks is refused before the profile is checked.
  if (!create) {
    const Profile *stored = state_.profiles.find(p->id);
    if (!stored) {
      addLog(who + " profile edit refused: no profile " + std::to_string(p->id));
      return {profile_result::kUnknownProfile, {}};
    }
    // Older forms carry only part of a profile: the rest stays as it was.
    if (protocol < 6) p = profile_form::decode(protocol, r, *stored, &why);
  }
  // The checked profile is what is stored, so store and check agree on every field.
  if (const uint16_t refusal = checkProfile(*p, create, why); refusal != 0) {
    addLog(who + " profile " + what + " refused: " + why + " (result " + std::to_string(refusal) + ")");
    return {refusal, {}};
  }
  // A create gets the next id from the store; an edit replaces the profile of its id.
  const Profile &stored = create ? state_.profiles.add(std::move(*p)) : state_.profiles.replace(std::move(*p));
  addLog(who + (create ? " created " : " edited ") + profileText(stored));
  pushProfile(stored);
  return {result::kOk, {}};
}

// The checks run in this order and the first failure decides the result; create and edit number
// the same refusal differently, except kEditIncompatible, which only edits reach.
uint16_t Server::checkProfile(const Profile &p, bool create, std::string &why) const {
  using namespace profile_result;
  const ProfileStore &profiles = state_.profiles;
  // Ids start at 1, so 0 excludes no profile when a create looks for clashes.
  const uint32_t self = create ? 0 : p.id;
  if (profiles.named(p.name, self)) {
    why = "the name \"" + p.name + "\" is in use";
    return create ? kCreateNameInUse : kEditNameInUse;
  }
  if (p.flags & profile_flag::kTargetDefault) {
    if (const Profile *other = profiles.defaultFor(profileTarget(p), self)) {
      why = profileText(*other) + " is the default for target " + std::to_string(profileTarget(p));
      return create ? kCreateDefaultTaken : kEditDefaultTaken;
    }
  }
  using Kind = FileEntry::Kind;
  // The path must exist in the file store and its kind pass the test.
  auto isA = [this](const std::string &path, auto test) {
    auto entry = state_.files.find(path);
    return entry && test(entry->kind);
  };
  // A transfer source is a file (any kind); a folder to synchronise is a folder.
  if (!p.file.source.empty() && !isA(p.file.source, [](Kind k) { return k != Kind::Folder; })) {
    why = "no file '" + p.file.source + "' to transfer";
    return create ? kCreateFileSource : kEditFileSource;
  }
  // A missing folder uses the same result codes as a missing transfer file.
  if (!p.folder.source.empty() && !isA(p.folder.source, [](Kind k) { return k == Kind::Folder; })) {
    why = "no folder '" + p.folder.source + "' to synchronise";
    return create ? kCreateFileSource : kEditFileSource;
  }
  if (!p.app.file.empty() && !isA(p.app.file, [](Kind k) { return k == Kind::Application; })) {
    why = "no application file '" + p.app.file + "'";
    return create ? kCreateAppFile : kEditAppFile;
  }
  for (const FirmwareSection *s : {&p.system, &p.runtime, &p.monitor}) {
    if (!s->file.empty() && !isA(s->file, [](Kind k) { return k == Kind::Firmware; })) {
      why = "no firmware file '" + s->file + "'";
      return create ? kCreateFirmwareFile : kEditFirmwareFile;
    }
  }
  // Creates, and edits whose system firmware section gives no system version, are not checked
  // against devices.
  if (create || p.system.system == 0) return 0;
  // The application in a device runs on system firmware of the major version
  // it has now. An edit may not send a device of this profile that runs an
  // application a system firmware of another major version, unless the
  // profile gives it a new application along with it.
  const DeviceStore &devices = state_.devices;
  for (std::size_t i = 0; i < devices.size(); ++i) {
    const Device &d = devices.at(i);
    // Skipped: devices of other profiles, devices with no application name and version 0, and
    // devices whose system version is 0.
    if (d.profile != p.id || (d.appName == 0 && d.appVersion == 0) || d.system == 0) continue;
    // The transfer bits profileOffers gives this device under the edited profile.
    const uint8_t offers = profileOffers(p, d, devices.text(d.appName), 0);
    if (!(offers & transfer::kSystem) || (offers & transfer::kApplication)) continue;
    // Compared on the device's own target: on a two-number target a device at 4512 and a profile
    // at 4601 give majors 45 and 46, and the edit is refused.
    if (firmwareMajor(static_cast<uint32_t>(d.system), d.target) != firmwareMajor(p.system.system, d.target)) {
      char serial[16];
      std::snprintf(serial, sizeof serial, "%09u", d.serial);
      why = std::string("the application of device ") + serial + " cannot run with the system firmware";
      return kEditIncompatible;
    }
  }
  return 0;
}

// Each reader gets the record in the form of the logon's protocol, encoded anew for each reader.
void Server::pushProfile(const Profile &p) {
  for (ClientId reader : state_.profileReaders)
    for (auto &m : profile_form::encodeMessages(state_.logonProtocol, {&p}))
      sink_.push(reader, message::kProfileData, std::move(m), false);
}

// The request is a bare 4-byte id.
Answer Server::profileDelete(ClientId client, std::span<const uint8_t> r) {
  const std::string who = clientText(client);
  if (r.size() != 4) {
    addLog(who + " profile delete refused: malformed request (" + std::to_string(r.size()) + " bytes)");
    return {result::kBadRequest, {}};
  }
  const uint32_t id = get32(r.data());
  const Profile *p = state_.profiles.find(id);
  if (!p) {
    addLog(who + " profile delete refused: no profile " + std::to_string(id));
    return {profile_result::kUnknownProfile, {}};
  }
  // Devices keep the number of a deleted profile and follow none.
  addLog(who + " deleted " + profileText(*p));
  // The log line above uses p, which points into the store, so it is written before the removal.
  state_.profiles.remove(id);
  std::vector<uint8_t> data(4);
  put32(data.data(), id);
  // The same 4-byte id goes to every profile reader.
  for (ClientId reader : state_.profileReaders) sink_.push(reader, message::kProfileDeleted, data, false);
  return {result::kOk, {}};
}

Answer Server::profileCount(ClientId, std::span<const uint8_t>) {
  std::vector<uint8_t> response(4);
  put32(response.data(), static_cast<uint32_t>(state_.profiles.size()));
  return {result::kOk, std::move(response)};
}

// Answers kOk with no data; the profile count comes from opcode 37.
Answer Server::profileLoad(ClientId client, std::span<const uint8_t>) {
  // The request's 8 bytes carry nothing the server uses. Every profile
  // follows the answer; afterwards every change.
  std::vector<const Profile *> all;
  // The map walks ids in ascending order, so profiles go out in that order.
  for (const auto &[id, p] : state_.profiles.all()) all.push_back(&p);
  for (auto &m : profile_form::encodeMessages(state_.logonProtocol, all))
    sink_.push(client, message::kProfileData, std::move(m), false);
  state_.profileReaders.insert(client);
  addLog(clientText(client) + " loads " + std::to_string(all.size()) + " profiles");
  return {result::kOk, {}};
}

// An empty result means success; settings work as in setDevice, on a copy, and the result passes
// the edit checks before it replaces the stored profile.
std::string Server::setProfile(uint32_t id, std::string_view settings) {
  const Profile *stored = state_.profiles.find(id);
  if (!stored) return "no profile " + std::to_string(id);
  // The copy keeps the stored id, so the checks treat it as an edit of that profile.
  Profile changed = *stored;
  while (!(settings = trim(settings)).empty()) {
    const auto eq = settings.find('=');
    if (eq == std::string_view::npos) return "expected FIELD=VALUE, not '" + std::string(settings) + "'";
    const std::string_view key = settings.substr(0, eq);
    // The name takes the rest of the line and must have 1 to 64 bytes after trimming.
    if (key == "name") {  // the rest of the line
      changed.name = std::string(trim(settings.substr(eq + 1)));
      if (changed.name.empty() || changed.name.size() > 64) return "a name has 1 to 64 bytes";
      break;
    }
    const auto space = settings.find(' ', eq);
    const std::string_view value = settings.substr(eq + 1, space == std::string_view::npos ? space : space - eq - 1);
    settings = space == std::string_view::npos ? std::string_view{} : settings.substr(space);
    // Like setDevice's numbers: hexadecimal after "0x", otherwise parseInteger, up to 0xFFFFFFFF.
    if (key == "flags") {
      std::optional<long long> n;
      if (value.starts_with("0x")) {
        long long v = 0;
        auto [ptr, ec] = std::from_chars(value.data() + 2, value.data() + value.size(), v, 16);
        if (ec == std::errc() && ptr == value.data() + value.size() && v <= 0xFFFFFFFFLL) n = v;
      } else {
        n = parseInteger(value, 0, 0xFFFFFFFFLL);
      }
      if (!n) return "bad setting 'flags=" + std::string(value) + "'";
      changed.flags = static_cast<uint32_t>(*n);
    } else if (key == "window") {
      // HH:MM-HH:MM in whole minutes, or none.
      auto minutes = [](std::string_view t) -> std::optional<int32_t> {
        // Example: "08:00-17:30" gives 28800 and 63000 seconds; a value with no dash has no stop,
        // so it is refused.
        const auto colon = t.find(':');
        if (colon == std::string_view::npos) return std::nullopt;
        auto h = parseInteger(t.substr(0, colon), 0, 23), m = parseInteger(t.substr(colon + 1), 0, 59);
        if (!h || !m) return std::nullopt;
        return static_cast<int32_t>(*h * 3600 + *m * 60);
      };
      const auto dash = value.find('-');
      // "none" clears the window by setting both ends to -1.
      if (value == "none") {
        changed.timeStart = changed.timeStop = -1;
      } else if (auto a = minutes(value.substr(0, dash)), b = dash == std::string_view::npos
                                                                   ? std::nullopt
                                                                   : minutes(value.substr(dash + 1));
                 a && b) {
        changed.timeStart = *a;
        changed.timeStop = *b;
      } else {
        return "bad setting 'window=" + std::string(value) + "' (HH:MM-HH:MM or none)";
      }
    } else {
      return "bad setting '" + std::string(key) + "=" + std::string(value) + "'";
    }
  }
  // why receives the reason text of a refusal.
  std::string why;
  if (const uint16_t refusal = checkProfile(changed, false, why); refusal != 0)
    return "refused: " + why + " (result " + std::to_string(refusal) + ")";
  // Replaced only after every setting parsed and the checks passed.
  const Profile &now = state_.profiles.replace(std::move(changed));
  addLog("control edited " + profileText(now));
  pushProfile(now);
  return {};
}

// Nothing for an unknown id; otherwise one line giving the profile's settings and the number of
// devices that use it.
std::optional<std::string> Server::describeProfile(uint32_t id) const {
  const Profile *p = state_.profiles.find(id);
  if (!p) return std::nullopt;
  std::size_t devices = 0;
  // Counts the devices whose profile number is this id.
  for (std::size_t i = 0; i < state_.devices.size(); ++i) devices += state_.devices.at(i).profile == id;
  char numbers[160];
  std::snprintf(numbers, sizeof numbers, "id=%u flags=0x%08X target=%u devices=%zu window=", p->id, p->flags,
                profileTarget(*p), devices);
  std::string s = numbers;
  // Both ends print as HH:MM, so a window of 28800 to 63000 shows "08:00-17:30".
  s += hasWindow(*p) ? timeOfDay(p->timeStart) + "-" + timeOfDay(p->timeStop) : std::string("none");
  // The device password is a secret: only whether there is one is shown.
  s += std::string(" key=") + (p->unitKey.empty() ? "none" : "set");
  auto version = [](uint32_t v) { return std::to_string(v); };
  if (!p->app.file.empty())
    s += " app=" + p->app.file + "," + p->app.name + "," + version(p->app.version) + "," + version(p->app.flags);
  const std::pair<const char *, const FirmwareSection *> firmware[] = {
      {"system", &p->system}, {"runtime", &p->runtime}, {"monitor", &p->monitor}};
  for (const auto &[label, f] : firmware) {
    if (f->file.empty()) continue;
    s += std::string(" ") + label + "=" + f->file + "," + version(f->target) + "," + version(f->flags);
  }
  if (!p->file.source.empty()) s += " file=" + p->file.source + "," + p->file.dest;
  if (!p->folder.source.empty()) s += " folder=" + p->folder.source + "," + version(p->folder.media);
  // The name goes last so a reader can take everything after "name=" even when it holds spaces.
  return s + " name=" + p->name;  // last: the name may hold spaces
}

}  // namespace upl::sim
