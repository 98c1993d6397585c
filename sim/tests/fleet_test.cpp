// The device store's index and the simulated fleet, tested in process.
#include "sim/fleet.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <unordered_set>

namespace upl::sim {
namespace {

// A fixed time passed to every seed, force, advance, reset and refresh call, so expected device
// times can be written as kNow or kNow plus the step given to advance.
constexpr uint32_t kNow = 1700000000;
// Indexed by hub number and passed to seed, advance, reactivate and update; the tests treat a
// device with hub == 2 as one on the disconnected hub.
const std::vector<uint8_t> kHubs = {1, 1, 0};  // the third hub is disconnected

TEST(DeviceStore, IndexFollowsAddsAndRemovals) {
  // Many adds and removals against a reference set: removal moves the last
  // device, and the index must keep finding every device after probe runs
  // were shifted.
  DeviceStore store;
  // Ground truth for the store: an add happens only when the serial is new here, and a remove only
  // when it was present, so the store never sees a duplicate add or a removal of an absent serial.
  std::unordered_set<uint32_t> reference;
  // A fixed seed makes the sequence of adds and removals the same on every run, so a failure can
  // be replayed.
  Random random(7);
  for (int i = 0; i < 20000; ++i) {
    // Serials from a narrow range so that removals hit and probe runs collide.
    const uint32_t serial = 212000000 + random.below(4000);
    // Both branches pick from the same 4000 serials, so later steps often re-add a removed serial
    // or remove one added earlier.
    if (random.chance(55)) {
      if (reference.insert(serial).second) store.add(Device{.serial = serial});
    } else if (reference.erase(serial)) {
      store.remove(serial);
    }
    // Checked after every step so that a removal that loses or duplicates a device fails at that
    // step rather than at the end.
    ASSERT_EQ(store.size(), reference.size());
  }
  // Probes every serial the loop could have drawn, 212000000 to 212003999, so absent serials whose
  // probe runs were shifted must also miss.
  for (uint32_t serial = 212000000; serial < 212004000; ++serial) {
    const bool known = reference.count(serial) != 0;
    ASSERT_EQ(store.find(serial) != nullptr, known) << serial;
    if (known) {
      // A hit must return the device with that serial, not merely some device.
      ASSERT_EQ(store.find(serial)->serial, serial);
    }
  }
  EXPECT_EQ(store.find(0), nullptr);
}

// Builds a ProfileStore filled by seed(), the profile set the seeded fleets pick from.
ProfileStore seededProfiles() {
  ProfileStore profiles;
  profiles.seed();
  return profiles;
}

// The store sits behind a unique_ptr, so moving a Seeded out of seeded() leaves the DeviceStore,
// and the TextPool reached through store->texts(), at the same address.
struct Seeded {
  std::unique_ptr<DeviceStore> store = std::make_unique<DeviceStore>();
  ProfileStore profiles = seededProfiles();
  // Copies of the stored devices in store order, taken right after seeding.
  std::vector<Device> devices;
};

// Seeds count devices with the given random seed. The Fleet is local and is destroyed on return;
// only the store, the profiles and the copies survive.
Seeded seeded(std::size_t count, uint32_t seed) {
  Seeded s;
  Fleet fleet(*s.store, seed, &s.profiles);
  fleet.seed(count, kHubs, kNow);
  // Copying by index keeps store order, so two fleets can be compared position by position.
  for (std::size_t i = 0; i < s.store->size(); ++i) s.devices.push_back(s.store->at(i));
  return s;
}

// Compares the listed fields one by one. appName and comment are held as values the test resolves
// through a store's TextPool, so two separately seeded stores match only if both assign those
// values the same way.
bool same(const Device &a, const Device &b) {
  return a.serial == b.serial && a.profile == b.profile && a.flags == b.flags && a.system == b.system &&
         a.runtime == b.runtime && a.monitor == b.monitor && a.time == b.time && a.appVersion == b.appVersion &&
         a.target == b.target && a.status == b.status && a.progress == b.progress && a.hub == b.hub &&
         a.appName == b.appName && a.comment == b.comment && a.password == b.password;
}

TEST(Fleet, SeedIsRepeatableAndSpreadLikeAField) {
  // Two fleets from seed 42 must agree device for device at every position.
  const auto seededA = seeded(20000, 42), seededB = seeded(20000, 42);
  const auto &a = seededA.devices, &b = seededB.devices;
  ASSERT_EQ(a.size(), 20000u);
  ASSERT_EQ(b.size(), a.size());
  for (std::size_t i = 0; i < a.size(); ++i) ASSERT_TRUE(same(a[i], b[i])) << "device " << i;
  const auto other = seeded(20000, 43).devices;
  std::size_t differing = 0;
  for (std::size_t i = 0; i < a.size(); ++i) differing += !same(a[i], other[i]);
  // More than half of the positions must differ for seed 43, that is over 10000 of the 20000
  // devices.
  EXPECT_GT(differing, a.size() / 2) << "another seed gives another fleet";

  // Points into seededA's store, so it stays valid only while seededA lives.
  const TextPool *texts = &seededA.store->texts();
  const auto &fleet = a;
  std::map<std::string, std::size_t> targets;
  std::set<uint32_t> prefixes, statuses, serials;
  std::set<std::string_view> apps;
  std::size_t noHub = 0, onDownHub = 0, commented = 0, threeNumber = 0;
  for (const Device &d : fleet) {
    serials.insert(d.serial);
    ASSERT_GE(d.serial, 10000000u);
    ASSERT_LE(d.serial, 999999999u);
    // target 0 goes to "none", 1 to 199 to "below 200", exactly 201 to "201", and 200 or anything
    // from 202 up to "200 and above"; e.g. 202 and 200 both land in the last bucket.
    targets[d.target == 0 ? "none" : d.target < 200 ? "below 200" : d.target == 201 ? "201" : "200 and above"]++;
    // The serial's millions, e.g. 212000001 gives 212; at least ten distinct values are required.
    prefixes.insert(d.serial / 1000000);
    statuses.insert(d.status);
    apps.insert(texts->text(d.appName));
    noHub += d.hub == kNoHub;
    commented += d.comment != 0;
    // On hub 2 only not connected or inactive is allowed, or no information for a device that
    // never reported a target.
    if (d.hub == 2) {
      ++onDownHub;
      EXPECT_TRUE(d.status == status::kNotConnected || d.status == status::kDeviceInactive ||
                  (d.target == 0 && d.status == status::kNoInformation))
          << d.status;
    }
    // Counts devices in the "200 and above" bucket whose system value needs more than 16 bits;
    // more than a fifth are required, over 4000 of 20000.
    if (d.target >= 200 && d.target != 201 && d.system > 0xFFFF) ++threeNumber;
    EXPECT_LE(texts->text(d.appName).size(), 15u);
    EXPECT_LE(texts->text(d.comment).size(), 100u);
    // Holds both ways: the inactive status appears exactly when the kDeactivated bit is set.
    EXPECT_EQ(d.status == status::kDeviceInactive, (d.flags & kDeactivated) != 0);
  }
  EXPECT_EQ(serials.size(), fleet.size()) << "serial numbers are unique";
  for (const char *range : {"below 200", "201", "200 and above"}) {
    SCOPED_TRACE(range);
    // Each non-empty target bucket must hold more than a tenth of the fleet, over 2000 of 20000.
    EXPECT_GT(targets[range], fleet.size() / 10);
  }
  EXPECT_GT(targets["none"], 0u) << "some devices never reported";
  EXPECT_GE(prefixes.size(), 10u);
  EXPECT_GE(apps.size(), 8u);
  EXPECT_GT(noHub, fleet.size() / 20);
  EXPECT_GT(onDownHub, 0u);
  EXPECT_GT(commented, fleet.size() / 3);
  EXPECT_GT(threeNumber, fleet.size() / 5);
  for (uint32_t s : {0u, 1u, 2u, 3u, 4u, 5u, 8u}) EXPECT_TRUE(statuses.count(s)) << "status " << s;
  // At least one device must be in a status from 30 to 39, the range the forced-transfer test
  // accepts as a failed transfer.
  EXPECT_TRUE(std::any_of(statuses.begin(), statuses.end(), [](uint32_t s) { return s >= 30 && s <= 39; }));
}

TEST(Fleet, ForcedTransfersRunThroughTheirStatuses) {
  struct Case {
    const char *name;
    uint8_t bit;
    uint16_t running;  // the status while the transfer moves
  } cases[] = {
      {"application", transfer::kApplication, status::kTransferringApplication},
      {"firmware", transfer::kSystem, status::kTransferringFirmware},
      {"runtime", transfer::kRuntime, status::kTransferringFirmware},
      {"file", transfer::kFile, status::kTransferringFile},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::size_t finished = 0, failed = 0;
    // A fresh store and fleet for each of seeds 1 to 40, built without profiles, so every run is
    // independent and repeatable.
    for (uint32_t seed = 1; seed <= 40; ++seed) {
      DeviceStore store;
      Fleet fleet(store, seed);
      // The reference returned by add is used for the rest of the run; the device starts up to
      // date at version 214 on target 202.
      Device &d = store.add(Device{.serial = 202000001, .profile = 1, .system = 0x011704, .time = 1,
                                   .appVersion = 214, .target = 202, .status = status::kUpToDate, .hub = 0});
      // force must move the device to pending, stamp it with kNow and make it the only moving
      // device.
      ASSERT_TRUE(fleet.force(d, c.bit, kNow));
      EXPECT_EQ(d.status, status::kTransferPending);
      EXPECT_EQ(d.time, kNow);
      EXPECT_EQ(fleet.moving(), 1u);
      std::vector<uint16_t> seen;
      int lastProgress = -1;
      // At most 100 steps; the loop ends as soon as advance clears active.
      for (int step = 0; step < 100 && d.active; ++step) {
        ASSERT_TRUE(fleet.advance(d, kHubs, kNow + 1));
        seen.push_back(d.status);
        // Over the running and wait-for-reset steps progress must rise strictly, starting above
        // the initial -1.
        if (d.status == c.running || d.status == status::kWaitForReset) {
          EXPECT_GT(d.progress, lastProgress) << "progress only rises";
          lastProgress = d.progress;
        }
      }
      ASSERT_FALSE(d.active) << "the transfer comes to rest";
      if (d.status == status::kUpToDate) {
        ++finished;
        // A successful run has at least the running status, wait for reset and the final
        // up-to-date status, in that order.
        ASSERT_GE(seen.size(), 3u);
        EXPECT_EQ(seen.front(), c.running);
        EXPECT_EQ(seen[seen.size() - 2], status::kWaitForReset);
        EXPECT_EQ(lastProgress, 100);
        EXPECT_EQ(d.time, kNow + 1);
        EXPECT_EQ(d.appVersion, 214) << "a forced transfer installs the same version again";
        EXPECT_EQ(d.system, 0x011704);
      } else {
        ++failed;
        // Every run that does not finish up to date must end in a status from 30 to 39.
        EXPECT_GE(d.status, 30);
        EXPECT_LE(d.status, 39);
      }
      // Success or failure, nothing more is wanted afterwards and progress returns to 0.
      EXPECT_EQ(fleet.wantedTransfers(d), 0) << "the transfer is done with either way";
      EXPECT_EQ(d.progress, 0);
    }
    // With the fixed seeds, more than 20 of 40 runs must succeed and at least one must fail.
    EXPECT_GT(finished, 20u);
    EXPECT_GT(failed, 0u) << "now and then a transfer fails";
  }
}

TEST(Fleet, DeactivatedDevicesStayPutAndResetComesBack) {
  DeviceStore store;
  Fleet fleet(store, 1);
  Device &d = store.add(Device{.serial = 212000001, .flags = kDeactivated, .status = status::kDeviceInactive});
  // force on a deactivated device returns false and leaves its status alone.
  EXPECT_FALSE(fleet.force(d, transfer::kApplication, kNow));
  EXPECT_EQ(d.status, status::kDeviceInactive);
  // Activated again: the forced transfer it was asked for starts now.
  d.flags = 0;
  // Once the flag is cleared, reactivate starts the transfer force was refused for, so the device
  // is pending.
  EXPECT_TRUE(fleet.reactivate(d, kHubs, kNow));
  EXPECT_EQ(d.status, status::kTransferPending);

  Device &e = store.add(Device{.serial = 212000002, .status = status::kUpToDate, .hub = 1});
  // reset sets not connected; the next advance on connected hub 1 brings it back up to date,
  // stamped with that step's time, and at rest.
  EXPECT_TRUE(fleet.reset(e, kNow));
  EXPECT_EQ(e.status, status::kNotConnected);
  EXPECT_TRUE(fleet.advance(e, kHubs, kNow + 5));
  EXPECT_EQ(e.status, status::kUpToDate);
  EXPECT_EQ(e.time, kNow + 5);
  EXPECT_FALSE(e.active);
  // On a disconnected hub the device comes back as not connected.
  e.hub = 2;
  // refresh first sets no information; advance then resolves it to not connected because kHubs
  // marks hub 2 down.
  EXPECT_TRUE(fleet.refresh(e, kNow));
  EXPECT_EQ(e.status, status::kNoInformation);
  EXPECT_TRUE(fleet.advance(e, kHubs, kNow + 9));
  EXPECT_EQ(e.status, status::kNotConnected);
}

TEST(Fleet, UpdatesKeepTheFleetMovingAndUpgrading) {
  DeviceStore store;
  const ProfileStore profiles = seededProfiles();
  Fleet fleet(store, 5, &profiles);
  // 2000 devices seeded with seed 5 from the seeded profiles.
  fleet.seed(2000, kHubs, kNow);
  std::map<uint32_t, Device> before;
  // Keyed by serial, so the later comparison does not depend on where each device sits in the
  // store.
  for (std::size_t i = 0; i < store.size(); ++i) before[store.at(i).serial] = store.at(i);
  std::set<uint16_t> statuses;
  std::size_t changes = 0;
  for (int i = 0; i < 20000; ++i) {
    // update returns the serial of the device it changed, or nothing; it is called 20000 times
    // with the time rising by one each call.
    if (auto serial = fleet.update(kHubs, kNow + i)) {
      ++changes;
      statuses.insert(store.find(*serial)->status);
    }
  }
  // More than 15000 of the 20000 calls must change a device.
  EXPECT_GT(changes, 15000u);
  for (uint16_t s : {5, 6, 7, 8, 10, 11, 2}) EXPECT_TRUE(statuses.count(s)) << "status " << s;
  std::size_t upgraded = 0;
  for (std::size_t i = 0; i < store.size(); ++i) {
    const Device &d = store.at(i);
    const Device &b = before.at(d.serial);
    // A device counts as upgraded when its application version rose or any firmware value changed.
    upgraded += d.appVersion > b.appVersion || d.system != b.system || d.runtime != b.runtime || d.monitor != b.monitor;
    EXPECT_EQ(d.hub == 2 && d.status == status::kUpToDate, false) << "no device on a disconnected hub reports in";
  }
  EXPECT_GT(upgraded, 50u) << "profiles' upgrades install their versions";
}

}  // namespace
}  // namespace upl::sim
