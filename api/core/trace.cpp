/*
 * Manages the trace file under one mutex, with an atomic flag that lets write skip the lock while
 * tracing is off.
 */
#include "trace.h"

#include <cstdarg>

namespace upl {

void Trace::open(const char *path) {
  if (path == nullptr || *path == '\0') return;
  std::lock_guard lock(mutex_);
  if (file_ != nullptr) return;
  file_ = std::fopen(path, "a");
  open_.store(file_ != nullptr, std::memory_order_release);
}

void Trace::close() {
  std::lock_guard lock(mutex_);
  open_.store(false, std::memory_order_release);
  if (file_ != nullptr) {
    std::fclose(file_);
    file_ = nullptr;
  }
}

void Trace::write(const char *format, ...) {
  if (!isOpen()) return;
  std::lock_guard lock(mutex_);
  // Rechecked under the lock: a close between the flag test and the lock leaves file_ null.
  if (file_ == nullptr) return;
  va_list args;
  va_start(args, format);
  std::vfprintf(file_, format, args);
  va_end(args);
  std::fflush(file_);
}

}  // namespace upl
