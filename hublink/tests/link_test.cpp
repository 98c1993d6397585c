// The hub link client against a scripted hub on the loopback interface.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <cstring>
#include <future>
#include <set>
#include <string>
#include <thread>

#include "hublink.h"
#include "link_internal.h"
#include "scripted_hub.h"

using namespace hubtest;
using namespace std::chrono_literals;

namespace {

constexpr const char *kKey = "TARVO-hub-key 7";

std::array<uint8_t, 16> countingNonce() {
  std::array<uint8_t, 16> n{};
  for (int i = 0; i < 16; ++i) n[i] = uint8_t(i);
  return n;
}

// The outcome of one hublinkTransact call made on another thread.
struct Call {
  uint16_t status = 0xFFFF;
  uint16_t serverResult = 0xBEEF;  // untouched unless the status is 0
  Bytes response;
  uint16_t length = 0;
};

std::future<Call> transactAsync(uint8_t channel, uint32_t service, uint16_t opcode, Bytes request,
                                uint16_t capacity = 64, bool withBuffer = true) {
  return std::async(std::launch::async, [=] {
    Call c;
    c.response.assign(capacity, 0xCC);
    c.length = capacity;
    c.status = hublinkTransact(channel, service, opcode, request.data(),
                               static_cast<uint16_t>(request.size()), &c.serverResult,
                               withBuffer ? c.response.data() : nullptr,
                               withBuffer ? &c.length : nullptr);
    return c;
  });
}

bool ready(std::future<Call> &f, milliseconds limit = kWait) {
  return f.wait_for(limit) == std::future_status::ready;
}

struct Message {
  uint16_t status = 0xFFFF;
  uint32_t sender = 0, exchange = 0;
  uint16_t type = 0, length = 0;
  Bytes data = Bytes(4096);
};

Message receive(uint8_t channel, uint32_t timeoutMs) {
  Message m;
  m.status = hublinkReceive(channel, &m.sender, &m.exchange, &m.type, m.data.data(), &m.length,
                            timeoutMs);
  m.data.resize(m.status == 0 ? m.length : 0);
  return m;
}

class LinkTest : public ::testing::Test {
 protected:
  void SetUp() override { shortTimings(); }
  void TearDown() override {
    hublinkClose();
    hublink::testing::resetTimings();
  }

  static void shortTimings(milliseconds transact = 2000ms, milliseconds reconnect = 100ms,
                           milliseconds ping = 30s, milliseconds close = 60s,
                           milliseconds setup = 10s) {
    hublink::testing::setTimings(transact, reconnect, ping, close, setup);
  }

  void open() { hublinkOpen(0, "127.0.0.1", hub_.port(), kKey); }
  std::unique_ptr<HubConn> up(uint16_t features = 0) { return hub_.acceptUp(hublinkState, features); }

  ScriptedHub hub_;
};

// ---- Set-up ------------------------------------------------------------------

TEST_F(LinkTest, AuthCarriesHmacSha256OfTheNonceUnderTheKey) {
  open();
  auto conn = hub_.accept();
  ASSERT_TRUE(conn);
  auto auth = conn->handshake(0, true, countingNonce());
  ASSERT_TRUE(auth);
  // Expected proof computed outside this code base:
  //   printf '\x00\x01...\x0f' | openssl dgst -sha256 -mac HMAC -macopt key:'TARVO-hub-key 7'
  const Bytes expected = {35,   0,    0,    0,    0x02, 1,    0,    0x74, 0x80, 0x9a, 0xc1, 0x20,
                          0xb1, 0xad, 0x6d, 0xbe, 0xd3, 0x1b, 0xb9, 0x26, 0xf6, 0xfe, 0x20, 0xd5,
                          0xc3, 0x57, 0x32, 0x45, 0x87, 0x13, 0x86, 0x2d, 0xe6, 0xa7, 0xce, 0x68,
                          0xc5, 0xa4, 0x76};
  EXPECT_EQ(auth->raw, expected);
  EXPECT_TRUE(waitUntil([] { return hublinkState() == HUBLINK_STATE_UP; }));
}

TEST(LinkProof, MatchesAnIndependentlyComputedHmac) {
  const std::array<uint8_t, 16> nonce = {0xf0, 0xe1, 0xd2, 0xc3, 0xb4, 0xa5, 0x96, 0x87,
                                         0x78, 0x69, 0x5a, 0x4b, 0x3c, 0x2d, 0x1e, 0x0f};
  const std::array<uint8_t, 32> expected = {
      0x5f, 0xf5, 0x01, 0x0e, 0x24, 0x7c, 0x7a, 0x62, 0x3c, 0xfa, 0x97, 0xba, 0x2c, 0xd5, 0x64, 0x45,
      0x3b, 0x69, 0xa7, 0x76, 0xf4, 0x20, 0x17, 0x7e, 0xc5, 0xb2, 0xb0, 0xc4, 0x36, 0x71, 0x92, 0x56};
  EXPECT_EQ(hublink::computeProof(kKey, nonce), expected);
}

TEST_F(LinkTest, RefusedKeyNeverComesUpAndRetriesAfterTheDelay) {
  shortTimings(2000ms, 250ms);
  open();
  std::vector<std::chrono::steady_clock::time_point> attempts;
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    auto conn = hub_.accept();
    ASSERT_TRUE(conn);
    attempts.push_back(std::chrono::steady_clock::now());
    EXPECT_EQ(hublinkState(), HUBLINK_STATE_SETTING_UP);
    ASSERT_TRUE(conn->handshake(0, false));
    // The client gives up the connection itself, without waiting for the hub.
    EXPECT_TRUE(conn->waitClosed());
    EXPECT_NE(hublinkState(), HUBLINK_STATE_UP);
  }
  // Not faster than the reconnect delay (a lower bound only; a slow machine
  // may take longer).
  for (std::size_t i = 1; i < attempts.size(); ++i) EXPECT_GE(attempts[i] - attempts[i - 1], 200ms);
}

