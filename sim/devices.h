// The server's device store and the device wire forms it pushes.
//
// A fleet of a million devices must fit in memory: a device is a compact
// record of numbers, and its three texts (password, application name, comment)
// are ids into a pool of distinct texts. Serial numbers are found through an
// open-addressing hash index. Everything here runs on the simulator's I/O thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace upl::sim {

// Device flag: the device is deactivated.
inline constexpr uint32_t kDeactivated = 0x10000;
// Hub number of a device that is reached through no hub.
inline constexpr uint8_t kNoHub = 255;
// Seconds from 1970-01-01 to 1980-01-01: the device forms from version 3 on
// count their time stamps from 1980.
inline constexpr uint32_t kEpoch1980 = 315532800;

// Device status codes.
namespace status {
inline constexpr uint16_t kNoInformation = 0;
inline constexpr uint16_t kNotConnected = 1;
inline constexpr uint16_t kUpToDate = 2;
inline constexpr uint16_t kProfileInactive = 3;
inline constexpr uint16_t kDeviceInactive = 4;
inline constexpr uint16_t kTransferPending = 5;
inline constexpr uint16_t kTransferringApplication = 6;
inline constexpr uint16_t kTransferringFirmware = 7;
inline constexpr uint16_t kWaitForReset = 8;
inline constexpr uint16_t kTransferWaiting = 9;
inline constexpr uint16_t kTransferringFile = 10;
inline constexpr uint16_t kSynchronizingFolder = 11;
inline constexpr uint16_t kWaitForFolderSync = 12;
inline constexpr uint16_t kFirstFailure = 30;  // 30 to 39: a transfer failed
inline constexpr uint16_t kLastFailure = 39;
}  // namespace status

// Kinds of transfer a device can be asked for, as bits of Device::wanted.
namespace transfer {
inline constexpr uint8_t kApplication = 0x01;
inline constexpr uint8_t kSystem = 0x02;  // system firmware (the firmware of two-number targets too)
inline constexpr uint8_t kRuntime = 0x04;
inline constexpr uint8_t kMonitor = 0x08;
inline constexpr uint8_t kFile = 0x10;
inline constexpr uint8_t kFolder = 0x20;
}  // namespace transfer

struct Device {
  uint32_t serial = 0;
  uint32_t profile = 0;
  uint32_t flags = 0;
  int32_t system = 0;
  int32_t runtime = 0;
  int32_t monitor = 0;
  uint32_t time = 0;  // of the status, seconds since 1970, 0 = never
  uint32_t password = 0, appName = 0, comment = 0;  // TextPool ids
  uint16_t appVersion = 0;
  uint16_t target = 0;
  uint16_t status = 0;
  uint8_t progress = 0;
  uint8_t hub = kNoHub;
  // Simulation state, never sent.
  uint8_t wanted = 0;     // transfer bits the device was forced to take (its profile's offers are worked out live)
  uint8_t done = 0;       // one-off transfers of its profile done (file, folder, firmware of unknown version)...
  uint32_t doneRevision = 0;  // ...for this revision of the profile (ProfileStore::revision)
  bool active = false;    // in the fleet's list of devices on the move
  bool queued = false;    // waiting in the device feed's change queue
};

// Distinct texts, each stored once; id 0 is the empty text. Texts are never
// removed: a simulator run sees few distinct ones.
class TextPool {
 public:
  TextPool();
  uint32_t intern(std::string_view text);
  std::string_view text(uint32_t id) const { return texts_[id]; }

 private:
  std::deque<std::string> texts_;  // a deque never moves its elements, so the views below stay valid
  std::unordered_map<std::string_view, uint32_t> ids_;
};

// Serial number -> position, linear probing; serial 0 marks an empty slot.
class SerialIndex {
 public:
  std::optional<uint32_t> find(uint32_t serial) const;
  void set(uint32_t serial, uint32_t position);  // insert or update
  void erase(uint32_t serial);
  void reserve(std::size_t count);

 private:
  struct Slot {
    uint32_t serial = 0;
    uint32_t position = 0;
  };
  std::size_t slotOf(uint32_t serial) const;
  void grow(std::size_t capacity);
  std::vector<Slot> slots_;
  std::size_t used_ = 0;
};

class DeviceStore {
 public:
  std::size_t size() const { return devices_.size(); }
  void reserve(std::size_t count);
  // Pointers and positions stay valid until the next add or remove.
  Device *find(uint32_t serial);
  std::optional<std::size_t> position(uint32_t serial) const;
  Device &at(std::size_t position) { return devices_[position]; }
  const Device &at(std::size_t position) const { return devices_[position]; }
  // Appends; the serial must be new and not 0.
  Device &add(const Device &device);
  // Removes by moving the last device into the freed place; returns the old
  // position of the removed device (where the last one now is).
  std::size_t remove(uint32_t serial);

  TextPool &texts() { return texts_; }
  const TextPool &texts() const { return texts_; }
  std::string_view text(uint32_t id) const { return texts_.text(id); }

 private:
  std::vector<Device> devices_;
  SerialIndex index_;
  TextPool texts_;
};

// The device entry forms of message type 49, chosen by the protocol version:
// 1 and 2 share a fixed 62-byte form; 3, 4 and 5 (and above) are variable.
namespace device_form {
inline constexpr std::size_t kMessageSize = 4096;  // data bytes of one message
inline constexpr std::size_t kMaxEntries = 127;    // the count byte is signed
inline constexpr std::size_t kFixedSize = 62;      // forms of versions 1 and 2
// Longest texts a device entry carries.
inline constexpr std::size_t kMaxPassword = 20;
inline constexpr std::size_t kMaxAppName = 15;
inline constexpr std::size_t kMaxComment = 100;

std::size_t entrySize(int protocol, const Device &d, const TextPool &texts);
// Writes one entry at out (entrySize bytes); returns the end.
uint8_t *encode(int protocol, const Device &d, const TextPool &texts, uint8_t *out);
}  // namespace device_form

// Cuts text to at most max bytes without splitting a UTF-8 character.
std::string_view cutUtf8(std::string_view text, std::size_t max);

}  // namespace upl::sim
