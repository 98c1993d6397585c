// The connection: uplConnect, uplDisconnect and the monitor's states.
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "api_fixture.h"

namespace apitest {
namespace {


// The handler that answerLogon installs runs on the monitor's thread and appends to logons_, while
// the test thread reads the list, so every access goes through mutex_.
class Connection : public Api {
 protected:
  // Logon answers and the time of every logon, set by the monitor's thread.
  void answerLogon(fake::Answer answer) {
    // Only the logon (channel 1, opcode 5) gets the row's answer; every other exchange, such as
    // the self transaction or the frame-size query, gets the fake link's default answer, so the
    // session can go on past the logon.
    link().setHandler([this, answer](const fake::Exchange &e) {
      if (e.channel == 1 && e.opcode == 5) {
        std::lock_guard lock(mutex_);
        // Reading the tick inside the handler stamps each logon with the moment its request
        // reached the link, so the difference between two entries is the number of monitor ticks
        // between them.
        logons_.push_back(upl::testing::monitorTicks());
        return answer;
      }
      return fake::defaultAnswer(e);
    });
  }
  std::size_t logons() {
    // Locked because the monitor may be appending at the same moment.
    std::lock_guard lock(mutex_);
    return logons_.size();
  }
  // The monitor's tick at each logon.
  std::vector<unsigned long> logonTicks() {
    std::lock_guard lock(mutex_);
    // Returns a copy taken under the lock, so the caller can index it after the lock is released
    // while the monitor goes on adding.
    return logons_;
  }

  std::mutex mutex_;
  std::vector<unsigned long> logons_;
};

TEST_F(Connection, ConnectStartsTheLinkAndTheMonitorLogsOn) {
  // While the link is still being set up, uplConnect must open it but the monitor must not send a
  // logon; only the change to HUBLINK_STATE_UP lets the logon go out.
  link().setOpenState(HUBLINK_STATE_SETTING_UP);  // link being set up
  ASSERT_EQ(uplConnect("hub.example", 5001, "KEY", "ABCDEFGHIJKLMNOPQRSTUVWXY"),
            UPL_CONNECT_STARTED);
  // The link is opened once, asking for 4096-byte frames, the same ceiling that MaximumFrameSize
  // shows for the hub's answer.
  EXPECT_EQ(link().maxFrames(), std::vector<std::uint16_t>{4096});
  EXPECT_EQ(link().opens(), 1);
  EXPECT_EQ(link().openedAddress(), "hub.example");
  EXPECT_EQ(link().openedPort(), 5001);
  EXPECT_EQ(link().openedKey(), "KEY");

  // Waits for the hub link without logging on.
  ASSERT_TRUE(waitStatus(UPL_STATUS_CONNECTING));
  // No logon request has gone out while the link is not yet up.
  EXPECT_TRUE(link().exchanges(5).empty());
  link().setState(HUBLINK_STATE_UP);
  ASSERT_TRUE(waitStatus(UPL_STATUS_LOGGED_ON));
  // The default answer gives server version 310 and protocol 6; the version is the first two
  // answer bytes read as a little-endian word, as logOnAt's 0x36, 0x01 gives 0x0136 = 310.
  EXPECT_EQ(uplGetServerVersion(), 310);
  EXPECT_EQ(upl::testing::protocolVersion(), 6);

  const auto logon = link().exchanges(5);
  ASSERT_EQ(logon.size(), 1u);
  EXPECT_EQ(logon[0].service, kService);
  // Byte 6, then the password cut to 20 characters, NUL-terminated and padded.
  const Bytes expected = {6,   'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J',
                          'K', 'L', 'M', 'N', 'O', 'P', 'Q', 'R', 'S', 'T', 0};
  // With a 25-character password the trailing U through Y are dropped, so the request is 22 bytes
  // long.
  EXPECT_EQ(logon[0].request, expected);
  EXPECT_TRUE(logon[0].wantsResponse);
  // The response buffer must hold at least the four answer bytes that the monitor reads: the
  // version word, the protocol byte and one more.
  EXPECT_GE(logon[0].capacity, 4);
}

TEST_F(Connection, ConnectRefusals) {
  struct Case {
    const char *name;
    const char *addr;
    const char *key;
    const char *password;
  } cases[] = {
      {"null address", nullptr, "KEY", "PASS"}, {"empty address", "", "KEY", "PASS"},
      {"null key", "hub", nullptr, "PASS"},     {"empty key", "hub", "", "PASS"},
      {"null password", "hub", "KEY", nullptr}, {"empty password", "hub", "KEY", ""},
  };
  // Each null or empty argument is refused with UPL_CONNECT_BAD_ARGUMENT before anything is
  // opened.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(uplConnect(c.addr, 5001, c.key, c.password), UPL_CONNECT_BAD_ARGUMENT);
  }
  // None of the refused calls opened the link or moved the status away from not connected.
  EXPECT_EQ(link().opens(), 0);
  EXPECT_EQ(uplGetStatus(), UPL_STATUS_NOT_CONNECTED);

