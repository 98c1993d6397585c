// Profiles over the real hub link against the simulator: every request
// encoding is read by the server, every push encoding is decoded back, and the
// server's refusals come back as its result codes.
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "e2e_fixture.h"

namespace {

using namespace e2e;

// Profiles as the short and the extended callbacks received them, by ID.
class ProfileSink {
 public:
  // Registers the short and deletion callbacks with this sink as their context, and the extended
  // callback; attachSinks() calls this before each logon.
  void attach() {
    uplRegisterProfileNotification(this, &ProfileSink::shortOne, &ProfileSink::deleted);
    uplRegisterProfile1Notification(&ProfileSink::extended);
  }
  // Returns a copy taken under the lock, so the caller never holds a reference into a map that
  // callback threads keep writing.
  std::optional<uplProfile> get(uint32_t id) const {
    std::lock_guard lock(mutex_);
    auto it = short_.find(id);
    if (it == short_.end()) return std::nullopt;
    return it->second;
  }
  std::optional<uplProfile1> get1(uint32_t id) const {
    std::lock_guard lock(mutex_);
    auto it = extended_.find(id);
    if (it == extended_.end()) return std::nullopt;
    return it->second;
  }
  // Linear search over the short records in ascending ID order; the first profile whose fixed-size
  // Name equals the text wins.
  std::optional<uint32_t> idOf(const std::string &name) const {
    std::lock_guard lock(mutex_);
    for (const auto &[id, p] : short_)
      if (name == p.Name) return id;
    return std::nullopt;
  }
  // A deleted ID stays marked until clear(), even if the server pushes that ID again later.
  bool wasDeleted(uint32_t id) const {
    std::lock_guard lock(mutex_);
    return deleted_.count(id) > 0;
  }
  // Called by restart() between table rows and before a fresh load, so a later wait only sees
  // records pushed after this point.
  void clear() {
    std::lock_guard lock(mutex_);
    short_.clear();
    extended_.clear();
    deleted_.clear();
  }

