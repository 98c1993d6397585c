// Device, hub status and file-list calls over the scripted link: the requests
// each protocol version gets, and the streams that bring the answers back.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>
#include <mutex>
#include <string>
#include <vector>

#include "api_fixture.h"
#include "wire_bytes.h"

namespace apitest {
namespace {

using wiretest::B;

// Packed record fields are copied before a comparison takes them by reference.
template <class T>
T val(T v) {
  return v;
}

// Fixture over the shared scripted link. sent(opcode) returns the request bytes of every channel-1
// exchange with that opcode, in the order the library sent them; Link::exchanges(opcode) already
// drops the other channels.
class Devices : public Api {
 protected:
  std::vector<Bytes> sent(std::uint16_t opcode) const {
    std::vector<Bytes> out;
    for (const auto &e : link().exchanges(opcode)) out.push_back(e.request);
    return out;
  }
};

TEST_F(Devices, CreateAndEditRequestByProtocol) {
  const std::string pw25 = "ABCDEFGHIJKLMNOPQRSTUVWXY";
  for (int protocol : {2, 3}) {
    SCOPED_TRACE(protocol);
    // Each pass starts from a fresh link, so the exchanges of one protocol version do not count in
    // the next.
    restart();
    logOnAt(protocol);
    EXPECT_EQ(uplUnitCreate(123456789, 7, 0x10000, pw25.c_str(), "hello"), UPL_RESULT_OK);
    EXPECT_EQ(uplUnitEdit(123456789, 8, 0, "pw", "x"), UPL_RESULT_OK);
    // Create goes out as opcode 48 and edit as opcode 51, once each.
    auto create = sent(48), edit = sent(51);
    ASSERT_EQ(create.size(), 1u);
    ASSERT_EQ(edit.size(), 1u);
    // The 25-character password is cut to its first 20 characters and a zero byte. That gives 4 +
    // 4 + 4 + 20 + 1 = 33 bytes, the size the edit request also has in version 2.
    Bytes expect = B().u32(123456789).u32(7).u32(0x10000).raw("ABCDEFGHIJKLMNOPQRST").u8(0).b;
    if (protocol >= 3) {
      // From version 3 the comment follows those 33 bytes, and the request is zero-filled to 134
      // bytes whatever the comment's length. The edit with comment "x" comes to the same 134.
      expect.insert(expect.end(), {'h', 'e', 'l', 'l', 'o'});
      expect.resize(134, 0);
    }
    EXPECT_EQ(create[0], expect);
    EXPECT_EQ(edit[0].size(), protocol >= 3 ? 134u : 33u);
    expectTraceInOrder({"UnitCreate\nUnitCreate rc=0 rrc=0\n", "UnitEdit\nUnitEdit rc=0 rrc=0\n"});
  }
}

// Each list call is made with 128 serials. Each case gives the opcode and leading action byte the
// call gets at a protocol version, or the result it returns without sending anything. Opcodes 55,
// 58, 59 and 60 are the first form, with no action byte. From the listed versions all these calls
// share opcode 56 and are told apart by the action byte.
TEST_F(Devices, ListCallsByProtocol) {
  std::vector<std::uint32_t> serials(128);
  for (std::uint32_t i = 0; i < 128; ++i) serials[i] = 300000000 + i;
  struct Case {
    const char *name;
    int (*call)(int, const std::uint32_t *);
    int protocol;
    int result;
    std::uint16_t opcode;  // 0: nothing sent
    int action;            // -1: first form, no action byte
  } cases[] = {
      {"reset v1", uplUnitReset, 1, UPL_RESULT_OK, 55, -1},
      {"reset v2", uplUnitReset, 2, UPL_RESULT_OK, 56, 0},
      {"refresh v1", uplUnitRefresh, 1, UPL_RESULT_NOT_SUPPORTED, 0, 0},
      {"refresh v2", uplUnitRefresh, 2, UPL_RESULT_OK, 56, 1},
      {"app v1", uplUnitTransferForceApp, 1, UPL_RESULT_OK, 58, -1},
      {"app v6", uplUnitTransferForceApp, 6, UPL_RESULT_OK, 56, 2},
      {"fw v1", uplUnitTransferForceFw, 1, UPL_RESULT_OK, 59, -1},
      {"fw v6", uplUnitTransferForceFw, 6, UPL_RESULT_OK, 56, 3},
      {"file v2", uplUnitTransferForceFile, 2, UPL_RESULT_FAILED, 0, 0},
      {"file v3", uplUnitTransferForceFile, 3, UPL_RESULT_OK, 56, 4},
      {"runtime v1", uplUnitTransferForceRuntime, 1, UPL_RESULT_OK, 0, 0},
      {"runtime v4", uplUnitTransferForceRuntime, 4, UPL_RESULT_OK, 56, 5},
      {"monitor v1", uplUnitTransferForceMonitor, 1, UPL_RESULT_OK, 60, -1},
      {"monitor v5", uplUnitTransferForceMonitor, 5, UPL_RESULT_OK, 56, 6},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    restart();
    logOnAt(c.protocol);
    EXPECT_EQ(c.call(128, serials.data()), c.result);
    std::vector<Bytes> requests;
    // Every list opcode is collected, so a case that sends nothing proves that no request went out
    // under any of them.
    for (std::uint16_t op : {55, 56, 58, 59, 60})
      for (auto &r : sent(op)) requests.push_back(r);
    if (c.opcode == 0) {
      EXPECT_TRUE(requests.empty());
      continue;
    }
    auto batches = sent(c.opcode);
    // The 128 serials go in two requests: 127 in the first, and the last one alone in the second.
    ASSERT_EQ(batches.size(), 2u);
    B last;
    if (c.action >= 0) last.u8(unsigned(c.action));
    // The second request holds the action byte if there is one, a count of 1, then serial
    // 300000127, the 128th.
    last.u8(1).u32(300000127);
    EXPECT_EQ(batches[1], last.b);
    // The first request holds 127 serials of 4 bytes after the count byte and any action byte: 510
    // bytes with an action byte, 509 without.
    EXPECT_EQ(batches[0].size(), 127u * 4 + (c.action >= 0 ? 2 : 1));
    // The count byte sits behind the action byte when there is one.
    EXPECT_EQ(batches[0][c.action >= 0 ? 1 : 0], 127);
  }
}

// Logs on at version 1, then waits until the library sees the disconnect. Each result below shows
// which check the call makes first.
TEST_F(Devices, LinkAndProtocolChecksComeInTheirOrder) {
  const std::uint32_t serial = 100000000;
  logOnAt(1);
  uplDisconnect();
  ASSERT_TRUE(waitStatus(UPL_STATUS_NOT_CONNECTED));
  // Protocol version 1 is kept, and the link is down.
  EXPECT_EQ(uplUnitRefresh(1, &serial), UPL_RESULT_NO_LINK);           // link check first
  EXPECT_EQ(uplUnitTransferForceFile(1, &serial), UPL_RESULT_FAILED);  // protocol check first
  EXPECT_EQ(uplUnitTransferForceRuntime(1, &serial), UPL_RESULT_NO_LINK);
  // A count of 0 still gets the link result, so the link check comes before the empty-count
  // shortcut seen in MissingListIsARequestError.
  EXPECT_EQ(uplUnitReset(0, &serial), UPL_RESULT_NO_LINK);
  // None of these calls reached the hub under the shared list opcode.
  EXPECT_TRUE(link().exchanges(56).empty());
}

// Import requests under three frame sizes and a failing server. Version 2 sends fixed-size
// batches, version 4 sizes its batches to the reported frame, the library caps every request at
// 4096 bytes, and a server error stops the call.
TEST_F(Devices, ImportBatches) {
  std::vector<uplImportUnit> list(64);
  for (int i = 0; i < 64; ++i) {
    std::memset(&list[i], 0, sizeof list[i]);
    list[i].serial = 400000000 + i;
    list[i].profile = 5;
    list[i].enable = 1;
    std::strcpy(list[i].comment, "0123456789");
  }
  logOnAt(2);
  EXPECT_EQ(uplUnitImport(1, 64, list.data()), UPL_RESULT_OK);
  auto old = sent(57);
  // In version 2 the 64 entries go in two requests of 506 bytes each, and the second request
  // starts with the byte 1.
  ASSERT_EQ(old.size(), 2u);
  EXPECT_EQ(old[0].size(), 506u);
  EXPECT_EQ(old[1].size(), 506u);
  EXPECT_EQ(old[1][0], 1);
  EXPECT_TRUE(traceHas("UnitImport - done\n"));

  // Entries of 20 bytes behind a 480-byte frame: 23 per batch in version 4
  // (3 + 23 * 20 = 463; one more would make 483).
  restart();
  logOnAt(4, 480);
  EXPECT_EQ(uplUnitImport(0, 64, list.data()), UPL_RESULT_OK);
  auto v4 = sent(57);
  ASSERT_EQ(v4.size(), 3u);
  EXPECT_EQ(v4[0].size(), 3u + 23 * 20);
  EXPECT_EQ(v4[1].size(), 3u + 23 * 20);
  // 64 entries make batches of 23, 23 and 18.
  EXPECT_EQ(v4[2].size(), 3u + 18 * 20);
  // The second batch starts with a 16-bit count of 23 and a zero byte, then the 24th entry: serial
  // 400000023 followed by its profile 5.
  EXPECT_EQ(Bytes(v4[1].begin(), v4[1].begin() + 8), B().u16(23).u8(0).u32(400000023).u8(5).b);

  // A hub that reports a frame far above what the hub link carries: no
  // request is longer than the 4096 bytes the library told the hub link.
  restart();
  logOnAt(4, 65535);
  // The 65535 the hub reports is held to 4096.
  EXPECT_EQ(upl::testing::maxFrameSize(), 4096);
  std::vector<uplImportUnit> many(7000);
  for (std::size_t i = 0; i < many.size(); ++i) {
    std::memset(&many[i], 0, sizeof many[i]);
    many[i].serial = 500000000 + std::uint32_t(i);
    std::strcpy(many[i].comment, "0123456789");
  }
  EXPECT_EQ(uplUnitImport(0, int(many.size()), many.data()), UPL_RESULT_OK);
  const auto big = sent(57);
  // 3 + 204 * 20 = 4083 fits in 4096, while a 205th entry would make 4103. So 7000 entries take 34
  // full requests and one more with the remaining 64.
  ASSERT_EQ(big.size(), 35u);  // 204 entries of 20 bytes in each 4096-byte request
  for (const Bytes &b : big) EXPECT_LE(b.size(), 4096u);
  EXPECT_EQ(big[0].size(), 3u + 204 * 20);

  // A failed batch ends the call with its result.
  restart();
  // Import batches are answered with server result 7, and every other request keeps its default
  // answer.
  link().setHandler([](const fake::Exchange &e) -> fake::Answer {
    if (e.opcode == 57) return {HUBLINK_STATUS_OK, 7, {}};
    return fake::defaultAnswer(e);
  });
  ASSERT_EQ(uplConnect("hub", 5001, "KEY", "PASS"), UPL_CONNECT_STARTED);
  ASSERT_TRUE(waitStatus(UPL_STATUS_LOGGED_ON));
  // The call hands back the server's result 7 unchanged.
  EXPECT_EQ(uplUnitImport(0, 64, list.data()), 7);
  EXPECT_EQ(link().exchanges(57).size(), 1u);
}

// A pushed device message (type 49) with three records reaches the unit callback once per record.
// Only after that does the library reply to the message as handled.
TEST_F(Devices, DeviceMessageDeliveredThenAnswered) {
  std::vector<uplUnit> got;
  std::size_t repliesAtLastCallback = 99;
  // The callback is a captureless lambda used as a function pointer, so the test's locals reach it
  // through this context.
  struct Ctx {
    std::vector<uplUnit> *got;
    std::size_t *replies;
  } ctx{&got, &repliesAtLastCallback};
  uplRegisterUnitNotification(
      &ctx,
      [](void *c, const uplUnit *u) {
        auto *x = static_cast<Ctx *>(c);
        // Each callback stores the current count of replies. That count is still 0 at the last
        // callback only if the reply follows all the callbacks. The callback reads the link
        // through its singleton because it cannot reach the fixture.
        x->got->push_back(*u);
        *x->replies = fake::Link::get().replies().size();
      },
      nullptr);
  logOnAt(5);
  B msg;
  msg.u8(3);
  // Three records that differ only in serial and in one 32-bit number set to the record's index.
  for (std::uint32_t i = 0; i < 3; ++i)
    msg.u32(100000001 + i).u32(4).u32(0).u16(210).u32(0xFFFFFFFF).u32(0x040506).u32(0x070809)
        .u16(213).u16(20).u8(42).u8(3).u32(i).str("APP").str("secret").str("note");
  link().push(49, msg.b);
  ASSERT_TRUE(waitFor([&] { return link().replies().size() == 1; }));
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(repliesAtLastCallback, 0u);  // the reply follows the last callback
  EXPECT_EQ(link().replies()[0].status, HUBLINK_REPLY_HANDLED);
  // The index lands in timestamp. 0 stays 0, while 1 comes out as 315532801, offset by 315532800.
  EXPECT_EQ(val(got[0].timestamp), 0);
  EXPECT_EQ(val(got[1].timestamp), 315532801);
  // 0xFFFFFFFF on the wire reads as -1 in fwSystem.
  EXPECT_EQ(val(got[2].fwSystem), -1);
  EXPECT_EQ(val(got[2].fwMonitor), 0x070809);
  EXPECT_STREQ(got[2].comment, "note");
  // Version 5 traces each record, without the device password.
  EXPECT_TRUE(traceHas("Device:\n  Serial=      100000002\n"));
  EXPECT_TRUE(traceHas("  Password=    [********]\n  Comment=     [note]\n"));
  EXPECT_FALSE(traceHas("secret"));

  // A removed device reaches the removed callback with its serial.
  static std::atomic<std::uint32_t> removed{0};
  // A second registration with only a removed callback. The static atomic is reachable from the
  // captureless lambda, which writes it while waitFor polls it.
  uplRegisterUnitNotification(nullptr, nullptr, [](void *, std::uint32_t s) { removed = s; });
  // A type 50 message carries only the removed serial.
  link().push(50, B().u32(123456789).b);
  ASSERT_TRUE(waitFor([&] { return removed == 123456789u; }));
}

// A log message (type 17) holds back-to-back entries, each a 32-bit time and a zero-terminated
// text, and each entry reaches the line callback. An empty type 16 message reaches the clear
// callback.
TEST_F(Devices, LogLinesAndClearing) {
  // These are statics because the captureless callbacks cannot capture. The mutex guards them
  // between the callback's thread and the test's checks.
  static std::mutex mutex;
  static std::vector<std::pair<std::uint64_t, std::string>> lines;
  static int cleared = 0;
  // Cleared here because the statics outlive a single run of the test.
  lines.clear();
  cleared = 0;
  uplRegisterLogNotification(
      nullptr,
      [](void *, std::uint64_t t, const char *text) {
        std::lock_guard lock(mutex);
        lines.emplace_back(t, text);
      },
      [](void *) {
        std::lock_guard lock(mutex);
        ++cleared;
      });
  logOnAt(6);
  link().push(17, B().u32(10).raw("one").u8(0).u32(11).u8(0).u32(12).raw("three").u8(0).b);
  ASSERT_TRUE(waitFor([&] {
    std::lock_guard lock(mutex);
    return lines.size() == 3;
  }));
  {
    std::lock_guard lock(mutex);
    // An entry that is only a terminator comes through as an empty line.
    EXPECT_EQ(lines[1], (std::pair<std::uint64_t, std::string>{11, ""}));
    EXPECT_EQ(lines[2], (std::pair<std::uint64_t, std::string>{12, "three"}));
  }
  link().push(16, {});
  ASSERT_TRUE(waitFor([&] {
    std::lock_guard lock(mutex);
    return cleared == 1;
  }));
}

// The server status call returns the item count from its answer. The items then follow as a pushed
// type 6 message: a count byte, then a text and a one-byte value per item.
TEST_F(Devices, ServerStatusItems) {
  static std::vector<std::pair<std::string, unsigned>> items;
  items.clear();
  link().setHandler([](const fake::Exchange &e) -> fake::Answer {
    // The four answer bytes hold a count of 2 in the low byte, and the call returns that count.
    if (e.opcode == 3) return {HUBLINK_STATUS_OK, 0, {2, 0, 0, 0}};
    return fake::defaultAnswer(e);
  });
  ASSERT_EQ(uplConnect("hub", 5001, "KEY", "PASS"), UPL_CONNECT_STARTED);
  ASSERT_TRUE(waitStatus(UPL_STATUS_LOGGED_ON));
  EXPECT_EQ(uplGetServerStatus(nullptr, [](void *, const char *n, unsigned v) { items.emplace_back(n, v); }), 2);
  link().push(6, B().u8(2).str("ABCDEFGHIJKLMNO").u8(1).str("HUB-B").u8(0).b);
  // The reply to the pushed message shows it was handled, so the callback has run for both items.
  ASSERT_TRUE(waitFor([&] { return link().replies().size() == 1; }));
  EXPECT_EQ(items, (std::vector<std::pair<std::string, unsigned>>{{"ABCDEFGHIJKLMNO", 1}, {"HUB-B", 0}}));
  expectTraceInOrder({"uplGetServerStatus\n", "uplGetServerStatus - rc=0 rrc=0 items=2\n",
                      "UPL_GW_STATUS_DATA:\n count=2\n item= [ABCDEFGHIJKLMNO] 1\n item= [HUB-B] 0\n"});
}

// A file listing request carries a type byte and a path. The entries come back as pushed messages
// while the call waits.
TEST_F(Devices, FileListRequestAndResult) {
  static std::vector<std::string> names;
  names.clear();
  const uplFileEntryCallback entry = [](void *, const char *name, int32_t, int32_t, int32_t,
                                        int32_t, const char *) { names.emplace_back(name); };
  // The listing follows as pushed messages and ends with the total; the
  // pushes may overtake the answer.
  link().setHandler([](const fake::Exchange &e) -> fake::Answer {
    // Server result 255 says that the listing follows. Both messages are queued before the answer
    // is returned.
    if (e.opcode == 80) {
      fake::Link::get().push(81, B().u8(1).u8(1).str("FW.BIN").u16(213).u32(1).u32(2).u32(3).b);
      // The record with 255 in the second place ends the listing. Its last number, 12, is the
      // total the call returns, and its name still reaches the callback.
      fake::Link::get().push(81, B().u8(1).u8(255).str("SUB").u16(0xFFFF).u32(12).b);
      return {HUBLINK_STATUS_OK, 255, {}};
    }
    return fake::defaultAnswer(e);
  });
  ASSERT_EQ(uplConnect("hub", 5001, "KEY", "PASS"), UPL_CONNECT_STARTED);
  ASSERT_TRUE(waitStatus(UPL_STATUS_LOGGED_ON));
  const std::string longPath(200, 'p');
  EXPECT_EQ(uplGetFilelist(nullptr, entry, 7, longPath.c_str()), 12);
  EXPECT_EQ(names, (std::vector<std::string>{"FW.BIN", "SUB"}));
  auto req = link().exchanges(80);
  ASSERT_EQ(req.size(), 1u);
  // The 200-character path is cut to 190 characters and a terminator: 1 + 190 + 1 = 192 bytes.
  ASSERT_EQ(req[0].request.size(), 192u);
  EXPECT_EQ(req[0].request[0], 2);  // type 7 is sent as 2
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(req[0].request.data()) + 1), std::string(190, 'p'));
  EXPECT_EQ(req[0].request[191], 0);

