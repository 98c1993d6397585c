// Helpers shared by the end-to-end tests.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "uplapi.h"

namespace e2e {

using namespace std::chrono_literals;

// Packed record fields are copied before a comparison takes them by reference.
template <class T>
T val(T v) {
  return v;
}

// Polls pred until it holds or the limit passes.
inline bool waitFor(const std::function<bool()> &pred, std::chrono::milliseconds limit = 10s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

inline bool waitStatus(int status, std::chrono::milliseconds limit = 10s) {
  return waitFor([&] { return uplGetStatus() == status; }, limit);
}

// Records every change of the connection status, sampled every millisecond.
class StatusTrail {
 public:
  StatusTrail() : thread_([this] { run(); }) {}
  ~StatusTrail() {
    stop_ = true;
    thread_.join();
  }
  std::vector<int> seen() const {
    std::lock_guard lock(mutex_);
    return seen_;
  }
  bool saw(int status) const {
    for (int s : seen())
      if (s == status) return true;
    return false;
  }

 private:
  void run() {
    while (!stop_) {
      const int s = uplGetStatus();
      {
        std::lock_guard lock(mutex_);
        if (seen_.empty() || seen_.back() != s) seen_.push_back(s);
      }
      std::this_thread::sleep_for(1ms);
    }
  }
  mutable std::mutex mutex_;
  std::vector<int> seen_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace e2e
