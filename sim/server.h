// The simulated deployment server: its state, its opcode table and its log.
// It knows its clients only by the ids the hub gives them and reaches them only
// through a PushSink. Everything here runs on the simulator's I/O thread.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <random>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sim/devices.h"
#include "sim/file_store.h"
#include "sim/fleet.h"
#include "sim/profiles.h"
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
  // Returns the message's exchange handle (0: no such client).
  virtual uint32_t push(ClientId client, uint16_t messageType, std::vector<uint8_t> data, bool awaitsReply) = 0;
};

struct ServerState {
  // Logon.
  std::string password;
  int serverVersion = 0;    // reported at the next logon
  int protocolVersion = 6;  // reported at the next logon
  std::optional<ClientId> loggedOn;  // one client at a time
  int logonProtocol = 1;             // the version reported at the current logon: it picks the wire forms

  // Behaviour switches set by control commands.
  uint16_t refuseWith = 0;  // 0, or the result every logon gets (1 or 5)
  bool denySelf = false;    // self transactions answered with result 1

  // Log.
  ServerLog log;
  std::set<ClientId> logReaders;  // clients that loaded the log get every new line

  // Server status items: the hubs and whether each is connected (1) or not (0).
  std::vector<std::string> hubNames;
  std::vector<uint8_t> hubUp;
  // How the hub status request is answered: with its items, with the count
  // but no items (lost items), or refused with result 1.
  enum class HubItems { Send, Withhold, Refuse } hubItems = HubItems::Send;

  std::mt19937 random;

  // Devices.
  DeviceStore devices;
  unsigned churn = 0;  // fleet updates a second (driven by the simulator's timer)

  // The file store.
  FileStore files;

  // Profiles.
  ProfileStore profiles;
  std::set<ClientId> profileReaders;  // clients that loaded the profiles get every change
};

// The device stream of the client that loaded the devices: the rest of the
// load, then every change (type 49) and removal (type 50), one message at a
// time, each sent when the client answered the one before.
struct DeviceFeed {
  struct Event {
    uint32_t serial;
    bool removed;
  };
  ClientId client = 0;
  int protocol = 1;
  bool loading = false;
  std::size_t cursor = 0;  // load position in the device store
  uint32_t inFlight = 0;   // exchange handle of the message awaiting its reply, 0 = none
  std::deque<Event> events;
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
  // The client answered a pushed message that awaited its reply.
  void pushReplied(ClientId client, uint32_t exchange);

  // The fleet: count updates now. Returns how many devices changed.
  std::size_t fleetUpdates(std::size_t count);
  // One step of one device's life; false when it is not known.
  bool touchDevice(uint32_t serial);
  // Applies "field=value" settings to a device (control command "set");
  // an empty text on success, else what is wrong.
  std::string setDevice(uint32_t serial, std::string_view settings);
  // One line describing a device, or nothing.
  std::optional<std::string> describeDevice(uint32_t serial) const;
  // Connects or disconnects a hub by name; false when there is no such hub.
  bool setHub(std::string_view name, bool connected);
  // Takes a hub out of the server's list (its devices keep their hub numbers).
  bool removeHub(std::string_view name);
  // One line describing a profile (never its device password), or nothing.
  std::optional<std::string> describeProfile(uint32_t id) const;
  // Applies "field=value" settings to a profile (control command
  // "profile-set"), checked as an edit and pushed to the clients that loaded
  // the profiles; an empty text on success, else what is wrong.
  std::string setProfile(uint32_t id, std::string_view settings);
  std::size_t movingDevices() const { return fleet_.moving(); }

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
  Answer hubStatus(ClientId client, std::span<const uint8_t> request);
  Answer unitLoad(ClientId client, std::span<const uint8_t> request);
  Answer unitCreate(ClientId client, std::span<const uint8_t> request);
  Answer unitEdit(ClientId client, std::span<const uint8_t> request);
  Answer unitDelete(ClientId client, std::span<const uint8_t> request);
  Answer unitImport(ClientId client, std::span<const uint8_t> request);
  Answer unitListFirstForm(ClientId client, std::span<const uint8_t> request, uint8_t action, uint16_t opcode);
  Answer unitReset1(ClientId client, std::span<const uint8_t> request);
  Answer unitForceApp1(ClientId client, std::span<const uint8_t> request);
  Answer unitForceFw1(ClientId client, std::span<const uint8_t> request);
  Answer unitForceMonitor1(ClientId client, std::span<const uint8_t> request);
  Answer unitList(ClientId client, std::span<const uint8_t> request);
  Answer fileList(ClientId client, std::span<const uint8_t> request);
  Answer profileCreate(ClientId client, std::span<const uint8_t> request);
  Answer profileEdit(ClientId client, std::span<const uint8_t> request);
  Answer profileDelete(ClientId client, std::span<const uint8_t> request);
  Answer profileCount(ClientId client, std::span<const uint8_t> request);
  Answer profileLoad(ClientId client, std::span<const uint8_t> request);

  Answer storeProfile(ClientId client, std::span<const uint8_t> request, bool editOpcode);
  // 0 when the profile may be stored, else the result code (and what is wrong).
  uint16_t checkProfile(const Profile &p, bool create, std::string &why) const;
  void pushProfile(const Profile &p);

  Answer createOrEdit(ClientId client, std::span<const uint8_t> request, bool create);
  Answer applyToList(ClientId client, uint8_t action, std::span<const uint8_t> serials);

  // A device changed: the feed sends it (now or after the load reaches it).
  void deviceChanged(uint32_t serial);
  void deviceRemoved(uint32_t serial);
  void pumpFeed();
  void endFeed();

  void endLogon(ClientId client);
  uint32_t now() const;

  ServerState state_;
  Fleet fleet_;
  std::optional<DeviceFeed> feed_;
  PushSink &sink_;
  std::function<uint32_t()> clock_;
  std::function<void(std::string_view)> trace_;
};

}  // namespace upl::sim
