/*
 * Sends single requests on the server channel through hublinkTransact and turns the hub status and
 * server result into the API's result codes. request and requestBatches wrap exchange with the
 * attached state; the batched form stops at the first exchange that fails.
 */
#include "transact.h"

#include <algorithm>
#include <limits>

#include "hublink.h"

namespace upl {

namespace {
constexpr std::size_t kMaxLength = std::numeric_limits<std::uint16_t>::max();
}  // namespace

bool linkDown() { return hublinkState() == HUBLINK_STATE_DOWN; }

Exchange exchange(State &s, const Request &r) {
  Exchange e;
  if (r.traceName) s.trace.write("%s\n", r.traceName);
  if (linkDown()) return e;
  // A payload over 65535 bytes cannot fit the 16-bit length, so it is reported as sent with hub
  // status 65535, which hubFailure maps to UPL_RESULT_FAILED.
  if (r.bytes.size() > kMaxLength) {
    // Cannot be expressed on the wire; reported as a failure of the hub.
    e.sent = true;
    e.hubStatus = std::numeric_limits<std::uint16_t>::max();
    return e;
  }
  // capacity is passed as the buffer size, at most 65535; the value the call leaves in it is read
  // back as the length.
  std::uint16_t capacity = static_cast<std::uint16_t>(std::min(r.response.size(), kMaxLength));
  const bool wantsResponse = !r.response.empty();
  e.hubStatus = hublinkTransact(kServerChannel, kServerService, r.opcode,
                                r.bytes.empty() ? nullptr : r.bytes.data(),
                                static_cast<std::uint16_t>(r.bytes.size()), &e.serverResult,
                                wantsResponse ? r.response.data() : nullptr,
                                wantsResponse ? &capacity : nullptr);
  e.sent = true;
  if (wantsResponse && e.hubStatus == HUBLINK_STATUS_OK)
    e.responseLength = std::min<std::uint16_t>(capacity, static_cast<std::uint16_t>(r.response.size()));
  if (e.hubStatus != HUBLINK_STATUS_OK) e.serverResult = 0;  // only meaningful with hub status 0
  const char *name = r.resultName ? r.resultName : r.traceName;
  // resultName lets the result line carry a different name than the one traced before sending.
  if (name) s.trace.write("%s rc=%d rrc=%d\n", name, int(e.hubStatus), int(e.serverResult));
  return e;
}

int hubFailure(std::uint16_t hubStatus) {
  switch (hubStatus) {
    case HUBLINK_STATUS_NO_LINK:
    case HUBLINK_STATUS_TIMEOUT:
      return UPL_RESULT_NO_LINK;
    case HUBLINK_STATUS_UNREACHABLE:
      return UPL_RESULT_UNREACHABLE;
    default:
      return UPL_RESULT_FAILED;
  }
}

int resultCode(const Exchange &e) {
  if (!e.sent) return UPL_RESULT_NO_LINK;
  if (e.hubStatus != HUBLINK_STATUS_OK) return hubFailure(e.hubStatus);
  return e.serverResult;
}

int request(const Request &r) {
  const auto s = current();
  if (s == nullptr) return UPL_RESULT_NO_LINK;
  return resultCode(exchange(*s, r));
}

int requestBatches(State &s, const char *traceName, std::uint16_t opcode,
                   const std::vector<std::vector<std::uint8_t>> &batches) {
  for (const std::vector<std::uint8_t> &batch : batches) {
    const Exchange e = exchange(s, Request{traceName, nullptr, opcode, batch, {}});
    // A failing batch returns at once; batches already sent are not undone, and the done line is
    // not traced.
    if (!e.sent || e.hubStatus != HUBLINK_STATUS_OK || e.serverResult != 0) return resultCode(e);
  }
  if (traceName) s.trace.write("%s - done\n", traceName);
  return UPL_RESULT_OK;
}

int requestBatches(const char *traceName, std::uint16_t opcode,
                   const std::vector<std::vector<std::uint8_t>> &batches) {
  const auto s = current();
  if (s == nullptr) return UPL_RESULT_NO_LINK;
  return requestBatches(*s, traceName, opcode, batches);
}

}  // namespace upl
