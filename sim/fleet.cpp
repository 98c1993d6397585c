#include "sim/fleet.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <map>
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

// The device starts over in this status as of now, with no progress yet.
void startOver(Device &d, uint16_t code, uint32_t now) {
  d.status = code;
  d.progress = 0;
  d.time = now;
}

// A transfer an operator might force: mostly applications and firmware, now and
// then a file, or for the family with separate firmware a folder to synchronise.
uint8_t forcedTransfer(Random &random, uint16_t target) {
  const uint32_t roll = random.below(100);
  if (roll < 50) return transfer::kApplication;
  if (roll < 80) {
    if (twoNumberTarget(target)) return transfer::kSystem;
    return static_cast<uint8_t>(transfer::kSystem << random.below(3));  // system, runtime or monitor
  }
  if (roll < 90 || twoNumberTarget(target)) return transfer::kFile;
  return transfer::kFolder;
}

// Whether a device at version `have` takes version `offer`.
bool takes(uint32_t have, uint32_t offer, uint32_t flags) {
  return offer != have && (offer > have || (flags & section_flag::kDowngrade));
}

bool firmwareLimits(const FirmwareSection &s, const Device &d) {
  const auto system = static_cast<uint32_t>(d.system), runtime = static_cast<uint32_t>(d.runtime);
  if ((s.flags & section_flag::kNewer) &&
      !(system > s.newerSystem && (s.newerRuntime == 0 || runtime > s.newerRuntime)))
    return false;
  if ((s.flags & section_flag::kOlder) &&
      !(system < s.olderSystem && (s.olderRuntime == 0 || runtime < s.olderRuntime)))
    return false;
  return true;
}

}  // namespace

uint8_t profileOffers(const Profile &p, const Device &d, std::string_view appName, uint8_t done) {
  if ((p.flags & profile_flag::kDeactivated) || d.target == 0) return 0;
  uint8_t bits = 0;
  const Profile::App &a = p.app;
  if (!a.file.empty() && (a.flags & section_flag::kEnabled) && (appName.empty() || a.name.empty() || appName == a.name)) {
    const uint32_t have = d.appVersion;
    bool want = a.version == 0 ? !(done & transfer::kApplication) : appName.empty() || takes(have, a.version, a.flags);
    if ((a.flags & section_flag::kNewer) && !(have > a.newer)) want = false;
    if ((a.flags & section_flag::kOlder) && !(have < a.older)) want = false;
    if (want) bits |= transfer::kApplication;
  }
  const struct {
    const FirmwareSection &section;
    uint8_t bit;
    uint32_t offer;
    int32_t have;
  } firmware[] = {{p.system, transfer::kSystem, p.system.system, d.system},
                  {p.runtime, transfer::kRuntime, p.runtime.runtime, d.runtime},
                  {p.monitor, transfer::kMonitor, p.monitor.monitor, d.monitor}};
  for (const auto &f : firmware) {
    const FirmwareSection &s = f.section;
    if (s.file.empty() || !(s.flags & section_flag::kEnabled) || s.target != d.target) continue;
    const bool want = f.offer == 0 ? !(done & f.bit) : takes(static_cast<uint32_t>(f.have), f.offer, s.flags);
    if (want && firmwareLimits(s, d)) bits |= f.bit;
  }
  if (!p.file.source.empty() && (p.flags & profile_flag::kFile) && !(done & transfer::kFile)) bits |= transfer::kFile;
  if (!p.folder.source.empty() && (p.folder.flags & section_flag::kEnabled) && !twoNumberTarget(d.target) &&
      !(done & transfer::kFolder))
    bits |= transfer::kFolder;
  return bits;
}

bool inWindow(const Profile &p, uint32_t now) {
  if (!hasWindow(p)) return true;
  const auto t = static_cast<int32_t>(now % kDay);
  if (p.timeStart <= p.timeStop) return t >= p.timeStart && t <= p.timeStop;
  return t >= p.timeStart || t <= p.timeStop;
}

const Profile *Fleet::profileOf(const Device &d) const {
  return profiles_ && d.profile != 0 ? profiles_->find(d.profile) : nullptr;
}

uint8_t Fleet::offered(const Device &d) const {
  const Profile *p = profileOf(d);
  if (!p) return 0;
  const uint8_t done = d.doneRevision == profiles_->revision(p->id) ? d.done : 0;
  return profileOffers(*p, d, store_.text(d.appName), done);
}

uint8_t Fleet::wantedTransfers(const Device &d) const {
  // A deactivated device wants nothing.
  if (d.flags & kDeactivated) return 0;
  return d.wanted | offered(d);
}

bool Fleet::windowOpen(const Device &d, uint32_t now) const {
  // A forced transfer goes at once (and takes the offered ones along).
  if (d.wanted != 0) return true;
  const Profile *p = profileOf(d);
  return !p || inWindow(*p, now);
}

void Fleet::adoptDefault(Device &d) {
  // A device without a profile takes its target's default once it reports its target.
  if (d.profile != 0 || d.target == 0 || !profiles_) return;
  if (const Profile *p = profiles_->defaultFor(d.target)) d.profile = p->id;
}

