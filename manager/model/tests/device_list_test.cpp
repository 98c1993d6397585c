// The devices window's list model, driven through the document as the
// library and the window drive it.
#include "model/document.h"

#include "model_test_support.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <vector>

namespace upl::model {
namespace {

using test::makeProfile;
using test::makeUnit;
using Serials = std::vector<quint32>;

// Status times in these tests derive from this one instant, so equal seconds and their order by
// time stay under control.
constexpr qint64 kMay1 = 1714564989;  // 2024-05-01 14:03:09 local

// Gives each test its own temporary directory for the document.
class DeviceListTest : public testing::Test {
protected:
    DeviceListTest() : doc(home.path()) {}

    // Feeds a unit record through the static callback the library calls, with the document as
    // context, so tests take the path of live updates; a serial already present is updated in
    // place.
    void device(const test::UnitFields &fields)
    {
        const uplUnit u = makeUnit(fields);
        CUPLManagerDoc::unitCallback(&doc, &u);
    }
    // flags travel into the profile record; FilterTest uses 0x4 to deactivate a profile.
    void profile(quint32 id, const std::string &name, quint32 flags = 0)
    {
        const uplProfile1 p = makeProfile(id, name, flags);
        CUPLManagerDoc::profile1Callback(&doc, &p);
    }
    // Asks for rows from 0 with a count of 1 << 30, far above any list here, so it returns the
    // whole visible list in its order.
    Serials visible() { return doc.visibleSerials(0, 1 << 30); }
    // setSortColumn on a new column selects it ascending and on the current column flips the
    // direction, so the first call picks the column and the second flips only when the direction
    // is wrong; for example from Serial ascending to Status descending: select Status (ascending),
    // then flip.
    void sortBy(int column, bool ascending)
    {
        if (doc.sortColumn() != column) {
            ASSERT_TRUE(doc.setSortColumn(column));
        }
        // sortDirection() is 1 for ascending and 0 for descending.
        if ((doc.sortDirection() == 1) != ascending) {
            ASSERT_TRUE(doc.setSortColumn(column));
        }
    }

