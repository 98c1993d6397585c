#include "profile_wire.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace upl::profiles {
namespace {

// ---- layouts -------------------------------------------------------------------
//
// Every form is a list of items in wire order. An item names a field of the
// extended record by its byte offset (within a section, relative to the
// section's block) and says how the field travels.

struct Item {
  enum Kind : std::uint8_t {
    int16,      // 16-bit integer: low 16 bits sent, sign-extended when read
    int32,      // 32-bit integer
    text,       // wire text: length byte, then the bytes, no terminator
    fixedText,  // NUL-padded text of the field's own size
  };
  Kind kind;
  std::uint16_t offset;
  std::uint16_t size;  // texts: the record field's size
};

constexpr Item i16(std::size_t offset) { return {Item::int16, std::uint16_t(offset), 4}; }
constexpr Item i32(std::size_t offset) { return {Item::int32, std::uint16_t(offset), 4}; }
constexpr Item str(std::size_t offset, std::size_t size) {
  return {Item::text, std::uint16_t(offset), std::uint16_t(size)};
}
constexpr Item fixed(std::size_t offset, std::size_t size) {
  return {Item::fixedText, std::uint16_t(offset), std::uint16_t(size)};
}

#define AT(member) offsetof(uplProfile1, member)
#define IN(section, member) (offsetof(uplProfile1, section) + offsetof(decltype(uplProfile1::section), member))
#define SIZE(section, member) sizeof(decltype(uplProfile1::section)::member)

constexpr Item kLegacy[] = {
    i32(AT(ID)),
    fixed(AT(Name), sizeof(uplProfile1::Name)),
    fixed(AT(UnitKey), sizeof(uplProfile1::UnitKey)),
    i32(AT(Flags)),
    fixed(IN(app, Name), SIZE(app, Name)),
    i16(IN(app, Version)),
    i16(IN(system, Target)),
    i16(IN(system, System)),
    fixed(IN(app, File), SIZE(app, File)),
    fixed(IN(system, File), SIZE(system, File)),
};

#define SEVEN_TEXTS                                                                      \
  str(AT(Name), sizeof(uplProfile1::Name)), str(AT(UnitKey), sizeof(uplProfile1::UnitKey)), \
      str(IN(app, Name), SIZE(app, Name)), str(IN(app, File), SIZE(app, File)),            \
      str(IN(system, File), SIZE(system, File)), str(IN(file, source), SIZE(file, source)), \
      str(IN(file, dest), SIZE(file, dest))

constexpr Item kFixed18[] = {
    i32(AT(ID)),           i32(AT(Flags)),      i16(IN(app, Version)),
    i16(IN(system, Target)), i16(IN(system, System)), i16(AT(TimeStart)),
    i16(AT(TimeStop)),     SEVEN_TEXTS,
};

constexpr Item kFixed52[] = {
    i32(AT(ID)),
    i32(AT(Flags)),
    i16(IN(app, Version)),
    i16(IN(system, Target)),
    i32(IN(system, System)),
    i32(IN(system, Runtime)),
    i32(IN(system, Monitor)),
    i16(AT(TimeStart)),
    i16(AT(TimeStop)),
    i32(IN(app, newer)),
    i32(IN(app, older)),
    i32(IN(system, newerSystem)),
    i32(IN(system, newerRuntime)),
    i32(IN(system, olderSystem)),
    i32(IN(system, olderRuntime)),
    SEVEN_TEXTS,
};

// Section form: the profile header, then the section bodies. Section items
// are relative to their block.
constexpr Item kHeader[] = {
    i32(AT(ID)),        i32(AT(Flags)),
    i16(AT(TimeStart)), i16(AT(TimeStop)),
    str(AT(Name), sizeof(uplProfile1::Name)), str(AT(UnitKey), sizeof(uplProfile1::UnitKey)),
};

#define FW(member) offsetof(uplProfileFirmware, member)
constexpr Item kFirmwareBody[] = {
    i32(FW(Flags)),       i32(FW(Target)),       i32(FW(System)),
    i32(FW(Runtime)),     i32(FW(Monitor)),      i32(FW(newerSystem)),
    i32(FW(newerRuntime)), i32(FW(olderSystem)), i32(FW(olderRuntime)),
    str(FW(File), sizeof(uplProfileFirmware::File)),
};
#undef FW

constexpr Item kAppBody[] = {
    i32(offsetof(uplProfileAppSection, Version)),
    i32(offsetof(uplProfileAppSection, Flags)),
    i32(offsetof(uplProfileAppSection, newer)),
    i32(offsetof(uplProfileAppSection, older)),
    str(offsetof(uplProfileAppSection, Name), sizeof(uplProfileAppSection::Name)),
    str(offsetof(uplProfileAppSection, File), sizeof(uplProfileAppSection::File)),
};

constexpr Item kFileBody[] = {
    str(offsetof(uplProfileFileSection, source), sizeof(uplProfileFileSection::source)),
    str(offsetof(uplProfileFileSection, dest), sizeof(uplProfileFileSection::dest)),
};

constexpr Item kFolderBody[] = {
    i32(offsetof(uplProfileFolderSection, Flags)),
    i32(offsetof(uplProfileFolderSection, media)),
    str(offsetof(uplProfileFolderSection, source), sizeof(uplProfileFolderSection::source)),
};

struct Section {
  SectionType type;
  std::span<const Item> body;
  std::size_t block;    // offset of the section's block in the record
  std::size_t present;  // the text that, when not empty, makes the section present
};

// In the order they are written.
constexpr Section kSections[] = {
    {kSystemSection, kFirmwareBody, AT(system), IN(system, File)},
    {kAppSection, kAppBody, AT(app), IN(app, File)},
    {kFileSection, kFileBody, AT(file), IN(file, source)},
    {kRuntimeSection, kFirmwareBody, AT(runtime), IN(runtime, File)},
    {kMonitorSection, kFirmwareBody, AT(monitor), IN(monitor, File)},
    {kFolderSection, kFolderBody, AT(folder), IN(folder, source)},
};

// The fields of the short record, each with its place in the extended one.
// Texts have the same size in both; the two 16-bit integers of the short
// record are cut from 32 bits and sign-extended back.
struct ShortField {
  enum Kind : std::uint8_t { int16, int32, text };
  Kind kind;
  std::uint16_t shortAt;
  std::uint16_t extendedAt;
  std::uint16_t size;  // texts: the field's size in both records
};

constexpr ShortField sameText(std::size_t shortAt, std::size_t shortSize, std::size_t extendedAt,
                              std::size_t extendedSize) {
  if (shortSize != extendedSize) throw "a text of the short record differs in size";
  return {ShortField::text, std::uint16_t(shortAt), std::uint16_t(extendedAt), std::uint16_t(shortSize)};
}

#define SHORT(member) offsetof(uplProfile, member)
#define INT32(member, extended) ShortField{ShortField::int32, SHORT(member), extended, 4}
#define INT16(member, extended) ShortField{ShortField::int16, SHORT(member), extended, 2}
#define TEXT(member, extendedAt, extendedSize) \
  sameText(SHORT(member), sizeof(uplProfile::member), extendedAt, extendedSize)
constexpr ShortField kShortFields[] = {
    INT32(ID, AT(ID)),
    TEXT(Name, AT(Name), sizeof(uplProfile1::Name)),
    TEXT(UnitKey, AT(UnitKey), sizeof(uplProfile1::UnitKey)),
    INT32(Flags, AT(Flags)),
    INT32(TimeStart, AT(TimeStart)),
    INT32(TimeStop, AT(TimeStop)),
    TEXT(AppName, IN(app, Name), SIZE(app, Name)),
    INT16(AppVersion, IN(app, Version)),
    TEXT(AppFile, IN(app, File), SIZE(app, File)),
    INT16(FwTarget, IN(system, Target)),
    INT32(FwSystem, IN(system, System)),
    INT32(FwRuntime, IN(system, Runtime)),
    INT32(FwMonitor, IN(system, Monitor)),
    TEXT(FwFile, IN(system, File), SIZE(system, File)),
    TEXT(FileSource, IN(file, source), SIZE(file, source)),
    TEXT(FileDest, IN(file, dest), SIZE(file, dest)),
    INT32(AppNewer, IN(app, newer)),
    INT32(AppOlder, IN(app, older)),
    INT32(FwNewerSystem, IN(system, newerSystem)),
    INT32(FwNewerRuntime, IN(system, newerRuntime)),
    INT32(FwOlderSystem, IN(system, olderSystem)),
    INT32(FwOlderRuntime, IN(system, olderRuntime)),
};
#undef TEXT
#undef INT16
#undef INT32
#undef SHORT

#undef SEVEN_TEXTS
#undef SIZE
#undef IN
#undef AT

const Section *sectionOfType(std::uint32_t type) {
  for (const Section &s : kSections)
    if (s.type == type) return &s;
  return nullptr;
}

// ---- record access ---------------------------------------------------------------

template <class Record>
const std::uint8_t *bytesOf(const Record &r) {
  return reinterpret_cast<const std::uint8_t *>(&r);
}
template <class Record>
std::uint8_t *bytesOf(Record &r) {
  return reinterpret_cast<std::uint8_t *>(&r);
}

std::uint32_t load32(const std::uint8_t *p) {
  std::uint32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
void store32(std::uint8_t *p, std::uint32_t v) { std::memcpy(p, &v, sizeof v); }
std::int16_t load16(const std::uint8_t *p) {
  std::int16_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
void store16(std::uint8_t *p, std::int16_t v) { std::memcpy(p, &v, sizeof v); }

// A record text: up to its first NUL, at most size - 1 characters.
std::size_t textLength(const std::uint8_t *field, std::size_t size) {
  return strnlen(reinterpret_cast<const char *>(field), size - 1);
}

// ---- building a request ------------------------------------------------------------

// A buffer of the frame size. A fixed-size field that does not fit is left
// out and fills the buffer (with the zeros it holds); a wire text is cut to
// the room left.
class Writer {
 public:
  explicit Writer(std::size_t capacity) : out_(capacity, 0) {}
  std::size_t pos() const { return pos_; }

  // Whether a field was left out or a text cut for want of room.
  bool cut() const { return cut_; }

  bool bytes(const std::uint8_t *data, std::size_t n) {
    if (out_.size() - pos_ < n) {
      pos_ = out_.size();
      cut_ = true;
      return false;
    }
    std::memcpy(out_.data() + pos_, data, n);
    pos_ += n;
    return true;
  }
  bool integer(std::uint32_t v, std::size_t size) {
    const std::uint8_t le[4] = {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16),
                                std::uint8_t(v >> 24)};
    return bytes(le, size);
  }
  void text(const std::uint8_t *data, std::size_t n) {
    const std::size_t room = out_.size() - pos_;
    if (room <= n) cut_ = true;
    if (room == 0) return;
    n = std::min(n, room - 1);
    out_[pos_++] = std::uint8_t(n);
    std::memcpy(out_.data() + pos_, data, n);
    pos_ += n;
  }
  void patch16(std::size_t at, std::size_t v) {
    out_[at] = std::uint8_t(v);
    out_[at + 1] = std::uint8_t(v >> 8);
  }
  Bytes finish() {
    out_.resize(pos_);
    return std::move(out_);
  }

 private:
  Bytes out_;
  std::size_t pos_ = 0;
  bool cut_ = false;
};

void put(Writer &w, std::span<const Item> items, const uplProfile1 &p, std::size_t block) {
  const std::uint8_t *base = bytesOf(p) + block;
  for (const Item &item : items) {
    const std::uint8_t *field = base + item.offset;
    switch (item.kind) {
      case Item::int16: w.integer(load32(field), 2); break;
      case Item::int32: w.integer(load32(field), 4); break;
      case Item::text: w.text(field, textLength(field, item.size)); break;
      case Item::fixedText: {
        std::uint8_t padded[sizeof(uplProfileFirmware::File)] = {};  // the largest fixed text
        std::memcpy(padded, field, textLength(field, item.size));
        w.bytes(padded, item.size);
        break;
      }
    }
  }
}

// ---- reading a message ---------------------------------------------------------------

// Walks received bytes without ever reading past them.
class Reader {
 public:
  Reader() = default;
  explicit Reader(std::span<const std::uint8_t> data) : data_(data) {}
  bool empty() const { return pos_ == data_.size(); }

  bool integer(std::size_t size, bool sign, std::uint32_t &v) {
    if (data_.size() - pos_ < size) return false;
    v = 0;
    for (std::size_t i = 0; i < size; ++i) v |= std::uint32_t(data_[pos_ + i]) << (8 * i);
    if (sign && size == 2) v = std::uint32_t(std::int32_t(std::int16_t(std::uint16_t(v))));
    if (sign && size == 1) v = std::uint32_t(std::int32_t(std::int8_t(std::uint8_t(v))));
    pos_ += size;
    return true;
  }
  // The next n bytes as a reader of their own.
  bool take(std::size_t n, Reader &part) {
    if (data_.size() - pos_ < n) return false;
    part = Reader(data_.subspan(pos_, n));
    pos_ += n;
    return true;
  }
  // A wire text into a field of `size` bytes: cut to size - 1, terminated.
  bool text(std::uint8_t *field, std::size_t size) {
    std::uint32_t n;
    Reader t;
    if (!integer(1, false, n) || !take(n, t)) return false;
    setText(field, size, t.data_.data(), n);
    return true;
  }
  // A NUL-padded text of the field's size.
  bool fixedText(std::uint8_t *field, std::size_t size) {
    Reader t;
    if (!take(size, t)) return false;
    const void *nul = std::memchr(t.data_.data(), 0, size);
    const std::size_t n = nul ? std::size_t(static_cast<const std::uint8_t *>(nul) - t.data_.data()) : size;
    setText(field, size, t.data_.data(), n);
    return true;
  }

 private:
  static void setText(std::uint8_t *field, std::size_t size, const std::uint8_t *text, std::size_t n) {
    n = std::min(n, size - 1);
    std::memcpy(field, text, n);
    std::memset(field + n, 0, size - n);
  }

  std::span<const std::uint8_t> data_;
  std::size_t pos_ = 0;
};

bool get(Reader &r, std::span<const Item> items, uplProfile1 &p, std::size_t block) {
  std::uint8_t *base = bytesOf(p) + block;
  for (const Item &item : items) {
    std::uint8_t *field = base + item.offset;
    std::uint32_t v;
    switch (item.kind) {
      case Item::int16:
        if (!r.integer(2, true, v)) return false;
        store32(field, v);
        break;
      case Item::int32:
        if (!r.integer(4, false, v)) return false;
        store32(field, v);
        break;
      case Item::text:
        if (!r.text(field, item.size)) return false;
        break;
      case Item::fixedText:
        if (!r.fixedText(field, item.size)) return false;
        break;
    }
  }
  return true;
}

// One profile of the section form: its length, then header and sections, all
// within that length. A known section is read by its own layout within its
// `len` (bytes it does not use are passed over); an unknown one is skipped.
bool sectionProfile(Reader &r, uplProfile1 &p) {
  std::uint32_t length;
  Reader profile;
  if (!r.integer(2, false, length) || !r.take(length, profile)) return false;
  if (!get(profile, kHeader, p, 0)) return false;
  while (!profile.empty()) {
    std::uint32_t type, len;
    Reader body;
    if (!profile.integer(1, false, type) || !profile.integer(2, false, len) || !profile.take(len, body))
      return false;
    if (const Section *s = sectionOfType(type); s != nullptr && !get(body, s->body, p, s->block))
      return false;
  }
  return true;
}

// ---- conversions ------------------------------------------------------------------------

std::int16_t low16(std::uint32_t v) { return std::int16_t(std::uint16_t(v)); }
std::uint32_t signExtended(std::int16_t v) { return std::uint32_t(std::int32_t(v)); }

// Copies the fields the short record shares with the extended one, in either
// direction, into a cleared record: texts bounded by their fields, the 16-bit
// integers cut or sign-extended.
void copyShortFields(const std::uint8_t *from, std::uint8_t *to, bool widening) {
  for (const ShortField &f : kShortFields) {
    const std::uint8_t *source = from + (widening ? f.shortAt : f.extendedAt);
    std::uint8_t *target = to + (widening ? f.extendedAt : f.shortAt);
    switch (f.kind) {
      case ShortField::int16:
        if (widening)
          store32(target, signExtended(load16(source)));
        else
          store16(target, low16(load32(source)));
        break;
      case ShortField::int32: std::memcpy(target, source, 4); break;
      case ShortField::text: std::memcpy(target, source, textLength(source, f.size)); break;
    }
  }
}

// ---- dump ------------------------------------------------------------------------

class Dump {
 public:
  void line(const char *format, ...) __attribute__((format(printf, 2, 3))) {
    char buffer[320];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (n > 0) text_.append(buffer, std::min(std::size_t(n), sizeof buffer - 1));
  }
  template <std::size_t N>
  void text(const char *format, const char (&field)[N]) {
    const std::string t(field, strnlen(field, N - 1));
    line(format, t.c_str());
  }
  std::string take() { return std::move(text_); }

 private:
  std::string text_;
};

void dumpFirmware(Dump &d, const char *title, const uplProfileFirmware &f) {
  d.line("%s", title);
  d.text("    File             = [%s]\n", f.File);
  d.line("    Flags            = 0x%08X\n", unsigned(f.Flags));
  d.line("    Target           = %d\n", int(f.Target));
  d.line("    System           = %d\n", int(f.System));
  d.line("    Runtime          = %d\n", int(f.Runtime));
  d.line("    Monitor          = %d\n", int(f.Monitor));
  d.line("    older\n");
  d.line("      system         = %d\n", int(f.olderSystem));
  d.line("      runtime        = %d\n", int(f.olderRuntime));
  d.line("    newer\n");
  d.line("      system         = %d\n", int(f.newerSystem));
  d.line("      runtime        = %d\n", int(f.newerRuntime));
}

}  // namespace

Encoding encodingFor(int protocol) {
  if (protocol <= 2) return Encoding::legacy;
  if (protocol == 3) return Encoding::fixed18;
  if (protocol <= 5) return Encoding::fixed52;
  return Encoding::sections;
}

Bytes encode(int protocol, const uplProfile1 &profile, std::size_t frameSize, bool *cut) {
  // Times travel in whole minutes; a profile without window sends both as
  // they are.
  uplProfile1 p = profile;
  if (p.TimeStart >= 0) {
    p.TimeStart = profile.TimeStart / 60;
    p.TimeStop = profile.TimeStop / 60;
  }
  Writer w(frameSize);
  const Encoding encoding = encodingFor(protocol);
  if (encoding == Encoding::legacy) {
    put(w, kLegacy, p, 0);
    if (cut) *cut = w.cut();
    return w.finish();
  }
  w.integer(1, 1);  // one profile
  if (encoding == Encoding::fixed18 || encoding == Encoding::fixed52) {
    if (encoding == Encoding::fixed18)
      put(w, kFixed18, p, 0);
    else
      put(w, kFixed52, p, 0);
    if (cut) *cut = w.cut();
    return w.finish();
  }
  // The lengths are set once their contents are built, so they always count
  // what the request carries.
  const std::size_t lengthAt = w.pos();
  const bool hasLength = w.integer(0, 2);
  const std::size_t start = w.pos();
  put(w, kHeader, p, 0);
  for (const Section &s : kSections) {
    if (bytesOf(p)[s.present] == 0) continue;
    w.integer(s.type, 1);
    const std::size_t lenAt = w.pos();
    const bool hasLen = w.integer(0, 2);
    const std::size_t body = w.pos();
    put(w, s.body, p, s.block);
    if (hasLen) w.patch16(lenAt, w.pos() - body);
  }
  if (hasLength) w.patch16(lengthAt, w.pos() - start);
  if (cut) *cut = w.cut();
  return w.finish();
}

int decode(int protocol, std::span<const std::uint8_t> message,
           const std::function<void(const uplProfile1 &)> &profile) {
  Reader r(message);
  uplProfile1 p;
  const Encoding encoding = encodingFor(protocol);
  if (encoding == Encoding::legacy) {
    std::memset(&p, 0, sizeof p);
    if (!get(r, kLegacy, p, 0)) return 0;
    p.TimeStart = p.TimeStop = -1;
    profile(p);
    return 1;
  }
  std::uint32_t count;
  if (!r.integer(1, true, count)) return 0;
  int delivered = 0;
  while (delivered < std::int32_t(count)) {
    std::memset(&p, 0, sizeof p);
    const bool complete = encoding == Encoding::sections ? sectionProfile(r, p)
                          : encoding == Encoding::fixed18 ? get(r, kFixed18, p, 0)
                                                          : get(r, kFixed52, p, 0);
    if (!complete) break;
    if (p.TimeStart >= 0) {  // minutes to seconds
      p.TimeStart *= 60;
      p.TimeStop *= 60;
    }
    profile(p);
    ++delivered;
  }
  return delivered;
}

uplProfile toShort(const uplProfile1 &p) {
  uplProfile s;
  std::memset(&s, 0, sizeof s);
  copyShortFields(bytesOf(p), bytesOf(s), false);
  return s;
}

uplProfile1 widen(const uplProfile &s) {
  uplProfile1 p;
  std::memset(&p, 0, sizeof p);
  copyShortFields(bytesOf(s), bytesOf(p), true);
  return p;
}

std::string dump(const uplProfile1 &p) {
  Dump d;
  d.line("Profile:\n");
  d.line("  ID                 = %d\n", int(p.ID));
  d.text("  Name               = [%s]\n", p.Name);
  d.line("  Flags              = 0x%08X\n", unsigned(p.Flags));
  d.line("  UnitKey            = [%s]\n", "********");
  d.line("  TimeStart          = %d\n", int(p.TimeStart));
  d.line("  TimeStop           = %d\n", int(p.TimeStop));
  d.line("  app:\n");
  d.text("    File             = [%s]\n", p.app.File);
  d.text("    Name             = [%s]\n", p.app.Name);
  d.line("    Version          = %d\n", int(p.app.Version));
  d.line("    older            = %d\n", int(p.app.older));
  d.line("    newer            = %d\n", int(p.app.newer));
  d.line("    Flags            = 0x%08X\n", unsigned(p.app.Flags));
  d.line("  file:\n");
  d.text("    source           = [%s]\n", p.file.source);
  d.text("    dest             = [%s]\n", p.file.dest);
  d.line("  folder:\n");
  d.line("    Flags            = 0x%08X\n", unsigned(p.folder.Flags));
  d.text("    source           = [%s]\n", p.folder.source);
  d.line("    media            = %d\n", int(p.folder.media));
  dumpFirmware(d, "  system:\n", p.system);
  dumpFirmware(d, "  runtime:\n", p.runtime);
  dumpFirmware(d, "  monitor:\n", p.monitor);
  return d.take();
}

}  // namespace upl::profiles
