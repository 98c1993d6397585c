// libhublink.so itself, loaded with dlopen: the link must stop its I/O thread
// when the library is unloaded, also while connected, and unloading a library
// that was never opened must be harmless.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "scripted_hub.h"

using namespace hubtest;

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

TEST(HublinkUnload, NeverOpened) {
  for (int i = 0; i < 2; ++i) {
    Library lib;
    ASSERT_TRUE(lib.handle) << dlerror();
    auto *state = lib.fn<uint16_t()>("hublinkState");
    ASSERT_TRUE(state);
    EXPECT_EQ(state(), 2);
  }
}

TEST(HublinkUnload, WhileConnectedClosesTheConnection) {
  ScriptedHub hub;
  std::unique_ptr<HubConn> conn;
  {
    Library lib;
    ASSERT_TRUE(lib.handle) << dlerror();
    auto *open = lib.fn<void(int, const char *, uint16_t, const char *)>("hublinkOpen");
    auto *state = lib.fn<uint16_t()>("hublinkState");
    ASSERT_TRUE(open && state);
    open(0, "127.0.0.1", hub.port(), "key");
    conn = hub.acceptUp(state);
    ASSERT_TRUE(conn);
  }  // dlclose without hublinkClose
  EXPECT_TRUE(conn->waitClosed());
  EXPECT_FALSE(hub.accept(std::chrono::milliseconds(1500))) << "no attempts after unloading";
}

}  // namespace