    // home is declared before doc because members are built in declaration order and doc's
    // constructor reads home.path().
    QTemporaryDir home;
    CUPLManagerDoc doc;
};

// --- filters ----------------------------------------------------------------

constexpr quint32 A = 201000001, B = 201000002, C = 305000003, D = 305000004, E = 12000005;

// Five devices on two profiles with bookmarks on A and C; the expected lists are in ascending
// serial, so E, the only 8-digit serial, always comes first.
class FilterTest : public DeviceListTest {
protected:
    FilterTest()
    {
        profile(1, "P1");
        profile(2, "P2", 0x4);  // deactivated
        doc.setBookmark(A, 1, {});
        doc.setBookmark(C, 2, "note");
        device({.serial = A, .profile = 1, .appName = "Meter", .appVersion = 166, .target = 250, .system = 0x010203,
                .runtime = 0x010000, .monitor = 0x020000, .status = 2, .hub = 0});
        device({.serial = B, .profile = 2, .appVersion = 100, .target = 201, .system = 0x010203, .status = 31});
        device({.serial = C, .profile = 1, .appName = "meter", .appVersion = 166, .target = 102, .system = 166,
                .status = 35, .hub = 1});
        // D has no profile and flag 0x10000; with B on the deactivated profile 2 it makes up the
        // inactive state.
        device({.serial = D, .appName = "Meter", .target = 250, .system = 0x020000, .status = 5, .flags = 0x10000});
        device({.serial = E, .profile = 1, .target = 250, .status = 40, .hub = 0});
    }
};

TEST_F(FilterTest, EachFilterWithItsSpecialValues)
{
    struct Case {
        const char *name;
        DeviceFilter filter;
        qint32 value;
        Serials expected;  // ascending serial
    };
    // Special values: Target packs the target into the high 16 bits and a serial prefix into the
    // low bits, 0 meaning any, so (250 << 16) | 305 keeps only D (target 250, 305000004 / 1000000
    // = 305); System, Runtime and Monitor compare with bit 31 set for three-number targets, so
    // 0x80010203 matches A on target 250 and plain 0x010203 matches B on target 201; Status -2
    // means 30 to 39; Hub -2 means no hub; Bookmark 3 means any bookmark.
    const Case cases[] = {
        {"state inactive: device or profile deactivated", DeviceFilter::State, 2, {B, D}},
        {"state needs an update", DeviceFilter::State, 3, {E, C}},
        {"state up to date", DeviceFilter::State, 4, {A}},
        {"profile", DeviceFilter::Profile, 1, {E, A, C}},
        {"serial prefix", DeviceFilter::SerialPrefix, 305, {C, D}},
        {"serial prefix of a short serial", DeviceFilter::SerialPrefix, 12, {E}},
        {"target alone", DeviceFilter::Target, 250 << 16, {E, A, D}},
        {"target with serial prefix", DeviceFilter::Target, (250 << 16) | 305, {D}},
        {"target of the other family", DeviceFilter::Target, 102 << 16, {C}},
        {"application version", DeviceFilter::AppVersion, 166, {A, C}},
        {"system with the three-number marker", DeviceFilter::System, qint32(0x80010203u), {A}},
        {"same system value on a two-number target", DeviceFilter::System, 0x010203, {B}},
        {"two-number system", DeviceFilter::System, 166, {C}},
        {"runtime", DeviceFilter::Runtime, qint32(0x80010000u), {A}},
        {"monitor", DeviceFilter::Monitor, qint32(0x80020000u), {A}},
        {"status failures are 30 to 39", DeviceFilter::Status, -2, {B, C}},
        {"one status", DeviceFilter::Status, 5, {D}},
        {"no hub", DeviceFilter::Hub, -2, {B, D}},
        {"hub 0", DeviceFilter::Hub, 0, {E, A}},
        {"hub 1", DeviceFilter::Hub, 1, {C}},
        {"any bookmark", DeviceFilter::Bookmark, 3, {A, C}},
        {"bookmark with note", DeviceFilter::Bookmark, 2, {C}},
        {"no bookmark", DeviceFilter::Bookmark, 0, {E, B, D}},
    };
    // Each case resets its own filter at the end, so the next case starts with no filter set.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(doc.setFilter(c.filter, c.value));
        EXPECT_EQ(doc.filter(c.filter), c.value);
        EXPECT_EQ(visible(), c.expected);
        EXPECT_EQ(doc.visibleCount(), c.expected.size());
        // Setting a filter to the value it already has returns false.
        EXPECT_FALSE(doc.setFilter(c.filter, c.value));  // unchanged
        ASSERT_TRUE(doc.setFilter(c.filter, deviceFilterNotSet(c.filter)));
        EXPECT_EQ(visible(), (Serials{E, A, B, C, D}));
    }
}

TEST_F(FilterTest, ApplicationNameFilterAndCombinedFilters)
{
    // The empty mode keeps only devices without an application name, here E and B.
    ASSERT_TRUE(doc.setAppNameFilter(kAppNameFilterEmpty, {}));
    EXPECT_EQ(visible(), (Serials{E, B}));
    // Text mode compares case-sensitively, so C's "meter" stays out.
    ASSERT_TRUE(doc.setAppNameFilter(kAppNameFilterText, "Meter"));  // case-sensitive
    EXPECT_EQ(visible(), (Serials{A, D}));
    EXPECT_FALSE(doc.setAppNameFilter(kAppNameFilterText, "Meter"));
    ASSERT_TRUE(doc.setAppNameFilter(kAppNameFilterNotSet, {}));
    EXPECT_EQ(doc.visibleCount(), 5u);

    ASSERT_TRUE(doc.setFilter(DeviceFilter::Profile, 1));
    ASSERT_TRUE(doc.setFilter(DeviceFilter::Hub, 0));
    // With profile 1 and hub 0, C joins by moving to hub 0, A leaves by moving to hub 3, and the
    // new device 999000001 joins; ascending serial gives E, C, 999000001.
    EXPECT_EQ(visible(), (Serials{E, A}));
    // Devices join and leave as updates make them pass or fail.
    device({.serial = C, .profile = 1, .status = 35, .hub = 0});
    device({.serial = A, .profile = 1, .status = 2, .hub = 3});
    device({.serial = 999000001, .profile = 1, .hub = 0});
    EXPECT_EQ(visible(), (Serials{E, C, 999000001}));
}

// The widest texts are taken over the visible devices only; Bookmark, Progress and column numbers
// outside the list (14, -1) give an empty text.
TEST_F(FilterTest, LongestTextsComeFromTheVisibleDevices)
{
    EXPECT_EQ(doc.longestText(device_column::Serial), "201000001");
    EXPECT_EQ(doc.longestText(device_column::Status), "Firmware file not valid");
    EXPECT_EQ(doc.longestText(device_column::Target), "Unknown, 250");
    EXPECT_EQ(doc.longestText(device_column::Bookmark), "");
    EXPECT_EQ(doc.longestText(device_column::Progress), "");
    EXPECT_EQ(doc.longestText(14), "");
    EXPECT_EQ(doc.longestText(-1), "");

    // After the prefix filter only E is visible, so the texts are recomputed from E alone.
    ASSERT_TRUE(doc.setFilter(DeviceFilter::SerialPrefix, 12));
    EXPECT_EQ(doc.longestText(device_column::Serial), "12000005");
    EXPECT_EQ(doc.longestText(device_column::Status), "Unknown, 40");
    // A device that joins raises them; one that leaves does not lower them.
    device({.serial = 12000006, .appName = "LongestName", .status = 36});
    EXPECT_EQ(doc.longestText(device_column::AppName), "LongestName");
    // Removing the device leaves the application-name text at its widest value.
    CUPLManagerDoc::unitRemovedCallback(&doc, 12000006);
    EXPECT_EQ(doc.longestText(device_column::AppName), "LongestName");
}

// --- sort order -------------------------------------------------------------

constexpr quint32 S1 = 100000001, S2 = 100000002, S3 = 100000003, S4 = 100000004, S5 = 99000005;

// Two hub names give indices 0 and 1; profile names "Beta" and "alpha" make the case-sensitive
// profile sort put Beta's devices (S5, S1, S3) before alpha's (S2, S4).
class SortTest : public DeviceListTest {
protected:
    SortTest()
    {
        doc.addHubNames({"HUB1", "HUB2"});
        profile(1, "Beta");
        profile(2, "alpha");
        doc.setBookmark(S1, 1, {});
        doc.setBookmark(S3, 2, "n");
        doc.setBookmark(S5, 1, {});
        device({.serial = S1, .profile = 1, .appName = "beta", .appVersion = 200, .target = 102, .system = 100,
                .monitor = 5, .status = 5, .time = kMay1, .hub = 0, .comment = "b"});
        device({.serial = S2, .profile = 2, .appName = "Alpha", .appVersion = 100, .target = 2,
                .system = 0x80000000u, .status = 2, .time = kMay1, .hub = 1, .comment = "a"});
        device({.serial = S3, .profile = 1, .appName = "beta", .appVersion = 200, .target = 250, .system = 100,
                .runtime = 0x010000, .status = 5, .time = kMay1 - 100, .comment = "b"});
        device({.serial = S4, .profile = 2, .appVersion = 0xFFFF, .target = 102, .system = 50, .status = 5,
                .hub = 0});
        device({.serial = S5, .profile = 1, .appName = "beta", .appVersion = 200, .target = 102, .system = 100,
                .status = 5, .time = kMay1, .hub = 0, .comment = "b"});
    }
};

// Ties fall to ascending serial, and descending is the exact reverse, ties included; for bookmarks
// S2 and S4 have none, S5 and S1 have bookmark 1 with S5 (99000005) before S1, and S3 has bookmark
// 2.
TEST_F(SortTest, EachColumnAscendingWithTiesBySerialAndDescendingReversed)
{
    struct Case {
        const char *name;
        int column;
        Serials ascending;
    };
    // Hub: S3 has none and comes first, then hub 0 (HUB1) with S5, S1 and S4 in serial order, then
    // S2 on HUB2; S4's application version 0xFFFF sorts first, read as a signed -1.
    const Case cases[] = {
        {"bookmark", device_column::Bookmark, {S2, S4, S5, S1, S3}},
        {"state", device_column::State, {S5, S1, S3, S4, S2}},
        {"serial", device_column::Serial, {S5, S1, S2, S3, S4}},
        {"target name", device_column::Target, {S2, S5, S1, S4, S3}},
        {"profile name, case-sensitive", device_column::Profile, {S5, S1, S3, S2, S4}},
        {"application name, case-sensitive", device_column::AppName, {S4, S2, S5, S1, S3}},
        {"application version, signed", device_column::AppVersion, {S4, S2, S5, S1, S3}},
        {"system, signed", device_column::System, {S2, S4, S5, S1, S3}},
        {"runtime", device_column::Runtime, {S5, S1, S2, S4, S3}},
        {"monitor", device_column::Monitor, {S5, S2, S3, S4, S1}},
        {"status text, then time", device_column::Status, {S2, S4, S3, S5, S1}},
        {"hub name", device_column::Hub, {S3, S5, S1, S4, S2}},
        {"comment", device_column::Comment, {S4, S2, S5, S1, S3}},
    };
    // Each case calls sortBy from the state the previous case left.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        sortBy(c.column, true);
        EXPECT_EQ(visible(), c.ascending);
        sortBy(c.column, false);
        EXPECT_EQ(visible(), Serials(c.ascending.rbegin(), c.ascending.rend()));
    }
}

