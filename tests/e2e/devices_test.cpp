// Devices, the log, hub status and file lists over the real hub link against
// the simulator, in each protocol version.
#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "e2e_fixture.h"
#include "sim/file_store.h"

namespace {

using namespace e2e;

// What the device callbacks received, by serial.
class DeviceSink {
 public:
  // Registers the static callbacks with this object as context, so the sink must stay alive while
  // the registration stands.
  void attach() { uplRegisterUnitNotification(this, &DeviceSink::unit, &DeviceSink::removed); }
  std::size_t size() const {
    // Callbacks and test reads may run on different threads, so every accessor takes the mutex.
    std::lock_guard lock(mutex_);
    return units_.size();
  }
  // Counts every unit callback, including repeats for the same serial, so a count rising above an
  // earlier reading shows a fresh push even when no new serial appears.
  std::size_t updates() const {
    std::lock_guard lock(mutex_);
    return updates_;
  }
  std::optional<uplUnit> get(uint32_t serial) const {
    std::lock_guard lock(mutex_);
    auto it = units_.find(serial);
    if (it == units_.end()) return std::nullopt;
    return it->second;
  }
  // Units, removals and the update count are reset together, and the registration stays in place.
  void clear() {
    std::lock_guard lock(mutex_);
    units_.clear();
    removed_.clear();
    updates_ = 0;
  }
  // removed_ keeps every removal notice, so a serial may appear in it more than once.
  bool wasRemoved(uint32_t serial) const {
    std::lock_guard lock(mutex_);
    return std::count(removed_.begin(), removed_.end(), serial) > 0;
  }