  // Port 0 is passed on as it is; a second connect changes nothing.
  ASSERT_EQ(uplConnect("hub", 0, "KEY", "PASS"), UPL_CONNECT_STARTED);
  EXPECT_EQ(link().openedPort(), 0);
  // While a connection is open, a second uplConnect returns UPL_CONNECT_ALREADY_OPEN and keeps the
  // first address, port and key.
  EXPECT_EQ(uplConnect("other", 7, "KEY2", "OTHER"), UPL_CONNECT_ALREADY_OPEN);
  EXPECT_EQ(link().opens(), 1);
  EXPECT_EQ(link().openedAddress(), "hub");
  ASSERT_TRUE(waitStatus(UPL_STATUS_LOGGED_ON));
  // A password shorter than 20 characters is terminated right after its last character: bytes 1 to
  // 5 are P, A, S, S and a zero.
  const Bytes logon = link().exchanges(5).at(0).request;
  EXPECT_EQ(std::string(logon.begin() + 1, logon.begin() + 6), std::string("PASS\0", 5));
}

TEST_F(Connection, LogonAnswers) {
  // The answer bytes of an accepted logon: version 310 as a little-endian word, then protocol 6.
  const Bytes accepted = {0x36, 0x01, 6, 0};
  enum Next { kFinal, kRetryAfterWait, kResentAtNextTick };
  struct Case {
    const char *name;
    fake::Answer answer;
    int status;
    // -1 is the value before any version has been read. The rows with a nonzero server result keep
    // -1 even though they carry the accepted bytes. Protocol 2 is refused but keeps 310, and 0xFB,
    // 0xFF read as a signed 16-bit word gives -5.
    int serverVersion;
    Next next;
    const char *line;  // traced after "Monitor: Logon to UPL...\n", or null
  } cases[] = {
      {"accepted, version sign-extended",
       {HUBLINK_STATUS_OK, 0, {0xFB, 0xFF, 3, 0}},
       UPL_STATUS_LOGGED_ON,
       -5,
       kFinal,
       "Monitor: Connected to UPL server.\nMonitor: Protocol version 3 used.\n"},
      {"protocol version 2 is refused",
       {HUBLINK_STATUS_OK, 0, {0x36, 0x01, 2, 0}},
       UPL_STATUS_REFUSED,
       310,
       kFinal,
       "Monitor: Monitor is blocked.\n"},
      {"monitor blocked (1)",
       {HUBLINK_STATUS_OK, 1, accepted},
       UPL_STATUS_REFUSED,
       -1,
       kFinal,
       "Monitor: Monitor is blocked.\n"},
      {"monitor blocked (5)",
       {HUBLINK_STATUS_OK, 5, accepted},
       UPL_STATUS_REFUSED,
       -1,
       kFinal,
       "Monitor: Monitor is blocked.\n"},
      {"wrong password",
       {HUBLINK_STATUS_OK, 2, accepted},
       UPL_STATUS_WRONG_PASSWORD,
       -1,
       kFinal,
       "Monitor: Incorrect UPL key.\n"},
      {"server full",
       {HUBLINK_STATUS_OK, 3, accepted},
       UPL_STATUS_SERVER_OCCUPIED,
       -1,
       kRetryAfterWait,
       "Monitor: UPL server full.\n"},
      {"server not on the hub",
       {HUBLINK_STATUS_UNREACHABLE, 0, {}},
       UPL_STATUS_SERVER_NOT_FOUND,
       -1,
       kRetryAfterWait,
       "Monitor: UPL is not connected to MUX.\n"},
      {"server result 4",
       {HUBLINK_STATUS_OK, 4, accepted},
       UPL_STATUS_LOGGING_ON,
       -1,
       kResentAtNextTick,
       nullptr},
      {"server result 6",
       {HUBLINK_STATUS_OK, 6, accepted},
       UPL_STATUS_LOGGING_ON,
       -1,
       kResentAtNextTick,
       nullptr},
      {"hub status 2",
       {HUBLINK_STATUS_NO_LINK, 0, {}},
       UPL_STATUS_LOGGING_ON,
       -1,
       kResentAtNextTick,
       nullptr},
      {"hub status 8",
       {HUBLINK_STATUS_TIMEOUT, 0, {}},
       UPL_STATUS_LOGGING_ON,
       -1,
       kResentAtNextTick,
       nullptr},
      {"other hub status", {77, 0, {}}, UPL_STATUS_LOGGING_ON, -1, kResentAtNextTick, nullptr},
  };
  // restart and the cleared list give every row a fresh library state, so neither ticks nor
  // statuses from an earlier row can mix into this one.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    restart();
    {
      std::lock_guard lock(mutex_);
      logons_.clear();
    }
    answerLogon(c.answer);
    ASSERT_EQ(uplConnect("hub", 5001, "KEY", "PASS"), UPL_CONNECT_STARTED);
    // The logon goes out on the monitor's thread, so the test waits until the handler has recorded
    // it.
    ASSERT_TRUE(waitFor([&] { return logons() >= 1; }));
    switch (c.next) {
      case kFinal:
        ASSERT_TRUE(waitStatus(c.status));
        // Far longer than a retry wait: nothing is sent again.
        std::this_thread::sleep_for(100 * tick());
        // A refused or accepted logon is final: after 100 ticks still exactly one logon has been
        // sent.
        EXPECT_EQ(logons(), 1u);
        EXPECT_EQ(uplGetStatus(), c.status);
        break;
      case kRetryAfterWait: {
        ASSERT_TRUE(waitStatus(c.status));
        // A second logon is needed to measure the retry wait between the two logons.
        ASSERT_TRUE(waitFor([&] { return logons() >= 2; }));
        // 50 ticks of retry wait, then the logon at the next tick.
        const auto ticks = logonTicks();
        EXPECT_EQ(ticks[1] - ticks[0], 51u);
        break;
      }
      case kResentAtNextTick: {
        // Three logons show that the resend keeps repeating and does not stop after one retry; the
        // status stays at logging on.
        ASSERT_TRUE(waitFor([&] { return logons() >= 3; }));
        EXPECT_EQ(uplGetStatus(), c.status);
        const auto ticks = logonTicks();
        // The resend comes at the very next tick, so the first two logons lie exactly one tick
        // apart.
        EXPECT_EQ(ticks[1] - ticks[0], 1u);
        break;
      }
    }
    EXPECT_EQ(uplGetServerVersion(), c.serverVersion);
    if (c.line) expectTraceInOrder({"Monitor: Logon to UPL...\n", c.line});
    // Disconnecting closes this row's connection before the next restart builds a new state.
    uplDisconnect();
  }
}

