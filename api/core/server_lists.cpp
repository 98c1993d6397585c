// Exported calls that ask the server for a list it then pushes: the hub
// status items and a folder of the server's file store.
#include <algorithm>
#include <chrono>
#include <cstring>

#include "transact.h"

namespace upl {
namespace {

using namespace std::chrono_literals;

constexpr std::uint16_t kOpServerStatus = 3;
constexpr std::uint16_t kOpFileList = 80;
constexpr std::uint16_t kListingFollows = 255;

// A listing whose last message never comes ends the wait after this long,
// so that no caller hangs for ever.
constexpr auto kListingLimit = 30s;
constexpr auto kListingPoll = 10ms;

std::int32_t le32(const std::uint8_t *p) {
  return std::int32_t(std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
                      std::uint32_t(p[3]) << 24);
}

// Waits until the listing's last message set the result (0 or more); -1 when
// the limit passed, 0 when the library stops.
std::int32_t awaitListing(State &s) {
  const auto deadline = std::chrono::steady_clock::now() + kListingLimit;
  for (;;) {
    const std::int32_t v = s.fileListResult.load();
    if (v >= 0) return v;
    if (std::chrono::steady_clock::now() >= deadline) return -1;
    if (!s.sleepFor(kListingPoll)) return 0;
  }
}

}  // namespace
}  // namespace upl

extern "C" {

int uplGetServerStatus(void *context, uplStatusItemCallback item) {
  upl::State *s = upl::current();
  if (s == nullptr) return -1;
  s->trace.write("uplGetServerStatus\n");
  if (upl::linkDown()) return -1;
  upl::setStatusItemCallback(context, item);
  std::uint8_t response[4] = {};
  const upl::Exchange e = upl::exchange(*s, {nullptr, nullptr, upl::kOpServerStatus, {}, response});
  const std::int32_t items = e.responseLength >= 4 ? upl::le32(response) : 0;
  s->trace.write("uplGetServerStatus - rc=%d rrc=%d items=%d\n", int(e.hubStatus),
                 int(e.serverResult), int(items));
  if (!e.sent) return -1;
  if (e.hubStatus != 0) return upl::hubFailure(e.hubStatus);
  return e.serverResult != 0 ? 0 : items;
}

int uplGetFilelist(void *context, uplFileEntryCallback entry, int type, const char *folder) {
  upl::State *s = upl::current();
  if (s == nullptr || upl::linkDown()) return -1;
  std::uint8_t request[192] = {};
  request[0] = (type == 0 || type == 1 || type == 3) ? std::uint8_t(type) : 2;
  if (folder) std::memcpy(request + 1, folder, strnlen(folder, 190));
  upl::setFileEntryCallback(context, entry);
  // Marked as waiting before the request goes out: the listing's last
  // message may be decoded before this thread sees the answer.
  s->fileListResult.store(-1);
  std::uint8_t response[4] = {};
  const upl::Exchange e = upl::exchange(*s, {nullptr, nullptr, upl::kOpFileList, request, response});
  if (!e.sent || e.hubStatus != 0) {
    s->fileListResult.store(0);
    return e.sent ? upl::hubFailure(e.hubStatus) : -1;
  }
  if (e.serverResult == upl::kListingFollows) {
    const std::int32_t total = upl::awaitListing(*s);
    s->fileListResult.store(0);
    return total;
  }
  // Any other answer: no total is coming. A listing whose last message came
  // before the answer already left its total.
  const std::int32_t total = s->fileListResult.exchange(0);
  if (e.serverResult != 0) return 0;
  if (total > 0) return total;
  return e.responseLength >= 4 ? upl::le32(response) : 0;
}

}  // extern "C"
