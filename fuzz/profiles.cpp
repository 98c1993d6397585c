// The profile message decoder fed arbitrary bytes. The first byte picks the
// protocol version (1 to 7: every form); the rest is the message as received.
// Every delivered record must hold terminated texts and RecordSize 0; its
// short form, its trace dump and its request in every frame size must stay
// within their bounds.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>

#include "profile_wire.h"

namespace {

template <std::size_t N>
void checkText(const char (&text)[N]) {
  if (strnlen(text, N) == N) std::abort();
}

void checkRecord(const uplProfile1 &p) {
  if (p.RecordSize != 0) std::abort();
  checkText(p.Name);
  checkText(p.UnitKey);
  checkText(p.file.source);
  checkText(p.file.dest);
  for (const uplProfileFirmware *f : {&p.system, &p.runtime, &p.monitor}) checkText(f->File);
  checkText(p.app.File);
  checkText(p.app.Name);
  checkText(p.folder.source);
  // A window arrives in minutes and is handed on in seconds.
  if (p.TimeStart >= 0 && (p.TimeStart % 60 != 0 || p.TimeStop % 60 != 0)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  const int protocol = 1 + data[0] % 7;
  // libFuzzer's input is allocated to its exact size: a read past the message
  // is caught.
  std::span<const uint8_t> message(data + 1, size - 1);
  const std::size_t frame = size > 1 ? data[1] * 8u : 0;
  upl::profiles::decode(protocol, message, [&](const uplProfile1 &p) {
    checkRecord(p);
    const uplProfile s = upl::profiles::toShort(p);
    checkText(s.Name);
    checkText(s.FileDest);
    if (upl::profiles::dump(p).find("********") == std::string::npos) std::abort();
    if (upl::profiles::encode(protocol, p, frame).size() > frame) std::abort();
  });
  return 0;
}
