// The JSON reader of `uplctl profile apply` fed arbitrary bytes. A refusal
// always says why. An accepted profile, laid over an empty one and over a
// full one, is written back as `profile show` writes it and read again to
// the same profile.
#include <cstdint>
#include <cstdlib>

#include "cli/profile_json.h"

namespace {

using upl::cli::ProfileJson;
using upl::model::tdefProfile;

tdefProfile fullBase() {
  tdefProfile p;
  p.id = 7;
  p.name = QStringLiteral("Base");
  p.unitKey = QStringLiteral("Key-1");
  p.flags = 0x8 | 0x10 | 0x40 | 0x1000;
  p.timeStart = 3600;
  p.timeStop = 7200;
  p.appFile = QStringLiteral("Applications\\A.VSX");
  p.appFlags = 0x1;
  p.system.file = QStringLiteral("Firmware\\S.BIN");
  p.system.flags = 0x5;
  p.system.target = 300;
  p.system.monitorVersion = 0x010000;
  return p;
}

void roundTrip(const ProfileJson &json, const tdefProfile &base) {
  QString error;
  const std::optional<tdefProfile> p = json.over(base, &error);
  if (!p) {
    if (error.isEmpty()) std::abort();
    return;
  }
  (void)upl::cli::overlongText(*p);
  const QByteArray written = '{' + upl::cli::profileRawJson(*p) + '}';
  const std::optional<ProfileJson> again = ProfileJson::read(written, &error);
  if (!again || again->id() != p->id) std::abort();
  // Laid over the profile it came from, nothing changes.
  std::optional<tdefProfile> back = again->over(*p, &error);
  if (!back || *back != *p) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  QString error;
  const std::optional<ProfileJson> json =
      ProfileJson::read(QByteArrayView(data, static_cast<qsizetype>(size)), &error);
  if (!json) {
    if (error.isEmpty()) std::abort();
    return 0;
  }
  roundTrip(*json, tdefProfile{});
  roundTrip(*json, fullBase());
  return 0;
}