// The channel 0 answer is a little-endian word: 0x78, 0x05 gives 0x0578 = 1400, and 0x1000 = 4096.
// 0xFFFF is capped at 4096, a zero word gives 512, and an empty answer, a failed query or a hub
// without the query give 480.
TEST_F(Connection, MaximumFrameSize) {
  struct Case {
    const char *name;
    bool query;
    fake::Answer answer;
    int frame;
  } cases[] = {
      {"hub's own size", true, {HUBLINK_STATUS_OK, 0, {0x78, 0x05}}, 1400},
      {"the largest request the hub link carries",
       true,
       {HUBLINK_STATUS_OK, 0, {0x00, 0x10}},
       4096},
      {"hub's size above what the hub link carries",
       true,
       {HUBLINK_STATUS_OK, 0, {0xFF, 0xFF}},
       4096},
      {"hub answers 0", true, {HUBLINK_STATUS_OK, 0, {0, 0}}, 512},
      {"hub writes nothing", true, {HUBLINK_STATUS_OK, 0, {}}, 480},
      {"query fails", true, {HUBLINK_STATUS_TIMEOUT, 0, {}}, 480},
      {"hub without the query", false, {}, 480},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    restart();
    // Before any logon the frame size reads as 0.
    EXPECT_EQ(upl::testing::maxFrameSize(), 0);
    // Without the query the hub is never asked, and the frame size falls back to 480.
    link().setFrameQuery(c.query);
    link().setHandler([answer = c.answer](const fake::Exchange &e) {
      return e.channel == 0 ? answer : fake::defaultAnswer(e);
    });
    logOn();
    EXPECT_EQ(upl::testing::maxFrameSize(), c.frame);
    const std::string line = "Monitor: Maximum frame size " + std::to_string(c.frame) + " bytes.\n";
    EXPECT_TRUE(traceHas(line)) << trace();

    std::vector<fake::Exchange> queries;
    for (const auto &e : link().exchanges())
      if (e.channel == 0) queries.push_back(e);
    if (!c.query) {
      EXPECT_TRUE(queries.empty());
      continue;
    }
    // The query is sent exactly once, to service 0 with opcode 11 and these four request bytes,
    // with room for at least the two-byte answer.
    ASSERT_EQ(queries.size(), 1u);
    EXPECT_EQ(queries[0].service, 0u);
    EXPECT_EQ(queries[0].opcode, 11);
    EXPECT_EQ(queries[0].request, (Bytes{0x71, 0x86, 0xA9, 0x00}));
    EXPECT_GE(queries[0].capacity, 2);
  }
}

