// Request encodings and pushed-message decoders against byte vectors written
// from the wire tables.
#include "wire.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "wire_bytes.h"

using namespace upl::wire;
using wiretest::B;

// Packed record fields are copied before a comparison takes them by reference.
template <class T>
T val(T v) {
  return v;
}

namespace {

// Collects every unit record that units() passes to its callback, in the order given.
std::vector<uplUnit> decodeUnits(int protocol, const Bytes &data) {
  std::vector<uplUnit> out;
  units(protocol, data, [&](const uplUnit &u) { out.push_back(u); });
  return out;
}

}  // namespace

// The record is serial, profile and flags as little-endian u32, then the password in a 21-byte
// NUL-padded field. Protocol 2 cuts the 25-character password to 20 and leaves out the note.
// Protocol 3 appends the note in a 101-byte field. For protocol 6 the record is 12 + 21 + 101 =
// 134 bytes, and a 150-character note is cut so that byte 133 stays 0.
TEST(UnitRequest, CreateAndEditLayoutByProtocol) {
  const std::string pw25 = "ABCDEFGHIJKLMNOPQRSTUVWXY";
  Bytes v2 = B().u32(123456789).u32(7).u32(0x10000).field("ABCDEFGHIJKLMNOPQRST", 21).b;
  EXPECT_EQ(unitRequest(2, 123456789, 7, 0x10000, pw25.c_str(), "note"), v2);
  Bytes v3 = B().u32(123456789).u32(7).u32(0x10000).field("pw", 21).field("note", 101).b;
  EXPECT_EQ(unitRequest(3, 123456789, 7, 0x10000, "pw", "note"), v3);
  EXPECT_EQ(unitRequest(6, 1, 2, 3, "pw", std::string(150, 'c').c_str()).size(), 134u);
  EXPECT_EQ(unitRequest(6, 1, 2, 3, "pw", std::string(150, 'c').c_str())[133], 0);
}

// A batch holds at most 127 serials. The action form starts with an action byte and a count byte,
// so 127 * 4 + 2 = 510 bytes, and serial 128 goes alone into a second batch: action 4, count 1,
// serial. The first form has only the count byte, 127 * 4 + 1. A count of 0 or less gives no
// batches.
TEST(SerialBatches, SplitAt127InBothForms) {
  std::vector<std::uint32_t> serials(128);
  for (std::uint32_t i = 0; i < 128; ++i) serials[i] = 100000000 + i;
  auto action = serialBatches(false, 4, 128, serials.data());
  ASSERT_EQ(action.size(), 2u);
  EXPECT_EQ(action[0].size(), 127u * 4 + 2);
  EXPECT_EQ(action[1], B().u8(4).u8(1).u32(100000127).b);
  auto first = serialBatches(true, 0, 128, serials.data());
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(first[0].size(), 127u * 4 + 1);
  EXPECT_EQ(first[0][0], 127);
  EXPECT_EQ(first[1], B().u8(1).u32(100000127).b);
  EXPECT_TRUE(serialBatches(false, 0, 0, serials.data()).empty());
  EXPECT_TRUE(serialBatches(false, 0, -5, serials.data()).empty());
}

namespace {
// Builds n zeroed import records with serial 200000000 + i, profile 3 and enable alternating 0 and
// 1. The memset comes first so that the comment, copied without its NUL, still ends in zero.
std::vector<uplImportUnit> importList(int n, const std::string &comment) {
  std::vector<uplImportUnit> v(n);
  for (int i = 0; i < n; ++i) {
    std::memset(&v[i], 0, sizeof v[i]);
    v[i].serial = 200000000 + i;
    v[i].profile = 3;
    v[i].enable = i % 2;
    std::memcpy(v[i].comment, comment.data(), comment.size());
  }
  return v;
}
}  // namespace