TEST_F(LinkTest, StateFollowsTheConnectionThroughLossAndClose) {
  shortTimings(2000ms, 1000ms);
  EXPECT_EQ(hublinkState(), HUBLINK_STATE_DOWN);
  open();
  EXPECT_EQ(hublinkState(), HUBLINK_STATE_SETTING_UP);  // set up in the background
  auto conn = hub_.accept();
  ASSERT_TRUE(conn);
  EXPECT_EQ(hublinkState(), HUBLINK_STATE_SETTING_UP);  // connected, no AUTH_OK yet
  ASSERT_TRUE(conn->handshake());
  EXPECT_TRUE(waitUntil([] { return hublinkState() == HUBLINK_STATE_UP; }));

  conn->close();  // lost: no link until the next attempt one delay later
  EXPECT_TRUE(waitUntil([] { return hublinkState() == HUBLINK_STATE_DOWN; }));
  conn = up();
  ASSERT_TRUE(conn);

  hublinkClose();
  EXPECT_EQ(hublinkState(), HUBLINK_STATE_DOWN);
  EXPECT_TRUE(conn->waitClosed());
  EXPECT_FALSE(hub_.accept(1500ms)) << "no attempts after hublinkClose";

  open();  // opens again after a close
  EXPECT_TRUE(up());
}

TEST_F(LinkTest, OpenWhileOpenMovesToTheNewHub) {
  auto conn = (open(), up());
  ASSERT_TRUE(conn);
  ScriptedHub other;
  hublinkOpen(0, "127.0.0.1", other.port(), kKey);
  EXPECT_TRUE(conn->waitClosed());
  EXPECT_TRUE(other.acceptUp(hublinkState));
  EXPECT_FALSE(hub_.accept(300ms));
}

TEST_F(LinkTest, HubSilentDuringSetUpIsDroppedAndRetried) {
  shortTimings(2000ms, 100ms, 30s, 60s, 300ms);
  open();
  auto silent = hub_.accept();
  ASSERT_TRUE(silent);
  EXPECT_TRUE(silent->waitClosed());
  EXPECT_TRUE(up());
}

TEST_F(LinkTest, HostNameIsResolved) {
  hublinkOpen(0, "localhost", hub_.port(), kKey);
  // localhost may resolve to ::1 first; the listener is IPv4 only, so the
  // client has to move on to 127.0.0.1.
  EXPECT_TRUE(up());
}

// A name lookup that hangs until the test lets it go, then answers with the
// loopback address. Installed for one test; at its end it lets every lookup
// go and waits until they have returned, so none outlives the test.
class SlowLookup {
 public:
  SlowLookup() {
    {
      std::lock_guard lk(state().m);
      state().entered = state().returned = 0;
      state().released = false;
    }
    hublink::testing::setLookup(&lookup);
  }
  ~SlowLookup() {
    release();
    waitUntil([] { return counts().second == counts().first; }, 60s);
    hublink::testing::setLookup(nullptr);
  }
  static void release() {
    std::lock_guard lk(state().m);
    state().released = true;
    state().cv.notify_all();
  }
  // (lookups entered, lookups returned)
  static std::pair<int, int> counts() {
    std::lock_guard lk(state().m);
    return {state().entered, state().returned};
  }

 private:
  struct State {
    std::mutex m;
    std::condition_variable cv;
    int entered = 0, returned = 0;
    bool released = false;
  };
  static State &state() {
    static State s;
    return s;
  }
  static int lookup(const char *, const char *service, const addrinfo *hints, addrinfo **result) {
    State &s = state();
    std::unique_lock lk(s.m);
    ++s.entered;
    s.cv.wait(lk, [&] { return s.released; });
    lk.unlock();
    const int rc = getaddrinfo("127.0.0.1", service, hints, result);
    lk.lock();
    ++s.returned;
    return rc;
  }
};

