// The server's profiles through a raw hub client: each request form, the
// pushed messages, validation, and devices that follow their profile. Request
// and message bytes are written by hand from the profile form tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <thread>

#include "sim/file_store.h"
#include "sim/fleet.h"
#include "sim/profiles.h"
#include "server_fixture.h"

namespace upl::sim::test {
namespace {

// The application path and the target-5 firmware path most cases share; they are compared byte for
// byte in pushed messages and in control-line output.
const std::string kPumpApp = "Applications\\PumpCtrl\\PUMP_215.VSX";
const std::string kT5Firmware = "Firmware\\T5\\SYS_420.BIN";

// Legacy block, 498 bytes.
Bytes legacy(uint32_t id, const std::string &name, const std::string &key, uint32_t flags, const std::string &appName,
             uint16_t appVersion, uint16_t target, uint16_t system, const std::string &appFile,
             const std::string &firmwareFile) {
  // Fixed widths: 4+65+21+4+16+2+2+2+191+191 gives 498 bytes. The 497-byte case drops the last
  // byte, and a name filling all 65 bytes without a NUL is refused.
  return u32(id) + field(name, 65) + field(key, 21) + u32(flags) + field(appName, 16) + u16(appVersion) + u16(target) +
         u16(system) + field(appFile, 191) + field(firmwareFile, 191);
}

// The seven texts of versions 3 to 5.
struct Texts {
  // Member order is the wire order that texts() writes.
  std::string name, key, appName, appFile, firmwareFile, source, dest;
};
// Writes the seven texts through str8 in declaration order.
Bytes texts(const Texts &t) {
  return str8(t.name) + str8(t.key) + str8(t.appName) + str8(t.appFile) + str8(t.firmwareFile) + str8(t.source) +
         str8(t.dest);
}
// Version 3 entry (no count byte): 18 fixed bytes, seven texts.
Bytes entry3(uint32_t id, uint32_t flags, uint16_t appVersion, uint16_t target, uint16_t system, uint16_t start,
             uint16_t stop, const Texts &t) {
  // 4+4+2+2+2+2+2 gives the 18 fixed bytes before the texts.
  return u32(id) + u32(flags) + u16(appVersion) + u16(target) + u16(system) + u16(start) + u16(stop) + texts(t);
}
// Versions 4 and 5 entry: 52 fixed bytes, seven texts.
struct Limits {
  // Default zero, so {} writes 24 zero bytes of limits.
  uint32_t appNewer = 0, appOlder = 0, newerSystem = 0, newerRuntime = 0, olderSystem = 0, olderRuntime = 0;
};
Bytes entry4(uint32_t id, uint32_t flags, uint16_t appVersion, uint16_t target, uint32_t system, uint32_t runtime,
             uint32_t monitor, uint16_t start, uint16_t stop, const Limits &l, const Texts &t) {
  // 4+4+2+2+4+4+4+2+2 plus the six limit words of 4 bytes gives 52 fixed bytes. Here system,
  // runtime and monitor fill the system section, as v4Want shows.
  return u32(id) + u32(flags) + u16(appVersion) + u16(target) + u32(system) + u32(runtime) + u32(monitor) +
         u16(start) + u16(stop) + u32(l.appNewer) + u32(l.appOlder) + u32(l.newerSystem) + u32(l.newerRuntime) +
         u32(l.olderSystem) + u32(l.olderRuntime) + texts(t);
}
// Section form: the u16 length, the header, the sections.
Bytes entry6(uint32_t id, uint32_t flags, uint16_t start, uint16_t stop, const std::string &name,
             const std::string &key, const Bytes &sections = {}) {
  // id, flags, start and stop are the 12 fixed bytes. The u16 prefix counts the body only, not
  // itself; a 64-byte name with an empty key makes an 80-byte entry, so each text adds one byte
  // beyond its content.
  const Bytes body = u32(id) + u32(flags) + u16(start) + u16(stop) + str8(name) + str8(key) + sections;
  return u16(uint32_t(body.size())) + body;
}
// A section is a type byte, a u16 body length, then the body; the types used are 1 system, 2
// application, 3 file, 4 runtime, 5 monitor and 6 folder, while 9 is unknown.
Bytes section(uint8_t type, const Bytes &body) { return Bytes{type} + u16(uint32_t(body.size())) + body; }
// Nine u32 values in FirmwareSection's member order, then the file.
Bytes firmware(uint8_t type, const FirmwareSection &f) {
  return section(type, u32(f.flags) + u32(f.target) + u32(f.system) + u32(f.runtime) + u32(f.monitor) +
                           u32(f.newerSystem) + u32(f.newerRuntime) + u32(f.olderSystem) + u32(f.olderRuntime) +
                           str8(f.file));
}
// On the wire the version comes first and the name precedes the file, whereas the Profile
// aggregate lists flags, newer, older, version, file, name.
Bytes appSection(uint32_t version, uint32_t flags, uint32_t newer, uint32_t older, const std::string &name,
                 const std::string &file) {
  return section(2, u32(version) + u32(flags) + u32(newer) + u32(older) + str8(name) + str8(file));
}
Bytes fileSection(const std::string &source, const std::string &dest) { return section(3, str8(source) + str8(dest)); }
Bytes folderSection(uint32_t flags, uint32_t media, const std::string &source) {
  return section(6, u32(flags) + u32(media) + str8(source));
}
// A section-form request: count 1 and one profile.
Bytes request6(uint32_t id, uint32_t flags, const std::string &name, const Bytes &sections = {},
               uint16_t start = 0xFFFF, uint16_t stop = 0xFFFF) {
  // start and stop default to 0xFFFF, which is stored as -1, meaning no time window.
  return Bytes{1} + entry6(id, flags, start, stop, name, "", sections);
}

// A profile with only an application transfer of PumpCtrl 2.15.
Bytes pumpSections(uint32_t sectionFlags = section_flag::kEnabled) {
  // By default only kEnabled is set, with no newer or older limits.
  return appSection(215, sectionFlags, 0, 0, "PumpCtrl", kPumpApp);
}

// Adds profile lookups, control-line commands and device setup on top of ServerTest's hub client.
class ProfileTest : public ServerTest {
 protected:
  // The profile the store holds under id.
  Profile stored(uint32_t id) {
    // A linear search by id. A miss records a failure and returns a default Profile, so the test
    // goes on and fails on comparison.
    for (const Profile &p : sim->profiles())
      if (p.id == id) return p;
    ADD_FAILURE() << "no profile " << id;
    return {};
  }
  std::string command(const std::string &line) { return sim->command(line); }
  // A device of this target running PumpCtrl 2.14 on hub 0.
  void device(uint32_t serial, uint32_t profile, int target = 5) {
    // Opcode 48 registers the device under the profile; the control line then sets its target,
    // application, system, status and hub. The rfind("ok", 0) == 0 check means the answer begins
    // with "ok".
    ASSERT_EQ(request(48, deviceRequest(6, serial, profile, 0, "", "")), 0);
    ASSERT_EQ(command("set " + std::to_string(serial) + " target=" + std::to_string(target) +
                      " app=PumpCtrl appver=214 system=320 status=2 hub=0")
                  .rfind("ok", 0),
              0u);
  }
  // A substring match on the control line's device description. Callers end the part with a space
  // so that, e.g., "profile=1 " cannot match "profile=10".
  bool shows(uint32_t serial, const std::string &part) {
    return command("device " + std::to_string(serial)).find(part) != std::string::npos;
  }
};

TEST_F(ProfileTest, CreateInEachRequestForm) {
  Profile legacyWant;
  legacyWant.id = 1;
  legacyWant.name = "Pumps";
  legacyWant.unitKey = "pw";
  legacyWant.flags = 0x118;  // application and firmware on, no application downgrade
  legacyWant.app = {section_flag::kEnabled, 0, 0, 215, kPumpApp, "PumpCtrl"};
  legacyWant.system.flags = section_flag::kEnabled | section_flag::kDowngrade;  // from the profile flags
  legacyWant.system.target = 5;
  legacyWant.system.system = 420;
  legacyWant.system.file = kT5Firmware;

  Profile v3Want;
  v3Want.id = 1;
  v3Want.name = "Meters";
  v3Want.flags = 0x188;
  v3Want.timeStart = 28800;  // 480 and 990 minutes
  v3Want.timeStop = 59400;
  v3Want.app = {section_flag::kEnabled, 0, 0, 166, "Applications\\Metering\\METER.PSX", "Meter"};
  v3Want.system.target = 6;
  v3Want.file = {"Files\\config.ini", "config.ini"};

  const std::string t202 = "Firmware\\T202\\SYSTEM_1_23_4.BIN";
  Profile v4Want;
  v4Want.id = 1;
  v4Want.name = "Substations";
  v4Want.unitKey = "k";
  v4Want.flags = 0x3010;  // firmware on, only newer than, only older than
  // Positional order: flags, target, system, runtime, monitor, newerSystem, newerRuntime,
  // olderSystem, olderRuntime, file.
  v4Want.system = {0xF, 202, 0x011704, 0x020300, 0x010100, 0x010A00, 0x020000, 0x011704, 0, t202};

  Profile v6Want;
  v6Want.id = 1;
  v6Want.name = "Edge";
  v6Want.unitKey = "secret";
  v6Want.flags = 0x400000D8;
  // The request carries 60 and 120 minutes, stored as 3600 and 7200 seconds.
  v6Want.timeStart = 3600;
  v6Want.timeStop = 7200;
  v6Want.system = {0x5, 300, 0x011800, 0, 0, 0x010F00, 0, 0, 0, "Firmware\\T300\\SYSTEM_1_24_0.BIN"};
  v6Want.app = {0x3, 0, 0, 260, "Applications\\Edge\\EDGE_260.TPC", "EdgeCore"};
  v6Want.file = {"Files\\readme.txt", "readme.txt"};
  v6Want.runtime = {0x1, 300, 0, 0x020401, 0, 0, 0, 0, 0, "Firmware\\T300\\Beta\\RUNTIME_2_4_1.BIN"};
  v6Want.monitor = {0x9, 202, 0, 0, 0x010100, 0, 0, 0x010200, 0, "Firmware\\T202\\MONITOR_1_1_0.BIN"};
  v6Want.folder = {0x11, 1, "Sync\\Scripts"};
  // The sections are not in type order, so they are matched by type; the type-9 body is skipped by
  // its length and still lets the request parse.
  const Bytes v6Sections = firmware(1, v6Want.system) + section(9, Bytes(5, 0xEE)) +  // an unknown section is skipped
                           appSection(260, 3, 0, 0, "EdgeCore", v6Want.app.file) +
                           fileSection(v6Want.file.source, v6Want.file.dest) + firmware(4, v6Want.runtime) +
                           firmware(5, v6Want.monitor) + folderSection(0x11, 1, "Sync\\Scripts");

  // Each case names a protocol, a request for opcode 32, the expected result and, on success, the
  // exact stored profile.
  struct Case {
    const char *name;
    int protocol;
    Bytes request;
    uint16_t result;
    Profile want;
  } cases[] = {
      {"v2 legacy block", 2,
       legacy(0, "Pumps", "pw", 0x118, "PumpCtrl", 215, 5, 420, kPumpApp, kT5Firmware), 0, legacyWant},
      {"v1 legacy block, an id is ignored", 1,
       legacy(77, "Pumps", "pw", 0x118, "PumpCtrl", 215, 5, 420, kPumpApp, kT5Firmware), 0, legacyWant},
      {"v3", 3,
       Bytes{1} + entry3(0, 0x188, 166, 6, 0, 480, 990,
                         {"Meters", "", "Meter", "Applications\\Metering\\METER.PSX", "", "Files\\config.ini",
                          "config.ini"}),
       0, v3Want},
      {"v4, no window", 4,
       Bytes{1} + entry4(0, 0x3010, 0, 202, 0x011704, 0x020300, 0x010100, 0xFFFF, 0xFFFF,
                         {0, 0, 0x010A00, 0x020000, 0x011704, 0}, {"Substations", "k", "", "", t202, "", ""}),
       0, v4Want},
      {"v6 sections, every kind", 6, Bytes{1} + entry6(0, 0x400000D8, 60, 120, "Edge", "secret", v6Sections), 0,
       v6Want},
      // Malformed requests change nothing.
      {"v2 block of 497 bytes", 2,
       [] {
         // A zero-filled legacy block minus its last byte, one short of 498.
         Bytes b = legacy(0, "Pumps", "", 0, "", 0, 0, 0, "", "");
         b.pop_back();
         return b;
       }(),
       result::kBadRequest, {}},
      {"v2 name without its NUL", 2, u32(0) + Bytes(65, 'N') + Bytes(429, 0), result::kBadRequest, {}},
      {"v3 count 2", 3, Bytes{2} + entry3(0, 0, 0, 0, 0, 0, 0, {"A", "", "", "", "", "", ""}), result::kBadRequest,
       {}},
      {"v3 a byte after the profile", 3, Bytes{1} + entry3(0, 0, 0, 0, 0, 0, 0, {"A", "", "", "", "", "", ""}) + Bytes{9},
       result::kBadRequest, {}},
      {"v4 name of 65 bytes", 4, Bytes{1} + entry4(0, 0, 0, 0, 0, 0, 0, 0, 0, {}, {std::string(65, 'n'), "", "", "", "", "", ""}),
       result::kBadRequest, {}},
      {"v6 length one short", 6, Bytes{1} + u16(15) + u32(0) + u32(0) + u16(0xFFFF) + u16(0xFFFF) + str8("AB") + str8(""),
       result::kBadRequest, {}},
      {"v6 section longer than its body", 6,
       request6(0, 0, "A", Bytes{3} + u16(12) + str8("Files\\x") + str8("")), result::kBadRequest, {}},
      {"v6 section twice", 6, request6(0, 0x8, "A", pumpSections() + pumpSections()), result::kBadRequest, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Each successful case expects only its own profile, so start must begin every case with an
    // empty store.
    start(c.protocol);
    ASSERT_EQ(request(32, c.request), c.result);
    if (c.result != 0) {
      // A refused request must not leave even a partial profile.
      EXPECT_TRUE(sim->profiles().empty());
      continue;
    }
    ASSERT_EQ(sim->profiles().size(), 1u);
    // The whole profile must match, and its id is 1 whether the request gave 0 or 77.
    EXPECT_TRUE(stored(1) == c.want);
    const auto log = sim->logLines();
    EXPECT_EQ(log.back(), "client 1 created profile 1 \"" + c.want.name + "\"");
  }
}

TEST_F(ProfileTest, LoadPushesEachMessageForm) {
  // Two profiles created in each version's request form come back in its message form.
  struct Case {
    const char *name;
    int protocol;
    Bytes first, second;            // the requests
    std::vector<Bytes> messages;    // what a load pushes
  } cases[] = {
      {"v1: one legacy block a message", 1,
       legacy(0, "Pumps", "pw", 0x118, "PumpCtrl", 215, 5, 420, kPumpApp, kT5Firmware),
       legacy(0, "Spare", "", 0, "", 0, 0xFFFF, 0, "", ""),
       {legacy(1, "Pumps", "pw", 0x118, "PumpCtrl", 215, 5, 420, kPumpApp, kT5Firmware),
        legacy(2, "Spare", "", 0, "", 0, 0xFFFF, 0, "", "")}},
      {"v3: both after one count byte", 3,
       Bytes{1} + entry3(0, 0x88, 215, 5, 0, 480, 990, {"Pumps", "pw", "PumpCtrl", kPumpApp, "", "Files\\config.ini", "c"}),
       Bytes{1} + entry3(0, 0, 0, 0, 0, 0xFFFF, 0xFFFF, {"Spare", "", "", "", "", "", ""}),
       {Bytes{2} + entry3(1, 0x88, 215, 5, 0, 480, 990, {"Pumps", "pw", "PumpCtrl", kPumpApp, "", "Files\\config.ini", "c"}) +
        entry3(2, 0, 0, 0, 0, 0xFFFF, 0xFFFF, {"Spare", "", "", "", "", "", ""})}},
      {"v5: 52 fixed bytes", 5,
       Bytes{1} + entry4(0, 0x10, 0, 5, 420, 0, 0, 0, 5, {0, 0, 0, 0, 420, 0}, {"Pumps", "", "", "", kT5Firmware, "", ""}),
       Bytes{1} + entry4(0, 0, 0, 0, 0, 0, 0, 0xFFFF, 0xFFFF, {}, {"Spare", "", "", "", "", "", ""}),
       {Bytes{2} + entry4(1, 0x10, 0, 5, 420, 0, 0, 0, 5, {0, 0, 0, 0, 420, 0}, {"Pumps", "", "", "", kT5Firmware, "", ""}) +
        entry4(2, 0, 0, 0, 0, 0, 0, 0xFFFF, 0xFFFF, {}, {"Spare", "", "", "", "", "", ""})}},
      {"v6: sections", 6, Bytes{1} + entry6(0, 0x8, 480, 990, "Pumps", "pw", pumpSections()), request6(0, 0, "Spare"),
       {Bytes{2} + entry6(1, 0x8, 480, 990, "Pumps", "pw", pumpSections()) + entry6(2, 0, 0xFFFF, 0xFFFF, "Spare", "")}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    start(c.protocol);
    // Opcode 38 with eight 0xFF bytes loads the profiles; with the store empty, no message
    // follows.
    ASSERT_EQ(request(38, Bytes(8, 0xFF)), 0);
    EXPECT_TRUE(nothingPushed()) << "an empty store pushes nothing";
    ASSERT_EQ(request(32, c.first), 0);
    ASSERT_EQ(request(32, c.second), 0);
    // A client that loaded the profiles got each new one.
    EXPECT_EQ(push().messageType, 33);
    EXPECT_EQ(push().messageType, 33);
    // Opcode 37 answers the profile count as a u32.
    auto count = cl->server(37, {});
    ASSERT_TRUE(count);
    EXPECT_EQ(count->serverResult, 0);
    EXPECT_EQ(count->response, u32(2));
    // A second load pushes the store again: one legacy block per message in version 1, and from
    // version 3 on a single message whose count byte is 2.
    ASSERT_EQ(request(38, Bytes(8, 0xFF)), 0);
    for (const Bytes &m : c.messages) {
      const wire::Push p = push();
      EXPECT_EQ(p.messageType, 33);
      EXPECT_EQ(p.data, m);
    }
    EXPECT_TRUE(nothingPushed());
  }
}

TEST_F(ProfileTest, LoadSplitsMessagesAt4096BytesAnd127Profiles) {
  struct Case {
    const char *name;
    std::size_t nameLength;
    // Entries that fit in one message; a message's count is the smaller of this and what remains.
    std::size_t perMessage;
  } cases[] = {
      // An entry: u16 length, 12 fixed header bytes, the name and an empty key as wire texts.
      {"short names: 127 a message", 4, 127},
      {"long names: 4095 bytes after the count hold 51 entries of 80 bytes", 64, 51},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    start(6);
    // 130 profiles exceed 127, so short names arrive as 127 and 3; 64-byte names make 80-byte
    // entries and 51 of them fill 4080 bytes, giving 51, 51 and 28.
    const std::size_t total = 130;
    for (std::size_t i = 0; i < total; ++i) {
      // Names start from "1000" up to "1129", so they stay distinct and none is refused as a name
      // in use.
      std::string name = std::to_string(1000 + i);
      name.resize(c.nameLength, 'x');
      ASSERT_EQ(request(32, request6(0, 0, name)), 0);
    }
    ASSERT_EQ(request(38, Bytes(8, 0xFF)), 0);
    std::size_t received = 0;
    while (received < total) {
      const wire::Push p = push();
      ASSERT_EQ(p.messageType, 33);
      ASSERT_LE(p.data.size(), 4096u);
      // The first byte of each message is its entry count.
      const std::size_t n = p.data[0];
      EXPECT_EQ(n, std::min(c.perMessage, total - received));
      // The first entry of each message is the next profile by id.
      EXPECT_EQ(Bytes(p.data.begin() + 3, p.data.begin() + 7), u32(uint32_t(received + 1)));
      received += n;
    }
    EXPECT_TRUE(nothingPushed());
  }
}

TEST_F(ProfileTest, EditAndDeleteArePushedToLoaders) {
  start(6);
  ASSERT_EQ(request(32, Bytes{1} + entry6(0, 0x8, 480, 990, "Pumps", "pw", pumpSections())), 0);
  ASSERT_EQ(request(32, request6(0, 0, "Spare")), 0);
  ASSERT_EQ(request(38, Bytes(8, 0xFF)), 0);
  // After the load both profiles arrive in one section-form message, which is discarded here.
  push();

  // Opcode 32 with an id edits in the section form; 35 edits too.
  ASSERT_EQ(request(32, request6(2, 0x4, "Spare off")), 0);
  wire::Push p = push();
  EXPECT_EQ(p.messageType, 33);
  // An edit pushes only the edited profile, count 1, with no window since request6 sends 0xFFFF.
  EXPECT_EQ(p.data, Bytes{1} + entry6(2, 0x4, 0xFFFF, 0xFFFF, "Spare off", ""));
  ASSERT_EQ(request(35, request6(2, 0, "Spare on")), 0);
  EXPECT_EQ(push().data, Bytes{1} + entry6(2, 0, 0xFFFF, 0xFFFF, "Spare on", ""));
  EXPECT_EQ(sim->profiles().size(), 2u);
  EXPECT_EQ(sim->logLines().back(), "client 1 edited profile 2 \"Spare on\"");
  EXPECT_EQ(request(32, request6(9, 0, "Nobody")), profile_result::kUnknownProfile) << "an edit of an unknown id";
  EXPECT_EQ(request(35, request6(0, 0, "Nobody")), profile_result::kUnknownProfile);

  // A delete is pushed as message type 34 carrying only the id.
  ASSERT_EQ(request(34, u32(2)), 0);
  p = push();
  EXPECT_EQ(p.messageType, 34);
  EXPECT_EQ(p.data, u32(2));
  EXPECT_EQ(sim->logLines().back(), "client 1 deleted profile 2 \"Spare on\"");
  EXPECT_EQ(request(34, u32(2)), profile_result::kUnknownProfile);
  // A delete request must be exactly a u32; a trailing byte is refused.
  EXPECT_EQ(request(34, u32(1) + Bytes{0}), result::kBadRequest);
  EXPECT_EQ(command("profiles"), "ok profiles=1");
  // New ids never reuse a deleted one.
  ASSERT_EQ(request(32, request6(0, 0, "Spare")), 0);
  // Profiles 1 and 2 were used and 2 deleted, so the new profile gets id 3.
  EXPECT_EQ(push().data, Bytes{1} + entry6(3, 0, 0xFFFF, 0xFFFF, "Spare", ""));
  EXPECT_TRUE(nothingPushed());

  // The control line describes a profile without its device password.
  const std::string described = command("profile 1");
  // The window 480 to 990 minutes reads 08:00-16:30; the key shows only as set.
  EXPECT_EQ(described, "ok id=1 flags=0x00000008 target=0 devices=0 window=08:00-16:30 key=set app=" + kPumpApp +
                           ",PumpCtrl,215,1 name=Pumps");
  EXPECT_EQ(command("profile 2"), "error no profile 2");

  // profile-set changes a profile as a client's edit would, and pushes it;
  // a refused or malformed change leaves it and pushes nothing.
  EXPECT_EQ(command("profile-set 1 flags=0x0C window=none name=Pumps off"),
            "ok id=1 flags=0x0000000C target=0 devices=0 window=none key=set app=" + kPumpApp +
                ",PumpCtrl,215,1 name=Pumps off");
  p = push();
  EXPECT_EQ(p.messageType, 33);
  EXPECT_EQ(sim->logLines().back(), "control edited profile 1 \"Pumps off\"");
  struct Refused {
    const char *line, *answer;
  } refused[] = {
      {"profile-set 9 flags=1", "error no profile 9"},
      {"profile-set 1", "error usage: profile-set ID FIELD=VALUE..."},
      {"profile-set 1 colour=red", "error bad setting 'colour=red'"},
      {"profile-set 1 flags=0x1FFFFFFFF", "error bad setting 'flags=0x1FFFFFFFF'"},
      {"profile-set 1 window=24:00-08:00", "error bad setting 'window=24:00-08:00' (HH:MM-HH:MM or none)"},
      {"profile-set 1 name=Spare", nullptr},  // the name of profile 3: refused as a client's edit is
  };
  for (const Refused &r : refused) {
    SCOPED_TRACE(r.line);
    const std::string answer = command(r.line);
    // A null answer accepts any text after "error refused: ".
    if (r.answer)
      EXPECT_EQ(answer, r.answer);
    else
      EXPECT_TRUE(answer.starts_with("error refused: ")) << answer;
    // No refused or malformed change may push anything.
    EXPECT_TRUE(nothingPushed());
  }
  EXPECT_TRUE(command("profile 1").ends_with(" name=Pumps off"));

  // A new logon ends the stream: nothing more is pushed to a client that has not loaded again.
  cl->server(2, {});
  logOn();
  // The delete succeeds, but this client has not loaded since logging on again, so nothing is
  // pushed to it.
  ASSERT_EQ(request(34, u32(3)), 0);
  EXPECT_TRUE(nothingPushed());
}

TEST_F(ProfileTest, OlderFormsEditOnlyWhatTheyCarry) {
  // A full profile made with the section form, edited by a client of version 2
  // and then 4: what their forms do not carry stays.
  start(6);
  const FirmwareSection system{0x1, 300, 0x011800, 0, 0, 0, 0, 0, 0, "Firmware\\T300\\SYSTEM_1_24_0.BIN"};
  const FirmwareSection runtime{0x1, 300, 0, 0x020401, 0, 0, 0, 0, 0, "Firmware\\T300\\Beta\\RUNTIME_2_4_1.BIN"};
  // Flags 0x90 with a 60 to 120 minute window and system, file and runtime sections.
  ASSERT_EQ(request(32, Bytes{1} + entry6(0, 0x90, 60, 120, "Gateways", "",
                                          firmware(1, system) + fileSection("Files\\readme.txt", "r.txt") +
                                              firmware(4, runtime))),
            0);
  const Profile before = stored(1);
  // The protocol is switched on the control line and takes effect at the next logon.
  ASSERT_EQ(command("protocol 2").rfind("ok", 0), 0u);
  logOn();
  // The legacy block carries the system version's low 16 bits: 0x1800 leaves 0x011800 as it was.
  ASSERT_EQ(request(35, legacy(1, "Gateways 2", "", 0x90, "", 0, 300, 0x1800, "", system.file)), 0);
  Profile want = before;
  want.name = "Gateways 2";
  // The legacy edit rewrites the system section's flags from the profile flags; apart from the
  // name, every other field of before, window and runtime section included, stays.
  want.system.flags = section_flag::kEnabled | section_flag::kDowngrade;
  EXPECT_TRUE(stored(1) == want);
  ASSERT_EQ(command("protocol 4").rfind("ok", 0), 0u);
  logOn();
  ASSERT_EQ(request(35, Bytes{1} + entry4(1, 0x90, 0, 300, 0x011801, 0, 0, 0xFFFF, 0xFFFF, {},
                                          {"Gateways 2", "", "", "", system.file, "Files\\readme.txt", "r.txt"})),
            0);
  // The version-4 form does carry the window, and 0xFFFF clears it to -1.
  want.timeStart = want.timeStop = -1;
  want.system.system = 0x011801;
  // The version-4 runtime field belongs to the system section, so the separate runtime section
  // stays as it was.
  EXPECT_TRUE(stored(1) == want) << "the runtime section stays";
}

TEST_F(ProfileTest, ValidationResultCodes) {
  start(6);
  // Profile 1 is the default of target 5; profile 2 is plain.
  const FirmwareSection t5{0x1, 5, 420, 0, 0, 0, 0, 0, 0, kT5Firmware};
  // 0x40 in the flags makes it the default for the target its system section names, here 5.
  ASSERT_EQ(request(32, request6(0, 0x50, "A", firmware(1, t5))), 0);
  ASSERT_EQ(request(32, request6(0, 0, "B")), 0);
  FirmwareSection t5other = t5;
  t5other.file = "Firmware\\T5\\SYS_412.BIN";
  FirmwareSection missing = t5;
  missing.file = "Firmware\\T5\\SYS_999.BIN";
  FirmwareSection notFirmware = t5;
  notFirmware.file = kPumpApp;

  // Each refusal's code as an edit is one higher than as a create, e.g. a name in use gives 2 and
  // 3.
  struct Case {
    const char *name;
    Bytes sections;
    uint32_t flags;
    std::string profileName;
    uint16_t create, edit;  // results as a new profile, and as an edit of profile 2
  } cases[] = {
      {"name in use", {}, 0, "A", 2, 3},
      {"another default for target 5", firmware(1, t5other), 0x40, "C", 3, 4},
      {"a default for a target without one", firmware(1, FirmwareSection{1, 6, 0, 0, 0, 0, 0, 0, 0, kT5Firmware}),
       0x40, "C", 0, 0},
      {"file source missing", fileSection("Files\\nope.txt", "x"), 0x80, "C", 4, 5},
      {"file source is a folder", fileSection("Files\\Sites", "x"), 0x80, "C", 4, 5},
      {"folder to synchronise missing", folderSection(1, 0, "Sync\\Nope"), 0, "C", 4, 5},
      {"folder to synchronise is a file", folderSection(1, 0, "Sync\\Scripts\\start.sh"), 0, "C", 4, 5},
      {"application file missing", appSection(100, 1, 0, 0, "X", "Applications\\NOPE.VSX"), 0x8, "C", 5, 6},
      {"application file is firmware", appSection(100, 1, 0, 0, "X", kT5Firmware), 0x8, "C", 5, 6},
      {"firmware file missing", firmware(1, missing), 0x10, "C", 6, 7},
      {"runtime file is an application", firmware(4, notFirmware), 0, "C", 6, 7},
      {"every file found", firmware(1, t5other) + pumpSections() + fileSection("Files\\config.ini", "c") +
                               folderSection(1, 1, "Sync\\Config"), 0x98, "C", 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // profileName is "C" unless the case is about a clash with "A".
    EXPECT_EQ(request(32, request6(0, c.flags, c.profileName, c.sections)), c.create);
    if (c.create == 0) {
      // A successful create is deleted again (the newest profile is last), so the store is back to
      // A and B for the edit and the next case.
      ASSERT_EQ(request(34, u32(uint32_t(sim->profiles().back().id))), 0);
    }
    EXPECT_EQ(request(35, request6(2, c.flags, c.profileName, c.sections)), c.edit);
    // Profile 2 is reset to plain "B" after each edit, so every case edits from the same state.
    ASSERT_EQ(request(35, request6(2, 0, "B")), 0);
  }
  EXPECT_EQ(sim->profiles().size(), 2u);
  const auto log = sim->logLines();
  // A refused create is logged with its reason and result code.
  EXPECT_NE(log.end(), std::find(log.begin(), log.end(),
                                 "client 1 profile create refused: no firmware file 'Firmware\\T5\\SYS_999.BIN' (result 6)"));

  // 11: device 212000001 of profile 2 runs its application on system 3.20; an
  // edit that would bring it system 4.20 (another major version) is refused,
  // unless the profile brings a new application along; a firmware its limits
  // keep from the device passes.
  device(212000001, 2);
  const FirmwareSection major4{0x1, 5, 420, 0, 0, 0, 0, 0, 0, kT5Firmware};
  const FirmwareSection major3{0x1, 5, 399, 0, 0, 0, 0, 0, 0, kT5Firmware};
  FirmwareSection limited = major4;
  limited.flags |= section_flag::kNewer;
  limited.newerSystem = 400;
  // Opcode 32 with an id edits too, and gives the same refusal as opcode 35.
  EXPECT_EQ(request(35, request6(2, 0x10, "B", firmware(1, major4))), profile_result::kEditIncompatible);
  EXPECT_EQ(request(32, request6(2, 0x10, "B", firmware(1, major4))), profile_result::kEditIncompatible);
  // Flags 0x18 with an application section bring a new application, so the major change passes.
  EXPECT_EQ(request(35, request6(2, 0x18, "B", firmware(1, major4) + pumpSections())), 0);
  EXPECT_EQ(request(35, request6(2, 0x10, "B", firmware(1, major3))), 0);
  EXPECT_EQ(request(35, request6(2, 0x10, "B", firmware(1, limited))), 0);
  EXPECT_EQ(request(35, request6(2, 0x14, "B", firmware(1, major4))), 0) << "a deactivated profile sends nothing";
}

TEST_F(ProfileTest, DevicesFollowTheirProfile) {
  start(6);
  // 1: PumpCtrl 2.15, the default of target 5 (its system section only names the target).
  const FirmwareSection target5{0, 5, 0, 0, 0, 0, 0, 0, 0, kT5Firmware};
  // 0x48 sets the default bit 0x40. The system section's flags are 0, so it only names target 5
  // and transfers nothing.
  ASSERT_EQ(request(32, request6(0, 0x48, "Pumps", firmware(1, target5) + pumpSections())), 0);
  ASSERT_EQ(request(32, request6(0, 0x0C, "Pumps off", pumpSections())), 0);            // 2: deactivated
  ASSERT_EQ(request(32, request6(0, 0x08, "Pumps by day", pumpSections(), 480, 540)), 0);  // 3: 08:00-09:00
  device(212000001, 1);
  device(212000002, 2);
  device(212000003, 3);
  // Registered without a profile and with no target set.
  ASSERT_EQ(request(48, deviceRequest(6, 212000004, 0, 0, "", "")), 0);

  // Touch each device until it comes to rest again (a step may fail now and then: it tries again).
  auto settle = [&](uint32_t serial, const std::string &until) {
    for (int i = 0; i < 300; ++i) {
      if (shows(serial, until)) return true;
      command("touch " + std::to_string(serial));
    }
    return false;
  };
  // The application moves from 214 to 215 while system stays 320, since the system section is not
  // enabled.
  EXPECT_TRUE(settle(212000001, "appver=215 target=5 system=320 runtime=0 monitor=0 status=2 "));
  EXPECT_TRUE(shows(212000001, "app=PumpCtrl"));

  for (int i = 0; i < 20; ++i) command("touch 212000002");
  EXPECT_TRUE(shows(212000002, "appver=214 target=5 system=320 runtime=0 monitor=0 status=3 "))
      << "a deactivated profile upgrades nothing: " << command("device 212000002");

  for (int i = 0; i < 20; ++i) command("touch 212000003");
  EXPECT_TRUE(shows(212000003, "appver=214 target=5 system=320 runtime=0 monitor=0 status=9 "))
      << "outside its time window the transfer waits: " << command("device 212000003");

  // A device without a profile takes its target's default once it reports the target.
  command("touch 212000004");
  // Before it has a target, a touch leaves the device without a profile.
  EXPECT_TRUE(shows(212000004, "profile=0 "));
  command("set 212000004 target=5 hub=0");
  command("touch 212000004");
  // After target 5 is set, the next touch assigns profile 1, the default of target 5.
  EXPECT_TRUE(shows(212000004, "profile=1 ")) << command("device 212000004");
}

TEST(ProfileOffers, VersionConditionsAndKinds) {
  Profile base;
  base.id = 1;
  base.flags = profile_flag::kApplication;
  base.app = {section_flag::kEnabled, 0, 0, 220, "A.VSX", "Pump"};
  // The base device: target 202, application 2.14, system 0x011704, runtime 0x020300.
  const Device device{.serial = 202000001, .system = 0x011704, .runtime = 0x020300, .appVersion = 214, .target = 202};

  // Copies base and applies one change, so each case differs from base only where it says.
  auto with = [&](auto change) {
    Profile p = base;
    change(p);
    return p;
  };
  const FirmwareSection sys{section_flag::kEnabled, 202, 0x011800, 0, 0, 0, 0, 0, 0, "S.BIN"};
  struct Case {
    const char *name;
    Profile profile;
    Device device;
    std::string appName;
    // done holds the transfer bits the device already received; want is the mask profileOffers
    // must return.
    uint8_t done;
    uint8_t want;
  } cases[] = {
      {"newer application", base, device, "Pump", 0, transfer::kApplication},
      {"device without application", base, device, "", 0, transfer::kApplication},
      {"another application", base, device, "Meter", 0, 0},
      {"same version", base, Device{.appVersion = 220, .target = 202}, "Pump", 0, 0},
      {"lower version, no downgrade", base, Device{.appVersion = 230, .target = 202}, "Pump", 0, 0},
      {"lower version, downgrade allowed", with([](Profile &p) { p.app.flags |= section_flag::kDowngrade; }),
       Device{.appVersion = 230, .target = 202}, "Pump", 0, transfer::kApplication},
      {"only newer than 2.14, device at 2.14",
       with([](Profile &p) { p.app.flags |= section_flag::kNewer, p.app.newer = 214; }), device, "Pump", 0, 0},
      {"only newer than 2.13", with([](Profile &p) { p.app.flags |= section_flag::kNewer, p.app.newer = 213; }),
       device, "Pump", 0, transfer::kApplication},
      {"only older than 2.14", with([](Profile &p) { p.app.flags |= section_flag::kOlder, p.app.older = 214; }), device,
       "Pump", 0, 0},
      {"application section off", with([](Profile &p) { p.app.flags = 0; }), device, "Pump", 0, 0},
      {"deactivated", with([](Profile &p) { p.flags |= profile_flag::kDeactivated; }), device, "Pump", 0, 0},
      {"device never reported its target", base, Device{.appVersion = 214}, "Pump", 0, 0},
      {"system firmware of its target", with([&](Profile &p) { p.app = {}, p.system = sys; }), device, "Pump", 0,
       transfer::kSystem},
      {"system firmware of another target",
       with([&](Profile &p) { p.app = {}, p.system = sys, p.system.target = 300; }), device, "Pump", 0, 0},
      {"system only older than 1.23.05 and runtime 2.04.00",
       with([&](Profile &p) {
         p.app = {}, p.system = sys;
         // Device system 0x011704 is below 0x011705 and runtime 0x020300 below 0x020400, so both
         // limits hold and the system is offered.
         p.system.flags |= section_flag::kOlder, p.system.olderSystem = 0x011705, p.system.olderRuntime = 0x020400;
       }),
       device, "Pump", 0, transfer::kSystem},
      {"system only older than, runtime limit not met",
       with([&](Profile &p) {
         p.app = {}, p.system = sys;
         // The runtime limit equals the device's 0x020300 and the comparison is strict, so nothing
         // is offered.
         p.system.flags |= section_flag::kOlder, p.system.olderSystem = 0x011705, p.system.olderRuntime = 0x020300;
       }),
       device, "Pump", 0, 0},
      {"runtime and monitor",
       with([&](Profile &p) {
         p.app = {};
         p.runtime = {1, 202, 0, 0x020401, 0, 0, 0, 0, 0, "R.BIN"};
         p.monitor = {1, 202, 0, 0, 0x010100, 0, 0, 0, 0, "M.BIN"};
       }),
       device, "Pump", 0, transfer::kRuntime | transfer::kMonitor},
      {"file and folder, once",
       with([](Profile &p) {
         p.app = {}, p.flags = profile_flag::kFile, p.file = {"F", "f"}, p.folder = {1, 0, "D"};
       }),
       device, "Pump", 0, transfer::kFile | transfer::kFolder},
      {"file and folder done",
       with([](Profile &p) {
         p.app = {}, p.flags = profile_flag::kFile, p.file = {"F", "f"}, p.folder = {1, 0, "D"};
       }),
       device, "Pump", transfer::kFile | transfer::kFolder, 0},
      {"no folder synchronisation for two-number targets",
       with([](Profile &p) { p.app = {}, p.folder = {1, 0, "D"}; }), Device{.target = 5}, "", 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // profileOffers returns the mask of transfer kinds the profile would start on this device.
    EXPECT_EQ(profileOffers(c.profile, c.device, c.appName, c.done), c.want);
  }

  // -1 for both means no window, always open; the bounds are inclusive (28800 and 59400 open,
  // 28799 closed), and a start after the stop wraps past midnight, so 86399 and 3600 are open but
  // 43200 is not.
  struct Window {
    int32_t start, stop;
    uint32_t time;  // of day
    bool open;
  } windows[] = {
      {-1, -1, 0, true},          {28800, 59400, 28800, true}, {28800, 59400, 59400, true},
      {28800, 59400, 28799, false}, {79200, 18000, 86399, true}, {79200, 18000, 3600, true},
      {79200, 18000, 43200, false},
  };
  for (const Window &w : windows) {
    SCOPED_TRACE(std::to_string(w.start) + "-" + std::to_string(w.stop) + " at " + std::to_string(w.time));
    Profile p;
    p.timeStart = w.start;
    p.timeStop = w.stop;
    // 19675 * 86400 is a whole number of days and fits in uint32, so the value modulo 86400 is
    // exactly w.time.
    EXPECT_EQ(inWindow(p, 19675u * 86400u + w.time), w.open);
  }
}

TEST(SeededProfiles, RealisticRepeatableAndFollowedByTheFleet) {
  // A simulator on port 0 with 3000 devices, the given seed, churn 0 and a fixed clock; the result
  // copies its profiles and devices.
  auto run = [](unsigned seed) {
    Options o;
    o.port = 0;
    o.devices = 3000;
    o.seed = seed;
    o.churn = 0;
    o.clock = [] { return kTime; };
    Simulator sim(o);
    return std::make_pair(sim.profiles(), sim.devices());
  };
  const auto [profiles, devices] = run(7);
  const auto [profilesAgain, devicesAgain] = run(7);
  // The same seed must give equal profiles and the same profile for each device.
  ASSERT_TRUE(profiles == profilesAgain);
  ASSERT_EQ(devices.size(), devicesAgain.size());
  for (std::size_t i = 0; i < devices.size(); ++i) ASSERT_EQ(devices[i].profile, devicesAgain[i].profile) << i;

  // Every kind of transfer, windows, defaults, one deactivated profile, older and newer families;
  // every file in the store.
  const FileStore files;
  std::set<uint32_t> ids, defaults, targets;
  std::size_t windows = 0, deactivated = 0;
  uint8_t kinds = 0;
  for (const Profile &p : profiles) {
    SCOPED_TRACE(p.name);
    ids.insert(p.id);
    windows += hasWindow(p);
    deactivated += (p.flags & profile_flag::kDeactivated) != 0;
    targets.insert(profileTarget(p));
    if (p.flags & profile_flag::kTargetDefault) {
      // The default bit may appear on at most one profile per target.
      EXPECT_TRUE(defaults.insert(profileTarget(p)).second) << "one default a target";
    }
    if (!p.app.file.empty()) kinds |= transfer::kApplication;
    if (!p.system.file.empty()) kinds |= transfer::kSystem;
    if (!p.runtime.file.empty()) kinds |= transfer::kRuntime;
    if (!p.monitor.file.empty()) kinds |= transfer::kMonitor;
    if (!p.file.source.empty()) kinds |= transfer::kFile;
    if (!p.folder.source.empty()) kinds |= transfer::kFolder;
    // Each non-empty path a profile names must exist in the FileStore.
    for (const std::string *path : {&p.app.file, &p.system.file, &p.runtime.file, &p.monitor.file, &p.file.source,
                                    &p.folder.source})
      if (!path->empty()) {
        EXPECT_TRUE(files.find(*path)) << *path;
      }
  }
  // All six kinds ORed together must give 0x3F, so every kind appears in some profile.
  EXPECT_EQ(kinds, 0x3F);
  EXPECT_GE(windows, 2u);
  EXPECT_EQ(deactivated, 1u);
  EXPECT_GE(defaults.size(), 3u);
  EXPECT_TRUE(targets.count(5) && targets.count(201) && targets.count(202) && targets.count(300));

  std::size_t withProfile = 0, inactive = 0;
  for (const DeviceSnapshot &d : devices) {
    if (d.profile == 0) continue;
    ++withProfile;
    ASSERT_TRUE(ids.count(d.profile)) << d.serial;
    // Indexing by id - 1 relies on the seeded ids running 1, 2, 3 in order.
    const Profile &p = profiles[d.profile - 1];
    EXPECT_EQ(profileTarget(p), d.target) << d.serial << " follows a profile of its target";
    inactive += d.status == status::kProfileInactive;
    // A device of a deactivated profile may never be reported up to date.
    if (p.flags & profile_flag::kDeactivated && d.status == status::kUpToDate) ADD_FAILURE() << d.serial;
  }
  // More than three quarters of the devices, over 2250 of 3000, must have a profile.
  EXPECT_GT(withProfile, devices.size() * 3 / 4);
  EXPECT_GT(inactive, 0u);
}

}  // namespace
}  // namespace upl::sim::test