 private:
  // The record is copied out with memcpy rather than read in place, and a later push with the same
  // ID replaces the earlier one.
  static void shortOne(const void *context, const void *record) {
    auto *self = static_cast<ProfileSink *>(const_cast<void *>(context));
    uplProfile p;
    std::memcpy(&p, record, sizeof p);
    std::lock_guard lock(self->mutex_);
    self->short_[p.ID] = p;
  }
  static void extended(const void *context, const void *record) {
    auto *self = static_cast<ProfileSink *>(const_cast<void *>(context));
    uplProfile1 p;
    std::memcpy(&p, record, sizeof p);
    std::lock_guard lock(self->mutex_);
    self->extended_[p.ID] = p;
  }
  // Marks the ID and drops its short record, so get(id) gives nullopt afterwards; the extended
  // record is kept.
  static void deleted(const void *context, unsigned id) {
    auto *self = static_cast<ProfileSink *>(const_cast<void *>(context));
    std::lock_guard lock(self->mutex_);
    self->deleted_[id] = true;
    self->short_.erase(id);
  }
  mutable std::mutex mutex_;
  std::map<uint32_t, uplProfile> short_;
  std::map<uint32_t, uplProfile1> extended_;
  std::map<uint32_t, bool> deleted_;
};

// A profile for target 5 with an application and a system firmware transfer
// from the simulator's demo file store.
uplProfile pumpProfile(const char *name) {
  // Zeroing first leaves every string empty and every number and flag at zero, apart from the
  // fields set below.
  uplProfile p;
  std::memset(&p, 0, sizeof p);
  std::strcpy(p.Name, name);
  std::strcpy(p.UnitKey, "devpw");
  p.Flags = UPL_PROFILE_FLAG_APP | UPL_PROFILE_FLAG_SYSTEM;
  // Seconds after midnight: 8 * 3600 = 28800 (08:00), and the stop 16 * 3600 + 30 * 60 = 59400
  // (16:30).
  p.TimeStart = 8 * 3600;
  p.TimeStop = 16 * 3600 + 30 * 60;
  std::strcpy(p.AppName, "LevelMon");
  p.AppVersion = 120;
  std::strcpy(p.AppFile, "Applications\\LEVELMON.VSX");
  p.FwTarget = 5;
  p.FwSystem = 412;
  std::strcpy(p.FwFile, "Firmware\\T5\\SYS_412.BIN");
  return p;
}

// Each test logs on through logOnAt(), which calls attachSinks() so the profile pushes land in
// sink_.
class Profiles : public EndToEnd {
 protected:
  void attachSinks() override { sink_.attach(); }
  void clearSinks() override { sink_.clear(); }
  // Creates the profile and waits for the server's push of it; its ID.
  uint32_t create(const uplProfile &p) {
    // EXPECT rather than ASSERT so the helper can still return. If no push with the name arrives
    // within the limit, it returns 0, which callers check.
    EXPECT_EQ(uplProfileCreate(&p), UPL_RESULT_OK) << p.Name;
    uint32_t id = 0;
    EXPECT_TRUE(waitFor([&] {
      auto found = sink_.idOf(p.Name);
      if (found) id = *found;
      return found.has_value();
    })) << p.Name;
    return id;
  }
  ProfileSink sink_;
};

// Rows for protocol versions 3 to 6, each against a fresh simulator. restart() at the end of a row
// stops the server and empties the sink.
TEST_F(Profiles, CreateEditDeleteLoadAndCountInEveryEncoding) {
  for (int protocol : {3, 4, 5, 6}) {
    SCOPED_TRACE(protocol);
    logOnAt(protocol);
    // A fresh server starts with no profiles, so the count after the load is 0.
    ASSERT_EQ(uplProfileLoad(), UPL_RESULT_OK);
    EXPECT_EQ(uplProfileGetCount(), 0);

    const uint32_t id = create(pumpProfile("Pumps"));
    ASSERT_NE(id, 0u);
    // create() returned a nonzero ID only once a short record with that name had arrived, so the
    // optional holds a value here.
    const uplProfile got = *sink_.get(id);
    EXPECT_STREQ(got.AppFile, "Applications\\LEVELMON.VSX");
    EXPECT_STREQ(got.AppName, "LevelMon");
    // val() copies each packed field before EXPECT_EQ takes it by reference.
    EXPECT_EQ(val(got.AppVersion), 120);
    EXPECT_STREQ(got.FwFile, "Firmware\\T5\\SYS_412.BIN");
    EXPECT_EQ(val(got.FwTarget), 5);
    EXPECT_EQ(val(got.FwSystem), 412u);
    EXPECT_EQ(val(got.Flags) & (UPL_PROFILE_FLAG_APP | UPL_PROFILE_FLAG_SYSTEM),
              UPL_PROFILE_FLAG_APP | UPL_PROFILE_FLAG_SYSTEM);
    EXPECT_EQ(val(got.TimeStart), 8 * 3600);
    EXPECT_EQ(val(got.TimeStop), 16 * 3600 + 30 * 60);
    // The extended record of the same profile follows the short one.
    ASSERT_TRUE(waitFor([&] { return sink_.get1(id).has_value(); }));
    EXPECT_STREQ(sink_.get1(id)->app.File, "Applications\\LEVELMON.VSX");
    EXPECT_EQ(uplProfileGetCount(), 1);

    // A duplicate: the same record under another name.
    uplProfile copy = got;
    // ID 0 makes this a new profile rather than an edit of the original; only the name differs.
    copy.ID = 0;
    std::strcpy(copy.Name, "Pumps copy");
    const uint32_t copyId = create(copy);
    EXPECT_NE(copyId, id);
    EXPECT_EQ(uplProfileGetCount(), 2);

    // The edited record keeps the original ID, so the edit targets the first profile and not the
    // copy.
    uplProfile edited = got;
    std::strcpy(edited.Name, "Pumps renamed");
    std::strcpy(edited.FwFile, "Firmware\\T5\\SYS_420.BIN");
    edited.FwSystem = 420;
    EXPECT_EQ(uplProfileEdit(&edited), UPL_RESULT_OK);
    // The renamed push arrives under the same ID, so the ID is what tracks the profile across
    // edits.
    ASSERT_TRUE(waitFor([&] { return std::string(sink_.get(id)->Name) == "Pumps renamed"; }));
    EXPECT_EQ(val(sink_.get(id)->FwSystem), 420u);

    EXPECT_EQ(uplProfileDelete(int32_t(copyId)), UPL_RESULT_OK);
    ASSERT_TRUE(waitFor([&] { return sink_.wasDeleted(copyId); }));
    // A second delete of the same ID is refused with a positive result code.
    EXPECT_GT(uplProfileDelete(int32_t(copyId)), 0);
    EXPECT_EQ(uplProfileGetCount(), 1);

    // A fresh load brings the one profile back.
    sink_.clear();
    // The sink was just emptied, so the profile can only reappear through the push this load
    // triggers.
    ASSERT_EQ(uplProfileLoad(), UPL_RESULT_OK);
    ASSERT_TRUE(waitFor([&] { return sink_.get(id).has_value(); }));
    EXPECT_STREQ(sink_.get(id)->Name, "Pumps renamed");
    restart();
  }
}

// The extended record is sent at protocol version 6 only.
TEST_F(Profiles, ExtendedRecordWithEverySection) {
  logOnAt(6);
  ASSERT_EQ(uplProfileLoad(), UPL_RESULT_OK);
  uplProfile1 p;
  std::memset(&p, 0, sizeof p);
  // The request carries the record size; the pushed record comes back with 0 there (checked
  // below).
  p.RecordSize = UPL_PROFILE1_RECORD_SIZE;
  std::strcpy(p.Name, "Gateway family");
  p.Flags = UPL_PROFILE_FLAG_APP | UPL_PROFILE_FLAG_SYSTEM | UPL_PROFILE_FLAG_FILE;
  // -1 in both times; the short-record tests use seconds after midnight instead.
  p.TimeStart = p.TimeStop = -1;
  // Only-newer section: newer = 100 and Version = 105, and the pushed record has to keep newer.
  p.app.Flags = UPL_SECTION_ENABLED | UPL_SECTION_ONLY_NEWER;
  p.app.newer = 100;
  p.app.Version = 105;
  std::strcpy(p.app.File, "Applications\\Gateway\\GATEWAY.TPC");
  std::strcpy(p.app.Name, "Gateway");
  p.system.Flags = UPL_SECTION_ENABLED;
  p.system.Target = 202;
  p.system.System = UPL_FW_VERSION(1, 23, 4);
  std::strcpy(p.system.File, "Firmware\\T202\\SYSTEM_1_23_4.BIN");
  p.runtime.Flags = UPL_SECTION_ENABLED;
  p.runtime.Target = 202;
  p.runtime.Runtime = UPL_FW_VERSION(2, 3, 0);
  std::strcpy(p.runtime.File, "Firmware\\T202\\RUNTIME_2_3_0.BIN");
  p.monitor.Flags = UPL_SECTION_ENABLED;
  p.monitor.Target = 202;
  p.monitor.Monitor = UPL_FW_VERSION(1, 1, 0);
  std::strcpy(p.monitor.File, "Firmware\\T202\\MONITOR_1_1_0.BIN");
  std::strcpy(p.file.source, "Files\\config.ini");
  std::strcpy(p.file.dest, "config.ini");
  p.folder.Flags = UPL_SECTION_ENABLED;
  p.folder.media = UPL_FOLDER_MEDIA_INTERNAL;
  std::strcpy(p.folder.source, "Sync\\Recipes");
  ASSERT_EQ(uplProfile1Create(&p), UPL_RESULT_OK);
  std::optional<uint32_t> id;
  // The assignment inside the condition keeps the ID found by name for the waits that follow.
  ASSERT_TRUE(waitFor([&] { return (id = sink_.idOf("Gateway family")).has_value(); }));
  ASSERT_TRUE(waitFor([&] { return sink_.get1(*id).has_value(); }));
  const uplProfile1 got = *sink_.get1(*id);
  EXPECT_EQ(val(got.RecordSize), 0u);
  EXPECT_EQ(val(got.app.newer), 100u);
  EXPECT_EQ(val(got.runtime.Runtime), uint32_t(UPL_FW_VERSION(2, 3, 0)));
  EXPECT_STREQ(got.monitor.File, "Firmware\\T202\\MONITOR_1_1_0.BIN");
  EXPECT_STREQ(got.file.dest, "config.ini");
  EXPECT_STREQ(got.folder.source, "Sync\\Recipes");
  EXPECT_EQ(val(got.folder.media), UPL_FOLDER_MEDIA_INTERNAL);

  // An edit of the extended record (opcode 35).
  uplProfile1 edited = got;
  // Set again because the pushed record carries 0 here.
  edited.RecordSize = UPL_PROFILE1_RECORD_SIZE;
  // Emptying the folder source is the one change; the wait below passes only once a push shows it
  // empty.
  edited.folder.source[0] = 0;
  EXPECT_EQ(uplProfile1Edit(&edited), UPL_RESULT_OK);
  ASSERT_TRUE(waitFor([&] { return sink_.get1(*id)->folder.source[0] == 0; }));
}

// Each refused create or edit must return the server's own code. Two stored profiles serve as what
// the requests collide with.
TEST_F(Profiles, ServerRefusalsComeBackAsResultCodes) {
  logOnAt(6);
  ASSERT_EQ(uplProfileLoad(), UPL_RESULT_OK);
  uplProfile base = pumpProfile("Base");
  // Base is the target default, so any further default for the same target is refused.
  base.Flags |= UPL_PROFILE_FLAG_TARGET_DEFAULT;
  const uint32_t baseId = create(base);
  const uint32_t otherId = create(pumpProfile("Other"));
  ASSERT_NE(otherId, 0u);

  // edit chooses uplProfileEdit over uplProfileCreate and change alters a fresh pump profile. For
  // the same cause, the code for an edit is one above the code for a create, e.g. name in use is 2
  // on create and 3 on edit.
  struct Case {
    const char *name;
    bool edit;
    void (*change)(uplProfile &);
    int result;
  } cases[] = {
      {"create: name in use", false, [](uplProfile &p) { std::strcpy(p.Name, "Base"); }, 2},
      {"create: second default", false, [](uplProfile &p) { p.Flags |= UPL_PROFILE_FLAG_TARGET_DEFAULT; }, 3},
      {"create: file source missing", false,
       [](uplProfile &p) {
         p.Flags |= UPL_PROFILE_FLAG_FILE;
         std::strcpy(p.FileSource, "Files\\nothing.bin");
         std::strcpy(p.FileDest, "x.bin");
       },
       4},
      {"create: application file missing", false, [](uplProfile &p) { std::strcpy(p.AppFile, "Applications\\NONE.VSX"); }, 5},
      {"create: firmware file missing", false, [](uplProfile &p) { std::strcpy(p.FwFile, "Firmware\\T5\\NONE.BIN"); }, 6},
      {"edit: name in use", true, [](uplProfile &p) { std::strcpy(p.Name, "Base"); }, 3},
      {"edit: second default", true, [](uplProfile &p) { p.Flags |= UPL_PROFILE_FLAG_TARGET_DEFAULT; }, 4},
      {"edit: file source missing", true,
       [](uplProfile &p) {
         p.Flags |= UPL_PROFILE_FLAG_FILE;
         std::strcpy(p.FileSource, "Files\\nothing.bin");
         std::strcpy(p.FileDest, "x.bin");
       },
       5},
      {"edit: application file missing", true, [](uplProfile &p) { std::strcpy(p.AppFile, "Applications\\NONE.VSX"); }, 6},
      {"edit: firmware file missing", true, [](uplProfile &p) { std::strcpy(p.FwFile, "Firmware\\T5\\NONE.BIN"); }, 7},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Each row starts from a new record, so no change carries over to the next row. Edits target
    // "Other" by its ID, and creates use ID 0.
    uplProfile p = pumpProfile(c.edit ? "Other" : "New one");
    p.ID = c.edit ? otherId : 0;
    c.change(p);
    EXPECT_EQ(c.edit ? uplProfileEdit(&p) : uplProfileCreate(&p), c.result);
  }
  // Still two profiles: none of the refused requests was stored.
  EXPECT_EQ(uplProfileGetCount(), 2);

  // A device of "Other" runs an application on system firmware 2.00; a
  // system firmware of another major version without an application for it
  // cannot run that application.
  const uint32_t serial = 500000001;
  // A device of serial 500000001 is placed in profile "Other".
  ASSERT_EQ(uplUnitCreate(serial, otherId, 0, "pw", ""), UPL_RESULT_OK);
  // Through the control port the simulator reports that device as target 5 on system 200 running
  // LevelMon 120.
  command("set " + std::to_string(serial) + " target=5 system=200 app=LevelMon appver=120");
  uplProfile p = *sink_.get(otherId);
  // Dropping the application section while the firmware section stays points at a file other than
  // the device's version, so the edit is expected to be refused with 11.
  p.Flags &= ~UPL_PROFILE_FLAG_APP;
  p.AppFile[0] = 0;
  EXPECT_EQ(uplProfileEdit(&p), 11);
  EXPECT_NE(baseId, 0u);
}

// logOnAt(2) waits for the refused status, not for a logon.
TEST_F(Profiles, LegacyEncodingAgainstAnOldServer) {
  // A version 2 server is refused at logon, but its protocol version is kept
  // and the legacy request goes out and is read.
  logOnAt(2);
  uplProfile p = pumpProfile("Legacy");
  p.TimeStart = p.TimeStop = -1;
  // The create still returns OK and the count is 1 without a logon.
  EXPECT_EQ(uplProfileCreate(&p), UPL_RESULT_OK);
  EXPECT_EQ(uplProfileGetCount(), 1);
  // The server's store is read directly to prove the request was read.
  const auto stored = sim_->profiles();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored.front().name, "Legacy");
  EXPECT_EQ(stored.front().app.file, "Applications\\LEVELMON.VSX");
}

}  // namespace
