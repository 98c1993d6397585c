// Decoders of pushed data, one per stream. The receiver thread and the
// delivery threads call them; each hands what it decodes to the stream's
// callbacks (through a UsingCallbacks copy, so that a replacement waits for
// the delivery).
#pragma once

#include <array>
#include <cstdint>

#include "state.h"

namespace upl {

// Log thread: one log message (length = bytes received).
void deliverLog(State &s, const Message &message);
// Profile thread: one profile message (the bytes received).
void deliverProfiles(State &s, const Message &message);
// File-list thread: one file-list message of the queued forms (the bytes
// received).
void deliverFileList(State &s, const Message &message);
// Device thread: one device message; the reply follows when it returns.
void deliverDevices(State &s, const std::uint8_t *bytes, std::uint16_t length);
// Receiver thread, message type 6: hub status items; the reply follows.
void deliverStatusItems(State &s, const std::uint8_t *bytes, std::uint16_t length);
// Receiver thread, message type 82: file-list entries of the first form; the
// reply follows.
void deliverFileListFirstForm(State &s, const std::uint8_t *bytes, std::uint16_t length);

}  // namespace upl
