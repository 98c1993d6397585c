// The server's upgrade profiles: the record, the store with its ids, the
// request forms the server reads and the message forms it pushes (type 33),
// each chosen by the protocol version of the client's logon:
//   legacy (version 2 and below): a fixed 498-byte block, one profile;
//   version 3: count byte, 18 fixed bytes and seven wire texts;
//   versions 4 and 5: count byte, 52 fixed bytes and the same seven texts;
//   sections (version 6 on): count byte, u16 length, a header and typed sections.
// Everything here runs on the simulator's I/O thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace upl::sim {

// Bits of a profile's flags.
namespace profile_flag {
inline constexpr uint32_t kResetAfter = 0x1;
inline constexpr uint32_t kSetPassword = 0x2;
inline constexpr uint32_t kDeactivated = 0x4;
inline constexpr uint32_t kApplication = 0x8;  // application transfer on
inline constexpr uint32_t kSystem = 0x10;      // system firmware transfer on
inline constexpr uint32_t kForceHalt = 0x20;
inline constexpr uint32_t kTargetDefault = 0x40;
inline constexpr uint32_t kFile = 0x80;                // file transfer on
inline constexpr uint32_t kAppNoDowngrade = 0x100;
inline constexpr uint32_t kSystemNoDowngrade = 0x200;
inline constexpr uint32_t kAppNewer = 0x400;
inline constexpr uint32_t kAppOlder = 0x800;
inline constexpr uint32_t kSystemNewer = 0x1000;
inline constexpr uint32_t kSystemOlder = 0x2000;
inline constexpr uint32_t kAppFromFile = 0x40000000;
}  // namespace profile_flag

// Bits of a section's flags (application and firmware sections; the folder
// section uses kEnabled and kRemoveAfter).
namespace section_flag {
inline constexpr uint32_t kEnabled = 0x1;
inline constexpr uint32_t kDowngrade = 0x2;  // "Allow downgrade"
inline constexpr uint32_t kNewer = 0x4;      // "Only newer than" applies
inline constexpr uint32_t kOlder = 0x8;      // "Only older than" applies
inline constexpr uint32_t kRemoveAfter = 0x10;
}  // namespace section_flag

// Longest texts of a profile (the record fields less their terminator).
namespace profile_text {
inline constexpr std::size_t kName = 64;
inline constexpr std::size_t kUnitKey = 20;
inline constexpr std::size_t kAppName = 15;
inline constexpr std::size_t kPath = 190;
inline constexpr std::size_t kDest = 60;
}  // namespace profile_text

struct FirmwareSection {
  uint32_t flags = 0;
  uint32_t target = 0;
  uint32_t system = 0, runtime = 0, monitor = 0;  // versions the file holds
  uint32_t newerSystem = 0, newerRuntime = 0;     // "Only newer than"
  uint32_t olderSystem = 0, olderRuntime = 0;     // "Only older than"
  std::string file;
  bool operator==(const FirmwareSection &) const = default;
};

struct Profile {
  uint32_t id = 0;
  std::string name;
  std::string unitKey;  // a device password: never logged or shown
  uint32_t flags = 0;
  int32_t timeStart = -1, timeStop = -1;  // seconds since midnight; -1 and -1: no window
  struct App {
    uint32_t flags = 0, newer = 0, older = 0, version = 0;  // versions in hundredths
    std::string file, name;
    bool operator==(const App &) const = default;
  } app;
  struct File {
    std::string source, dest;
    bool operator==(const File &) const = default;
  } file;
  FirmwareSection system, runtime, monitor;
  struct Folder {
    uint32_t flags = 0, media = 0;  // media 0 = SD card, 1 = internal
    std::string source;
    bool operator==(const Folder &) const = default;
  } folder;
  bool operator==(const Profile &) const = default;
};

// The target a profile is made for: the target of its system firmware
// section, else of its runtime, else of its monitor section; 0 = none.
uint32_t profileTarget(const Profile &p);
// True when the profile has a daily time window.
inline bool hasWindow(const Profile &p) { return p.timeStart >= 0 && p.timeStop >= 0; }

// Server result codes of the profile requests. Create and edit number their
// refusals differently.
namespace profile_result {
inline constexpr uint16_t kUnknownProfile = 1;  // edit or delete of an id the store does not hold
inline constexpr uint16_t kCreateNameInUse = 2;
inline constexpr uint16_t kCreateDefaultTaken = 3;
inline constexpr uint16_t kCreateFileSource = 4;
inline constexpr uint16_t kCreateAppFile = 5;
inline constexpr uint16_t kCreateFirmwareFile = 6;
inline constexpr uint16_t kEditNameInUse = 3;
inline constexpr uint16_t kEditDefaultTaken = 4;
inline constexpr uint16_t kEditFileSource = 5;
inline constexpr uint16_t kEditAppFile = 6;
inline constexpr uint16_t kEditFirmwareFile = 7;
inline constexpr uint16_t kEditIncompatible = 11;
}  // namespace profile_result

class ProfileStore {
 public:
  std::size_t size() const { return profiles_.size(); }
  const Profile *find(uint32_t id) const;
  // A profile of that exact name other than `except`.
  const Profile *named(std::string_view name, uint32_t except = 0) const;
  // The default profile of the target other than `except`; nothing for target 0.
  const Profile *defaultFor(uint32_t target, uint32_t except = 0) const;
  // Stores a new profile under the next id (ids are never reused).
  const Profile &add(Profile p);
  // Replaces the profile of p.id, which must exist.
  const Profile &replace(Profile p);
  bool remove(uint32_t id);
  // Ascending ids.
  const std::map<uint32_t, Profile> &all() const { return profiles_; }
  // Changes whenever a profile is created or edited; devices compare it to
  // know whether a one-off transfer of their profile is done.
  uint32_t revision(uint32_t id) const;

  // Adds the seeded set (older and newer target families, every transfer
  // kind, time windows, defaults, one deactivated profile). Its files are
  // those of the built-in demo tree.
  void seed();

 private:
  std::map<uint32_t, Profile> profiles_;
  std::map<uint32_t, uint32_t> revisions_;
  uint32_t nextId_ = 1;
  uint32_t nextRevision_ = 1;
};

namespace profile_form {
inline constexpr std::size_t kLegacySize = 498;
inline constexpr std::size_t kMessageSize = 4096;  // data bytes of one message
inline constexpr std::size_t kMaxEntries = 127;    // the count byte is signed

// Reads a create or edit request in the form of the protocol version. The
// fields the form does not carry are taken from `base`. Nothing when the
// bytes are not exactly one well-formed profile (then `why` says what is wrong).
std::optional<Profile> decode(int protocol, std::span<const uint8_t> request, const Profile &base, std::string *why);

// One profile as a message entry of the version (legacy: the whole block;
// from version 3 on without the message's count byte).
std::vector<uint8_t> encodeEntry(int protocol, const Profile &p);
// Type 33 messages holding these profiles: one per message up to version 2,
// as many as fit (at most 127) after the count byte from version 3 on.
std::vector<std::vector<uint8_t>> encodeMessages(int protocol, const std::vector<const Profile *> &profiles);
}  // namespace profile_form

}  // namespace upl::sim
