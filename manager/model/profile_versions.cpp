/*
 * Turns the text typed into a profile version input into a value, and a value back into text, and
 * builds the message for each refusal. parseVersion checks in a fixed order (empty, illegal
 * character, too few dots, too many dots, then the range of each part) and stops at the first
 * failure. The system-limit and runtime inputs take three parts, like 1.23.45, and the others take
 * two, like 1.66. The refusal messages come from one table per input, indexed by the error code,
 * and versionMessage fills in the lowest version for three-part inputs.
 */
#include "model/profile_versions.h"

#include "model/texts.h"

#include <array>

namespace upl::model {

namespace {

// One message per code 1 … 5, in code order.
using MessageTable = std::array<const char *, 5>;

constexpr MessageTable kAppVersionMessages = {
    "Please type a version for the application",
    "The application version can only contain\nNumbers and '.'. eg. 1.66",
    "The application version must contain a '.'. eg. 1.66",
    "The application version must contain\nonly one '.'. eg. 1.66",
    "The application version must be\nbetween 0.00 and 299.99",
};

constexpr MessageTable kAppLimitMessages = {
    "Please type a version",
    "The version can only contain\nNumbers and '.'. eg. 1.66",
    "The version must contain a '.'. eg. 1.66",
    "The version must contain\nonly one '.'. eg. 1.66",
    "The version must be\nbetween 0.00 and 299.99",
};

constexpr MessageTable kFirmwareMessages = {
    "Please type a version",
    "The version can only contain\nNumbers and '.'. eg. 1.66",
    "The version must contain a '.'. eg. 1.66",
    "The version must contain\nonly one '.'. eg. 1.66",
    "The version must be\nbetween 1.00 and 299.99",
};

// "%s" is the lowest version of the input in the target's format.
constexpr MessageTable kSystemLimitMessages = {
    "Please type a system version",
    "The system version can only contain\nNumbers and '.'. eg. 1.23.45",
    "The system version must contain two '.'. eg. 1.23.45",
    "The system version must contain\nonly two '.'. eg. 1.23.45",
    "The system version must be\nbetween %s and 255.99.99",
};

constexpr MessageTable kRuntimeNewerMessages = {
    "Please type a runtime version",
    "The runtime version can only contain\nNumbers and '.'. eg. 1.23.45",
    "The runtime version must contain two '.'. eg. 1.23.45",
    "The runtime version must contain\nonly two '.'. eg. 1.23.45",
    "The system runtime must be\nbetween %s and 255.99.99",
};

constexpr MessageTable kRuntimeOlderMessages = {
    "Please type a runtime version",
    "The runtime version can only contain\nNumbers and '.'. eg. 1.23.45",
    "The runtime version must contain two '.'. eg. 1.23.45",
    "The runtime version must contain\nonly two '.'. eg. 1.23.45",
    "The runtime version must be\nbetween %s and 255.99.99",
};

// The final return only serves a value outside the enumeration.
const MessageTable &messages(VersionInput input)
{
    switch (input) {
    case VersionInput::AppVersion: return kAppVersionMessages;
    case VersionInput::AppLimit: return kAppLimitMessages;
    case VersionInput::Firmware: return kFirmwareMessages;
    case VersionInput::SystemLimit: return kSystemLimitMessages;
    case VersionInput::RuntimeNewer: return kRuntimeNewerMessages;
    case VersionInput::RuntimeOlder: return kRuntimeOlderMessages;
    }
    return kAppLimitMessages;
}

// These inputs want two dots, and their values are written back as three parts.
bool isFirmwareStyle(VersionInput input)
{
    return input == VersionInput::SystemLimit || input == VersionInput::RuntimeNewer ||
           input == VersionInput::RuntimeOlder;
}

struct MajorRange {
    quint32 lowest;
    quint32 highest;
};

// The final return gives a lowest bound above the highest one, so every major number is refused.
MajorRange majorRange(VersionInput input, int target)
{
    switch (input) {
    case VersionInput::AppVersion:
    case VersionInput::AppLimit: return {0, 299};
    case VersionInput::Firmware: return {1, 299};
    // Only kTargetWithEarlySystem allows a system major of 0; any other target needs at least 1.
    case VersionInput::SystemLimit: return {target == kTargetWithEarlySystem ? 0u : 1u, 255};
    case VersionInput::RuntimeNewer:
    case VersionInput::RuntimeOlder: return {1, 255};
    }
    return {1, 0};
}

bool isAsciiDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

// A run of ASCII digits as a number, held at `cap` + 1 once it exceeds `cap`
// (so that a long run of digits never overflows); empty is 0.
quint32 digitsValue(QStringView digits, quint32 cap)
{
    quint32 value = 0;
    for (const QChar c : digits) {
        // The input holds only ASCII digits here. For example, "300" with cap 299 goes 3, 30, 300
        // and returns 300, which the range check then refuses.
        value = value * 10 + quint32(c.unicode() - u'0');
        if (value > cap)
            return cap + 1;
    }
    return value;
}

}  // namespace

VersionParse parseVersion(VersionInput input, QStringView text, int target)
{
    // An empty text is refused before any other check, so "" reports Empty and never MissingDot.
    if (text.isEmpty())
        return {VersionError::Empty};
    qsizetype dots = 0;
    for (const QChar c : text) {
        if (c == u'.')
            ++dots;
        else if (!isAsciiDigit(c))
            return {VersionError::IllegalCharacter};
    }
    const qsizetype wanted = isFirmwareStyle(input) ? 2 : 1;
    if (dots < wanted)
        return {VersionError::MissingDot};
    if (dots > wanted)
        return {VersionError::ExtraDot};

    // The parts after the major number: each exactly two digits.
    const qsizetype firstDot = text.indexOf(u'.');
    // A text that starts with "." has an empty major part, which digitsValue reads as 0.
    const QStringView major = text.first(firstDot);
    QStringView rest = text.sliced(firstDot + 1);
    std::array<quint32, 2> minor{};
    for (qsizetype i = 0; i < wanted; ++i) {
        // For "1.23.45" the rest is "23.45": the first end is 2, then the rest becomes "45" and
        // its size is the second end. "1.5" and "1.234" both fail here as OutOfRange.
        const qsizetype end = i + 1 < wanted ? rest.indexOf(u'.') : rest.size();
        if (end != 2)
            return {VersionError::OutOfRange};
        // Two digits are at most 99, so this cap is never reached.
        minor[std::size_t(i)] = digitsValue(rest.first(2), 99);
        if (i + 1 < wanted)
            rest = rest.sliced(end + 1);
    }
    const MajorRange range = majorRange(input, target);
    // A major with too many digits is capped at the highest value plus one, so it fails the range
    // check instead of overflowing.
    const quint32 majorValue = digitsValue(major, range.highest);
    if (majorValue < range.lowest || majorValue > range.highest)
        return {VersionError::OutOfRange};
    if (wanted == 1)
        return {VersionError::None, appVersionValue(majorValue, minor[0])};
    return {VersionError::None, firmwareVersionValue(majorValue, minor[0], minor[1])};
}

quint32 lowestVersion(VersionInput input, int target)
{
    switch (input) {
    case VersionInput::AppVersion:
    case VersionInput::AppLimit: return 0;
    case VersionInput::Firmware: return appVersionValue(1, 0);
    case VersionInput::SystemLimit:
        // For the early-system target the lowest value is 0.49.00, which is what the out-of-range
        // message shows.
        return target == kTargetWithEarlySystem ? firmwareVersionValue(0, 49, 0) : firmwareVersionValue(1, 0, 0);
    case VersionInput::RuntimeNewer:
    case VersionInput::RuntimeOlder: return firmwareVersionValue(1, 0, 0);
    }
    return 0;
}

QString versionMessage(VersionInput input, VersionError error, int target)
{
    if (error == VersionError::None)
        return {};
    // The table entry is read as Latin-1.
    const QString text = QString::fromLatin1(messages(input)[std::size_t(int(error) - 1)]);
    // "%s" becomes the input's lowest version, formatted by versionText for the target.
    if (error == VersionError::OutOfRange && isFirmwareStyle(input))
        return QString(text).replace(QLatin1StringView("%s"), versionText(target, lowestVersion(input, target)));
    return text;
}

QString versionInputText(VersionInput input, quint32 value)
{
    if (isFirmwareStyle(input))
        return QString::asprintf("%i.%02i.%02i", int((value >> 16) & 255), int((value >> 8) & 255), int(value & 255));
    // A two-part value is the major times 100 plus the minor, so 166 gives "1.66".
    return QString::asprintf("%i.%02i", int(value / 100), int(value % 100));
}

}  // namespace upl::model
