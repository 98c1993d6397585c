/*
 * Turns the program's arguments into a CommandLine, which holds an action plus the Options the
 * simulator runs with. parseCommandLine walks the arguments and splits "--name=value", or else
 * takes the next argument as the value. It keeps --write-demo-files in its own field and hands
 * every other valued option to applyOption, which parses and range-checks it into Options. The
 * first problem ends parsing with Action::Error and a message, and --help ends it with
 * Action::Help. Only a run without a demo folder passes the finished Options through validate.
 */
#include "sim/command_line.h"

#include <string_view>

#include "sim/text.h"

namespace upl::sim {
namespace {

// Options that take a value.
constexpr std::string_view kValued[] = {"--listen",   "--address",        "--port",     "--key",
                                        "--password", "--server-version", "--protocol", "--frame-size",
                                        "--hubs",     "--control-port",   "--seed",
                                        "--devices",  "--churn",          "--files", "--write-demo-files"};

// A new valued option must be listed in kValued as well as handled in applyOption, or
// parseCommandLine rejects it as unknown.
bool takesValue(std::string_view name) {
  for (std::string_view v : kValued)
    if (v == name) return true;
  return false;
}

// "ADDR:PORT" or "[IPV6]:PORT".
bool splitListen(std::string_view text, std::string &address, uint16_t &port) {
  // The last colon splits off the port, so "[::1]:5001" gives address "::1" and port 5001.
  // Brackets are stripped only when both are present, and text without a colon or with an empty
  // address fails.
  const auto colon = text.rfind(':');
  if (colon == std::string_view::npos) return false;
  std::string_view addr = text.substr(0, colon);
  if (addr.size() >= 2 && addr.front() == '[' && addr.back() == ']') addr = addr.substr(1, addr.size() - 2);
  auto p = parseInteger(text.substr(colon + 1), 0, 65535);
  if (addr.empty() || !p) return false;
  address = std::string(addr);
  port = static_cast<uint16_t>(*p);
  return true;
}

// Returns an empty string on success, else the message to report. An option repeated on the
// command line overwrites its earlier value.
std::string applyOption(std::string_view name, std::string_view value, Options &o) {
  auto number = [&](long long min, long long max) { return parseInteger(value, min, max); };
  // Builds the rejection used when parseInteger gives no value, e.g. "--port needs a whole number
  // from 0 to 65535, not 'x'".
  auto range = [&](long long min, long long max) {
    return std::string(name) + " needs a whole number from " + std::to_string(min) + " to " +
           std::to_string(max) + ", not '" + std::string(value) + "'";
  };
  if (name == "--listen") {
    if (!splitListen(value, o.address, o.port)) return "--listen needs ADDR:PORT, not '" + std::string(value) + "'";
  } else if (name == "--address") {
    o.address = std::string(value);
  } else if (name == "--port") {
    auto n = number(0, 65535);
    if (!n) return range(0, 65535);
    o.port = static_cast<uint16_t>(*n);
  } else if (name == "--key") {
    o.hubKey = std::string(value);
  } else if (name == "--password") {
    o.password = std::string(value);
  } else if (name == "--server-version") {
    auto n = number(-32768, 32767);
    if (!n) return range(-32768, 32767);
    o.serverVersion = static_cast<int>(*n);
  } else if (name == "--protocol") {
    auto n = number(1, 6);
    if (!n) return range(1, 6);
    o.protocolVersion = static_cast<int>(*n);
  } else if (name == "--frame-size") {
    auto n = number(0, 65535);
    if (!n) return range(0, 65535);
    o.frameSize = static_cast<uint16_t>(*n);
  } else if (name == "--control-port") {
    auto n = number(0, 65535);
    if (!n) return range(0, 65535);
    o.controlPort = static_cast<uint16_t>(*n);
  } else if (name == "--seed") {
    auto n = number(0, 0xFFFFFFFFLL);
    if (!n) return range(0, 0xFFFFFFFFLL);
    o.seed = static_cast<unsigned>(*n);
  } else if (name == "--devices") {
    auto n = number(0, static_cast<long long>(kMaxDevices));
    if (!n) return range(0, static_cast<long long>(kMaxDevices));
    o.devices = static_cast<std::size_t>(*n);
  } else if (name == "--churn") {
    auto n = number(0, kMaxChurn);
    if (!n) return range(0, kMaxChurn);
    o.churn = static_cast<unsigned>(*n);
  } else if (name == "--files") {
    if (value.empty()) return "--files needs a folder";
    o.filesDir = std::string(value);
  } else if (name == "--hubs") {
    // Trace of "A,,": "A" runs from 0 to the comma at 1, then "" lies between the two commas, then
    // "" follows the last comma. Empty names are kept, and an empty value leaves the list empty.
    o.hubNames.clear();
    std::size_t start = 0;
    while (!value.empty()) {
      const auto comma = value.find(',', start);
      o.hubNames.emplace_back(value.substr(start, comma - start));
      if (comma == std::string_view::npos) break;
      start = comma + 1;
    }
  }
  // Names without a branch fall through here with no effect. --write-demo-files never arrives here
  // because parseCommandLine handles it first.
  return {};
}

}  // namespace

CommandLine parseCommandLine(const std::vector<std::string> &args) {
  CommandLine cl;
  auto fail = [&](std::string message) {
    cl.action = CommandLine::Action::Error;
    cl.error = std::move(message);
    return cl;
  };
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    // Help takes effect at once, so arguments after it are not checked. "--help=x" does not match
    // here and is reported as an unknown option.
    if (arg == "--help" || arg == "-h") {
      cl.action = CommandLine::Action::Help;
      return cl;
    }
    if (arg == "--no-frame-query") {
      cl.options.frameQuery = false;
      continue;
    }
    std::string_view name = arg, value;
    bool hasValue = false;
    // Only arguments starting with "--" are split at '=', so "-p=1" stays whole and is rejected as
    // unknown.
    if (const auto eq = arg.find('='); arg.starts_with("--") && eq != std::string_view::npos) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
      hasValue = true;
    }
    if (!takesValue(name)) {
      if (arg.starts_with("-")) return fail("unknown option '" + std::string(arg) + "'");
      return fail("unexpected argument '" + std::string(arg) + "'");
    }
    if (!hasValue) {
      // The following argument is taken as the value even when it begins with "--", so "--port
      // --seed" gives --port the value "--seed".
      if (i + 1 >= args.size()) return fail(std::string(name) + " needs a value");
      value = args[++i];
    }
    if (name == "--write-demo-files") {
      if (value.empty()) return fail("--write-demo-files needs a folder");
      cl.demoDir = std::string(value);
      continue;
    }
    if (std::string err = applyOption(name, value, cl.options); !err.empty()) return fail(err);
  }
  // A demo folder means the run only writes files, so the Options are not validated. It takes
  // effect even when other options were given.
  if (!cl.demoDir.empty()) {
    cl.action = CommandLine::Action::WriteDemoFiles;
    return cl;
  }
  if (std::string err = validate(cl.options); !err.empty()) return fail(err);
  return cl;
}

