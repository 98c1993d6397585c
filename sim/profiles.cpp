/*
 * Keeps the profiles in a store, seeds a fixed set of example profiles, and converts profiles to
 * and from the four wire forms chosen by the protocol number. The store hands out ids from one
 * counter and revisions from another; add and replace both draw a fresh revision, so revisions
 * grow across all profiles, not per profile. decode runs a Reader over the request, writing onto a
 * copy of the caller's base profile (or an empty one for the section form), then fills missing
 * section flags from the profile flags. encodeEntry builds one entry with a Writer, and
 * encodeMessages packs entries behind a count byte into messages.
 */
#include "sim/profiles.h"

#include <cstring>

#include "sim/bytes.h"

namespace upl::sim {

// Takes the first non-zero target of the system, runtime and monitor sections in that order, or 0
// when none is set; e.g. system target 0 and runtime target 202 give 202.
uint32_t profileTarget(const Profile &p) {
  if (p.system.target != 0) return p.system.target;
  if (p.runtime.target != 0) return p.runtime.target;
  return p.monitor.target;
}

// --- The store ---

const Profile *ProfileStore::find(uint32_t id) const {
  auto it = profiles_.find(id);
  return it == profiles_.end() ? nullptr : &it->second;
}

// Linear scan in map order, returning the first match; the profile whose id equals except is
// skipped.
const Profile *ProfileStore::named(std::string_view name, uint32_t except) const {
  for (const auto &[id, p] : profiles_)
    if (id != except && p.name == name) return &p;
  return nullptr;
}

// Target 0 never has a default; otherwise the first kTargetDefault profile whose profileTarget
// matches, other than except, is returned.
const Profile *ProfileStore::defaultFor(uint32_t target, uint32_t except) const {
  if (target == 0) return nullptr;
  for (const auto &[id, p] : profiles_)
    if (id != except && (p.flags & profile_flag::kTargetDefault) && profileTarget(p) == target) return &p;
  return nullptr;
}

// Any id in p is ignored: the next id is assigned here, and the returned reference points into the
// map.
const Profile &ProfileStore::add(Profile p) {
  p.id = nextId_++;
  revisions_[p.id] = nextRevision_++;
  return profiles_[p.id] = std::move(p);
}

// at() throws std::out_of_range for an id not in the store; a successful replace takes a new
// revision, which profileOffers uses to count one-off transfers once per revision.
const Profile &ProfileStore::replace(Profile p) {
  revisions_[p.id] = nextRevision_++;
  return profiles_.at(p.id) = std::move(p);
}

// Returns false for an unknown id; after removal revision() reports 0 for that id.
bool ProfileStore::remove(uint32_t id) {
  revisions_.erase(id);
  return profiles_.erase(id) != 0;
}

uint32_t ProfileStore::revision(uint32_t id) const {
  auto it = revisions_.find(id);
  return it == revisions_.end() ? 0 : it->second;
}

namespace {

// Seconds since midnight, as timeStart and timeStop hold them; hm(22, 0) is 79200.
constexpr int32_t hm(int hours, int minutes) { return hours * 3600 + minutes * 60; }
// Major from bit 16 up, minor and patch one byte each; packed(1, 23, 4) is 65536 + 5888 + 4 =
// 71428.
constexpr uint32_t packed(uint32_t major, uint32_t minor, uint32_t patch) { return major << 16 | minor << 8 | patch; }

// The target goes into system.target so that profileTarget finds it; downgrades are barred through
// the profile flag kAppNoDowngrade, not the section flags.
Profile appProfile(std::string name, uint32_t target, std::string appName, uint32_t version, std::string file) {
  Profile p;
  p.name = std::move(name);
  p.flags = profile_flag::kApplication | profile_flag::kAppNoDowngrade | profile_flag::kAppFromFile;
  p.system.target = target;
  p.app.flags = section_flag::kEnabled;
  p.app.name = std::move(appName);
  p.app.version = version;
  p.app.file = std::move(file);
  return p;
}

void window(Profile &p, int32_t start, int32_t stop) {
  p.timeStart = start;
  p.timeStop = stop;
}

}  // namespace

// Ids follow the order of the add calls. Targets below 200 and 201 hold versions as hundredths
// (215 is 2.15); the others use packed().
void ProfileStore::seed() {
  using namespace profile_flag;
  // Two-number targets: applications, firmware, a file, a rollback nobody may use.
  Profile pumps = appProfile("Pump control 2.15", 5, "PumpCtrl", 215, "Applications\\PumpCtrl\\PUMP_215.VSX");
  pumps.flags |= kTargetDefault | kResetAfter;
  add(pumps);

  Profile level = appProfile("Level monitors", 5, "LevelMon", 120, "Applications\\LEVELMON.VSX");
  level.flags |= kAppOlder | kSystem | kSystemOlder | kSystemNoDowngrade | kResetAfter;
  level.app.flags |= section_flag::kOlder;
  level.app.older = 120;
  level.system.flags = section_flag::kEnabled | section_flag::kOlder;
  level.system.system = 420;
  level.system.olderSystem = 420;
  level.system.file = "Firmware\\T5\\SYS_420.BIN";
  window(level, hm(22, 0), hm(5, 0));  // over midnight
  add(level);

  Profile metering = appProfile("Metering", 6, "Meter", 166, "Applications\\Metering\\METER.PSX");
  metering.flags |= kTargetDefault | kFile;
  metering.file = {"Files\\config.ini", "config.ini"};
  add(metering);

  Profile flow = appProfile("Flow logging", 6, "FlowLog", 302, "Applications\\Metering\\FLOWLOG.vsx");
  flow.flags |= kAppNewer;
  flow.app.flags |= section_flag::kNewer;
  flow.app.newer = 200;
  window(flow, hm(1, 0), hm(4, 0));
  add(flow);

  Profile rollback = appProfile("Meter rollback", 6, "Meter", 150, "Applications\\Metering\\Archive\\METER_150.PSX");
  // Clearing kAppNoDowngrade and setting kDowngrade lets version 150 go below a newer installed
  // Meter, while kDeactivated keeps profileOffers from offering it at all.
  rollback.flags = (rollback.flags & ~kAppNoDowngrade) | kDeactivated;
  rollback.app.flags |= section_flag::kDowngrade;
  add(rollback);

  Profile gates;
  gates.name = "Gate sites";
  gates.flags = kFile;
  gates.system.target = 10;
  gates.file = {"Files\\Sites\\north.csv", "site.csv"};
  window(gates, hm(8, 0), hm(16, 30));
  add(gates);

  Profile telemetry = appProfile("Telemetry 3.10", 102, "Telemetry", 310, "Applications\\Telemetry\\TELEM_310.VSX");
  telemetry.flags |= kTargetDefault;
  add(telemetry);

  Profile heating = appProfile("Heating", 122, "HeatCtrl", 190, "Applications\\Heating\\HEATCTRL.VSX");
  heating.flags |= kAppNewer | kAppOlder;
  heating.app.flags |= section_flag::kNewer | section_flag::kOlder;
  heating.app.newer = 100;
  heating.app.older = 190;
  add(heating);

  Profile irrigation = appProfile("Irrigation", 192, "Irrigation", 200, "Applications\\Irrigation\\IRRIGATE.VSX");
  irrigation.flags |= kTargetDefault;
  window(irrigation, hm(5, 0), hm(6, 0));
  add(irrigation);

  Profile stations = appProfile("Stations", 201, "Station", 240, "Applications\\Stations\\STATION.VSX");
  stations.flags |= kTargetDefault | kSystem | kSystemNoDowngrade | kResetAfter;
  stations.system.flags = section_flag::kEnabled;
  stations.system.system = 305;
  stations.system.file = "Firmware\\T201\\SYS_305.BIN";
  add(stations);

  // The family with separate system, runtime and monitor firmware and folders.
  Profile substation;
  substation.name = "Substation firmware";
  substation.unitKey = "Sub-7731";
  substation.flags = kTargetDefault | kSystem | kSystemNoDowngrade | kSetPassword | kResetAfter | kForceHalt;
  // The braced fields follow FirmwareSection's order: flags, target, system, runtime, monitor,
  // newer system, newer runtime, older system, older runtime, file, the same order readFirmware
  // and firmwareBody use.
  substation.system = {section_flag::kEnabled, 202, packed(1, 23, 4), 0, 0, 0, 0, 0, 0,
                       "Firmware\\T202\\SYSTEM_1_23_4.BIN"};
  substation.runtime = {section_flag::kEnabled, 202, 0, packed(2, 3, 0), 0, 0, 0, 0, 0,
                        "Firmware\\T202\\RUNTIME_2_3_0.BIN"};
  substation.monitor = {section_flag::kEnabled, 202, 0, 0, packed(1, 1, 0), 0, 0, 0, 0,
                        "Firmware\\T202\\MONITOR_1_1_0.BIN"};
  add(substation);

  Profile rtu = appProfile("RTU recipes", 204, "RTU-Core", 280, "Applications\\RTU\\RTUCORE.VSX");
  rtu.folder = {section_flag::kEnabled | section_flag::kRemoveAfter, 0, "Sync\\Recipes"};
  add(rtu);

  Profile gateways = appProfile("Gateways", 300, "Gateway", 105, "Applications\\Gateway\\GATEWAY.TPC");
  gateways.flags |= kTargetDefault | kSystem | kSystemNewer | kSystemNoDowngrade;
  // Only a device whose system version is above packed(1, 15, 0) qualifies, through the kNewer
  // section flag and newerSystem.
  gateways.system = {section_flag::kEnabled | section_flag::kNewer, 300, packed(1, 24, 0), 0, 0, packed(1, 15, 0), 0,
                     0, 0, "Firmware\\T300\\SYSTEM_1_24_0.BIN"};
  gateways.runtime = {section_flag::kEnabled, 300, 0, packed(2, 4, 1), 0, 0, 0, 0, 0,
                      "Firmware\\T300\\Beta\\RUNTIME_2_4_1.BIN"};
  add(gateways);

  Profile edge = appProfile("Edge cores", 316, "EdgeCore", 260, "Applications\\Edge\\EDGE_260.TPC");
  edge.folder = {section_flag::kEnabled, 1, "Sync\\Scripts"};
  add(edge);

  Profile analyzers;
  analyzers.name = "Analyzers";
  analyzers.flags = kFile | kResetAfter;
  analyzers.system.target = 340;
  analyzers.file = {"Files\\readme.txt", "readme.txt"};
  window(analyzers, hm(12, 0), hm(13, 0));
  add(analyzers);
}

// --- Wire forms ---

namespace profile_form {
namespace {

// formOf maps protocols 0 to 2 to Legacy, 3 to Fixed18, 4 and 5 to Fixed52, and 6 and up to
// Sections.
enum class Form { Legacy, Fixed18, Fixed52, Sections };

Form formOf(int protocol) {
  if (protocol <= 2) return Form::Legacy;
  if (protocol == 3) return Form::Fixed18;
  if (protocol <= 5) return Form::Fixed52;
  return Form::Sections;
}

// Section types of the section form.
enum : uint8_t { kSecSystem = 1, kSecApp = 2, kSecFile = 3, kSecRuntime = 4, kSecMonitor = 5, kSecFolder = 6 };

// Reads little-endian fields within a bounded span; any read past the end
// (or a text that breaks its rule) makes it fail for good.
class Reader {
 public:
  // After the first failure every read returns 0 or an empty text and why() keeps the first
  // reason, so callers can read a whole layout and check ok() once.
  explicit Reader(std::span<const uint8_t> bytes) : bytes_(bytes) {}
  bool ok() const { return ok_; }
  std::size_t pos() const { return pos_; }
  // Reports 0 after a failure, which ends the section loop in readSections.
  std::size_t left() const { return ok_ ? bytes_.size() - pos_ : 0; }
  const std::string &why() const { return why_; }

