// Little-endian integers in byte buffers.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

namespace upl::sim {

inline uint8_t *put8(uint8_t *p, uint32_t v) {
  *p = static_cast<uint8_t>(v);
  return p + 1;
}
inline uint8_t *put16(uint8_t *p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  return p + 2;
}
inline uint8_t *put32(uint8_t *p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
  return p + 4;
}
// A fixed field of size bytes: the text (already short enough), then zeros.
inline uint8_t *putField(uint8_t *p, std::string_view text, std::size_t size) {
  if (!text.empty()) std::memcpy(p, text.data(), text.size());
  std::memset(p + text.size(), 0, size - text.size());
  return p + size;
}
// A wire text: a length byte, then the bytes (at most 255).
inline uint8_t *putText(uint8_t *p, std::string_view text) {
  *p++ = static_cast<uint8_t>(text.size());
  if (!text.empty()) std::memcpy(p, text.data(), text.size());
  return p + text.size();
}

inline uint16_t get16(const uint8_t *p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
inline uint32_t get32(const uint8_t *p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

}  // namespace upl::sim
