#include "transact.h"

#include <algorithm>
#include <limits>

#include "hublink.h"

namespace upl {

namespace {
constexpr std::uint16_t kLinkDown = 2;
constexpr std::size_t kMaxLength = std::numeric_limits<std::uint16_t>::max();
}  // namespace

bool linkDown() { return hublinkState() == kLinkDown; }

Exchange exchange(State &s, const Request &r) {
  Exchange e;
  if (r.traceName) s.trace.write("%s\n", r.traceName);
  if (linkDown()) return e;
  if (r.bytes.size() > kMaxLength) {
    // Cannot be expressed on the wire; reported as a failure of the hub.
    e.sent = true;
    e.hubStatus = std::numeric_limits<std::uint16_t>::max();
    return e;
  }
  std::uint16_t capacity = static_cast<std::uint16_t>(std::min(r.response.size(), kMaxLength));
  const bool wantsResponse = !r.response.empty();
  e.hubStatus = hublinkTransact(kServerChannel, kServerService, r.opcode,
                                r.bytes.empty() ? nullptr : r.bytes.data(),
                                static_cast<std::uint16_t>(r.bytes.size()), &e.serverResult,
                                wantsResponse ? r.response.data() : nullptr,
                                wantsResponse ? &capacity : nullptr);
  e.sent = true;
  if (wantsResponse && e.hubStatus == 0)
    e.responseLength = std::min<std::uint16_t>(capacity, static_cast<std::uint16_t>(r.response.size()));
  if (e.hubStatus != 0) e.serverResult = 0;  // only meaningful with hub status 0
  const char *name = r.resultName ? r.resultName : r.traceName;
  if (name) s.trace.write("%s rc=%d rrc=%d\n", name, int(e.hubStatus), int(e.serverResult));
  return e;
}

int hubFailure(std::uint16_t hubStatus) {
  switch (hubStatus) {
    case 2:
    case 8:
      return -1;
    case 10:
      return -2;
    default:
      return -3;
  }
}

int resultCode(const Exchange &e) {
  if (!e.sent) return -1;
  if (e.hubStatus != 0) return hubFailure(e.hubStatus);
  return e.serverResult;
}

int request(const Request &r) {
  State *s = current();
  if (s == nullptr) return -1;
  return resultCode(exchange(*s, r));
}

int requestBatches(State &s, const char *traceName, std::uint16_t opcode,
                   const std::vector<std::vector<std::uint8_t>> &batches) {
  for (const std::vector<std::uint8_t> &batch : batches) {
    const Exchange e = exchange(s, Request{traceName, nullptr, opcode, batch, {}});
    if (!e.sent || e.hubStatus != 0 || e.serverResult != 0) return resultCode(e);
  }
  if (traceName) s.trace.write("%s - done\n", traceName);
  return 0;
}

int requestBatches(const char *traceName, std::uint16_t opcode,
                   const std::vector<std::vector<std::uint8_t>> &batches) {
  State *s = current();
  if (s == nullptr) return -1;
  return requestBatches(*s, traceName, opcode, batches);
}

}  // namespace upl
