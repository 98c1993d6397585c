/*
 * Builds the request bytes for device calls and decodes the server's pushed messages into uplUnit
 * records, log lines, hub items and file entries, handing each to a callback. Request builders
 * write little-endian integers with putInt and zero-padded fixed texts with putText. Decoders wrap
 * their input in a Cursor, which checks with has before each read, so a short message ends
 * decoding instead of being read past. Device entries are read through the slot table of the form
 * unitForm picks for the protocol. Calls share no state; each decoder returns or stops after the
 * entries it could deliver whole.
 */
#include "wire.h"

#include <algorithm>
#include <cstring>

namespace upl::wire {
namespace {

// Added only to nonzero times of forms 3 to 5, so a wire time of 60 becomes 315532860.
constexpr std::int64_t kEpoch1980 = 315532800;  // 1980-01-01 in seconds since 1970

// Little-endian integer of 1, 2 or 4 bytes at p, widened with its sign when asked.
std::int64_t readInt(const std::uint8_t *p, int size, bool sign) {
  // Bytes are ORed in from lowest to highest: {0x34, 0x12} with size 2 gives 0x1234.
  std::uint32_t v = 0;
  for (int i = 0; i < size; ++i) v |= std::uint32_t(p[i]) << (8 * i);
  if (!sign) return v;
  // The narrowing cast sign-extends: size 2 with v 0xFFFE gives -2. Unsigned reads return v
  // zero-extended.
  switch (size) {
    case 1: return std::int8_t(v);
    case 2: return std::int16_t(v);
    default: return std::int32_t(v);
  }
}

// Only the low size bytes are written, lowest first: 0x12345678 with size 2 writes 78 56.
void putInt(Bytes &out, std::uint32_t v, int size) {
  for (int i = 0; i < size; ++i) out.push_back(std::uint8_t(v >> (8 * i)));
}

// Copies at most max characters of src, stopping at a NUL, into a field of
// fieldSize bytes, zero-padded (the last byte is always 0).
void putText(Bytes &out, const char *src, std::size_t fieldSize) {
  // The resize provides the zero padding and the final NUL. strnlen with fieldSize - 1 keeps the
  // last byte 0, so 25 characters into 21 bytes keep 20. A null src leaves the field all zero.
  const std::size_t at = out.size();
  out.resize(at + fieldSize, 0);
  if (src) std::memcpy(out.data() + at, src, strnlen(src, fieldSize - 1));
}

// Copies at most size - 1 bytes of text into a NUL-terminated field.
template <std::size_t N>
void setText(char (&field)[N], const std::uint8_t *text, std::size_t length) {
  // The text need not be NUL-terminated. n is capped at N - 1 and the memset clears the rest,
  // terminator included: 20 bytes into char[16] keep 15.
  const std::size_t n = std::min(length, N - 1);
  std::memcpy(field, text, n);
  std::memset(field + n, 0, N - n);
}

// A fixed text field on the wire: up to its first NUL or its end.
std::size_t fixedTextLength(const std::uint8_t *p, std::size_t size) {
  // With no NUL the whole size counts; setText then cuts it to its own field.
  const void *nul = std::memchr(p, 0, size);
  return nul ? std::size_t(static_cast<const std::uint8_t *>(nul) - p) : size;
}

// Walks a message without ever reading past its end.
class Cursor {
 public:
  explicit Cursor(std::span<const std::uint8_t> data) : data_(data) {}
  // The first test keeps the subtraction from wrapping after skip has moved pos_ past the end.
  bool has(std::size_t n) const { return pos_ <= data_.size() && data_.size() - pos_ >= n; }
  const std::uint8_t *at() const { return data_.data() + pos_; }
  // Unchecked; callers check has, or clamp n as logLines does, before skipping.
  void skip(std::size_t n) { pos_ += n; }
  std::size_t pos() const { return pos_; }
  bool integer(int size, bool sign, std::int64_t &out) {
    if (!has(std::size_t(size))) return false;
    out = readInt(at(), size, sign);
    pos_ += std::size_t(size);
    return true;
  }
  // A wire text: length byte, then that many bytes.
  bool text(const std::uint8_t *&p, std::size_t &n) {
    // Two checks: one for the length byte, one for the byte plus up to 255 text bytes.
    if (!has(1)) return false;
    n = *at();
    if (!has(1 + n)) return false;
    p = at() + 1;
    pos_ += 1 + n;
    return true;
  }