// Protocol 2 ignores the frame size and the comments. Each batch is a count byte, the byte passed
// as 1, then 63 serial/profile pairs of 8 bytes: 2 + 63 * 8 = 506. The 64th entry goes alone into
// a second batch, zero-padded to 506.
TEST(ImportBatches, OldFormIsAlways506BytesOf63Pairs) {
  auto list = importList(64, "ignored");
  auto batches = importBatches(2, 1, 64, list.data(), 480);
  ASSERT_EQ(batches.size(), 2u);
  EXPECT_EQ(batches[0].size(), 506u);
  EXPECT_EQ(batches[0][0], 63);
  EXPECT_EQ(batches[0][1], 1);
  Bytes second = B().u8(1).u8(1).u32(200000063).u32(3).b;
  second.resize(506, 0);
  EXPECT_EQ(batches[1], second);
}

// Each entry is serial 4 + profile 4 + enable 1 + comment length 1 + "hello" 5 = 15 bytes.
// Protocol 3 has a two-byte header, so (480 - 2) / 15 = 31 entries in 467 bytes. Protocols 4 and 6
// have a three-byte header, so (480 - 3) / 15 = 31 entries in 468 bytes. The remaining 9 entries
// go into the second batch.
TEST(ImportBatches, SplitExactlyAtTheFrameSize) {
  // Entries of 10 + 5 bytes. Version 4: 3 header bytes, 480 - 3 = 477 = 31 entries + 12 bytes.
  auto list = importList(40, "hello");
  struct Case {
    int protocol;
    std::size_t header;
    std::size_t firstEntries;
  } cases[] = {{3, 2, (480 - 2) / 15}, {4, 3, (480 - 3) / 15}, {6, 3, (480 - 3) / 15}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.protocol);
    auto batches = importBatches(c.protocol, 0, 40, list.data(), 480);
    ASSERT_EQ(batches.size(), 2u);
    EXPECT_EQ(batches[0].size(), c.header + c.firstEntries * 15);
    EXPECT_LE(batches[0].size(), 480u);
    EXPECT_EQ(batches[0][0], c.firstEntries);
    // The entry that did not fit starts the next batch.
    const std::size_t next = c.firstEntries;
    B expect;
    // The second batch starts with its count (one byte for protocol 3, two for the others), the 0
    // byte, then entry 31: serial 200000031, profile 3, enable 31 % 2 = 1 and "hello".
    if (c.header == 2) expect.u8(unsigned(40 - next)); else expect.u16(unsigned(40 - next));
    expect.u8(0).u32(200000000 + std::uint32_t(next)).u32(3).u8(next % 2).str("hello");
    EXPECT_TRUE(std::equal(expect.b.begin(), expect.b.end(), batches[1].begin()));
    EXPECT_EQ(batches[1].size(), c.header + (40 - next) * 15);
  }
}

TEST(ImportBatches, CountFieldNeverOverflows) {
  // Version 3 counts entries in one byte: 300 short entries need two batches
  // even when the frame would hold them all.
  auto list = importList(300, "");
  auto v3 = importBatches(3, 0, 300, list.data(), 4096);
  ASSERT_EQ(v3.size(), 2u);
  EXPECT_EQ(v3[0][0], 255);
  EXPECT_EQ(v3[1][0], 45);
  auto v4 = importBatches(4, 0, 300, list.data(), 4096);
  ASSERT_EQ(v4.size(), 1u);
  EXPECT_EQ(v4[0][0] | (v4[0][1] << 8), 300);
  // A frame size too small for any entry still sends every entry, one a batch.
  EXPECT_EQ(importBatches(6, 0, 3, list.data(), 0).size(), 3u);
}

