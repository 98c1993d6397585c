// Profile requests in the four forms and the profile message decoder, against
// byte vectors written from the wire tables; the record conversions and the
// trace dump.
#include "profile_wire.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "wire_bytes.h"

using namespace upl::profiles;
using wiretest::B;

namespace {

// The trailing numbers are the texts' lengths, with each backslash one character. The expected
// length sums below use them, such as the 10 in 3 + 18 + 3 + 10.
const std::string kAppFile = "apps\\a.bin";   // 10
const std::string kSysFile = "fw\\sys.bin";   // 10
const std::string kRtFile = "fw\\rt.bin";     // 9
const std::string kMonFile = "fw\\mon.bin";   // 10
const std::string kSource = "files\\cfg.txt";  // 13
const std::string kDest = "cfg.txt";          // 7
const std::string kFolder = "dirs\\web";      // 8

// A packed record's field by value (gtest's checks take references).
template <typename T>
T val(T field) {
  return field;
}

template <std::size_t N>
void set(char (&field)[N], const std::string &text) {
  // Zero-fills the field, then copies at most N characters. A text of N characters or more leaves
  // no terminator, which the overlong-text tests rely on.
  std::memset(field, 0, N);
  std::memcpy(field, text.data(), std::min(text.size(), N));
}

void firmware(uplProfileFirmware &f, std::uint32_t flags, std::uint32_t first, const std::string &file) {
  // Sets the block's seven versions to first and the six numbers after it, so each field's place
  // on the wire shows in the expected bytes. System is first, Runtime first + 1, Monitor first +
  // 2, the newer ones first + 3 and + 4, and the older ones first + 5 and + 6.
  f.Flags = flags;
  f.Target = 213;
  f.System = first;
  f.Runtime = first + 1;
  f.Monitor = first + 2;
  f.newerSystem = first + 3;
  f.newerRuntime = first + 4;
  f.olderSystem = first + 5;
  f.olderRuntime = first + 6;
  set(f.File, file);
}

// A profile with a window from 08:00 to 16:30 and only an application transfer.
uplProfile1 appOnly() {
  uplProfile1 p;
  std::memset(&p, 0, sizeof p);
  p.RecordSize = UPL_PROFILE1_RECORD_SIZE;
  p.ID = 0x01020304;
  set(p.Name, "Alpha");
  set(p.UnitKey, "key123");
  p.Flags = 0x4000009B;
  // 08:00 and 16:30 are 28800 and 59400 seconds, which the minute forms send as 480 and 990.
  p.TimeStart = 8 * 3600;
  p.TimeStop = 16 * 3600 + 30 * 60;
  // The section form sends these two flags as 0x9.
  p.app.Flags = UPL_SECTION_ENABLED | UPL_SECTION_ONLY_OLDER;
  p.app.newer = 150;
  // 29999 is UPL_APP_VERSION(299, 99), as checked in ShortRecordTakesItsFieldsFromTheExtendedOne.
  p.app.older = 29999;
  p.app.Version = 166;
  set(p.app.File, kAppFile);
  set(p.app.Name, "APP");
  return p;
}

// Every transfer present; versions distinct per block.
uplProfile1 allSix() {
  uplProfile1 p = appOnly();
  // 0x01172D is UPL_FW_VERSION(1, 23, 45), which is 71469.
  firmware(p.system, 0x5, 0x01172D, kSysFile);
  firmware(p.runtime, 0x1, 0x100, kRtFile);
  firmware(p.monitor, 0x3, 0x200, kMonFile);
  set(p.file.source, kSource);
  set(p.file.dest, kDest);
  // On the wire these become folder flags 0x11 and media 1.
  p.folder.Flags = UPL_SECTION_ENABLED | UPL_SECTION_REMOVE_AFTER_TRANSFER;
  p.folder.media = UPL_FOLDER_MEDIA_INTERNAL;
  set(p.folder.source, kFolder);
  return p;
}

// The body of a firmware section as firmware() fills the block.
B &firmwareBody(B &b, std::uint32_t flags, std::uint32_t first, const std::string &file) {
  // Nine 32-bit numbers are 36 bytes, and the file costs one length byte plus its text. Hence the
  // section lengths of 37 plus the file's length.
  return b.u32(flags).u32(213).u32(first).u32(first + 1).u32(first + 2).u32(first + 3)
      .u32(first + 4).u32(first + 5).u32(first + 6).str(file);
}
Bytes firmwareBody(std::uint32_t flags, std::uint32_t first, const std::string &file) {
  B b;
  return firmwareBody(b, flags, first, file).b;
}

// The seven wire texts of versions 3 to 5, in their order.
B &sevenTexts(B &b, const uplProfile1 &p) {
  // str writes one length byte and then the text, so each text costs one byte more than its
  // length.
  return b.str(p.Name).str(p.UnitKey).str(p.app.Name).str(p.app.File).str(p.system.File)
      .str(p.file.source).str(p.file.dest);
}

std::vector<uplProfile1> decodeAll(int protocol, const Bytes &message) {
  // An allocation of exactly the message's size, so that a read past it is caught.
  std::unique_ptr<std::uint8_t[]> exact(new std::uint8_t[message.size()]);
  if (!message.empty()) std::memcpy(exact.get(), message.data(), message.size());
  std::vector<uplProfile1> out;
  // decode returns how many profiles it delivered, and that must match the callbacks made.
  const int n = decode(protocol, {exact.get(), message.size()},
                       [&](const uplProfile1 &p) { out.push_back(p); });
  EXPECT_EQ(n, int(out.size()));
  return out;
}

// One profile of the section form around a header and sections given as
// (type, body); the lengths are counted here.
Bytes sectionProfile(const B &header, const std::vector<std::pair<unsigned, Bytes>> &sections) {
  // Each section is a type byte, a 16-bit length and its body. The profile starts with a 16-bit
  // length of everything after it, its own two bytes not included.
  B body;
  body.b = header.b;
  for (const auto &[type, bytes] : sections) {
    body.u8(type).u16(unsigned(bytes.size()));
    body.b.insert(body.b.end(), bytes.begin(), bytes.end());
  }
  B out;
  out.u16(unsigned(body.b.size()));
  out.b.insert(out.b.end(), body.b.begin(), body.b.end());
  return out.b;
}

Bytes message(int count, std::initializer_list<Bytes> profiles) {
  B m;
  // Only the low 8 bits of count are kept, so -1 writes 0xFF.
  m.u8(unsigned(count) & 0xFF);
  for (const Bytes &p : profiles) m.b.insert(m.b.end(), p.begin(), p.end());
  return m.b;
}

}  // namespace

