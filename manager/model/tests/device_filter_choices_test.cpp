// The filter drop-downs' entries of the devices list, and what the entries
// select when the window hands their values to the document.
#include "model/device_filter_choices.h"

#include "model/device_columns.h"
#include "model/document.h"

#include "model_test_support.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace upl::model {

// Readable gtest output for FilterChoice mismatches.
void PrintTo(const FilterChoice &c, std::ostream *os)
{
    *os << '{' << c.text.toStdString() << ", image " << c.image << ", value " << c.value << '}';
}

namespace {

using Choices = std::vector<FilterChoice>;
namespace col = device_column;

// The marker as a signed qint32, so it can be ORed into the qint32 values DistinctValues holds.
constexpr qint32 kMarker = qint32(kThreeNumberVersionMarker);

// The target goes in the high 16 bits and the prefix in the low 16: targetKey(250, 100) = 250 ×
// 65536 + 100 = 16384100.
qint32 targetKey(int target, int prefix)
{
    return qint32((quint32(target) << 16) | quint32(prefix));
}

// An entry with image -1, used for the lists whose entries carry no image.
FilterChoice t(const char *text, qint32 value)
{
    return {QString::fromUtf8(text), -1, value};
}

// The bookmark list shrinks to its "- All -" entry when bookmarks are unavailable. Serial and
// Comment have no fixed list.
TEST(FilterChoices, FixedLists)
{
    struct Row {
        const char *name;
        int column;
        bool bookmarks;
        Choices expected;
    };
    const Row rows[] = {
        {"bookmarks available",
         col::Bookmark,
         true,
         {{"- All -", 5, -1},
          {"Not bookmarked", 0, 0},
          {"Bookmarked without note", 6, 1},
          {"Bookmarked with note", 7, 2},
          {"Bookmarked", 8, 3}}},
        {"bookmarks unavailable", col::Bookmark, false, {{"- All -", 5, -1}}},
        {"state",
         col::State,
         false,
         {{"- All -", 5, -1}, {"Disabled", 2, 2}, {"Update needed", 3, 3}, {"Up-to-date", 4, 4}}},
        {"no fixed list", col::Serial, true, {}},
        {"no filter", col::Comment, true, {}},
    };
    for (const Row &row : rows)
        EXPECT_EQ(fixedFilterChoices(row.column, row.bookmarks), row.expected) << row.name;
}

// The size counts the two leading entries plus the code entries. The loop starts at entry 2
// because "- All -" (-1) precedes "- Any Error -" (-2). From there every value is greater than the
// one before it, so the codes appear in ascending order.
TEST(FilterChoices, StatusListInCodeOrderWithTheWindowsTextsAndNoTime)
{
    const Choices status = fixedFilterChoices(col::Status, true);
    ASSERT_EQ(status.size(), 2u + 13u + 10u);
    EXPECT_EQ(status[0], t("- All -", -1));
    EXPECT_EQ(status[1], t("- Any Error -", -2));
    EXPECT_EQ(status[2], t("No information", 0));
    EXPECT_EQ(status[4], t("Device up to date", 2));
    EXPECT_EQ(status[13], t("Synchronizing folder", 11));
    EXPECT_EQ(status[14], t("Wait for folder synchronization", 12));
    EXPECT_EQ(status[15], t("Error: Incompatible application", 30));
    EXPECT_EQ(status[24], t("Error: Failed to update device", 39));
    for (std::size_t i = 2; i < status.size(); ++i)
        EXPECT_LT(status[i - 1].value, status[i].value) << "entry " << i;
}

// Serial prefix 0 is left out and the others print as three digits with a star. Target keys of one
// target that share a text merge into the key with prefix 0, while different texts stay apart.
// Several no-target prefixes use kTargetFilterNoTarget, since 0 is the target list's "- All -"
// value. Versions below 1 fold into one "- Empty -". 1000 prints as 10.00. Marked firmware values
// print the low 24 bits as three parts: 0x011704 prints as 1.23.04.
TEST(FilterChoices, DistinctValueLists)
{
    struct Row {
        const char *name;
        int column;
        DistinctValues values;
        Choices expected;
    };
    const Row rows[] = {
        {"serial prefixes, 0 left out",
         col::Serial,
         {{0, 5, 123, 999}, {}},
         {t("- All -", -1), t("005*", 5), t("123*", 123), t("999*", 999)}},
        {"no devices", col::Serial, {}, {t("- All -", -1)}},
        {"two prefixes of one target with one text merge to the target code",
         col::Target,
         {{targetKey(250, 100), targetKey(250, 101)}, {}},
         {t("- All -", 0), t("Unknown, 250", targetKey(250, 0))}},
        {"prefixes of one target with different texts stay apart",
         col::Target,
         {{targetKey(1, 100), targetKey(1, 201)}, {}},
         {t("- All -", 0), t("TARVO C1", targetKey(1, 100)), t("TARVO Meter 201", targetKey(1, 201))}},
        {"one prefix keeps its key",
         col::Target,
         {{targetKey(250, 100)}, {}},
         {t("- All -", 0), t("Unknown, 250", targetKey(250, 100))}},
        {"devices without target of one prefix",
         col::Target,
         {{targetKey(0, 300)}, {}},
         {t("- All -", 0), t("- Empty -", 300)}},
        {"devices without target of several prefixes select target 0, not everything",
         col::Target,
         {{targetKey(0, 300), targetKey(0, 301)}, {}},
         {t("- All -", 0), t("- Empty -", kTargetFilterNoTarget)}},
        {"one text of two target codes stays two entries",
         col::Target,
         {{targetKey(100, 201), targetKey(250, 201)}, {}},
         {t("- All -", 0), t("TARVO Meter 201", targetKey(100, 201)), t("TARVO Meter 201", targetKey(250, 201))}},
        {"application names sorted, empty once, marked entries first",
         col::AppName,
         {{}, {"", "(test)", "Beta", "alpha"}},
         {t("- All -", -1), t("- Empty -", -2), t("(test)", 0), t("alpha", 0), t("Beta", 0)}},
        {"application versions, below 1 empty once",
         col::AppVersion,
         {{-3, 0, 5, 166, 1000}, {}},
         {t("- All -", -1), t("- Empty -", 0), t("0.05", 5), t("1.66", 166), t("10.00", 1000)}},
        {"firmware versions by their marker, empty once",
         col::System,
         {{kMarker, kMarker | 0x011704, 0, 166}, {}},
         {t("- All -", -1), t("- Empty -", 0), t("1.23.04", kMarker | 0x011704), t("1.66", 166)}},
        {"the marked format reads the low 24 bits only",
         col::Monitor,
         {{kMarker | 0x0A0B0C}, {}},
         {t("- All -", -1), t("10.11.12", kMarker | 0x0A0B0C)}},
        {"not a distinct-value column", col::Profile, {{1, 2}, {}}, {}},
    };
    for (const Row &row : rows)
        EXPECT_EQ(distinctFilterChoices(row.column, row.values), row.expected) << row.name;
}

// Hub entries sort by name regardless of case and carry each name's index in the given list: hubA
// is 1 and HubB is 0. The "" and "after the end" names get no entry of their own. Profiles sort
// the same way and carry their ids, after an entry with value 0.
TEST(FilterChoices, HubsAndProfiles)
{
    EXPECT_EQ(hubFilterChoices({"HubB", "hubA", "", "after the end"}),
              (Choices{t("- All -", -1), t("- Empty -", -2), t("hubA", 1), t("HubB", 0)}));
    EXPECT_EQ(hubFilterChoices({}), (Choices{t("- All -", -1), t("- Empty -", -2)}));

    tdefProfile zeta, alpha;
    zeta.id = 7;
    zeta.name = "zeta";
    alpha.id = 9;
    alpha.name = "Alpha";
    EXPECT_EQ(profileFilterChoices({zeta, alpha}), (Choices{t("- All Profiles -", 0), t("Alpha", 9), t("zeta", 7)}));
}

// Matching is exact and case-sensitive: "up-to-date" finds nothing. An empty list finds nothing
// either.
TEST(FilterChoices, ChoiceByText)
{
    const Choices state = fixedFilterChoices(col::State, true);
    const Choices status = fixedFilterChoices(col::Status, true);
    EXPECT_EQ(filterChoiceByText(state, u"Up-to-date"), (FilterChoice{"Up-to-date", 4, 4}));
    EXPECT_EQ(filterChoiceByText(status, u"Error: Wrong password"), t("Error: Wrong password", 36));
    EXPECT_EQ(filterChoiceByText(status, u"- Any Error -"), t("- Any Error -", -2));
    EXPECT_FALSE(filterChoiceByText(status, u"up-to-date").has_value());
    EXPECT_FALSE(filterChoiceByText({}, u"- All -").has_value());
}

// The entries offered for a small fleet, handed to the document as the
// window does, select exactly the devices their texts name.
TEST(FilterChoices, EachEntrySelectsTheDevicesItNames)
{
    QTemporaryDir home;
    CUPLManagerDoc doc(home.path());
    const auto device = [&doc](const test::UnitFields &fields) {
        const uplUnit u = test::makeUnit(fields);
        CUPLManagerDoc::unitCallback(&doc, &u);
    };
    // Each serial's first three digits give the prefix the Serial entries offer, for example 101
    // for B.
    constexpr quint32 A = 100000001, B = 101000002, C = 201000003, D = 300000004, E = 301000005, F = 302000006;
    device({.serial = A, .appName = "Alpha", .appVersion = 166, .target = 250, .runtime = 0x010203, .status = 31});
    device({.serial = B, .target = 250, .system = 0x011704, .status = 2});
    device({.serial = C, .appName = "Alpha", .target = 1, .status = 38});
    device({.serial = D});
    device({.serial = E, .target = 0, .system = 5});
    device({.serial = F, .appName = "alpha", .target = 250, .system = 0x011704});

    struct Row {
        int column;
        const char *text;
        std::set<quint32> expected;
    };
    const Row rows[] = {
        {col::Serial, "101*", {B}},
        {col::Target, "Unknown, 250", {A, B, F}},
        {col::Target, "TARVO Meter 201", {C}},
        {col::Target, "- Empty -", {D, E}},
        {col::AppName, "Alpha", {A, C}},
        {col::AppName, "- Empty -", {B, D, E}},
        {col::AppVersion, "1.66", {A}},
        {col::AppVersion, "- Empty -", {B, C, D, E, F}},
        {col::System, "1.23.04", {B, F}},
        {col::System, "0.05", {E}},
        {col::System, "- Empty -", {A, C, D}},
        {col::Runtime, "1.02.03", {A}},
        {col::Runtime, "- Empty -", {B, C, D, E, F}},
        {col::Status, "- Any Error -", {A, C}},
        {col::Status, "Device up to date", {B}},
        {col::Status, "Error: File transfer error", {C}},
    };
    // Every list is built as the window builds it: Status from the fixed list, the others from the
    // document's own distinct values.
    std::map<int, Choices> choicesOf{{col::Status, fixedFilterChoices(col::Status, false)}};
    for (const int column : {col::Serial, col::Target, col::AppName, col::AppVersion, col::System, col::Runtime}) {
        DistinctValues values;
        ASSERT_TRUE(doc.distinctValues(column, values)) << column;
        choicesOf[column] = distinctFilterChoices(column, values);
    }
    for (const Row &row : rows) {
        const Choices &choices = choicesOf.at(row.column);
        // The entry is looked up by its text, so a row naming a text the lists do not offer fails
        // here rather than at the filter.
        const auto choice = filterChoiceByText(choices, QString::fromUtf8(row.text));
        ASSERT_TRUE(choice.has_value()) << row.column << ' ' << row.text;
        // Both value and text are passed. Application name entries all carry value 0, so only
        // their text tells them apart. "Alpha" selects A and C but not F's "alpha".
        applyDeviceColumnFilter(doc, row.column, choice->value, choice->text);
        // Asks for up to 100 rows, more than the six devices, so the set holds every shown serial.
        const std::vector<quint32> shown = doc.visibleSerials(0, 100);
        EXPECT_EQ(std::set<quint32>(shown.begin(), shown.end()), row.expected) << row.column << ' ' << row.text;
        // Applying the list's first entry, "- All -", clears this column's filter before the next
        // row, so filters do not stack. The count of 6 confirms that.
        const FilterChoice &all = choices.front();
        applyDeviceColumnFilter(doc, row.column, all.value, all.text);
        EXPECT_EQ(doc.visibleCount(), 6u) << "after clearing " << row.column << ' ' << row.text;
    }
}

}  // namespace
}  // namespace upl::model