TEST_F(Connection, DisconnectLogsOffAndClosesTheLink) {
  uplDisconnect();  // nothing open: nothing happens
  // uplDisconnect with nothing open neither sends a logoff nor closes the link.
  EXPECT_TRUE(link().exchanges().empty());
  EXPECT_EQ(link().closes(), 0);

  logOn();
  EXPECT_EQ(uplGetServerVersion(), 310);
  const std::vector<char> stored = upl::testing::storedPassword();
  EXPECT_EQ(std::string(stored.data()), "PASS");
  uplDisconnect();
  // The password is forgotten: its stored copy is wiped.
  EXPECT_EQ(upl::testing::storedPassword(), std::vector<char>(stored.size(), 0));
  // The logoff is opcode 2, with an empty request and no response awaited.
  const auto logoff = link().exchanges(2);
  ASSERT_EQ(logoff.size(), 1u);
  EXPECT_TRUE(logoff[0].request.empty());
  EXPECT_FALSE(logoff[0].wantsResponse);
  EXPECT_EQ(link().closes(), 1);
  // A good logoff resets the server version to -1 before the status falls to not connected.
  EXPECT_EQ(uplGetServerVersion(), -1);
  ASSERT_TRUE(waitStatus(UPL_STATUS_NOT_CONNECTED));
  expectTraceInOrder({"Logoff - 1\nLogoff - 2\n", "Monitor: Disconnected! Going to state 0.\n"});

  // A failed logoff leaves the server version; the link is closed all the same.
  ASSERT_EQ(uplConnect("hub", 5001, "KEY", "PASS"), UPL_CONNECT_STARTED);
  ASSERT_TRUE(waitStatus(UPL_STATUS_LOGGED_ON));
  // From here the logoff times out; the link is still closed, which makes the cumulative count of
  // closes 2.
  link().setHandler([](const fake::Exchange &e) {
    return e.opcode == 2 ? fake::Answer{HUBLINK_STATUS_TIMEOUT, 0, {}} : fake::defaultAnswer(e);
  });
  uplDisconnect();
  EXPECT_EQ(link().closes(), 2);
  EXPECT_EQ(uplGetServerVersion(), 310);
  ASSERT_TRUE(waitStatus(UPL_STATUS_NOT_CONNECTED));
}