// Each line is a u32 time followed by NUL-terminated text. A time of 0 ends the message, and so do
// fewer than four bytes left for a time. Text without a closing NUL runs to the end of the
// message, and empty data yields no lines.
TEST(LogLines, SplitsLinesAndNeverReadsPastTheMessage) {
  struct Case {
    const char *name;
    Bytes data;
    std::vector<std::pair<std::uint32_t, std::string>> lines;
  } cases[] = {
      {"three lines", B().u32(10).raw("one").u8(0).u32(11).raw("two").u8(0).u32(12).raw("three").u8(0).b,
       {{10, "one"}, {11, "two"}, {12, "three"}}},
      {"empty text", B().u32(5).u8(0).u32(6).raw("x").u8(0).b, {{5, ""}, {6, "x"}}},
      {"time 0 ends", B().u32(5).raw("a").u8(0).u32(0).raw("b").u8(0).b, {{5, "a"}}},
      {"no NUL at the end", B().u32(5).raw("abc").b, {{5, "abc"}}},
      {"short time", B().u32(5).raw("a").u8(0).u8(1).u8(2).b, {{5, "a"}}},
      {"empty", {}, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::pair<std::uint32_t, std::string>> got;
    logLines(c.data, [&](std::uint32_t t, std::string_view s) { got.emplace_back(t, std::string(s)); });
    EXPECT_EQ(got, c.lines);
  }
}

// The 62-byte first form is the same for protocols 1 and 2. 0xFFFE in fwSystem is read signed as
// -2, and the timestamp is not adjusted. Fields this form lacks come out as 0 or empty.
TEST(Units, FirstForm) {
  Bytes entry = B().u32(123456789).u32(9).field("secret", 21).u32(0x10000).field("APP", 16)
                    .u16(166).u16(150).u16(0xFFFE).u8(55).u16(2).u32(1000).b;
  ASSERT_EQ(entry.size(), 62u);
  Bytes msg = B().u8(1).b;
  msg.insert(msg.end(), entry.begin(), entry.end());
  for (int protocol : {1, 2}) {
    auto u = decodeUnits(protocol, msg);
    ASSERT_EQ(u.size(), 1u);
    EXPECT_EQ(val(u[0].serial), 123456789u);
    EXPECT_EQ(val(u[0].profile), 9u);
    EXPECT_STREQ(u[0].password, "secret");
    EXPECT_EQ(val(u[0].flags), 0x10000u);
    EXPECT_STREQ(u[0].appName, "APP");
    EXPECT_EQ(val(u[0].appVersion), 166);
    EXPECT_EQ(val(u[0].target), 150);
    EXPECT_EQ(val(u[0].fwSystem), -2);
    EXPECT_EQ(val(u[0].progress), 55);
    EXPECT_EQ(val(u[0].status), 2);
    EXPECT_EQ(val(u[0].timestamp), 1000);  // copied as it is
    EXPECT_EQ(val(u[0].fwRuntime), 0);
    EXPECT_EQ(val(u[0].hub), 0);
    EXPECT_STREQ(u[0].comment, "");
  }
}

// fwSystem is a u16 in version 3, where 0xFFFF becomes -1, and a u32 from version 4. fwRuntime is
// present from version 4 and fwMonitor from version 5, and version 6 reads as 5. A nonzero time
// gets 315532800 added, so 1 becomes 315532801, while 0 stays 0.
TEST(Units, VariableFormsByProtocol) {
  // The same device in the forms of versions 3, 4 and 5, three entries each.
  auto entry = [](int v, std::uint32_t serial, std::uint32_t time) {
    B b;
    b.u32(serial).u32(4).u32(0x10000).u16(210);
    if (v == 3) b.u16(0xFFFF);
    else b.u32(0x030201);
    if (v >= 4) b.u32(0x040506);
    if (v >= 5) b.u32(0x070809);
    b.u16(213).u16(20).u8(42).u8(3).u32(time).str("APPNAME").str("pw").str("a comment");
    return b.b;
  };
  for (int v : {3, 4, 5, 6}) {
    SCOPED_TRACE(v);
    Bytes msg = B().u8(3).b;
    for (auto [serial, time] : {std::pair{100000001u, 0u}, {100000002u, 1u}, {100000003u, 7u}}) {
      Bytes e = entry(v, serial, time);
      msg.insert(msg.end(), e.begin(), e.end());
    }
    auto u = decodeUnits(v, msg);
    ASSERT_EQ(u.size(), 3u);
    EXPECT_EQ(val(u[0].serial), 100000001u);
    EXPECT_EQ(val(u[2].serial), 100000003u);
    EXPECT_EQ(val(u[0].timestamp), 0);
    EXPECT_EQ(val(u[1].timestamp), 315532801);
    EXPECT_EQ(val(u[1].profile), 4u);
    EXPECT_EQ(val(u[1].flags), 0x10000u);
    EXPECT_EQ(val(u[1].appVersion), 210);
    EXPECT_EQ(val(u[1].fwSystem), v == 3 ? -1 : 0x030201);
    EXPECT_EQ(val(u[1].fwRuntime), v >= 4 ? 0x040506 : 0);
    EXPECT_EQ(val(u[1].fwMonitor), v >= 5 ? 0x070809 : 0);
    EXPECT_EQ(val(u[1].target), 213);
    EXPECT_EQ(val(u[1].status), 20);
    EXPECT_EQ(val(u[1].progress), 42);
    EXPECT_EQ(val(u[1].hub), 3);
    EXPECT_STREQ(u[1].appName, "APPNAME");
    EXPECT_STREQ(u[1].password, "pw");
    EXPECT_STREQ(u[1].comment, "a comment");
  }
}

// Overlong texts are cut to 15, 20 and 100 characters, leaving room for the terminating NUL. The
// rest of each text is still skipped, so the next entry starts where it should.
TEST(Units, OverlongTextsAndShortMessages) {
  auto entry = [](std::uint32_t serial, const std::string &name, const std::string &comment) {
    return B().u32(serial).u32(0).u32(0).u16(0).u32(0).u32(0).u32(0).u16(0).u16(0).u8(0).u8(0)
        .u32(0).str(name).str(std::string(25, 'p')).str(comment).b;
  };
  Bytes msg = B().u8(2).b;
  for (Bytes e : {entry(1, std::string(40, 'N'), std::string(200, 'c')), entry(2, "B", "ok")})
    msg.insert(msg.end(), e.begin(), e.end());
  auto u = decodeUnits(6, msg);
  ASSERT_EQ(u.size(), 2u);
  EXPECT_EQ(std::string(u[0].appName), std::string(15, 'N'));
  EXPECT_EQ(std::string(u[0].password), std::string(20, 'p'));
  EXPECT_EQ(std::string(u[0].comment), std::string(100, 'c'));
  EXPECT_EQ(val(u[1].serial), 2u);  // the next entry is intact
  EXPECT_STREQ(u[1].appName, "B");
  EXPECT_STREQ(u[1].comment, "ok");

  // A count larger than the entries received delivers the complete ones only.
  for (std::size_t cut = 1; cut < msg.size(); ++cut) {
    Bytes part(msg.begin(), msg.begin() + cut);
    part[0] = 5;
    EXPECT_LE(decodeUnits(6, part).size(), cut == msg.size() ? 2u : 1u);
  }
  Bytes neg = msg;
  neg[0] = 0xFF;  // a count of -1
  EXPECT_TRUE(decodeUnits(6, neg).empty());
}

// A count byte, then per item a length-prefixed name and a value byte. Names are cut to 15
// characters. The return value is the number of items delivered, so dropping the last value byte
// gives 2.
TEST(StatusItems, NamesAndValues) {
  Bytes msg = B().u8(3).str("HUB-A").u8(1).str("ABCDEFGHIJKLMNO").u8(0).str(std::string(20, 'Z')).u8(255).b;
  std::vector<std::pair<std::string, unsigned>> got;
  EXPECT_EQ(statusItems(msg, [&](const char *n, unsigned v) { got.emplace_back(n, v); }), 3);
  EXPECT_EQ(got, (std::vector<std::pair<std::string, unsigned>>{
                     {"HUB-A", 1}, {"ABCDEFGHIJKLMNO", 0}, {std::string(15, 'Z'), 255}}));
  msg.pop_back();
  EXPECT_EQ(statusItems(msg, [](const char *, unsigned) {}), 2);
}

namespace {
struct Entry {
  std::string name;
  int x1, x2, x3, x4;
  std::string text;
  bool operator==(const Entry &) const = default;
};
// Runs a decoder with a callback that copies each FileEntry into a comparable Entry.
std::vector<Entry> collect(auto decode) {
  std::vector<Entry> got;
  decode([&](const FileEntry &e) { got.push_back({e.name, e.x1, e.x2, e.x3, e.x4, e.text}); });
  return got;
}
}  // namespace

// First form: a 65-byte name, a 16-byte text and a u16, where 0xFFFF marks an entry with every
// number -1. Otherwise the u16 goes to x2, with x1 = -1 and x3 = x4 = 0. In the second form
// (protocol 3), two u16 values go to x1 and x2.
TEST(FileList, FirstAndSecondForms) {
  Bytes first = B().u8(2).field("DIR", 65).field("", 16).u16(0xFFFF)
                    .field("PROG.VSX", 65).field("MYAPP", 16).u16(166).b;
  auto got = collect([&](auto cb) { fileListFirstForm(first, cb); });
  EXPECT_EQ(got, (std::vector<Entry>{{"DIR", -1, -1, -1, -1, ""}, {"PROG.VSX", -1, 166, 0, 0, "MYAPP"}}));

  Bytes second = B().u8(2).field("DIR", 65).u16(0xFFFF).u16(0xFFFF).field("FW.BIN", 65).u16(213).u16(0x0102).b;
  got = collect([&](auto cb) { fileList(3, second, cb); });
  EXPECT_EQ(got, (std::vector<Entry>{{"DIR", -1, -1, -1, -1, ""}, {"FW.BIN", 213, 0x0102, 0, 0, ""}}));
}

// From protocol 4 each message has a count and a kind byte. Kind 0 holds name, text and a u16 for
// x2, with the other numbers -1. Kind 1 holds name, a u16 for x1 and three u32 for x2 to x4. Kind
// 255 holds name/u16 pairs, where 0xFFFF makes every number -1, and then a u32 total. That message
// ends the listing.
TEST(FileList, ThirdFormKindsAndTotal) {
  Bytes kind0 = B().u8(1).u8(0).str("APP.VSX").str("MYAPP").u16(210).b;
  Bytes kind1 = B().u8(1).u8(1).str("FW.BIN").u16(213).u32(0x010203).u32(0x040506).u32(0).b;
  Bytes last = B().u8(2).u8(255).str("SUB").u16(0xFFFF).str("X").u16(7).u32(12).b;
  std::vector<Entry> got;
  FileListEnd end;
  for (const Bytes *m : {&kind0, &kind1, &last}) {
    auto part = collect([&](auto cb) { end = fileList(4, *m, cb); });
    got.insert(got.end(), part.begin(), part.end());
  }
  EXPECT_EQ(got, (std::vector<Entry>{{"APP.VSX", -1, 210, -1, -1, "MYAPP"},
                                     {"FW.BIN", 213, 0x010203, 0x040506, 0, ""},
                                     {"SUB", -1, -1, -1, -1, ""},
                                     {"X", 7, -1, -1, -1, ""}}));
  EXPECT_TRUE(end.last);
  EXPECT_EQ(end.total, 12);
  // A last message cut short still ends the listing.
  last.resize(last.size() - 2);
  end = fileList(5, last, [](const FileEntry &) {});
  EXPECT_TRUE(end.last);
  EXPECT_EQ(end.total, 0);
  // Overlong names and texts are cut to their fields.
  Bytes longs = B().u8(1).u8(0).str(std::string(80, 'n')).str(std::string(30, 't')).u16(1).b;
  got = collect([&](auto cb) { fileList(6, longs, cb); });
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].name, std::string(64, 'n'));
  EXPECT_EQ(got[0].text, std::string(16, 't'));
}