TEST_F(SortTest, SortColumnSettingToggleAndIgnoredValues)
{
    // A new document sorts by serial, ascending.
    EXPECT_EQ(doc.sortColumn(), device_column::Serial);
    EXPECT_EQ(doc.sortDirection(), 1);
    EXPECT_TRUE(doc.setSortColumn(device_column::Serial));
    EXPECT_EQ(doc.sortDirection(), 0);
    EXPECT_TRUE(doc.setSortColumn(device_column::Serial));
    EXPECT_EQ(doc.sortDirection(), 1);

    // The second call flips AppName to descending, which the loop below then expects to keep.
    EXPECT_TRUE(doc.setSortColumn(device_column::AppName));
    EXPECT_TRUE(doc.setSortColumn(device_column::AppName));
    const Serials before = visible();
    // Progress, Count, -1 and 100 are refused: each returns false and leaves column, direction and
    // order unchanged.
    for (const int ignored : {device_column::Progress, device_column::Count, -1, 100}) {
        SCOPED_TRACE(ignored);
        EXPECT_FALSE(doc.setSortColumn(ignored));
        EXPECT_EQ(doc.sortColumn(), device_column::AppName);
        EXPECT_EQ(doc.sortDirection(), 0);
        EXPECT_EQ(visible(), before);
    }
    // Another column starts ascending.
    EXPECT_TRUE(doc.setSortColumn(device_column::Comment));
    EXPECT_EQ(doc.sortDirection(), 1);
}

TEST_F(SortTest, UpdatesMoveDevicesToTheirPlace)
{
    // Sorted by status text descending, then by time; S1 and S5 share their text and time and come
    // in descending serial.
    sortBy(device_column::Status, false);
    EXPECT_EQ(visible(), (Serials{S1, S5, S3, S4, S2}));
    device({.serial = S2, .profile = 2, .status = 36});  // "Wrong password" sorts last
    // S4's later time moves it ahead of the other devices with the same status text.
    device({.serial = S4, .profile = 2, .status = 5, .time = kMay1 + 5});
    EXPECT_EQ(visible(), (Serials{S2, S4, S1, S5, S3}));
    CUPLManagerDoc::unitRemovedCallback(&doc, S1);
    device({.serial = 100000006, .status = 0});
    // The new device with status 0 lands last in the descending list.
    EXPECT_EQ(visible(), (Serials{S2, S4, S5, S3, 100000006}));
    // A bookmark moves its device when the list is sorted on bookmarks.
    sortBy(device_column::Bookmark, true);
    // No bookmark on S2, S4 and 100000006, bookmark 1 on S5, bookmark 2 on S3.
    EXPECT_EQ(visible(), (Serials{S2, S4, 100000006, S5, S3}));
    doc.setBookmark(S2, 2, "x");
    // S2's new bookmark 2 moves it after S5 and, by serial, before S3.
    EXPECT_EQ(visible(), (Serials{S4, 100000006, S5, S2, S3}));
}