 private:
  static void unit(void *context, const uplUnit *u) {
    auto *self = static_cast<DeviceSink *>(context);
    std::lock_guard lock(self->mutex_);
    // The latest report for a serial replaces the earlier copy, so size() counts distinct serials.
    self->units_[u->serial] = *u;
    ++self->updates_;
  }
  static void removed(void *context, uint32_t serial) {
    auto *self = static_cast<DeviceSink *>(context);
    std::lock_guard lock(self->mutex_);
    self->removed_.push_back(serial);
    // A removal both records the serial and drops its unit, so get() returns nothing for it
    // afterwards.
    self->units_.erase(serial);
  }
  mutable std::mutex mutex_;
  std::map<uint32_t, uplUnit> units_;
  std::vector<uint32_t> removed_;
  std::size_t updates_ = 0;
};

// Routes the fixture's sink hooks to one DeviceSink and reads the simulator's fleet directly, to
// check what actually reached the server.
class Devices : public EndToEnd {
 protected:
  // A resting fleet of `devices` (seed 7) behind a server of the given
  // protocol version.
  void logOnAt(int protocol, std::size_t devices = 0) {
    upl::sim::Options options;
    options.devices = devices;
    // A fixed seed makes the generated fleet the same on every run.
    options.seed = 7;
    EndToEnd::logOnAt(protocol, options);
  }
  void attachSinks() override { sink_.attach(); }
  void clearSinks() override { sink_.clear(); }
  // Scans a fresh snapshot on each call, so the result reflects the simulator at that moment.
  std::optional<upl::sim::DeviceSnapshot> simDevice(uint32_t serial) const {
    for (const auto &d : sim_->devices())
      if (d.serial == serial) return d;
    return std::nullopt;
  }
  DeviceSink sink_;
};

TEST_F(Devices, FleetLoadMatchesTheServerInEveryForm) {
  // Versions 1 and 2 are refused at logon, so the full load runs from 3 up; restart() ends each
  // pass so the next one logs on afresh.
  for (int protocol : {3, 4, 5, 6}) {
    SCOPED_TRACE(protocol);
    logOnAt(protocol, 1000);
    ASSERT_EQ(uplUnitLoad(), UPL_RESULT_OK);
    // Units reach the test only through the callback, so it waits for all 1000 distinct serials
    // before comparing.
    ASSERT_TRUE(waitFor([&] { return sink_.size() == 1000; })) << sink_.size();
    for (const auto &d : sim_->devices()) {
      SCOPED_TRACE(d.serial);
      const auto u = sink_.get(d.serial);
      ASSERT_TRUE(u);
      EXPECT_EQ(val(u->profile), d.profile);
      EXPECT_EQ(val(u->flags), d.flags);
      EXPECT_EQ(val(u->appVersion), d.appVersion);
      EXPECT_EQ(val(u->target), d.target);
      // Version 3 carries the system firmware in 16 bits, and no runtime or monitor.
      EXPECT_EQ(val(u->fwSystem), protocol == 3 ? int32_t(int16_t(d.system)) : d.system);
      EXPECT_EQ(val(u->fwRuntime), protocol >= 4 ? d.runtime : 0);
      EXPECT_EQ(val(u->fwMonitor), protocol >= 5 ? d.monitor : 0);
      EXPECT_EQ(val(u->status), d.status);
      EXPECT_EQ(val(u->progress), d.progress);
      EXPECT_EQ(val(u->hub), d.hub);
      EXPECT_EQ(val(u->timestamp), int64_t(d.time));
      // The unit's name holds at most the first 15 characters of the server's name.
      EXPECT_EQ(std::string(u->appName), d.appName.substr(0, 15));
      EXPECT_EQ(std::string(u->password), d.password);
      EXPECT_EQ(std::string(u->comment), d.comment);
    }
    restart();
  }
}

TEST_F(Devices, CallsChangeTheServerAndChangesArePushed) {
  for (int protocol : {3, 4, 5, 6}) {
    SCOPED_TRACE(protocol);
    logOnAt(protocol, 50);
    ASSERT_EQ(uplUnitLoad(), UPL_RESULT_OK);
    ASSERT_TRUE(waitFor([&] { return sink_.size() == 50; }));
    // This serial lies outside the generated fleet, so the create call must add it rather than
    // find it.
    const uint32_t fresh = 987654321;
    EXPECT_EQ(uplUnitCreate(fresh, 0, 0x10000, "pw", "new one"), UPL_RESULT_OK);
    ASSERT_TRUE(waitFor([&] { return sink_.get(fresh).has_value(); }));
    EXPECT_STREQ(sink_.get(fresh)->comment, "new one");
    EXPECT_EQ(val(sink_.get(fresh)->flags), 0x10000u);
    // Any positive result counts as an error; the exact code is not checked.
    EXPECT_GT(uplUnitCreate(fresh, 0, 0, "pw", ""), 0);  // already exists
    EXPECT_EQ(uplUnitEdit(fresh, 0, 0, "pw2", "edited"), UPL_RESULT_OK);
    ASSERT_TRUE(waitFor([&] { return std::string(sink_.get(fresh)->comment) == "edited"; }));
    EXPECT_GT(uplUnitEdit(123, 0, 0, "", ""), 0);  // unknown serial

    uplImportUnit list[3] = {};
    for (int i = 0; i < 3; ++i) {
      list[i].serial = 555000000 + i;
      // Only entry 1 is imported disabled, which shows up as flag bit 0x10000.
      list[i].enable = i != 1;
      std::snprintf(list[i].comment, sizeof list[i].comment, "imported %d", i);
    }
    EXPECT_EQ(uplUnitImport(0, 3, list), UPL_RESULT_OK);
    ASSERT_TRUE(waitFor([&] { return sink_.get(555000002).has_value(); }));
    EXPECT_EQ(val(sink_.get(555000001)->flags) & 0x10000u, 0x10000u);  // imported disabled
    EXPECT_STREQ(sink_.get(555000002)->comment, "imported 2");

    const uint32_t some = sim_->devices().front().serial;
    EXPECT_EQ(uplUnitTransferForceApp(1, &some), UPL_RESULT_OK);
    // The status is read from the simulator itself, which proves the request reached the server
    // and not just that a push came back.
    ASSERT_TRUE(waitFor([&] { return simDevice(some)->status == 5; }));
    EXPECT_EQ(uplUnitReset(1, &some), UPL_RESULT_OK);
    EXPECT_EQ(uplUnitRefresh(1, &some), UPL_RESULT_OK);
    EXPECT_EQ(uplUnitTransferForceFw(1, &some), UPL_RESULT_OK);
    EXPECT_EQ(protocol >= 3 ? UPL_RESULT_OK : UPL_RESULT_FAILED,
              uplUnitTransferForceFile(1, &some));
    EXPECT_EQ(uplUnitTransferForceRuntime(1, &some), UPL_RESULT_OK);
    EXPECT_EQ(uplUnitTransferForceMonitor(1, &some), UPL_RESULT_OK);
    // The server's own changes reach the callback too.
    const std::size_t before = sink_.updates();
    // This change starts in the simulator and not in a library call, so a rising update count is
    // the only sign that it was pushed.
    command("touch " + std::to_string(some));
    ASSERT_TRUE(waitFor([&] { return sink_.updates() > before; }));

    EXPECT_EQ(uplUnitDelete(fresh), UPL_RESULT_OK);
    ASSERT_TRUE(waitFor([&] { return sink_.wasRemoved(fresh); }));
    EXPECT_FALSE(simDevice(fresh));
    // Deleting the same serial a second time is refused.
    EXPECT_GT(uplUnitDelete(fresh), 0);
    restart();
  }
}

TEST_F(Devices, OldRequestFormsAreUnderstood) {
  // Versions 1 and 2 are refused at logon, but their request forms go out all
  // the same and the server reads them.
  for (int protocol : {1, 2}) {
    SCOPED_TRACE(protocol);
    logOnAt(protocol, 5);
    const uint32_t serial = 700000001;
    // Below version 3 the request carries no comment field, so the server stores an empty comment.
    EXPECT_EQ(uplUnitCreate(serial, 0, 0, "pw", "not sent below 3"), UPL_RESULT_OK);
    // This is checked right after the call with no wait, relying on the call returning only once
    // the server has answered.
    ASSERT_TRUE(simDevice(serial));
    EXPECT_EQ(simDevice(serial)->comment, "");
    EXPECT_EQ(uplUnitEdit(serial, 0, 0x10000, "pw", ""), UPL_RESULT_OK);
    EXPECT_EQ(simDevice(serial)->flags, 0x10000u);
    // All 64 entries are sent, and the last serial, 710000063, is checked.
    uplImportUnit list[64] = {};
    for (int i = 0; i < 64; ++i) list[i].serial = 710000000 + i;
    EXPECT_EQ(uplUnitImport(0, 64, list), UPL_RESULT_OK);
    EXPECT_TRUE(simDevice(710000063));
    EXPECT_EQ(uplUnitReset(1, &serial), UPL_RESULT_OK);
    // Refresh differs by version: version 1 answers not supported, while version 2 succeeds.
    EXPECT_EQ(uplUnitRefresh(1, &serial), protocol >= 2 ? UPL_RESULT_OK : UPL_RESULT_NOT_SUPPORTED);
    EXPECT_EQ(uplUnitTransferForceApp(1, &serial), UPL_RESULT_OK);
    EXPECT_EQ(uplUnitTransferForceFw(1, &serial), UPL_RESULT_OK);
    EXPECT_EQ(uplUnitTransferForceMonitor(1, &serial), UPL_RESULT_OK);
    EXPECT_EQ(uplUnitTransferForceRuntime(1, &serial), UPL_RESULT_OK);
    // Forcing a file transfer fails in both old versions.
    EXPECT_EQ(uplUnitTransferForceFile(1, &serial), UPL_RESULT_FAILED);
    EXPECT_EQ(uplUnitDelete(serial), UPL_RESULT_OK);
    EXPECT_FALSE(simDevice(serial));
    restart();
  }
}

// A hub that reports a frame size far above the 4096 bytes the library told
// the hub link: an import is split so that the hub link carries every batch.
TEST_F(Devices, LargeImportBehindAHubWithAHugeFrameSize) {
  upl::sim::Options options;
  // This frame size is far above the 4096 bytes the hub link was told.
  options.frameSize = 65535;
  EndToEnd::logOnAt(6, options);
  // With 7000 entries of at least a 4-byte serial each, the list cannot fit one 4096-byte batch,
  // so the import has to be split.
  std::vector<uplImportUnit> list(7000);
  for (std::size_t i = 0; i < list.size(); ++i) {
    std::memset(&list[i], 0, sizeof list[i]);
    list[i].serial = 600000000 + uint32_t(i);
    list[i].enable = 1;
    std::snprintf(list[i].comment, sizeof list[i].comment, "imported %zu", i);
  }
  EXPECT_EQ(uplUnitImport(0, int(list.size()), list.data()), UPL_RESULT_OK);
  // The first and last serials show that the import ran from its first batch through to its final
  // one.
  EXPECT_TRUE(simDevice(600000000));
  EXPECT_TRUE(simDevice(600006999));
}

TEST_F(Devices, HubStatusItems) {
  logOnAt(6);
  // The callback is a capture-less lambda passed as a plain function pointer, so its storage is
  // static; it outlives a single test and is cleared first.
  static std::mutex mutex;
  static std::vector<std::pair<std::string, unsigned>> items;
  items.clear();
  EXPECT_EQ(uplGetServerStatus(nullptr,
                               [](void *, const char *name, unsigned value) {
                                 std::lock_guard lock(mutex);
                                 items.emplace_back(name, value);
                               }),
            2);
  ASSERT_TRUE(waitFor([&] {
    std::lock_guard lock(mutex);
    return items.size() == 2;
  }));
  std::lock_guard lock(mutex);
  // Items are compared in their arrival order.
  EXPECT_EQ(items, (std::vector<std::pair<std::string, unsigned>>{{"HUB1", 1}, {"HUB2", 0}}));
}

TEST_F(Devices, LogLinesArrive) {
  logOnAt(6);
  static std::mutex mutex;
  static std::vector<std::string> lines;
  lines.clear();
  // Registered with no context and no removal callback; the lambda writes to static storage for
  // the same reason as above.
  uplRegisterLogNotification(
      nullptr,
      [](void *, uint64_t, const char *text) {
        std::lock_guard lock(mutex);
        lines.emplace_back(text);
      },
      nullptr);
  // The line is logged in the simulator before the load, so the load is expected to deliver it.
  command("log a line from the test");
  ASSERT_EQ(uplLogLoad(), UPL_RESULT_OK);
  ASSERT_TRUE(waitFor([&] {
    std::lock_guard lock(mutex);
    return std::find(lines.begin(), lines.end(), "a line from the test") != lines.end();
  }));
}

// Every folder of every listing type, walked through uplGetFilelist, matches
// the simulator's own file store.
TEST_F(Devices, FileListsInEveryForm) {
  struct Entry {
    std::string name;
    int32_t x1, x2, x3, x4;
    std::string text;
  };
  static std::mutex mutex;
  // Filled by a capture-less callback, so it lives in static storage and is guarded by the mutex.
  static std::vector<Entry> got;
  const uplFileEntryCallback collect = [](void *, const char *name, int32_t x1, int32_t x2,
                                          int32_t x3, int32_t x4, const char *text) {
    std::lock_guard lock(mutex);
    got.push_back({name, x1, x2, x3, x4, text});
  };
  const upl::sim::FileStore store;
  // Each version logs on afresh, and restart() tears the session down at the end of its pass.
  for (int protocol : {1, 3, 4, 6}) {
    SCOPED_TRACE(protocol);
    logOnAt(protocol);
    // The uint8_t counter runs from the first listing type through UPL_FILELIST_FOLDERS inclusive.
    for (uint8_t type = UPL_FILELIST_APPLICATIONS; type <= UPL_FILELIST_FOLDERS; ++type) {
      // The walk is breadth-first: the list starts with the root "" and grows as subfolders are
      // found, and the index loop rereads size() so it reaches the new entries too.
      std::vector<std::string> folders{""};
      for (std::size_t f = 0; f < folders.size(); ++f) {
        SCOPED_TRACE(std::to_string(type) + " [" + folders[f] + "]");
        const auto expected = store.list(type, folders[f]);
        ASSERT_TRUE(expected);
        {
          std::lock_guard lock(mutex);
          got.clear();
        }
        const int count = uplGetFilelist(nullptr, collect, type, folders[f].c_str());
        // The returned count must equal the number of entries in the store's listing.
        ASSERT_EQ(count, int(expected->size()));
        // Every entry, also of the older forms that follow the answer, has
        // arrived when the call returns.
        std::lock_guard lock(mutex);
        ASSERT_EQ(got.size(), expected->size());
        for (std::size_t i = 0; i < got.size(); ++i) {
          const auto &want = (*expected)[i];
          EXPECT_EQ(got[i].name, want.name);
          // An entry counts as a folder only when its first three numbers all equal
          // UPL_FILE_ENTRY_FOLDER.
          const bool folder = got[i].x1 == UPL_FILE_ENTRY_FOLDER &&
                              got[i].x2 == UPL_FILE_ENTRY_FOLDER &&
                              got[i].x3 == UPL_FILE_ENTRY_FOLDER;
          EXPECT_EQ(folder, want.kind == upl::sim::FileEntry::Kind::Folder) << want.name;
          // Subpaths are joined with a backslash: "A" under the root, then "A\B" one level down.
          if (folder) folders.push_back(folders[f].empty() ? want.name : folders[f] + "\\" + want.name);
        }
      }
    }
    restart();
  }
}

}  // namespace
