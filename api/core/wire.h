// Wire encodings of the device requests and decoders of the server's pushed
// messages (log, devices, hub status, file lists). Pure functions: no state,
// no I/O. The decoders never read past the bytes they are given; texts are cut
// to their fields without disturbing what follows.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include "uplapi.h"

namespace upl::wire {

using Bytes = std::vector<std::uint8_t>;

// ---- requests -------------------------------------------------------------

// Create (opcode 48) and edit (51): serial, profile, flags, the password in 21
// bytes and, from protocol version 3, the comment in 101 bytes.
Bytes unitRequest(int protocol, std::uint32_t serial, std::uint32_t profile, std::uint32_t flags,
                  const char *password, const char *comment);

// Reset, refresh and forced transfers: batches of at most 127 serials, each
// "count, serials" in the first form (protocol 1) and "action, count, serials"
// otherwise. An empty or negative count gives no batch.
std::vector<Bytes> serialBatches(bool firstForm, std::uint8_t action, int count,
                                 const std::uint32_t *serials);

// Import (opcode 57). Below protocol 3 every batch is 506 bytes with at most
// 63 serial/profile pairs. From 3 on the entries carry the enable flag and the
// comment and a batch holds as many as fit into maxFrame.
std::vector<Bytes> importBatches(int protocol, std::uint8_t overwrite, int count,
                                 const uplImportUnit *units, int maxFrame);

// ---- pushed messages -------------------------------------------------------

// Log message: lines of u32 time, text, NUL; a time of 0 ends the message. A
// text that runs to the end of the message without NUL is cut there.
void logLines(std::span<const std::uint8_t> data,
              const std::function<void(std::uint32_t time, std::string_view text)> &line);

// Device message: byte 0 the entry count, entries from byte 1 in the form of
// the protocol version. Returns the number of complete entries delivered; an
// entry that runs past the data ends the message.
int units(int protocol, std::span<const std::uint8_t> data,
          const std::function<void(const uplUnit &)> &unit);

// Hub status items: count, then per item a name (length byte, bytes) and a
// value byte. Names are kept to 15 characters. Returns the items delivered.
int statusItems(std::span<const std::uint8_t> data,
                const std::function<void(const char *name, unsigned value)> &item);

struct FileEntry {
  char name[65];  // at most 64 characters
  std::int32_t x1, x2, x3, x4;
  char text[17];  // at most 16 characters
};

// File-list message of the first form (message type 82).
int fileListFirstForm(std::span<const std::uint8_t> data,
                      const std::function<void(const FileEntry &)> &entry);

// File-list message of type 81: the second form below protocol 4, the third
// from 4 on. last and total are set by the last message of a third-form
// listing (kind 255).
struct FileListEnd {
  bool last = false;
  std::int32_t total = 0;
};
FileListEnd fileList(int protocol, std::span<const std::uint8_t> data,
                     const std::function<void(const FileEntry &)> &entry);

}  // namespace upl::wire
