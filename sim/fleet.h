// The simulated fleet: seeds a realistic device population and lets it live.
//
// Devices on the move (a transfer pending or running, a reset or refresh
// under way) are kept in a list; each update either moves one of them a step
// on or sets a new one going, so that the fleet's work per update is constant
// whatever its size. The decision whether a device wants a transfer is made in
// one place, wantedTransfers(): what it was forced to take, and what its
// profile offers it (profileOffers below).
#pragma once

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "sim/devices.h"
#include "sim/profiles.h"

namespace upl::sim {

// A portable random source: the same seed gives the same run with any
// standard library (the distributions of <random> differ between them).
class Random {
 public:
  explicit Random(uint32_t seed) : engine_(seed) {}
  uint32_t below(uint32_t n) { return static_cast<uint32_t>((uint64_t{engine_()} * n) >> 32); }
  bool chance(uint32_t percent) { return below(100) < percent; }
  uint32_t next() { return engine_(); }

 private:
  std::mt19937 engine_;
};

// True for targets whose versions are integers of hundredths (below 200, and
// 201); the others pack major, minor and patch into bytes.
inline bool twoNumberTarget(uint16_t target) { return target < 200 || target == 201; }

// The transfers (transfer:: bits) profile p offers device d, which runs the
// application appName; `done` holds the one-off transfers of this profile
// revision the device has finished. The rules:
// - a deactivated profile offers nothing, nor does any profile to a device
//   that never reported its target;
// - a section counts when its file (source) is set and it is enabled;
// - application: to a device running no application or one of the same name,
//   when the profile's version differs from the device's (a lower one only
//   with "Allow downgrade");
// - firmware (system, runtime, monitor): to a device of the section's target,
//   when the section's version differs from the device's (a lower one only
//   with "Allow downgrade");
// - "Only newer than" / "Only older than": the device's version (application)
//   or system version, and its runtime version when the limit is not 0, must be
//   above / below the limit;
// - file transfer, folder synchronisation (only the family with separate
//   firmware), and firmware of version 0 (unknown): once per profile revision.
uint8_t profileOffers(const Profile &p, const Device &d, std::string_view appName, uint8_t done);

// Whether the time of day of `now` (seconds since 1970, UTC) lies in the
// profile's window; a window whose start is after its stop runs over midnight.
bool inWindow(const Profile &p, uint32_t now);

class Fleet {
 public:
  // profiles may be null: then devices follow no profile.
  Fleet(DeviceStore &store, uint32_t seed, const ProfileStore *profiles = nullptr)
      : store_(store), profiles_(profiles), random_(seed) {}

  // Adds count devices spread over targets, serial series, applications,
  // versions, hubs (hubUp.size() hubs; some devices with none), statuses,
  // comments and the profiles of their target. The same seed and count give
  // the same devices.
  void seed(std::size_t count, const std::vector<uint8_t> &hubUp, uint32_t now);

  // The transfers the device wants now (transfer:: bits): the ones it was
  // forced to take and the ones its profile offers. The one rule of the
  // fleet: every decision to start a transfer goes through here.
  uint8_t wantedTransfers(const Device &d) const;
  // The profile the device follows, if it exists.
  const Profile *profileOf(const Device &d) const;

  // One step of the fleet; returns the serial of the device that changed.
  std::optional<uint32_t> update(const std::vector<uint8_t> &hubUp, uint32_t now);
  // One step of this device's life (idle: a transfer starts or its status is
  // renewed); returns false when nothing changed.
  bool advance(Device &d, const std::vector<uint8_t> &hubUp, uint32_t now);

  // Requests from the manager. Each returns true when the device changed.
  bool force(Device &d, uint8_t transferBits, uint32_t now);
  bool reset(Device &d, uint32_t now);
  bool refresh(Device &d, uint32_t now);
  // After an edit of the flags: the device's status follows its activation.
  bool reactivate(Device &d, const std::vector<uint8_t> &hubUp, uint32_t now);

  std::size_t moving() const { return active_.size(); }

 private:
  uint8_t offered(const Device &d) const;
  bool windowOpen(const Device &d, uint32_t now) const;
  void adoptDefault(Device &d);
  void install(Device &d, uint8_t bit);
  void join(Device &d);
  bool begin(Device &d);
  void finish(Device &d, const std::vector<uint8_t> &hubUp, uint32_t now);
  void fail(Device &d, uint32_t now);
  void settle(Device &d, const std::vector<uint8_t> &hubUp, uint32_t now);
  bool hubConnected(const Device &d, const std::vector<uint8_t> &hubUp) const;
  Device *pickActive();

  DeviceStore &store_;
  const ProfileStore *profiles_;
  Random random_;
  std::vector<uint32_t> active_;  // serials of the devices on the move (stale ones are dropped lazily)
};

}  // namespace upl::sim