// --- distinct values --------------------------------------------------------

TEST_F(DeviceListTest, DistinctValuesFlagWhenValuesAppearAndDisappear)
{
    // distinctValues returns true only when the column's set of values differs from what the
    // previous call for that column reported; an empty document has nothing to report.
    DistinctValues v;
    EXPECT_FALSE(doc.distinctValues(device_column::AppVersion, v));

    device({.serial = 201000001, .appName = "b", .appVersion = 100, .target = 250, .system = 0x010203});
    ASSERT_TRUE(doc.distinctValues(device_column::AppVersion, v));
    EXPECT_EQ(v.numbers, (std::vector<qint32>{100}));
    EXPECT_FALSE(doc.distinctValues(device_column::AppVersion, v));

    // A second device with the same value changes nothing.
    device({.serial = 201000002, .appName = "b", .appVersion = 100, .target = 201, .system = 0x010203});
    EXPECT_FALSE(doc.distinctValues(device_column::AppVersion, v));
    // Moving one device to a new value while the old stays in use.
    device({.serial = 201000001, .appName = "b", .appVersion = 200, .target = 250, .system = 0x010203});
    ASSERT_TRUE(doc.distinctValues(device_column::AppVersion, v));
    EXPECT_EQ(v.numbers, (std::vector<qint32>{100, 200}));
    // Moving the last device off a value.
    device({.serial = 201000002, .appName = "b", .appVersion = 200, .target = 201, .system = 0x010203});
    ASSERT_TRUE(doc.distinctValues(device_column::AppVersion, v));
    EXPECT_EQ(v.numbers, (std::vector<qint32>{200}));
    // An update that keeps the value, and a move between two used values.
    device({.serial = 201000002, .appName = "b", .appVersion = 200, .target = 201, .system = 0x010203});
    EXPECT_FALSE(doc.distinctValues(device_column::AppVersion, v));

    // Three-number versions carry the marker and sort first as signed numbers.
    ASSERT_TRUE(doc.distinctValues(device_column::System, v));
    EXPECT_EQ(v.numbers, (std::vector<qint32>{qint32(0x80010203u), 0x00010203}));
    // Serial values are the prefixes, serial / 1000000: both devices give 201.
    ASSERT_TRUE(doc.distinctValues(device_column::Serial, v));
    EXPECT_EQ(v.numbers, (std::vector<qint32>{201}));
    // Target values pack the target into the high 16 bits and the serial prefix into the low bits.
    ASSERT_TRUE(doc.distinctValues(device_column::Target, v));
    EXPECT_EQ(v.numbers, (std::vector<qint32>{(201 << 16) | 201, (250 << 16) | 201}));

    device({.serial = 305000001, .appName = "B"});
    device({.serial = 305000002, .appName = ""});
    ASSERT_TRUE(doc.distinctValues(device_column::AppName, v));
    // Texts sort case-sensitively: "" before "B" before "b"; a text column leaves numbers empty.
    EXPECT_EQ(v.texts, (QStringList{"", "B", "b"}));
    EXPECT_TRUE(v.numbers.empty());
    CUPLManagerDoc::unitRemovedCallback(&doc, 305000001);
    ASSERT_TRUE(doc.distinctValues(device_column::AppName, v));
    EXPECT_EQ(v.texts, (QStringList{"", "b"}));

    // These columns give no distinct values, so the call returns false.
    for (const int none : {device_column::Bookmark, device_column::Profile, device_column::Status,
                           device_column::Progress, device_column::Comment, 14}) {
        SCOPED_TRACE(none);
        EXPECT_FALSE(doc.distinctValues(none, v));
    }
}

// --- collect serials --------------------------------------------------------

