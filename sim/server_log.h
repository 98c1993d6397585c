// The deployment server's own log and its wire form.
//
// A log message (pushed as type 17) is a run of lines, each a u32 time (seconds
// since 1970, little-endian, never 0), the text bytes and a NUL. A message
// holds as many whole lines as fit in 4096 bytes; the log stores every text
// already cut so that one line always fits a message on its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace upl::sim {

struct LogLine {
  uint32_t time = 0;
  std::string text;
};

class ServerLog {
 public:
  static constexpr std::size_t kMessageSize = 4096;
  static constexpr std::size_t kMaxText = kMessageSize - 4 - 1;
  static constexpr std::size_t kMaxLines = 10000;  // the oldest lines go first

  // Stores a line: a time of 0 becomes 1 (0 would end the message early), the
  // text ends at its first NUL and is cut to kMaxText bytes, at a UTF-8
  // character boundary when it is UTF-8.
  const LogLine &add(uint32_t time, std::string_view text);
  void clear() { lines_.clear(); }
  const std::deque<LogLine> &lines() const { return lines_; }

  // Packs lines into messages of at most kMessageSize bytes, whole lines only.
  template <class It>
  static std::vector<std::vector<uint8_t>> encode(It first, It last);
  static std::vector<std::vector<uint8_t>> encode(const std::deque<LogLine> &lines) {
    return encode(lines.begin(), lines.end());
  }

 private:
  std::deque<LogLine> lines_;
};

// Appends one line's wire bytes.
void appendLine(const LogLine &line, std::vector<uint8_t> &out);

template <class It>
std::vector<std::vector<uint8_t>> ServerLog::encode(It first, It last) {
  std::vector<std::vector<uint8_t>> messages;
  for (; first != last; ++first) {
    const std::size_t size = 4 + first->text.size() + 1;
    if (messages.empty() || messages.back().size() + size > kMessageSize) messages.emplace_back();
    appendLine(*first, messages.back());
  }
  return messages;
}

}  // namespace upl::sim
