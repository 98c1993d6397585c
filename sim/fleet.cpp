#include "sim/fleet.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>

namespace upl::sim {
namespace {

constexpr uint32_t kDay = 86400;

// A kind of device as it appears in the field: its target code, the series
// its serial numbers come from, the applications it runs, and how common it is.
struct Model {
  uint16_t target;
  uint16_t prefix;  // serial / 1000000
  std::array<const char *, 2> apps;
  uint32_t weight;
};

constexpr Model kModels[] = {
    {5, 212, {"PumpCtrl", "LevelMon"}, 14},   {6, 213, {"Meter", "FlowLog"}, 10},
    {10, 224, {"GateCtrl", "GateCtrl"}, 6},    {102, 231, {"Telemetry", "AlarmBox"}, 8},
    {122, 240, {"HeatCtrl", "HeatCtrl"}, 5},   {192, 251, {"Irrigation", "Irrigation"}, 4},
    {201, 261, {"Station", "PumpCtrl"}, 12},   {202, 281, {"Substation", "RTU-Core"}, 10},
    {204, 282, {"RTU-Core", "RTU-Core"}, 6},   {212, 291, {"Gateway", "Gateway"}, 5},
    {300, 332, {"Gateway", "EdgeCore"}, 6},    {316, 297, {"EdgeCore", "EdgeCore"}, 5},
    {340, 150, {"Analyzer", "Analyzer"}, 3},   // a series without a model name of its own
    {0, 100, {"", ""}, 2},                     // registered, never heard from
};

const char *const kPasswords[] = {"1234", "tarvo", "Pw-7781", "service"};
const char *const kCommentForms[] = {"Pump station %u", "Tower %u, roof", "Kl\303\244ranlage S\303\274d %u",
                                     "Reservoir north %u", "Spare unit", "Customer: Agrotec %u"};

uint8_t lowestBit(uint8_t bits) { return static_cast<uint8_t>(bits & -bits); }

uint16_t transferStatus(uint8_t bit) {
  switch (bit) {
    case transfer::kApplication: return status::kTransferringApplication;
    case transfer::kFile: return status::kTransferringFile;
    case transfer::kFolder: return status::kSynchronizingFolder;
    default: return status::kTransferringFirmware;
  }
}

bool idleStatus(uint16_t s) {
  return s <= status::kDeviceInactive || (s >= status::kFirstFailure && s <= status::kLastFailure);
}

// The next version after v: hundredths, or a packed major.minor.patch.
int32_t nextVersion(int32_t v, bool twoNumbers, uint32_t step) {
  if (twoNumbers) return std::min<int32_t>(v + static_cast<int32_t>(step), 32767);
  if ((v & 0xFF) < 0xFF) return v + 1;
  return (v & 0xFF0000) | ((v + 0x100) & 0xFF00);
}

// What a device's profile offers it: mostly applications and firmware, now and
// then a file, or for the family with separate firmware a folder to synchronise.
uint8_t offeredTransfer(Random &random, uint16_t target) {
  const uint32_t roll = random.below(100);
  if (roll < 50) return transfer::kApplication;
  if (roll < 80) {
    if (twoNumberTarget(target)) return transfer::kSystem;
    return static_cast<uint8_t>(transfer::kSystem << random.below(3));  // system, runtime or monitor
  }
  if (roll < 90 || twoNumberTarget(target)) return transfer::kFile;
  return transfer::kFolder;
}

}  // namespace

uint8_t Fleet::wantedTransfers(const Device &d) {
  // Until profiles say which versions a device should run, a device wants
  // what it was asked for: a forced transfer, or an upgrade its profile
  // offered (set by the fleet's own updates). A deactivated device wants nothing.
  if (d.flags & kDeactivated) return 0;
  return d.wanted;
}

bool Fleet::hubConnected(const Device &d, const std::vector<uint8_t> &hubUp) const {
  return d.hub == kNoHub || d.hub >= hubUp.size() || hubUp[d.hub] != 0;
}

void Fleet::seed(std::size_t count, const std::vector<uint8_t> &hubUp, uint32_t now) {
  if (count == 0) return;
  uint32_t totalWeight = 0;
  for (const Model &m : kModels) totalWeight += m.weight;
  // How many devices of each model; then each model's serials as a rising series.
  std::array<std::size_t, std::size(kModels)> perModel{};
  for (std::size_t i = 0; i < count; ++i) {
    uint32_t pick = random_.below(totalWeight);
    std::size_t m = 0;
    while (pick >= kModels[m].weight) pick -= kModels[m++].weight;
    ++perModel[m];
  }
  std::vector<Device> devices;
  devices.reserve(count);
  TextPool &texts = store_.texts();
  const uint8_t hubs = static_cast<uint8_t>(std::min<std::size_t>(hubUp.size(), kNoHub));
  for (std::size_t m = 0; m < std::size(kModels); ++m) {
    const Model &model = kModels[m];
    // Leave room for the whole series below the next million.
    const uint32_t room = 1000000 - static_cast<uint32_t>(std::min<std::size_t>(perModel[m], 999999));
    uint32_t number = random_.below(std::min<uint32_t>(room, 100000));
    for (std::size_t i = 0; i < perModel[m]; ++i) {
      const uint32_t left = 999999 - number;
      const uint32_t toPlace = static_cast<uint32_t>(perModel[m] - i);
      if (i > 0) number += left > toPlace * 3 ? 1 + random_.below(3) : 1;
      Device d;
      d.serial = model.prefix * 1000000u + number;
      d.target = model.target;
      d.hub = hubs > 0 && !random_.chance(10) ? static_cast<uint8_t>(random_.below(hubs)) : kNoHub;
      d.profile = random_.chance(8) ? 0 : 1 + random_.below(8);
      d.flags = random_.chance(5) ? kDeactivated : 0;
      if (random_.chance(30)) d.password = texts.intern(kPasswords[random_.below(std::size(kPasswords))]);
      if (random_.chance(50)) {
        char comment[64];
        std::snprintf(comment, sizeof comment, kCommentForms[random_.below(std::size(kCommentForms))],
                      1 + random_.below(200));
        d.comment = texts.intern(comment);
      }
      if (model.target == 0) {  // never reported: no versions, no time
        d.status = d.flags & kDeactivated ? status::kDeviceInactive : status::kNoInformation;
        devices.push_back(d);
        continue;
      }
      d.appName = texts.intern(model.apps[random_.below(2)]);
      d.appVersion = static_cast<uint16_t>(100 + random_.below(251));
      if (twoNumberTarget(model.target)) {
        d.system = static_cast<int32_t>(300 + random_.below(151));
      } else {
        d.system = static_cast<int32_t>(0x010000 | (10 + random_.below(14)) << 8 | random_.below(10));
        d.runtime = static_cast<int32_t>(0x020000 | random_.below(6) << 8 | random_.below(21));
        d.monitor = static_cast<int32_t>(0x010000 | random_.below(4) << 8 | random_.below(10));
      }
      d.time = now - random_.below(90 * kDay);
      const uint32_t roll = random_.below(100);
      if (d.flags & kDeactivated) {
        d.status = status::kDeviceInactive;
      } else if (!hubConnected(d, hubUp)) {
        d.status = status::kNotConnected;
      } else if (roll < 78) {
        d.status = status::kUpToDate;
      } else if (roll < 83) {
        d.status = status::kNotConnected;
        d.time -= 30 * kDay;
      } else if (roll < 86) {
        d.status = status::kNoInformation;
        d.time = 0;
      } else if (roll < 89) {
        d.status = status::kProfileInactive;
      } else if (roll < 93) {
        d.status = static_cast<uint16_t>(status::kFirstFailure + random_.below(10));
      } else {
        // On the move: an offered upgrade, somewhere along its way.
        const uint8_t bit = offeredTransfer(random_, d.target);
        d.wanted = d.upgrade = bit;
        constexpr uint16_t kOnTheWay[] = {status::kTransferPending, status::kTransferWaiting, status::kWaitForReset, 0};
        const uint16_t s = kOnTheWay[random_.below(4)];
        d.status = s != 0 ? s : transferStatus(bit);
        d.progress = d.status == transferStatus(bit) ? static_cast<uint8_t>(random_.below(100))
                     : d.status == status::kWaitForReset ? 100 : 0;
        d.time = now - random_.below(600);
        d.active = true;
      }
      devices.push_back(d);
    }
  }
  std::sort(devices.begin(), devices.end(), [](const Device &a, const Device &b) { return a.serial < b.serial; });
  store_.reserve(store_.size() + devices.size());
  for (const Device &d : devices) {
    if (store_.find(d.serial)) continue;  // a device created earlier keeps its place
    Device &added = store_.add(d);
    if (added.active) active_.push_back(added.serial);
  }
}

void Fleet::join(Device &d) {
  if (d.active) return;
  d.active = true;
  active_.push_back(d.serial);
}

Device *Fleet::pickActive() {
  // Devices that were deleted or came to rest are dropped from the list here.
  for (int attempt = 0; attempt < 8 && !active_.empty(); ++attempt) {
    const std::size_t i = random_.below(static_cast<uint32_t>(active_.size()));
    Device *d = store_.find(active_[i]);
    if (d && d->active) return d;
    active_[i] = active_.back();
    active_.pop_back();
  }
  return nullptr;
}

std::optional<uint32_t> Fleet::update(const std::vector<uint8_t> &hubUp, uint32_t now) {
  if (store_.size() == 0) return std::nullopt;
  // Keep about one device in a hundred on the move; now and then wake another one anyway.
  const std::size_t wantMoving = std::clamp<std::size_t>(store_.size() / 100, 1, 1000);
  if (active_.size() >= wantMoving && !random_.chance(10)) {
    if (Device *d = pickActive(); d && advance(*d, hubUp, now)) return d->serial;
  }
  Device &d = store_.at(random_.below(static_cast<uint32_t>(store_.size())));
  if (d.target == 0 && !d.active) return std::nullopt;  // never heard from: stays silent
  if (!d.active && !(d.flags & kDeactivated) && d.profile != 0 && d.target != 0 && hubConnected(d, hubUp) &&
      random_.chance(85)) {
    // The device's profile offers a newer application or firmware.
    const uint8_t bit = offeredTransfer(random_, d.target);
    d.wanted |= bit;
    d.upgrade |= bit;
  }
  if (!advance(d, hubUp, now)) return std::nullopt;
  return d.serial;
}

bool Fleet::advance(Device &d, const std::vector<uint8_t> &hubUp, uint32_t now) {
  switch (d.status) {
    case status::kTransferPending:
    case status::kTransferWaiting:
      if (!begin(d)) settle(d, hubUp, now);
      return true;
    case status::kWaitForFolderSync:
      d.status = status::kSynchronizingFolder;
      d.progress = 0;
      return true;
    case status::kTransferringApplication:
    case status::kTransferringFirmware:
    case status::kTransferringFile:
    case status::kSynchronizingFolder:
      if (random_.chance(3)) {
        fail(d, now);
        return true;
      }
      d.progress = static_cast<uint8_t>(std::min<uint32_t>(100, d.progress + 7 + random_.below(24)));
      if (d.progress == 100) {
        if (d.status == status::kSynchronizingFolder) finish(d, hubUp, now);
        else d.status = status::kWaitForReset;
      }
      return true;
    case status::kWaitForReset:
      finish(d, hubUp, now);
      return true;
    default: break;
  }
  // At rest (or back from a reset or refresh).
  if (!d.active && (d.flags & kDeactivated)) return false;
  if (wantedTransfers(d) != 0 && hubConnected(d, hubUp)) {
    d.status = random_.chance(10) ? status::kTransferWaiting : status::kTransferPending;  // outside its time window
    d.progress = 0;
    d.time = now;
    join(d);
    return true;
  }
  settle(d, hubUp, now);
  return true;
}

bool Fleet::begin(Device &d) {
  const uint8_t bit = lowestBit(wantedTransfers(d));
  if (bit == 0) return false;
  d.status = bit == transfer::kFolder && random_.chance(30) ? status::kWaitForFolderSync : transferStatus(bit);
  d.progress = 0;
  return true;
}

void Fleet::finish(Device &d, const std::vector<uint8_t> &hubUp, uint32_t now) {
  const uint8_t bit = lowestBit(wantedTransfers(d));
  if (d.upgrade & bit) {
    const bool two = twoNumberTarget(d.target);
    switch (bit) {
      case transfer::kApplication:
        d.appVersion = static_cast<uint16_t>(std::min<uint32_t>(d.appVersion + 1 + random_.below(5), 32767));
        break;
      case transfer::kSystem: d.system = nextVersion(d.system, two, 1 + random_.below(3)); break;
      case transfer::kRuntime: d.runtime = nextVersion(d.runtime, two, 1); break;
      case transfer::kMonitor: d.monitor = nextVersion(d.monitor, two, 1); break;
      default: break;
    }
  }
  d.wanted &= static_cast<uint8_t>(~bit);
  d.upgrade &= static_cast<uint8_t>(~bit);
  d.progress = 0;
  if (wantedTransfers(d) != 0) {
    d.status = status::kTransferPending;
    d.time = now;
    return;
  }
  settle(d, hubUp, now);
}

void Fleet::fail(Device &d, uint32_t now) {
  static constexpr uint16_t kApp[] = {30, 32, 33, 36, 37, 39};
  static constexpr uint16_t kFirmware[] = {31, 34, 35, 36, 37, 39};
  static constexpr uint16_t kFiles[] = {38, 36, 39};
  const uint8_t bit = lowestBit(wantedTransfers(d));
  if (bit == transfer::kApplication) d.status = kApp[random_.below(std::size(kApp))];
  else if (bit == transfer::kFile || bit == transfer::kFolder) d.status = kFiles[random_.below(std::size(kFiles))];
  else d.status = kFirmware[random_.below(std::size(kFirmware))];
  // The failed transfer is dropped; the others wait for the next attempt.
  d.wanted &= static_cast<uint8_t>(~bit);
  d.upgrade &= static_cast<uint8_t>(~bit);
  d.progress = 0;
  d.time = now;
  d.active = false;
}

void Fleet::settle(Device &d, const std::vector<uint8_t> &hubUp, uint32_t now) {
  d.progress = 0;
  d.active = false;
  if (d.flags & kDeactivated) {
    d.status = status::kDeviceInactive;
  } else if (!hubConnected(d, hubUp)) {
    d.status = status::kNotConnected;
  } else {
    d.status = status::kUpToDate;
    d.time = now;
  }
}

bool Fleet::force(Device &d, uint8_t bits, uint32_t now) {
  d.wanted |= bits;
  // A device in a transfer, or coming back from a reset or refresh, takes the
  // new transfer on at its next step; a deactivated one wants nothing.
  if (wantedTransfers(d) == 0 || !idleStatus(d.status) || d.active) return false;
  d.status = status::kTransferPending;
  d.progress = 0;
  d.time = now;
  join(d);
  return true;
}

bool Fleet::reset(Device &d, uint32_t now) {
  // The device restarts: it drops off the line and comes back at its next step;
  // a transfer under way starts over.
  d.status = status::kNotConnected;
  d.progress = 0;
  d.time = now;
  join(d);
  return true;
}

bool Fleet::refresh(Device &d, uint32_t now) {
  if (!idleStatus(d.status)) {  // a transfer under way just reports in
    d.time = now;
    return true;
  }
  d.status = status::kNoInformation;
  d.progress = 0;
  d.time = now;
  join(d);
  return true;
}

bool Fleet::reactivate(Device &d, const std::vector<uint8_t> &hubUp, uint32_t now) {
  const bool off = d.flags & kDeactivated;
  if (off && d.status != status::kDeviceInactive) {
    d.status = status::kDeviceInactive;
    d.progress = 0;
    d.active = false;
    return true;
  }
  if (!off && d.status == status::kDeviceInactive) {
    if (!force(d, 0, now)) settle(d, hubUp, now);
    return true;
  }
  return false;
}

}  // namespace upl::sim
