// Internal interface of the hub link client, for the library's own sources and
// its tests (which link hublink_static). Not installed, not exported from
// libhublink.so.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <netdb.h>
#include <span>
#include <string_view>

namespace hublink {

// The largest request that fits in a TRANSACT frame (65536 bytes after the
// length field, of which 14 are the type byte and the fixed fields).
inline constexpr std::size_t kMaxRequestLength = 65536 - 14;

// Pushed messages kept for hublinkReceive at most; while the queue is full,
// the link reads nothing more from the hub.
inline constexpr std::size_t kMaxQueuedPushes = 8192;

// HMAC-SHA256 with the hub key text's bytes as key and the nonce as message.
std::array<uint8_t, 32> computeProof(std::string_view key, std::span<const uint8_t, 16> nonce);

namespace testing {

// Shortens the link's timers. Takes effect for exchanges started and
// connections attempted after the call. setupTimeout bounds connect plus
// handshake (HELLO ... AUTH_OK) of one attempt.
void setTimings(std::chrono::milliseconds transactTimeout,   // 10 s
                std::chrono::milliseconds reconnectDelay,    // 1 s
                std::chrono::milliseconds pingAfterSilence,  // 30 s
                std::chrono::milliseconds closeAfterSilence, // 60 s
                std::chrono::milliseconds setupTimeout = std::chrono::seconds(10));
void resetTimings();

// What hublinkSetMaxFrame stored (0 until it is called).
uint16_t maxFrame();

// Replaces the name lookup for hub addresses that are not IP literals
// (getaddrinfo; nullptr puts it back) for lookups started after the call. It
// runs on a thread of its own; its result is released with freeaddrinfo.
using Lookup = int (*)(const char *host, const char *service, const addrinfo *hints,
                       addrinfo **result);
void setLookup(Lookup lookup);

// Pushed messages waiting for hublinkReceive.
std::size_t queuedPushes();

}  // namespace testing
}  // namespace hublink
