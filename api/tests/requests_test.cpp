// The request pattern: request bytes, result codes and trace lines of the
// calls, and the batched form.
#include <functional>

#include "api_fixture.h"
#include "transact.h"

namespace apitest {
namespace {

const Bytes kLoadAll = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

class Requests : public Api {
 protected:
  void SetUp() override {
    Api::SetUp();
    // Requests are sent whatever the connection status: an up link is enough.
    link().setState(0);
  }
  void answer(fake::Answer a) {
    link().setHandler([a](const fake::Exchange &) { return a; });
  }
};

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
    restart();
    link().setState(0);
    answer({0, 0, {0, 0, 0, 0}});
    EXPECT_EQ(c.call(), 0);
    const auto sent = link().exchanges();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].channel, 1);
    EXPECT_EQ(sent[0].service, kService);
    EXPECT_EQ(sent[0].opcode, c.opcode);
    EXPECT_EQ(sent[0].request, c.request);
    const std::string name = c.name;
    expectTraceInOrder({(name + "\n" + name + " rc=0 rrc=0\n").c_str()});
  }
}

TEST_F(Requests, ResultCodes) {
  struct Case {
    const char *name;
    fake::Answer answer;
    int result;
    const char *line;
  } cases[] = {
      {"success", {0, 0, {}}, 0, "LogClear rc=0 rrc=0\n"},
      {"server result 7", {0, 7, {}}, 7, "LogClear rc=0 rrc=7\n"},
      {"largest server result", {0, 0xFFFF, {}}, 65535, "LogClear rc=0 rrc=65535\n"},
      {"no link (2)", {2, 0, {}}, -1, "LogClear rc=2 rrc=0\n"},
      {"no answer (8)", {8, 0, {}}, -1, "LogClear rc=8 rrc=0\n"},
      {"server not on the hub", {10, 0, {}}, -2, "LogClear rc=10 rrc=0\n"},
      {"other hub status 1", {1, 0, {}}, -3, "LogClear rc=1 rrc=0\n"},
      {"other hub status 11", {11, 0, {}}, -3, "LogClear rc=11 rrc=0\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    answer(c.answer);
    EXPECT_EQ(uplLogClear(), c.result);
    EXPECT_TRUE(traceHas(std::string("LogClear\n") + c.line)) << trace();
  }
}

TEST_F(Requests, NothingIsSentWithoutAHubLink) {
  link().setState(2);
  EXPECT_EQ(uplLogClear(), -1);
  EXPECT_EQ(uplUnitDelete(5), -1);
  EXPECT_EQ(uplProfileGetCount(), 0);
  EXPECT_TRUE(link().exchanges().empty());
  expectTraceInOrder({"LogClear\n", "UnitDelete\n", "ProfileGetCount\n"});
  EXPECT_FALSE(traceHas("rc="));

  // A link being set up is not "no link": the request goes out.
  link().setState(1);
  EXPECT_EQ(uplLogClear(), 0);
  EXPECT_EQ(link().exchanges().size(), 1u);
}

TEST_F(Requests, ProfileCountIsZeroOnAnyFailure) {
  struct Case {
    const char *name;
    fake::Answer answer;
    int count;
  } cases[] = {
      {"count", {0, 0, {5, 0, 0, 0}}, 5},
      {"large count", {0, 0, {0x00, 0x00, 0x00, 0x01}}, 16777216},
      {"empty server", {0, 0, {0, 0, 0, 0}}, 0},
      {"server result", {0, 3, {5, 0, 0, 0}}, 0},
      {"server not on the hub", {10, 0, {5, 0, 0, 0}}, 0},
      {"no answer", {8, 0, {}}, 0},
      {"short answer", {0, 0, {5, 0}}, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    answer(c.answer);
    EXPECT_EQ(uplProfileGetCount(), c.count);
  }
  const auto sent = link().exchanges();
  ASSERT_FALSE(sent.empty());
  EXPECT_TRUE(sent[0].wantsResponse);
  EXPECT_GE(sent[0].capacity, 4);
}

TEST_F(Requests, Batches) {
  const std::vector<Bytes> batches = {{1, 2, 3}, {4}, {5, 6}};
  struct Case {
    const char *name;
    int failAt;  // batch answered with `failure`, -1 for none
    fake::Answer failure;
    int result;
    std::size_t sent;
  } cases[] = {
      {"all succeed", -1, {}, 0, 3},
      {"hub failure in the second", 1, {10, 0, {}}, -2, 2},
      {"no answer in the first", 0, {8, 0, {}}, -1, 1},
      {"other hub status in the last", 2, {4, 0, {}}, -3, 3},
      {"server result in the second", 1, {0, 9, {}}, 9, 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    restart();
    link().setState(0);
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
  expectTraceInOrder({"UnitReset\nUnitReset rc=0 rrc=0\n", "UnitReset\nUnitReset rc=0 rrc=9\n"});

  restart();
  EXPECT_EQ(upl::requestBatches("UnitReset", 55, batches), -1);  // link down
  EXPECT_TRUE(link().exchanges().empty());
}

}  // namespace
}  // namespace apitest
