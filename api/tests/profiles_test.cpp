// Profile calls and the profile stream over the scripted link: which form,
// opcode and frame each call uses, its trace and results, and the order in
// which pushed profiles reach the callbacks.
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "api_fixture.h"
#include "profile_wire.h"
#include "wire_bytes.h"

namespace apitest {
namespace {

using wiretest::B;

// Takes a by value and appends b to it, so neither argument is changed; used to join message parts
// in order.
Bytes operator+(Bytes a, const Bytes &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Restarts the search one character after each hit, so overlapping matches count: "aaa" holds "aa"
// twice.
std::size_t countOf(const std::string &text, const std::string &part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// A packed record's field by value (gtest's checks take references).
template <typename T>
T val(T field) {
  return field;
}

// Zero-fills the array first, then copies at most N-1 characters, so text that is too long is cut
// and the last byte always stays zero.
template <std::size_t N>
void set(char (&field)[N], const char *text) {
  std::memset(field, 0, N);
  std::strncpy(field, text, N - 1);
}

// Zeroing first leaves every unset field and section at zero, so this record and the values the
// tests expect from it line up byte for byte. The times come to 28800 (8 × 3600) and 59400 (16 ×
// 3600 + 1800).
uplProfile1 extended() {
  uplProfile1 p;
  std::memset(&p, 0, sizeof p);
  p.RecordSize = UPL_PROFILE1_RECORD_SIZE;
  set(p.Name, "Alpha");
  set(p.UnitKey, "SeCrEtKeY");
  p.Flags = UPL_PROFILE_FLAG_APP | UPL_PROFILE_FLAG_SET_PASSWORD;
  p.TimeStart = 8 * 3600;
  p.TimeStop = 16 * 3600 + 30 * 60;
  p.app.Flags = UPL_SECTION_ENABLED;
  p.app.Version = 166;
  set(p.app.File, "apps\\a.bin");
  set(p.app.Name, "APP");
  return p;
}

using Call = int (*)(const uplProfile *, const uplProfile1 *);
// These wrappers give all four calls one signature for the case tables. The short forms ignore the
// extended record and the extended forms ignore the short one.
int createShort(const uplProfile *s, const uplProfile1 *) { return uplProfileCreate(s); }
int editShort(const uplProfile *s, const uplProfile1 *) { return uplProfileEdit(s); }
int create1(const uplProfile *, const uplProfile1 *x) { return uplProfile1Create(x); }
int edit1(const uplProfile *, const uplProfile1 *x) { return uplProfile1Edit(x); }

class Profiles : public Api {
 protected:
  // A frame size of 1400 is used unless a case needs a smaller one.
  void logOnAt(int protocol, std::uint16_t frameSize = 1400) { Api::logOnAt(protocol, frameSize); }
  // Keeps only opcodes 32 and 35, the two the profile calls are seen to use. Logon and other
  // exchanges on the link are left out of the count.
  std::vector<fake::Exchange> profileRequests() const {
    std::vector<fake::Exchange> out;
    for (const auto &e : link().exchanges())
      if (e.opcode == 32 || e.opcode == 35) out.push_back(e);
    return out;
  }
};

// A short record is widened before encoding, so both forms are compared against the same encoder.
// The edit opcode depends on form and protocol: 35 for the short edit at v5 and for extended edits
// at v4 and v6, and 32 for the short edit at v6.
TEST_F(Profiles, CallsChooseFormOpcodeAndFrame) {
  const uplProfile1 p1 = extended();
  const uplProfile p = upl::profiles::toShort(p1);
  struct Case {
    const char *name;
    Call call;
    bool shortRecord;
    int protocol;
    std::uint16_t frame;
    std::uint16_t opcode;
    const char *entry;
    const char *result;
  } cases[] = {
      // A refused logon tells no frame size; the legacy block goes whole.
      {"create v2", createShort, true, 2, 498, 32, "ProfileCreate", "ProfileCreate"},
      {"create v6", createShort, true, 6, 1400, 32, "ProfileCreate", "ProfileCreate"},
      {"edit v5", editShort, true, 5, 1400, 35, "ProfileEdit", "ProfileEdit"},
      {"edit v6", editShort, true, 6, 1400, 32, "ProfileEdit", "ProfileEdit"},
      {"create1 v3", create1, false, 3, 1400, 32, "ProfileCreate", "ProfileCreate"},
      {"edit1 v4", edit1, false, 4, 1400, 35, "uplProfile1Edit", "ProfileEdit"},
      {"edit1 v6", edit1, false, 6, 1400, 35, "uplProfile1Edit", "ProfileEdit"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Restarting clears the link's exchanges and the trace, so each case sees exactly one profile
    // request of its own.
    restart();
    logOnAt(c.protocol, c.frame);
    EXPECT_EQ(c.call(&p, &p1), 0);
    const auto sent = profileRequests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].opcode, c.opcode);
    EXPECT_EQ(sent[0].channel, 1);
    EXPECT_EQ(sent[0].service, kService);
    const upl::profiles::Bytes expected =
        upl::profiles::encode(c.protocol, c.shortRecord ? upl::profiles::widen(p) : p1, c.frame);
    EXPECT_EQ(sent[0].request, expected);
    // Every request has to fit in the frame the logon reported.
    EXPECT_LE(sent[0].request.size(), c.frame);
    expectTraceInOrder({(std::string(c.entry) + "\n").c_str(),
                        (std::string(c.result) + " rc=0 rrc=0\n").c_str()});
    // The unit key must not show up in any trace line.
    EXPECT_FALSE(traceHas("SeCrEtKeY"));
  }
}

// A profile that does not fit in the hub's frame would arrive cut (a path
// cut short names another folder) and be stored as such: it is refused
// before anything is sent, in every form that can be cut.
TEST_F(Profiles, AProfileBeyondTheFrameIsRefusedUnsent) {
  const uplProfile1 p1 = extended();
  struct Case {
    const char *name;
    Call call;
    int protocol;
    std::uint16_t frame;
  } cases[] = {
      {"create1 v6", create1, 6, 40},
      {"edit1 v6", edit1, 6, 40},
      {"create1 v5", create1, 5, 40},
      {"edit1 v3", edit1, 3, 40},
  };
  // A 40-byte frame is too small for the extended record at every protocol tested here.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    restart();
    logOnAt(c.protocol, c.frame);
    // The short argument can be null because create1 and edit1 never read it.
    EXPECT_EQ(c.call(nullptr, &p1), UPL_RESULT_FAILED);
    EXPECT_TRUE(profileRequests().empty());
    EXPECT_TRUE(traceHas("does not fit in a frame of 40 bytes"));
  }
}

TEST_F(Profiles, SectionCreateTracesTheRecordWithoutTheKey) {
  logOnAt(6);
  const uplProfile1 p = extended();
  ASSERT_EQ(uplProfile1Create(&p), UPL_RESULT_OK);
  // The record is one block; other threads' lines may come between the
  // blocks of the call.
  expectTraceInOrder({"ProfileCreate\n",
                      "Profile:\n  ID                 = 0\n  Name               = [Alpha]\n"
                      "  Flags              = 0x0000000A\n  UnitKey            = [********]\n"
                      "  TimeStart          = 28800\n  TimeStop           = 59400\n  app:\n"
                      "    File             = [apps\\a.bin]\n",
                      "  monitor:\n",
                      "ProfileCreate rc=0 rrc=0\n"});
  // The record block prints the key as asterisks, and the key's own text must not appear anywhere
  // in the trace.
  EXPECT_FALSE(traceHas("SeCrEtKeY"));
  // Only the extended create traces the record.
  const uplProfile s = upl::profiles::toShort(p);
  ASSERT_EQ(uplProfileCreate(&s), UPL_RESULT_OK);
  ASSERT_EQ(uplProfile1Edit(&p), UPL_RESULT_OK);
  ASSERT_EQ(uplProfileEdit(&s), UPL_RESULT_OK);
  // Four calls in all, but only the first, the extended create, produced a "Profile:" block.
  EXPECT_EQ(countOf(trace(), "Profile:\n"), 1u);
}

// The frame is not known before the first logon (protocol version 1): the
// legacy block goes whole rather than cut or empty.
TEST_F(Profiles, RequestBeforeAnyLogonSendsTheWholeLegacyBlock) {
  // The link is up but nothing has logged on, so the call runs without a frame size and sends the
  // 498-byte block unchanged.
  link().setState(HUBLINK_STATE_UP);
  const uplProfile1 p = extended();
  EXPECT_EQ(uplProfile1Create(&p), UPL_RESULT_OK);
  const auto sent = profileRequests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].request, upl::profiles::encode(1, p, 498));
  EXPECT_EQ(sent[0].request.size(), 498u);
}

