// Decoders not written yet: the messages are taken, acknowledged and
// released without a callback.
#include "streams.h"

namespace upl {

void deliverLog(State &, const Message &) {}
void deliverProfiles(State &, const Message &) {}
void deliverFileList(State &, const Message &) {}
void deliverDevices(State &, const std::array<std::uint8_t, kMessageSize> &) {}
void deliverStatusItems(State &, const std::uint8_t *, std::uint16_t) {}
void deliverFileListFirstForm(State &, const std::uint8_t *, std::uint16_t) {}

}  // namespace upl