  uint8_t u8() { return take(1) ? bytes_[pos_ - 1] : 0; }
  uint16_t u16() { return take(2) ? get16(&bytes_[pos_ - 2]) : 0; }
  uint32_t u32() { return take(4) ? get32(&bytes_[pos_ - 4]) : 0; }
  // A 16-bit field widened with its sign, as the 32-bit record fields take it.
  uint32_t i16() { return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(u16()))); }

  // A length byte and the text; at most max bytes and no NUL.
  std::string text(std::size_t max, const char *what) {
    // The bounds check in take comes before checked, which rejects texts over max or holding a
    // NUL; on failure the text is still returned but the reader is failed.
    const std::size_t n = u8();
    if (!take(n)) return {};
    return checked(std::string(reinterpret_cast<const char *>(&bytes_[pos_ - n]), n), max, what);
  }
  // A fixed field holding a NUL-terminated text.
  std::string field(std::size_t size, const char *what) {
    if (!take(size)) return {};
    const auto *chars = reinterpret_cast<const char *>(&bytes_[pos_ - size]);
    // strnlen never reads past the field; a field with no NUL in its size bytes fails.
    const std::size_t n = strnlen(chars, size);
    if (n == size) return fail(std::string(what) + " without its NUL"), std::string();
    return std::string(chars, n);
  }
  bool fail(std::string why) {
    if (ok_) why_ = std::move(why);
    ok_ = false;
    return false;
  }

