// The device import file reader fed arbitrary bytes. Every line read is
// either one accepted device or one error; an accepted device has a serial in
// range, a profile of the list, an enable flag of 0 or 1 and a comment of at
// most 100 bytes of valid UTF-8 ending in a NUL inside its field; the errors
// come in line order and name a line of the file.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <vector>

#include "model/device_import.h"

namespace {

using upl::model::ImportCheckResult;
using upl::model::ImportProfile;

const std::vector<ImportProfile> &profiles() {
  static const std::vector<ImportProfile> list = {
      {1, QStringLiteral("Standard")},
      {2, QStringLiteral("Field units, north")},
      {3, QString::fromUtf8("M\xC3\xBCller")},
      {4, QStringLiteral("A")},
      {5, QStringLiteral("a")},
      {6, QString()},
  };
  return list;
}

constexpr quint32 kDefault = 9;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const upl::model::DeviceImportFile reader(profiles(), kDefault);
  const ImportCheckResult r =
      reader.check(QByteArrayView(reinterpret_cast<const char *>(data), qsizetype(size)));

  if (r.lineCount < 0 || qsizetype(r.devices.size() + r.errors.size()) != r.lineCount) std::abort();
  if (r.lineCount > qsizetype(size)) std::abort();  // a line holds at least one byte or line end

  std::set<quint32> ids = {kDefault};
  for (const ImportProfile &p : profiles()) ids.insert(p.id);
  for (const uplImportUnit &u : r.devices) {
    if (u.serial < 10000000 || u.serial > 999999999) std::abort();
    if (!ids.count(quint32{u.profile})) std::abort();  // a copy: the field is packed
    if (u.enable > 1) std::abort();
    const void *nul = std::memchr(u.comment, 0, sizeof u.comment);
    if (nul == nullptr) std::abort();
    const QByteArray comment(u.comment);
    if (comment.size() > upl::model::kImportCommentMax) std::abort();
    if (QString::fromUtf8(comment).toUtf8() != comment) std::abort();
  }

  qsizetype previous = 0;
  for (const upl::model::ImportLineError &e : r.errors) {
    if (e.line <= previous || e.line > r.lineCount) std::abort();
    if (!e.message.startsWith(QStringLiteral("Line %1: ").arg(e.line))) std::abort();
    previous = e.line;
  }
  return 0;
}
