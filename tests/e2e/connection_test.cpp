// The API library over the real hub link against the simulated hub and server,
// with the monitor's tick shortened to 10 ms (self transaction every 1.5 s,
// retry after 0.5 s).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "e2e_fixture.h"

namespace {

using namespace e2e;

using Connection = EndToEnd;

TEST_F(Connection, LogsOnThroughTheHubAndServesRequests) {
  startSim();
  StatusTrail trail;
  ASSERT_EQ(connect(), UPL_CONNECT_STARTED);
  ASSERT_TRUE(waitFor([&] { return trail.saw(UPL_STATUS_LOGGED_ON); }));
  // The sampler may miss a status that lasts only a tick on a busy machine,
  // but never sees one out of order; the trace shows every step.
  const std::vector<int> seen = trail.seen();
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  for (int s : seen)
    EXPECT_TRUE(s == UPL_STATUS_NOT_CONNECTED || s == UPL_STATUS_CONNECTING ||
                s == UPL_STATUS_LOGGING_ON || s == UPL_STATUS_LOGGED_ON)
        << s;
  EXPECT_EQ(seen.back(), UPL_STATUS_LOGGED_ON);
  EXPECT_EQ(uplGetServerVersion(), 310);
  EXPECT_EQ(uplLogLoad(), UPL_RESULT_OK);
  EXPECT_EQ(uplLogClear(), UPL_RESULT_OK);
  EXPECT_EQ(connect(), UPL_CONNECT_ALREADY_OPEN);

  uplDisconnect();
  EXPECT_EQ(uplGetServerVersion(), -1);
  EXPECT_TRUE(waitStatus(UPL_STATUS_NOT_CONNECTED, 1s));

  const std::string t = trace();
  const std::size_t logon = t.find("Monitor: Logon to UPL...\n");
  EXPECT_NE(logon, std::string::npos);
  EXPECT_NE(t.find("Monitor: Connected to UPL server.\n", logon), std::string::npos);
  EXPECT_NE(t.find("Monitor: Protocol version 6 used.\n"), std::string::npos);
  EXPECT_NE(t.find("LogLoad rc=0 rrc=0\n"), std::string::npos);
  EXPECT_NE(t.find("Logoff - 2\n"), std::string::npos);
  // Neither the login password nor the hub key is ever written.
  EXPECT_EQ(t.find("QZX"), std::string::npos);
  EXPECT_EQ(t.find("5E17C0A9"), std::string::npos);
}

TEST_F(Connection, RefusedLogonsAreFinal) {
  struct Case {
    const char *name;
    const char *command;  // sent to the simulator before connecting
    const char *password;
    int status;
    int serverVersion;
  } cases[] = {
      {"wrong password", "", "WRONG", UPL_STATUS_WRONG_PASSWORD, -1},
      {"monitor blocked (1)", "refuse 1", "QZX", UPL_STATUS_REFUSED, -1},
      {"monitor blocked (5)", "refuse 5", "QZX", UPL_STATUS_REFUSED, -1},
      {"protocol version 2", "protocol 2", "QZX", UPL_STATUS_REFUSED, 310},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    startSim();
    if (*c.command) command(c.command);
    ASSERT_EQ(connect(c.password), UPL_CONNECT_STARTED);
    ASSERT_TRUE(waitStatus(c.status));
    EXPECT_EQ(uplGetServerVersion(), c.serverVersion);
    // Longer than a retry wait: the refusal stands until the caller disconnects.
    StatusTrail trail;
    std::this_thread::sleep_for(800ms);
    EXPECT_EQ(trail.seen(), std::vector<int>{c.status});
    uplDisconnect();
    ASSERT_TRUE(waitStatus(UPL_STATUS_NOT_CONNECTED, 1s));
    sim_->stop();
    sim_.reset();
  }
}

TEST_F(Connection, FullServerIsRetriedUntilItTakesTheLogon) {
  startSim();
  command("refuse 3");
  ASSERT_EQ(connect(), UPL_CONNECT_STARTED);
  ASSERT_TRUE(waitStatus(UPL_STATUS_SERVER_OCCUPIED));
  // A new logon after the retry wait (0.5 s with the short tick) is refused again.
  const auto refusals = [&] {
    const std::string t = trace();
    std::size_t n = 0;
    for (std::size_t at = t.find("Monitor: UPL server full.\n"); at != std::string::npos;
         at = t.find("Monitor: UPL server full.\n", at + 1))
      ++n;
    return n;
  };
  ASSERT_TRUE(waitFor([&] { return refusals() >= 2; }, 5s)) << "no new logon after the retry wait";
  ASSERT_TRUE(waitStatus(UPL_STATUS_SERVER_OCCUPIED));
  command("refuse off");
  ASSERT_TRUE(waitStatus(UPL_STATUS_LOGGED_ON));
}

TEST_F(Connection, ServerDetachedFromTheHub) {
  startSim();
  command("detach");
  ASSERT_EQ(connect(), UPL_CONNECT_STARTED);
  ASSERT_TRUE(waitStatus(UPL_STATUS_SERVER_NOT_FOUND));
  EXPECT_EQ(uplLogLoad(), UPL_RESULT_UNREACHABLE);
  command("attach");
  ASSERT_TRUE(waitStatus(UPL_STATUS_LOGGED_ON));

  // Detached while logged on: the next self transaction finds the server gone.
  command("detach");
  ASSERT_TRUE(waitStatus(UPL_STATUS_SERVER_NOT_FOUND, 5s));
  command("attach");
  ASSERT_TRUE(waitStatus(UPL_STATUS_LOGGED_ON, 5s));
}

TEST_F(Connection, LostHubLinkIsRestored) {
  startSim();
  ASSERT_EQ(connect(), UPL_CONNECT_STARTED);
  ASSERT_TRUE(waitStatus(UPL_STATUS_LOGGED_ON));
  StatusTrail trail;
  command("drop");
  ASSERT_TRUE(waitFor([&] { return trail.saw(UPL_STATUS_CONNECTING); }, 5s));
  ASSERT_TRUE(waitStatus(UPL_STATUS_LOGGED_ON));
  EXPECT_EQ(uplLogLoad(), UPL_RESULT_OK);
}

TEST_F(Connection, MaximumFrameSizeFollowsTheHub) {
  struct Case {
    const char *name;
    bool query;
    uint16_t size;
    const char *line;
  } cases[] = {
      {"hub answers 0", true, 0, "Monitor: Maximum frame size 512 bytes.\n"},
      {"hub answers its own size", true, 1400, "Monitor: Maximum frame size 1400 bytes.\n"},
      {"hub without the query", false, 1400, "Monitor: Maximum frame size 480 bytes.\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    upl::sim::Options options;
    options.frameQuery = c.query;
    options.frameSize = c.size;
    startSim(options);
    ASSERT_EQ(connect(), UPL_CONNECT_STARTED);
    ASSERT_TRUE(waitStatus(UPL_STATUS_LOGGED_ON));
    EXPECT_NE(trace().find(c.line), std::string::npos) << trace();
    uplDisconnect();
    ASSERT_TRUE(waitStatus(UPL_STATUS_NOT_CONNECTED, 1s));
    std::filesystem::resize_file(trace_, 0);
    sim_->stop();
    sim_.reset();
  }
}

TEST_F(Connection, WrongHubKeyNeverBringsTheLinkUp) {
  startSim();
  StatusTrail trail;
  ASSERT_EQ(connect("QZX", "0BADC0DE"), UPL_CONNECT_STARTED);
  ASSERT_TRUE(waitStatus(UPL_STATUS_CONNECTING));
  std::this_thread::sleep_for(2500ms);  // more than two reconnect attempts
  EXPECT_EQ(trail.seen(), (std::vector<int>{UPL_STATUS_NOT_CONNECTED, UPL_STATUS_CONNECTING}));
  EXPECT_EQ(uplLogLoad(), UPL_RESULT_NO_LINK);
  EXPECT_EQ(trace().find("0BADC0DE"), std::string::npos);
}

TEST_F(Connection, ConcurrentRequestsWhileTheSelfTransactionRuns) {
  startSim();
  ASSERT_EQ(connect(), UPL_CONNECT_STARTED);
  ASSERT_TRUE(waitStatus(UPL_STATUS_LOGGED_ON));
  std::atomic<int> failures{0}, done{0};
  std::vector<std::thread> threads;
  const auto until = std::chrono::steady_clock::now() + 3500ms;  // two self transactions
  for (int i = 0; i < 4; ++i)
    threads.emplace_back([&] {
      while (std::chrono::steady_clock::now() < until) {
        if (uplLogLoad() != 0) ++failures;
        ++done;
      }
    });
  StatusTrail trail;
  for (auto &t : threads) t.join();
  EXPECT_EQ(failures, 0);
  EXPECT_GT(done, 0);
  EXPECT_EQ(trail.seen(), std::vector<int>{UPL_STATUS_LOGGED_ON});
  EXPECT_NE(trace().find("Monitor: Self transaction rc=0 rrc=0\n"), std::string::npos);
}

TEST_F(Connection, LoggedOffByTheServer) {
  startSim();
  ASSERT_EQ(connect(), UPL_CONNECT_STARTED);
  ASSERT_TRUE(waitStatus(UPL_STATUS_LOGGED_ON));
  command("logoff");
  // The next self transaction is answered 2: server occupied, and a new logon later.
  ASSERT_TRUE(waitStatus(UPL_STATUS_SERVER_OCCUPIED, 5s));
  ASSERT_TRUE(waitStatus(UPL_STATUS_LOGGED_ON, 5s));
}

}  // namespace
