// The profile editor's version inputs fed arbitrary text, read once as UTF-8
// and once as UTF-16, through every parser and the targets whose rules
// differ. An accepted text gives a value in the input's range that formats
// back to a text the parser accepts with the same value; a refused one gives
// a code from 1 to 5 with a message. The same text also goes through the
// UTF-8 counting and cutting of the profile texts.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "model/profile_validation.h"
#include "model/profile_versions.h"

namespace {

using upl::model::VersionError;
using upl::model::VersionInput;
using upl::model::VersionParse;

constexpr VersionInput kInputs[] = {VersionInput::AppVersion,   VersionInput::AppLimit,
                                    VersionInput::Firmware,     VersionInput::SystemLimit,
                                    VersionInput::RuntimeNewer, VersionInput::RuntimeOlder};
constexpr int kTargets[] = {0, 100, 201, 250, 331};

bool firmwareStyle(VersionInput input) {
  return input == VersionInput::SystemLimit || input == VersionInput::RuntimeNewer ||
         input == VersionInput::RuntimeOlder;
}

bool inRange(VersionInput input, int target, quint32 value) {
  if (!firmwareStyle(input)) {
    const quint32 lowest = input == VersionInput::Firmware ? 100 : 0;
    return value >= lowest && value <= upl::model::kAppVersionMax;
  }
  const quint32 major = value >> 16;
  const quint32 middle = (value >> 8) & 255;
  const quint32 last = value & 255;
  const quint32 lowestMajor = input == VersionInput::SystemLimit && target == 331 ? 0 : 1;
  return major >= lowestMajor && major <= 255 && middle <= 99 && last <= 99;
}

void checkVersions(QStringView text) {
  bool illegal = false;
  for (const QChar c : text)
    if (c != u'.' && !(c >= u'0' && c <= u'9')) illegal = true;
  for (const VersionInput input : kInputs) {
    for (const int target : kTargets) {
      const VersionParse r = upl::model::parseVersion(input, text, target);
      if (r.ok()) {
        if (illegal || text.isEmpty() || !inRange(input, target, r.value)) std::abort();
        const QString back = upl::model::versionInputText(input, r.value);
        const VersionParse again = upl::model::parseVersion(input, back, target);
        if (!again.ok() || again.value != r.value) std::abort();
      } else {
        if (r.code() < 1 || r.code() > 5) std::abort();
        if ((r.error == VersionError::Empty) != text.isEmpty()) std::abort();
        if (illegal && r.error != VersionError::IllegalCharacter) std::abort();
        const QString message = upl::model::versionMessage(input, r.error, target);
        if (message.isEmpty() || message.contains(QLatin1StringView("%s"))) std::abort();
      }
    }
  }
}

void checkCut(QStringView text, qsizetype limit) {
  if (upl::model::utf8Size(text) != text.toUtf8().size()) std::abort();
  const QString cut = upl::model::cutUtf8(text, limit);
  if (!text.startsWith(cut) || upl::model::utf8Size(cut) > limit) std::abort();
  if (cut.size() < text.size()) {
    // Cut between characters, and no further than needed.
    if (cut.size() > 0 && cut.back().isHighSurrogate() && text[cut.size()].isLowSurrogate())
      std::abort();
    const qsizetype next = text[cut.size()].isHighSurrogate() && cut.size() + 1 < text.size() &&
                                   text[cut.size() + 1].isLowSurrogate()
                               ? 2
                               : 1;
    if (upl::model::utf8Size(text.first(cut.size() + next)) <= limit) std::abort();
  }
  (void)upl::model::isEightDotThreeName(text);
}

void check(QStringView text, qsizetype limit) {
  checkVersions(text);
  checkCut(text, limit);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  const qsizetype limit = data[0];  // a byte limit for the cut
  ++data;
  --size;
  check(QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size)),
        limit);
  QString utf16(static_cast<qsizetype>(size / 2), Qt::Uninitialized);
  std::memcpy(utf16.data(), data, (size / 2) * 2);
  check(utf16, limit);
  return 0;
}
