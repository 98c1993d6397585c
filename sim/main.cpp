// upl-sim: runs the simulated hub and deployment server until SIGINT, SIGTERM
// or the control command "quit". Control lines come from standard input and,
// with --control-port, from a loopback socket.
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

#include "sim/command_line.h"
#include "sim/file_store.h"
#include "sim/simulator.h"
#include "sim/text.h"

namespace {

std::mutex outputMutex;

void printLine(std::ostream &out, std::string_view text) {
  std::lock_guard lock(outputMutex);
  out << text << std::endl;
}

// Reads control lines from standard input until end of input or until the
// wake pipe becomes readable.
void readStandardInput(upl::sim::Simulator &sim, int wakeFd) {
  std::string pending;
  char buffer[4096];
  for (;;) {
    pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {wakeFd, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents) return;
    if (!fds[0].revents) continue;
    const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // end of input: keep serving, just stop reading
    pending.append(buffer, static_cast<std::size_t>(n));
    for (std::size_t nl; (nl = pending.find('\n')) != std::string::npos;) {
      const std::string line = pending.substr(0, nl);
      pending.erase(0, nl + 1);
      if (upl::sim::trim(line).empty()) continue;
      printLine(std::cout, sim.command(line));
    }
    if (pending.size() > 4096) {
      printLine(std::cout, "error line too long");
      pending.clear();
    }
  }
}

}  // namespace

int main(int argc, char **argv) {
  using upl::sim::CommandLine;
  const CommandLine cl = upl::sim::parseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  if (cl.action == CommandLine::Action::Help) {
    std::cout << upl::sim::usage();
    return 0;
  }
  if (cl.action == CommandLine::Action::WriteDemoFiles) {
    if (std::string err = upl::sim::writeDemoTree(cl.demoDir); !err.empty()) {
      std::cerr << "upl-sim: cannot write the demo files: " << err << "\n";
      return 1;
    }
    std::cout << "demo files written to " << cl.demoDir << std::endl;
    return 0;
  }
  if (cl.action == CommandLine::Action::Error) {
    std::cerr << "upl-sim: " << cl.error << "\nTry 'upl-sim --help'.\n";
    return 2;
  }

  // SIGINT and SIGTERM are taken by sigwait below; every thread started from
  // here on inherits the blocked mask.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  upl::sim::Options options = cl.options;
  options.trace = [](std::string_view text) { printLine(std::cerr, text); };
  options.onQuit = [] { kill(getpid(), SIGTERM); };

  upl::sim::Simulator sim(options);
  try {
    sim.start();
  } catch (const std::exception &e) {
    std::cerr << "upl-sim: cannot listen on " << options.address << ":" << options.port << ": " << e.what() << "\n";
    return 1;
  }
  const bool v6 = options.address.find(':') != std::string::npos;
  printLine(std::cout, "listening on " + (v6 ? "[" + options.address + "]" : options.address) + ":" +
                           std::to_string(sim.port()));
  if (auto control = sim.controlPort()) printLine(std::cerr, "control on 127.0.0.1:" + std::to_string(*control));

  int wake[2];
  if (pipe(wake) != 0) {
    std::perror("upl-sim: pipe");
    return 1;
  }
  std::thread input(readStandardInput, std::ref(sim), wake[0]);

  int received = 0;
  sigwait(&stopSignals, &received);

  const char byte = 1;
  if (write(wake[1], &byte, 1) != 1) std::perror("upl-sim: write");
  input.join();
  sim.stop();
  close(wake[0]);
  close(wake[1]);
  return 0;
}
