// libhublink.so itself, loaded with dlopen: the link must stop its I/O thread
// when the library is unloaded, also while connected, and unloading a library
// that was never opened must be harmless. Neither closing, unloading nor the
// process exit may wait for a name lookup that hangs.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <netdb.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "hublink.h"
#include "scripted_hub.h"

using namespace hubtest;
using namespace std::chrono_literals;

namespace {

// Lookups of names ending in ".slow.test" hang until released, then answer
// with the loopback address.
struct SlowLookups {
  std::mutex m;
  std::condition_variable cv;
  int entered = 0, returned = 0;
  bool released = false;
  pid_t thread = 0;  // the thread of the last lookup

  void release() {
    std::lock_guard lk(m);
    released = true;
    cv.notify_all();
  }
  bool waitFor(int SlowLookups::*counter, int n) {
    std::unique_lock lk(m);
    return cv.wait_for(lk, kWait, [&] { return this->*counter >= n; });
  }
};
// Never destroyed: a lookup may still wait on it when the process exits.
SlowLookups &g_slow = *new SlowLookups;

using GetAddrInfo = int (*)(const char *, const char *, const addrinfo *, addrinfo **);

}  // namespace

// Takes the place of the C library's lookup for the library loaded below (the
// executable exports it, see CMakeLists.txt).
extern "C" int getaddrinfo(const char *node, const char *service, const addrinfo *hints,
                           addrinfo **result) {
  static const auto real = reinterpret_cast<GetAddrInfo>(dlsym(RTLD_NEXT, "getaddrinfo"));
  if (!node || !std::string_view(node).ends_with(".slow.test"))
    return real(node, service, hints, result);
  std::unique_lock lk(g_slow.m);
  ++g_slow.entered;
  g_slow.thread = gettid();
  g_slow.cv.notify_all();
  g_slow.cv.wait(lk, [] { return g_slow.released; });
  lk.unlock();
  const int rc = real("127.0.0.1", service, hints, result);
  lk.lock();
  ++g_slow.returned;
  g_slow.cv.notify_all();
  return rc;
}

namespace {

struct Library {
  void *handle = dlopen(HUBLINK_SO, RTLD_NOW | RTLD_LOCAL);
  template <typename F>
  F *fn(const char *name) {
    return reinterpret_cast<F *>(dlsym(handle, name));
  }
  ~Library() {
    if (handle) dlclose(handle);
  }
};

using OpenFn = void(int, const char *, uint16_t, const char *);

bool threadEnded(pid_t tid) {
  return !std::filesystem::exists("/proc/self/task/" + std::to_string(tid));
}

TEST(HublinkUnload, NeverOpened) {
  for (int i = 0; i < 2; ++i) {
    Library lib;
    ASSERT_TRUE(lib.handle) << dlerror();
    auto *state = lib.fn<uint16_t()>("hublinkState");
    ASSERT_TRUE(state);
    EXPECT_EQ(state(), HUBLINK_STATE_DOWN);
  }
}

TEST(HublinkUnload, WhileConnectedClosesTheConnection) {
  ScriptedHub hub;
  std::unique_ptr<HubConn> conn;
  {
    Library lib;
    ASSERT_TRUE(lib.handle) << dlerror();
    auto *open = lib.fn<OpenFn>("hublinkOpen");
    auto *state = lib.fn<uint16_t()>("hublinkState");
    ASSERT_TRUE(open && state);
    open(0, "127.0.0.1", hub.port(), "key");
    conn = hub.acceptUp(state);
    ASSERT_TRUE(conn);
  }  // dlclose without hublinkClose
  EXPECT_TRUE(conn->waitClosed());
  EXPECT_FALSE(hub.accept(std::chrono::milliseconds(1500))) << "no attempts after unloading";
}

// The way the API library ends: hublinkClose, then the unload. The lookup
// ends afterwards, in a library nobody uses any more: no connection, no crash.
TEST(HublinkUnload, CloseAndUnloadDoNotWaitForAHangingLookup) {
  ScriptedHub hub;
  auto lib = std::make_unique<Library>();
  ASSERT_TRUE(lib->handle) << dlerror();
  auto *open = lib->fn<OpenFn>("hublinkOpen");
  auto *close = lib->fn<void()>("hublinkClose");
  ASSERT_TRUE(open && close);
  open(0, "hub.slow.test", hub.port(), "key");
  ASSERT_TRUE(g_slow.waitFor(&SlowLookups::entered, 1));

  auto ending = std::async(std::launch::async, [&] {
    close();
    lib.reset();
  });
  const bool ended = ending.wait_for(kWait) == std::future_status::ready;
  g_slow.release();  // also ends a close or unload that waits for it
  ASSERT_TRUE(ended) << "hublinkClose or the unload waited for the name lookup";

  ASSERT_TRUE(g_slow.waitFor(&SlowLookups::returned, 1));
  EXPECT_FALSE(hub.accept(1000ms)) << "the late result connected a closed link";
  const pid_t lookupThread = [] {
    std::lock_guard lk(g_slow.m);
    return g_slow.thread;
  }();
  EXPECT_TRUE(waitUntil([&] { return threadEnded(lookupThread); })) << "the lookup thread did not end";
}

// This program run again with HUBLINK_EXIT_CHILD=port: it opens the link to a
// name whose lookup hangs and ends without closing or unloading anything.
[[maybe_unused]] const bool g_exitChild = [] {
  const char *port = std::getenv("HUBLINK_EXIT_CHILD");
  if (!port) return false;
  Library lib;
  auto *open = lib.fn<OpenFn>("hublinkOpen");
  if (!open) std::_Exit(3);
  open(0, "hub.slow.test", static_cast<uint16_t>(std::atoi(port)), "key");
  if (!g_slow.waitFor(&SlowLookups::entered, 1)) std::_Exit(4);
  lib.handle = nullptr;  // still loaded at exit
  std::exit(0);          // the lookup is never released
}();

TEST(HublinkUnload, ExitDoesNotWaitForAHangingLookup) {
  ScriptedHub hub;
  const std::string port = std::to_string(hub.port());
  const std::string exe = std::filesystem::read_symlink("/proc/self/exe");
  char *argv[] = {const_cast<char *>(exe.c_str()), nullptr};
  std::vector<std::string> env;
  for (char **e = environ; *e; ++e) env.emplace_back(*e);
  env.push_back("HUBLINK_EXIT_CHILD=" + port);
  std::vector<char *> envp;
  for (auto &e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t child = -1;
  ASSERT_EQ(posix_spawn(&child, exe.c_str(), nullptr, nullptr, argv, envp.data()), 0);

  int status = 0;
  const bool exited = waitUntil([&] { return waitpid(child, &status, WNOHANG) == child; }, 20s);
  if (!exited) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
  }
  ASSERT_TRUE(exited) << "exit waited for the name lookup";
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