// ---- requests ------------------------------------------------------------------

TEST(ProfileRequest, LegacyBlockIs498Bytes) {
  uplProfile1 p = allSix();
  p.app.Version = 0x12345;  // low 16 bits go
  // 4 + 65 + 21 + 4 + 16 + 3 * 2 + 191 + 191 = 498. The legacy block carries only the system file,
  // the low 16 bits of the version, target and system firmware, and no window.
  const Bytes expected = B().u32(0x01020304).field("Alpha", 65).field("key123", 21).u32(0x4000009B)
                             .field("APP", 16).u16(0x2345).u16(213).u16(0x172D)
                             .field(kAppFile, 191).field(kSysFile, 191).b;
  ASSERT_EQ(expected.size(), 498u);
  for (int protocol : {1, 2}) {
    SCOPED_TRACE(protocol);
    EXPECT_EQ(encode(protocol, p, 1400), expected);
  }
}

TEST(ProfileRequest, Version3WithoutWindow) {
  uplProfile1 p = allSix();
  // A window end of -1 is sent as 0xFFFF.
  p.TimeStart = -1;
  p.TimeStop = -1;
  B expected;
  expected.u8(1).u32(0x01020304).u32(0x4000009B).u16(166).u16(213).u16(0x172D).u16(0xFFFF).u16(0xFFFF);
  // The 18 fixed bytes are ID and flags of 4 bytes each, then five 16-bit fields: application
  // version, target, system firmware and the two window ends.
  ASSERT_EQ(expected.b.size(), 1u + 18);
  sevenTexts(expected, p);
  EXPECT_EQ(encode(3, p, 1400), expected.b);
}

TEST(ProfileRequest, Versions4And5WithWindowInMinutes) {
  uplProfile1 p = allSix();
  p.TimeStop += 59;  // whole minutes: 16:30:59 is still 990
  B expected;
  // Versions 4 and 5 send the system block's System, Runtime and Monitor as 32 bits. They add the
  // application's newer and older limits and the system block's newer and older versions, for 52
  // fixed bytes after the count.
  expected.u8(1).u32(0x01020304).u32(0x4000009B).u16(166).u16(213).u32(0x01172D).u32(0x01172E)
      .u32(0x01172F).u16(480).u16(990).u32(150).u32(29999).u32(0x011730).u32(0x011731)
      .u32(0x011732).u32(0x011733);
  ASSERT_EQ(expected.b.size(), 1u + 52);
  sevenTexts(expected, p);
  for (int protocol : {4, 5}) {
    SCOPED_TRACE(protocol);
    EXPECT_EQ(encode(protocol, p, 1400), expected.b);
  }
}