// Each case runs all four calls against the same canned answer. The hub status maps to the result:
// OK passes the server's value through (3 here), UNREACHABLE and TIMEOUT map to their own results,
// and any other status fails. A down link or a null record fails before anything is sent.
TEST_F(Profiles, Results) {
  const uplProfile1 p1 = extended();
  const uplProfile p = upl::profiles::toShort(p1);
  struct Case {
    const char *name;
    std::uint16_t linkState;
    fake::Answer answer;
    bool nullRecord;
    int result;
    bool sent;
  } cases[] = {
      {"server result", HUBLINK_STATE_UP, {HUBLINK_STATUS_OK, 3, {}}, false, 3, true},
      {"server unreachable",
       HUBLINK_STATE_UP,
       {HUBLINK_STATUS_UNREACHABLE, 0, {}},
       false,
       UPL_RESULT_UNREACHABLE,
       true},
      {"no answer",
       HUBLINK_STATE_UP,
       {HUBLINK_STATUS_TIMEOUT, 0, {}},
       false,
       UPL_RESULT_NO_LINK,
       true},
      {"other hub failure", HUBLINK_STATE_UP, {4, 0, {}}, false, UPL_RESULT_FAILED, true},
      {"hub link down", HUBLINK_STATE_DOWN, {}, false, UPL_RESULT_NO_LINK, false},
      {"null record", HUBLINK_STATE_UP, {}, true, UPL_RESULT_FAILED, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    restart();
    link().setState(c.linkState);
    // The handler captures c by reference. That is fine here because it is replaced in every case
    // before the calls are made.
    link().setHandler([&](const fake::Exchange &) { return c.answer; });
    EXPECT_EQ(uplProfileCreate(c.nullRecord ? nullptr : &p), c.result);
    EXPECT_EQ(uplProfileEdit(c.nullRecord ? nullptr : &p), c.result);
    EXPECT_EQ(uplProfile1Create(c.nullRecord ? nullptr : &p1), c.result);
    EXPECT_EQ(uplProfile1Edit(c.nullRecord ? nullptr : &p1), c.result);
    EXPECT_EQ(profileRequests().size(), c.sent ? 4u : 0u);
  }
}

// What the callbacks saw, in order.
struct Seen {
  std::mutex mutex;
  // Callbacks append to this list in arrival order, and tests compare it against the expected
  // sequence.
  std::vector<std::string> calls;  // "S<id>" short, "E<id>" extended, "D<id>" deleted
  std::vector<uplProfile> shorts;
  std::vector<uplProfile1> extendeds;
  bool wrongContext = false;
  bool onTestThread = false;
  // Captured when the Seen is built on the test thread, so note can tell whether a callback ran on
  // that thread.
  std::thread::id test = std::this_thread::get_id();

  std::size_t count() {
    std::lock_guard lock(mutex);
    return calls.size();
  }
  // Turns the context pointer the API hands back into the Seen that was registered. The const_cast
  // is needed because the API passes the context as const.
  static Seen &of(const void *context) { return *static_cast<Seen *>(const_cast<void *>(context)); }
  // The caller must already hold the mutex; every callback locks it before calling here. Both
  // flags only ever go from false to true, so one bad call stays visible.
  void note(const void *context, const std::string &call) {
    wrongContext |= context != this;
    onTestThread |= std::this_thread::get_id() == test;
    calls.push_back(call);
  }
};

// The record is copied while the lock is held, so the test can read it after the callback returns.
void onShort(const void *context, const void *record) {
  Seen &s = Seen::of(context);
  const auto *p = static_cast<const uplProfile *>(record);
  std::lock_guard lock(s.mutex);
  s.note(context, "S" + std::to_string(p->ID));
  s.shorts.push_back(*p);
}
void onExtended(const void *context, const void *record) {
  Seen &s = Seen::of(context);
  const auto *p = static_cast<const uplProfile1 *>(record);
  std::lock_guard lock(s.mutex);
  s.note(context, "E" + std::to_string(p->ID));
  s.extendeds.push_back(*p);
}
void onDeleted(const void *context, unsigned id) {
  Seen &s = Seen::of(context);
  std::lock_guard lock(s.mutex);
  s.note(context, "D" + std::to_string(id));
}

// The body holds the id, then a word, two 16-bit values and the name "P<id>" and key strings, then
// the given sections. A 16-bit body length goes in front. The tests expect the two 16-bit values
// back as 28800 and 59400, that is 480 and 990 times 60.
Bytes sectionProfile(std::uint32_t id, const Bytes &sections) {
  B body;
  body.u32(id).u32(0x8).u16(480).u16(990).str("P" + std::to_string(id)).str("SeCrEtKeY");
  body.b.insert(body.b.end(), sections.begin(), sections.end());
  return B().u16(unsigned(body.b.size())).b + body.b;
}

TEST_F(Profiles, StreamDeliversShortThenExtendedForEachProfile) {
  Seen seen;
  uplRegisterProfileNotification(&seen, onShort, onDeleted);
  uplRegisterProfile1Notification(onExtended);
  logOnAt(6);
  // The section length is 18 plus the bytes of the two strings, matching the 18 that the
  // empty-string section below uses.
  const Bytes app = B().u8(2).u16(18 + 3 + 5).u32(166).u32(1).u32(0).u32(0).str("APP").str("a.bin").b;
  // Tag 9 carries 5 opaque bytes. Profile 13 shows the decoder skips it by its length and still
  // reads the app section after it.
  const Bytes unknown = B().u8(9).u16(5).raw("xxxxx").b;
  // The leading 3 is the number of profiles that follow.
  link().push(33, Bytes{3} + sectionProfile(11, app) + sectionProfile(12, unknown) +
                      sectionProfile(13, unknown + app));
  // Three profiles, each delivered in short then extended form, make six callbacks.
  ASSERT_TRUE(waitFor([&] { return seen.count() == 6; }));

  std::lock_guard lock(seen.mutex);
  EXPECT_EQ(seen.calls, (std::vector<std::string>{"S11", "E11", "S12", "E12", "S13", "E13"}));
  EXPECT_FALSE(seen.wrongContext);
  // Delivery runs on the receiver's thread, never on the test thread.
  EXPECT_FALSE(seen.onTestThread);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    // Delivered extended records carry a RecordSize of 0, unlike the one built by extended().
    EXPECT_EQ(val(seen.extendeds[i].RecordSize), 0u);
    EXPECT_EQ(val(seen.extendeds[i].TimeStart), 28800);
    EXPECT_EQ(val(seen.extendeds[i].TimeStop), 59400);
    EXPECT_EQ(val(seen.shorts[i].TimeStop), 59400);
    EXPECT_STREQ(seen.shorts[i].UnitKey, "SeCrEtKeY");
  }
  EXPECT_STREQ(seen.extendeds[2].app.File, "a.bin");  // read after the unknown section
  EXPECT_STREQ(seen.shorts[2].AppFile, "a.bin");
  EXPECT_EQ(val(seen.shorts[2].AppVersion), 166);
  // Profile 12 has only the skipped section, so its app file stays empty.
  EXPECT_EQ(seen.extendeds[1].app.File[0], 0);
  // Each profile is traced before delivery, without its key.
  EXPECT_TRUE(traceHas("Profile:\n  ID                 = 13\n  Name               = [P13]\n"));
  EXPECT_FALSE(traceHas("SeCrEtKeY"));
}

