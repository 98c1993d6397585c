/*
 * Serves the server's file store as listings, taking entries from a real root folder or, when
 * there is none, from a built-in demo tree. The first line of each regular file is parsed as an
 * application or firmware header, which fills the version, name or target fields of its FileEntry;
 * any other file stays plain. FileStore::list filters these entries by listing type and sorts
 * them, and find looks one up by backslash path. encodeListing packs a listing into messages whose
 * layout depends on the protocol version. writeDemoTree puts the same demo tree on disk.
 */
#include "sim/file_store.h"

#include <algorithm>
#include <fstream>
#include <set>
#include <system_error>

#include "sim/bytes.h"
#include "sim/devices.h"
#include "sim/text.h"

namespace upl::sim {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kAppTag = "UPL-APPLICATION";
constexpr std::string_view kFirmwareTag = "UPL-FIRMWARE";
constexpr std::size_t kHeaderRead = 512;

// "a.b" with one or two digits after the dot, as hundredths; or a whole number.
std::optional<int32_t> parseHundredths(std::string_view text) {
  const auto dot = text.find('.');
  if (dot == std::string_view::npos) {
    auto n = parseInteger(text, 0, 0x7FFFFFFF);
    if (!n) return std::nullopt;
    return static_cast<int32_t>(*n);
  }
  const std::string_view fraction = text.substr(dot + 1);
  // The whole part stops at 21474835, so whole * 100 + 99 = 2147483599 still fits in int32_t;
  // 21474836 would overflow.
  auto whole = parseInteger(text.substr(0, dot), 0, 0x7FFFFFFF / 100 - 1);
  auto part = parseInteger(fraction, 0, 99);
  if (!whole || !part || fraction.empty() || fraction.size() > 2 || fraction[0] == '-') return std::nullopt;
  return static_cast<int32_t>(*whole * 100 + (fraction.size() == 1 ? *part * 10 : *part));
}

// "a.b.c" packed into bytes 2, 1, 0; else as parseHundredths.
std::optional<int32_t> parseFirmwareVersion(std::string_view text) {
  const auto first = text.find('.');
  const auto second = first == std::string_view::npos ? first : text.find('.', first + 1);
  // Text with fewer than two dots goes to parseHundredths, so "4.12" gives 412.
  if (second == std::string_view::npos) return parseHundredths(text);
  auto a = parseInteger(text.substr(0, first), 0, 255);
  auto b = parseInteger(text.substr(first + 1, second - first - 1), 0, 255);
  auto c = parseInteger(text.substr(second + 1), 0, 255);
  if (!a || !b || !c) return std::nullopt;
  // Example: "1.23.4" gives 1 << 16 | 23 << 8 | 4 = 71428.
  return static_cast<int32_t>(*a << 16 | *b << 8 | *c);
}

std::string readFirstLine(const fs::path &file) {
  // Reads up to kHeaderRead bytes, not one line, so callers cut at the first newline. A file that
  // cannot be opened gives an empty string, which parses as a plain file.
  std::ifstream in(file, std::ios::binary);
  std::string head(kHeaderRead, '\0');
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  head.resize(static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0)));
  return head;
}

bool usableName(std::string_view name) {
  // A backslash inside a name would be read as a folder separator by find and splitPath.
  return !name.empty() && name.size() <= listing::kMaxName && name.find('\\') == std::string_view::npos;
}

