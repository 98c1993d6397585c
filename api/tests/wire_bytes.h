// Writes little-endian wire fields in the order a table lists them, so that
// expected messages read like the tables they come from.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace wiretest {

struct B {
  std::vector<std::uint8_t> b;
  B &u8(unsigned v) { b.push_back(std::uint8_t(v)); return *this; }
  B &u16(unsigned v) { return u8(v & 0xFF).u8(v >> 8); }
  B &u32(std::uint32_t v) { return u16(v & 0xFFFF).u16(v >> 16); }
  B &raw(const std::string &s) { b.insert(b.end(), s.begin(), s.end()); return *this; }
  B &str(const std::string &s) { return u8(unsigned(s.size())).raw(s); }  // length byte, text
  B &field(const std::string &s, std::size_t size) {                      // NUL-padded field
    std::vector<std::uint8_t> f(size, 0);
    std::memcpy(f.data(), s.data(), std::min(s.size(), size));
    b.insert(b.end(), f.begin(), f.end());
    return *this;
  }
};

}  // namespace wiretest