TEST_F(Profiles, DeletedProfileReachesTheDeletedCallback) {
  Seen seen;
  uplRegisterProfileNotification(&seen, nullptr, onDeleted);
  logOnAt(6);
  // An id above 2^31 checks that the deleted id reaches the callback unsigned and whole.
  link().push(34, B().u32(4000000001u).b);
  ASSERT_TRUE(waitFor([&] { return seen.count() == 1; }));
  std::lock_guard lock(seen.mutex);
  EXPECT_EQ(seen.calls[0], "D4000000001");
  EXPECT_FALSE(seen.wrongContext);
}

// The manager's registration: no short callback, the extended one with the
// context of the first registration.
TEST_F(Profiles, StreamDecodesTheFormOfTheProtocolVersion) {
  // The sectioned form for protocol 7 uses an app version of all ones and empty strings.
  const Bytes sections =
      Bytes{1} + sectionProfile(21, B().u8(2).u16(18).u32(0xFFFFFFFF).u32(0).u32(0).u32(0).str("").str("").b);
  struct Case {
    int protocol;
    Bytes message;
    bool traced;
  } cases[] = {
      {3, B().u8(1).u32(21).u32(0).u16(0xFFFF).u16(213).u16(1).u16(480).u16(990)
              .str("v3").str("").str("").str("").str("").str("").str("").b, false},
      {5, B().u8(1).u32(21).u32(0).u16(0xFFFF).u16(213).u32(1).u32(2).u32(3).u16(480).u16(990)
              .u32(0).u32(0).u32(0).u32(0).u32(0).u32(0).str("v5").str("").str("").str("").str("").str("").str("").b,
       false},
      {7, sections, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.protocol);
    restart();
    Seen seen;
    // With no short or deleted callback, every entry in calls comes from the extended callback.
    uplRegisterProfileNotification(&seen, nullptr, nullptr);
    uplRegisterProfile1Notification(onExtended);
    logOnAt(c.protocol);
    link().push(33, c.message);
    ASSERT_TRUE(waitFor([&] { return seen.count() == 1; }));
    std::lock_guard lock(seen.mutex);
    EXPECT_EQ(seen.calls[0], "E21");
    EXPECT_FALSE(seen.wrongContext);
    // The v3, v5 and v7 messages must all decode to the same record: app version all ones and
    // times of 28800 and 59400.
    EXPECT_EQ(val(seen.extendeds[0].app.Version), 0xFFFFFFFFu);
    EXPECT_EQ(val(seen.extendeds[0].TimeStart), 28800);
    EXPECT_EQ(val(seen.extendeds[0].TimeStop), 59400);
    // Only the sectioned form is traced as a record block.
    EXPECT_EQ(traceHas("Profile:\n"), c.traced);
  }
}

