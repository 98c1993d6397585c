#pragma once

#include <QString>
#include <QStringView>
#include <QtGlobal>

// The version inputs of the profile editor: the application's version, its
// "Only newer than" and "Only older than" limits, and the firmware limits of
// both target families. Each input has its parser and its own table of
// messages; the codes are shared. Pure functions: no locks, no state.
namespace upl::model {

// Why a typed version was refused. The numbers are the codes the editor has
// always reported.
enum class VersionError {
    None = 0,
    Empty = 1,             // nothing typed
    IllegalCharacter = 2,  // a character other than an ASCII digit or "."
    MissingDot = 3,        // fewer "." than the format has
    ExtraDot = 4,          // more "." than the format has
    OutOfRange = 5,        // a part of the wrong length or outside its range
};

// The inputs, each with its own wording.
enum class VersionInput {
    AppVersion,    // the application's version: "1.66", 0.00 … 299.99
    AppLimit,      // the application's "Only newer than"/"Only older than": as AppVersion
    Firmware,      // "Firmware" limits of the older target family: "1.66", 1.00 … 299.99
    SystemLimit,   // system-version limits of the newer family: "1.23.45", 1.00.00 … 255.99.99
                   // (target 331: major 0 allowed, lowest shown 0.49.00)
    RuntimeNewer,  // runtime-version "Only newer than" of the newer family: as SystemLimit, never major 0
    RuntimeOlder,  // runtime-version "Only older than" of the newer family: as RuntimeNewer
};

struct VersionParse {
    VersionError error = VersionError::None;
    quint32 value = 0;  // valid only without error

    bool ok() const { return error == VersionError::None; }
    int code() const { return int(error); }
};

// Application versions are hundredths: 1.66 is 166.
constexpr quint32 appVersionValue(quint32 major, quint32 minor)
{
    return major * 100 + minor;
}
// Firmware versions pack three numbers: 1.23.45 is 0x01172D.
constexpr quint32 firmwareVersionValue(quint32 major, quint32 middle, quint32 last)
{
    return major * 65536 + middle * 256 + last;
}

inline constexpr quint32 kAppVersionMax = appVersionValue(299, 99);
inline constexpr quint32 kFirmwareVersionMax = firmwareVersionValue(255, 99, 99);
inline constexpr int kTargetWithEarlySystem = 331;  // its system firmware starts at 0.49.00

// Parses the text typed in an input. Application-style inputs take an
// optional major number (empty counts as 0, leading zeros allowed), one "."
// and exactly two digits; firmware-style inputs take a major number, two "."
// and two digits after each. `target` matters for SystemLimit only.
VersionParse parseVersion(VersionInput input, QStringView text, int target = 0);

// The lowest version the input accepts, as a value (SystemLimit of target
// 331: 0.49.00, although a major 0 below it is accepted too).
quint32 lowestVersion(VersionInput input, int target = 0);

// The message the editor shows for a refused input (empty for None). The
// range messages of the firmware limits name the lowest version in the
// target's own version format.
QString versionMessage(VersionInput input, VersionError error, int target = 0);

// A value in the input's format: "%i.%02i" for the application-style
// inputs, "%i.%02i.%02i" for the firmware-style ones. Every accepted value
// gives a text that parses back to it.
QString versionInputText(VersionInput input, quint32 value);

}  // namespace upl::model