TEST(ProfileRequest, SectionFormWithOnlyTheApplication) {
  // The profile length counts 12 fixed header bytes and the two text length bytes (14), and the
  // texts of name and key (5 and 6). The application section adds 3 header bytes, 16 fixed bytes
  // and 2 text length bytes (18), and its texts of 3 and 10.
  const B expected = B().u8(1).u16(14 + 5 + 6 + 3 + 18 + 3 + 10)
                         .u32(0x01020304).u32(0x4000009B).u16(480).u16(990).str("Alpha").str("key123")
                         .u8(2).u16(18 + 3 + 10).u32(166).u32(0x9).u32(150).u32(29999).str("APP").str(kAppFile);
  for (int protocol : {6, 7}) {
    SCOPED_TRACE(protocol);
    // The empty texts of appOnly leave only the application section, in versions 6 and 7 alike.
    EXPECT_EQ(encode(protocol, appOnly(), 1400), expected.b);
  }
}

TEST(ProfileRequest, SectionFormWithAllSixInTypeOrder) {
  B expected;
  // Sections go in type order: system 1, application 2, file 3, runtime 4, monitor 5, folder 6.
  expected.u8(1)
      .u16(14 + 5 + 6 + (3 + 37 + 10) + (3 + 18 + 3 + 10) + (3 + 2 + 13 + 7) + (3 + 37 + 9) +
           (3 + 37 + 10) + (3 + 9 + 8))
      .u32(0x01020304).u32(0x4000009B).u16(480).u16(990).str("Alpha").str("key123");
  firmwareBody(expected.u8(1).u16(37 + 10), 0x5, 0x01172D, kSysFile);
  expected.u8(2).u16(18 + 3 + 10).u32(166).u32(0x9).u32(150).u32(29999).str("APP").str(kAppFile);
  // The file section carries only its two texts: 2 length bytes plus 13 and 7 characters.
  expected.u8(3).u16(2 + 13 + 7).str(kSource).str(kDest);
  firmwareBody(expected.u8(4).u16(37 + 9), 0x1, 0x100, kRtFile);
  firmwareBody(expected.u8(5).u16(37 + 10), 0x3, 0x200, kMonFile);
  // The folder section holds flags 0x11 and media 1 as 32-bit numbers and a 1-byte length, 9 bytes
  // in all, before the 8-character folder.
  expected.u8(6).u16(9 + 8).u32(0x11).u32(1).str(kFolder);
  EXPECT_EQ(encode(6, allSix(), 1400), expected.b);
}

// The types of the sections of one section-form request, in order.
std::vector<unsigned> sectionTypes(const Bytes &request) {
  std::vector<unsigned> types;
  // Count, length, the 12 fixed header bytes, then the name and the key.
  std::size_t at = 1 + 2 + 12;
  // Skips the name and then the key, each by its length byte plus that byte itself.
  at += 1 + request.at(at);
  at += 1 + request.at(at);
  while (at < request.size()) {
    types.push_back(request.at(at));
    // Each section is skipped by its low-byte-first length plus its 3 header bytes.
    at += 3 + (request.at(at + 1) | request.at(at + 2) << 8);
  }
  // A walk that stops past the end shows a section length running beyond the request.
  EXPECT_EQ(at, request.size()) << "sections run past the request";
  return types;
}

// Each section goes exactly when its own text is set, whatever the others
// hold: the firmware blocks especially must not answer for one another.
namespace {

// The six transfer sections of a profile, as bits of a mask.
enum SectionBit : unsigned {
  kSysBit = 1, kAppBit = 2, kFileBit = 4, kRunBit = 8, kMonBit = 16, kFolderBit = 32, kAllSections = 63
};

// Empties the texts of the sections in `mask`, which takes them out of a request.
void clearSections(uplProfile1 &p, unsigned mask) {
  if (mask & kSysBit) set(p.system.File, "");
  if (mask & kAppBit) set(p.app.File, "");
  if (mask & kFileBit) set(p.file.source, "");
  if (mask & kRunBit) set(p.runtime.File, "");
  if (mask & kMonBit) set(p.monitor.File, "");
  if (mask & kFolderBit) set(p.folder.source, "");
}

// The mask of every section except kept, for use with clearSections.
constexpr unsigned only(unsigned kept) { return kAllSections & ~kept; }

}  // namespace

