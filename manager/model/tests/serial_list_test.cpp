// The serial numbers typed in the device editor: what a list yields, and the
// message each faulty list gets.
#include "model/serial_list.h"

#include <gtest/gtest.h>

#include <numeric>
#include <ostream>
#include <vector>

namespace upl::model {

// gtest finds this printer by argument-dependent lookup in the enum's namespace and uses it in
// failure output; the names follow the enumerators' order from None to TooMany.
void PrintTo(SerialListError e, std::ostream *os)
{
    static const char *const names[] = {"None", "Empty", "IllegalCharacters", "OutOfRange", "TooMany"};
    *os << names[int(e)];
}

namespace {

using Serials = std::vector<quint32>;

// Builds the serials from first to last in ascending order, both ends included: run(3, 5) gives 3,
// 4, 5. The size is last - first + 1 in unsigned arithmetic, so last must not be below first.
Serials run(quint32 first, quint32 last)
{
    Serials s(last - first + 1);
    std::iota(s.begin(), s.end(), first);
    return s;
}

// Takes a by value and appends b, giving a's serials then b's, each in its own order.
Serials concat(Serials a, const Serials &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(SerialList, ValidLists)
{
    struct Row {
        const char16_t *text;
        Serials expected;
    };
    // The rows show these rules. Spaces and tabs vanish anywhere, even inside a number. A range
    // comes out ascending whichever end is typed first. Empty items between commas are skipped,
    // and repeats are kept. Leading zeros are ignored, and the bounds 10000000 and 999999999 are
    // both accepted.
    const Row rows[] = {
        {u"123456789", {123456789}},
        {u"10000000", {10000000}},
        {u"999999999", {999999999}},
        {u" 1234\t5678 9 ", {123456789}},
        {u"100000001-100000003", {100000001, 100000002, 100000003}},
        {u"100000003-100000001", {100000001, 100000002, 100000003}},
        {u"100000005-100000005", {100000005}},
        {u"100000001-100000003, 200000000", {100000001, 100000002, 100000003, 200000000}},
        {u"200000000,100000002-100000001", {200000000, 100000001, 100000002}},
        {u"100000001,,100000002,", {100000001, 100000002}},
        {u",100000001", {100000001}},
        {u"100000001,100000001", {100000001, 100000001}},  // each one its own request
        {u"100000002-100000001,100000001", {100000001, 100000002, 100000001}},
        {u"000000000123456789", {123456789}},
        {u"0010000000-010000001", {10000000, 10000001}},
        {u"999999998-999999999", {999999998, 999999999}},
    };
    for (const Row &row : rows) {
        const QString text = QString::fromUtf16(row.text);
        SCOPED_TRACE(text.toStdString());
        const SerialListResult r = parseSerialList(text);
        EXPECT_EQ(r.error, SerialListError::None);
        EXPECT_EQ(r.serials, row.expected);
    }
}

TEST(SerialList, RefusedLists)
{
    using E = SerialListError;
    // Each refused text with its error and the item reported; on any refusal the serials must be
    // empty.
    struct Row {
        const char16_t *text;
        E error;
        const char16_t *item;  // the refused item as reported
    };
    // Numbers wider than 32 bits must be refused as typed, not after wrapping. The item is the
    // faulty comma item with spaces removed, so "100000001, 1, x" reports "1". For TooMany it is
    // the item that pushes the total past 1000000. In the third row from the end that is one
    // serial after 1000000; in the last it is 500000 after 500001.
    const Row rows[] = {
        {u"", E::Empty, u""},
        {u" \t ", E::Empty, u""},
        {u",, ,", E::Empty, u""},
        {u"9999999", E::OutOfRange, u"9999999"},
        {u"1000000000", E::OutOfRange, u"1000000000"},
        {u"4294967296", E::OutOfRange, u"4294967296"},            // wraps to 0 in 32 bits
        {u"4294967297", E::OutOfRange, u"4294967297"},            // wraps to 1
        {u"4418424085", E::OutOfRange, u"4418424085"},            // wraps to 123456789
        {u"100000001-4418424085", E::OutOfRange, u"100000001-4418424085"},
        {u"99999999999999999999999", E::OutOfRange, u"99999999999999999999999"},
        {u"0", E::OutOfRange, u"0"},
        {u"-100000001", E::OutOfRange, u"-100000001"},         // empty part reads as 0
        {u"100000001-", E::OutOfRange, u"100000001-"},
        {u"-", E::OutOfRange, u"-"},
        {u"100000001-1000000000", E::OutOfRange, u"100000001-1000000000"},
        {u"9999999-100000001", E::OutOfRange, u"9999999-100000001"},
        {u"100000001-100000002-100000003", E::IllegalCharacters, u"100000001-100000002-100000003"},
        {u"--100000001", E::IllegalCharacters, u"--100000001"},
        {u"12345678a", E::IllegalCharacters, u"12345678a"},
        {u"100000001;100000002", E::IllegalCharacters, u"100000001;100000002"},
        {u"+100000001", E::IllegalCharacters, u"+100000001"},
        {u"100000001\n", E::IllegalCharacters, u"100000001\n"},   // only spaces and tabs are removed
        {u"100000001\u00a0", E::IllegalCharacters, u"100000001\u00a0"},
        {u"\u0661\u0662\u0663\u0664\u0665\u0666\u0667\u0668\u0669", E::IllegalCharacters,
         u"\u0661\u0662\u0663\u0664\u0665\u0666\u0667\u0668\u0669"},  // digits, but not 0 to 9
        {u"\uff11\uff12\uff13\uff14\uff15\uff16\uff17\uff18", E::IllegalCharacters,
         u"\uff11\uff12\uff13\uff14\uff15\uff16\uff17\uff18"},
        // The first faulty item from the left decides.
        {u"100000001, 1, x", E::OutOfRange, u"1"},
        {u"100000001, x, 1", E::IllegalCharacters, u"x"},
        {u"1x-5", E::IllegalCharacters, u"1x-5"},  // characters are checked before values
        // More than the largest fleet.
        {u"10000000-999999999", E::TooMany, u"10000000-999999999"},
        {u"100000000-101000000", E::TooMany, u"100000000-101000000"},
        {u"100000000-100999999,100000000", E::TooMany, u"100000000"},
        {u"100000000-100999999,x", E::IllegalCharacters, u"x"},
        {u"100000000-100500000,100000000-100499999", E::TooMany, u"100000000-100499999"},
    };
    for (const Row &row : rows) {
        const QString text = QString::fromUtf16(row.text);
        SCOPED_TRACE(text.toStdString());
        const SerialListResult r = parseSerialList(text);
        EXPECT_EQ(r.error, row.error);
        // No partial list is handed back alongside an error.
        EXPECT_TRUE(r.serials.empty());
        // Compared as std::string so both items print on a mismatch.
        EXPECT_EQ(r.item.toStdString(), QString::fromUtf16(row.item).toStdString());
    }
}

TEST(SerialList, TheLimitItselfIsAccepted)
{
    // 100000000 to 100999999 is exactly 1000000 serials, the limit itself.
    const SerialListResult whole = parseSerialList(u"100000000-100999999");
    ASSERT_EQ(whole.error, SerialListError::None);
    EXPECT_EQ(whole.serials, run(100000000, 100999999));

    // Here 500000 + 500000 + 1 serials is one over the limit. Dropping the single item leaves
    // exactly 1000000, which fits, and the reversed first range still comes out ascending.
    const SerialListResult parts = parseSerialList(u"100499999-100000000,200000000-200499999,100000000");
    ASSERT_EQ(parts.error, SerialListError::TooMany);
    const SerialListResult fits = parseSerialList(u"100499999-100000000,200000000-200499999");
    ASSERT_EQ(fits.error, SerialListError::None);
    EXPECT_EQ(fits.serials, concat(run(100000000, 100499999), run(200000000, 200499999)));
}

TEST(SerialList, Messages)
{
    using E = SerialListError;
    struct Row {
        E error;
        const char *text;
    };
    // Each error has its own text, while the caption and icon are the same for all.
    const Row rows[] = {
        {E::Empty, "Please type a serial number for the device"},
        {E::IllegalCharacters,
         "The serial number can only contain Numbers.\nUse '-' to select a rang.\nUse ',' to select multible numbers."},
        {E::OutOfRange, "The serial number must be larger than 10000000\nAnd less than 1000000000"},
        {E::TooMany, "The serial numbers select more than 1000000 devices.\nCreate at most 1000000 devices at once."},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.text);
        const SerialListMessage m = serialListMessage(row.error);
        EXPECT_EQ(m.caption.toStdString(), "Device serial number(s)");
        EXPECT_EQ(m.text.toStdString(), row.text);
        EXPECT_EQ(m.icon, SerialListMessage::Icon::Warning);
    }
    // None has no message to show.
    EXPECT_TRUE(serialListMessage(E::None).text.isEmpty());
}

// The whole serial range, and a text of a million short items past the
// limit, are refused without expanding them: the check counts first.
// Expanding the range would take almost 4 GB.
TEST(SerialList, HugeListsAreCountedNotExpanded)
{
    // 1000001 copies of one serial, one past the limit; the trailing comma leaves an empty last
    // item, which is skipped.
    QString many;
    for (int i = 0; i < 1000001; ++i)
        many += QStringLiteral("100000001,");
    // The full range forwards and reversed, the range followed by the long list, and the long list
    // alone.
    const QString texts[] = {QStringLiteral("10000000-999999999"), QStringLiteral("999999999-10000000"),
                             QStringLiteral("10000000-999999999,") + many, many};
    for (const QString &text : texts) {
        // Only the first 40 characters go into the trace, keeping failure output short.
        SCOPED_TRACE(text.left(40).toStdString());
        const SerialListResult r = parseSerialList(text);
        EXPECT_EQ(r.error, SerialListError::TooMany);
        // A zero capacity shows the vector was never allocated, so the refusal came from counting
        // rather than from a filled list.
        EXPECT_EQ(r.serials.capacity(), 0u);
    }
}

}  // namespace
}  // namespace upl::model