TEST_F(Profiles, DataWhileNotLoggedOnIsDroppedWithoutCallbacks) {
  Seen seen;
  uplRegisterProfileNotification(&seen, onShort, nullptr);
  uplRegisterProfile1Notification(onExtended);
  link().setState(HUBLINK_STATE_UP);  // messages arrive, but no logon
  // Each message holds one profile with no sections.
  const auto profile = [](std::uint32_t id) { return Bytes{1} + sectionProfile(id, {}); };
  link().push(33, profile(1));
  // The receiver handles messages in order: once the next one is answered,
  // the first is queued.
  const std::uint32_t marker = link().push(999, {});
  ASSERT_TRUE(waitFor([&] {
    for (const auto &r : link().replies())
      if (r.exchange == marker) return true;
    return false;
  }));
  // Waits until no profile work is still queued, so nothing from the dropped message can reach the
  // callbacks after the logon.
  ASSERT_TRUE(waitFor([] { return upl::testing::pending().profile == 0; }));
  logOnAt(6);
  link().push(33, profile(2));
  ASSERT_TRUE(waitFor([&] { return seen.count() == 2; }));
  std::lock_guard lock(seen.mutex);
  // Profile 1 never arrives, even after the logon; only profile 2 does, short form first.
  EXPECT_EQ(seen.calls, (std::vector<std::string>{"S2", "E2"}));
}

}  // namespace
}  // namespace apitest