TEST_F(DeviceListTest, CollectSerialsBySelector)
{
    profile(7, "P");
    device({.serial = 100000001, .profile = 7, .target = 102});
    device({.serial = 100000002, .profile = 7, .target = 250, .status = 2});
    device({.serial = 200000003, .profile = 8, .target = 201});
    device({.serial = 200000004, .profile = 7, .target = 201});
    // Status 0 keeps only devices with status 0, so 100000002 with status 2 is hidden.
    ASSERT_TRUE(doc.setFilter(DeviceFilter::Status, 0));  // hides 100000002
    ASSERT_EQ(visible(), (Serials{100000001, 200000003, 200000004}));

    Serials out{1, 2, 3};
    const std::vector<qint64> profileSeven{7};
    // The output is cleared before filling; selector 1 takes profile ids and collects from all
    // devices, visible or not, in ascending serial.
    EXPECT_EQ(doc.collectSerials(1, &profileSeven, out), collect_result::Done);
    EXPECT_EQ(out, (Serials{100000001, 100000002, 200000004}));  // hidden ones too

    const std::vector<qint64> rows{2, 0, 3, -1};
    // Selector 2 takes visible row numbers in the given order: row 2 gives 200000004, row 0 gives
    // 100000001, and rows 3 and -1 lie outside the three rows and are skipped.
    EXPECT_EQ(doc.collectSerials(2, &rows, out, 0), collect_result::Done);
    EXPECT_EQ(out, (Serials{200000004, 100000001}));
    // The last argument narrows the targets: 1 keeps two-number targets, where both 201 and 102
    // fall, and 2 keeps three-number targets.
    EXPECT_EQ(doc.collectSerials(2, &rows, out, 1), collect_result::Done);  // two-number targets
    EXPECT_EQ(out, (Serials{200000004, 100000001}));
    const std::vector<qint64> row1{1};
    EXPECT_EQ(doc.collectSerials(2, &row1, out, 2), collect_result::Done);  // 201 is two-number
    EXPECT_TRUE(out.empty());
    ASSERT_TRUE(doc.setFilter(DeviceFilter::Status, -1));
    // With the status filter reset the list holds four rows, so row 1 is 100000002 on target 250,
    // a three-number target.
    EXPECT_EQ(doc.collectSerials(2, &row1, out, 2), collect_result::Done);
    EXPECT_EQ(out, (Serials{100000002}));

    const std::vector<qint64> prefix200{200999999, 1000000};
    // Selector 3 divides the first number by the second to get a prefix, 200999999 / 1000000 =
    // 200, and returns the row numbers of visible devices with that prefix, rows 2 and 3.
    EXPECT_EQ(doc.collectSerials(3, &prefix200, out), collect_result::Done);
    EXPECT_EQ(out, (Serials{2, 3}));  // row numbers

    struct Bad {
        const char *name;
        int selector;
        std::optional<std::vector<qint64>> argument;
        int result;
    };
    const Bad bad[] = {
        {"unknown selector 0", 0, std::vector<qint64>{7}, collect_result::UnknownSelector},
        {"unknown selector 4", 4, std::vector<qint64>{7}, collect_result::UnknownSelector},
        {"profile missing", 1, std::nullopt, collect_result::BadArgument},
        {"profile list empty", 1, std::vector<qint64>{}, collect_result::BadArgument},
        {"profile id above 10000000", 1, std::vector<qint64>{10000001}, collect_result::BadArgument},
        {"rows missing", 2, std::nullopt, collect_result::BadArgument},
        {"range missing", 3, std::nullopt, collect_result::BadArgument},
        {"range of one number", 3, std::vector<qint64>{5}, collect_result::BadArgument},
        {"divisor 0", 3, std::vector<qint64>{5, 0}, collect_result::BadArgument},
    };
    // Each failing call still clears the output it was given.
    for (const Bad &b : bad) {
        SCOPED_TRACE(b.name);
        out = {1};
        EXPECT_EQ(doc.collectSerials(b.selector, b.argument ? &*b.argument : nullptr, out), b.result);
        EXPECT_TRUE(out.empty());
    }
    const std::vector<qint64> limit{10000000};
    // A profile id of exactly 10000000 is accepted; no device has it, so the output is empty.
    EXPECT_EQ(doc.collectSerials(1, &limit, out), collect_result::Done);
    EXPECT_TRUE(out.empty());
}

// changedCheck reports true when any listed serial is unknown or was updated since the previous
// check.
TEST_F(DeviceListTest, ChangedCheckSeesUpdatesAndUnknownSerials)
{
    device({.serial = 100000001});
    device({.serial = 100000002});
    EXPECT_FALSE(doc.changedCheck({100000001, 100000002}));  // new devices are not "changed"
    EXPECT_TRUE(doc.changedCheck({100000001, 100000009}));   // unknown serial
    device({.serial = 100000002, .status = 0});              // an identical record still counts
    EXPECT_FALSE(doc.changedCheck({100000001}));
    EXPECT_FALSE(doc.changedCheck({100000002}));  // the last check forgot every update
    device({.serial = 100000002, .status = 5});
    EXPECT_TRUE(doc.changedCheck({100000001, 100000002}));
    // An empty list is never changed.
    EXPECT_FALSE(doc.changedCheck({}));
}

// --- the list against a naive model ----------------------------------------

// Filter and order computed from scratch from the devices' copies.
struct NaiveModel {
    // Filters reset to their not-set value stay in the map and are skipped by passes.
    std::map<DeviceFilter, qint32> filters;
    qint32 appMode = kAppNameFilterNotSet;
    QString appText;
    int column = device_column::Serial;
    bool ascending = true;

