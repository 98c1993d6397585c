// The optional trace stream of the API library: a text file named by the
// environment variable UPLAPI_TRACE, appended to, each write flushed. One
// write is one block: lines written by one call never interleave with lines
// of another thread.
#pragma once

#include <atomic>
#include <cstdio>
#include <mutex>

namespace upl {

class Trace {
 public:
  Trace() = default;
  Trace(const Trace &) = delete;
  Trace &operator=(const Trace &) = delete;
  ~Trace() { close(); }

  // Opens path for appending (created when missing). A null or empty path
  // leaves the stream closed.
  void open(const char *path);
  void close();
  bool isOpen() const { return open_.load(std::memory_order_acquire); }

  void write(const char *format, ...) __attribute__((format(printf, 2, 3)));

 private:
  std::mutex mutex_;
  std::FILE *file_ = nullptr;  // guarded by mutex_
  std::atomic<bool> open_{false};
};

// Written in place of the login password and the hub key.
inline constexpr const char *kHiddenSecret = "********";

}  // namespace upl