TEST_F(Connection, DisconnectWaitsUntilTheLinkIsDown) {
  logOn();
  // The link still reports 0 for a while after it was closed.
  link().setCloseState(HUBLINK_STATE_UP);
  std::atomic<bool> down{false};
  std::thread later([&] {
    // This thread starts its 300 ms only once uplDisconnect has closed the link.
    ASSERT_TRUE(waitFor([&] { return link().closes() == 1; }));
    std::this_thread::sleep_for(300ms);
    // down is set before the state turns down, so if uplDisconnect had returned before the link
    // was down, down would still be false at the check below.
    down = true;
    link().setState(HUBLINK_STATE_DOWN);
  });
  uplDisconnect();
  EXPECT_TRUE(down);
  later.join();
}

TEST_F(Connection, LostHubLinkIsWaitedForAndTheLogonRepeated) {
  logOn();
  link().setState(HUBLINK_STATE_SETTING_UP);  // being set up again: not yet lost
  // Ten ticks give the monitor time to react; the status must stay logged on, since a link that is
  // being set up does not count as lost.
  std::this_thread::sleep_for(10 * tick());
  EXPECT_EQ(uplGetStatus(), UPL_STATUS_LOGGED_ON);
  link().setState(HUBLINK_STATE_DOWN);
  ASSERT_TRUE(waitStatus(UPL_STATUS_CONNECTING));
  // While the link is down no new logon is sent; the second logon comes only after the link is up
  // again.
  EXPECT_EQ(link().exchanges(5).size(), 1u);
  link().setState(HUBLINK_STATE_UP);
  ASSERT_TRUE(waitStatus(UPL_STATUS_LOGGED_ON));
  EXPECT_EQ(link().exchanges(5).size(), 2u);
  expectTraceInOrder({"Monitor: MUX connection lost! Going to state 1.\n",
                      "Monitor: Logon to UPL...\n", "Monitor: Connected to UPL server.\n"});
}

TEST_F(Connection, LogonClearedWhileOnlineGoesToRetryWait) {
  logOn();
  // uplDisconnect clears "logged on" after a good logoff and then closes the
  // link; while the close runs the monitor sees an online state without a
  // logon and falls back to 2 before the withdrawn request takes it to 0.
  std::atomic<bool> sawTwo{false};
  // The hook runs inside uplDisconnect's close of the link, so waiting there catches status 2
  // while the close is still running. The 5 s limit keeps a missed state from hanging the test.
  link().setCloseHook([&] { sawTwo = waitStatus(UPL_STATUS_HUB_CONNECTED, 5s); });
  uplDisconnect();
  // The hook is removed so that later closes do not wait for status 2.
  link().setCloseHook(nullptr);
  EXPECT_TRUE(sawTwo);
  ASSERT_TRUE(waitStatus(UPL_STATUS_NOT_CONNECTED));
  expectTraceInOrder({"Monitor: Logged off UPL! Going to state 5.\n",
                      "Monitor: Disconnected! Going to state 0.\n"});
}

class SelfTransaction : public Api {
 protected:
  // With a 2 ms tick the 150 ticks between self transactions take about 300 ms.
  std::chrono::milliseconds tick() const override { return 2ms; }
};

