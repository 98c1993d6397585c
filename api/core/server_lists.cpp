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

constexpr auto kListingPoll = 10ms;

std::int32_t le32(const std::uint8_t *p) {
  return std::int32_t(std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
                      std::uint32_t(p[3]) << 24);
}

// Waits in steps of 10 ms until done() holds (true), the listing limit passed
// or the library stops (false), so that no caller hangs for ever.
template <typename Done>
bool awaitListing(State &s, Done &&done) {
  const auto deadline = std::chrono::steady_clock::now() + listingLimit();
  for (;;) {
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    if (!s.sleepFor(kListingPoll)) return false;
  }
}

// The folder listing: the request, then the wait for the entries it brings.
std::int32_t fileList(State &s, int type, const char *folder) {
  std::uint8_t request[192] = {};
  request[0] = (type == UPL_FILELIST_APPLICATIONS || type == UPL_FILELIST_FIRMWARE ||
                type == UPL_FILELIST_FOLDERS)
                   ? std::uint8_t(type)
                   : std::uint8_t(UPL_FILELIST_FILES);
  if (folder) std::memcpy(request + 1, folder, strnlen(folder, 190));
  // Marked as waiting before the request goes out: the listing's last
  // message may be decoded before this thread sees the answer.
  s.fileListResult.store(-1);
  s.fileEntriesDelivered.store(0);
  std::uint8_t response[4] = {};
  const Exchange e = exchange(s, {nullptr, nullptr, kOpFileList, request, response});
  if (!e.sent || e.hubStatus != HUBLINK_STATUS_OK) {
    s.fileListResult.store(0);
    return e.sent ? hubFailure(e.hubStatus) : UPL_RESULT_NO_LINK;
  }
  if (e.serverResult == kListingFollows) {
    const bool ended = awaitListing(s, [&] { return s.fileListResult.load() >= 0; });
    const std::int32_t total = s.fileListResult.exchange(0);
    if (!ended) return s.stop.load() ? 0 : UPL_RESULT_NO_LINK;
    return total;
  }
  // Any other answer: no total is coming. A listing whose last message came
  // before the answer already left its total.
  const std::int32_t total = s.fileListResult.exchange(0);
  if (e.serverResult != 0) return 0;
  if (total > 0) return total;
  const std::int32_t count = e.responseLength >= 4 ? le32(response) : 0;
  // The entries may still be on their way to the callback, which this call
  // gives up when it returns: wait for as many as the server counted.
  if (count > 0 &&
      !awaitListing(s, [&] { return s.fileEntriesDelivered.load() >= std::uint32_t(count); }))
    return s.stop.load() ? 0 : UPL_RESULT_NO_LINK;
  return count;
}

}  // namespace
}  // namespace upl

extern "C" {

int uplGetServerStatus(void *context, uplStatusItemCallback item) {
  const auto s = upl::current();
  if (s == nullptr) return UPL_RESULT_NO_LINK;
  s->trace.write("uplGetServerStatus\n");
  if (upl::linkDown()) return UPL_RESULT_NO_LINK;
  upl::setStatusItemCallback(context, item);
  std::uint8_t response[4] = {};
  const upl::Exchange e = upl::exchange(*s, {nullptr, nullptr, upl::kOpServerStatus, {}, response});
  const std::int32_t items = e.responseLength >= 4 ? upl::le32(response) : 0;
  s->trace.write("uplGetServerStatus - rc=%d rrc=%d items=%d\n", int(e.hubStatus),
                 int(e.serverResult), int(items));
  if (!e.sent) return UPL_RESULT_NO_LINK;
  if (e.hubStatus != HUBLINK_STATUS_OK) return upl::hubFailure(e.hubStatus);
  return e.serverResult != 0 ? 0 : items;
}

// The entry callback serves this call only: once it returns, no entry of
// this request (nor of a late one) reaches it.
int uplGetFilelist(void *context, uplFileEntryCallback entry, int type, const char *folder) {
  const auto s = upl::current();
  if (s == nullptr || upl::linkDown()) return UPL_RESULT_NO_LINK;
  const std::uint64_t mine = s->replaceCallbacks(upl::Group::fileEntry, [&](upl::Callbacks &c) {
    c.fileContext = context;
    c.fileEntry = entry;
  });
  const std::int32_t result = upl::fileList(*s, type, folder);
  s->retireCallbacks(upl::Group::fileEntry, mine, [](upl::Callbacks &c) {
    c.fileContext = nullptr;
    c.fileEntry = nullptr;
  });
  return result;
}

}  // extern "C"
