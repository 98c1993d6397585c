// Small text helpers shared by the command line and the control commands.
#pragma once

#include <charconv>
#include <cstdint>
#include <optional>
#include <string_view>

namespace upl::sim {

// A whole decimal number (optional leading '-') within [min, max], else nothing.
inline std::optional<long long> parseInteger(std::string_view text, long long min, long long max) {
  if (text.empty()) return std::nullopt;
  long long value = 0;
  const char *end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc() || ptr != end || value < min || value > max) return std::nullopt;
  return value;
}

inline std::string_view trim(std::string_view s) {
  const std::string_view space = " \t\r\n";
  const auto first = s.find_first_not_of(space);
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(space) - first + 1);
}

}  // namespace upl::sim