TEST_F(LinkTest, CloseDoesNotWaitForANameLookupAndItsLateResultIsDropped) {
  SlowLookup slow;
  hublinkOpen(0, "hub.example", hub_.port(), kKey);
  ASSERT_TRUE(waitUntil([] { return SlowLookup::counts().first == 1; }));
  EXPECT_EQ(hublinkState(), HUBLINK_STATE_SETTING_UP);

  auto closing = std::async(std::launch::async, [] { hublinkClose(); });
  const bool closed = closing.wait_for(kWait) == std::future_status::ready;
  SlowLookup::release();  // also ends a close that waits for it
  ASSERT_TRUE(closed) << "hublinkClose waited for the name lookup";
  EXPECT_EQ(hublinkState(), HUBLINK_STATE_DOWN);

  ASSERT_TRUE(waitUntil([] { return SlowLookup::counts().second == 1; }));
  EXPECT_FALSE(hub_.accept(1000ms)) << "the late result connected a closed link";
  EXPECT_EQ(hublinkState(), HUBLINK_STATE_DOWN);
}

TEST_F(LinkTest, SlowNameLookupRunsOnceAcrossAttemptsAndStillConnects) {
  shortTimings(2000ms, 50ms, 30s, 60s, 200ms);  // attempts give up long before the lookup ends
  SlowLookup slow;
  hublinkOpen(0, "hub.example", hub_.port(), kKey);
  ASSERT_TRUE(waitUntil([] { return SlowLookup::counts().first == 1; }));
  ASSERT_TRUE(waitUntil([] { return hublinkState() == HUBLINK_STATE_DOWN; }));
  ASSERT_TRUE(waitUntil([] { return hublinkState() == HUBLINK_STATE_SETTING_UP; }));
  EXPECT_EQ(SlowLookup::counts().first, 1) << "a second lookup while the first still runs";
  SlowLookup::release();
  EXPECT_TRUE(up()) << "the next attempt uses the lookup's result";
}

// ---- Without a link ------------------------------------------------------------

TEST_F(LinkTest, CallsWithoutALinkFailAtOnceAndSendNothing) {
  uint16_t result = 0xBEEF, length = 8;
  uint8_t buffer[8];
  EXPECT_EQ(hublinkTransact(1, 11110001, 5, "x", 1, &result, buffer, &length), HUBLINK_STATUS_NO_LINK);
  EXPECT_EQ(hublinkHasFrameQuery(), 0);
  uint32_t sender, exchange;
  uint16_t type;
  std::vector<uint8_t> push(4096);
  EXPECT_NE(hublinkReceive(1, &sender, &exchange, &type, push.data(), &length, 0), 0);

  open();
  auto conn = hub_.accept();
  ASSERT_TRUE(conn);
  // Being set up is not a link yet.
  EXPECT_EQ(hublinkTransact(1, 11110001, 5, "x", 1, &result, buffer, &length), HUBLINK_STATUS_NO_LINK);
  hublinkReply(1, 1, HUBLINK_REPLY_HANDLED, nullptr, 0);
  ASSERT_TRUE(conn->handshake());
  ASSERT_TRUE(waitUntil([] { return hublinkState() == HUBLINK_STATE_UP; }));

  ASSERT_TRUE(conn->send(wire::Push{9, 9, 1, 7, {}}));
  const Message m = receive(1, 5000);
  ASSERT_EQ(m.status, 0);
  hublinkReply(m.sender, m.exchange, HUBLINK_REPLY_HANDLED, nullptr, 0);
  auto first = conn->read();
  ASSERT_TRUE(first);
  ASSERT_EQ(wire::typeOf(first->frame), wire::Type::Reply);
  EXPECT_EQ(std::get<wire::Reply>(first->frame).sender, 9u) << "nothing may be sent before AUTH_OK";
}

// ---- Exchanges ------------------------------------------------------------------