// Splits a backslash path into its parts; nothing when a part is empty,
// "." or "..", or holds a character that is not part of a name here.
std::optional<std::vector<std::string_view>> splitPath(std::string_view folder) {
  std::vector<std::string_view> parts;
  // An empty folder means the store's root. A leading, trailing or doubled backslash makes an
  // empty part and fails.
  if (folder.empty()) return parts;
  std::size_t start = 0;
  for (;;) {
    const auto end = folder.find('\\', start);
    const std::string_view part = folder.substr(start, end - start);
    // A '/' or zero byte is refused, so a part can never name more than one level once it is
    // joined into a file system path or a demo prefix.
    if (part.empty() || part == "." || part == ".." || part.find('/') != std::string_view::npos ||
        part.find('\0') != std::string_view::npos)
      return std::nullopt;
    parts.push_back(part);
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

FileEntry fileEntry(std::string name, std::string_view content) {
  FileEntry e;
  e.name = std::move(name);
  // Without a newline find returns npos, so min caps the header at kHeaderRead bytes, as
  // readFirstLine does for real files.
  parseFileHeader(content.substr(0, std::min(content.find('\n'), kHeaderRead)), e);
  return e;
}

std::string app(std::string_view version, std::string_view name) {
  return std::string(kAppTag) + " version=" + std::string(version) + " name=" + std::string(name) +
         "\ndemo application image\n";
}
std::string firmware(int target, std::string_view versions) {
  return std::string(kFirmwareTag) + " target=" + std::to_string(target) + " " + std::string(versions) +
         "\ndemo firmware image\n";
}

}  // namespace

void parseFileHeader(std::string_view line, FileEntry &e) {
  // A CRLF line ending leaves a '\r' in front of the newline where the line was cut.
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  // Kind is set to Other first, so any return below leaves a plain file with the other fields of e
  // untouched.
  e.kind = FileEntry::Kind::Other;
  // The tag must be followed by a space, so a bare tag or a longer word that starts with the tag
  // is not a header.
  const bool isApp = line.starts_with(kAppTag) && line.size() > kAppTag.size() && line[kAppTag.size()] == ' ';
  const bool isFirmware =
      line.starts_with(kFirmwareTag) && line.size() > kFirmwareTag.size() && line[kFirmwareTag.size()] == ' ';
  if (!isApp && !isFirmware) return;
  line.remove_prefix(isApp ? kAppTag.size() : kFirmwareTag.size());
  FileEntry parsed;
  bool haveVersion = false, haveName = false, haveTarget = false;
  while (!(line = trim(line)).empty()) {
    const auto eq = line.find('=');
    if (eq == std::string_view::npos) return;
    const std::string_view key = line.substr(0, eq);
    // The name runs to the end of the line and may hold spaces, so it must be the last field. It
    // is cut to kMaxAppName bytes on a UTF-8 boundary so that it fits the device and listing
    // forms.
    if (isApp && key == "name") {
      const std::string_view name = trim(line.substr(eq + 1));
      parsed.appName = std::string(cutUtf8(name, device_form::kMaxAppName));
      haveName = !name.empty();
      break;
    }
    const auto space = line.find(' ', eq);
    // Other values run from '=' to the next space, so "version=1.20 name=X" yields "1.20", and
    // line goes on from that space.
    const std::string_view value = line.substr(eq + 1, space == std::string_view::npos ? space : space - eq - 1);
    line = space == std::string_view::npos ? std::string_view{} : line.substr(space);
    if (isApp && key == "version") {
      auto v = parseHundredths(value);
      // The version must fit the int16_t it is stored in.
      if (!v || *v > 32767) return;
      parsed.appVersion = static_cast<int16_t>(*v);
      haveVersion = true;
    } else if (isFirmware && key == "target") {
      auto t = parseInteger(value, 0, 32767);
      if (!t) return;
      parsed.target = static_cast<int16_t>(*t);
      haveTarget = true;
    } else if (isFirmware && (key == "system" || key == "runtime" || key == "monitor")) {
      // system, runtime and monitor are each optional; one that is absent keeps the value a
      // default-constructed FileEntry holds.
      auto v = parseFirmwareVersion(value);
      if (!v) return;
      (key == "system" ? parsed.system : key == "runtime" ? parsed.runtime : parsed.monitor) = *v;
    } else {
      return;  // an unknown field: not a header of ours
    }
  }
  // Values reach e only when the header is complete: an application needs both version and name,
  // and firmware needs a target.
  if (isApp && haveVersion && haveName) {
    e.kind = FileEntry::Kind::Application;
    e.appName = std::move(parsed.appName);
    e.appVersion = parsed.appVersion;
  } else if (isFirmware && haveTarget) {
    e.kind = FileEntry::Kind::Firmware;
    e.target = parsed.target;
    e.system = parsed.system;
    e.runtime = parsed.runtime;
    e.monitor = parsed.monitor;
  }
}

const std::vector<DemoItem> &demoTree() {
  // Built once on first use. Paths use '/', and an item ending in '/' is an empty folder with no
  // content.
  static const std::vector<DemoItem> tree = {
      {"README.TXT", "The server's file store.\n"},
      {"Applications/LEVELMON.VSX", app("1.20", "LevelMon")},
      {"Applications/PumpCtrl/PUMPCTRL.VSX", app("2.14", "PumpCtrl")},
      {"Applications/PumpCtrl/PUMP_215.VSX", app("2.15", "PumpCtrl")},
      {"Applications/PumpCtrl/notes.txt", "Release notes of the pump control.\n"},
      {"Applications/Metering/METER.PSX", app("1.66", "Meter")},
      {"Applications/Metering/FLOWLOG.vsx", app("3.02", "FlowLog")},
      {"Applications/Metering/Archive/METER_150.PSX", app("1.50", "Meter")},
      {"Applications/Gateway/GATEWAY.TPC", app("1.05", "Gateway")},
      {"Applications/Gateway/EDGECORE.TPC", app("0.98", "EdgeCore")},
      {"Applications/Telemetry/TELEM_310.VSX", app("3.10", "Telemetry")},
      {"Applications/Heating/HEATCTRL.VSX", app("1.90", "HeatCtrl")},
      {"Applications/Irrigation/IRRIGATE.VSX", app("2.00", "Irrigation")},
      {"Applications/Stations/STATION.VSX", app("2.40", "Station")},
      {"Applications/RTU/RTUCORE.VSX", app("2.80", "RTU-Core")},
      {"Applications/Edge/EDGE_260.TPC", app("2.60", "EdgeCore")},
      {"Firmware/T5/SYS_412.BIN", firmware(5, "system=4.12")},
      {"Firmware/T5/SYS_420.BIN", firmware(5, "system=4.20")},
      {"Firmware/T201/SYS_305.BIN", firmware(201, "system=3.05")},
      {"Firmware/T202/SYSTEM_1_23_4.BIN", firmware(202, "system=1.23.4")},
      {"Firmware/T202/RUNTIME_2_3_0.BIN", firmware(202, "runtime=2.3.0")},
      {"Firmware/T202/MONITOR_1_1_0.BIN", firmware(202, "monitor=1.1.0")},
      {"Firmware/T300/SYSTEM_1_24_0.BIN", firmware(300, "system=1.24.0")},
      {"Firmware/T300/Beta/RUNTIME_2_4_1.BIN", firmware(300, "runtime=2.4.1")},
      {"Files/config.ini", "[station]\nname=demo\n"},
      {"Files/readme.txt", "Files for devices.\n"},
      {"Files/Sites/north.csv", "site;pumps\nnorth;4\n"},
      {"Files/Sites/south.csv", "site;pumps\nsouth;2\n"},
      {"Files/Kl\xC3\xA4ranlage/plan.txt", "Plan of the treatment plant.\n"},
      {"Files/" + std::string(70, 'L') + ".txt", "A name too long for a listing.\n"},
      {"Sync/Recipes/", ""},
      {"Sync/Scripts/start.sh", "#!/bin/sh\n"},
      {"Sync/Config/", ""},
  };
  return tree;
}

std::string writeDemoTree(const fs::path &dir) {
  std::error_code ec;
  for (const DemoItem &item : demoTree()) {
    // fs::path treats '/' in item.path as a separator on Windows as well as POSIX.
    const fs::path path = dir / fs::path(item.path);
    if (item.path.ends_with('/')) {
      fs::create_directories(path, ec);
      if (ec) return path.string() + ": " + ec.message();
      continue;
    }
    fs::create_directories(path.parent_path(), ec);
    if (ec) return path.parent_path().string() + ": " + ec.message();
    // trunc replaces any existing file of the same name. The first failure ends the whole write
    // and leaves the items written before it on disk.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << item.content;
    out.close();
    if (!out) return path.string() + ": cannot write";
  }
  return {};
}

FileStore::FileStore() = default;
FileStore::FileStore(fs::path root) : root_(std::move(root)) {}

std::optional<std::vector<FileEntry>> FileStore::entries(std::string_view folder) const {
  auto parts = splitPath(folder);
  if (!parts) return std::nullopt;
  std::vector<FileEntry> out;
  // With a root folder the listing comes from disk in directory order; without one it is derived
  // from demoTree.
  if (root_) {
    // Symbolic links are neither followed nor listed: the store stays inside its folder.
    fs::path dir = *root_;
    std::error_code ec;
    for (const std::string_view p : *parts) {
      dir /= fs::path(std::string(p));
      // symlink_status does not follow links, so a path part that is a link to a folder is
      // rejected like a missing one.
      if (!fs::is_directory(fs::symlink_status(dir, ec))) return std::nullopt;
    }
    fs::directory_iterator it(dir, ec);
    if (ec) return std::nullopt;
    std::error_code step;
    // An iteration error in step ends the walk, while an error in ec only skips the entry whose
    // status could not be read.
    for (; !step && it != fs::directory_iterator(); it.increment(step)) {
      const fs::directory_entry &entry = *it;
      const auto st = entry.symlink_status(ec);
      if (ec) continue;
      FileEntry e;
      e.name = entry.path().filename().string();
      if (fs::is_directory(st)) {
        e.kind = FileEntry::Kind::Folder;
      } else if (fs::is_regular_file(st)) {
        // Each regular file is opened to read up to kHeaderRead bytes of header.
        const std::string head = readFirstLine(entry.path());
        parseFileHeader(std::string_view(head).substr(0, head.find('\n')), e);
      } else {
        continue;
      }
      out.push_back(std::move(e));
    }
    return out;  // a folder that cannot be read to its end lists what was read
  }
  std::string prefix;
  // Each part is followed by '/', so "Applications\PumpCtrl" gives the prefix
  // "Applications/PumpCtrl/", which does not match a sibling such as "Applications/PumpCtrlX/".
  for (std::string_view p : *parts) prefix += std::string(p) + "/";
  bool exists = prefix.empty();
  std::set<std::string> folders;
  for (const DemoItem &item : demoTree()) {
    if (!item.path.starts_with(prefix)) continue;
    // Any item under the prefix proves that the folder exists, including an empty-folder item such
    // as "Sync/Recipes/", whose rest is empty.
    exists = true;
    const std::string_view rest = std::string_view(item.path).substr(prefix.size());
    if (rest.empty()) continue;  // the folder itself
    if (const auto slash = rest.find('/'); slash != std::string_view::npos) {
      // A deeper item adds only its first part; the set keeps each folder name once, in sorted
      // order.
      folders.emplace(rest.substr(0, slash));
    } else {
      out.push_back(fileEntry(std::string(rest), item.content));
    }
  }
  // The root, with its empty prefix, always exists. Any other folder with no items under it gives
  // nothing.
  if (!exists) return std::nullopt;
  for (const std::string &f : folders) out.push_back(FileEntry{f, FileEntry::Kind::Folder, {}, 0, 0, 0, 0, 0});
  return out;
}

std::optional<std::vector<FileEntry>> FileStore::list(uint8_t type, std::string_view folder) const {
  auto all = entries(folder);
  if (!all) return std::nullopt;
  std::vector<FileEntry> out;
  for (FileEntry &e : *all) {
    if (!usableName(e.name)) continue;
    const bool folderEntry = e.kind == FileEntry::Kind::Folder;
    // Folder entries pass every type filter.
    if (type == listing::kApplications && !folderEntry && e.kind != FileEntry::Kind::Application) continue;
    if (type == listing::kFirmware && !folderEntry && e.kind != FileEntry::Kind::Firmware) continue;
    if (type == listing::kFolders && !folderEntry) continue;
    // The file listing drops header data, so applications and firmware go out as plain files. A
    // type that matches none of the four constants keeps every entry as it is.
    if (type == listing::kFiles && !folderEntry) e = FileEntry{std::move(e.name), FileEntry::Kind::Other, {}, 0, 0, 0, 0, 0};
    out.push_back(std::move(e));
  }
  // Folders come first, then names in byte order, e.g. "Archive" before "FLOWLOG.vsx" before
  // "METER.PSX" before "notes.txt".
  std::sort(out.begin(), out.end(), [](const FileEntry &a, const FileEntry &b) {
    const bool af = a.kind == FileEntry::Kind::Folder, bf = b.kind == FileEntry::Kind::Folder;
    if (af != bf) return af;
    return a.name < b.name;
  });
  return out;
}

std::optional<FileEntry> FileStore::find(std::string_view path) const {
  // The last backslash splits folder from name, and a path without one is looked up in the root. A
  // trailing backslash leaves an empty name, which finds nothing.
  const auto slash = path.rfind('\\');
  const std::string_view folder = slash == std::string_view::npos ? std::string_view{} : path.substr(0, slash);
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (name.empty()) return std::nullopt;
  auto all = entries(folder);
  if (!all) return std::nullopt;
  for (FileEntry &e : *all)
    if (e.name == name && usableName(e.name)) return std::move(e);
  return std::nullopt;
}

namespace {

constexpr std::size_t kListingMessage = 4096;
constexpr std::size_t kNameField = 65;
constexpr std::size_t kTextField = 16;
constexpr uint8_t kKindApplication = 0, kKindFirmware = 1, kKindPlain = 2, kKindLast = 255;

uint8_t wireKind(const FileEntry &e) {
  switch (e.kind) {
    case FileEntry::Kind::Application: return kKindApplication;
    case FileEntry::Kind::Firmware: return kKindFirmware;
    default: return kKindPlain;
  }
}

// Must match the bytes putTagged writes. Every entry has the name with its length byte. An
// application adds its name with a length byte and a 2-byte version, firmware adds 2 + 4 + 4 + 4
// bytes, and other entries add a 2-byte x1. A plain "README.TXT" takes 13 bytes.
std::size_t taggedSize(const FileEntry &e) {
  switch (wireKind(e)) {
    case kKindApplication: return 1 + e.name.size() + 1 + e.appName.size() + 2;
    case kKindFirmware: return 1 + e.name.size() + 2 + 12;
    default: return 1 + e.name.size() + 2;
  }
}

uint8_t *putTagged(uint8_t *p, const FileEntry &e) {
  p = putText(p, e.name);
  switch (wireKind(e)) {
    case kKindApplication:
      p = putText(p, e.appName);
      return put16(p, static_cast<uint16_t>(e.appVersion));
    case kKindFirmware:
      p = put16(p, static_cast<uint16_t>(e.target));  // x1
      p = put32(p, static_cast<uint32_t>(e.runtime));  // x2
      p = put32(p, static_cast<uint32_t>(e.system));   // x3
      return put32(p, static_cast<uint32_t>(e.monitor));  // x4
    default:
      return put16(p, e.kind == FileEntry::Kind::Folder ? 0xFFFF : 0);  // x1: -1 marks a folder
  }
}

// A 16-bit field can carry a firmware version only when it fits; else 0 (unknown).
uint16_t short16(int32_t v) { return v >= 0 && v <= 32767 ? static_cast<uint16_t>(v) : 0; }

}  // namespace

std::vector<ListingMessage> encodeListing(int protocol, const std::vector<FileEntry> &entries) {
  std::vector<ListingMessage> messages;
  // Forms 4 and up use message type 81. Each message holds a count byte, a kind byte, then tagged
  // entries of that one kind, and an end message closes the listing.
  if (protocol >= 4) {
    std::size_t i = 0;
    while (i < entries.size()) {
      const uint8_t kind = wireKind(entries[i]);
      ListingMessage m{81, std::vector<uint8_t>(kListingMessage)};
      uint8_t *p = m.data.data() + 2;
      std::size_t count = 0;
      // A message ends at 127 entries, at a change of wire kind, or when the next entry would pass
      // 4096 bytes, so each run of one kind gets its own messages.
      while (i < entries.size() && count < device_form::kMaxEntries && wireKind(entries[i]) == kind &&
             static_cast<std::size_t>(p - m.data.data()) + taggedSize(entries[i]) <= kListingMessage) {
        p = putTagged(p, entries[i++]);
        ++count;
      }
      m.data[0] = static_cast<uint8_t>(count);
      m.data[1] = kind;
      m.data.resize(static_cast<std::size_t>(p - m.data.data()));
      messages.push_back(std::move(m));
    }
    // The end message holds count 0, kind 255 and the total entry count as 32 bits. An empty
    // listing sends only this message.
    ListingMessage last{81, std::vector<uint8_t>(6)};
    last.data[0] = 0;
    last.data[1] = kKindLast;
    put32(last.data.data() + 2, static_cast<uint32_t>(entries.size()));
    messages.push_back(std::move(last));
    return messages;
  }
  // Forms 1 to 3 use fixed records after one count byte and send no end message, so an empty
  // listing sends no message at all.
  const bool first = protocol <= 2;
  const std::size_t size = first ? kNameField + kTextField + 2 : kNameField + 4;
  // Forms 1 and 2 use 65 + 16 + 2 = 83-byte records, 4095 / 83 = 49 to a message, as type 82. Form
  // 3 uses 65 + 2 + 2 = 69-byte records, 59 to a message, as type 81.
  const std::size_t perMessage = (kListingMessage - 1) / size;
  for (std::size_t i = 0; i < entries.size();) {
    const std::size_t n = std::min(perMessage, entries.size() - i);
    ListingMessage m{static_cast<uint16_t>(first ? 82 : 81), std::vector<uint8_t>(1 + n * size)};
    m.data[0] = static_cast<uint8_t>(n);
    uint8_t *p = m.data.data() + 1;
    for (std::size_t k = 0; k < n; ++k) {
      const FileEntry &e = entries[i++];
      const bool isFolder = e.kind == FileEntry::Kind::Folder;
      p = putField(p, e.name, kNameField);
      // x1: -1 for folders and applications, the target for firmware, 0 for other files.
      // x2: -1 for folders, the version for applications, the runtime for firmware.
      const uint16_t x1 = isFolder || e.kind == FileEntry::Kind::Application ? 0xFFFF
                          : e.kind == FileEntry::Kind::Firmware ? static_cast<uint16_t>(e.target)
                                                                 : 0;
      // A runtime packed from "2.3.0" is 131840, too large for 16 bits, so short16 sends 0 for it.
      const uint16_t x2 = isFolder ? 0xFFFF
                          : e.kind == FileEntry::Kind::Application ? static_cast<uint16_t>(e.appVersion)
                          : e.kind == FileEntry::Kind::Firmware ? short16(e.runtime)
                                                                 : 0;
      if (first) {
        // Forms 1 and 2 carry the application name in place of x1. parseFileHeader cuts names to
        // 15 bytes, which leaves room in the 16-byte field.
        p = putField(p, e.kind == FileEntry::Kind::Application ? std::string_view(e.appName) : std::string_view{},
                     kTextField);
      } else {
        p = put16(p, x1);
      }
      p = put16(p, x2);
    }
    messages.push_back(std::move(m));
  }
  return messages;
}

}  // namespace upl::sim
