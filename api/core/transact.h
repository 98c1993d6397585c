// The one request pattern of every call that asks the server for something,
// its result codes, and the batched form for requests split into several
// exchanges.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "hublink.h"
#include "state.h"

namespace upl {

// Opcodes of the log, profile and device requests.
inline constexpr std::uint16_t kOpLogClear = 16;
inline constexpr std::uint16_t kOpLogLoad = 18;
inline constexpr std::uint16_t kOpProfileCreate = 32;
inline constexpr std::uint16_t kOpProfileDelete = 34;
inline constexpr std::uint16_t kOpProfileEdit = 35;
inline constexpr std::uint16_t kOpProfileGetCount = 37;
inline constexpr std::uint16_t kOpProfileLoad = 38;
inline constexpr std::uint16_t kOpUnitCreate = 48;
inline constexpr std::uint16_t kOpUnitDelete = 50;
inline constexpr std::uint16_t kOpUnitEdit = 51;
inline constexpr std::uint16_t kOpUnitLoad = 54;
inline constexpr std::uint16_t kOpUnitResetFirstForm = 55;
inline constexpr std::uint16_t kOpUnitAction = 56;
inline constexpr std::uint16_t kOpUnitImport = 57;
inline constexpr std::uint16_t kOpUnitForceAppFirstForm = 58;
inline constexpr std::uint16_t kOpUnitForceFwFirstForm = 59;
inline constexpr std::uint16_t kOpUnitForceMonitorFirstForm = 60;

struct Request {
  const char *traceName = nullptr;   // traced before sending; null: nothing traced
  const char *resultName = nullptr;  // name on the "rc= rrc=" line; null: traceName
  std::uint16_t opcode = 0;
  std::span<const std::uint8_t> bytes;
  std::span<std::uint8_t> response;  // empty: no response data asked for
};

struct Exchange {
  bool sent = false;  // false: the hub link was down and nothing was sent
  std::uint16_t hubStatus = 0;
  std::uint16_t serverResult = 0;
  std::uint16_t responseLength = 0;  // bytes written into Request::response
};

// True when the hub link reports that there is no link: nothing is sent then.
bool linkDown();

// One exchange on the server channel: trace, link check, hublinkTransact,
// result trace. Runs on the caller's thread and takes no lock.
Exchange exchange(State &s, const Request &request);

// UPL_RESULT_NO_LINK for hub status 2 or 8, UPL_RESULT_UNREACHABLE for 10,
// UPL_RESULT_FAILED for any other non-zero status.
int hubFailure(std::uint16_t hubStatus);

// The caller's result: UPL_RESULT_NO_LINK when nothing was sent, the server
// result when the hub status is 0, else hubFailure().
int resultCode(const Exchange &e);

// exchange() and resultCode() on the attached state (UPL_RESULT_NO_LINK when
// detached).
int request(const Request &request);

// Sends each payload as one exchange with the same opcode, in order. The first
// exchange with a hub status other than 0 ends the call with hubFailure(), the
// first server result other than 0 ends it with that result; when all
// succeeded "<traceName> - done" is traced and 0 returned. Earlier batches
// stay done on the server.
int requestBatches(State &s, const char *traceName, std::uint16_t opcode,
                   const std::vector<std::vector<std::uint8_t>> &batches);
int requestBatches(const char *traceName, std::uint16_t opcode,
                   const std::vector<std::vector<std::uint8_t>> &batches);

}  // namespace upl