 private:
  bool take(std::size_t n) {
    if (!ok_) return false;
    // Comparing the remaining count, not pos_ + n, cannot overflow because pos_ never passes the
    // span's size.
    if (bytes_.size() - pos_ < n) return fail("the request ends inside a field");
    pos_ += n;
    return true;
  }
  std::string checked(std::string s, std::size_t max, const char *what) {
    if (s.size() > max) fail(std::string(what) + " longer than " + std::to_string(max) + " bytes");
    else if (s.find('\0') != std::string::npos) fail(std::string(what) + " holding a NUL");
    return s;
  }

  std::span<const uint8_t> bytes_;
  std::size_t pos_ = 0;
  bool ok_ = true;
  std::string why_;
};

// Wire minutes to record seconds; a negative start leaves both as they came.
void setTimes(Profile &p, uint32_t start, uint32_t stop) {
  p.timeStart = static_cast<int32_t>(start);
  p.timeStop = static_cast<int32_t>(stop);
  // Only a non-negative start is scaled: start 1320 and stop 300 minutes become 79200 and 18000
  // seconds, while a start of -1 leaves both untouched.
  if (p.timeStart >= 0) {
    p.timeStart *= 60;
    p.timeStop *= 60;
  }
}
// The inverse of setTimes: 79200 seconds go out as 1320 minutes, and a record with a negative
// start sends its values unchanged.
int32_t wireMinutes(const Profile &p, int32_t seconds) { return p.timeStart < 0 ? seconds : seconds / 60; }

// A 16-bit version field replaces a 32-bit one only where it differs from its
// low 16 bits: an older client's edit does not cut a packed version it never saw.
uint32_t narrowed(uint32_t stored, uint32_t wire) {
  // Example: stored packed(1, 23, 4) is 0x011704 and an older client sends 0x1704; the low 16 bits
  // match, so 71428 is kept, while a sent 5 replaces it. Sign-extended wire values compare on
  // their low bits too.
  return (stored & 0xFFFF) == (wire & 0xFFFF) ? stored : wire;
}

// The seven texts of versions 3 to 5.
void readTexts(Reader &in, Profile &p) {
  p.name = in.text(profile_text::kName, "the name");
  p.unitKey = in.text(profile_text::kUnitKey, "the device password");
  p.app.name = in.text(profile_text::kAppName, "the application name");
  p.app.file = in.text(profile_text::kPath, "the application file");
  p.system.file = in.text(profile_text::kPath, "the firmware file");
  p.file.source = in.text(profile_text::kPath, "the file transfer source");
  p.file.dest = in.text(profile_text::kDest, "the file transfer destination");
}

void readFirmware(Reader &in, FirmwareSection &s) {
  s.flags = in.u32();
  s.target = in.u32();
  s.system = in.u32();
  s.runtime = in.u32();
  s.monitor = in.u32();
  s.newerSystem = in.u32();
  s.newerRuntime = in.u32();
  s.olderSystem = in.u32();
  s.olderRuntime = in.u32();
  s.file = in.text(profile_text::kPath, "a firmware file");
}

void readSections(Reader &in, Profile &p) {
  // Indexed by section type 1 to 6; slot 0 is unused.
  bool seen[7] = {};
  while (in.ok() && in.left() > 0) {
    const uint8_t type = in.u8();
    const uint16_t len = in.u16();
    // The declared length is checked against the remaining bytes before the body is read, so a
    // section can never take bytes past the end of the request.
    if (in.left() < len) {
      in.fail("section " + std::to_string(type) + " runs past the profile");
      return;
    }
    const std::size_t end = in.pos() + len;
    // Only known types are checked for repeats; unknown types may appear any number of times.
    if (type >= kSecSystem && type <= kSecFolder) {
      if (seen[type]) {
        in.fail("section " + std::to_string(type) + " twice");
        return;
      }
      seen[type] = true;
    }
    switch (type) {
      case kSecSystem: readFirmware(in, p.system); break;
      case kSecRuntime: readFirmware(in, p.runtime); break;
      case kSecMonitor: readFirmware(in, p.monitor); break;
      case kSecApp:
        p.app.version = in.u32();
        p.app.flags = in.u32();
        p.app.newer = in.u32();
        p.app.older = in.u32();
        p.app.name = in.text(profile_text::kAppName, "the application name");
        p.app.file = in.text(profile_text::kPath, "the application file");
        break;
      case kSecFile:
        p.file.source = in.text(profile_text::kPath, "the file transfer source");
        p.file.dest = in.text(profile_text::kDest, "the file transfer destination");
        break;
      case kSecFolder:
        p.folder.flags = in.u32();
        p.folder.media = in.u32();
        p.folder.source = in.text(profile_text::kPath, "the folder");
        break;
      default:  // a section this server does not know: skipped by its length
        // Each u8 call advances one byte, so the unknown body is passed over exactly.
        for (std::size_t i = 0; i < len; ++i) in.u8();
        break;
    }
    // A known section whose fields end before or after its declared length is rejected, so the
    // next section header is always read at the right place.
    if (in.ok() && in.pos() != end) in.fail("section " + std::to_string(type) + " does not fill its length");
  }
}

// The section flags the profile flags repeat for the application and the
// system firmware.
uint32_t sectionFlagsFrom(uint32_t flags, uint32_t on, uint32_t noDowngrade, uint32_t newer, uint32_t older) {
  // kDowngrade has the opposite sense of the profile flag: it is set when noDowngrade is absent.
  // Example: kApplication | kAppNoDowngrade gives kEnabled alone.
  return (flags & on ? section_flag::kEnabled : 0) | (flags & noDowngrade ? 0 : section_flag::kDowngrade) |
         (flags & newer ? section_flag::kNewer : 0) | (flags & older ? section_flag::kOlder : 0);
}

// Forms without section flags (and sections sent with flags 0, as the first
// generation of calls does) take them from the profile flags.
void copySectionFlags(Profile &p, bool always) {
  using namespace profile_flag;
  // Only sections with a file take flags; with always false, as for the section form, flags
  // already sent stay as they are unless they are 0.
  if (!p.app.file.empty() && (always || p.app.flags == 0))
    p.app.flags = sectionFlagsFrom(p.flags, kApplication, kAppNoDowngrade, kAppNewer, kAppOlder);
  if (!p.system.file.empty() && (always || p.system.flags == 0))
    p.system.flags = sectionFlagsFrom(p.flags, kSystem, kSystemNoDowngrade, kSystemNewer, kSystemOlder);
}

}  // namespace

