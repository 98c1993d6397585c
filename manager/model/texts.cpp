/*
 * Turns the numbers the server reports into display texts. Model names come from two constexpr
 * tables sorted by code and searched by binary search; their order and sizes are checked at
 * compile time, and codes not in a table become "Unknown, <code>". Status words come from a
 * switch, with extra codes only for the Window variant. Times pass through localtime_r and
 * strftime into a bounded buffer, so results depend on the process time zone. Version helpers
 * print either hundredths or three packed bytes.
 */
#include "model/texts.h"

#include <algorithm>
#include <array>
#include <ctime>
#include <iterator>

namespace upl::model {
namespace {

// One table row. findName needs each table strictly ascending by code.
struct NamedCode {
    int code;
    const char *name;
};

// Device model names by target code, ascending. Code 0 (no target) has the
// empty name; codes 213 to 299 have none.
constexpr NamedCode kTargetNames[] = {
    {0, ""},
    {1, "TARVO C1"},
    {2, "TARVO C2"},
    {4, "TARVO C4"},
    {5, "TARVO C5"},
    {6, "TARVO C6 Lite"},
    {7, "TARVO C7"},
    {8, "TARVO C8"},
    {9, "TARVO C9"},
    {10, "TARVO C10"},
    {11, "TARVO C11"},
    {102, "TARVO L102"},
    {103, "TARVO L103"},
    {104, "TARVO L104"},
    {105, "TARVO L105"},
    {106, "TARVO L106"},
    {109, "TARVO L109"},
    {122, "TARVO L122 Rail"},
    {129, "TARVO L129"},
    {192, "TARVO Sentinel 192"},
    {201, "TARVO X201"},
    {202, "TARVO X202"},
    {204, "TARVO X204"},
    {209, "TARVO X209"},
    {211, "TARVO X211"},
    {212, "TARVO X212"},
    {300, "TARVO N300"},
    {301, "TARVO N301"},
    {302, "TARVO N302"},
    {304, "TARVO N304"},
    {305, "TARVO N305"},
    {309, "TARVO N309"},
    {315, "TARVO N315"},
    {316, "TARVO N316"},
    {319, "TARVO N319"},
    {330, "TARVO N330"},
    {331, "TARVO N331"},
    {335, "TARVO N335"},
    {340, "TARVO N340"},
};

// More specific model names by serial prefix (the first three digits of a
// nine-digit serial), ascending. Only used for devices with a target.
constexpr NamedCode kPrefixNames[] = {
    {201, "TARVO Meter 201"},
    {202, "TARVO Meter 202"},
    {203, "TARVO Meter 203"},
    {204, "TARVO Meter 204"},
    {205, "TARVO Meter 205"},
    {206, "TARVO Meter 206"},
    {207, "TARVO Meter 207"},
    {208, "TARVO Meter 208"},
    {209, "TARVO Meter 209"},
    {212, "TARVO Gateway 212"},
    {213, "TARVO Gateway 213"},
    {214, "TARVO Gateway 214"},
    {215, "TARVO Gateway 215"},
    {216, "TARVO Gateway 216"},
    {217, "TARVO Gateway 217"},
    {218, "TARVO Gateway 218"},
    {219, "TARVO Gateway 219"},
    {220, "TARVO Gateway 220"},
    {221, "TARVO Gateway 221"},
    {222, "TARVO Gateway 222"},
    {224, "TARVO Gateway 224"},
    {225, "TARVO Gateway 225"},
    {226, "TARVO Gateway 226"},
    {227, "TARVO Gateway 227"},
    {231, "TARVO Logger 231"},
    {232, "TARVO Logger 232"},
    {233, "TARVO Logger 233"},
    {234, "TARVO Logger 234"},
    {235, "TARVO Logger 235"},
    {236, "TARVO Logger 236"},
    {237, "TARVO Logger 237"},
    {238, "TARVO Logger 238"},
    {240, "TARVO Tracker 240"},
    {241, "TARVO Tracker 241"},
    {242, "TARVO Tracker 242"},
    {243, "TARVO Tracker 243"},
    {244, "TARVO Tracker 244"},
    {245, "TARVO Tracker 245"},
    {246, "TARVO Tracker 246"},
    {247, "TARVO Tracker 247"},
    {251, "TARVO Pump Controller 251"},
    {252, "TARVO Pump Controller 252"},
    {253, "TARVO Pump Controller 253"},
    {254, "TARVO Pump Controller 254"},
    {255, "TARVO Pump Controller 255"},
    {256, "TARVO Pump Controller 256"},
    {261, "TARVO Valve Node 261"},
    {266, "TARVO Valve Node 266"},
    {267, "TARVO Valve Node 267"},
    {268, "TARVO Valve Node 268"},
    {269, "TARVO Valve Node 269"},
    {271, "TARVO Relay Box 271"},
    {272, "TARVO Relay Box 272"},
    {274, "TARVO Relay Box 274"},
    {275, "TARVO Relay Box 275"},
    {281, "TARVO Sensor Hub 281"},
    {282, "TARVO Sensor Hub 282"},
    {283, "TARVO Sensor Hub 283"},
    {284, "TARVO Sensor Hub 284"},
    {285, "TARVO Sensor Hub 285"},
    {286, "TARVO Sensor Hub 286"},
    {287, "TARVO Sensor Hub 287"},
    {291, "TARVO Display Unit 291"},
    {292, "TARVO Display Unit 292"},
    {293, "TARVO Display Unit 293"},
    {294, "TARVO Display Unit 294"},
    {295, "TARVO Display Unit 295"},
    {296, "TARVO Display Unit 296"},
    {297, "TARVO Display Unit 297"},
    {332, "TARVO Edge Controller 332"},
};

// lower_bound finds the first row whose code is not below the one sought, and only an exact match
// returns a name. For example, code 210 in kPrefixNames lands on the 212 row and gives null. The
// long long parameter takes both a signed target and an unsigned serial quotient.
template <std::size_t N>
const char *findName(const NamedCode (&table)[N], long long code)
{
    const auto it = std::lower_bound(std::begin(table), std::end(table), code,
                                     [](const NamedCode &row, long long c) { return row.code < c; });
    return it != std::end(table) && it->code == code ? it->name : nullptr;
}

// It is constexpr so that static_assert can run it. The strict < means a duplicate code fails just
// as a wrong order does.
constexpr bool isSortedStrictly(const NamedCode *first, const NamedCode *last)
{
    for (auto it = first; it + 1 < last; ++it)
        if (!(it->code < (it + 1)->code))
            return false;
    return true;
}
static_assert(isSortedStrictly(std::begin(kTargetNames), std::end(kTargetNames)));
static_assert(isSortedStrictly(std::begin(kPrefixNames), std::end(kPrefixNames)));
// The counts match what the tests expect: 38 named targets plus code 0, and 70 prefixes. Adding a
// row means updating these counts.
static_assert(std::size(kTargetNames) == 39);
static_assert(std::size(kPrefixNames) == 70);

// For example, -32768 gives "Unknown, -32768".
QString unknownText(long long code)
{
    return QStringLiteral("Unknown, %1").arg(code);
}

// The text of a status code, or null for a code without one in the variant.
const char *statusWords(StatusVariant variant, int status)
{
    switch (status) {
    case 0: return "No information";
    case 1: return "Not connected";
    case 2: return "Device up to date";
    case 3: return "Profile inactive";
    case 4: return "Device inactive";
    case 5: return "Transfer pending";
    case 6: return "Transferring application";
    case 7: return "Transferring firmware";
    case 8: return "Wait for reset";
    case 9: return "Transfer waiting";
    case 10: return "Transferring file";
    case 30: return "Incompatible application";
    case 31: return "Incompatible firmware";
    case 32: return "Application file not found";
    case 33: return "Application file not valid";
    case 34: return "Firmware file not found";
    case 35: return "Firmware file not valid";
    case 36: return "Wrong password";
    case 37: return "Version mismatch";
    case 38: return "File transfer error";
    default: break;
    }
    if (variant == StatusVariant::Window) {
        switch (status) {
        case 11: return "Synchronizing folder";
        case 12: return "Wait for folder synchronization";
        case 39: return "Failed to update device";
        default: break;
        }
    }
    return nullptr;
}

}  // namespace

QString statusText(StatusVariant variant, int status, qint64 time)
{
    const char *words = statusWords(variant, status);
    const QString text = words ? QString::fromLatin1(words) : unknownText(status);
    // 0 and every negative time mean no time is known.
    if (time < 1)
        return text;
    if (variant == StatusVariant::Window) {
        // If the time cannot be converted, the suffix is empty and the words appear alone.
        const QString suffix = localTimeText(time, " (%Y.%m.%d, %H:%M:%S)");
        return text + suffix;
    }
    // The pattern repeats the status 2 words, so an empty result means the conversion failed, and
    // the code falls back to the plain text. Any other status in Export or Document keeps its text
    // without a time.
    if (status == 2) {
        // A time that cannot be shown leaves the plain text.
        const QString withTime = localTimeText(time, "Device up to date (%Y.%m.%d, %H:%M:%S)");
        return withTime.isEmpty() ? text : withTime;
    }
    return text;
}

QString targetName(int target)
{
    // Code 0 matches the empty-named row, so it gives an empty string instead of the unknown text.
    const char *name = findName(kTargetNames, target);
    return name ? QString::fromLatin1(name) : unknownText(target);
}

QString deviceModelText(int target, quint32 serial)
{
    if (target != 0) {
        // Dividing by 1000000 drops six digits, so 201123456 becomes prefix 201. Target 0 skips
        // this step, and targetName(0) is empty.
        if (const char *name = findName(kPrefixNames, serial / 1000000))
            return QString::fromLatin1(name);
    }
    return targetName(target);
}

bool isTwoNumberVersionTarget(int target)
{
    return target < 200 || target == 201;
}

// 0 is empty before any formatting. In the three-number form, & 255 keeps one byte per field, so
// bits above 23 are ignored. For example, 0xFF0A0B0C still prints "10.11.12".
QString versionText(int target, quint32 value)
{
    if (value == 0)
        return {};
    if (isTwoNumberVersionTarget(target))
        return QString::asprintf("%i.%02i", int(value / 100), int(value % 100));
    return QString::asprintf("%i.%02i.%02i", int((value >> 16) & 255), int((value >> 8) & 255),
                             int(value & 255));
}

// Has no zero check: 0 gives "0.00".
QString profileAppVersionText(quint32 version)
{
    return QString::asprintf("%i.%02i", int(version / 100), int(version % 100));
}

// Anything below 1 is empty. Otherwise the value is hundredths: 1 gives "0.01".
QString deviceAppVersionText(int version)
{
    if (version < 1)
        return {};
    return QString::asprintf("%d.%02d", version / 100, version % 100);
}

QString firmwareVersionsText(quint32 system, quint32 runtime, quint32 monitor)
{
    // Extracts the byte that starts at bit shift, as one version field.
    auto b = [](quint32 v, int shift) { return int((v >> shift) & 255); };
    return QString::asprintf("S:%d.%02d.%02d R:%d.%02d.%02d M:%d.%02d.%02d", b(system, 16), b(system, 8),
                             b(system, 0), b(runtime, 16), b(runtime, 8), b(runtime, 0), b(monitor, 16),
                             b(monitor, 8), b(monitor, 0));
}

// Integer division drops the leftover seconds, so 86399 gives "23:59".
QString timeOfDayText(int seconds)
{
    return QString::asprintf("%i:%02i", seconds / 3600, (seconds % 3600) / 60);
}

QString localTimeText(qint64 time, const char *pattern)
{
    const std::time_t t = static_cast<std::time_t>(time);
    // A round trip through time_t rejects any value the platform's time_t cannot hold.
    if (static_cast<qint64>(t) != time)
        return {};
    std::tm local{};
    // localtime_r returns null when the local date cannot be represented, for example when the
    // year overflows int.
    if (!localtime_r(&t, &local))
        return {};
    // Room for 128 characters and the terminator; strftime returns 0 when the
    // result does not fit.
    std::array<char, 129> buffer{};
    const std::size_t n = std::strftime(buffer.data(), buffer.size(), pattern, &local);
    // n is 0 when the result does not fit, so the text is empty. The buffer is decoded as UTF-8.
    return QString::fromUtf8(buffer.data(), static_cast<qsizetype>(n));
}

QString logLinePrefix(qint64 time)
{
    return localTimeText(time, "%Y.%m.%d, %H:%M:%S -> ");
}

}  // namespace upl::model