 private:
  std::span<const std::uint8_t> data_;
  std::size_t pos_ = 0;
};

// ---- device entry forms -----------------------------------------------------

enum class Field : std::uint8_t {
  serial, profile, flags, appVersion, system, runtime, monitor, target, status, progress, hub, time
};

// offset is within the entry's fixed part, size is 1, 2 or 4 bytes, and sign selects sign
// extension in readInt.
struct Slot {
  Field field;
  std::uint8_t offset;
  std::uint8_t size;
  bool sign;
};

struct UnitForm {
  std::uint8_t fixed;       // bytes before the wire texts (or the whole entry in form 1)
  bool fixedTexts;          // form 1: password and name in fixed NUL-terminated fields
  bool time1980;            // the time counts from 1980; 0 stays 0
  std::vector<Slot> slots;
};

// Bytes 8 to 28 and 33 to 48 hold the fixed password and appName fields read in unitEntry. This
// form has no hub, runtime or monitor slot, so those stay 0.
const UnitForm kForm1 = {62, true, false,
                         {{Field::serial, 0, 4, false},   {Field::profile, 4, 4, false},
                          {Field::flags, 29, 4, false},   {Field::appVersion, 49, 2, false},
                          {Field::target, 51, 2, false},  {Field::system, 53, 2, true},
                          {Field::progress, 55, 1, false}, {Field::status, 56, 2, false},
                          {Field::time, 58, 4, false}}};
// 26 fixed bytes, then three wire texts; system is 2 bytes signed here.
const UnitForm kForm3 = {26, false, true,
                         {{Field::serial, 0, 4, false},   {Field::profile, 4, 4, false},
                          {Field::flags, 8, 4, false},    {Field::appVersion, 12, 2, false},
                          {Field::system, 14, 2, true},   {Field::target, 16, 2, false},
                          {Field::status, 18, 2, false},  {Field::progress, 20, 1, false},
                          {Field::hub, 21, 1, false},     {Field::time, 22, 4, false}}};
// Adds runtime and widens system to 4 bytes; 32 fixed bytes.
const UnitForm kForm4 = {32, false, true,
                         {{Field::serial, 0, 4, false},   {Field::profile, 4, 4, false},
                          {Field::flags, 8, 4, false},    {Field::appVersion, 12, 2, false},
                          {Field::system, 14, 4, true},   {Field::runtime, 18, 4, true},
                          {Field::target, 22, 2, false},  {Field::status, 24, 2, false},
                          {Field::progress, 26, 1, false}, {Field::hub, 27, 1, false},
                          {Field::time, 28, 4, false}}};
// Adds monitor; 36 fixed bytes.
const UnitForm kForm5 = {36, false, true,
                         {{Field::serial, 0, 4, false},   {Field::profile, 4, 4, false},
                          {Field::flags, 8, 4, false},    {Field::appVersion, 12, 2, false},
                          {Field::system, 14, 4, true},   {Field::runtime, 18, 4, true},
                          {Field::monitor, 22, 4, true},  {Field::target, 26, 2, false},
                          {Field::status, 28, 2, false},  {Field::progress, 30, 1, false},
                          {Field::hub, 31, 1, false},     {Field::time, 32, 4, false}}};

// Protocol 2 or below (0 and negatives included) reads form 1; 5 and above read form 5.
const UnitForm &unitForm(int protocol) {
  if (protocol <= 2) return kForm1;
  if (protocol == 3) return kForm3;
  if (protocol == 4) return kForm4;
  return kForm5;
}

// Values are cut to the member's width. A form-3 wire time of 100 becomes 315532900; a form-1 time
// is taken as is.
void setField(uplUnit &u, Field f, std::int64_t v, const UnitForm &form) {
  switch (f) {
    case Field::serial: u.serial = std::uint32_t(v); break;
    case Field::profile: u.profile = std::uint32_t(v); break;
    case Field::flags: u.flags = std::uint32_t(v); break;
    case Field::appVersion: u.appVersion = std::uint16_t(v); break;
    case Field::system: u.fwSystem = std::int32_t(v); break;
    case Field::runtime: u.fwRuntime = std::int32_t(v); break;
    case Field::monitor: u.fwMonitor = std::int32_t(v); break;
    case Field::target: u.target = std::uint16_t(v); break;
    case Field::status: u.status = std::uint16_t(v); break;
    case Field::progress: u.progress = std::uint8_t(v); break;
    case Field::hub: u.hub = std::uint8_t(v); break;
    case Field::time: u.timestamp = (form.time1980 && v != 0) ? v + kEpoch1980 : v; break;
  }
}

// One entry at the cursor; false when it runs past the data.
bool unitEntry(const UnitForm &form, Cursor &c, uplUnit &u) {
  // On a short fixed part u is left untouched. The memset clears the fields a form lacks, the
  // comment included.
  if (!c.has(form.fixed)) return false;
  std::memset(&u, 0, sizeof u);
  const std::uint8_t *p = c.at();
  for (const Slot &s : form.slots) setField(u, s.field, readInt(p + s.offset, s.size, s.sign), form);
  if (form.fixedTexts) {
    // Form 1 carries the password in 21 bytes at 8 and appName in 16 at 33; its comment stays
    // empty.
    setText(u.password, p + 8, fixedTextLength(p + 8, 21));
    setText(u.appName, p + 33, fixedTextLength(p + 33, 16));
    c.skip(form.fixed);
    return true;
  }
  // Order on the wire: appName, password, comment. A missing text returns false after the fixed
  // part was consumed; the caller then stops.
  c.skip(form.fixed);
  const std::uint8_t *text;
  std::size_t n;
  if (!c.text(text, n)) return false;
  setText(u.appName, text, n);
  if (!c.text(text, n)) return false;
  setText(u.password, text, n);
  if (!c.text(text, n)) return false;
  setText(u.comment, text, n);
  return true;
}

// ---- file-list entry forms ----------------------------------------------------

// A folder has x1, x2 and x3 all UPL_FILE_ENTRY_FOLDER.
void folderNumbers(FileEntry &e) {
  // x3 and x4 follow x2: x2 of -1 makes both -1, any other x2 makes both 0.
  e.x3 = e.x4 = (e.x2 == UPL_FILE_ENTRY_FOLDER) ? UPL_FILE_ENTRY_FOLDER : 0;
}

}  // namespace

Bytes unitRequest(int protocol, std::uint32_t serial, std::uint32_t profile, std::uint32_t flags,
                  const char *password, const char *comment) {
  Bytes out;
  // 134 is the largest request: 12 integer bytes, a 21-byte password and a 101-byte comment.
  out.reserve(134);
  putInt(out, serial, 4);
  putInt(out, profile, 4);
  putInt(out, flags, 4);
  putText(out, password, 21);
  // Below protocol 3 the request is 33 bytes.
  if (protocol >= 3) putText(out, comment, 101);
  return out;
}

std::vector<Bytes> serialBatches(bool firstForm, std::uint8_t action, int count,
                                 const std::uint32_t *serials) {
  // The count goes in one byte. 300 serials give batches of 127, 127 and 46; a count of 0 or less
  // gives none.
  constexpr int kBatch = 127;
  std::vector<Bytes> batches;
  for (int start = 0; start < count; start += kBatch) {
    const int n = std::min(kBatch, count - start);
    Bytes b;
    b.reserve(2 + std::size_t(n) * 4);
    if (!firstForm) b.push_back(action);
    b.push_back(std::uint8_t(n));
    for (int i = 0; i < n; ++i) putInt(b, serials[start + i], 4);
    batches.push_back(std::move(b));
  }
  return batches;
}

std::vector<Bytes> importBatches(int protocol, std::uint8_t overwrite, int count,
                                 const uplImportUnit *units, int maxFrame) {
  std::vector<Bytes> batches;
  if (count <= 0) return batches;
  if (protocol < 3) {
    // 2 header bytes plus 63 pairs of 8 bytes make 506. 70 units give batches of 63 and 7, both
    // padded to 506.
    constexpr int kPairs = 63;
    for (int start = 0; start < count; start += kPairs) {
      const int n = std::min(kPairs, count - start);
      Bytes b;
      b.reserve(506);
      b.push_back(std::uint8_t(n));
      b.push_back(overwrite);
      for (int i = 0; i < n; ++i) {
        putInt(b, units[start + i].serial, 4);
        putInt(b, units[start + i].profile, 4);
      }
      b.resize(506, 0);
      batches.push_back(std::move(b));
    }
    return batches;
  }
  // The count is one byte in version 3 and two bytes from version 4 on; a
  // batch never holds more entries than its count can say.
  const std::size_t header = protocol == 3 ? 2 : 3;
  const std::size_t maxEntries = protocol == 3 ? 0xFF : 0xFFFF;
  // A maxFrame no larger than the header leaves room 0, so each entry goes in a batch of its own.
  const std::size_t room = maxFrame > int(header) ? std::size_t(maxFrame) - header : 0;
  Bytes b;
  std::size_t entries = 0;
  auto flush = [&] {
    Bytes out;
    out.reserve(header + b.size());
    putInt(out, std::uint32_t(entries), int(header - 1));
    out.push_back(overwrite);
    out.insert(out.end(), b.begin(), b.end());
    batches.push_back(std::move(out));
    b.clear();
    entries = 0;
  };
  for (int i = 0; i < count; ++i) {
    const uplImportUnit &u = units[i];
    // n is at most 100, and an entry is 10 + n bytes: serial 4, profile 4, enable 1, length 1.
    const std::size_t n = strnlen(u.comment, sizeof u.comment - 1);
    // An entry that does not fit ends the batch and starts the next one; one
    // that would not fit even an empty batch goes alone rather than never.
    if (entries > 0 && (b.size() + 10 + n > room || entries == maxEntries)) flush();
    putInt(b, u.serial, 4);
    putInt(b, u.profile, 4);
    b.push_back(u.enable);
    b.push_back(std::uint8_t(n));
    b.insert(b.end(), u.comment, u.comment + n);
    ++entries;
  }
  // count > 0 guarantees b holds at least one entry here.
  flush();
  return batches;
}

void logLines(std::span<const std::uint8_t> data,
              const std::function<void(std::uint32_t, std::string_view)> &line) {
  Cursor c(data);
  std::int64_t time;
  // Ends at a zero time, or when fewer than 4 bytes remain.
  while (c.integer(4, false, time) && time != 0) {
    const std::size_t left = data.size() - c.pos();
    const std::size_t n = fixedTextLength(c.at(), left);
    line(std::uint32_t(time), std::string_view(reinterpret_cast<const char *>(c.at()), n));
    // n + 1 steps over the NUL; without a NUL, left stops the cursor at the end.
    c.skip(std::min(n + 1, left));
  }
}

int units(int protocol, std::span<const std::uint8_t> data,
          const std::function<void(const uplUnit &)> &unit) {
  if (data.empty()) return 0;
  // Read as signed: a first byte of 0x90 gives -112, and nothing is delivered.
  const int count = std::int8_t(data[0]);
  const UnitForm &form = unitForm(protocol);
  Cursor c(data.subspan(1));
  uplUnit u;
  int delivered = 0;
  // u is reused; unitEntry clears it before each entry.
  while (delivered < count && unitEntry(form, c, u)) {
    unit(u);
    ++delivered;
  }
  return delivered;
}

int statusItems(std::span<const std::uint8_t> data,
                const std::function<void(const char *, unsigned)> &item) {
  if (data.empty()) return 0;
  const int count = std::int8_t(data[0]);
  Cursor c(data.subspan(1));
  int delivered = 0;
  char name[16];
  while (delivered < count) {
    const std::uint8_t *text;
    std::size_t n;
    std::int64_t value;
    // An item cut short after its name is not delivered.
    if (!c.text(text, n) || !c.integer(1, false, value)) break;
    setText(name, text, n);
    item(name, unsigned(value));
    ++delivered;
  }
  return delivered;
}

int fileListFirstForm(std::span<const std::uint8_t> data,
                      const std::function<void(const FileEntry &)> &entry) {
  if (data.empty()) return 0;
  // Unsigned here, so a count up to 255 is read.
  const int count = data[0];
  Cursor c(data.subspan(1));
  int delivered = 0;
  FileEntry e;
  // 83 bytes per entry: name 65, text 16, x2 2. x1 is always the folder marker, so x2 of -1 makes
  // all four -1.
  while (delivered < count && c.has(83)) {
    const std::uint8_t *p = c.at();
    setText(e.name, p, fixedTextLength(p, 65));
    setText(e.text, p + 65, fixedTextLength(p + 65, 16));
    e.x1 = UPL_FILE_ENTRY_FOLDER;
    e.x2 = std::int32_t(readInt(p + 81, 2, true));
    folderNumbers(e);
    c.skip(83);
    entry(e);
    ++delivered;
  }
  return delivered;
}

FileListEnd fileList(int protocol, std::span<const std::uint8_t> data,
                     const std::function<void(const FileEntry &)> &entry) {
  FileListEnd end;
  if (data.empty()) return end;
  FileEntry e;
  // Entries of 69 bytes: name 65, x1 2, x2 2. The text stays empty and last and total keep their
  // defaults.
  if (protocol < 4) {
    const int count = data[0];
    Cursor c(data.subspan(1));
    for (int i = 0; i < count && c.has(69); ++i) {
      const std::uint8_t *p = c.at();
      setText(e.name, p, fixedTextLength(p, 65));
      e.text[0] = 0;
      e.x1 = std::int32_t(readInt(p + 65, 2, true));
      e.x2 = std::int32_t(readInt(p + 67, 2, true));
      folderNumbers(e);
      c.skip(69);
      entry(e);
    }
    return end;
  }
  // The count byte and the kind byte come before the entries.
  if (data.size() < 2) return end;
  const int count = std::int8_t(data[0]);
  const std::uint8_t kind = data[1];
  Cursor c(data.subspan(2));
  int i = 0;
  for (; i < count; ++i) {
    const std::uint8_t *text;
    std::size_t n;
    if (!c.text(text, n)) break;
    setText(e.name, text, n);
    e.text[0] = 0;
    // What a kind does not carry reads as the folder marker.
    std::int64_t x1 = UPL_FILE_ENTRY_FOLDER, x2 = UPL_FILE_ENTRY_FOLDER, x3 = UPL_FILE_ENTRY_FOLDER,
                 x4 = UPL_FILE_ENTRY_FOLDER;
    bool ok;
    // Kind 0 reads name, text and x2; kind 1 reads x1 in 2 bytes and x2 to x4 in 4 bytes; any
    // other kind, 255 included, reads x1 only.
    if (kind == 0) {
      const std::uint8_t *t;
      std::size_t tn;
      ok = c.text(t, tn) && c.integer(2, true, x2);
      if (ok) setText(e.text, t, tn);
    } else if (kind == 1) {
      ok = c.integer(2, true, x1) && c.integer(4, true, x2) && c.integer(4, true, x3) &&
           c.integer(4, true, x4);
    } else {
      ok = c.integer(2, true, x1);
    }
    // An incomplete entry ends the loop with i below count.
    if (!ok) break;
    e.x1 = std::int32_t(x1);
    e.x2 = std::int32_t(x2);
    e.x3 = std::int32_t(x3);
    e.x4 = std::int32_t(x4);
    entry(e);
  }
  std::int64_t total;
  // The total follows the entries of the last message; a message cut short
  // still ends the listing, with what it could deliver.
  if (kind == 255) {
    end.last = true;
    end.total = (i == count && c.integer(4, true, total)) ? std::int32_t(total) : 0;
  }
  return end;
}

}  // namespace upl::wire
