#pragma once

#include <QString>
#include <QtGlobal>

// Texts that the manager's windows show, sort on and export for the numbers
// the server reports: device status codes, target codes, versions and times.
// Pure functions: no locks, no state, callable from any thread.
namespace upl::model {

// The three places that show a device status, each with its own wording.
enum class StatusVariant {
    Export,    // device export file: codes 11, 12 and 39 have no text of their own
    Document,  // the document's cached device text: same table as Export
    Window,    // devices window: three more codes, time appended to every text
};

// Status text of a device. `time` is seconds since 1970 (UTC), shown in local
// time; below 1 means no time is known. Export and Document show the time
// with status 2 only, Window with every status.
QString statusText(StatusVariant variant, int status, qint64 time);

// Device model name of a target code; empty for 0, "Unknown, <code>" for a
// code without a name.
QString targetName(int target);

// Model name shown for a device: for a nonzero target the serial's first
// three digits (serial / 1000000) may name a more specific model; otherwise
// the target name.
QString deviceModelText(int target, quint32 serial);

// Whether a target's firmware versions are hundredths ("1.66") instead of
// three packed numbers ("1.23.04"): targets below 200 and 201.
bool isTwoNumberVersionTarget(int target);

// Firmware version in the target's format; empty for 0.
QString versionText(int target, quint32 value);

// Application version of a profile, hundredths: 166 -> "1.66".
QString profileAppVersionText(quint32 version);

// Application version of a device, hundredths; empty below 1.
QString deviceAppVersionText(int version);

// The three firmware versions of a device in one text, for the device
// export: "S:1.23.04 R:2.00.01 M:1.00.00".
QString firmwareVersionsText(quint32 system, quint32 runtime, quint32 monitor);

// Time of day from seconds since midnight: 3600 -> "1:00", 45000 -> "12:30".
QString timeOfDayText(int seconds);

// `time` (seconds since 1970, UTC) in local time, formatted with the
// strftime pattern. Empty when the result would be longer than 128
// characters or when the time cannot be converted to a local date.
QString localTimeText(qint64 time, const char *pattern);

// Prefix of a log line: "2024.05.01, 14:03:09 -> ".
QString logLinePrefix(qint64 time);

}  // namespace upl::model
