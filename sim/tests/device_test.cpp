// The server's devices, hub status items and file lists through a raw hub
// client. Request and message bytes are written by hand from the tables of
// the device, status and file list forms.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <thread>

#include "sim/file_store.h"
#include "server_fixture.h"

namespace upl::sim::test {
namespace {

// One import entry: serial and profile go into every form, enabled and comment only into the
// version 3 and later forms.
struct ImportEntry {
  uint32_t serial, profile;
  uint8_t enabled;
  std::string comment;
};
// Device import in the form of the protocol version.
Bytes importRequest(int protocol, uint8_t overwrite, const std::vector<ImportEntry> &entries) {
  // Forms before version 3 are fixed: a count byte, the overwrite byte, then 8 bytes per entry,
  // zero-padded to 506 bytes. Three entries take 2 + 24 = 26 bytes and 480 zeros follow, and (506
  // - 2) / 8 = 63 entries fit at most, which is why imports are batched by 63 below.
  if (protocol < 3) {
    Bytes r = {uint8_t(entries.size()), overwrite};
    for (const auto &e : entries) r = r + u32(e.serial) + u32(e.profile);
    r.resize(506, 0);
    return r;
  }
  // Version 3 keeps a one-byte count; version 4 and later use a 16-bit count before the overwrite
  // byte, so a version 3 header read as version 4 is out of step, which the "v4 with a v3 header"
  // row relies on.
  Bytes r = protocol == 3 ? Bytes{uint8_t(entries.size()), overwrite} : u16(uint32_t(entries.size())) + Bytes{overwrite};
  // Each later-form entry is 9 fixed bytes and then the comment after its length byte, with no
  // padding at the end.
  for (const auto &e : entries) r = r + u32(e.serial) + u32(e.profile) + Bytes{e.enabled} + str8(e.comment);
  return r;
}

// One request in the form of a protocol version, the server's result, and
// part of a device's description afterwards.
struct RequestCase {
  const char *name;
  // The protocol version the server is started and logged on with.
  int protocol;
  uint16_t opcode;
  Bytes request;
  // The server result expected for the request.
  uint16_t result;
  // Null skips the description check.
  const char *shows;
};

// Reads devices through the "device SERIAL" control command, so every check is a substring match
// on one text line.
class DeviceTest : public ServerTest {
 protected:
  // The control command's answer about one device, without "ok ".
  std::string device(uint32_t serial) {
    const std::string answer = sim->command("device " + std::to_string(serial));
    // rfind at position 0 only tests for an "ok " prefix; an error answer is returned whole so
    // "error no device" can be matched.
    return answer.rfind("ok ", 0) == 0 ? answer.substr(3) : answer;
  }
  // Because this is a substring match, expected parts can span neighbouring fields, as "profile=4
  // flags=0x00000100" does.
  bool has(uint32_t serial, const std::string &part) { return device(serial).find(part) != std::string::npos; }
};

// Create is opcode 48, delete 50 and edit 51. The request form must fit the logged-on protocol
// exactly: the 134-byte form under version 2, or the 33-byte form under version 3, gives
// kBadRequest. Serial 0 and 1000000000 are refused with kRefused, and a text field filled to its
// length with no NUL is a bad request.
TEST_F(DeviceTest, CreateEditDeleteInEachRequestForm) {
  // shows: part of device 212000002's description afterwards, or null.
  const RequestCase cases[] = {
      {"v1 create, 33 bytes", 1, 48, deviceRequest(1, 212000002, 4, 0x100, "pw", ""), 0, "profile=4 flags=0x00000100"},
      {"v2 create, 33 bytes", 2, 48, deviceRequest(2, 212000002, 4, 0, "pw", ""), 0, "status=0"},
      {"v2 create, 134 bytes", 2, 48, deviceRequest(3, 212000002, 4, 0, "pw", "c"), result::kBadRequest, nullptr},
      {"v3 create, 134 bytes", 3, 48, deviceRequest(3, 212000002, 4, 0x10000, "pw", "Tank 3"), 0,
       "status=4 progress=0 hub=255 time=0 app= comment=Tank 3"},
      {"v3 create, 33 bytes", 3, 48, deviceRequest(2, 212000002, 4, 0, "pw", ""), result::kBadRequest, nullptr},
      {"create of an existing serial", 6, 48, deviceRequest(6, 212000001, 4, 0, "", ""), result::kExists, nullptr},
      {"create of serial 0", 6, 48, deviceRequest(6, 0, 4, 0, "", ""), result::kRefused, nullptr},
      {"create of serial 1000000000", 6, 48, deviceRequest(6, 1000000000, 4, 0, "", ""), result::kRefused, nullptr},
      {"password field without its NUL", 6, 48,
       deviceRequest(6, 212000002, 4, 0, std::string(21, 'p'), ""), result::kBadRequest, nullptr},
      {"comment field without its NUL", 6, 48,
       deviceRequest(6, 212000002, 4, 0, "", std::string(101, 'c')), result::kBadRequest, nullptr},
      {"v2 edit keeps the comment", 2, 51, deviceRequest(2, 212000001, 9, 0, "new", ""), 0, nullptr},
      {"v6 edit", 6, 51, deviceRequest(6, 212000001, 9, 0, "new", "edited"), 0, nullptr},
      {"edit of an unknown serial", 6, 51, deviceRequest(6, 212000002, 9, 0, "", ""), result::kUnknownSerial, nullptr},
      {"delete", 6, 50, u32(212000001), 0, nullptr},
      {"delete of an unknown serial", 6, 50, u32(212000002), result::kUnknownSerial, nullptr},
      {"delete of 3 bytes", 6, 50, {1, 2, 3}, result::kBadRequest, nullptr},
  };
  for (const RequestCase &c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh start for each row leaves the store empty, which the create of 212000001 below
    // needs; otherwise it would answer kExists.
    start(c.protocol);
    // Device 212000001 exists with profile 1 and comment "first" (when the form carries it).
    ASSERT_EQ(request(48, deviceRequest(c.protocol, 212000001, 1, 0, "old", "first")), 0);
    EXPECT_EQ(request(c.opcode, c.request), c.result);
    if (c.shows) {
      EXPECT_TRUE(has(212000002, c.shows)) << device(212000002);
    }
    // Every refused row, whichever serial it named, must leave 212000002 absent.
    if (c.result != 0) {
      EXPECT_TRUE(has(212000002, "error no device")) << "a refused request changes nothing";
    }
    // A successful edit must change the profile; only forms from version 3 carry a comment, so
    // only there is the comment checked to be replaced.
    if (c.opcode == 51 && c.result == 0) {
      EXPECT_TRUE(has(212000001, "profile=9"));
      if (c.protocol >= 3) {
        EXPECT_TRUE(device(212000001).ends_with(" comment=edited")) << device(212000001);
      }
    }
    // After a successful delete the control answer for 212000001 is "error no device".
    if (c.opcode == 50 && c.result == 0) {
      EXPECT_TRUE(has(212000001, "error no device"));
    }
  }
  // The v2 edit leaves the comment that a v3 create gave.
  start(3);
  ASSERT_EQ(request(48, deviceRequest(3, 212000001, 1, 0, "old", "first")), 0);
  ASSERT_EQ(sim->command("protocol 2"), "ok protocol 2 at the next logon");
  ASSERT_EQ(request(5, logonRequest("QZX")), 0);
  ASSERT_EQ(request(51, deviceRequest(2, 212000001, 9, 0, "new", "")), 0);
  EXPECT_TRUE(has(212000001, "profile=9"));
  EXPECT_TRUE(has(212000001, "comment=first")) << device(212000001);
  // The device password is never shown by the control interface.
  EXPECT_EQ(device(212000001).find("new"), std::string::npos);
}

TEST_F(DeviceTest, ImportHonoursOverwriteAndEnableFlags) {
  // Version 2 uses the fixed form, 3 the one-byte count and 4 the 16-bit count, each run with
  // overwrite off and on, against 212000001 created with flag 0x100 and comment "old".
  for (int protocol : {2, 3, 4}) {
    SCOPED_TRACE("protocol " + std::to_string(protocol));
    const bool details = protocol >= 3;
    for (uint8_t overwrite : {0, 1}) {
      SCOPED_TRACE(overwrite ? "overwrite" : "keep");
      start(protocol);
      ASSERT_EQ(request(48, deviceRequest(protocol, 212000001, 1, 0x100, "", "old")), 0);
      const std::vector<ImportEntry> entries = {{212000001, 9, 0, "replaced"}, {212000002, 5, 0, "fresh"},
                                                {212000003, 6, 1, ""}};
      ASSERT_EQ(request(57, importRequest(protocol, overwrite, entries)), 0);
      // Existing: kept, or overwritten with what the form carries (other flags survive).
      if (!overwrite) {
        EXPECT_TRUE(has(212000001, "profile=1 flags=0x00000100")) << device(212000001);
      } else if (details) {
        EXPECT_TRUE(has(212000001, "profile=9 flags=0x00010100")) << device(212000001);
        EXPECT_TRUE(has(212000001, "status=4"));
        EXPECT_TRUE(has(212000001, "comment=replaced"));
      } else {
        EXPECT_TRUE(has(212000001, "profile=9 flags=0x00000100")) << device(212000001);
      }
      // New devices: disabled ones are deactivated (the old form has no flag: enabled).
      EXPECT_TRUE(has(212000002, details ? "profile=5 flags=0x00010000" : "profile=5 flags=0x00000000"))
          << device(212000002);
      // Fixed-form imports carry no comment, so the description ends in an empty " comment=".
      EXPECT_TRUE(device(212000002).ends_with(details ? " comment=fresh" : " comment=")) << device(212000002);
      // The third entry has enabled 1, so it gets no flag in any form.
      EXPECT_TRUE(has(212000003, "profile=6 flags=0x00000000"));
    }
  }
  // Malformed requests and bad serials change nothing.
  struct Bad {
    const char *name;
    int protocol;
    Bytes request;
    uint16_t result;
  } bad[] = {
      {"old form of 505 bytes", 2, Bytes(505, 0), result::kBadRequest},
      {"old form with 64 entries", 2, Bytes{64, 0} + Bytes(504, 0), result::kBadRequest},
      {"v3 count above the entries", 3, Bytes{2, 0} + u32(212000005) + u32(1) + Bytes{1, 0}, result::kBadRequest},
      {"v3 comment past the end", 3, Bytes{1, 0} + u32(212000005) + u32(1) + Bytes{1, 5, 'a'}, result::kBadRequest},
      {"v4 with a v3 header", 4, importRequest(3, 0, {{212000005, 1, 1, ""}}), result::kBadRequest},
      {"serial 0", 4, importRequest(4, 0, {{212000005, 1, 1, ""}, {0, 1, 1, ""}}), result::kRefused},
  };
  // Each bad request must leave 212000005 absent. The 505-byte and the 64-entry fixed forms break
  // the 506-byte, 63-entry layout; a count above the entries present or a comment length past the
  // end is a bad request. One serial-0 entry refuses the whole import, its valid first entry
  // included.
  for (const Bad &b : bad) {
    SCOPED_TRACE(b.name);
    start(b.protocol);
    EXPECT_EQ(request(57, b.request), b.result);
    EXPECT_TRUE(has(212000005, "error no device"));
  }
}

// Version 1 has one opcode per action (55 reset, 58, 59 and 60 forces) followed by a count byte.
// Later versions use opcode 56 with an action byte, then a count byte. Each version answers
// kUnknownOpcode for the other scheme, a count that differs from the serials given is kBadRequest,
// and one unknown serial refuses the whole list.
TEST_F(DeviceTest, ListRequestsInEachForm) {
  constexpr uint32_t kA = 212000001, kB = 212000002;
  // shows: device A's status afterwards.
  const RequestCase cases[] = {
      {"v1 reset (55)", 1, 55, Bytes{1} + u32(kA), 0, "status=1"},
      {"v1 force application (58)", 1, 58, Bytes{2} + u32(kA) + u32(kB), 0, "status=5"},
      {"v1 force firmware (59)", 1, 59, Bytes{1} + u32(kA), 0, "status=5"},
      {"v1 force monitor (60)", 1, 60, Bytes{1} + u32(kA), 0, "status=5"},
      {"v1 count disagrees", 1, 55, Bytes{2} + u32(kA), result::kBadRequest, "status=2"},
      {"v1 knows no opcode 56", 1, 56, Bytes{0, 1} + u32(kA), result::kUnknownOpcode, "status=2"},
      {"v6 knows no opcode 55", 6, 55, Bytes{1} + u32(kA), result::kUnknownOpcode, "status=2"},
      {"v6 reset", 6, 56, Bytes{0, 1} + u32(kA), 0, "status=1"},
      {"v2 refresh", 2, 56, Bytes{1, 1} + u32(kA), 0, "status=0 progress=0 hub=255 time=1700000000"},
      {"v6 force application", 6, 56, Bytes{2, 2} + u32(kB) + u32(kA), 0, "status=5"},
      {"v6 force firmware", 6, 56, Bytes{3, 1} + u32(kA), 0, "status=5"},
      {"v3 force file", 3, 56, Bytes{4, 1} + u32(kA), 0, "status=5"},
      {"v2 knows no file transfer", 2, 56, Bytes{4, 1} + u32(kA), result::kBadRequest, "status=2"},
      {"v6 force runtime", 6, 56, Bytes{5, 1} + u32(kA), 0, "status=5"},
      {"v6 force monitor", 6, 56, Bytes{6, 1} + u32(kA), 0, "status=5"},
      {"unknown action", 6, 56, Bytes{7, 1} + u32(kA), result::kBadRequest, "status=2"},
      {"count disagrees", 6, 56, Bytes{0, 2} + u32(kA), result::kBadRequest, "status=2"},
      {"one unknown serial refuses all", 6, 56, Bytes{0, 2} + u32(kA) + u32(212000099), result::kUnknownSerial,
       "status=2"},
  };
  for (const RequestCase &c : cases) {
    SCOPED_TRACE(c.name);
    start(c.protocol);
    for (uint32_t serial : {kA, kB}) {
      ASSERT_EQ(request(48, deviceRequest(c.protocol, serial, 1, 0, "", "")), 0);
      // Both devices start at status 2 and time 5, so any refused row still shows "status=2" on A;
      // only the "ok" prefix of the answer is checked.
      ASSERT_EQ(sim->command("set " + std::to_string(serial) + " status=2 time=5").substr(0, 2), "ok");
    }
    EXPECT_EQ(request(c.opcode, c.request), c.result);
    EXPECT_TRUE(has(kA, c.shows)) << device(kA);
  }
}

// The known device of the wire form tests, field by field.
constexpr uint32_t kSerial = 212000123;  // 0x0CA2DD7B
// The serial's bytes, lowest first, as they appear on the wire.
const Bytes kSerialBytes = {0x7B, 0xDD, 0xA2, 0x0C};

// Every field is set through "set", then opcode 54 with 8 bytes of 0xFF asks for the load, and the
// one-entry type 49 message is compared byte for byte. Versions 1 and 2 share a fixed entry with
// padded password and application name fields and only the low 16 bits of system. Version 3 moves
// the three texts to the end after length bytes, version 4 widens system to 32 bits and adds
// runtime, and version 5 adds monitor, which version 6 keeps.
TEST_F(DeviceTest, UnitLoadSendsEachWireForm) {
  const Bytes profile = {7, 0, 0, 0}, flags = {0, 1, 0, 0}, appVersion = {0xD6, 0x00}, target = {0xCA, 0x00},
              status = {6, 0}, time1970 = {0x00, 0xF1, 0x53, 0x65}, time1980 = {0x00, 0x4B, 0x85, 0x52},
              system32 = {0x04, 0x17, 0x01, 0x00}, runtime = {0x00, 0x03, 0x02, 0x00}, monitor = {0x00, 0x01, 0x01, 0x00},
              texts = Bytes{4, 'P', 'u', 'm', 'p', 2, 'p', 'w', 6, 'T', 'a', 'n', 'k', ' ', '3'};
  // 4 + 4 + 21 + 4 + 16 + 2 + 2 + 2 + 1 + 2 + 4 = 62 bytes, which the next line checks.
  const Bytes fixed = kSerialBytes + profile + field("pw", 21) + flags + field("Pump", 16) + appVersion + target +
                      Bytes{0x04, 0x17} /* system, low 16 bits */ + Bytes{40} + status + time1970;
  ASSERT_EQ(fixed.size(), 62u);
  struct Case {
    int protocol;
    Bytes entry;
  } cases[] = {
      {1, fixed},
      {2, fixed},
      {3, kSerialBytes + profile + flags + appVersion + Bytes{0x04, 0x17} + target + status + Bytes{40, 1} + time1980 +
              texts},
      {4, kSerialBytes + profile + flags + appVersion + system32 + runtime + target + status + Bytes{40, 1} + time1980 +
              texts},
      {5, kSerialBytes + profile + flags + appVersion + system32 + runtime + monitor + target + status + Bytes{40, 1} +
              time1980 + texts},
      {6, kSerialBytes + profile + flags + appVersion + system32 + runtime + monitor + target + status + Bytes{40, 1} +
              time1980 + texts},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE("protocol " + std::to_string(c.protocol));
    start(c.protocol);
    ASSERT_EQ(request(48, deviceRequest(c.protocol, kSerial, 7, 0x100, "pw", "Tank 3")), 0);
    ASSERT_EQ(sim->command("set " + std::to_string(kSerial) +
                           " app=Pump appver=214 target=202 system=0x011704 runtime=0x020300 monitor=0x010100 status=6 "
                           "progress=40 hub=1 time=1700000000")
                  .substr(0, 2),
              "ok");
    EXPECT_EQ(request(54, Bytes(8, 0xFF)), 0);
    // Device data is type 49 from the server's service number on channel 1, and it begins with the
    // entry count 1.
    const wire::Push p = push();
    EXPECT_EQ(p.messageType, 49);
    EXPECT_EQ(p.channel, 1);
    EXPECT_EQ(p.sender, 11110001u);
    EXPECT_EQ(p.data, Bytes{1} + c.entry);
  }
}

// Messages are held to 4096 bytes and to 127 entries. Fixed 62-byte entries fit (4096 - 1) / 62 =
// 66 per message, so 200 arrive as 66, 66, 66, 2. Version 3 entries without texts are 26 fixed
// bytes plus three zero length bytes, 29 in all; 141 would fit, so the cap of 127 applies and 73
// remain.
TEST_F(DeviceTest, LoadIsPacedByRepliesAndChangesFollow) {
  struct Case {
    const char *name;
    int protocol;
    std::vector<std::size_t> perMessage;
  } cases[] = {
      // 62-byte entries: 66 fit in 4096 bytes.
      {"fixed form", 1, {66, 66, 66, 2}},
      // 29-byte entries (no texts): the count byte stops at 127.
      {"version 3 form", 3, {127, 73}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    start(c.protocol);
    std::vector<uint32_t> serials;
    // Serials step by 7, so the order check below shows the load keeps import order.
    for (uint32_t i = 0; i < 200; ++i) serials.push_back(300000000 + i * 7);
    // Batches of 63, the most one fixed-form import holds.
    for (std::size_t at = 0; at < serials.size(); at += 63) {
      std::vector<ImportEntry> batch;
      for (std::size_t i = at; i < std::min(serials.size(), at + 63); ++i) batch.push_back({serials[i], 1, 1, ""});
      ASSERT_EQ(request(57, importRequest(c.protocol, 0, batch)), 0);
    }
    ASSERT_EQ(request(54, Bytes(8, 0xFF)), 0);
    std::vector<uint32_t> received;
    for (std::size_t n : c.perMessage) {
      const wire::Push p = push(false);
      ASSERT_EQ(p.messageType, 49);
      ASSERT_EQ(p.data[0], n);
      // The entry size is worked out from the message itself, so one loop reads both forms; the
      // assertion checks that it divides evenly.
      const std::size_t entry = (p.data.size() - 1) / n;
      ASSERT_EQ(p.data.size(), 1 + n * entry);
      for (std::size_t i = 0; i < n; ++i) {
        const uint8_t *e = &p.data[1 + i * entry];
        // Each entry starts with its serial, lowest byte first.
        received.push_back(uint32_t(e[0]) | uint32_t(e[1]) << 8 | uint32_t(e[2]) << 16 | uint32_t(e[3]) << 24);
      }
      // Nothing more until the client answers.
      EXPECT_FALSE(cl->nextPush(300ms)) << "the next message waits for the reply";
      // Only this reply lets the next load message go out, so each message is checked before it is
      // answered.
      cl->send(wire::Reply{p.sender, p.exchange, HUBLINK_REPLY_HANDLED, {}});
    }
    EXPECT_EQ(received, serials);
    EXPECT_TRUE(nothingPushed());

    // After the load: a change goes out as a one-entry message, a deletion as type 50.
    ASSERT_EQ(sim->command("touch 300000007").substr(0, 2), "ok");
    wire::Push changed = push();
    EXPECT_EQ(changed.messageType, 49);
    EXPECT_EQ(Bytes(changed.data.begin(), changed.data.begin() + 5), (Bytes{1, 0x07, 0xA3, 0xE1, 0x11}));
    // A delete pushes type 50 whose data is only the 4 serial bytes.
    ASSERT_EQ(request(50, u32(300000014)), 0);
    wire::Push removed = push();
    EXPECT_EQ(removed.messageType, 50);
    EXPECT_EQ(removed.data, (Bytes{0x0E, 0xA3, 0xE1, 0x11}));
    // Replies are recorded on the I/O thread, so this waits until those of the load messages and
    // both change messages are present, the type 50 one last.
    EXPECT_TRUE(eventually([&] {
      const auto r = sim->replies();
      return r.size() >= c.perMessage.size() + 2 && r.back().messageType == 50;
    }));
  }
}

// Decodes the entries of a device message in the version 6 form: serial and comment.
std::vector<std::pair<uint32_t, std::string>> entries6(const Bytes &data) {
  std::vector<std::pair<uint32_t, std::string>> out;
  std::size_t at = 1;
  for (int i = 0; i < data[0]; ++i) {
    const uint32_t serial = uint32_t(data[at]) | uint32_t(data[at + 1]) << 8 | uint32_t(data[at + 2]) << 16 |
                            uint32_t(data[at + 3]) << 24;
    // In the version 6 form the fixed part is 4+4+4+2+4+4+4+2+2+2+4 = 36 bytes (serial through
    // time), so the texts begin 36 bytes after the entry's start.
    std::size_t t = at + 36;
    t += 1 + data[t];  // application name
    t += 1 + data[t];  // password
    // The comment is the third text, read after its length byte.
    out.emplace_back(serial, std::string(data.begin() + t + 1, data.begin() + t + 1 + data[t]));
    at = t + 1 + data[t];
  }
  // The walk must end exactly at the data's end, which exposes a wrong count or length byte.
  EXPECT_EQ(at, data.size());
  return out;
}

// With 600 seeded devices the load needs several messages. Changes made between the first message
// and its reply must still reach the client, and the view rebuilt from every push must end with
// exactly the 599 devices that remain.
TEST_F(DeviceTest, ChangesDuringALoadReachTheClient) {
  Options o;
  o.devices = 600;
  start(6, o);
  ASSERT_EQ(request(54, Bytes(8, 0xFF)), 0);
  const wire::Push first = push(false);
  const auto sent = entries6(first.data);
  // The first message must hold part of the fleet, so some devices are already sent and some are
  // not.
  ASSERT_GT(sent.size(), 10u);
  ASSERT_LT(sent.size(), 600u);
  // Meanwhile: a device already sent changes, one already sent is deleted (the
  // last device, not sent yet, moves into its place), one not sent yet is deleted.
  const uint32_t changed = sent[3].first, deletedSent = sent[5].first;
  ASSERT_EQ(sim->command("set " + std::to_string(changed) + " comment=changed meanwhile").substr(0, 2), "ok");
  ASSERT_EQ(request(50, u32(deletedSent)), 0);
  // Serial to last comment seen; a later push for the same serial overwrites it.
  std::map<uint32_t, std::string> client;  // what the client knows
  for (const auto &[serial, comment] : sent) client[serial] = comment;
  cl->send(wire::Reply{first.sender, first.exchange, HUBLINK_REPLY_HANDLED, {}});
  const wire::Push second = push(false);
  for (const auto &[serial, comment] : entries6(second.data)) client[serial] = comment;
  // One deletion leaves 599 devices in the store.
  EXPECT_EQ(sim->command("devices").rfind("ok devices=599 ", 0), 0u);
  cl->send(wire::Reply{second.sender, second.exchange, HUBLINK_REPLY_HANDLED, {}});
  std::vector<uint32_t> removedSeen;
  // Reads until a second passes with no push, answering each one so that pacing never holds back
  // the rest.
  while (auto p = cl->nextPush(1000ms)) {
    cl->send(wire::Reply{p->sender, p->exchange, HUBLINK_REPLY_HANDLED, {}});
    if (p->messageType == 50) {
      removedSeen.push_back(uint32_t(p->data[0]) | uint32_t(p->data[1]) << 8 | uint32_t(p->data[2]) << 16 |
                            uint32_t(p->data[3]) << 24);
      client.erase(removedSeen.back());
      continue;
    }
    ASSERT_EQ(p->messageType, 49);
    ASSERT_LE(p->data.size(), 4096u);
    for (const auto &[serial, comment] : entries6(p->data)) client[serial] = comment;
  }
  // Exactly one removal is pushed, for the one deletion.
  EXPECT_EQ(removedSeen, std::vector<uint32_t>{deletedSent});
  EXPECT_EQ(client.size(), 599u) << "every device that is left arrived, the moved one too";
  EXPECT_EQ(client.count(deletedSent), 0u);
  EXPECT_EQ(client[changed], "changed meanwhile");
}

// 300 seeded devices and a churn of 2000 updates a second: entries beyond the 300 of the load can
// only come from the fleet's changes, so reaching 600 shows changes keep coming after the load.
TEST_F(DeviceTest, ChurnPushesChangesAfterTheLoad) {
  Options o;
  o.devices = 300;
  o.churn = 2000;
  start(6, o);
  ASSERT_EQ(request(54, Bytes(8, 0xFF)), 0);
  std::size_t entries = 0;
  // The load and then the fleet's own changes, for as long as the client answers.
  while (entries < 600) {
    auto p = cl->nextPush();
    ASSERT_TRUE(p) << "the fleet keeps pushing changes";
    ASSERT_EQ(p->messageType, 49);
    // The first data byte is the message's entry count.
    entries += p->data[0];
    cl->send(wire::Reply{p->sender, p->exchange, HUBLINK_REPLY_HANDLED, {}});
  }
  // "churn 0" rests the fleet and status reports it; 100001 is one above kMaxChurn and is refused.
  ASSERT_EQ(sim->command("churn 0"), "ok churn 0");
  EXPECT_NE(sim->command("status").find("churn=0"), std::string::npos);
  EXPECT_EQ(sim->command("churn 100001").substr(0, 5), "error");
}

TEST_F(DeviceTest, HubStatusItems) {
  Options o;
  o.hubNames = {"NORTH", "SOUTH-123456789", "EAST"};
  start(6, o);
  // Opcode 3 answers the hub count in the response and then pushes type 6: a count byte, then each
  // name after its length byte, followed by 1 for connected or 0 for disconnected.
  auto r = cl->server(3);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->serverResult, 0);
  EXPECT_EQ(r->response, u32(3));
  wire::Push p = push();
  EXPECT_EQ(p.messageType, 6);
  // The last hub starts disconnected.
  EXPECT_EQ(p.data, Bytes{3} + str8("NORTH") + Bytes{1} + str8("SOUTH-123456789") + Bytes{1} + str8("EAST") +
                        Bytes{0});
  // Control commands change the hubs' states; the next opcode 3 push shows them.
  EXPECT_EQ(sim->command("hub EAST on"), "ok hub EAST connected");
  EXPECT_EQ(sim->command("hub NORTH off"), "ok hub NORTH disconnected");
  EXPECT_EQ(sim->command("hubs"), "ok NORTH=disconnected SOUTH-123456789=connected EAST=connected");
  EXPECT_EQ(sim->command("hub WEST on"), "error no hub 'WEST'");
  EXPECT_EQ(sim->command("hub EAST maybe"), "error usage: hub NAME on|off|remove");
  ASSERT_EQ(cl->server(3)->serverResult, 0);
  EXPECT_EQ(push().data, Bytes{3} + str8("NORTH") + Bytes{0} + str8("SOUTH-123456789") + Bytes{1} + str8("EAST") +
                             Bytes{1});
  EXPECT_TRUE(nothingPushed());

  // Lost items: the count comes, the items never do; a refusal answers 1.
  EXPECT_EQ(sim->command("hub-items withhold"), "ok hub-items withhold");
  r = cl->server(3);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->serverResult, 0);
  EXPECT_EQ(r->response, u32(3));
  EXPECT_TRUE(nothingPushed());
  EXPECT_EQ(sim->command("hub-items refuse"), "ok hub-items refuse");
  EXPECT_EQ(cl->server(3)->serverResult, 1);
  EXPECT_TRUE(nothingPushed());
  EXPECT_EQ(sim->command("hub-items maybe"), "error usage: hub-items send|withhold|refuse");
  EXPECT_EQ(sim->command("hub-items send"), "ok hub-items send");
  ASSERT_EQ(cl->server(3)->serverResult, 0);
  EXPECT_EQ(push().messageType, 6);

