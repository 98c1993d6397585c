// Profiles on the wire: the create and edit requests in the four forms the
// server's protocol version asks for, the decoder of pushed profile messages,
// the conversions between the two profile records and the trace dump of a
// profile. Pure functions: no state, no I/O.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "uplapi.h"

namespace upl::profiles {

using Bytes = std::vector<std::uint8_t>;

// The four request and message forms, by protocol version.
enum class Encoding {
  legacy,    // 2 and lower: one fixed 498-byte block
  fixed18,   // 3: count, 18 fixed bytes, seven wire texts
  fixed52,   // 4 and 5: count, 52 fixed bytes, seven wire texts
  sections,  // 6 and higher: count, length, header, typed sections
};
Encoding encodingFor(int protocol);

// Section types of the section form.
enum SectionType : std::uint8_t {
  kSystemSection = 1,
  kAppSection = 2,
  kFileSection = 3,
  kRuntimeSection = 4,
  kMonitorSection = 5,
  kFolderSection = 6,
};

// The payload of a create or edit request for one profile, built in a buffer
// of frameSize bytes. When the profile does not fit, a fixed-size field that
// would pass the end is left out, a wire text is cut to the room left, and the
// payload is the whole buffer with zeros where nothing fitted; the lengths of
// the section form then count what was built; `cut` (when given) tells
// whether that happened. Times go as whole minutes.
Bytes encode(int protocol, const uplProfile1 &profile, std::size_t frameSize, bool *cut = nullptr);

// Decodes one pushed profile message (the bytes the server sent) and hands
// every complete profile to `profile`, as a cleared extended record with
// RecordSize 0 and times in seconds. A profile that runs past the data, or a
// section whose fields run past its own length or the profile's, ends the
// message after the last complete profile. Wire texts longer than their field
// are cut to it. Returns the number of profiles delivered.
int decode(int protocol, std::span<const std::uint8_t> message,
           const std::function<void(const uplProfile1 &)> &profile);

// The short record of an extended one: the fields the short record has, texts
// bounded by their fields, application version and target cut to 16 bits.
uplProfile toShort(const uplProfile1 &profile);

// The extended record of a short one, as the first-generation calls send it:
// application version and target sign-extended, section flags 0, no runtime,
// monitor or folder transfer; RecordSize 0.
uplProfile1 widen(const uplProfile &profile);

// The profile as the trace shows it. The device password (UnitKey) is a
// secret and is never written.
std::string dump(const uplProfile1 &profile);

}  // namespace upl::profiles
