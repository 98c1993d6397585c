// The request pattern: request bytes, result codes and trace lines of the
// calls, and the batched form.
#include <functional>

#include "api_fixture.h"
#include "transact.h"

namespace apitest {
namespace {

// The request body the three load calls are expected to send: eight bytes, all 0xFF.
const Bytes kLoadAll = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// Fixture for the plain request calls. SetUp brings the hub link up, and answer() fixes the answer
// the fake link gives.
class Requests : public Api {
 protected:
  void SetUp() override {
    Api::SetUp();
    // Requests are sent whatever the connection status: an up link is enough.
    link().setState(HUBLINK_STATE_UP);
  }
  // Every exchange from now on gets the same answer, whatever its opcode or bytes. The lambda
  // holds its own copy of a, so the handler outlives this call.
  void answer(fake::Answer a) {
    link().setHandler([a](const fake::Exchange &) { return a; });
  }
};

// Each call makes exactly one exchange, on channel 1 to kService, with its opcode and request
// bytes. Integer arguments go out little-endian: 0x01020304 becomes 04 03 02 01, and -2 becomes FE
// FF FF FF in two's complement.
TEST_F(Requests, EachCallSendsItsOpcodeAndBytes) {
  struct Case {
    const char *name;
    std::function<int()> call;
    std::uint16_t opcode;
    Bytes request;
  } cases[] = {
      {"LogClear", uplLogClear, 16, {}},
      {"LogLoad", uplLogLoad, 18, kLoadAll},
      {"ProfileLoad", uplProfileLoad, 38, kLoadAll},
      {"ProfileGetCount", uplProfileGetCount, 37, {}},
      {"ProfileDelete", [] { return uplProfileDelete(0x01020304); }, 34, {0x04, 0x03, 0x02, 0x01}},
      {"ProfileDelete", [] { return uplProfileDelete(-2); }, 34, {0xFE, 0xFF, 0xFF, 0xFF}},
      {"UnitLoad", uplUnitLoad, 54, kLoadAll},
      {"UnitDelete", [] { return uplUnitDelete(123456789); }, 50, {0x15, 0xCD, 0x5B, 0x07}},
      {"UnitDelete", [] { return uplUnitDelete(0xFFFFFFFF); }, 50, {0xFF, 0xFF, 0xFF, 0xFF}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Each case restarts and brings the link up again, so exchanges() holds only this call's
    // request.
    restart();
    link().setState(HUBLINK_STATE_UP);
    // Answer fields are hub status, server result and response body. The four-byte body gives
    // ProfileGetCount a complete count field.
    answer({0, 0, {HUBLINK_STATUS_OK, 0, 0, 0}});
    EXPECT_EQ(c.call(), 0);
    const auto sent = link().exchanges();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].channel, 1);
    EXPECT_EQ(sent[0].service, kService);
    EXPECT_EQ(sent[0].opcode, c.opcode);
    EXPECT_EQ(sent[0].request, c.request);
    const std::string name = c.name;
    // Each call traces its name, then a result line: rc is the hub status and rrc the server
    // result.
    expectTraceInOrder({(name + "\n" + name + " rc=0 rrc=0\n").c_str()});
  }
}

// Mapping of an answer to the call's result. A server result passes through unchanged, up to
// 0xFFFF = 65535. Hub statuses "no link" and "timeout" both give UPL_RESULT_NO_LINK, and
// "unreachable" gives UPL_RESULT_UNREACHABLE. Any other hub status, such as 1 or 11, gives
// UPL_RESULT_FAILED. The trace shows the raw numbers whatever the result.
TEST_F(Requests, ResultCodes) {
  struct Case {
    const char *name;
    fake::Answer answer;
    int result;
    const char *line;
  } cases[] = {
      {"success", {HUBLINK_STATUS_OK, 0, {}}, UPL_RESULT_OK, "LogClear rc=0 rrc=0\n"},
      {"server result 7", {HUBLINK_STATUS_OK, 7, {}}, 7, "LogClear rc=0 rrc=7\n"},
      {"largest server result",
       {HUBLINK_STATUS_OK, 0xFFFF, {}},
       65535,
       "LogClear rc=0 rrc=65535\n"},
      {"no link (2)", {HUBLINK_STATUS_NO_LINK, 0, {}}, UPL_RESULT_NO_LINK, "LogClear rc=2 rrc=0\n"},
      {"no answer (8)",
       {HUBLINK_STATUS_TIMEOUT, 0, {}},
       UPL_RESULT_NO_LINK,
       "LogClear rc=8 rrc=0\n"},
      {"server not on the hub",
       {HUBLINK_STATUS_UNREACHABLE, 0, {}},
       UPL_RESULT_UNREACHABLE,
       "LogClear rc=10 rrc=0\n"},
      {"other hub status 1", {1, 0, {}}, UPL_RESULT_FAILED, "LogClear rc=1 rrc=0\n"},
      {"other hub status 11", {11, 0, {}}, UPL_RESULT_FAILED, "LogClear rc=11 rrc=0\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    answer(c.answer);
    EXPECT_EQ(uplLogClear(), c.result);
    // The call's name line must be followed directly by its own result line.
    EXPECT_TRUE(traceHas(std::string("LogClear\n") + c.line)) << trace();
  }
}

// With the link down, the calls fail before any exchange. ProfileGetCount returns 0, and no "rc="
// result line is written.
TEST_F(Requests, NothingIsSentWithoutAHubLink) {
  link().setState(HUBLINK_STATE_DOWN);
  EXPECT_EQ(uplLogClear(), UPL_RESULT_NO_LINK);
  EXPECT_EQ(uplUnitDelete(5), UPL_RESULT_NO_LINK);
  EXPECT_EQ(uplProfileGetCount(), 0);
  EXPECT_TRUE(link().exchanges().empty());
  expectTraceInOrder({"LogClear\n", "UnitDelete\n", "ProfileGetCount\n"});
  EXPECT_FALSE(traceHas("rc="));

  // A link being set up is not "no link": the request goes out.
  link().setState(HUBLINK_STATE_SETTING_UP);
  EXPECT_EQ(uplLogClear(), UPL_RESULT_OK);
  EXPECT_EQ(link().exchanges().size(), 1u);
}

// The count is the little-endian four-byte body, so {0,0,0,1} gives 1 << 24 = 16777216. A nonzero
// server result, a hub failure or a body shorter than four bytes all give 0.
TEST_F(Requests, ProfileCountIsZeroOnAnyFailure) {
  struct Case {
    const char *name;
    fake::Answer answer;
    int count;
  } cases[] = {
      {"count", {HUBLINK_STATUS_OK, 0, {5, 0, 0, 0}}, 5},
      {"large count", {HUBLINK_STATUS_OK, 0, {0x00, 0x00, 0x00, 0x01}}, 16777216},
      {"empty server", {HUBLINK_STATUS_OK, 0, {0, 0, 0, 0}}, 0},
      {"server result", {HUBLINK_STATUS_OK, 3, {5, 0, 0, 0}}, 0},
      {"server not on the hub", {HUBLINK_STATUS_UNREACHABLE, 0, {5, 0, 0, 0}}, 0},
      {"no answer", {HUBLINK_STATUS_TIMEOUT, 0, {}}, 0},
      {"short answer", {HUBLINK_STATUS_OK, 0, {5, 0}}, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    answer(c.answer);
    EXPECT_EQ(uplProfileGetCount(), c.count);
  }
  const auto sent = link().exchanges();
  ASSERT_FALSE(sent.empty());
  // The count request asks for a response and offers room for at least the four count bytes.
  EXPECT_TRUE(sent[0].wantsResponse);
  EXPECT_GE(sent[0].capacity, 4);
}

// requestBatches sends the batches in order under one opcode and stops after the first one that
// fails. The failing batch still counts as sent: a failure in the second sends 2, and one in the
// last sends all 3. The result follows the single-call mapping, and the "done" line appears only
// when every batch succeeded.
TEST_F(Requests, Batches) {
  const std::vector<Bytes> batches = {{1, 2, 3}, {4}, {5, 6}};
  struct Case {
    const char *name;
    int failAt;  // batch answered with `failure`, -1 for none
    fake::Answer failure;
    int result;
    std::size_t sent;
  } cases[] = {
      {"all succeed", -1, {}, UPL_RESULT_OK, 3},
      {"hub failure in the second",
       1,
       {HUBLINK_STATUS_UNREACHABLE, 0, {}},
       UPL_RESULT_UNREACHABLE,
       2},
      {"no answer in the first", 0, {HUBLINK_STATUS_TIMEOUT, 0, {}}, UPL_RESULT_NO_LINK, 1},
      {"other hub status in the last", 2, {4, 0, {}}, UPL_RESULT_FAILED, 3},
      {"server result in the second", 1, {HUBLINK_STATUS_OK, 9, {}}, 9, 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    restart();
    link().setState(HUBLINK_STATE_UP);
    // The handler counts exchanges from 0, and the one whose index equals failAt gets the failure.
    // With failAt -1 no index matches. The counter is shared, so each copy of the handler the link
    // keeps sees the same count.
    auto count = std::make_shared<std::atomic<int>>(0);
    link().setHandler([count, c](const fake::Exchange &) {
      return (*count)++ == c.failAt ? c.failure : fake::Answer{};
    });
    EXPECT_EQ(upl::requestBatches("UnitReset", 55, batches), c.result);
    const auto sent = link().exchanges();
    ASSERT_EQ(sent.size(), c.sent);
    for (std::size_t i = 0; i < sent.size(); ++i) {
      EXPECT_EQ(sent[i].opcode, 55);
      EXPECT_EQ(sent[i].request, batches[i]);
    }
    EXPECT_EQ(traceHas("UnitReset - done\n"), c.result == 0);
  }
  // Each batch traces its own name and result lines. The last case leaves both lines: its first
  // batch gets rrc=0 and its second gets rrc=9.
  expectTraceInOrder({"UnitReset\nUnitReset rc=0 rrc=0\n", "UnitReset\nUnitReset rc=0 rrc=9\n"});

  // After restart the link is not brought up, so the batched call fails as a single call would and
  // sends nothing.
  restart();
  EXPECT_EQ(upl::requestBatches("UnitReset", 55, batches), UPL_RESULT_NO_LINK);  // link down
  EXPECT_TRUE(link().exchanges().empty());
}

}  // namespace
}  // namespace apitest