  // An older server answers 0 with the count and no total; the call returns
  // once that many entries reached the callback.
  names.clear();
  link().setHandler([](const fake::Exchange &e) -> fake::Answer {
    if (e.opcode == 80) {
      fake::Link::get().push(81, B().u8(2).u8(1).str("A").u16(1).u32(1).u32(1).u32(1)
                                     .str("B").u16(1).u32(1).u32(1).u32(1).b);
      // A type 82 message carries one entry in a fixed-field form: a 65-byte name field, a 16-byte
      // field and a 16-bit number.
      fake::Link::get().push(82, B().u8(1).field("C", 65).field("", 16).u16(0).b);
      // The count of 3 in the answer is how many entries the call waits for: two from type 81 and
      // one from type 82.
      return {HUBLINK_STATUS_OK, 0, {3, 0, 0, 0}};
    }
    return fake::defaultAnswer(e);
  });
  EXPECT_EQ(uplGetFilelist(nullptr, entry, 0, ""), 3);
  std::sort(names.begin(), names.end());  // the first form comes on another thread
  EXPECT_EQ(names, (std::vector<std::string>{"A", "B", "C"}));
  // Hub failures map to the usual codes.
  link().setHandler([](const fake::Exchange &e) -> fake::Answer {
    if (e.opcode == 80) return {HUBLINK_STATUS_UNREACHABLE, 0, {}};
    return fake::defaultAnswer(e);
  });
  // A hub status other than OK decides the result, and no entry is needed.
  EXPECT_EQ(uplGetFilelist(nullptr, entry, 3, ""), UPL_RESULT_UNREACHABLE);
}

}  // namespace
}  // namespace apitest

