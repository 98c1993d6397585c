#include "sim/server_log.h"

namespace upl::sim {
namespace {

std::string_view cut(std::string_view text) {
  text = text.substr(0, text.find('\0'));
  if (text.size() <= ServerLog::kMaxText) return text;
  // Back off over UTF-8 continuation bytes so no character is split; text that
  // is not UTF-8 (more than three continuation bytes in a row) is cut as is.
  std::size_t n = ServerLog::kMaxText;
  for (int back = 0; back < 4 && n > 0; ++back, --n) {
    if ((static_cast<uint8_t>(text[n]) & 0xC0) != 0x80) return text.substr(0, n);
  }
  return text.substr(0, ServerLog::kMaxText);
}

}  // namespace

const LogLine &ServerLog::add(uint32_t time, std::string_view text) {
  if (lines_.size() >= kMaxLines) lines_.pop_front();
  lines_.push_back(LogLine{time == 0 ? 1u : time, std::string(cut(text))});
  return lines_.back();
}

void appendLine(const LogLine &line, std::vector<uint8_t> &out) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(line.time >> (8 * i)));
  out.insert(out.end(), line.text.begin(), line.text.end());
  out.push_back(0);
}

}  // namespace upl::sim
