// Fixture of the end-to-end tests that link the library statically.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "e2e_support.h"
#include "internal.h"
#include "sim/simulator.h"

namespace e2e {

// The library linked statically, with a 10 ms monitor tick and its trace in a
// file, against an in-process simulator on a free port.
class EndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    trace_ = std::filesystem::temp_directory_path() /
             ("upl-e2e-trace-" + std::to_string(::getpid()) + "-" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove(trace_);
    ::setenv("UPLAPI_TRACE", trace_.c_str(), 1);
    upl::testing::setTickLength(10ms);
    upl::attach();
  }
  void TearDown() override {
    uplDisconnect();
    upl::detach();
    ::unsetenv("UPLAPI_TRACE");
    if (sim_) sim_->stop();
    sim_.reset();
    if (!HasFailure()) std::filesystem::remove(trace_);
  }

  void startSim(upl::sim::Options options = {}) {
    options.address = "127.0.0.1";
    options.port = 0;
    sim_ = std::make_unique<upl::sim::Simulator>(options);
    sim_->start();
  }
  // Disconnects, waits for status 0 and stops the simulator, for tables
  // that need a fresh server per row.
  void stopSim() {
    uplDisconnect();
    ASSERT_TRUE(waitStatus(UPL_STATUS_NOT_CONNECTED));
    sim_->stop();
    sim_.reset();
  }
  int connect(const char *password = "QZX", const char *key = "5E17C0A9") {
    return uplConnect("127.0.0.1", sim_->port(), key, password);
  }
  // Starts a simulator of the given protocol version whose fleet rests,
  // attaches the sinks and logs on; below 3 the logon is refused (15) but
  // the version is kept.
  void logOnAt(int protocol, upl::sim::Options options = {}) {
    options.protocolVersion = protocol;
    options.churn = 0;
    startSim(options);
    attachSinks();
    ASSERT_EQ(connect(), UPL_CONNECT_STARTED);
    ASSERT_TRUE(
        waitStatus(protocol >= UPL_PROTOCOL_MIN ? UPL_STATUS_LOGGED_ON : UPL_STATUS_REFUSED));
  }
  // Ends one row of a table that logs on afresh per row: stops the simulator
  // and forgets what the sinks received.
  void restart() {
    stopSim();
    clearSinks();
  }
  // Where a fixture's callbacks record what arrives: registered before each
  // logon, emptied by restart().
  virtual void attachSinks() {}
  virtual void clearSinks() {}
  void command(const std::string &line) {
    const std::string answer = sim_->command(line);
    ASSERT_EQ(answer.rfind("ok", 0), 0u) << line << " -> " << answer;
  }
  std::string trace() const {
    std::ifstream in(trace_);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  std::filesystem::path trace_;
  std::unique_ptr<upl::sim::Simulator> sim_;
};

}  // namespace e2e