TEST_F(LinkTest, TransactFrameAndResultHandling) {
  auto conn = (open(), up());
  ASSERT_TRUE(conn);

  struct Case {
    const char *name;
    uint16_t hubStatus;
    Bytes response;
    uint16_t capacity;
    bool withBuffer;
    // expected
    uint16_t status;
    uint16_t serverResult;
    Bytes written;
  } cases[] = {
      {"answered", HUBLINK_STATUS_OK, {1, 2, 3, 4}, 16, true, HUBLINK_STATUS_OK, 0x0203, {1, 2, 3, 4}},
      {"cut to capacity", HUBLINK_STATUS_OK, {1, 2, 3, 4, 5, 6}, 3, true, HUBLINK_STATUS_OK, 0x0203,
       {1, 2, 3}},
      {"zero capacity", HUBLINK_STATUS_OK, {1, 2}, 0, true, HUBLINK_STATUS_OK, 0x0203, {}},
      {"no response buffer", HUBLINK_STATUS_OK, {1, 2}, 16, false, HUBLINK_STATUS_OK, 0x0203, {}},
      {"server not reachable", HUBLINK_STATUS_UNREACHABLE, {}, 16, true, HUBLINK_STATUS_UNREACHABLE,
       0xBEEF, {}},
      {"server did not answer", HUBLINK_STATUS_TIMEOUT, {}, 16, true, HUBLINK_STATUS_TIMEOUT, 0xBEEF,
       {}},
      {"other hub failure", 77, {9}, 16, true, 77, 0xBEEF, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    auto call = transactAsync(1, 11110001, 5, {6, 'Q', 'Z', 'X'}, c.capacity, c.withBuffer);
    auto got = conn->read();
    ASSERT_TRUE(got);
    // TRANSACT: u32 length, type, u32 id, u8 channel, u32 service, u16 opcode,
    // u16 request length, request. The id is the client's choice.
    Bytes expected = {18, 0, 0, 0, 0x10, 0, 0, 0, 0, 1, 0x71, 0x86, 0xA9, 0, 5, 0, 4, 0, 6, 'Q', 'Z', 'X'};
    ASSERT_EQ(got->raw.size(), expected.size());
    std::copy(got->raw.begin() + 5, got->raw.begin() + 9, expected.begin() + 5);
    EXPECT_EQ(got->raw, expected);

    const uint32_t id = std::get<wire::Transact>(got->frame).exchange;
    ASSERT_TRUE(conn->send(wire::Result{id, c.hubStatus, 0x0203, c.response}));
    ASSERT_TRUE(ready(call));
    Call r = call.get();
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.serverResult, c.serverResult);
    if (c.withBuffer) {
      EXPECT_EQ(r.length, c.written.size());
      EXPECT_TRUE(std::equal(c.written.begin(), c.written.end(), r.response.begin()));
      if (c.written.size() < c.capacity) {
        EXPECT_EQ(r.response[c.written.size()], 0xCC);
      }
    }
  }

  // A request too long for one frame is refused here and never sent.
  Bytes huge(65535);
  uint16_t result;
  EXPECT_EQ(hublinkTransact(1, 11110001, 5, huge.data(), 65535, &result, nullptr, nullptr), HUBLINK_STATUS_TOO_LONG);
  // A request without data is fine.
  auto call = std::async(std::launch::async, [] {
    uint16_t result = 0;
    return hublinkTransact(0, 0, 11, nullptr, 0, &result, nullptr, nullptr);
  });
  auto got = conn->readType(wire::Type::Transact);
  ASSERT_TRUE(got);
  const auto &t = std::get<wire::Transact>(got->frame);
  EXPECT_EQ(t.opcode, 11);
  EXPECT_TRUE(t.request.empty());
  ASSERT_TRUE(conn->send(wire::Result{t.exchange, 0, 0, {}}));
  EXPECT_EQ(call.get(), HUBLINK_STATUS_OK);
}

TEST_F(LinkTest, ConcurrentTransactsArePairedByIdWhenAnsweredOutOfOrder) {
  auto conn = (open(), up());
  ASSERT_TRUE(conn);
  constexpr int kThreads = 8;
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    std::vector<std::future<Call>> calls;
    for (int i = 0; i < kThreads; ++i)
      calls.push_back(transactAsync(1, 11110001, uint16_t(100 + i), {uint8_t(i), uint8_t(round)}));

    std::vector<wire::Transact> seen;
    std::set<uint32_t> ids;
    for (int i = 0; i < kThreads; ++i) {
      auto got = conn->read();
      ASSERT_TRUE(got);
      seen.push_back(std::get<wire::Transact>(got->frame));
      ids.insert(seen.back().exchange);
    }
    EXPECT_EQ(ids.size(), std::size_t(kThreads)) << "ids of open exchanges are unique";
    std::reverse(seen.begin(), seen.end());
    for (const auto &t : seen) {
      // The answer is derived from the request, so a mix-up shows.
      ASSERT_TRUE(conn->send(wire::Result{t.exchange, 0, uint16_t(t.opcode * 3),
                                          {t.request[0], t.request[1], 0xEE}}));
    }
    for (int i = 0; i < kThreads; ++i) {
      ASSERT_TRUE(ready(calls[i]));
      Call r = calls[i].get();
      EXPECT_EQ(r.status, HUBLINK_STATUS_OK);
      EXPECT_EQ(r.serverResult, (100 + i) * 3);
      ASSERT_EQ(r.length, 3);
      EXPECT_EQ(r.response[0], i);
      EXPECT_EQ(r.response[1], round);
    }
  }
}

