// Decoding of pushed data and its delivery to the registered callbacks.
#include "streams.h"

#include <string>

#include "profile_wire.h"
#include "wire.h"

namespace upl {
namespace {

// The device record as the trace shows it. The device password is a secret
// and is never written.
void traceUnit(Trace &t, const uplUnit &u) {
  t.write("Device:\n");
  t.write("  Serial=      %d\n", int(u.serial));
  t.write("  Profile=     %d\n", int(u.profile));
  t.write("  Flags=       0x%08X\n", unsigned(u.flags));
  t.write("  AppVer=      %d\n", int(u.appVersion));
  t.write("  FwTarget=    %d\n", int(u.target));
  t.write("  FwSystem=    %d\n", int(u.fwSystem));
  t.write("  FwRuntime=   %d\n", int(u.fwRuntime));
  t.write("  FwMonitor=   %d\n", int(u.fwMonitor));
  t.write("  Status=      %d\n", int(u.status));
  t.write("  Progress=    %d\n", int(u.progress));
  t.write("  MUX=         %d\n", int(u.hub));
  t.write("  timestamp=   %lld\n", static_cast<long long>(u.timestamp));
  t.write("  AppName=     [%s]\n", u.appName);
  // The password field of u is never read; the fixed mask is written in its place.
  t.write("  Password=    [%s]\n", "********");
  t.write("  Comment=     [%s]\n", u.comment);
}

// Every decoded entry is counted, even with no callback registered, since uplGetFilelist waits
// until this count reaches the total the server gave.
void fileEntry(State &s, const UsingCallbacks &cb, const wire::FileEntry &e) {
  if (cb->fileEntry) cb->fileEntry(cb->fileContext, e.name, e.x1, e.x2, e.x3, e.x4, e.text);
  s.fileEntriesDelivered.fetch_add(1);
}

}  // namespace

void deliverLog(State &s, const Message &m) {
  // The copy is held for the whole message, so a replacement of the log callbacks waits until its
  // last line is delivered.
  const UsingCallbacks cb(s, Group::log);
  std::string text;  // NUL-terminated copy of each line
  wire::logLines(m.bytes, [&](std::uint32_t time, std::string_view line) {
    if (!cb->logLine) return;
    // The line view need not end in a NUL, so it is copied into one string reused across lines.
    text.assign(line);
    cb->logLine(cb->logContext, time, text.c_str());
  });
}

// Each profile goes first to the profile callback as a short record, then to
// the profile-1 callback as the extended record; both live only for the call.
void deliverProfiles(State &s, const Message &m) {
  const UsingCallbacks cb(s, Group::profile);
  const int protocol = s.protocolVersion.load();
  // Only the sections encoding gets the full profile dump in the trace.
  const bool traced = profiles::encodingFor(protocol) == profiles::Encoding::sections;
  profiles::decode(protocol, m.bytes, [&](const uplProfile1 &p) {
    if (traced && s.trace.isOpen()) s.trace.write("%s", profiles::dump(p).c_str());
    if (cb->profile) {
      const uplProfile shortRecord = profiles::toShort(p);
      cb->profile(cb->profileContext, &shortRecord);
    }
    if (cb->profile1) cb->profile1(cb->profileContext, &p);
  });
}

void deliverFileList(State &s, const Message &m) {
  const UsingCallbacks cb(s, Group::fileEntry);
  const wire::FileListEnd end = wire::fileList(
      s.protocolVersion.load(), m.bytes, [&](const wire::FileEntry &e) { fileEntry(s, cb, e); });
  // Only the listing's last message stores its total; that moves fileListResult off -1 and ends
  // the wait in fileList, which returns that total.
  if (end.last) s.fileListResult.store(end.total);
}

void deliverDevices(State &s, const std::uint8_t *bytes, std::uint16_t length) {
  const UsingCallbacks cb(s, Group::unit);
  const int protocol = s.protocolVersion.load();
  wire::units(protocol, {bytes, length}, [&](const uplUnit &u) {
    // Device records are traced only from protocol version 5 on, and only while the trace is open.
    if (protocol >= 5 && s.trace.isOpen()) traceUnit(s.trace, u);
    if (cb->unit) cb->unit(cb->unitContext, &u);
  });
}

void deliverStatusItems(State &s, const std::uint8_t *bytes, std::uint16_t length) {
  const UsingCallbacks cb(s, Group::statusItem);
  // The first byte is traced as the item count, read as a signed byte.
  if (length > 0) s.trace.write("UPL_GW_STATUS_DATA:\n count=%d\n", int(std::int8_t(bytes[0])));
  wire::statusItems({bytes, length}, [&](const char *name, unsigned value) {
    s.trace.write(" item= [%s] %d\n", name, int(value));
    if (cb->statusItem) cb->statusItem(cb->statusContext, name, value);
  });
}

void deliverFileListFirstForm(State &s, const std::uint8_t *bytes, std::uint16_t length) {
  const UsingCallbacks cb(s, Group::fileEntry);
  // First-form entries go through the same counting helper, so the wait in uplGetFilelist sees
  // them too.
  wire::fileListFirstForm({bytes, length}, [&](const wire::FileEntry &e) { fileEntry(s, cb, e); });
}

}  // namespace upl