TEST(ProfileRequest, SectionFormSendsEachSectionForItsOwnTextOnly) {
  struct Case {
    const char *name;
    unsigned cleared;
    std::vector<unsigned> types;
  } cases[] = {
      {"all six", 0, {1, 2, 3, 4, 5, 6}},
      {"no system", kSysBit, {2, 3, 4, 5, 6}},
      {"no application", kAppBit, {1, 3, 4, 5, 6}},
      {"no file", kFileBit, {1, 2, 4, 5, 6}},
      {"monitor without runtime", kRunBit, {1, 2, 3, 5, 6}},
      {"runtime without monitor", kMonBit, {1, 2, 3, 4, 6}},
      {"no folder", kFolderBit, {1, 2, 3, 4, 5}},
      {"only runtime", only(kRunBit), {4}},
      {"only monitor", only(kMonBit), {5}},
      {"none", kAllSections, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    uplProfile1 p = allSix();
    clearSections(p, c.cleared);
    const Bytes request = encode(6, p, 1400);
    EXPECT_EQ(sectionTypes(request), c.types);
    // The sections are read back as they were meant.
    const auto back = decodeAll(6, request);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_STREQ(back[0].runtime.File, p.runtime.File);
    EXPECT_STREQ(back[0].monitor.File, p.monitor.File);
    // A runtime or monitor block whose file was cleared is not sent, so its version comes back as
    // 0.
    EXPECT_EQ(val(back[0].runtime.System), val(p.runtime.File[0] ? p.runtime.System : 0u));
    EXPECT_EQ(val(back[0].monitor.System), val(p.monitor.File[0] ? p.monitor.System : 0u));
  }
}

TEST(ProfileRequest, ShortRecordSendsThreeSectionsWithoutSectionFlags) {
  // The short record carries three sections, so the round trip sends only system, application and
  // file, with their section flags as 0.
  uplProfile s = toShort(allSix());
  s.AppVersion = -2;
  s.FwTarget = -1;
  B expected;
  expected.u8(1)
      .u16(14 + 5 + 6 + (3 + 37 + 10) + (3 + 18 + 3 + 10) + (3 + 2 + 13 + 7))
      .u32(0x01020304).u32(0x4000009B).u16(480).u16(990).str("Alpha").str("key123");
  // Target and version are sign-extended to 32 bits.
  expected.u8(1).u16(37 + 10).u32(0).u32(0xFFFFFFFF).u32(0x01172D).u32(0x01172E).u32(0x01172F)
      .u32(0x011730).u32(0x011731).u32(0x011732).u32(0x011733).str(kSysFile);
  // The application version -2 goes as 0xFFFFFFFE, and its flags as 0.
  expected.u8(2).u16(18 + 3 + 10).u32(0xFFFFFFFE).u32(0).u32(150).u32(29999).str("APP").str(kAppFile);
  expected.u8(3).u16(2 + 13 + 7).str(kSource).str(kDest);
  EXPECT_EQ(encode(6, widen(s), 1400), expected.b);

  // The forms with 16-bit fields send the same low 16 bits.
  const Bytes v3 = encode(3, widen(s), 1400);
  // Bytes 9 to 12 follow the count, ID and flags: version 0xFFFE and target 0xFFFF.
  EXPECT_EQ(Bytes(v3.begin() + 9, v3.begin() + 13), B().u16(0xFFFE).u16(0xFFFF).b);
}

TEST(ProfileRequest, OverlongTextsAreCutToTheirField) {
  uplProfile1 p = appOnly();
  std::memset(p.Name, 'N', sizeof p.Name);        // no terminator at all
  std::memset(p.app.Name, 'A', sizeof p.app.Name);
  const Bytes v3 = encode(3, p, 1400);
  const std::size_t at = 1 + 18;
  // The name of 65 'N' with no terminator is sent as 64 characters, one less than its field.
  EXPECT_EQ(v3[at], 64);
  EXPECT_EQ(v3[at + 1 + 64], 6);  // the key follows
  const Bytes legacy = encode(2, p, 1400);
  // The legacy name field at bytes 4 to 68 holds 64 'N' and a zero byte. The application name
  // field at 94 holds 15 'A' and a zero byte.
  EXPECT_EQ(Bytes(legacy.begin() + 4, legacy.begin() + 69), B().field(std::string(64, 'N'), 65).b);
  EXPECT_EQ(Bytes(legacy.begin() + 94, legacy.begin() + 110), B().field(std::string(15, 'A'), 16).b);
}

TEST(ProfileRequest, PayloadIsCutToTheFrame) {
  const uplProfile1 p = allSix();
  // Every case fills the frame exactly and is flagged as cut. A fixed field that does not fit
  // becomes zero bytes up to the frame. A text keeps as many characters as fit after its length
  // byte. Section and profile lengths count only the bytes carried.
  struct Case {
    const char *name;
    // Legacy: 307 bytes come before the 191-byte system file field, so 173 zeros fill up to 480.
    // Version 3 in 10 bytes: 9 bytes of count, ID and flags, then one zero where the 16-bit
    // version does not fit.
    int protocol;
    // In 20 bytes, the 19 fixed bytes leave only a zero length byte. In 24 bytes, they leave a
    // length byte and "Alph".
    std::size_t frame;
    // In 30 bytes, 28 header bytes leave type 1 and one zero, and the profile length is 30 - 3 =
    // 27. In 40 bytes, 31 + 8 = 39 leaves one zero, with a section length of 9 and a profile
    // length of 37.
    Bytes expected;
  } cases[] = {
      // The system firmware file would pass the end: left out, zeros instead.
      {"legacy in 480", 2, 480,
       B().u32(0x01020304).field("Alpha", 65).field("key123", 21).u32(0x4000009B).field("APP", 16)
           .u16(166).u16(213).u16(0x172D).field(kAppFile, 191).field("", 480 - 307).b},
      {"fixed field at the end", 3, 10, B().u8(1).u32(0x01020304).u32(0x4000009B).u8(0).b},
      {"text with no room for a byte", 3, 20,
       B().u8(1).u32(0x01020304).u32(0x4000009B).u16(166).u16(213).u16(0x172D).u16(480).u16(990)
           .u8(0).b},
      {"text cut", 3, 24,
       B().u8(1).u32(0x01020304).u32(0x4000009B).u16(166).u16(213).u16(0x172D).u16(480).u16(990)
           .str("Alph").b},
      // The lengths count the bytes the request carries.
      {"section header cut", 6, 30,
       B().u8(1).u16(27).u32(0x01020304).u32(0x4000009B).u16(480).u16(990).str("Alpha")
           .str("key123").u8(1).u8(0).b},
      {"section body cut", 6, 40,
       B().u8(1).u16(37).u32(0x01020304).u32(0x4000009B).u16(480).u16(990).str("Alpha")
           .str("key123").u8(1).u16(9).u32(0x5).u32(213).u8(0).b},
      {"count only", 6, 1, {1}},
      {"nothing", 4, 0, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    bool cut = false;
    const Bytes got = encode(c.protocol, p, c.frame, &cut);
    EXPECT_EQ(got, c.expected);
    EXPECT_EQ(got.size(), c.frame);
    EXPECT_TRUE(cut);
  }
  // A profile that fills the frame exactly is whole; one byte less cuts it.
  for (const int protocol : {2, 3, 5, 6}) {
    SCOPED_TRACE(protocol);
    // The whole request's size at a frame of 1400.
    const std::size_t size = encode(protocol, p, 1400).size();
    bool cut = true;
    EXPECT_EQ(encode(protocol, p, size, &cut).size(), size);
    EXPECT_FALSE(cut);
    encode(protocol, p, size - 1, &cut);
    EXPECT_TRUE(cut);
  }
}

// ---- decoding ------------------------------------------------------------------

TEST(ProfileMessage, SectionFormWithAnUnknownSectionSkipped) {
  // Section types may come in any order, and the unknown type 9 is skipped by its length. The
  // first profile carries every block except the folder, and the second carries only the folder.
  const Bytes first = sectionProfile(
      B().u32(7).u32(0x18).u16(480).u16(990).str("One").str("k1"),
      {{9, {0xEE, 0xEE, 0xEE, 0xEE, 0xEE}},
       {2, B().u32(0xFFFFFFFF).u32(0xF).u32(100).u32(200).str("APP").str(kAppFile).b},
       {1, firmwareBody(0x7, 0x10000, kSysFile)},
       {3, B().str(kSource).str(kDest).b},
       {4, firmwareBody(0x1, 0x20000, kRtFile)},
       {5, firmwareBody(0x3, 0x30000, kMonFile)}});
  const Bytes second = sectionProfile(B().u32(8).u32(0).u16(0xFFFF).u16(0xFFFF).str("Two").str(""),
                                      {{6, B().u32(0x11).u32(1).str(kFolder).b}});
  const auto got = decodeAll(6, message(2, {first, second}));
  ASSERT_EQ(got.size(), 2u);
  uplProfile1 e;
  std::memset(&e, 0, sizeof e);
  e.ID = 7;
  e.Flags = 0x18;
  e.TimeStart = 28800;
  e.TimeStop = 59400;
  set(e.Name, "One");
  set(e.UnitKey, "k1");
  // The aggregate order is flags, newer, older, version. It takes the wire's flags 0xF, limits 100
  // and 200, and version 0xFFFFFFFF.
  e.app = {0xF, 100, 200, 0xFFFFFFFF, {}, {}};
  set(e.app.File, kAppFile);
  set(e.app.Name, "APP");
  firmware(e.system, 0x7, 0x10000, kSysFile);
  firmware(e.runtime, 0x1, 0x20000, kRtFile);
  firmware(e.monitor, 0x3, 0x30000, kMonFile);
  set(e.file.source, kSource);
  set(e.file.dest, kDest);
  // The byte-wise comparison needs every field that was not carried, RecordSize included, to stay
  // zero.
  EXPECT_EQ(std::memcmp(&got[0], &e, sizeof e), 0);

  std::memset(&e, 0, sizeof e);
  e.ID = 8;
  // Window ends of 0xFFFF come back as -1.
  e.TimeStart = e.TimeStop = -1;
  set(e.Name, "Two");
  e.folder.Flags = 0x11;
  e.folder.media = 1;
  set(e.folder.source, kFolder);
  EXPECT_EQ(std::memcmp(&got[1], &e, sizeof e), 0);
}

TEST(ProfileMessage, FixedFormsSignExtendAndCountMinutes) {
  const uplProfile1 ref = allSix();
  B v3;
  // 0xFFFE and 0x8000 are sign-extended to 0xFFFFFFFE and 0xFFFF8000. The minutes 480 and 990
  // become 28800 and 59400 seconds.
  v3.u8(1).u32(5).u32(0x10).u16(0xFFFE).u16(0x8000).u16(0x172D).u16(480).u16(990);
  sevenTexts(v3, ref);
  B v4;
  // The window is 0xFFFF twice and reads as -1. The system block's System, Runtime and Monitor are
  // 0x01172D, 2 and 3, and the application's newer and older limits are 4 and 5.
  v4.u8(1).u32(5).u32(0x10).u16(0xFFFE).u16(0x8000).u32(0x01172D).u32(2).u32(3).u16(0xFFFF)
      .u16(0xFFFF).u32(4).u32(5).u32(6).u32(7).u32(8).u32(9);
  sevenTexts(v4, ref);
  struct Case {
    int protocol;
    Bytes bytes;
    std::int32_t start, stop;
    std::uint32_t system, runtime, appOlder;
  } cases[] = {
      {3, v3.b, 28800, 59400, 0x172D, 0, 0},
      {4, v4.b, -1, -1, 0x01172D, 2, 5},
      {5, v4.b, -1, -1, 0x01172D, 2, 5},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.protocol);
    const auto got = decodeAll(c.protocol, c.bytes);
    ASSERT_EQ(got.size(), 1u);
    const uplProfile1 &p = got[0];
    // RecordSize stays 0 after decoding.
    EXPECT_EQ(val(p.RecordSize), 0u);
    EXPECT_EQ(val(p.ID), 5u);
    EXPECT_EQ(val(p.app.Version), 0xFFFFFFFEu);
    EXPECT_EQ(val(p.system.Target), 0xFFFF8000u);
    EXPECT_EQ(val(p.system.System), c.system);
    EXPECT_EQ(val(p.system.Runtime), c.runtime);
    EXPECT_EQ(val(p.app.older), c.appOlder);
    EXPECT_EQ(val(p.TimeStart), c.start);
    EXPECT_EQ(val(p.TimeStop), c.stop);
    EXPECT_STREQ(p.UnitKey, "key123");
    EXPECT_STREQ(p.app.File, kAppFile.c_str());
    EXPECT_STREQ(p.file.dest, kDest.c_str());
    EXPECT_EQ(p.runtime.File[0], 0);  // not carried
    EXPECT_EQ(val(p.app.Flags), 0u);
  }
}

TEST(ProfileMessage, LegacyBlockHasNoWindow) {
  // The name field is filled with 65 'N' and no terminator.
  const Bytes block = B().u32(9).field(std::string(65, 'N'), 65).field("key", 21).u32(0x18)
                          .field("APP", 16).u16(0x8001).u16(213).u16(0xFFFF)
                          .field(kAppFile, 191).field(kSysFile, 191).b;
  for (int protocol : {1, 2}) {
    SCOPED_TRACE(protocol);
    const auto got = decodeAll(protocol, block);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(val(got[0].ID), 9u);
    EXPECT_EQ(val(got[0].TimeStart), -1);
    EXPECT_EQ(val(got[0].TimeStop), -1);
    EXPECT_EQ(std::string(got[0].Name), std::string(64, 'N'));  // no terminator: cut to 64
    EXPECT_EQ(val(got[0].app.Version), 0xFFFF8001u);
    EXPECT_EQ(val(got[0].system.System), 0xFFFFFFFFu);
    EXPECT_STREQ(got[0].system.File, kSysFile.c_str());
    // One byte short of the block: nothing.
    EXPECT_TRUE(decodeAll(protocol, Bytes(block.begin(), block.end() - 1)).empty());
  }
}

TEST(ProfileMessage, BrokenMessagesEndAfterTheLastCompleteProfile) {
  // A header whose window ends at 60 minutes, which each delivered profile shows as 3600 seconds.
  const B header = B().u32(1).u32(0).u16(0).u16(60).str("P").str("");
  const Bytes good = sectionProfile(header, {{3, B().str("src").str("dst").b}});
  // Overwrites the profile's 16-bit length, low byte first.
  auto withLength = [](Bytes p, unsigned length) {
    p[0] = std::uint8_t(length);
    p[1] = std::uint8_t(length >> 8);
    return p;
  };
  const Bytes longName = sectionProfile(B().u32(2).u32(0).u16(0).u16(60).str(std::string(100, 'x')).str("key"),
                                        {{3, B().str("src").str("dst").b}});
  // Decoding stops at the first broken profile and delivers every profile before it. Counts of 0
  // and 0xFF deliver nothing, and fewer profiles than counted deliver those present.
  struct Case {
    const char *name;
    // A length equal to the whole profile runs two bytes past the data. An application section of
    // 10 zero bytes is shorter than its fixed fields.
    Bytes bytes;
    // A length of 17 covers the 15 header bytes (12 fixed, "P" and the empty key) and only 2 of
    // the section's 3 header bytes.
    std::size_t delivered;
  } cases[] = {
      {"count 0", message(0, {good}), 0},
      {"negative count", message(-1, {good}), 0},
      {"fewer profiles than counted", message(3, {good, good}), 2},
      {"profile past the data", message(2, {good, withLength(good, unsigned(good.size()))}), 1},
      {"section fields past their len", message(2, {good, sectionProfile(header, {{2, Bytes(10, 0)}}), good}), 1},
      {"section past the profile", message(2, {good, withLength(good, unsigned(good.size() - 3))}), 1},
      {"header past the profile", message(2, {good, withLength(good, 5)}), 1},
      {"section header past the profile",
       message(2, {good, withLength(sectionProfile(header, {{3, B().str("").str("").b}}), 15 + 2)}), 1},
      {"longer section than its fields",
       message(2, {sectionProfile(header, {{3, B().str("src").str("dst").u32(0xEEEEEEEE).b},
                                            {6, B().u32(1).u32(0).str("dir").b}}),
                   good}), 2},
      {"text longer than its field", message(2, {longName, good}), 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const auto got = decodeAll(6, c.bytes);
    EXPECT_EQ(got.size(), c.delivered);
    for (const auto &p : got) EXPECT_EQ(val(p.TimeStop), 3600);
  }
  // The extra bytes of a section are skipped, so the folder section behind them is still read.
  const auto longer = decodeAll(6, message(1, {sectionProfile(header, {{3, B().str("src").str("dst").u32(0xEEEEEEEE).b},
                                                                       {6, B().u32(1).u32(0).str("dir").b}})}));
  ASSERT_EQ(longer.size(), 1u);
  EXPECT_STREQ(longer[0].folder.source, "dir");
  // A 100-character name is cut to 64, and the rest of the profile is read past it.
  const auto cut = decodeAll(6, message(1, {longName}));
  ASSERT_EQ(cut.size(), 1u);
  EXPECT_EQ(std::string(cut[0].Name), std::string(64, 'x'));
  EXPECT_STREQ(cut[0].UnitKey, "key");
  EXPECT_STREQ(cut[0].file.dest, "dst");
}

TEST(ProfileMessage, EveryPrefixDeliversOnlyCompleteProfiles) {
  const uplProfile1 p = allSix();
  for (int protocol : {3, 4, 6}) {
    SCOPED_TRACE(protocol);
    // A frame well above the 1400 that holds this profile whole elsewhere.
    const Bytes one = encode(protocol, p, 4096);
    // Two profiles back to back after one count byte.
    Bytes two = one;
    // The second copy goes behind the first without its count byte, and the count becomes 2.
    two[0] = 2;
    two.insert(two.end(), one.begin() + 1, one.end());
    for (std::size_t n = 0; n <= two.size(); ++n) {
      // A prefix delivers 1 once it holds the first profile whole, and 2 only at full length.
      const std::size_t expected = n == two.size() ? 2 : n >= one.size() ? 1 : 0;
      ASSERT_EQ(decodeAll(protocol, Bytes(two.begin(), two.begin() + std::ptrdiff_t(n))).size(), expected)
          << "prefix " << n;
    }
  }
}

// ---- records ------------------------------------------------------------------

TEST(ProfileRecords, ShortRecordTakesItsFieldsFromTheExtendedOne) {
  uplProfile1 p = allSix();
  // 0x12345 keeps its low 16 bits, 0x2345. The low 16 bits of target 0x1FFFF are 0xFFFF and read
  // as -1.
  p.app.Version = 0x12345;
  p.system.Target = 0x1FFFF;
  std::memset(p.file.dest, 'd', sizeof p.file.dest);  // unterminated
  const uplProfile s = toShort(p);
  EXPECT_EQ(val(s.ID), val(p.ID));
  EXPECT_STREQ(s.Name, "Alpha");
  EXPECT_STREQ(s.UnitKey, "key123");
  EXPECT_EQ(val(s.Flags), val(p.Flags));
  EXPECT_EQ(val(s.TimeStart), 28800);
  EXPECT_EQ(val(s.TimeStop), 59400);
  EXPECT_STREQ(s.AppName, "APP");
  EXPECT_EQ(val(s.AppVersion), 0x2345);
  EXPECT_STREQ(s.AppFile, kAppFile.c_str());
  EXPECT_EQ(val(s.FwTarget), -1);
  EXPECT_EQ(val(s.FwSystem), 0x01172Du);
  EXPECT_EQ(val(s.FwRuntime), 0x01172Eu);
  EXPECT_EQ(val(s.FwMonitor), 0x01172Fu);
  EXPECT_STREQ(s.FwFile, kSysFile.c_str());
  EXPECT_STREQ(s.FileSource, kSource.c_str());
  // The unterminated destination comes out as 60 characters with a terminator.
  EXPECT_EQ(std::string(s.FileDest), std::string(60, 'd'));
  EXPECT_EQ(val(s.AppNewer), 150u);
  EXPECT_EQ(val(s.AppOlder), 29999u);
  EXPECT_EQ(val(s.FwNewerSystem), 0x011730u);
  EXPECT_EQ(val(s.FwNewerRuntime), 0x011731u);
  EXPECT_EQ(val(s.FwOlderSystem), 0x011732u);
  EXPECT_EQ(val(s.FwOlderRuntime), 0x011733u);

  // These values give the rules. An application version is major * 100 + minor, and a firmware
  // version is one byte per part (0x01172D is 1, 23, 45). UPL_FW_MINOR is the middle byte.
  EXPECT_EQ(UPL_APP_VERSION(299, 99), 29999u);
  EXPECT_EQ(UPL_FW_VERSION(255, 99, 99), 0xFF6363u);
  EXPECT_EQ(UPL_FW_VERSION(1, 23, 45), 71469u);
  EXPECT_EQ(UPL_FW_MINOR(0x01172D), 23u);
}

TEST(ProfileRecords, DumpShowsEveryFieldButTheKey) {
  // The key is masked. Blocks are listed app, file, folder, system, runtime, monitor, with older
  // before newer. Flags appear as 8-digit hex and versions in decimal (71469 is 0x01172D).
  const std::string expected =
      "Profile:\n"
      "  ID                 = 16909060\n"
      "  Name               = [Alpha]\n"
      "  Flags              = 0x4000009B\n"
      "  UnitKey            = [********]\n"
      "  TimeStart          = 28800\n"
      "  TimeStop           = 59400\n"
      "  app:\n"
      "    File             = [apps\\a.bin]\n"
      "    Name             = [APP]\n"
      "    Version          = 166\n"
      "    older            = 29999\n"
      "    newer            = 150\n"
      "    Flags            = 0x00000009\n"
      "  file:\n"
      "    source           = [files\\cfg.txt]\n"
      "    dest             = [cfg.txt]\n"
      "  folder:\n"
      "    Flags            = 0x00000011\n"
      "    source           = [dirs\\web]\n"
      "    media            = 1\n"
      "  system:\n"
      "    File             = [fw\\sys.bin]\n"
      "    Flags            = 0x00000005\n"
      "    Target           = 213\n"
      "    System           = 71469\n"
      "    Runtime          = 71470\n"
      "    Monitor          = 71471\n"
      "    older\n"
      "      system         = 71474\n"
      "      runtime        = 71475\n"
      "    newer\n"
      "      system         = 71472\n"
      "      runtime        = 71473\n"
      "  runtime:\n"
      "    File             = [fw\\rt.bin]\n"
      "    Flags            = 0x00000001\n"
      "    Target           = 213\n"
      "    System           = 256\n"
      "    Runtime          = 257\n"
      "    Monitor          = 258\n"
      "    older\n"
      "      system         = 261\n"
      "      runtime        = 262\n"
      "    newer\n"
      "      system         = 259\n"
      "      runtime        = 260\n"
      "  monitor:\n"
      "    File             = [fw\\mon.bin]\n"
      "    Flags            = 0x00000003\n"
      "    Target           = 213\n"
      "    System           = 512\n"
      "    Runtime          = 513\n"
      "    Monitor          = 514\n"
      "    older\n"
      "      system         = 517\n"
      "      runtime        = 518\n"
      "    newer\n"
      "      system         = 515\n"
      "      runtime        = 516\n";
  EXPECT_EQ(dump(allSix()), expected);
}