void Fleet::install(Device &d, uint8_t bit) {
  // The device now runs what its profile offered.
  const Profile *p = profileOf(d);
  if (!p) return;
  auto version = [](uint32_t offer, int32_t &have) {
    if (offer != 0) have = static_cast<int32_t>(offer);
  };
  switch (bit) {
    case transfer::kApplication:
      if (!p->app.name.empty()) d.appName = store_.texts().intern(p->app.name);
      if (p->app.version != 0) d.appVersion = static_cast<uint16_t>(std::min<uint32_t>(p->app.version, 0xFFFF));
      break;
    case transfer::kSystem:
      version(p->system.system, d.system);
      version(p->system.runtime, d.runtime);
      version(p->system.monitor, d.monitor);
      break;
    case transfer::kRuntime: version(p->runtime.runtime, d.runtime); break;
    case transfer::kMonitor: version(p->monitor.monitor, d.monitor); break;
    default: break;
  }
  const uint32_t revision = profiles_->revision(p->id);
  if (d.doneRevision != revision) {
    d.done = 0;
    d.doneRevision = revision;
  }
  d.done |= bit;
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
  // The profiles of each target, in id order.
  std::map<uint32_t, std::vector<uint32_t>> profilesOf;
  if (profiles_)
    for (const auto &[id, p] : profiles_->all()) profilesOf[profileTarget(p)].push_back(id);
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
      const std::vector<uint32_t> &choices = profilesOf[model.target];
      if (!choices.empty() && !random_.chance(8)) d.profile = choices[random_.below(static_cast<uint32_t>(choices.size()))];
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
      const Profile *profile = profileOf(d);
      if (d.flags & kDeactivated) {
        d.status = status::kDeviceInactive;
      } else if (!hubConnected(d, hubUp)) {
        d.status = status::kNotConnected;
      } else if (profile && (profile->flags & profile_flag::kDeactivated)) {
        d.status = status::kProfileInactive;
      } else if (roll < 81) {
        d.status = status::kUpToDate;
      } else if (roll < 86) {
        d.status = status::kNotConnected;
        d.time -= 30 * kDay;
      } else if (roll < 89) {
        d.status = status::kNoInformation;
        d.time = 0;
      } else if (roll < 93) {
        d.status = static_cast<uint16_t>(status::kFirstFailure + random_.below(10));
      } else {
        // On the move, somewhere along its way: what its profile offers, else
        // a transfer the operator forced.
        uint8_t bit = lowestBit(offered(d));
        if (bit == 0) d.wanted = bit = forcedTransfer(random_, d.target);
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
  if (!advance(d, hubUp, now)) return std::nullopt;
  return d.serial;
}

bool Fleet::advance(Device &d, const std::vector<uint8_t> &hubUp, uint32_t now) {
  switch (d.status) {
    case status::kTransferPending:
    case status::kTransferWaiting:
      if (wantedTransfers(d) == 0) {
        settle(d, hubUp, now);
        return true;
      }
      if (!windowOpen(d, now)) {  // waits for its profile's time window
        if (d.status == status::kTransferWaiting) return false;
        d.status = status::kTransferWaiting;
        return true;
      }
      begin(d);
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
  adoptDefault(d);
  if (wantedTransfers(d) != 0 && hubConnected(d, hubUp)) {
    startOver(d, windowOpen(d, now) ? status::kTransferPending : status::kTransferWaiting, now);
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
  // An offered transfer installs the profile's version; a forced one the same again.
  const uint8_t bit = lowestBit(wantedTransfers(d));
  if (offered(d) & bit) install(d, bit);
  d.wanted &= static_cast<uint8_t>(~bit);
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
  // A failed forced transfer is dropped; what the profile offers is tried
  // again when the device next reports in.
  d.wanted &= static_cast<uint8_t>(~bit);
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
    const Profile *p = profileOf(d);
    d.status = p && (p->flags & profile_flag::kDeactivated) ? status::kProfileInactive : status::kUpToDate;
    d.time = now;
  }
}

bool Fleet::force(Device &d, uint8_t bits, uint32_t now) {
  d.wanted |= bits;
  // A device in a transfer, or coming back from a reset or refresh, takes the
  // new transfer on at its next step; a deactivated one wants nothing.
  if (wantedTransfers(d) == 0 || !idleStatus(d.status) || d.active) return false;
  startOver(d, status::kTransferPending, now);
  join(d);
  return true;
}

bool Fleet::reset(Device &d, uint32_t now) {
  // The device restarts: it drops off the line and comes back at its next step;
  // a transfer under way starts over.
  startOver(d, status::kNotConnected, now);
  join(d);
  return true;
}

bool Fleet::refresh(Device &d, uint32_t now) {
  if (!idleStatus(d.status)) {  // a transfer under way just reports in
    d.time = now;
    return true;
  }
  startOver(d, status::kNoInformation, now);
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