    bool passes(const tdefUnitInfo &u) const
    {
        for (const auto &[filter, value] : filters) {
            if (value == deviceFilterNotSet(filter))
                continue;
            // Targets of 200 and above, except 201, carry three-number versions, which the
            // document marks with bit 31.
            const quint32 marker = (u.target >= 200 && u.target != 201) ? 0x80000000u : 0;
            // 0: an empty version in either format.
            const auto version = [marker](quint32 v, qint32 want) {
                // A wanted 0 matches an empty version whatever the marker; any other value must
                // equal the version with the marker added.
                return want == 0 ? v == 0 : (v | marker) == quint32(want);
            };
            bool ok = true;
            switch (filter) {
            // The filter's state value 2, 4 or 3 stands for stateClass 1, 3 or any other class.
            case DeviceFilter::State: ok = (u.stateClass == 1 ? 2 : u.stateClass == 3 ? 4 : 3) == value; break;
            case DeviceFilter::Profile: ok = u.profileId == quint32(value); break;
            case DeviceFilter::SerialPrefix: ok = qint64(u.serial / 1000000) == value; break;
            case DeviceFilter::Target:
                // The high half of the value must equal the target's low 16 bits, and the low 12
                // bits, when not 0, must equal the serial prefix; for (250 << 16) | 201 that is
                // target 250 and prefix 201.
                ok = (quint32(u.target) & 0xFFFFu) == (quint32(value) >> 16) &&
                     ((value & 0xFFF) == 0 || u.serial / 1000000 == quint32(value & 0xFFF));
                break;
            case DeviceFilter::AppVersion: ok = u.appVersion == value; break;
            case DeviceFilter::System: ok = version(u.systemVersion, value); break;
            case DeviceFilter::Runtime: ok = version(u.runtimeVersion, value); break;
            case DeviceFilter::Monitor: ok = version(u.monitorVersion, value); break;
            case DeviceFilter::Status: ok = value == -2 ? (u.status >= 30 && u.status <= 39) : u.status == value; break;
            case DeviceFilter::Hub: ok = value == -2 ? u.hubIndex == -1 : u.hubIndex == value; break;
            case DeviceFilter::Bookmark: ok = value == 3 ? u.bookmark >= 1 : u.bookmark == value; break;
            }
            if (!ok)
                return false;
        }
        // The application-name filter applies after every column filter has passed.
        if (appMode == kAppNameFilterEmpty)
            return u.appName.isEmpty();
        if (appMode != kAppNameFilterNotSet)
            return u.appName == appText;
        return true;
    }

    static int cmp(qint64 a, qint64 b) { return a < b ? -1 : a > b ? 1 : 0; }

    // Columns are numbered as device_column; the text columns compare the document's own display
    // texts, so the naive order follows the same strings the window shows.
    int compare(const tdefUnitInfo &a, const tdefUnitInfo &b) const
    {
        int c = 0;
        switch (column) {
        case 0: c = cmp(a.bookmark, b.bookmark); break;
        case 1: c = cmp(a.stateClass, b.stateClass); break;
        // Target text is the one column compared without regard to case.
        case 3: c = a.texts[4].compare(b.texts[4], Qt::CaseInsensitive); break;
        case 4: c = a.texts[1].compare(b.texts[1]); break;
        case 5: c = a.appName.compare(b.appName); break;
        case 6: c = cmp(a.appVersion, b.appVersion); break;
        case 7: c = cmp(qint32(a.systemVersion), qint32(b.systemVersion)); break;
        case 8: c = cmp(qint32(a.runtimeVersion), qint32(b.runtimeVersion)); break;
        case 9: c = cmp(qint32(a.monitorVersion), qint32(b.monitorVersion)); break;
        case 10:
            c = a.texts[8].compare(b.texts[8]);
            if (c == 0)
                c = cmp(std::max<qint64>(a.statusTime, 0), std::max<qint64>(b.statusTime, 0));
            break;
        case 11: c = a.texts[9].compare(b.texts[9]); break;
        case 13: c = a.comment.compare(b.comment); break;
        default: break;
        }
        // Columns without a case here compare equal, and the serial then decides, so no two
        // devices ever tie.
        return c != 0 ? c : cmp(a.serial, b.serial);
    }

    Serials order(std::vector<tdefUnitInfo> devices) const
    {
        std::erase_if(devices, [this](const tdefUnitInfo &u) { return !passes(u); });
        // Ascending keeps c < 0 first and descending c > 0; since the serial makes every
        // comparison nonzero, descending is the exact reverse of ascending.
        std::stable_sort(devices.begin(), devices.end(), [this](const tdefUnitInfo &a, const tdefUnitInfo &b) {
            const int c = compare(a, b);
            return ascending ? c < 0 : c > 0;
        });
        Serials serials;
        for (const tdefUnitInfo &u : devices)
            serials.push_back(u.serial);
        return serials;
    }
};