  // A removed hub leaves the list, so the count and the pushed items drop to 2.
  EXPECT_EQ(sim->command("hub SOUTH-123456789 remove"), "ok hub SOUTH-123456789 removed");
  EXPECT_EQ(sim->command("hubs"), "ok NORTH=disconnected EAST=connected");
  EXPECT_EQ(cl->server(3)->response, u32(2));
  EXPECT_EQ(push().data, Bytes{2} + str8("NORTH") + Bytes{0} + str8("EAST") + Bytes{1});
}

// A file list request: type, then the folder in a 191-byte field.
Bytes fileListRequest(uint8_t type, const std::string &folder) { return Bytes{type} + field(folder, 191); }

TEST_F(DeviceTest, FileListsInEachForm) {
  // Two 0xFF bytes fill the 16-bit field of folders and of entries without a version.
  const Bytes none = {0xFF, 0xFF};
  // A closing message: zero entries, the byte 255, then the total 3 in 4 bytes.
  const Bytes total3 = {0, 255, 3, 0, 0, 0};
  auto name65 = [](const std::string &n) { return field(n, 65); };
  // Type 0 lists applications, 1 firmware, 2 files and 3 folders only. From version 4 the answer
  // is 255, and type 81 messages follow, each with a count and an entry kind and the last giving
  // the total. Versions 1 to 3 answer 0 with the count in the response and push one message of
  // 65-byte name fields: type 81 in version 3, type 82 with a 16-byte application name field in
  // versions 1 and 2. An empty folder then pushes nothing.
  struct Case {
    const char *name;
    int protocol;
    uint8_t type;
    std::string folder;
    uint16_t result;
    uint32_t count;
    std::vector<std::pair<uint16_t, Bytes>> messages;
  } cases[] = {
      {"v6 firmware: kind 1 entries (x1 target, x2 runtime, x3 system, x4 monitor)", 6, 1, "Firmware\\T202", 255, 3,
       {{81, Bytes{3, 1} + str8("MONITOR_1_1_0.BIN") + u16(202) + u32(0) + u32(0) + u32(0x010100) +
                 str8("RUNTIME_2_3_0.BIN") + u16(202) + u32(0x020300) + u32(0) + u32(0) + str8("SYSTEM_1_23_4.BIN") +
                 u16(202) + u32(0) + u32(0x011704) + u32(0)},
        {81, total3}}},
      {"v6 applications: a folder, then kind 0 entries", 6, 0, "Applications\\Metering", 255, 3,
       {{81, Bytes{1, 2} + str8("Archive") + none},
        {81, Bytes{2, 0} + str8("FLOWLOG.vsx") + str8("FlowLog") + u16(302) + str8("METER.PSX") + str8("Meter") +
                 u16(166)},
        {81, total3}}},
      {"v4 folders only", 4, 3, "Sync", 255, 3,
       {{81, Bytes{3, 2} + str8("Config") + none + str8("Recipes") + none + str8("Scripts") + none}, {81, total3}}},
      {"v6 files: folders and every file as plain entries; a long name is left out", 6, 2, "Files", 255, 4,
       {{81, Bytes{4, 2} + str8("Kl\xC3\xA4ranlage") + none + str8("Sites") + none + str8("config.ini") + u16(0) +
                 str8("readme.txt") + u16(0)},
        {81, {0, 255, 4, 0, 0, 0}}}},
      {"v6 empty folder: only the total", 6, 0, "Sync\\Config", 255, 0, {{81, {0, 255, 0, 0, 0, 0}}}},
      {"v3 files: second form", 3, 2, "Files", 0, 4,
       {{81, Bytes{4} + name65("Kl\xC3\xA4ranlage") + none + none + name65("Sites") + none + none +
                 name65("config.ini") + u16(0) + u16(0) + name65("readme.txt") + u16(0) + u16(0)}}},
      {"v3 firmware: target, and a runtime too big for 16 bits as 0", 3, 1, "Firmware\\T202", 0, 3,
       {{81, Bytes{3} + name65("MONITOR_1_1_0.BIN") + u16(202) + u16(0) + name65("RUNTIME_2_3_0.BIN") + u16(202) +
                 u16(0) + name65("SYSTEM_1_23_4.BIN") + u16(202) + u16(0)}}},
      {"v3 applications: x1 -1, x2 the version", 3, 0, "Applications\\PumpCtrl", 0, 2,
       {{81, Bytes{2} + name65("PUMPCTRL.VSX") + none + u16(214) + name65("PUMP_215.VSX") + none + u16(215)}}},
      {"v1 applications: first form with the application name", 1, 0, "Applications\\PumpCtrl", 0, 2,
       {{82, Bytes{2} + name65("PUMPCTRL.VSX") + field("PumpCtrl", 16) + u16(214) + name65("PUMP_215.VSX") +
                 field("PumpCtrl", 16) + u16(215)}}},
      {"v2 root folders", 2, 3, "", 0, 4,
       {{82, Bytes{4} + name65("Applications") + field("", 16) + none + name65("Files") + field("", 16) + none +
                 name65("Firmware") + field("", 16) + none + name65("Sync") + field("", 16) + none}}},
      {"v3 empty folder: count 0, nothing pushed", 3, 0, "Sync\\Config", 0, 0, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    start(c.protocol);
    auto r = cl->server(80, fileListRequest(c.type, c.folder));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->serverResult, c.result);
    EXPECT_EQ(r->response, u32(c.count));
    // The messages must arrive in this order, and nothing may follow them.
    for (const auto &[type, data] : c.messages) {
      const wire::Push p = push();
      EXPECT_EQ(p.messageType, type);
      EXPECT_EQ(p.data, data);
    }
    EXPECT_TRUE(nothingPushed());
  }

  struct Bad {
    const char *name;
    Bytes request;
    uint16_t result;
  } bad[] = {
      {"unknown folder", fileListRequest(0, "Nope"), result::kUnknownFolder},
      {"a file is no folder", fileListRequest(0, "README.TXT"), result::kUnknownFolder},
      {"parent folder", fileListRequest(2, "Files\\..\\Files"), result::kUnknownFolder},
      {"trailing backslash", fileListRequest(2, "Files\\"), result::kUnknownFolder},
      {"forward slashes", fileListRequest(2, "Files/Sites"), result::kUnknownFolder},
      {"type 4", fileListRequest(4, ""), result::kBadRequest},
      {"191 bytes", Bytes(191, 0), result::kBadRequest},
      {"no NUL in the folder field", Bytes{0} + Bytes(191, 'A'), result::kBadRequest},
  };
  // Only existing names joined by single backslashes resolve; "..", a trailing backslash, forward
  // slashes, a file and an unknown name all give kUnknownFolder. Type 4, a request without its
  // type byte and a folder field without a NUL are bad requests.
  start(6);
  for (const Bad &b : bad) {
    SCOPED_TRACE(b.name);
    EXPECT_EQ(request(80, b.request), b.result);
  }
  EXPECT_TRUE(nothingPushed());
}

TEST_F(DeviceTest, FileStoreOnDisk) {
  // The process id keeps the folder apart from runs in other processes, and remove_all clears
  // anything left over.
  const auto dir = std::filesystem::temp_directory_path() / ("upl-sim-files-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  // An empty text means the demo tree was written.
  ASSERT_EQ(writeDemoTree(dir), "");
  // A link out of the store is neither listed nor followed.
  std::filesystem::create_directory_symlink("/", dir / "Files" / "Outside");
  {
    // Both files go into Files\Sites, where an applications listing reads their header lines.
    std::ofstream(dir / "Files" / "Sites" / "BROKEN.VSX") << "UPL-APPLICATION version=1.5x name=X\n";
    std::ofstream(dir / "Files" / "Sites" / "GOOD.VSX") << "UPL-APPLICATION version=1.5 name=A name longer than 15\r\n";
  }
  Options o;
  o.filesDir = dir.string();
  start(6, o);
  // The listing matches the built-in demo tree's, so the link to the root adds no entry.
  auto r = cl->server(80, fileListRequest(2, "Files"));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->serverResult, 255);
  const Bytes listed = Bytes{4, 2} + str8("Kl\xC3\xA4ranlage") + Bytes{0xFF, 0xFF} + str8("Sites") +
                       Bytes{0xFF, 0xFF} + str8("config.ini") + u16(0) + str8("readme.txt") + u16(0);
  EXPECT_EQ(push().data, listed);
  EXPECT_EQ(push().data, (Bytes{0, 255, 4, 0, 0, 0}));
  EXPECT_EQ(request(80, fileListRequest(2, "Files\\Outside")), result::kUnknownFolder);
  // Headers: a malformed one makes an other file; a long application name is cut to 15.
  ASSERT_EQ(request(80, fileListRequest(0, "Files\\Sites")), 255);
  // Version 1.5 is sent as 150, the name is cut to its first 15 characters, and the CRLF ending is
  // accepted; only GOOD.VSX is listed, so the count is 1.
  const Bytes good = Bytes{1, 0} + str8("GOOD.VSX") + str8("A name longer t") + u16(150);
  EXPECT_EQ(push().data, good);
  EXPECT_EQ(push().data, (Bytes{0, 255, 1, 0, 0, 0}));
  EXPECT_TRUE(nothingPushed());
  // The temporary store is removed so later runs start clean.
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace upl::sim::test
