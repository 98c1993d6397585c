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
  EXPECT_EQ(uplGetStatus(), UPL_STATUS_NOT_CONNECTED);
  EXPECT_EQ(uplGetServerVersion(), -1);
  EXPECT_EQ(uplConnect("127.0.0.1", sim.port(), "", "QZX"), UPL_CONNECT_BAD_ARGUMENT);
  ASSERT_EQ(uplConnect("127.0.0.1", sim.port(), "5E17C0A9", "QZX"), UPL_CONNECT_STARTED);
  ASSERT_TRUE(waitStatus(UPL_STATUS_LOGGED_ON));
  EXPECT_EQ(uplGetServerVersion(), 310);
  EXPECT_EQ(uplLogLoad(), UPL_RESULT_OK);
  uplDisconnect();
  EXPECT_TRUE(waitStatus(UPL_STATUS_NOT_CONNECTED, 1s));
  EXPECT_EQ(uplLogLoad(), UPL_RESULT_NO_LINK);
  sim.stop();
}

}  // namespace