// Returns nullopt on any failure and then writes the first reason to why when it is given. The
// fixed forms keep base's values for every field they do not carry.
std::optional<Profile> decode(int protocol, std::span<const uint8_t> request, const Profile &base, std::string *why) {
  Reader in(request);
  Profile p = base;
  switch (formOf(protocol)) {
    case Form::Legacy: {
      // The legacy form has a fixed layout, so any other size fails at once.
      if (request.size() != kLegacySize) {
        in.fail("not " + std::to_string(kLegacySize) + " bytes");
        break;
      }
      p.id = in.u32();
      p.name = in.field(profile_text::kName + 1, "the name");
      p.unitKey = in.field(profile_text::kUnitKey + 1, "the device password");
      p.flags = in.u32();
      p.app.name = in.field(profile_text::kAppName + 1, "the application name");
      // These 16-bit fields pass through narrowed so a packed version kept in base survives an
      // edit that did not change its low bits.
      p.app.version = narrowed(base.app.version, in.i16());
      p.system.target = narrowed(base.system.target, in.i16());
      p.system.system = narrowed(base.system.system, in.i16());
      p.app.file = in.field(profile_text::kPath + 1, "the application file");
      p.system.file = in.field(profile_text::kPath + 1, "the firmware file");
      break;
    }
    case Form::Fixed18:
    case Form::Fixed52: {
      // The request carries exactly one entry, preceded by a count byte that must be 1.
      if (in.u8() != 1) {
        in.fail("the count is not 1");
        break;
      }
      p.id = in.u32();
      p.flags = in.u32();
      p.app.version = narrowed(base.app.version, in.i16());
      p.system.target = narrowed(base.system.target, in.i16());
      if (formOf(protocol) == Form::Fixed18) {
        p.system.system = narrowed(base.system.system, in.i16());
        const uint32_t start = in.i16(), stop = in.i16();
        setTimes(p, start, stop);
      } else {
        p.system.system = in.u32();
        p.system.runtime = in.u32();
        p.system.monitor = in.u32();
        const uint32_t start = in.i16(), stop = in.i16();
        setTimes(p, start, stop);
        p.app.newer = in.u32();
        p.app.older = in.u32();
        p.system.newerSystem = in.u32();
        p.system.newerRuntime = in.u32();
        p.system.olderSystem = in.u32();
        p.system.olderRuntime = in.u32();
      }
      readTexts(in, p);
      break;
    }
    case Form::Sections: {
      // Everything travels: what is not sent is empty.
      p = Profile{};
      if (in.u8() != 1) {
        in.fail("the count is not 1");
        break;
      }
      const uint16_t length = in.u16();
      // The in.ok() test avoids a second reason after u16 has already failed; the length must
      // match the rest of the request exactly.
      if (in.ok() && length != in.left()) {
        in.fail("the profile length " + std::to_string(length) + " does not match the " +
                std::to_string(in.left()) + " bytes that follow");
        break;
      }
      p.id = in.u32();
      p.flags = in.u32();
      const uint32_t start = in.i16(), stop = in.i16();
      setTimes(p, start, stop);
      p.name = in.text(profile_text::kName, "the name");
      p.unitKey = in.text(profile_text::kUnitKey, "the device password");
      readSections(in, p);
      break;
    }
  }
  // Applies to all forms: bytes left after a complete profile reject the request.
  if (in.ok() && in.left() != 0) in.fail(std::to_string(in.left()) + " bytes after the profile");
  if (!in.ok()) {
    if (why) *why = in.why();
    return std::nullopt;
  }
  // Fixed and legacy forms carry no section flags, so they are always rebuilt from the profile
  // flags.
  copySectionFlags(p, formOf(protocol) != Form::Sections);
  return p;
}

