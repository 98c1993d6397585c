// Decoders of the messages the server pushes, fed arbitrary bytes. The first
// byte picks the protocol version; the rest is the message as received. Every
// text handed to a callback must be terminated within its field.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>

#include "wire.h"

#ifndef UPL_FUZZ_DECODER
#error "UPL_FUZZ_DECODER selects the decoder"
#endif

namespace {

[[maybe_unused]] void checkText(const char *text, std::size_t field) {
  if (strnlen(text, field) == field) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  using namespace upl::wire;
  if (size == 0) return 0;
  [[maybe_unused]] const int protocol = 1 + data[0] % 6;
  // libFuzzer's input is allocated to its exact size: a read past the message
  // is caught.
  std::span<const uint8_t> message(data + 1, size - 1);
#if UPL_FUZZ_DECODER == 1
  logLines(message, [&](uint32_t time, std::string_view text) {
    if (time == 0 || text.find('\0') != std::string_view::npos) std::abort();
  });
#elif UPL_FUZZ_DECODER == 2
  units(protocol, message, [](const uplUnit &u) {
    checkText(u.appName, sizeof u.appName);
    checkText(u.password, sizeof u.password);
    checkText(u.comment, sizeof u.comment);
  });
#elif UPL_FUZZ_DECODER == 3
  statusItems(message, [](const char *name, unsigned value) {
    checkText(name, 16);
    if (value > 255) std::abort();
  });
#elif UPL_FUZZ_DECODER == 4
  auto entry = [](const FileEntry &e) {
    checkText(e.name, sizeof e.name);
    checkText(e.text, sizeof e.text);
  };
  if (protocol == 1) fileListFirstForm(message, entry);
  else fileList(protocol, message, entry);
#endif
  return 0;
}
