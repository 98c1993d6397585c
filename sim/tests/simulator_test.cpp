// End-to-end tests of the simulated hub and server through a raw socket client.
// Byte vectors are written by hand from the frame and message tables.
#include "sim/simulator.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <mutex>
#include <thread>

#include "test_client.h"

namespace upl::sim::test {
namespace {

constexpr uint32_t kTime = 0x61A2B3C4;  // the fixed clock of these tests
// kTimeBytes is kTime in little-endian order, the form each log line's u32 time takes on the wire
// because the clock is fixed.
constexpr uint8_t kTimeBytes[4] = {0xC4, 0xB3, 0xA2, 0x61};


// Log message bytes for the given texts, all at kTime.
Bytes logData(std::initializer_list<std::string> texts) {
  // Each text becomes u32 time, its bytes and a NUL, all concatenated. For example, {"ab"} gives
  // C4 B3 A2 61 'a' 'b' 00, which is seven bytes.
  Bytes b;
  for (const std::string &t : texts) {
    b.insert(b.end(), kTimeBytes, kTimeBytes + 4);
    b.insert(b.end(), t.begin(), t.end());
    b.push_back(0);
  }
  return b;
}

// Starts a simulator on a free port with a fixed clock, records its trace output and opens raw
// clients to it.
class SimTest : public ::testing::Test {
 protected:
  void start(Options o = {}) {
    // Any earlier simulator is stopped before it is replaced, so a test that loops over cases gets
    // a fresh simulator for each one.
    if (sim) sim->stop();
    o.port = 0;
    o.clock = [] { return kTime; };
    // The callback appends to traced under traceMutex. Tests lock the same mutex before reading
    // traced while the simulator is still running.
    o.trace = [this](std::string_view text) {
      std::lock_guard lock(traceMutex);
      traced.emplace_back(text);
    };
    sim = std::make_unique<Simulator>(o);
    sim->start();
  }

  // A client past AUTH_OK, logged on when asked.
  std::unique_ptr<RawClient> client(bool logOn = true, const std::string &password = "QZX") {
    // sim->port() reports the port actually bound, because start set the option to 0. The
    // handshake uses the same key as the fixture's other clients, and logon uses the default
    // password QZX unless a password is passed.
    auto c = std::make_unique<RawClient>(sim->port());
    EXPECT_EQ(c->handshake("5E17C0A9"), wire::Type::AuthOk);
    if (logOn) {
      auto r = c->server(5, logonRequest(password));
      EXPECT_TRUE(r && r->hubStatus == HUBLINK_STATUS_OK && r->serverResult == 0);
    }
    return c;
  }

  void TearDown() override {
    if (sim) sim->stop();
  }