namespace {

// A growing little-endian buffer.
class Writer {
 public:
  // Each writer keeps only the low bytes of its value, so u16 of packed 71428 writes 0x1704, the
  // low bits narrowed compares on decode.
  Writer &u8(uint32_t v) { return raw({static_cast<uint8_t>(v)}); }
  Writer &u16(uint32_t v) { return raw({static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)}); }
  Writer &u32(uint32_t v) {
    return raw({static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                static_cast<uint8_t>(v >> 24)});
  }
  Writer &text(std::string_view s) {
    u8(static_cast<uint32_t>(s.size()));
    out.insert(out.end(), s.begin(), s.end());
    return *this;
  }
  Writer &field(std::string_view s, std::size_t size) {
    // Cut to size - 1 bytes so at least one NUL follows, as Reader::field requires.
    s = s.substr(0, size - 1);  // always terminated (stored texts are short enough anyway)
    out.insert(out.end(), s.begin(), s.end());
    // Zero padding brings the field to exactly size bytes, keeping the legacy layout fixed.
    out.resize(out.size() + size - s.size(), 0);
    return *this;
  }
  Writer &bytes(const std::vector<uint8_t> &b) {
    out.insert(out.end(), b.begin(), b.end());
    return *this;
  }
  std::vector<uint8_t> out;

