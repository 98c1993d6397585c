// Fixture of the tests that talk to the server as a logged-on raw hub client.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <variant>

#include "sim/simulator.h"
#include "test_client.h"

namespace upl::sim::test {

inline constexpr uint32_t kTime = 1700000000;  // the fixed clock: 0x6553F100, 22:13:20 UTC

class ServerTest : public ::testing::Test {
 protected:
  // A simulator reporting this protocol version, with a logged-on client. The
  // fleet rests unless o sets its churn.
  void start(int protocol, Options o = {}) {
    if (sim) sim->stop();
    o.port = 0;
    o.protocolVersion = protocol;
    if (o.churn == Options{}.churn) o.churn = 0;
    o.clock = [] { return kTime; };
    sim = std::make_unique<Simulator>(o);
    sim->start();
    cl = std::make_unique<RawClient>(sim->port());
    ASSERT_EQ(cl->handshake("5E17C0A9"), wire::Type::AuthOk);
    logOn();
  }
  void logOn() {
    auto r = cl->server(5, logonRequest("QZX"));
    ASSERT_TRUE(r && r->serverResult == 0);
  }

  uint16_t request(uint16_t opcode, const Bytes &bytes) {
    auto r = cl->server(opcode, bytes);
    EXPECT_TRUE(r && r->hubStatus == HUBLINK_STATUS_OK);
    return r ? r->serverResult : 0xFFFF;
  }

  // The next pushed message; it is answered when asked.
  wire::Push push(bool reply = true) {
    auto p = cl->nextPush();
    EXPECT_TRUE(p);
    if (!p) return {};
    if (reply) cl->send(wire::Reply{p->sender, p->exchange, HUBLINK_REPLY_HANDLED, {}});
    return *p;
  }

  // True when nothing more was pushed: a self transaction's answer comes after
  // every push that was queued before it.
  bool nothingPushed() {
    auto r = cl->server(4, {1});
    for (const auto &f : cl->inbox)
      if (std::holds_alternative<wire::Push>(f)) return false;
    return r && r->serverResult == 0;
  }

  std::unique_ptr<Simulator> sim;
  std::unique_ptr<RawClient> cl;
};

}  // namespace upl::sim::test
