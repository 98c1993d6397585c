// Command line of the upl-sim program.
#pragma once

#include <string>
#include <vector>

#include "sim/simulator.h"

namespace upl::sim {

struct CommandLine {
  enum class Action { Run, Help, WriteDemoFiles, Error };
  Action action = Action::Run;
  Options options;
  std::string error;     // for Action::Error
  std::string demoDir;   // for Action::WriteDemoFiles
};

// args without the program name. Accepts "--name value" and "--name=value".
CommandLine parseCommandLine(const std::vector<std::string> &args);

// The --help text.
std::string usage();

}  // namespace upl::sim