// Full sorts of long lists order the shared texts once and sort the devices
// by their rank; that must give exactly the order of the text comparison.
TEST_F(DeviceListTest, LongListsSortOnTextColumnsLikeTheTextComparison)
{
    // A fixed seed makes every run build the same fleet.
    std::mt19937 rng(7);
    // Hub indices 0 and 3 share the name "b", so two hubs tie on their text.
    doc.addHubNames({"b", "B", "a", "b", "HUB"});  // two hubs of the same name
    profile(1, "beta");
    profile(2, "Beta");
    profile(3, "alpha");
    const char *const appNames[] = {"", "x", "X", "y"};
    const quint16 targets[] = {0, 2, 102, 250, 213, 300};
    const quint16 statuses[] = {0, 2, 2, 2, 5, 11, 31, 99};
    std::vector<quint32> serials;
    for (quint32 i = 0; i < 1500; ++i) {
        // 37 and 1500 share no factor, so i * 37 % 1500 visits each of 0 to 1499 once and gives
        // 1500 distinct serials in scrambled order.
        const quint32 serial = 100000000 + i * 37 % 1500;
        serials.push_back(serial);
        // Up-to-date times spread over two years, with many equal seconds.
        const qint64 time = rng() % 4 == 0 ? 0 : kMay1 - qint64(rng() % 700) * 86400 - qint64(rng() % 3) * 3600;
        // rng() % 4 can give profile 0, for which no profile record exists.
        device({.serial = serial, .profile = quint32(rng() % 4), .appName = appNames[rng() % 4],
                .target = targets[rng() % 6], .status = statuses[rng() % 8], .time = time, .hub = quint8(rng() % 6),
                .comment = rng() % 3 == 0 ? "c" + std::to_string(rng() % 1000) : ""});
    }
    // When summer time ends, 02:30 summer time comes before 02:10 winter
    // time, but its text sorts after it.
    for (const qint64 time : {1698539400, 1698541800, 1698538200, 1698543000}) {
        // serials.size() is 1500 to 1503 here, and 1500 % 7 = 2, so the four devices get serials
        // 100001502 to 100001505.
        const quint32 serial = 100001500 + quint32(serials.size() % 7);
        serials.push_back(serial);
        device({.serial = serial, .status = 2, .time = time});
    }
    // Reads each device back as the document holds it and compares the list with the naive order
    // on each text column, both ways.
    const auto check = [&] {
        std::vector<tdefUnitInfo> all;
        for (const quint32 serial : serials) {
            tdefUnitInfo u;
            if (doc.deviceBySerial(serial, u) == lookup_result::Found)
                all.push_back(u);
        }
        NaiveModel naive;
        for (const int column : {device_column::Target, device_column::Profile, device_column::AppName,
                                 device_column::Status, device_column::Hub, device_column::Comment}) {
            for (const bool ascending : {true, false}) {
                SCOPED_TRACE(testing::Message() << "column " << column << (ascending ? " ascending" : " descending"));
                sortBy(column, ascending);
                naive.column = column;
                naive.ascending = ascending;
                ASSERT_EQ(visible(), naive.order(all));
            }
        }
    };
    check();
    // Up to date since a time whose year has five digits: its text no longer
    // orders by the time key.
    device({.serial = 100000000, .status = 2, .time = 253402300800 + 86400});
    check();
}

// A fixed seed makes any failing step repeat on the next run.
TEST_F(DeviceListTest, RandomStreamKeepsTheListEqualToAFullFilterAndSort)
{
    std::mt19937 rng(20240501);
    auto pick = [&rng](const auto &values) {
        return values[std::uniform_int_distribution<std::size_t>(0, std::size(values) - 1)(rng)];
    };
    auto chance = [&rng](int percent) { return std::uniform_int_distribution<int>(0, 99)(rng) < percent; };

    // Hub indices 0 and 2 share the name "HUB1".
    doc.addHubNames({"HUB1", "hub2", "HUB1"});
    const std::vector<std::string> names{"P1", "p2", "Q", "Long name R", ""};
    // Profiles 1 to 3 get the first three names, profile 2 deactivated; later renames may give any
    // name, the empty one included.
    for (quint32 id = 1; id <= 3; ++id)
        profile(id, names[id - 1], id == 2 ? 0x4 : 0);

    // 180 serials, 60 under each of the prefixes 12, 201 and 305, so updates often hit a device
    // already present.
    std::vector<quint32> pool;
    for (quint32 i = 0; i < 60; ++i)
        for (const quint32 prefix : {12u, 201u, 305u})
            pool.push_back(prefix * 1000000 + i);
    std::set<quint32> live;

    const std::vector<std::string> appNames{"", "A", "a", "B"};
    const std::vector<quint16> appVersions{0, 100, 166, 0xFFFF};
    const std::vector<quint16> targets{0, 102, 201, 250};
    const std::vector<quint32> versions{0, 0x010203, 166, 0x80000000u};
    const std::vector<quint16> statuses{0, 2, 5, 31, 39, 40};
    const std::vector<qint64> times{0, kMay1, kMay1 + 1, kMay1 - 3600};
    const std::vector<quint8> hubs{255, 0, 1, 2, 7};
    const std::vector<std::string> comments{"", "x", "X", "y"};

    struct FilterChoice {
        DeviceFilter filter;
        std::vector<qint32> values;
    };
    const std::vector<FilterChoice> filterChoices{
        {DeviceFilter::State, {2, 3, 4}},
        {DeviceFilter::Profile, {1, 2, 9}},
        {DeviceFilter::SerialPrefix, {12, 305}},
        {DeviceFilter::Target, {250 << 16, (250 << 16) | 201, 102 << 16}},
        {DeviceFilter::AppVersion, {166, -1 & 0xFFFF, 0}},
        {DeviceFilter::System, {qint32(0x80010203u), 0x010203, 166}},
        {DeviceFilter::Runtime, {qint32(0x80000000u), 0}},
        {DeviceFilter::Monitor, {0x010203}},
        {DeviceFilter::Status, {-2, 5}},
        {DeviceFilter::Hub, {-2, 0, 2}},
        {DeviceFilter::Bookmark, {3, 0, 2}},
    };

    NaiveModel naive;
    std::size_t visibleSizes = 0;
    std::size_t checks = 0;
    int sinceCheck = 0;
    int nextCheck = 1;
    for (int step = 0; step < 4000; ++step) {
        const int op = std::uniform_int_distribution<int>(0, 99)(rng);
        if (op < 72) {
            const quint32 serial = pick(pool);
            // Profile ids 0 and 4 have no profile record.
            device({.serial = serial, .profile = quint32(std::uniform_int_distribution<int>(0, 4)(rng)),
                    .appName = pick(appNames), .appVersion = pick(appVersions), .target = pick(targets),
                    .system = pick(versions), .runtime = pick(versions), .monitor = pick(versions),
                    .status = pick(statuses), .time = pick(times), .progress = quint8(rng()), .hub = pick(hubs),
                    .flags = chance(10) ? 0x10000u : 0u, .comment = pick(comments)});
            live.insert(serial);
        } else if (op < 82) {
            const quint32 serial = pick(pool);
            CUPLManagerDoc::unitRemovedCallback(&doc, serial);
            // Removing a serial that is not present is allowed; erase on the set is then a no-op.
            live.erase(serial);
        } else if (op < 87) {
            // Bookmarks may be set on serials with no device.
            doc.setBookmark(pick(pool), quint32(std::uniform_int_distribution<int>(0, 2)(rng)), "n");
        } else if (op < 91) {
            profile(quint32(std::uniform_int_distribution<int>(1, 3)(rng)), pick(names));
        } else if (op < 96) {
            // At most one column filter and the application-name filter at
            // a time, so that the list rarely runs empty.
            for (const FilterChoice &choice : filterChoices) {
                doc.setFilter(choice.filter, deviceFilterNotSet(choice.filter));
                naive.filters[choice.filter] = deviceFilterNotSet(choice.filter);
            }
            if (chance(70)) {
                const FilterChoice &choice = pick(filterChoices);
                const qint32 value = pick(choice.values);
                doc.setFilter(choice.filter, value);
                naive.filters[choice.filter] = value;
            }
            naive.appMode = chance(80) ? kAppNameFilterNotSet
                                       : pick(std::vector<qint32>{kAppNameFilterEmpty, kAppNameFilterText});
            naive.appText = naive.appMode == kAppNameFilterText ? QString::fromStdString(pick(appNames)) : QString();
            doc.setAppNameFilter(naive.appMode, naive.appText);
        } else {
            const int column = std::uniform_int_distribution<int>(0, 13)(rng);
            // The naive model changes only when setSortColumn accepts the column, mirroring its
            // rule: the same column flips, a new one starts ascending.
            if (doc.setSortColumn(column)) {
                naive.ascending = naive.column == column ? !naive.ascending : true;
                naive.column = column;
            }
        }

        // Read as the window would, sometimes after every change, sometimes
        // after long runs of them.
        if (++sinceCheck < nextCheck)
            continue;
        sinceCheck = 0;
        // Half the time the next read follows the next change, otherwise after 2 to 80 changes.
        nextCheck = chance(50) ? 1 : std::uniform_int_distribution<int>(2, 80)(rng);
        std::vector<tdefUnitInfo> all;
        for (const quint32 serial : live) {
            tdefUnitInfo u;
            ASSERT_EQ(doc.deviceBySerial(serial, u), lookup_result::Found);
            all.push_back(u);
        }
        const Serials expected = naive.order(all);
        visibleSizes += expected.size();
        ++checks;
        ASSERT_EQ(doc.visibleCount(), expected.size()) << "step " << step;
        ASSERT_EQ(visible(), expected) << "step " << step << " column " << naive.column;
        // The device count covers every live device, visible or not.
        ASSERT_EQ(doc.deviceCount(), live.size());
    }
    // The stream kept the list busy: on average a few dozen rows.
    EXPECT_GT(visibleSizes / checks, 20u);
}

