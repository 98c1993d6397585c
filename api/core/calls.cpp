// Exported log, profile and device calls that need no record encoding, and
// the registration of the log, profile and device callbacks.
#include <cstring>

#include "transact.h"

namespace upl {
namespace {

// Asks the server to push all of its data of one kind.
constexpr std::uint8_t kLoadAll[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// Lays a 32-bit value out least significant byte first, as the body of the delete requests; for
// example 0x01020304 becomes 04 03 02 01.
struct Le32 {
  explicit Le32(std::uint32_t v)
      : bytes{std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16), std::uint8_t(v >> 24)} {}
  std::uint8_t bytes[4];
};

}  // namespace
}  // namespace upl

extern "C" {

// Forwards to setLogCallbacks. That call stores nothing while the library is not attached. Off a
// library thread, it returns only when no delivery still uses the log callbacks it replaced.
void uplRegisterLogNotification(void *context, uplLogLineCallback line,
                                uplLogClearedCallback cleared) {
  upl::setLogCallbacks(context, line, cleared);
}

void uplRegisterProfileNotification(const void *context, uplProfileCallback profile,
                                    uplProfileDeletedCallback deleted) {
  upl::setProfileCallbacks(context, profile, deleted);
}

void uplRegisterProfile1Notification(uplProfileCallback profile1) {
  upl::setProfile1Callback(profile1);
}

void uplRegisterUnitNotification(void *context, uplUnitCallback unit,
                                 uplUnitRemovedCallback removed) {
  upl::setUnitCallbacks(context, unit, removed);
}

// The clear request goes with no body, while each load call sends kLoadAll.
int uplLogClear(void) { return upl::request({"LogClear", nullptr, upl::kOpLogClear, {}, {}}); }

int uplLogLoad(void) {
  return upl::request({"LogLoad", nullptr, upl::kOpLogLoad, upl::kLoadAll, {}});
}

int uplProfileLoad(void) {
  return upl::request({"ProfileLoad", nullptr, upl::kOpProfileLoad, upl::kLoadAll, {}});
}

// The signed id goes as its 32-bit two's complement pattern, so -1 is sent as FF FF FF FF, the
// same bytes as kLoadAll.
int uplProfileDelete(int32_t id) {
  const upl::Le32 request(static_cast<uint32_t>(id));
  return upl::request({"ProfileDelete", nullptr, upl::kOpProfileDelete, request.bytes, {}});
}

// Gives 0 when not attached and on any failed or short answer, so a count of 0 cannot be told from
// an error.
int uplProfileGetCount(void) {
  const auto s = upl::current();
  if (s == nullptr) return 0;
  uint8_t response[4] = {};
  const upl::Exchange e =
      upl::exchange(*s, {"ProfileGetCount", nullptr, upl::kOpProfileGetCount, {}, response});
  // A short answer carries no count.
  if (upl::resultCode(e) != UPL_RESULT_OK || e.responseLength < sizeof response) return 0;
  // Rebuilds the little-endian count; response[3] is widened to unsigned before the 24-bit shift.
  // For example, bytes 05 00 00 00 give 5.
  return static_cast<int32_t>(response[0] | response[1] << 8 | response[2] << 16 |
                              uint32_t(response[3]) << 24);
}

int uplUnitLoad(void) {
  return upl::request({"UnitLoad", nullptr, upl::kOpUnitLoad, upl::kLoadAll, {}});
}

// The unsigned serial is sent as is, least significant byte first.
int uplUnitDelete(uint32_t serial) {
  const upl::Le32 request(serial);
  return upl::request({"UnitDelete", nullptr, upl::kOpUnitDelete, request.bytes, {}});
}

}  // extern "C"