 private:
  Writer &raw(std::initializer_list<uint8_t> b) {
    out.insert(out.end(), b);
    return *this;
  }
};

void writeTexts(Writer &w, const Profile &p) {
  w.text(p.name).text(p.unitKey).text(p.app.name).text(p.app.file).text(p.system.file).text(p.file.source).text(
      p.file.dest);
}

std::vector<uint8_t> firmwareBody(const FirmwareSection &s) {
  Writer w;
  w.u32(s.flags).u32(s.target).u32(s.system).u32(s.runtime).u32(s.monitor);
  w.u32(s.newerSystem).u32(s.newerRuntime).u32(s.olderSystem).u32(s.olderRuntime).text(s.file);
  return w.out;
}

void section(Writer &w, uint8_t type, const std::vector<uint8_t> &body) {
  w.u8(type).u16(static_cast<uint32_t>(body.size())).bytes(body);
}

}  // namespace

// Writes one entry without the count byte; encodeMessages adds it. Times go back to wire minutes
// through wireMinutes.
std::vector<uint8_t> encodeEntry(int protocol, const Profile &p) {
  Writer w;
  const uint32_t start = static_cast<uint32_t>(wireMinutes(p, p.timeStart));
  const uint32_t stop = static_cast<uint32_t>(wireMinutes(p, p.timeStop));
  switch (formOf(protocol)) {
    case Form::Legacy:
      w.u32(p.id).field(p.name, profile_text::kName + 1).field(p.unitKey, profile_text::kUnitKey + 1).u32(p.flags);
      // 32-bit versions and target are cut to 16 bits here; decode's narrowed restores a stored
      // packed value when the low bits come back unchanged.
      w.field(p.app.name, profile_text::kAppName + 1).u16(p.app.version).u16(p.system.target).u16(p.system.system);
      w.field(p.app.file, profile_text::kPath + 1).field(p.system.file, profile_text::kPath + 1);
      break;
    case Form::Fixed18:
      w.u32(p.id).u32(p.flags).u16(p.app.version).u16(p.system.target).u16(p.system.system).u16(start).u16(stop);
      writeTexts(w, p);
      break;
    case Form::Fixed52:
      w.u32(p.id).u32(p.flags).u16(p.app.version).u16(p.system.target);
      w.u32(p.system.system).u32(p.system.runtime).u32(p.system.monitor).u16(start).u16(stop);
      w.u32(p.app.newer).u32(p.app.older).u32(p.system.newerSystem).u32(p.system.newerRuntime);
      w.u32(p.system.olderSystem).u32(p.system.olderRuntime);
      writeTexts(w, p);
      break;
    case Form::Sections: {
      Writer body;
      body.u32(p.id).u32(p.flags).u16(start).u16(stop).text(p.name).text(p.unitKey);
      // A section is written only when its file or source is set, matching decode, which leaves
      // absent sections empty.
      if (!p.system.file.empty()) section(body, kSecSystem, firmwareBody(p.system));
      if (!p.app.file.empty()) {
        Writer a;
        a.u32(p.app.version).u32(p.app.flags).u32(p.app.newer).u32(p.app.older).text(p.app.name).text(p.app.file);
        section(body, kSecApp, a.out);
      }
      if (!p.file.source.empty()) section(body, kSecFile, Writer().text(p.file.source).text(p.file.dest).out);
      if (!p.runtime.file.empty()) section(body, kSecRuntime, firmwareBody(p.runtime));
      if (!p.monitor.file.empty()) section(body, kSecMonitor, firmwareBody(p.monitor));
      if (!p.folder.source.empty())
        section(body, kSecFolder, Writer().u32(p.folder.flags).u32(p.folder.media).text(p.folder.source).out);
      // The body length goes first, matching the length check in decode.
      w.u16(static_cast<uint32_t>(body.out.size())).bytes(body.out);
      break;
    }
  }
  return std::move(w.out);
}

// Legacy profiles go one per message with no count byte. For the other forms each message starts
// with a count byte that grows with every entry appended.
std::vector<std::vector<uint8_t>> encodeMessages(int protocol, const std::vector<const Profile *> &profiles) {
  std::vector<std::vector<uint8_t>> messages;
  if (formOf(protocol) == Form::Legacy) {
    for (const Profile *p : profiles) messages.push_back(encodeEntry(protocol, *p));
    return messages;
  }
  std::vector<uint8_t> current;
  for (const Profile *p : profiles) {
    std::vector<uint8_t> entry = encodeEntry(protocol, *p);
    // A new message starts when the entry would push the message past kMessageSize or the count
    // has reached kMaxEntries; the empty test lets an entry larger than kMessageSize still go
    // alone into a message.
    if (!current.empty() && (current.size() + entry.size() > kMessageSize || current[0] == kMaxEntries)) {
      messages.push_back(std::move(current));
      current.clear();
    }
    if (current.empty()) current.push_back(0);
    current.insert(current.end(), entry.begin(), entry.end());
    ++current[0];
  }
  if (!current.empty()) messages.push_back(std::move(current));
  return messages;
}

}  // namespace profile_form
}  // namespace upl::sim