std::string usage() {
  // The defaults quoted in this text are only text; nothing ties them to the values Options starts
  // with.
  return R"(Usage: upl-sim [OPTION]...
Simulated communication hub with the deployment server behind it.

  --listen ADDR:PORT     hub address and port (default 127.0.0.1:5001; port 0 = any free port)
  --address ADDR         hub address only
  --port N               hub port only
  --key TEXT             hub key clients authenticate with (default 5E17C0A9)
  --password TEXT        server logon password, 1 to 20 characters (default QZX)
  --server-version N     server version in hundredths reported at logon (default 310)
  --protocol N           protocol version 1 to 6 reported at logon (default 6)
  --frame-size N         size answered to the frame size query, 0 to 65535 (default 1024)
  --no-frame-query       the hub neither announces nor answers the frame size query
  --hubs NAME,NAME,...   hub names of the server status (default HUB1,HUB2)
  --control-port N       also read control lines on 127.0.0.1:N (0 = any free port)
  --seed N               seed of the seeded fleet and its life (default 1)
  --devices N            seed N devices, 0 to 5000000, and the seeded profiles (default 0)
  --churn R              fleet updates a second, 0 to 100000 (default 5)
  --files DIR            the file store's folder (default: a built-in demo tree)
  --write-demo-files DIR write the demo tree to DIR and exit
  -h, --help             show this text

Control lines are read from standard input (and the control port); each gets
one answer line starting "ok" or "error". Type "help" for the commands.
Prints "listening on ADDR:PORT" when ready. Exit code 2 on bad arguments.
)";
}

}  // namespace upl::sim