TEST_F(LinkTest, UnansweredTransactTimesOutAndItsLateResultIsIgnored) {
  shortTimings(300ms);
  auto conn = (open(), up());
  ASSERT_TRUE(conn);
  auto call = transactAsync(1, 11110001, 5, {1});
  auto first = conn->read();
  ASSERT_TRUE(first);
  ASSERT_TRUE(ready(call));
  EXPECT_EQ(call.get().status, HUBLINK_STATUS_TIMEOUT);

  auto second = transactAsync(1, 11110001, 6, {2});
  auto got = conn->read();
  ASSERT_TRUE(got);
  const uint32_t lateId = std::get<wire::Transact>(first->frame).exchange;
  const uint32_t id = std::get<wire::Transact>(got->frame).exchange;
  EXPECT_NE(id, lateId);
  ASSERT_TRUE(conn->send(wire::Result{lateId, 0, 111, {1}}));
  ASSERT_TRUE(conn->send(wire::Result{id, 0, 222, {2}}));
  ASSERT_TRUE(ready(second));
  Call r = second.get();
  EXPECT_EQ(r.status, HUBLINK_STATUS_OK);
  EXPECT_EQ(r.serverResult, 222);
  EXPECT_EQ(hublinkState(), HUBLINK_STATE_UP);
}

TEST_F(LinkTest, WaitingTransactsEndWithNoLinkOnLossAndOnClose) {
  shortTimings(60s, 1000ms);  // only the loss can end these calls in time
  auto conn = (open(), up());
  ASSERT_TRUE(conn);
  auto lost = transactAsync(1, 11110001, 5, {1});
  ASSERT_TRUE(conn->read());
  conn->close();
  ASSERT_TRUE(ready(lost));
  EXPECT_EQ(lost.get().status, HUBLINK_STATUS_NO_LINK);

  conn = up();
  ASSERT_TRUE(conn);
  auto closed = transactAsync(1, 11110001, 5, {1});
  ASSERT_TRUE(conn->read());
  hublinkClose();
  ASSERT_TRUE(ready(closed));
  EXPECT_EQ(closed.get().status, HUBLINK_STATUS_NO_LINK);
}

// ---- Pushed messages -------------------------------------------------------------

TEST_F(LinkTest, PushesAreTakenOldestFirstPerChannel) {
  auto conn = (open(), up());
  ASSERT_TRUE(conn);
  // Hub-side bytes for the first push, from the PUSH table: sender 0x01020304,
  // exchange 0x0A0B0C0D, channel 1, message type 49, two data bytes.
  ASSERT_TRUE(conn->sendRaw({16, 0, 0, 0, 0x20, 4, 3, 2, 1, 0x0D, 0x0C, 0x0B, 0x0A, 1, 49, 0, 2, 0,
                             'A', 'a'}));
  ASSERT_TRUE(conn->send(wire::Push{2, 20, 2, 16, {'B'}}));
  ASSERT_TRUE(conn->send(wire::Push{3, 30, 1, 17, Bytes(4096, 'C')}));

  Message a = receive(1, 5000);
  EXPECT_EQ(a.status, 0);
  EXPECT_EQ(a.sender, 0x01020304u);
  EXPECT_NE(a.exchange, 0u);  // the link's own handle; the reply maps it back
  EXPECT_EQ(a.type, 49);
  EXPECT_EQ(a.data, (Bytes{'A', 'a'}));

  Message c = receive(1, 5000);
  EXPECT_EQ(c.status, 0);
  EXPECT_EQ(c.sender, 3u);
  EXPECT_EQ(c.data, Bytes(4096, 'C'));

  Message b = receive(2, 5000);
  EXPECT_EQ(b.status, 0);
  EXPECT_EQ(b.sender, 2u);
  EXPECT_EQ(b.type, 16);
  EXPECT_EQ(b.data, Bytes{'B'});

  EXPECT_NE(receive(1, 50).status, 0) << "queue is empty";
}

TEST_F(LinkTest, WaitingReceiverWakesWhenAPushArrives) {
  auto conn = (open(), up());
  ASSERT_TRUE(conn);
  auto waiting = std::async(std::launch::async, [] { return receive(1, 20000); });
  EXPECT_EQ(waiting.wait_for(100ms), std::future_status::timeout);
  ASSERT_TRUE(conn->send(wire::Push{5, 6, 2, 7, {'x'}}));  // another channel: keeps waiting
  ASSERT_TRUE(conn->send(wire::Push{5, 6, 1, 7, {'y'}}));
  ASSERT_EQ(waiting.wait_for(kWait), std::future_status::ready);
  Message m = waiting.get();
  EXPECT_EQ(m.status, 0);
  EXPECT_EQ(m.data, Bytes{'y'});
  EXPECT_EQ(receive(2, 5000).data, Bytes{'x'});
}

TEST_F(LinkTest, PushesOfALostConnectionAreDiscarded) {
  auto conn = (open(), up());
  ASSERT_TRUE(conn);
  ASSERT_TRUE(conn->send(wire::Push{5, 6, 3, 7, {'x'}}));
  conn->close();  // the client reads the push before it sees the end of stream
  ASSERT_TRUE(waitUntil([] { return hublinkState() != HUBLINK_STATE_UP; }));
  conn = up();
  ASSERT_TRUE(conn);
  EXPECT_NE(receive(3, 100).status, 0);
}