TEST_F(SelfTransaction, Answers) {
  enum Next { kStaysOnline, kRetry };
  struct Case {
    const char *name;
    fake::Answer answer;  // empty response with result 0 stands for the echo
    // When echo is set, the handler copies the request into the response, so the server answers
    // the self transaction with its own byte.
    bool echo;
    Next next;
    int status;
    const char *result;  // result trace line
    const char *line;    // line after it, or null
  } cases[] = {
      {"echo",
       {HUBLINK_STATUS_OK, 0, {}},
       true,
       kStaysOnline,
       UPL_STATUS_LOGGED_ON,
       "Monitor: Self transaction rc=0 rrc=0\n",
       nullptr},
      {"other result with the echo",
       {HUBLINK_STATUS_OK, 3, {}},
       true,
       kStaysOnline,
       UPL_STATUS_LOGGED_ON,
       "Monitor: Self transaction rc=0 rrc=3\n",
       nullptr},
      {"no answer (2)",
       {HUBLINK_STATUS_NO_LINK, 0, {}},
       false,
       kStaysOnline,
       UPL_STATUS_LOGGED_ON,
       "Monitor: Self transaction rc=2 rrc=0\n",
       nullptr},
      {"no answer (8)",
       {HUBLINK_STATUS_TIMEOUT, 0, {}},
       false,
       kStaysOnline,
       UPL_STATUS_LOGGED_ON,
       "Monitor: Self transaction rc=8 rrc=0\n",
       nullptr},
      {"logged off by the server",
       {HUBLINK_STATUS_OK, 2, {0xFF}},
       false,
       kRetry,
       UPL_STATUS_SERVER_OCCUPIED,
       "Monitor: Self transaction rc=0 rrc=2\n",
       "Monitor: UPL server, logedoff\n"},
      {"denied",
       {HUBLINK_STATUS_OK, 1, {0xFF}},
       false,
       kRetry,
       UPL_STATUS_HUB_CONNECTED,
       "Monitor: Self transaction rc=0 rrc=1\n",
       "Monitor: UPL server, denied\n"},
      {"wrong echo byte",
       {HUBLINK_STATUS_OK, 0, {0xFE}},
       false,
       kRetry,
       UPL_STATUS_SERVER_NOT_FOUND,
       "Monitor: Self transaction rc=0 rrc=0\n",
       "Monitor: Invalid self transaction\n"},
      {"echo too long",
       {HUBLINK_STATUS_OK, 0, {0xFF, 0xFF}},
       false,
       kRetry,
       UPL_STATUS_SERVER_NOT_FOUND,
       "Monitor: Self transaction rc=0 rrc=0\n",
       "Monitor: Invalid self transaction\n"},
      {"no echo",
       {HUBLINK_STATUS_OK, 0, {}},
       false,
       kRetry,
       UPL_STATUS_SERVER_NOT_FOUND,
       "Monitor: Self transaction rc=0 rrc=0\n",
       "Monitor: Invalid self transaction\n"},
      {"server not on the hub",
       {HUBLINK_STATUS_UNREACHABLE, 0, {}},
       false,
       kRetry,
       UPL_STATUS_SERVER_NOT_FOUND,
       "Monitor: Self transaction rc=10 rrc=0\n",
       "Monitor: UPL server lost\n"},
      {"other hub status",
       {5, 0, {}},
       false,
       kRetry,
       UPL_STATUS_SERVER_NOT_FOUND,
       "Monitor: Self transaction rc=5 rrc=0\n",
       "Monitor: UPL server lost\n"},
  };
  // The handler holds its own shared_ptr, so the recorded ticks stay valid for as long as any copy
  // of the handler is alive.
  struct Shared {
    std::mutex mutex;
    std::vector<unsigned long> selfs;  // the monitor's tick at each
  };
  auto shared = std::make_shared<Shared>();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    restart();
    {
      std::lock_guard lock(shared->mutex);
      shared->selfs.clear();
    }
    // c is captured by copy, so the handler does not depend on the loop variable.
    link().setHandler([shared, c](const fake::Exchange &e) {
      if (e.channel != 1 || e.opcode != 4) return fake::defaultAnswer(e);
      std::lock_guard lock(shared->mutex);
      shared->selfs.push_back(upl::testing::monitorTicks());
      fake::Answer a = c.answer;
      if (c.echo) a.response = e.request;
      return a;
    });
    logOn();
    const auto selfs = [&] {
      std::lock_guard lock(shared->mutex);
      return shared->selfs;
    };
    if (c.next == kStaysOnline) {
      // Two self transactions are needed to measure the period between them; it is exactly 150
      // ticks while the server keeps answering.
      ASSERT_TRUE(waitFor([&] { return selfs().size() >= 2; }));
      EXPECT_EQ(uplGetStatus(), UPL_STATUS_LOGGED_ON);
      EXPECT_EQ(link().exchanges(5).size(), 1u);
      const auto ticks = selfs();
      EXPECT_EQ(ticks[1] - ticks[0], 150u);
    } else {
      // Every retry row reaches its own status and then logs on again, which makes two logons in
      // all.
      ASSERT_TRUE(waitStatus(c.status));
      // Logged on again after the retry wait.
      ASSERT_TRUE(waitStatus(UPL_STATUS_LOGGED_ON));
      EXPECT_EQ(link().exchanges(5).size(), 2u);
    }
    const auto self = link().exchanges(4).at(0);
    // The self transaction sends the single byte 0xFF. The wrong echo byte, echo too long and no
    // echo rows show that the answer must be exactly that one byte.
    EXPECT_EQ(self.request, Bytes{0xFF});
    EXPECT_EQ(self.service, kService);
    EXPECT_TRUE(self.wantsResponse);
    if (c.line)
      expectTraceInOrder({"Monitor: Performing self transaction...\n", c.result, c.line});
    else
      expectTraceInOrder({"Monitor: Performing self transaction...\n", c.result});
    uplDisconnect();
  }
}

