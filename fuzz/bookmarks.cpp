// The bookmark file reader fed arbitrary bytes, as a damaged file would hold
// them. Every record read must be whole (its texts derived from its note as
// when the user set it); what a save would write must read back as the same
// bookmarks and write the same bytes again; and a record after any damage
// must still be read.
#include <cstdint>
#include <cstdlib>

#include "model/bookmarks.h"

namespace {

using upl::model::Bookmark;
using upl::model::BookmarkMap;

constexpr quint32 kTail = 999999999;

void checkRecords(const BookmarkMap &map) {
  for (const auto &[serial, b] : map) {
    if (serial != b.serial) std::abort();
    if (!(b == upl::model::makeBookmark(b.serial, b.state, b.note))) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // libFuzzer's input is allocated to its exact size: a read past the file's
  // bytes is caught.
  const QByteArrayView content(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
  const BookmarkMap read = upl::model::parseBookmarks(content);
  checkRecords(read);

  BookmarkMap kept;  // what a save keeps: every record but those of state 0
  for (const auto &[serial, b] : read)
    if (b.state != 0) kept.emplace(serial, b);
  const QByteArray saved = upl::model::formatBookmarks(read);
  const BookmarkMap again = upl::model::parseBookmarks(saved);
  if (again != kept) std::abort();
  if (upl::model::formatBookmarks(again) != saved) std::abort();

  // A record on a line of its own after the damage is never lost.
  QByteArray withTail(content.data(), content.size());
  withTail.append("\n999999999;1;\r\n");
  const BookmarkMap tail = upl::model::parseBookmarks(withTail);
  checkRecords(tail);
  const auto it = tail.find(kTail);
  if (it == tail.end() || it->second.state != 1) std::abort();
  return 0;
}