TEST_F(LinkTest, ReplyFrameOnTheWire) {
  auto conn = (open(), up());
  ASSERT_TRUE(conn);
  struct Case {
    const char *name;
    uint16_t status;
    const char *data;
    uint16_t length;
    Bytes expected;
  } cases[] = {
      {"handled, no data", HUBLINK_REPLY_HANDLED, nullptr, 0,
       {13, 0, 0, 0, 0x21, 4, 3, 2, 1, 0x0D, 0x0C, 0x0B, 0x0A, 0, 0, 0, 0}},
      {"unknown type", HUBLINK_REPLY_UNKNOWN_TYPE, nullptr, 0,
       {13, 0, 0, 0, 0x21, 4, 3, 2, 1, 0x0D, 0x0C, 0x0B, 0x0A, 1, 0, 0, 0}},
      {"with data", HUBLINK_REPLY_HANDLED, "ab", 2,
       {15, 0, 0, 0, 0x21, 4, 3, 2, 1, 0x0D, 0x0C, 0x0B, 0x0A, 0, 0, 2, 0, 'a', 'b'}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(conn->send(wire::Push{0x01020304, 0x0A0B0C0D, 1, 49, {}}));
    const Message m = receive(1, 5000);
    ASSERT_EQ(m.status, 0);
    hublinkReply(m.sender, m.exchange, c.status, c.data, c.length);
    auto got = conn->read();
    ASSERT_TRUE(got);
    EXPECT_EQ(got->raw, c.expected);
  }
}

// The next frame the client sends after the hub's PING: a PONG when nothing
// else was sent before it.
wire::Type nextFrameBeforePong(HubConn &conn) {
  if (!conn.send(wire::Ping{})) return wire::Type::Ping;
  auto got = conn.read();
  return got ? wire::typeOf(got->frame) : wire::Type::Ping;
}

TEST_F(LinkTest, RepliesOnlyToMessagesHandedOutOnTheCurrentConnectionAndOnlyOnce) {
  shortTimings(2000ms, 100ms);
  auto conn = (open(), up());
  ASSERT_TRUE(conn);
  ASSERT_TRUE(conn->send(wire::Push{5, 6, 1, 49, {'d'}}));
  const Message old = receive(1, 5000);  // handed out, then the connection is replaced
  ASSERT_EQ(old.sender, 5u);
  conn->close();
  ASSERT_TRUE(waitUntil([] { return hublinkState() != HUBLINK_STATE_UP; }));
  conn = up();
  ASSERT_TRUE(conn);

  // The new connection's hub numbers its handles from the start again: its
  // first push has the same hub handles as the one answered late below.
  ASSERT_TRUE(conn->send(wire::Push{5, 6, 1, 49, {'e'}}));
  ASSERT_TRUE(conn->send(wire::Push{9, 10, 1, 49, {'f'}}));
  const Message now = receive(1, 5000);  // 9/10 stays queued, not handed out
  ASSERT_EQ(now.sender, 5u);
  EXPECT_NE(now.exchange, old.exchange);

  struct Case {
    const char *name;
    uint32_t sender, exchange;
    bool sent;
  } cases[] = {
      {"handles of the earlier connection", old.sender, old.exchange, false},
      {"the hub's own handles, never handed out", 5, 6, false},
      {"pushed but not taken yet", 9, 10, false},
      {"another sender with a handle handed out", 7, now.exchange, false},
      {"handed out on this connection", now.sender, now.exchange, true},
      {"answered already", now.sender, now.exchange, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    hublinkReply(c.sender, c.exchange, HUBLINK_REPLY_HANDLED, nullptr, 0);
    if (!c.sent) {
      EXPECT_EQ(nextFrameBeforePong(*conn), wire::Type::Pong) << "a REPLY was sent";
      continue;
    }
    auto got = conn->read();
    ASSERT_TRUE(got);
    ASSERT_EQ(wire::typeOf(got->frame), wire::Type::Reply);
    EXPECT_EQ(std::get<wire::Reply>(got->frame).sender, 5u);
    EXPECT_EQ(std::get<wire::Reply>(got->frame).exchange, 6u);
  }
  // Taken now, so it can be answered, with the hub's own handles.
  const Message late = receive(1, 5000);
  ASSERT_EQ(late.sender, 9u);
  hublinkReply(late.sender, late.exchange, HUBLINK_REPLY_UNKNOWN_TYPE, nullptr, 0);
  auto got = conn->read();
  ASSERT_TRUE(got);
  ASSERT_EQ(wire::typeOf(got->frame), wire::Type::Reply);
  EXPECT_EQ(std::get<wire::Reply>(got->frame).sender, 9u);
  EXPECT_EQ(std::get<wire::Reply>(got->frame).exchange, 10u);
  EXPECT_EQ(std::get<wire::Reply>(got->frame).status, HUBLINK_REPLY_UNKNOWN_TYPE);
}

// A hub that pushes far more than the queue holds while nobody receives: the
// link stops reading (the hub's sends block in TCP) instead of dropping, keeps
// the connection up through the pause, and delivers everything in order once
// the consumer drains the queue; a RESULT behind the pushes arrives then too.
TEST_F(LinkTest, FullPushQueueStopsReadingAndLosesNothing) {
  // Short keep-alive: the pause is far longer than the close limit.
  shortTimings(120s, 100ms, 100ms, 300ms);
  auto conn = (open(), up());
  ASSERT_TRUE(conn);
  constexpr std::size_t kLimit = hublink::kMaxQueuedPushes;
  constexpr uint32_t kTotal = 3 * kLimit;

  std::promise<uint32_t> resultId;
  std::thread hub([&conn, id = resultId.get_future()]() mutable {
    for (uint32_t i = 0; i < kTotal; ++i) {
      const uint8_t *b = reinterpret_cast<const uint8_t *>(&i);
      if (!conn->send(wire::Push{i, ~i, 1, 17, {b[0], b[1], b[2], b[3]}})) return;
    }
    const uint32_t exchange = id.get();
    conn->send(wire::Result{exchange, HUBLINK_STATUS_OK, 42, {}});
  });
  struct Joiner {
    std::thread &t;
    std::promise<uint32_t> &p;
    HubConn &c;
    ~Joiner() {  // lets the hub thread end on an early return too
      try {
        p.set_value(0);
      } catch (const std::future_error &) {
      }
      c.shutdown();
      t.join();
    }
  } joiner{hub, resultId, *conn};

  ASSERT_TRUE(waitUntil([] { return hublink::testing::queuedPushes() == kLimit; }, 20s));
  // Several keep-alive periods without reading: the link keeps the hub hearing
  // from it and does not take its own pause for a silent hub.
  for (int pings = 0; pings < 3; ++pings) {
    auto got = conn->readType(wire::Type::Ping);
    ASSERT_TRUE(got) << "no PING while reading is paused";
  }
  EXPECT_EQ(hublinkState(), HUBLINK_STATE_UP);
  EXPECT_EQ(hublink::testing::queuedPushes(), kLimit) << "bounded while the hub keeps pushing";

  // An exchange made meanwhile waits for the reading to resume.
  auto call = transactAsync(1, 11110001, 5, {1});
  auto sent = conn->readType(wire::Type::Transact);
  ASSERT_TRUE(sent);
  resultId.set_value(std::get<wire::Transact>(sent->frame).exchange);

  for (uint32_t i = 0; i < kTotal; ++i) {
    Message m = receive(1, 5000);
    ASSERT_EQ(m.status, 0) << "message " << i << " missing";
    uint32_t seq;
    ASSERT_EQ(m.length, sizeof seq);
    std::memcpy(&seq, m.data.data(), sizeof seq);
    ASSERT_EQ(seq, i) << "lost or reordered";
    ASSERT_EQ(m.sender, i);
    ASSERT_LE(hublink::testing::queuedPushes(), kLimit);
  }
  ASSERT_TRUE(ready(call, 20s));
  Call r = call.get();
  EXPECT_EQ(r.status, HUBLINK_STATUS_OK);
  EXPECT_EQ(r.serverResult, 42);
  EXPECT_EQ(hublinkState(), HUBLINK_STATE_UP);
  ASSERT_TRUE(conn->send(wire::Ping{}));
  EXPECT_TRUE(conn->readType(wire::Type::Pong)) << "the same connection is still up";
}

// ---- Features, keep-alive, protocol errors -------------------------------------

TEST_F(LinkTest, FrameQueryFollowsTheHelloOfTheCurrentConnection) {
  open();
  struct Case {
    uint16_t features;
    int expected;
  } cases[] = {{0x0001, 1}, {0x0000, 0}, {0xFFFE, 0}, {0x8003, 1}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.features);
    auto conn = up(c.features);
    ASSERT_TRUE(conn);
    EXPECT_EQ(hublinkHasFrameQuery() != 0, c.expected != 0);
    conn->close();
    ASSERT_TRUE(waitUntil([] { return hublinkState() != HUBLINK_STATE_UP; }));
    EXPECT_EQ(hublinkHasFrameQuery(), 0);
  }
}

TEST_F(LinkTest, AnswersPingWithPong) {
  auto conn = (open(), up());
  ASSERT_TRUE(conn);
  ASSERT_TRUE(conn->send(wire::Ping{}));
  auto got = conn->read();
  ASSERT_TRUE(got);
  EXPECT_EQ(got->raw, (Bytes{1, 0, 0, 0, 0x31}));
}

TEST_F(LinkTest, SilentHubIsPingedThenDropped) {
  shortTimings(2000ms, 100ms, 200ms, 600ms);
  auto conn = (open(), up());
  ASSERT_TRUE(conn);
  auto ping = conn->read();
  ASSERT_TRUE(ping);
  EXPECT_EQ(ping->raw, (Bytes{1, 0, 0, 0, 0x30}));
  EXPECT_TRUE(conn->waitClosed());  // no answer: closed after the longer silence
  EXPECT_TRUE(up()) << "and connected again";
}

TEST_F(LinkTest, HubThatAnswersPingsStaysConnected) {
  shortTimings(2000ms, 100ms, 200ms, 1000ms);
  auto conn = (open(), up());
  ASSERT_TRUE(conn);
  // Well past the close limit, answering every PING.
  const auto until = std::chrono::steady_clock::now() + 2500ms;
  int pings = 0;
  while (std::chrono::steady_clock::now() < until) {
    auto got = conn->read(2000ms);
    ASSERT_TRUE(got) << "connection closed although the hub answered";
    ASSERT_EQ(wire::typeOf(got->frame), wire::Type::Ping);
    ++pings;
    ASSERT_TRUE(conn->send(wire::Pong{}));
  }
  EXPECT_GE(pings, 2);
  EXPECT_EQ(hublinkState(), HUBLINK_STATE_UP);
}

TEST_F(LinkTest, ProtocolErrorClosesAndReconnects) {
  open();
  struct Case {
    const char *name;
    bool afterAuth;
    Bytes bytes;
  } cases[] = {
      {"unknown type", true, {1, 0, 0, 0, 0x7F}},
      {"longer than 65536", true, {0x01, 0x00, 0x01, 0x00, 0x20}},
      {"zero length", true, {0, 0, 0, 0}},
      {"result body too short", true, {3, 0, 0, 0, 0x11, 0, 0}},
      {"push over 4096 bytes", true, [] {
         // 1 + 13 + 4097 bytes after the length field, declaring 4097 data bytes.
         Bytes b = {0x0F, 0x10, 0, 0, 0x20, 1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 0, 0x01, 0x10};
         b.resize(4 + 0x100F, 0);
         return b;
       }()},
      {"frame only a client sends", true, wire::encode(wire::Transact{1, 1, 1, 1, {}})},
      {"second hello", true, wire::encode(wire::Hello{})},
      {"push before auth ok", false, wire::encode(wire::Push{1, 1, 1, 1, {}})},
      {"auth ok before hello", false, wire::encode(wire::AuthOk{})},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<HubConn> conn;
    if (c.afterAuth) {
      conn = up();
      ASSERT_TRUE(conn);
    } else {
      conn = hub_.accept();
      ASSERT_TRUE(conn);
    }
    ASSERT_TRUE(conn->sendRaw(c.bytes));
    EXPECT_TRUE(conn->waitClosed());
    EXPECT_TRUE(waitUntil([] { return hublinkState() != HUBLINK_STATE_UP; }));
  }
  EXPECT_TRUE(up()) << "still reconnecting after all of them";
}

TEST_F(LinkTest, FramesSplitAcrossReadsAreReassembled) {
  auto conn = (open(), up());
  ASSERT_TRUE(conn);
  const Bytes push = wire::encode(wire::Push{1, 2, 1, 3, Bytes(3000, 'p')});
  for (std::size_t at = 0; at < push.size(); at += 700) {
    ASSERT_TRUE(conn->sendRaw(Bytes(push.begin() + at, push.begin() + std::min(at + 700, push.size()))));
    std::this_thread::sleep_for(5ms);  // encourages separate reads; not needed for correctness
  }
  EXPECT_EQ(receive(1, 5000).data, Bytes(3000, 'p'));
}

// The protocol's own timings, which every other test shortens: a server that
// takes a few seconds still answers within the exchange time-out, and a lost
// connection is tried again after one second, not at once.
TEST_F(LinkTest, DefaultTimingsWaitForASlowServerAndPaceReconnects) {
  hublink::testing::resetTimings();
  auto conn = (open(), up());
  ASSERT_TRUE(conn);
  auto call = transactAsync(1, 11110001, 5, {1});
  auto got = conn->read();
  ASSERT_TRUE(got);
  std::this_thread::sleep_for(3s);  // the slow server
  ASSERT_TRUE(conn->send(wire::Result{std::get<wire::Transact>(got->frame).exchange, 0, 7, {}}));
  ASSERT_TRUE(ready(call));
  EXPECT_EQ(call.get().status, HUBLINK_STATUS_OK);

  const auto lost = std::chrono::steady_clock::now();
  conn->close();
  conn = hub_.accept();
  ASSERT_TRUE(conn);
  EXPECT_GE(std::chrono::steady_clock::now() - lost, 950ms);
}

TEST(LinkSeams, MaxFrameIsStored) {
  hublinkSetMaxFrame(4096);
  EXPECT_EQ(hublink::testing::maxFrame(), 4096);
}

}  // namespace
