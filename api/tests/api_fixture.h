// Fixture of the API library's tests: a fresh library state over the fake hub
// link for every test, with a short monitor tick and the trace in a file.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>

#include "fake_hublink.h"
#include "hublink.h"
#include "internal.h"
#include "uplapi.h"

namespace apitest {

using namespace std::chrono_literals;
using fake::Bytes;

inline constexpr std::uint32_t kService = 11110001;

class Api : public ::testing::Test {
 protected:
  void SetUp() override {
    link().reset();
    trace_ = std::filesystem::temp_directory_path() /
             ("uplapi-test-" + std::to_string(::getpid()) + "-" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".trace");
    std::filesystem::remove(trace_);
    ::setenv("UPLAPI_TRACE", trace_.c_str(), 1);
    upl::testing::setTickLength(tick());
    upl::testing::setQueueLimit(0);
    upl::testing::setListingLimit(0ms);
    upl::attach();
  }

  void TearDown() override {
    upl::detach();
    link().reset();
    ::unsetenv("UPLAPI_TRACE");
    if (!HasFailure()) std::filesystem::remove(trace_);
  }

  virtual std::chrono::milliseconds tick() const { return 5ms; }

  // A fresh library state and link, for tables that need one per row.
  void restart() {
    upl::detach();
    link().reset();
    std::filesystem::remove(trace_);
    upl::attach();
  }

  static fake::Link &link() { return fake::Link::get(); }

  static bool waitFor(const std::function<bool()> &pred, std::chrono::milliseconds limit = 10s) {
    return fake::Link::waitFor(pred, limit);
  }
  static bool waitStatus(int status, std::chrono::milliseconds limit = 10s) {
    return waitFor([&] { return uplGetStatus() == status; }, limit);
  }

  // Connects and waits until the monitor has logged on.
  void logOn(const char *password = "PASS") {
    ASSERT_EQ(uplConnect("hub.example", 5001, "KEY", password), UPL_CONNECT_STARTED);
    ASSERT_TRUE(waitStatus(UPL_STATUS_LOGGED_ON)) << "status " << uplGetStatus();
  }

  // Logs on to a server of the given protocol version behind a hub with the
  // given frame size. Below version 3 the logon is refused (status 15) but
  // the version is kept, and requests still go out.
  void logOnAt(int protocol, std::uint16_t frameSize = 480) {
    link().setHandler([protocol, frameSize](const fake::Exchange &e) -> fake::Answer {
      if (e.channel == 0)
        return {HUBLINK_STATUS_OK, 0, {std::uint8_t(frameSize), std::uint8_t(frameSize >> 8)}};
      if (e.opcode == 5) return {HUBLINK_STATUS_OK, 0, {0x36, 0x01, std::uint8_t(protocol), 0}};
      return fake::defaultAnswer(e);
    });
    ASSERT_EQ(uplConnect("hub", 5001, "KEY", "PASS"), UPL_CONNECT_STARTED);
    ASSERT_TRUE(
        waitStatus(protocol >= UPL_PROTOCOL_MIN ? UPL_STATUS_LOGGED_ON : UPL_STATUS_REFUSED));
    ASSERT_EQ(upl::testing::protocolVersion(), protocol);
  }

  std::string trace() const {
    std::ifstream in(trace_);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  // Each block appears in the trace, in this order.
  void expectTraceInOrder(std::initializer_list<const char *> blocks) const {
    const std::string t = trace();
    std::size_t at = 0;
    for (const char *block : blocks) {
      const std::size_t found = t.find(block, at);
      ASSERT_NE(found, std::string::npos) << "missing in order: [" << block << "]\ntrace:\n" << t;
      at = found + std::string(block).size();
    }
  }

  bool traceHas(const std::string &text) const { return trace().find(text) != std::string::npos; }

  std::filesystem::path trace_;
};

}  // namespace apitest