namespace apitest {
namespace {

// Counters for the captureless callbacks of the next test, set back to zero for each case.
std::atomic<int> g_freedContextCalls{0};
std::atomic<int> g_laterCalls{0};

// After uplGetFilelist returned, however it ended, a listing that comes late
// never reaches its callback or its context (freed by then).
TEST_F(Devices, FileListCallbackIsGoneWhenTheCallReturns) {
  using wiretest::B;
  // A short listing limit, so the cases whose listing never ends return quickly.
  upl::testing::setListingLimit(50ms);
  // Each answer ends the call in a different way: a hub timeout, a server result other than 0 or
  // 255, an answer count of 0, or a listing that does not end within the limit.
  struct Case {
    const char *name;
    fake::Answer answer;
    int result;
  } cases[] = {
      {"no answer", {HUBLINK_STATUS_TIMEOUT, 0, {}}, UPL_RESULT_NO_LINK},
      {"server refused", {HUBLINK_STATUS_OK, 3, {}}, 0},
      {"empty listing", {HUBLINK_STATUS_OK, 0, {0, 0, 0, 0}}, 0},
      {"listing does not end in time", {HUBLINK_STATUS_OK, 255, {}}, UPL_RESULT_NO_LINK},
  };
  const Bytes late81 = B().u8(1).u8(1).str("LATE").u16(1).u32(1).u32(1).u32(1).b;
  const Bytes late82 = B().u8(1).field("LATE", 65).field("", 16).u16(0).b;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    restart();
    g_freedContextCalls = 0;
    g_laterCalls = 0;
    link().setHandler([answer = c.answer](const fake::Exchange &e) {
      return e.opcode == 80 ? answer : fake::defaultAnswer(e);
    });
    ASSERT_EQ(uplConnect("hub", 5001, "KEY", "PASS"), UPL_CONNECT_STARTED);
    ASSERT_TRUE(waitStatus(UPL_STATUS_LOGGED_ON));
    // A heap context that is deleted as soon as the call returns. Any later use of it by the
    // callback would show in g_freedContextCalls.
    auto *context = new int(0);
    EXPECT_EQ(uplGetFilelist(context, [](void *ctx, const char *, int32_t, int32_t, int32_t,
                                         int32_t, const char *) {
                ++*static_cast<int *>(ctx);
                ++g_freedContextCalls;
              },
                             UPL_FILELIST_FILES, ""),
              c.result);
    delete context;
    // Late entries of both pushed forms arrive after the call has returned.
    link().push(81, late81);
    link().push(82, late82);
    // A second listing, queued behind the late messages, ends once they were
    // handled.
    link().setHandler([](const fake::Exchange &e) -> fake::Answer {
      if (e.opcode != 80) return fake::defaultAnswer(e);
      // A record with no entry, marker 255 and total 0 ends the second listing at once.
      fake::Link::get().push(81, B().u8(0).u8(255).u32(0).b);
      return {HUBLINK_STATUS_OK, 255, {}};
    });
    // A long limit, so the second listing cannot end by timeout before the queued late messages
    // are handled.
    upl::testing::setListingLimit(10s);
    EXPECT_EQ(uplGetFilelist(nullptr, [](void *, const char *, int32_t, int32_t, int32_t, int32_t,
                                         const char *) { ++g_laterCalls; },
                             UPL_FILELIST_FILES, ""),
              0);
    upl::testing::setListingLimit(50ms);
    // The late messages reached no callback of the first call.
    EXPECT_EQ(g_freedContextCalls, 0);
  }
}

// A detach while a call waits frees nothing under it: the call ends as the
// library stops.
TEST_F(Devices, DetachDuringAFileListWaitLeavesTheCallItsState) {
  std::atomic<bool> asked{false}, detached{false};
  // The handler holds the listing exchange open until the test has detached. The library therefore
  // stops while the call is still inside its exchange.
  link().setHandler([&](const fake::Exchange &e) -> fake::Answer {
    if (e.opcode != 80) return fake::defaultAnswer(e);
    asked = true;
    fake::Link::waitFor([&] { return detached.load(); });
    return {HUBLINK_STATUS_OK, 255, {}};  // the listing follows, and never comes
  });
  ASSERT_EQ(uplConnect("hub", 5001, "KEY", "PASS"), UPL_CONNECT_STARTED);
  ASSERT_TRUE(waitStatus(UPL_STATUS_LOGGED_ON));
  int result = -99;
  std::thread caller([&] {
    result = uplGetFilelist(nullptr, nullptr, UPL_FILELIST_FOLDERS, "");
  });
  ASSERT_TRUE(waitFor([&] { return asked.load(); }));
  upl::detach();
  detached = true;
  caller.join();
  // The answer says that the listing follows. With the library stopped, the call returns 0 instead
  // of waiting for it.
  EXPECT_EQ(result, 0);  // the library stopped
  // liveStates reaches 0 only once the returning call has let go of its own state.
  EXPECT_TRUE(waitFor([] { return upl::testing::liveStates() == 0; }));
}

// A missing list with a count above 0 is the caller's request error; an empty
// count sends nothing and succeeds.
TEST_F(Devices, MissingListIsARequestError) {
  // Every list call, plus import through a lambda that matches their signature. The lambda ignores
  // the list it is given and always passes null.
  struct Case {
    const char *name;
    int (*call)(int, const std::uint32_t *);
  } cases[] = {
      {"reset", uplUnitReset},
      {"refresh", uplUnitRefresh},
      {"force app", uplUnitTransferForceApp},
      {"force file", uplUnitTransferForceFile},
      {"force fw", uplUnitTransferForceFw},
      {"force runtime", uplUnitTransferForceRuntime},
      {"force monitor", uplUnitTransferForceMonitor},
      {"import", [](int count, const std::uint32_t *) { return uplUnitImport(0, count, nullptr); }},
  };
  logOnAt(6);
  const std::size_t before = link().exchanges().size();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // A count of 3 with no list fails, while counts of 0 and below succeed.
    EXPECT_EQ(c.call(3, nullptr), UPL_RESULT_FAILED);
    EXPECT_EQ(c.call(0, nullptr), UPL_RESULT_OK);
    EXPECT_EQ(c.call(-1, nullptr), UPL_RESULT_OK);
  }
  std::size_t requests = 0;
  // Counts channel-1 exchanges with any list or import opcode, 55 to 60. The streamed text adds
  // how many exchanges the calls made in all, for a failing run.
  for (const auto &e : link().exchanges()) requests += e.channel == 1 && e.opcode >= 55 && e.opcode <= 60;
  EXPECT_EQ(requests, 0u) << (link().exchanges().size() - before) << " exchanges";
}

}  // namespace
}  // namespace apitest