  std::unique_ptr<Simulator> sim;
  std::mutex traceMutex;
  std::vector<std::string> traced;
};

// For both settings of frameQuery, this checks HELLO's layout, that each connection gets its own
// nonce, and how the hub answers right and wrong proofs. Afterwards it checks that the hub key
// never reached the trace.
TEST_F(SimTest, HandshakeSendsHelloAndChecksTheProof) {
  for (bool frameQuery : {true, false}) {
    SCOPED_TRACE(frameQuery ? "frame query on" : "frame query off");
    Options o;
    o.frameQuery = frameQuery;
    start(o);
    RawClient a(sim->port()), b(sim->port());
    auto helloA = a.readRaw(), helloB = b.readRaw();
    ASSERT_TRUE(helloA && helloB);
    // u32 length 21, type 1, u16 version 1, u16 features, 16 nonce bytes.
    ASSERT_EQ(helloA->size(), 25u);
    // The u32 length 21 counts type 1 + version 2 + features 2 + nonce 16, which makes 25 bytes
    // with the length field. The first features byte is 1 only when the frame query is on.
    EXPECT_EQ(Bytes(helloA->begin(), helloA->begin() + 9),
              (Bytes{21, 0, 0, 0, 0x01, 1, 0, uint8_t(frameQuery ? 1 : 0), 0}));
    EXPECT_NE(Bytes(helloA->begin() + 9, helloA->end()), Bytes(helloB->begin() + 9, helloB->end()))
        << "each connection gets its own nonce";

    // Right key: AUTH_OK (u32 1, type 3).
    const Bytes nonceA(helloA->begin() + 9, helloA->end());
    wire::Auth auth;
    // The proof is computed from the hub key and this connection's own nonce, so a nonce copied
    // from another connection would not match.
    Bytes proof = hmacSha256("5E17C0A9", nonceA);
    std::copy(proof.begin(), proof.end(), auth.proof.begin());
    a.send(auth);
    EXPECT_EQ(a.readRaw(), (Bytes{1, 0, 0, 0, 0x03}));

    // Wrong key: AUTH_FAIL (u32 1, type 4), then the hub closes.
    const Bytes nonceB(helloB->begin() + 9, helloB->end());
    // The key differs from the hub's in its last character only, so the proof must fail.
    proof = hmacSha256("5E17C0A8", nonceB);
    std::copy(proof.begin(), proof.end(), auth.proof.begin());
    b.send(auth);
    EXPECT_EQ(b.readRaw(), (Bytes{1, 0, 0, 0, 0x04}));
    EXPECT_TRUE(b.waitClosed());
    // Only connection a is left once b closes. The count is polled because the hub may notice the
    // close later.
    EXPECT_TRUE(eventually([&] { return sim->clients() == 1; }));
  }
  std::lock_guard lock(traceMutex);
  for (const std::string &line : traced) EXPECT_EQ(line.find("5E17C0A9"), std::string::npos) << line;
}

TEST_F(SimTest, AnswersTheFrameSizeQuery) {
  const Bytes service = {0x71, 0x86, 0xA9, 0x00};
  struct Case {
    const char *name;
    bool frameQuery;
    uint16_t size;
    const char *command;  // applied before the query, or null
    Bytes request;
    // A RESULT frame is u32 length, type 0x11, the exchange in little-endian order (04 03 02 01),
    // u16 hub status, u16 server result, u16 data length and then the data. So length 11 means no
    // data. The size 1024 = 0x0400 is sent as 00 04, and 480 = 0x01E0 as E0 01. Hub status 3
    // answers an unknown or disabled service.
    Bytes expected;  // the RESULT frame of exchange 0x01020304
  } cases[] = {
      {"1024", true, 1024, nullptr, service, {13, 0, 0, 0, 0x11, 4, 3, 2, 1, 0, 0, 0, 0, 2, 0, 0x00, 0x04}},
      {"0", true, 0, nullptr, service, {13, 0, 0, 0, 0x11, 4, 3, 2, 1, 0, 0, 0, 0, 2, 0, 0x00, 0x00}},
      {"set to 480", true, 1024, "frame-size 480", service, {13, 0, 0, 0, 0x11, 4, 3, 2, 1, 0, 0, 0, 0, 2, 0, 0xE0, 0x01}},
      {"disabled: no such service", false, 1024, nullptr, service, {11, 0, 0, 0, 0x11, 4, 3, 2, 1, 3, 0, 0, 0, 0, 0}},
      {"turned off", true, 1024, "frame-query off", service, {11, 0, 0, 0, 0x11, 4, 3, 2, 1, 3, 0, 0, 0, 0, 0}},
      {"other service", true, 1024, nullptr, {1, 2, 3, 4}, {11, 0, 0, 0, 0x11, 4, 3, 2, 1, 3, 0, 0, 0, 0, 0}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Options o;
    o.frameQuery = c.frameQuery;
    o.frameSize = c.size;
    start(o);
    if (c.command) {
      ASSERT_EQ(sim->command(c.command).substr(0, 2), "ok");
    }
    auto cl = client(false);
    // Each case uses a client that has not logged on, which shows the hub answers this query
    // without any logon to the server.
    cl->send(wire::Transact{0x01020304, 0, 0, 11, c.request});
    EXPECT_EQ(cl->readRaw(), c.expected);
  }
}

// Each case starts with password Secret-pw, applies its control commands and sends one logon
// request. The accepted answer carries 4 data bytes: 310 = 0x0136 as 36 01, then protocol 6 and an
// unused byte. Version -2 becomes FE FF. Refusals and bad passwords set only the server result, at
// offset 11.
TEST_F(SimTest, LogonAnswers) {
  struct Case {
    const char *name;
    std::vector<std::string> commands;
    Bytes request;
    Bytes expected;  // the RESULT frame of exchange 0x01020304
  } cases[] = {
      // result 0 with i16 server version 310, protocol 6, one unused byte
      {"accepted", {}, logonRequest("Secret-pw"),
       {15, 0, 0, 0, 0x11, 4, 3, 2, 1, 0, 0, 0, 0, 4, 0, 0x36, 0x01, 0x06, 0x00}},
      {"versions set by control", {"version -2", "protocol 2"}, logonRequest("Secret-pw"),
       {15, 0, 0, 0, 0x11, 4, 3, 2, 1, 0, 0, 0, 0, 4, 0, 0xFE, 0xFF, 0x02, 0x00}},
      {"wrong password", {}, logonRequest("Secret-px"), {11, 0, 0, 0, 0x11, 4, 3, 2, 1, 0, 0, 2, 0, 0, 0}},
      {"password prefix", {}, logonRequest("Secret-p"), {11, 0, 0, 0, 0x11, 4, 3, 2, 1, 0, 0, 2, 0, 0, 0}},
      {"password longer", {}, logonRequest("Secret-pwX"), {11, 0, 0, 0, 0x11, 4, 3, 2, 1, 0, 0, 2, 0, 0, 0}},
      {"refuse 1", {"refuse 1"}, logonRequest("Secret-pw"), {11, 0, 0, 0, 0x11, 4, 3, 2, 1, 0, 0, 1, 0, 0, 0}},
      {"refuse 5", {"refuse 5"}, logonRequest("Secret-pw"), {11, 0, 0, 0, 0x11, 4, 3, 2, 1, 0, 0, 5, 0, 0, 0}},
      {"refuse 3 (full)", {"refuse 3"}, logonRequest("Secret-pw"), {11, 0, 0, 0, 0x11, 4, 3, 2, 1, 0, 0, 3, 0, 0, 0}},
      {"refuse off again", {"refuse 5", "refuse off"}, logonRequest("Secret-pw"),
       {15, 0, 0, 0, 0x11, 4, 3, 2, 1, 0, 0, 0, 0, 4, 0, 0x36, 0x01, 0x06, 0x00}},
      {"request too short", {}, Bytes(21, 6), {11, 0, 0, 0, 0x11, 4, 3, 2, 1, 0, 0, 10, 0, 0, 0}},
      {"unknown first byte", {}, Bytes{7, 'S', 'e', 'c', 'r', 'e', 't', '-', 'p', 'w', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
       {11, 0, 0, 0, 0x11, 4, 3, 2, 1, 0, 0, 10, 0, 0, 0}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Options o;
    o.password = "Secret-pw";
    start(o);
    for (const std::string &cmd : c.commands) ASSERT_EQ(sim->command(cmd).substr(0, 2), "ok") << cmd;
    auto cl = client(false);
    cl->send(wire::Transact{0x01020304, 1, 11110001, 5, c.request});
    EXPECT_EQ(cl->readRaw(), c.expected);
    // Byte 11 is the low byte of the server result, and every result in the table fits in one
    // byte, so a zero there means the logon succeeded.
    EXPECT_EQ(sim->loggedOnClient().has_value(), c.expected[11] == 0);
    // Every outcome is in the server log, never with the password.
    const auto lines = sim->logLines();
    ASSERT_GE(lines.size(), 2u);
    // Beyond the startup line, the newest line must report client 1's logon outcome, whether it
    // was accepted or not.
    EXPECT_EQ(lines.back().rfind("client 1 log", 0), 0u) << lines.back();
    // Every password in the table starts with "Secret-p", so searching for that prefix catches the
    // real password and each wrong one.
    for (const std::string &line : lines) EXPECT_EQ(line.find("Secret-p"), std::string::npos) << line;
  }
  std::lock_guard lock(traceMutex);
  for (const std::string &line : traced) EXPECT_EQ(line.find("Secret-p"), std::string::npos) << line;
}

TEST_F(SimTest, OneClientAtATime) {
  start();
  auto first = client();
  auto second = client(false);
  // Only one client may be logged on at a time. A second client's logon gets kServerFull, while a
  // repeat logon by the holder succeeds.
  EXPECT_EQ(second->server(5, logonRequest("QZX"))->serverResult, result::kServerFull);
  EXPECT_EQ(first->server(5, logonRequest("QZX"))->serverResult, 0) << "the logged-on client may log on again";

  // Logoff frees the server; a second logoff is harmless.
  EXPECT_EQ(first->server(2)->serverResult, 0);
  EXPECT_EQ(first->server(2)->serverResult, 0);
  EXPECT_EQ(second->server(5, logonRequest("QZX"))->serverResult, 0);
  // After it logs off, opcode 18 from the first client is refused as not logged on.
  EXPECT_EQ(first->server(18, Bytes(8, 0xFF))->serverResult, result::kNotLoggedOn);

  // A logged-on client whose link drops is logged off.
  const auto secondId = sim->loggedOnClient();
  ASSERT_TRUE(secondId);
  second.reset();
  EXPECT_TRUE(eventually([&] { return !sim->loggedOnClient(); }));
  EXPECT_EQ(first->server(5, logonRequest("QZX"))->serverResult, 0);
  const auto lines = sim->logLines();
  // The log names the dropped client by the id it had while logged on.
  EXPECT_NE(std::find(lines.begin(), lines.end(), "client " + std::to_string(*secondId) + " lost its hub link, logged off"),
            lines.end());
}

// Before logon, opcode 4 reports kLoggedOff and other known opcodes report kNotLoggedOn. An
// unknown opcode gets kUnknownOpcode whether or not the client is logged on.
TEST_F(SimTest, SelfTransactionAndRequestsWithoutLogon) {
  start();
  auto cl = client(false);
  // Not logged on: the self transaction says "logged off", other requests "not logged on".
  EXPECT_EQ(cl->server(4, {0xFF})->serverResult, result::kLoggedOff);
  EXPECT_EQ(cl->server(18, Bytes(8, 0xFF))->serverResult, result::kNotLoggedOn);
  EXPECT_EQ(cl->server(16)->serverResult, result::kNotLoggedOn);
  EXPECT_EQ(cl->server(99)->serverResult, result::kUnknownOpcode);

  ASSERT_EQ(cl->server(5, logonRequest("QZX"))->serverResult, 0);
  cl->send(wire::Transact{0x0A0B0C0D, 1, 11110001, 4, {0xFF}});
  // Echo: result 0, the request byte back.
  EXPECT_EQ(cl->readRaw(), (Bytes{12, 0, 0, 0, 0x11, 0x0D, 0x0C, 0x0B, 0x0A, 0, 0, 0, 0, 1, 0, 0xFF}));
  auto echo = cl->server(4, {1, 2, 3});
  EXPECT_EQ(echo->response, (Bytes{1, 2, 3}));
  EXPECT_EQ(cl->server(99)->serverResult, result::kUnknownOpcode);

  // deny on makes the server refuse requests with kRefused and no data. deny off restores normal
  // echoes.
  ASSERT_EQ(sim->command("deny on").substr(0, 2), "ok");
  auto denied = cl->server(4, {0xFF});
  EXPECT_EQ(denied->serverResult, result::kRefused);
  EXPECT_TRUE(denied->response.empty());
  ASSERT_EQ(sim->command("deny off").substr(0, 2), "ok");
  EXPECT_EQ(cl->server(4, {0xFF})->serverResult, 0);

  // The server logs the client off.
  EXPECT_EQ(sim->command("logoff").substr(0, 2), "ok");
  // The second logoff command fails because nobody is logged on any more.
  EXPECT_EQ(sim->command("logoff").substr(0, 5), "error");
  EXPECT_EQ(cl->server(4, {0xFF})->serverResult, result::kLoggedOff);
  EXPECT_EQ(cl->server(18, Bytes(8, 0xFF))->serverResult, result::kNotLoggedOn);
  EXPECT_EQ(cl->server(5, logonRequest("QZX"))->serverResult, 0);
  EXPECT_EQ(cl->server(4, {0xFF})->serverResult, 0);
}

TEST_F(SimTest, DetachedServerIsUnreachable) {
  start();
  auto cl = client();
  ASSERT_EQ(cl->server(18, Bytes(8, 0xFF))->serverResult, 0);
  // The push from the log load is consumed here, so the later pushes seen after attach are only
  // the lines written from the detach onward.
  auto loaded = cl->nextPush();
  ASSERT_TRUE(loaded);

  ASSERT_EQ(sim->command("detach"), "ok detached");
  cl->send(wire::Transact{0x01020304, 1, 11110001, 4, {0xFF}});
  // Hub status 10, no server result, no data.
  EXPECT_EQ(cl->readRaw(), (Bytes{11, 0, 0, 0, 0x11, 4, 3, 2, 1, 10, 0, 0, 0, 0, 0}));
  EXPECT_EQ(cl->server(5, logonRequest("QZX"))->hubStatus, HUBLINK_STATUS_UNREACHABLE);
  ASSERT_EQ(sim->command("log while detached"), "ok logged");
  // The hub itself still answers.
  EXPECT_EQ(cl->transact(0, 0, 11, {0x71, 0x86, 0xA9, 0x00})->hubStatus, HUBLINK_STATUS_OK);

  ASSERT_EQ(sim->command("attach"), "ok attached");
  auto self = cl->server(4, {0xFF});
  EXPECT_EQ(self->hubStatus, HUBLINK_STATUS_OK);
  EXPECT_EQ(self->serverResult, 0) << "the logon outlives a detach";
  // Lines written while detached reach the client once the server is back.
  for (const char *text : {"server detached from the hub", "while detached", "server attached to the hub"}) {
    SCOPED_TRACE(text);
    auto push = cl->nextPush();
    ASSERT_TRUE(push);
    EXPECT_EQ(push->messageType, 17);
    EXPECT_EQ(push->data, logData({text}));
  }
}

// This checks that opcode 18 answers first and then pushes the whole log, that new lines are
// pushed live, that opcode 16 clears the log, and that a client gets no lines between logoff and
// its next load.
TEST_F(SimTest, LogLoadAddAndClear) {
  start();
  auto cl = client();
  // The answer comes first, then the whole log as type 17.
  cl->send(wire::Transact{0x01020304, 1, 11110001, 18, Bytes(8, 0xFF)});
  // The load's answer is result 0 with no data. The log push only follows it.
  EXPECT_EQ(cl->readRaw(), (Bytes{11, 0, 0, 0, 0x11, 4, 3, 2, 1, 0, 0, 0, 0, 0, 0}));
  const Bytes data = logData({"server started, server version 310, protocol version 6", "client 1 logged on"});
  ASSERT_LT(data.size(), 200u);
  // A PUSH frame is u32 length, type 0x20, sender, u32 exchange handle, channel byte, u16 message
  // type, u16 data length and then the data, so its length is 14 + data. Only the low length bytes
  // are written here, which is why data is asserted to be under 200 bytes.
  Bytes push = {uint8_t(14 + data.size()), 0, 0, 0, 0x20,
                0x71, 0x86, 0xA9, 0x00,  // sender: the service number
                1, 0, 0, 0,              // exchange handle: the first push
                1,                       // channel
                17, 0,                   // message type
                uint8_t(data.size()), 0};
  push.insert(push.end(), data.begin(), data.end());
  EXPECT_EQ(cl->readRaw(), push);

  // A new line is pushed as it happens.
  ASSERT_EQ(sim->command("log hello world"), "ok logged");
  auto line = cl->nextPush();
  ASSERT_TRUE(line);
  EXPECT_EQ(line->messageType, 17);
  EXPECT_EQ(line->data, logData({"hello world"}));

  // Clear: result 0, type 16 with no data, then the line saying so.
  EXPECT_EQ(cl->server(16)->serverResult, 0);
  auto cleared = cl->nextPush();
  ASSERT_TRUE(cleared);
  EXPECT_EQ(cleared->messageType, 16);
  EXPECT_TRUE(cleared->data.empty());
  auto after = cl->nextPush();
  ASSERT_TRUE(after);
  EXPECT_EQ(after->data, logData({"log cleared by client 1"}));
  // Clearing removes every earlier line, and the clear itself becomes the first new line.
  EXPECT_EQ(sim->logLines(), std::vector<std::string>{"log cleared by client 1"});

  // After logging off, the client gets no more lines; its next load starts over.
  ASSERT_EQ(cl->server(2)->serverResult, 0);
  ASSERT_EQ(sim->command("log unseen"), "ok logged");
  ASSERT_EQ(cl->server(5, logonRequest("QZX"))->serverResult, 0);
  ASSERT_EQ(cl->server(18, Bytes(8, 0xFF))->serverResult, 0);
  auto reload = cl->nextPush();
  ASSERT_TRUE(reload);
  // The reload holds every line since the clear, including the one logged while the client was
  // logged off and the new logon.
  EXPECT_EQ(reload->data, logData({"log cleared by client 1", "client 1 logged off", "unseen", "client 1 logged on"}));
}

// This logs six lines of 1500 characters and one of 5000, then checks that the load splits them
// into messages of whole lines and that the long line was cut.
TEST_F(SimTest, LongLogIsSplitIntoWholeLines) {
  start();
  auto cl = client();
  for (char c = 'a'; c <= 'f'; ++c) ASSERT_EQ(sim->command("log " + std::string(1500, c)), "ok logged");
  ASSERT_EQ(sim->command("log " + std::string(5000, 'z')), "ok logged");
  const auto expected = sim->logLines();
  // Each message holds at most 4096 bytes, so a line's text is limited to 4096 - 4 - 1 = 4091
  // bytes.
  ASSERT_EQ(expected.back(), std::string(4091, 'z')) << "a line too long for a message is cut";

  ASSERT_EQ(cl->server(18, Bytes(8, 0xFF))->serverResult, 0);
  std::vector<std::string> texts;
  std::vector<std::size_t> sizes;
  // Pushes are read until as many line texts have been recovered as the log holds.
  while (texts.size() < expected.size()) {
    auto push = cl->nextPush();
    ASSERT_TRUE(push);
    ASSERT_EQ(push->messageType, 17);
    ASSERT_LE(push->data.size(), 4096u);
    sizes.push_back(push->data.size());
    // Split: u32 time, text up to the NUL; a message ends on a line's NUL.
    std::size_t at = 0;
    while (at < push->data.size()) {
      // A line needs at least 5 bytes, its time and a NUL. Running past the end would mean a line
      // was split across messages.
      ASSERT_LE(at + 5, push->data.size());
      EXPECT_EQ(Bytes(push->data.begin() + at, push->data.begin() + at + 4), Bytes(kTimeBytes, kTimeBytes + 4));
      at += 4;
      auto nul = std::find(push->data.begin() + at, push->data.end(), 0);
      ASSERT_NE(nul, push->data.end());
      texts.emplace_back(push->data.begin() + at, nul);
      at = nul - push->data.begin() + 1;
    }
  }
  EXPECT_EQ(texts, expected);
  // 2 short lines and two of 1505 bytes; then 2 x 1505; then 2 x 1505; then the cut line.
  ASSERT_EQ(sizes.size(), 4u);
  // Each 1500-character line takes 4 + 1500 + 1 = 1505 bytes, and three of them (4515) exceed
  // 4096. So the first message holds the two startup lines plus a and b, then c+d and e+f take
  // 3010 bytes each, and the cut line takes 4096 on its own.
  EXPECT_EQ(sizes[1], 3010u);
  EXPECT_EQ(sizes[2], 3010u);
  EXPECT_EQ(sizes[3], 4096u);
}

TEST_F(SimTest, DropClosesEveryClientLink) {
  start();
  auto a = client();
  auto b = client(false);
  EXPECT_EQ(sim->clients(), 2u);
  // The drop command closes both links, whether or not they are logged on, and frees the logon.
  EXPECT_EQ(sim->command("drop"), "ok dropped 2 client link(s)");
  EXPECT_TRUE(a->waitClosed());
  EXPECT_TRUE(b->waitClosed());
  EXPECT_EQ(sim->clients(), 0u);
  EXPECT_FALSE(sim->loggedOnClient());
  auto c = client();
  EXPECT_TRUE(sim->loggedOnClient());
}

TEST_F(SimTest, DelayedAnswersDoNotHoldUpTheHub) {
  start();
  auto cl = client();
  // With a 3000 ms delay, the server's answer to exchange 1 is held. The hub's own answer to
  // exchange 2 and the PONG still arrive first, in the order they were sent.
  ASSERT_EQ(sim->command("delay 3000"), "ok delay 3000 ms");
  cl->send(wire::Transact{1, 1, 11110001, 4, {0xFF}});
  cl->send(wire::Transact{2, 0, 0, 11, {0x71, 0x86, 0xA9, 0x00}});
  cl->send(wire::Ping{});
  auto first = cl->read();
  ASSERT_TRUE(first && std::holds_alternative<wire::Result>(*first));
  EXPECT_EQ(std::get<wire::Result>(*first).exchange, 2u) << "the hub's own answer is not delayed";
  auto pong = cl->read();
  ASSERT_TRUE(pong);
  EXPECT_TRUE(std::holds_alternative<wire::Pong>(*pong));
  auto late = cl->waitResult(1);
  ASSERT_TRUE(late);
  EXPECT_EQ(late->response, Bytes{0xFF});

  // A link that drops while an answer is delayed leaves the server logged off.
  cl->send(wire::Transact{3, 1, 11110001, 2, {}});
  // The logoff request is still pending in the delay when the link closes. Afterwards the server
  // must be left with no client and nobody logged on.
  cl.reset();
  EXPECT_TRUE(eventually([&] { return sim->clients() == 0 && !sim->loggedOnClient(); }));
  ASSERT_EQ(sim->command("delay 0"), "ok delay 0 ms");
  auto next = client();
  EXPECT_TRUE(sim->loggedOnClient());
}

TEST_F(SimTest, SwallowedExchangesAreNeverAnswered) {
  start();
  auto cl = client();
  // With swallow on, server transactions get no answer at all, while the hub's service still
  // answers.
  ASSERT_EQ(sim->command("swallow on"), "ok swallow on");
  cl->send(wire::Transact{1, 1, 11110001, 4, {0xFF}});
  cl->send(wire::Transact{2, 0, 0, 11, {0x71, 0x86, 0xA9, 0x00}});
  auto hub = cl->read();
  ASSERT_TRUE(hub && std::holds_alternative<wire::Result>(*hub));
  EXPECT_EQ(std::get<wire::Result>(*hub).exchange, 2u);
  ASSERT_EQ(sim->command("swallow off"), "ok swallow off");
  cl->send(wire::Transact{3, 1, 11110001, 4, {0xFF}});
  auto answer = cl->read();
  ASSERT_TRUE(answer && std::holds_alternative<wire::Result>(*answer));
  // Exchange 3 is the first answer after swallow off, which shows exchange 1 was dropped and not
  // held back.
  EXPECT_EQ(std::get<wire::Result>(*answer).exchange, 3u) << "exchange 1 stays unanswered";
}

TEST_F(SimTest, ProtocolErrorsCloseTheConnection) {
  // The frame length 17 covers three request bytes, while the request's own u16 length field says
  // 5.
  const Bytes transactShort = {17, 0, 0, 0, 0x10, 1, 0, 0, 0, 1, 0x71, 0x86, 0xA9, 0, 4, 0, 5, 0, 0xFF, 0xFF, 0xFF};
  struct Case {
    const char *name;
    bool authenticate;
    Bytes bytes;
  } cases[] = {
      {"length 0", true, {0, 0, 0, 0}},
      {"length over 65536", true, {0x01, 0x00, 0x01, 0x00, 0x10}},
      {"unknown type", true, {1, 0, 0, 0, 0x7F}},
      {"request length disagrees", true, transactShort},
      {"PUSH from a client", true, {14, 0, 0, 0, 0x20, 1, 0, 0, 0, 1, 0, 0, 0, 1, 17, 0, 0, 0}},
      {"HELLO from a client", true, wire::encode(wire::Hello{})},
      {"second AUTH", true, wire::encode(wire::Auth{})},
      {"TRANSACT before AUTH", false, wire::encode(wire::Transact{1, 0, 0, 11, {0x71, 0x86, 0xA9, 0x00}})},
  };
  // One simulator serves every case, so each case must leave zero clients and nobody logged on for
  // the next.
  start();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<RawClient> cl;
    if (c.authenticate) {
      cl = client();
    } else {
      cl = std::make_unique<RawClient>(sim->port());
      // This connection never sends AUTH. It only reads HELLO before sending the frame.
      ASSERT_TRUE(cl->read());  // HELLO
    }
    cl->sendBytes(c.bytes);
    EXPECT_TRUE(cl->waitClosed());
    EXPECT_TRUE(eventually([&] { return sim->clients() == 0 && !sim->loggedOnClient(); }));
  }
}

TEST_F(SimTest, KeepAlive) {
  Options o;
  // With no traffic for 300 ms the hub sends PING, and it closes the link once silence passes 900
  // ms.
  o.pingAfter = 300ms;
  o.closeAfter = 900ms;
  start(o);
  auto cl = client(false);
  cl->send(wire::Ping{});
  auto pong = cl->read();
  ASSERT_TRUE(pong);
  EXPECT_TRUE(std::holds_alternative<wire::Pong>(*pong));
  // Silence: the hub pings, and closes when the silence goes on.
  auto ping = cl->read();
  ASSERT_TRUE(ping);
  EXPECT_TRUE(std::holds_alternative<wire::Ping>(*ping));
  EXPECT_TRUE(cl->waitClosed());
}

// Pushes marked wait go out one at a time: the second waits until the first gets a matching reply.
// A push without wait is not held behind them. Each reply received is recorded with its message
// type and status.
TEST_F(SimTest, PushesAwaitingAReplyGoOneAtATime) {
  start();
  auto cl = client();
  // The hex string 0102 becomes the data bytes {1, 2}.
  ASSERT_EQ(sim->command("push 49 0102 wait"), "ok pushed to 1 client(s)");
  ASSERT_EQ(sim->command("push 49 03 wait"), "ok pushed to 1 client(s)");
  ASSERT_EQ(sim->command("push 99 AA"), "ok pushed to 1 client(s)");
  auto first = cl->nextPush();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->messageType, 49);
  EXPECT_EQ(first->data, (Bytes{1, 2}));
  // The message that needs no reply passes the held one.
  auto other = cl->nextPush();
  ASSERT_TRUE(other);
  EXPECT_EQ(other->messageType, 99);

  cl->send(wire::Reply{other->sender, other->exchange, HUBLINK_REPLY_UNKNOWN_TYPE, {}});
  // A reply whose exchange matches no pending push neither releases the held push nor appears
  // among the recorded replies, which is why only three replies are expected.
  cl->send(wire::Reply{first->sender, first->exchange + 1000, HUBLINK_REPLY_HANDLED, {}});  // matches nothing
  cl->send(wire::Reply{first->sender, first->exchange, HUBLINK_REPLY_HANDLED, {}});
  auto second = cl->nextPush();
  ASSERT_TRUE(second);
  EXPECT_EQ(second->messageType, 49);
  EXPECT_EQ(second->data, Bytes{3});
  EXPECT_NE(second->exchange, first->exchange);

  cl->send(wire::Reply{second->sender, second->exchange, HUBLINK_REPLY_HANDLED, {}});
  ASSERT_TRUE(eventually([&] { return sim->replies().size() == 3; }));
  const auto replies = sim->replies();
  EXPECT_EQ(replies[0].messageType, 99);
  // The recorded status is the one the client sent, HUBLINK_REPLY_UNKNOWN_TYPE, which is expected
  // to be 1.
  EXPECT_EQ(replies[0].status, 1);
  EXPECT_EQ(replies[1].messageType, 49);
  EXPECT_EQ(replies[2].messageType, 49);
}

// Each command's answer must start with ok or error and be a single line. The cases include
// out-of-range values: 32768 does not fit the i16 version and 65536 does not fit the u16 frame
// size. An odd number of hex digits in a push is refused. The same commands are then tried over
// the control socket.
TEST_F(SimTest, ControlCommands) {
  Options o;
  o.controlPort = 0;
  start(o);
  struct Case {
    const char *line;
    const char *answer;  // the start of the answer
  } cases[] = {
      {"help", "ok commands:"},
      {"  status  ", "ok attached=yes clients=0 logged_on=none"},
      {"delay 250", "ok delay 250 ms"},
      {"delay -1", "error"},
      {"delay 600001", "error"},
      {"swallow maybe", "error"},
      {"deny", "error"},
      {"refuse 0", "error"},
      {"refuse x", "error"},
      {"protocol 7", "error"},
      {"version 32768", "error"},
      {"frame-size 65536", "error"},
      {"frame-query yes", "error"},
      {"push", "error"},
      {"push 17 ABC", "error"},
      {"push 17 AB wait extra", "error"},
      {"logoff", "error no client is logged on"},
      {"quit", "error"},
      {"", "error empty command"},
      {"bogus 1", "error unknown command 'bogus'"},
      {"detach", "ok detached"},
      {"detach", "ok already detached"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.line);
    const std::string answer = sim->command(c.line);
    // rfind with position 0 only matches at the start of the answer, so this checks that the
    // answer begins with the expected text.
    EXPECT_EQ(answer.rfind(c.answer, 0), 0u) << answer;
    EXPECT_EQ(answer.find('\n'), std::string::npos);
  }
  EXPECT_NE(sim->command("status").find("attached=no"), std::string::npos);
  // The delay of 250 set by an earlier case is still in effect, which shows the control commands
  // change lasting state.
  EXPECT_NE(sim->command("status").find("delay=250"), std::string::npos);

  // The same commands over the control socket, a line each way.
  ASSERT_TRUE(sim->controlPort());
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(*sim->controlPort());
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
  // The lambda sends one line and reads the answer a byte at a time up to the newline. It also
  // stops when recv fails or the peer closes.
  auto exchange = [fd](const std::string &out) {
    ::send(fd, out.data(), out.size(), MSG_NOSIGNAL);
    std::string in;
    char ch;
    while (::recv(fd, &ch, 1, 0) == 1 && ch != '\n') in += ch;
    return in;
  };
  EXPECT_EQ(exchange("attach\n"), "ok attached");
  // A line ending in CRLF is accepted, and the logged text does not include the carriage return.
  EXPECT_EQ(exchange("log from the socket\r\n"), "ok logged");
  EXPECT_EQ(sim->logLines().back(), "from the socket");
  EXPECT_EQ(exchange(std::string(5000, 'x') + "\n"), "error line too long");
  char ch;
  // recv returns 0 only when the peer has closed, which shows the server ends the connection after
  // refusing a line that is too long.
  EXPECT_EQ(::recv(fd, &ch, 1, 0), 0) << "the control connection is closed after an overlong line";
  ::close(fd);
}

TEST(Simulator, RejectsBadOptionsAndBusyPorts) {
  Options bad;
  bad.password = "";
  // An empty password is rejected when the Simulator is constructed, before start.
  EXPECT_THROW(Simulator{bad}, std::invalid_argument);

  Options o;
  o.port = 0;
  Simulator first(o);
  first.start();
  o.port = first.port();
  Simulator second(o);
  // The second simulator binds the port the first one already holds, so its start throws.
  EXPECT_THROW(second.start(), std::system_error);
  // Commands work before start and after stop too.
  EXPECT_EQ(second.command("log offline"), "ok logged");
  first.stop();
  // stop can be called a second time, and commands are still answered after it.
  first.stop();
  EXPECT_EQ(first.command("status").substr(0, 2), "ok");
}

}  // namespace
}  // namespace upl::sim::test
