// Feeds arbitrary bytes to the hub link's frame decoder, in two pieces split at
// the first byte's value, and re-encodes every frame it accepts: an accepted
// frame must encode back to exactly the bytes it came from.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "frame.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  using namespace hublink::wire;
  std::span<const uint8_t> in(data, size);
  const std::size_t cut = size ? data[0] % (size + 1) : 0;
  Decoder d;
  d.feed(in.first(cut));
  Frame f;
  std::size_t consumed = 0;
  auto drain = [&] {
    Decoder::Status s;
    while ((s = d.next(f)) == Decoder::Status::Frame) {
      std::vector<uint8_t> again = encode(f);
      if (again.empty() || consumed + again.size() > size ||
          !std::equal(again.begin(), again.end(), data + consumed))
        std::abort();
      consumed += again.size();
    }
    return s;
  };
  if (drain() == Decoder::Status::Error) return 0;
  d.feed(in.subspan(cut));
  drain();
  return 0;
}
