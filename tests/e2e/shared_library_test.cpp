// The shared libuplapi.so as a caller loads it: started by its constructor,
// with the real libhublink.so beside it, against the simulator.
#include <gtest/gtest.h>

#include "e2e_support.h"
#include "sim/simulator.h"

namespace {

using namespace e2e;

TEST(SharedLibrary, ConnectsLogsOnAndDisconnects) {
  upl::sim::Options options;
  options.address = "127.0.0.1";
  options.port = 0;
  upl::sim::Simulator sim(options);
  sim.start();

  EXPECT_EQ(uplGetVersion(), 300);
  EXPECT_EQ(uplGetStatus(), 0);
  EXPECT_EQ(uplGetServerVersion(), -1);
  EXPECT_EQ(uplConnect("127.0.0.1", sim.port(), "", "QZX"), 1);
  ASSERT_EQ(uplConnect("127.0.0.1", sim.port(), "5E17C0A9", "QZX"), 0);
  ASSERT_TRUE(waitStatus(4));
  EXPECT_EQ(uplGetServerVersion(), 310);
  EXPECT_EQ(uplLogLoad(), 0);
  uplDisconnect();
  EXPECT_TRUE(waitStatus(0, 1s));
  EXPECT_EQ(uplLogLoad(), -1);
  sim.stop();
}

}  // namespace
