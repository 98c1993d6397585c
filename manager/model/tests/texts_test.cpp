/*
 * Checks the model's text functions against tables of expected strings: status texts per variant
 * with and without a time, target and serial-prefix model names, both version formats, time of day
 * and strftime-based local times. Rows with a time depend on the fixed time zone that the test
 * main sets before any test runs, so their expected clock times hold only in that zone. Each loop
 * wraps its checks in SCOPED_TRACE, so a failing row reports the inputs that produced it.
 */
#include "model/texts.h"

#include <gtest/gtest.h>

#include <limits>
#include <set>
#include <string>
#include <vector>

namespace upl::model {
namespace {

using V = StatusVariant;

// 1 May 2024, 14:03:09 and 15 January 2024, 08:00:00 in Vienna (summer and
// winter time).
constexpr qint64 kMay = 1714564989;
constexpr qint64 kJanuary = 1705302000;
// The largest qint64 cannot become a local date: a 32-bit time_t fails localTimeText's range
// check, and a 64-bit one fails in localtime_r because the year does not fit. Either way the time
// is dropped from the text.
constexpr qint64 kUnconvertible = std::numeric_limits<qint64>::max();

// Only labels trace output; "?" covers a value outside the three enumerators.
const char *variantName(V v)
{
    switch (v) {
    case V::Export: return "export";
    case V::Document: return "document";
    case V::Window: return "window";
    }
    return "?";
}

// Every row is tried with the times 0, -1 and the smallest qint64. All are below 1, so statusText
// must give the bare words for each of them.
TEST(StatusText, CodesWithoutTime)
{
    struct Row {
        int status;
        const char *exportAndDocument;
        const char *window;
    };
    // Window differs from Export and Document only at 11, 12 and 39. Any code missing from both
    // tables, negatives included, becomes "Unknown, <code>".
    const Row rows[] = {
        {0, "No information", "No information"},
        {1, "Not connected", "Not connected"},
        {2, "Device up to date", "Device up to date"},
        {3, "Profile inactive", "Profile inactive"},
        {4, "Device inactive", "Device inactive"},
        {5, "Transfer pending", "Transfer pending"},
        {6, "Transferring application", "Transferring application"},
        {7, "Transferring firmware", "Transferring firmware"},
        {8, "Wait for reset", "Wait for reset"},
        {9, "Transfer waiting", "Transfer waiting"},
        {10, "Transferring file", "Transferring file"},
        {11, "Unknown, 11", "Synchronizing folder"},
        {12, "Unknown, 12", "Wait for folder synchronization"},
        {13, "Unknown, 13", "Unknown, 13"},
        {29, "Unknown, 29", "Unknown, 29"},
        {30, "Incompatible application", "Incompatible application"},
        {31, "Incompatible firmware", "Incompatible firmware"},
        {32, "Application file not found", "Application file not found"},
        {33, "Application file not valid", "Application file not valid"},
        {34, "Firmware file not found", "Firmware file not found"},
        {35, "Firmware file not valid", "Firmware file not valid"},
        {36, "Wrong password", "Wrong password"},
        {37, "Version mismatch", "Version mismatch"},
        {38, "File transfer error", "File transfer error"},
        {39, "Unknown, 39", "Failed to update device"},
        {40, "Unknown, 40", "Unknown, 40"},
        {-1, "Unknown, -1", "Unknown, -1"},
        {-32768, "Unknown, -32768", "Unknown, -32768"},
    };
    for (const Row &r : rows) {
        for (qint64 noTime : {qint64{0}, qint64{-1}, std::numeric_limits<qint64>::min()}) {
            SCOPED_TRACE("status " + std::to_string(r.status) + ", time " + std::to_string(noTime));
            EXPECT_EQ(statusText(V::Export, r.status, noTime), QString::fromUtf8(r.exportAndDocument));
            EXPECT_EQ(statusText(V::Document, r.status, noTime), QString::fromUtf8(r.exportAndDocument));
            EXPECT_EQ(statusText(V::Window, r.status, noTime), QString::fromUtf8(r.window));
        }
    }
}

// Export and Document add the time only to status 2, while Window adds it to every status. The
// expected clock times assume the zone set in main.
TEST(StatusText, TimeInLocalTime)
{
    struct Row {
        V variant;
        int status;
        qint64 time;
        const char *expected;
    };
    const Row rows[] = {
        {V::Export, 2, kMay, "Device up to date (2024.05.01, 14:03:09)"},
        {V::Document, 2, kMay, "Device up to date (2024.05.01, 14:03:09)"},
        {V::Window, 2, kMay, "Device up to date (2024.05.01, 14:03:09)"},
        {V::Window, 2, kJanuary, "Device up to date (2024.01.15, 08:00:00)"},
        {V::Window, 2, 1, "Device up to date (1970.01.01, 01:00:01)"},
        // Only status 2 carries the time in the export and the document.
        {V::Export, 5, kMay, "Transfer pending"},
        {V::Document, 39, kMay, "Unknown, 39"},
        // The window appends it to every text, unknown codes included.
        {V::Window, 5, kMay, "Transfer pending (2024.05.01, 14:03:09)"},
        {V::Window, 39, kMay, "Failed to update device (2024.05.01, 14:03:09)"},
        {V::Window, -1, kMay, "Unknown, -1 (2024.05.01, 14:03:09)"},
        // A time with no local date leaves the text without time.
        {V::Export, 2, kUnconvertible, "Device up to date"},
        {V::Window, 2, kUnconvertible, "Device up to date"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(std::string(variantName(r.variant)) + " status " + std::to_string(r.status) + " time " +
                     std::to_string(r.time));
        EXPECT_EQ(statusText(r.variant, r.status, r.time), QString::fromUtf8(r.expected));
    }
}

// The keys of the target table, as the product documentation lists them.
const std::vector<int> kTargetKeys = {1,   2,   4,   5,   6,   7,   8,   9,   10,  11,  102, 103, 104,
                                      105, 106, 109, 122, 129, 192, 201, 202, 204, 209, 211, 212, 300,
                                      301, 302, 304, 305, 309, 315, 316, 319, 330, 331, 335, 340};

// Sweeps codes -2 to 400. Code 0 must give an empty string, and every listed key a non-empty name
// that does not start with "Unknown". Any other code must give "Unknown, <code>".
TEST(TargetName, NamedCodesHaveDistinctNamesAndOthersAreUnknown)
{
    const std::set<int> keys(kTargetKeys.begin(), kTargetKeys.end());
    std::set<QString> names;
    for (int code = -2; code <= 400; ++code) {
        SCOPED_TRACE(code);
        const QString name = targetName(code);
        if (code == 0)
            EXPECT_EQ(name, QString());
        else if (keys.count(code))
            EXPECT_TRUE(!name.isEmpty() && !name.startsWith(QLatin1String("Unknown")) && names.insert(name).second)
                << name.toStdString();
        else
            EXPECT_EQ(name, QStringLiteral("Unknown, %1").arg(code));
    }
    // 38 distinct names, one per listed key, confirm that no key lost its name.
    EXPECT_EQ(names.size(), 38u);
    // 213 and 250 lie in the gap between the names for 212 and 300. The smallest int checks that a
    // negative code is formatted in full.
    EXPECT_EQ(targetName(213), QStringLiteral("Unknown, 213"));
    EXPECT_EQ(targetName(250), QStringLiteral("Unknown, 250"));
    EXPECT_EQ(targetName(std::numeric_limits<int>::min()), QStringLiteral("Unknown, -2147483648"));
}

// Builds the 70 inclusive prefix ranges first. ASSERT_EQ stops the test if the ranges are
// miscounted, so the sweep never runs against a wrong set.
TEST(DeviceModelText, SerialPrefixNamesTheModelOfDevicesWithATarget)
{
    std::set<int> prefixes;
    const std::pair<int, int> ranges[] = {{201, 209}, {212, 222}, {224, 227}, {231, 238}, {240, 247},
                                          {251, 256}, {261, 261}, {266, 269}, {271, 272}, {274, 275},
                                          {281, 287}, {291, 297}, {332, 332}};
    for (auto [first, last] : ranges)
        for (int p = first; p <= last; ++p)
            prefixes.insert(p);
    ASSERT_EQ(prefixes.size(), 70u);

    std::set<QString> names;
    for (int prefix = 0; prefix <= 999; ++prefix) {
        SCOPED_TRACE(prefix);
        // prefix * 1000000 + 123456 leaves the prefix as the first three digits, so serial /
        // 1000000 gives it back. For example, prefix 201 gives 201123456, and 201123456 / 1000000
        // is 201.
        const quint32 serial = quint32(prefix) * 1000000 + 123456;
        const QString text = deviceModelText(300, serial);
        // A prefixed serial must get a name of its own, different from target 300's and from every
        // other prefix name.
        if (prefixes.count(prefix)) {
            EXPECT_NE(text, targetName(300));
            EXPECT_TRUE(names.insert(text).second) << text.toStdString();
            // Target 0 never uses the prefix.
            EXPECT_EQ(deviceModelText(0, serial), QString());
        } else {
            EXPECT_EQ(text, targetName(300));
        }
    }
    // No prefix name may equal a target name, so the two tables never share a name.
    for (int code : kTargetKeys)
        EXPECT_EQ(names.count(targetName(code)), 0u) << code;
    // A prefix name does not depend on the target; a missing one falls back
    // to the target's name, known or not.
    EXPECT_EQ(deviceModelText(5, 201000001), deviceModelText(340, 201999999));
    // Prefix 210 has no name, and target 250 has none either, so the fallback is the unknown text.
    EXPECT_EQ(deviceModelText(250, 210000000), QStringLiteral("Unknown, 250"));
    EXPECT_EQ(deviceModelText(0, 210000000), QString());
}

// Two-number targets print value / 100 and value % 100. For example, 29999 gives "299.99", and
// 0xFFFFFFFF gives 42949672 and 95. Other targets print bits 16-23, 8-15 and 0-7, so 0x011704
// gives 1, 23 and 4, shown as "1.23.04". A value of 0 is empty for any target.
TEST(Versions, TwoNumberAndThreeNumberRules)
{
    struct Row {
        int target;
        quint32 value;
        const char *expected;
    };
    const Row rows[] = {
        {100, 0, ""},
        {250, 0, ""},
        {201, 0, ""},
        {100, 5, "0.05"},
        {1, 166, "1.66"},
        {199, 29999, "299.99"},
        {-1, 100, "1.00"},
        {100, 0xFFFFFFFF, "42949672.95"},
        {250, 0x0A0B0C, "10.11.12"},
        {200, 0x011704, "1.23.04"},
        {340, 0xFF6363, "255.99.99"},
        {250, 0xFF0A0B0C, "10.11.12"},  // bits above 23 are not part of the version
        {201, 0x0A0B0C, "6581.88"},     // 201 counts in hundredths like small targets
    };
    for (const Row &r : rows) {
        SCOPED_TRACE("target " + std::to_string(r.target) + " value " + std::to_string(r.value));
        EXPECT_EQ(versionText(r.target, r.value), QString::fromUtf8(r.expected));
    }
    // The boundary sits at 200, with 201 as the one exception above it. Negatives and the smallest
    // int also count as two-number targets.
    for (auto [target, twoNumbers] :
         std::vector<std::pair<int, bool>>{{0, true}, {199, true}, {200, false}, {201, true}, {202, false},
                                           {-1, true}, {std::numeric_limits<int>::min(), true}, {300, false}}) {
        SCOPED_TRACE(target);
        EXPECT_EQ(isTwoNumberVersionTarget(target), twoNumbers);
    }
}

// The profile text shows 0 as "0.00", while the device text is empty for 0 and for negative
// numbers. Firmware zeros still print as "0.00.00".
TEST(Versions, ApplicationAndExportTexts)
{
    EXPECT_EQ(profileAppVersionText(0), QStringLiteral("0.00"));
    EXPECT_EQ(profileAppVersionText(166), QStringLiteral("1.66"));
    EXPECT_EQ(profileAppVersionText(29999), QStringLiteral("299.99"));
    EXPECT_EQ(deviceAppVersionText(0), QString());
    EXPECT_EQ(deviceAppVersionText(-5), QString());
    EXPECT_EQ(deviceAppVersionText(1), QStringLiteral("0.01"));
    EXPECT_EQ(deviceAppVersionText(166), QStringLiteral("1.66"));
    EXPECT_EQ(firmwareVersionsText(0x011704, 0x020001, 0x010000), QStringLiteral("S:1.23.04 R:2.00.01 M:1.00.00"));
    EXPECT_EQ(firmwareVersionsText(0, 0, 0xFF6363), QStringLiteral("S:0.00.00 R:0.00.00 M:255.99.99"));
}

// Leftover seconds are dropped: 59 gives "0:00" and 86399 gives "23:59". 45000 is 12 * 3600 +
// 1800, which gives "12:30".
TEST(TimeTexts, TimeOfDay)
{
    const std::pair<int, const char *> rows[] = {
        {0, "0:00"}, {59, "0:00"}, {3600, "1:00"}, {45000, "12:30"}, {86340, "23:59"}, {86399, "23:59"},
    };
    for (auto [seconds, expected] : rows) {
        SCOPED_TRACE(seconds);
        EXPECT_EQ(timeOfDayText(seconds), QString::fromUtf8(expected));
    }
}

TEST(TimeTexts, LocalTimeFormatting)
{
    EXPECT_EQ(logLinePrefix(kMay), QStringLiteral("2024.05.01, 14:03:09 -> "));
    EXPECT_EQ(logLinePrefix(kJanuary), QStringLiteral("2024.01.15, 08:00:00 -> "));
    EXPECT_EQ(logLinePrefix(kUnconvertible), QString());

    // Results of up to 128 characters are kept, longer ones give nothing.
    const std::string fits = std::string(124, 'x') + "%Y";
    const std::string tooLong = std::string(125, 'x') + "%Y";
    EXPECT_EQ(localTimeText(kMay, fits.c_str()), QString::fromStdString(std::string(124, 'x') + "2024"));
    EXPECT_EQ(localTimeText(kMay, tooLong.c_str()), QString());
}

}  // namespace
}  // namespace upl::model
