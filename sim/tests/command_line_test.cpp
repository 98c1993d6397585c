/*
 * Checks parseCommandLine, which turns an argument list into a CommandLine whose action is Run,
 * Help, WriteDemoFiles or Error, with the parsed Options, the demo folder or an error text beside
 * it. One test pins the defaults to the Options initializers. One feeds a table of accepted lists,
 * each with its own checker. One feeds rejected lists and needs only a fragment of the error text.
 * Both the "--opt value" and the "--opt=value" spellings are exercised.
 */
#include "sim/command_line.h"

#include <gtest/gtest.h>

namespace upl::sim {
namespace {

using Args = std::vector<std::string>;

// An empty list must give Run with every field at its Options default; the error text is printed
// only when the action differs.
TEST(CommandLine, Defaults) {
  const CommandLine cl = parseCommandLine({});
  ASSERT_EQ(cl.action, CommandLine::Action::Run) << cl.error;
  const Options &o = cl.options;
  EXPECT_EQ(o.address, "127.0.0.1");
  EXPECT_EQ(o.port, 5001);
  EXPECT_EQ(o.hubKey, "5E17C0A9");
  EXPECT_EQ(o.password, "QZX");
  EXPECT_EQ(o.serverVersion, 310);
  EXPECT_EQ(o.protocolVersion, 6);
  EXPECT_TRUE(o.frameQuery);
  EXPECT_EQ(o.frameSize, 1024);
  // controlPort stays unset unless --control-port is given, so by default no control socket is
  // opened.
  EXPECT_FALSE(o.controlPort);
}

// Each case pairs an argument list with a plain function pointer, which a captureless lambda
// converts to, checking just the fields that list should set.
TEST(CommandLine, AcceptsGoodArguments) {
  struct Case {
    const char *name;
    Args args;
    void (*check)(const Options &);
  } cases[] = {
      {"listen", {"--listen", "0.0.0.0:6000"},
       [](const Options &o) { EXPECT_EQ(o.address, "0.0.0.0"); EXPECT_EQ(o.port, 6000); }},
      {"listen ipv6 with =", {"--listen=[::1]:0"},
       [](const Options &o) { EXPECT_EQ(o.address, "::1"); EXPECT_EQ(o.port, 0); }},
      {"address and port", {"--address", "127.0.0.2", "--port", "65535"},
       [](const Options &o) { EXPECT_EQ(o.address, "127.0.0.2"); EXPECT_EQ(o.port, 65535); }},
      {"key and 20-character password", {"--key", "K", "--password=12345678901234567890"},
       [](const Options &o) { EXPECT_EQ(o.hubKey, "K"); EXPECT_EQ(o.password, "12345678901234567890"); }},
      {"versions", {"--server-version", "-5", "--protocol", "2"},
       [](const Options &o) { EXPECT_EQ(o.serverVersion, -5); EXPECT_EQ(o.protocolVersion, 2); }},
      {"frame size 0 without query", {"--frame-size", "0", "--no-frame-query"},
       [](const Options &o) { EXPECT_EQ(o.frameSize, 0); EXPECT_FALSE(o.frameQuery); }},
      {"hubs", {"--hubs", "North,South,East"},
       [](const Options &o) { EXPECT_EQ(o.hubNames, (std::vector<std::string>{"North", "South", "East"})); }},
      {"control port", {"--control-port", "0", "--seed", "42"},
       [](const Options &o) { EXPECT_EQ(o.controlPort, std::optional<uint16_t>(0)); EXPECT_EQ(o.seed, 42u); }},
      {"fleet", {"--devices", "1000000", "--churn=0", "--files", "/"},
       [](const Options &o) { EXPECT_EQ(o.devices, 1000000u); EXPECT_EQ(o.churn, 0u); EXPECT_EQ(o.filesDir, "/"); }},
  };
  // SCOPED_TRACE adds the case name to any failure raised inside the checker, so a failing row can
  // be identified.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const CommandLine cl = parseCommandLine(c.args);
    ASSERT_EQ(cl.action, CommandLine::Action::Run) << cl.error;
    c.check(cl.options);
  }
  // --help still wins after a valid option, so the action is Help rather than Run.
  EXPECT_EQ(parseCommandLine({"--port", "7", "--help"}).action, CommandLine::Action::Help);
  EXPECT_EQ(parseCommandLine({"-h"}).action, CommandLine::Action::Help);
  // --write-demo-files switches the action and puts its folder in demoDir, not in
  // options.filesDir.
  const CommandLine demo = parseCommandLine({"--write-demo-files", "out/demo"});
  EXPECT_EQ(demo.action, CommandLine::Action::WriteDemoFiles);
  EXPECT_EQ(demo.demoDir, "out/demo");
}

// Rows match a fragment of the message, so wording around it can change. A bare "--port" must
// report a missing value, while "--port=" with nothing after the sign is judged as a bad number.
TEST(CommandLine, RejectsBadArgumentsWithAReason) {
  struct Case {
    Args args;
    const char *reason;  // part of the message
  } cases[] = {
      {{"--port"}, "--port needs a value"},
      {{"--port", "65536"}, "--port needs a whole number from 0 to 65535"},
      {{"--port", "-1"}, "--port needs a whole number"},
      {{"--port", "12a"}, "--port needs a whole number"},
      {{"--port="}, "--port needs a whole number"},
      {{"--listen", "127.0.0.1"}, "--listen needs ADDR:PORT"},
      {{"--listen", ":5001"}, "--listen needs ADDR:PORT"},
      {{"--listen", "127.0.0.1:99999"}, "--listen needs ADDR:PORT"},
      {{"--address", "localhost"}, "not an IP address"},
      {{"--protocol", "0"}, "--protocol needs a whole number from 1 to 6"},
      {{"--protocol", "7"}, "--protocol needs a whole number from 1 to 6"},
      {{"--server-version", "32768"}, "--server-version needs a whole number"},
      {{"--frame-size", "65536"}, "--frame-size needs a whole number"},
      {{"--password", ""}, "password must not be empty"},
      {{"--password", "123456789012345678901"}, "at most 20 characters"},
      {{"--key", ""}, "hub key must not be empty"},
      {{"--hubs", "A,,B"}, "hub names must be 1 to 255 characters"},
      {{"--hubs", "A,"}, "hub names must be 1 to 255 characters"},
      {{"--bogus"}, "unknown option '--bogus'"},
      {{"--no-frame-query=1"}, "unknown option"},
      {{"stray"}, "unexpected argument 'stray'"},
      {{"--devices", "5000001"}, "--devices needs a whole number from 0 to 5000000"},
      {{"--churn", "-1"}, "--churn needs a whole number"},
      {{"--files", "/no/such/folder"}, "is not a folder"},
      {{"--write-demo-files="}, "--write-demo-files needs a folder"},
  };
  // The trace label joins the arguments, each followed by a space, e.g. "--port 65536 ".
  for (const Case &c : cases) {
    std::string name;
    for (auto &a : c.args) name += a + " ";
    SCOPED_TRACE(name);
    const CommandLine cl = parseCommandLine(c.args);
    // Only Error passes; a row that parses as Run or Help fails here even though its error text is
    // empty.
    EXPECT_EQ(cl.action, CommandLine::Action::Error);
    EXPECT_NE(cl.error.find(c.reason), std::string::npos) << cl.error;
  }
}

}  // namespace
}  // namespace upl::sim