// The trace of a whole session, with the secrets hidden.
TEST_F(Api, TraceOfASession) {
  ASSERT_EQ(uplConnect("hub.example", 5001, "SECRETKEY", "SECRETPW"), UPL_CONNECT_STARTED);
  ASSERT_TRUE(waitStatus(UPL_STATUS_LOGGED_ON));
  // The test waits for the first good self transaction so that its lines come before LogLoad in
  // the trace.
  ASSERT_TRUE(waitFor([&] { return traceHas("Monitor: Self transaction rc=0 rrc=0\n"); }));
  EXPECT_EQ(uplLogLoad(), UPL_RESULT_OK);
  uplDisconnect();
  ASSERT_TRUE(waitStatus(UPL_STATUS_NOT_CONNECTED));
  // The closing lines ("Closing threads" and "UPLAPI.DLL stopped") are written at detach, so the
  // trace is only complete after this call.
  upl::detach();
  expectTraceInOrder({
      "----------------------------------------\nUPLAPI.DLL started\n",
      "uplConnect:\n-addr= [hub.example]\n-port= 5001\n-key=  [********]\n-upl=  [********]\n",
      "Monitor: Logon to UPL...\n",
      "Monitor: Connected to UPL server.\n",
      "Monitor: Protocol version 6 used.\n",
      "Monitor: Maximum frame size 1400 bytes.\n",
      "Monitor: Performing self transaction...\n",
      "Monitor: Self transaction rc=0 rrc=0\n",
      "LogLoad\nLogLoad rc=0 rrc=0\n",
      "Logoff - 1\nLogoff - 2\n",
      "Monitor: Disconnected! Going to state 0.\n",
      "Closing threads\n",
      "UPLAPI.DLL stopped\n",
  });
  const std::string t = trace();
  // Neither the key nor the password appears anywhere in the trace: uplConnect writes both as
  // asterisks.
  EXPECT_EQ(t.find("SECRET"), std::string::npos);
  // The stop line is the very last thing written.
  EXPECT_EQ(t.rfind("UPLAPI.DLL stopped\n"), t.size() - std::string("UPLAPI.DLL stopped\n").size());
}

TEST_F(Api, TraceIsAppendedAndOnlyWrittenWhenNamed) {
  upl::detach();
  upl::attach();
  upl::detach();
  const std::string t = trace();
  const std::string start = "----------------------------------------\nUPLAPI.DLL started\n";
  // Each attach and detach pair appends its own start and stop block to the file; the first block
  // comes from SetUp's attach and the detach above.
  EXPECT_EQ(t, start + "Closing threads\nUPLAPI.DLL stopped\n" + start +
                   "Closing threads\nUPLAPI.DLL stopped\n");

  std::filesystem::remove(trace_);
  ::unsetenv("UPLAPI_TRACE");
  // Without UPLAPI_TRACE set, attach and detach write no trace file at all.
  upl::attach();
  upl::detach();
  EXPECT_FALSE(std::filesystem::exists(trace_));
}

}  // namespace
}  // namespace apitest