// A fleet arriving faster than the window reads is placed in order by the
// writer in batches; reads in between, removals and moving updates mix with
// those batches. The list must still equal a full filter and sort.
TEST_F(DeviceListTest, LargeFleetPlacedInBatchesKeepsTheFullOrder)
{
    std::mt19937 rng(7);
    const std::vector<quint16> statuses{0, 2, 5, 31};
    std::vector<quint32> serials;
    // 200000 serials seven apart, shuffled so devices arrive in no order.
    for (quint32 i = 0; i < 200000; ++i)
        serials.push_back(100000000 + i * 7);
    std::shuffle(serials.begin(), serials.end(), rng);
    for (const int column : {device_column::Status, device_column::Serial}) {
        SCOPED_TRACE(column);
        // Each column starts from an empty document.
        doc.clearAll();
        sortBy(column, false);
        NaiveModel naive;
        naive.column = column;
        naive.ascending = false;
        std::set<quint32> live;
        for (std::size_t i = 0; i < serials.size(); ++i) {
            device({.serial = serials[i], .status = statuses[rng() % statuses.size()],
                    .time = kMay1 - qint64(rng() % 1000)});
            live.insert(serials[i]);
            if (i % 997 == 0) {
                // Every 997th step removes the device added at half that index, already present;
                // at i = 0 that is the device just added.
                CUPLManagerDoc::unitRemovedCallback(&doc, serials[i / 2]);
                live.erase(serials[i / 2]);
            }
            if (i % 50000 == 0)
                doc.visibleSerials(0, 40);  // a window tick now and then
        }
        std::vector<tdefUnitInfo> all;
        for (const quint32 serial : live) {
            tdefUnitInfo u;
            ASSERT_EQ(doc.deviceBySerial(serial, u), lookup_result::Found);
            all.push_back(u);
        }
        // No filter is set, so every live device is visible.
        ASSERT_EQ(doc.visibleCount(), live.size());
        ASSERT_EQ(visible(), naive.order(all));
    }
}

}  // namespace
}  // namespace upl::model
