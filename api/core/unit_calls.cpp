// Exported device calls: create, edit, import, reset, refresh and the forced
// transfers.
#include "transact.h"
#include "wire.h"

namespace upl {
namespace {

// Actions of opcode 56, and the opcode of each in the first form (protocol
// version 1; 0 where the first form has none).
struct ListCall {
  const char *traceName;
  std::uint8_t action;
  std::uint16_t firstFormOpcode;
};
constexpr ListCall kReset{"UnitReset", 0, kOpUnitResetFirstForm};
constexpr ListCall kRefresh{nullptr, 1, 0};
constexpr ListCall kForceApp{"UnitTransferForceApp", 2, kOpUnitForceAppFirstForm};
constexpr ListCall kForceFw{"UnitTransferForceFw", 3, kOpUnitForceFwFirstForm};
constexpr ListCall kForceFile{"uplUnitTransferForceFile", 4, 0};
constexpr ListCall kForceRuntime{"uplUnitTransferForceRuntime", 5, 0};
constexpr ListCall kForceMonitor{"uplUnitTransferForceMonitor", 6, kOpUnitForceMonitorFirstForm};

int unitRequest(const char *traceName, std::uint16_t opcode, std::uint32_t serial,
                std::uint32_t profile, std::uint32_t flags, const char *password,
                const char *comment) {
  const auto s = current();
  if (s == nullptr) return UPL_RESULT_NO_LINK;
  const wire::Bytes bytes =
      wire::unitRequest(s->protocolVersion.load(), serial, profile, flags, password, comment);
  std::uint8_t response[16];  // offered; the server's data is not used
  return resultCode(exchange(*s, {traceName, nullptr, opcode, bytes, response}));
}

// The link is checked before anything else; the protocol checks of single
// calls follow it (or, for the forced file transfer, precede it). An empty
// list sends nothing and succeeds; a missing list of a count above 0 is the
// caller's request error.
int listRequest(const ListCall &call, int count, const std::uint32_t *serials) {
  const auto s = current();
  if (s == nullptr) return UPL_RESULT_NO_LINK;
  const int protocol = s->protocolVersion.load();
  if (&call == &kForceFile && protocol < 3) return UPL_RESULT_FAILED;
  if (linkDown()) return UPL_RESULT_NO_LINK;
  if (&call == &kRefresh && protocol < 2) return UPL_RESULT_NOT_SUPPORTED;
  const bool firstForm = protocol == 1;
  if (firstForm && call.firstFormOpcode == 0) return UPL_RESULT_OK;  // nothing to send in that form
  if (count <= 0) return UPL_RESULT_OK;
  if (serials == nullptr) return UPL_RESULT_FAILED;
  return requestBatches(*s, call.traceName, firstForm ? call.firstFormOpcode : kOpUnitAction,
                        wire::serialBatches(firstForm, call.action, count, serials));
}

}  // namespace
}  // namespace upl

extern "C" {

int uplUnitCreate(uint32_t serial, uint32_t profile, uint32_t flags, const char *password,
                  const char *comment) {
  return upl::unitRequest("UnitCreate", upl::kOpUnitCreate, serial, profile, flags, password,
                          comment);
}

int uplUnitEdit(uint32_t serial, uint32_t profile, uint32_t flags, const char *password,
                const char *comment) {
  return upl::unitRequest("UnitEdit", upl::kOpUnitEdit, serial, profile, flags, password, comment);
}

int uplUnitImport(uint8_t overwrite, int count, const uplImportUnit *units) {
  const auto s = upl::current();
  if (s == nullptr || upl::linkDown()) return UPL_RESULT_NO_LINK;
  if (count <= 0) return UPL_RESULT_OK;
  if (units == nullptr) return UPL_RESULT_FAILED;
  return upl::requestBatches(
      *s, "UnitImport", upl::kOpUnitImport,
      upl::wire::importBatches(s->protocolVersion.load(), overwrite, count, units,
                               s->maxFrameSize.load()));
}

int uplUnitReset(int count, const uint32_t *serials) {
  return upl::listRequest(upl::kReset, count, serials);
}
int uplUnitRefresh(int count, const uint32_t *serials) {
  return upl::listRequest(upl::kRefresh, count, serials);
}
int uplUnitTransferForceApp(int count, const uint32_t *serials) {
  return upl::listRequest(upl::kForceApp, count, serials);
}
int uplUnitTransferForceFile(int count, const uint32_t *serials) {
  return upl::listRequest(upl::kForceFile, count, serials);
}
int uplUnitTransferForceFw(int count, const uint32_t *serials) {
  return upl::listRequest(upl::kForceFw, count, serials);
}
int uplUnitTransferForceRuntime(int count, const uint32_t *serials) {
  return upl::listRequest(upl::kForceRuntime, count, serials);
}
int uplUnitTransferForceMonitor(int count, const uint32_t *serials) {
  return upl::listRequest(upl::kForceMonitor, count, serials);
}

}  // extern "C"
