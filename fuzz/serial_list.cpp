// The device editor's serial-list parser fed arbitrary text, read once as
// UTF-8 and once as UTF-16. A list it accepts never holds more than the
// limit, every serial lies in the accepted range, and a refused list holds
// nothing (and the memory the parser takes stays small: libFuzzer's
// -rss_limit_mb and -malloc_limit_mb catch an expanded range).
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "model/serial_list.h"

namespace {

using upl::model::SerialListError;
using upl::model::SerialListResult;

void check(QStringView text) {
  const SerialListResult r = upl::model::parseSerialList(text);
  if (r.ok()) {
    if (r.serials.empty() || r.serials.size() > upl::model::kSerialListLimit) std::abort();
    for (const quint32 s : r.serials)
      if (s < upl::model::kSerialMin || s > upl::model::kSerialMax) std::abort();
    if (!r.item.isEmpty()) std::abort();
  } else {
    if (!r.serials.empty()) std::abort();
    if ((r.error == SerialListError::Empty) != r.item.isEmpty()) std::abort();
    if (upl::model::serialListMessage(r.error).text.isEmpty()) std::abort();
  }
  // Spaces and tabs never matter.
  QString spaced;
  for (const QChar c : text) {
    spaced.append(c);
    spaced.append(u" \t");
  }
  const SerialListResult again = upl::model::parseSerialList(spaced);
  if (again.error != r.error || again.serials != r.serials || again.item != r.item) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  check(QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size)));
  QString utf16(static_cast<qsizetype>(size / 2), Qt::Uninitialized);
  std::memcpy(utf16.data(), data, (size / 2) * 2);
  check(utf16);
  return 0;
}
