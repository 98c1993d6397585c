// Internal interface of the API library: the load and unload sequences, the
// registration of the stream callbacks and the seams the tests use.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "uplapi.h"

namespace upl {

// Load sequence: fresh process-wide state, trace stream opened when
// UPLAPI_TRACE names a file, the six worker threads started. Calling it while
// attached detaches first.
void attach();

// Unload sequence: closes the hub link, stops the worker threads and waits up
// to 500 ms for them. A thread still running after that (a callback that does
// not return) is left to finish on its own; the state it uses stays allocated
// until it ends. Does nothing when not attached.
void detach();

// Where pushed data goes. Each call replaces the earlier values; any pointer
// may be null. The exported registration calls forward to these. Unless made
// on a library thread, each returns only when no delivery still uses the
// callbacks it replaced.
void setLogCallbacks(void *context, uplLogLineCallback line, uplLogClearedCallback cleared);
void setProfileCallbacks(const void *context, uplProfileCallback profile,
                         uplProfileDeletedCallback deleted);
void setProfile1Callback(uplProfileCallback profile1);
void setUnitCallbacks(void *context, uplUnitCallback unit, uplUnitRemovedCallback removed);
void setStatusItemCallback(void *context, uplStatusItemCallback item);

}  // namespace upl

namespace upl::testing {

// Length of one monitor tick (default 100 ms). The logon retry (50 ticks) and
// the self transaction (150 ticks) count ticks. Read at every tick.
void setTickLength(std::chrono::milliseconds tick);

// Ticks the monitor has done since attach (it counts each tick before its
// work), so that tests can tell waits in ticks exactly.
unsigned long monitorTicks();

// Bound of each delivery queue, in messages; 0 restores the default (256).
void setQueueLimit(std::size_t messages);

// How long uplGetFilelist waits for a listing's end; 0 restores the default
// (30 s).
void setListingLimit(std::chrono::milliseconds limit);

// Words the monitor sets at logon.
int maxFrameSize();
int protocolVersion();

// The stored login password field, as its bytes.
std::vector<char> storedPassword();

// Callback replacements waiting for a delivery that still uses what they
// replaced.
std::size_t replacementsWaiting();

enum class Stream { log, profile, fileList, device };

// Called on a delivery thread with every buffer it takes, before the buffer
// is decoded: the log buffer with its received length, profile and file-list
// buffers with their 4096 bytes, the device buffer with its 4096 bytes. May
// block (it stands for a slow callback). Empty to remove.
using DeliveryProbe = std::function<void(Stream, const std::uint8_t *data, std::size_t length)>;
void setDeliveryProbe(DeliveryProbe probe);

// Entries waiting in each queue, and whether a device message is pending.
struct Pending {
  std::size_t log = 0;
  std::size_t profile = 0;
  std::size_t fileList = 0;
  bool device = false;
};
Pending pending();

// Copies of the log buffers waiting in the log queue.
std::vector<std::vector<std::uint8_t>> logQueue();

// State objects alive: the attached one, plus any left behind by a detach
// whose thread was still running (freed when that thread ends).
std::size_t liveStates();

}  // namespace upl::testing
