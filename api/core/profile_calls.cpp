// Exported profile calls: create and edit with either record.
#include <algorithm>

#include "profile_wire.h"
#include "transact.h"

namespace upl {
namespace {

// The frame size the hub link starts with, used while no logon has told the
// real one (a buffer of 0 bytes would send an empty profile).
constexpr int kFrameBeforeLogon = 480;

// The legacy block is read as exactly this many bytes. A server that speaks
// it never gets as far as the frame size query (its logon is refused first),
// so the block always goes whole: cut to the default frame it would lose the
// firmware file.
constexpr int kLegacyBlock = 498;

struct ProfileCall {
  const char *traceName;
  const char *resultName;
  std::uint16_t opcode;
  std::uint16_t sectionOpcode;  // the opcode with the section form
  bool dumpSections;            // trace the record when it goes in the section form
};

constexpr ProfileCall kCreate{"ProfileCreate", nullptr, kOpProfileCreate, kOpProfileCreate, false};
constexpr ProfileCall kEdit{"ProfileEdit", nullptr, kOpProfileEdit, kOpProfileCreate, false};
constexpr ProfileCall kCreate1{"ProfileCreate", nullptr, kOpProfileCreate, kOpProfileCreate, true};
constexpr ProfileCall kEdit1{"uplProfile1Edit", "ProfileEdit", kOpProfileEdit, kOpProfileEdit, false};

// Entry trace, link check, the request in the form of the protocol version
// (read once), one exchange, result trace.
int profileRequest(const ProfileCall &call, const uplProfile1 &profile) {
  const auto s = current();
  if (s == nullptr) return UPL_RESULT_NO_LINK;
  s->trace.write("%s\n", call.traceName);
  if (linkDown()) return UPL_RESULT_NO_LINK;
  const int protocol = s->protocolVersion.load();
  const bool sections = profiles::encodingFor(protocol) == profiles::Encoding::sections;
  if (sections && call.dumpSections && s->trace.isOpen())
    s->trace.write("%s", profiles::dump(profile).c_str());
  int frame = s->maxFrameSize.load();
  if (frame <= 0) frame = kFrameBeforeLogon;
  if (profiles::encodingFor(protocol) == profiles::Encoding::legacy) frame = std::max(frame, kLegacyBlock);
  bool cut = false;
  const profiles::Bytes bytes = profiles::encode(protocol, profile, std::size_t(frame), &cut);
  if (cut) {
    // A cut profile would be stored as something the caller never asked
    // for (a shorter path names another folder): nothing is sent.
    s->trace.write("%s - the profile does not fit in a frame of %d bytes\n",
                   call.resultName ? call.resultName : call.traceName, frame);
    return UPL_RESULT_FAILED;
  }
  const std::uint16_t opcode = sections ? call.sectionOpcode : call.opcode;
  return resultCode(exchange(*s, {nullptr, call.resultName ? call.resultName : call.traceName,
                                  opcode, bytes, {}}));
}

}  // namespace
}  // namespace upl

extern "C" {

// A null record is refused before anything is traced or sent.
int uplProfileCreate(const uplProfile *profile) {
  if (profile == nullptr) return UPL_RESULT_FAILED;
  return upl::profileRequest(upl::kCreate, upl::profiles::widen(*profile));
}

int uplProfileEdit(const uplProfile *profile) {
  if (profile == nullptr) return UPL_RESULT_FAILED;
  return upl::profileRequest(upl::kEdit, upl::profiles::widen(*profile));
}

int uplProfile1Create(const uplProfile1 *profile) {
  if (profile == nullptr) return UPL_RESULT_FAILED;
  return upl::profileRequest(upl::kCreate1, *profile);
}

int uplProfile1Edit(const uplProfile1 *profile) {
  if (profile == nullptr) return UPL_RESULT_FAILED;
  return upl::profileRequest(upl::kEdit1, *profile);
}

}  // extern "C"
