// The device import file: its encoding, its lines and fields, the checks of
// each line and their messages, for files written here byte by byte.
#include "model/device_import.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace upl::model {

// gtest finds this PrintTo through the enum's namespace, so a failed EXPECT_EQ on ImportEncoding
// prints a name and not a bare number.
void PrintTo(ImportEncoding e, std::ostream *os)
{
    // The names are indexed by the enumerator's integer value, so their order must follow the
    // declaration order of ImportEncoding and cover each of its enumerators.
    static const char *const names[] = {"Ansi", "Utf8", "Utf16Le"};
    *os << names[int(e)];
}

namespace {

using namespace std::string_literals;
using namespace std::string_view_literals;

// An accepted device as the batch holds it; the comment as its UTF-8 bytes.
struct Device {
    // enable defaults to 1 and comment to empty, so a row that names only a serial and a profile
    // describes an enabled device without a comment, as the parser yields for lines that leave
    // those fields out.
    Device(quint32 serial, quint32 profile, int enable = 1, std::string comment = {})
        : serial(serial), profile(profile), enable(enable), comment(std::move(comment))
    {
    }
    quint32 serial;
    quint32 profile;
    int enable;
    std::string comment;

    // The defaulted equality compares all four fields, comment bytes included, so EXPECT_EQ on two
    // vectors of Device catches a single changed byte; operator<< lets gtest print both sides on a
    // mismatch.
    friend bool operator==(const Device &, const Device &) = default;
    friend std::ostream &operator<<(std::ostream &os, const Device &d)
    {
        return os << "{" << d.serial << ", profile " << d.profile << ", enable " << d.enable << ", \"" << d.comment
                  << "\"}";
    }
};

// The profile id handed to DeviceImportFile as its default, and the value the rows expect for a
// line whose profile field is empty or missing; it is also one of the server's profiles, so the
// default has a name in the list.
constexpr quint32 kDefault = 9;

// The dialog's list: names as the server has them, sorted as it shows them.
std::vector<ImportProfile> profiles()
{
    // The loop takes ids and names from the pairs by index, so names must hold at least as many
    // entries as server; ids 5 and 4 carry names that differ only in case and stand here in the
    // reverse of their sorted order.
    std::vector<tdefProfile> server(6);
    const std::pair<quint32, const char16_t *> names[] = {
        {1, u"Standard"}, {2, u"Field units, north"}, {3, u"Müller"}, {5, u"Alpha"},
        {4, u"ALPHA"},    {kDefault, u"Default"},
    };
    for (std::size_t i = 0; i < server.size(); ++i) {
        server[i].id = names[i].first;
        server[i].name = QString::fromUtf16(names[i].second);
    }
    // importProfileList builds the dialog's list from the server records;
    // ProfileListIsSortedByNameWithoutRegardToCase checks its order.
    return importProfileList(server);
}

ImportCheckResult check(std::string_view bytes)
{
    // A fresh DeviceImportFile per call keeps the rows independent; the view is built from pointer
    // and size, so bytes after an embedded NUL, as in the UTF-16 rows, reach the checker.
    return DeviceImportFile(profiles(), kDefault).check(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
}

// Turns each accepted unit into a Device so whole batches compare with ==.
std::vector<Device> devicesOf(const ImportCheckResult &r)
{
    std::vector<Device> out;
    for (const uplImportUnit &u : r.devices) {
        // The comment field always ends in a NUL within its 101 bytes.
        const void *nul = std::memchr(u.comment, 0, sizeof u.comment);
        // std::string(u.comment) reads up to the first NUL; when memchr finds none the test fails
        // and an empty comment is used, so the conversion never reads past the array.
        EXPECT_NE(nul, nullptr) << u.serial;
        out.push_back({u.serial, u.profile, u.enable, nul ? std::string(u.comment) : std::string()});
    }
    return out;
}

// Each message must begin with "Line N: " where N is the error's own line field, which ties the
// message text to the recorded line; the messages are then returned for comparison with a row's
// list.
std::vector<std::string> errorsOf(const ImportCheckResult &r)
{
    std::vector<std::string> out;
    for (const ImportLineError &e : r.errors) {
        EXPECT_TRUE(e.message.startsWith(QStringLiteral("Line %1: ").arg(e.line))) << e.message.toStdString();
        out.push_back(e.message.toStdString());
    }
    return out;
}

// The test expects "ALPHA" (id 4) ahead of "Alpha" (id 5), the reverse of their order in
// profiles(), and "Müller" between "Field units, north" and "Standard".
TEST(DeviceImport, ProfileListIsSortedByNameWithoutRegardToCase)
{
    std::vector<std::pair<quint32, QString>> listed;
    for (const ImportProfile &p : profiles())
        listed.emplace_back(p.id, p.name);
    const std::vector<std::pair<quint32, QString>> expected = {
        {4, "ALPHA"}, {5, "Alpha"}, {kDefault, "Default"}, {2, "Field units, north"}, {3, "Müller"}, {1, "Standard"},
    };
    EXPECT_EQ(listed, expected);
}

// Whole files: the devices accepted and the errors, each row its own file.
TEST(DeviceImport, Files)
{
    // accepted100 and refused101 put the quoted comment exactly at 100 and at 101 bytes;
    // umlauts100 is 100 bytes in 50 characters and umlauts102 adds one two-byte character, so 51
    // characters give 102 bytes and the limit is shown to count UTF-8 bytes, not characters.
    const std::string longComment(100, 'x');
    std::string umlauts;  // 50 × ä: 100 bytes of UTF-8
    for (int i = 0; i < 50; ++i)
        umlauts += "\xC3\xA4";
    const std::string serialOnly = "123456789";
    // The three commas leave profile and enable empty, so these lines take kDefault and stay
    // enabled.
    const std::string accepted100 = serialOnly + ",,,\"" + longComment + "\"";
    const std::string refused101 = serialOnly + ",,,\"" + longComment + "x\"";
    const std::string umlauts100 = serialOnly + ",,,\"" + umlauts + "\"";
    const std::string umlauts102 = serialOnly + ",,,\"" + umlauts + "\xC3\xA4\"";

    struct Row {
        const char *name;
        std::string bytes;
        std::vector<Device> devices;
        std::vector<std::string> errors;
        // The expected lineCount: the empty file has 0 lines and a file of one CR LF has 1, so a
        // line end that closes the file opens no further line.
        qsizetype lines;
    };
    // The byte strings as written, one row a file.
    // clang-format off
    const Row rows[] = {
        {"only a serial", "123456789\r\n", {{123456789, kDefault, 1, ""}}, {}, 1},
        {"smallest and largest serial", "10000000\r\n999999999\r\n", {{10000000, kDefault}, {999999999, kDefault}}, {},
         2},
        {"8 digits with a leading zero",
         "01234567\r\n",
         {},
         {"Line 1: [01234567] is not a legal device serial number"},
         1},
        {"serials of 7 and 10 digits, letters, spaces kept",
         "1234567\r\n1234567890\r\n12345678a\r\n 12345678\r\n123456789 ,\"Standard\"\r\n",
         {},
         {"Line 1: [1234567] is not a legal device serial number",
          "Line 2: [1234567890] is not a legal device serial number",
          "Line 3: [12345678a] is not a legal device serial number",
          "Line 4: [ 12345678] is not a legal device serial number",
          "Line 5: [123456789 ] is not a legal device serial number"},
         5},
        {"every field",
         "123456789,\"Standard\",disable,\"Mast 4\"\r\n",
         {{123456789, 1, 0, "Mast 4"}},
         {},
         1},
        {"profile names without regard to case; the first entry of the list wins",
         "100000001,\"standard\"\r\n100000002,\"alpha\"\r\n100000003,\"MÜLLER\"\r\n",
         {{100000001, 1}, {100000002, 4}, {100000003, 3}},
         {},
         3},
        {"unquoted, unclosed, unknown and empty profile names",
         "100000001,Standard\r\n100000002,\"Standard\r\n100000003,\"Nobody\"\r\n100000004,\"\"\r\n"
         "100000005, \"Standard\"\r\n",
         {},
         {"Line 1: Invalid profile name", "Line 2: Invalid profile name", "Line 3: Unknown profile",
          "Line 4: Unknown profile", "Line 5: Invalid profile name"},
         5},
        {"a quoted profile name with commas, and text after closing quotes",
         "123456789,\"Field units, north\",disable,\"Mast 4, left\"\r\n"
         "123456790,\"Field units, north\"x,DISABLE,\"a\",\"b\"\r\n"
         "123456791,\"Standard\"tail,,\"note\"tail\r\n",
         {{123456789, 2, 0, "Mast 4, left"}, {123456790, 2, 0, "a"}, {123456791, 1, 1, "note"}},
         {},
         3},
        {"a quote that does not begin the profile field still moves its end",
         "123456789,x\"a,b\",disable\r\n",
         {},
         {"Line 1: Invalid profile name"},
         1},
        {"enable words in any case",
         "100000001,,disable\r\n100000002,,DISABLE\r\n100000003,,DiSable\r\n100000004,,ENABLE\r\n"
         "100000005,,enable,\r\n100000006,,\r\n",
         {{100000001, kDefault, 0},
          {100000002, kDefault, 0},
          {100000003, kDefault, 0},
          {100000004, kDefault, 1},
          {100000005, kDefault, 1},
          {100000006, kDefault, 1}},
         {},
         6},
        {"unknown enable flags",
         "100000001,,enabled\r\n100000002,, disable\r\n100000003,,0\r\n",
         {},
         {"Line 1: Unknown enable flag", "Line 2: Unknown enable flag", "Line 3: Unknown enable flag"},
         3},
        {"invalid comments",
         "100000001,,,note\r\n100000002,,,\"note\r\n100000003,,, \"note\"\r\n"
         "100000004,,,\"a\0b\"\r\n"s,
         {},
         {"Line 1: Invalid comment", "Line 2: Invalid comment", "Line 3: Invalid comment",
          "Line 4: Invalid comment"},
         4},
        {"comments of 100 bytes are kept whole, longer ones refused",
         accepted100 + "\r\n" + refused101 + "\r\n" + umlauts100 + "\r\n" + umlauts102 + "\r\n",
         {{123456789, kDefault, 1, longComment}, {123456789, kDefault, 1, umlauts}},
         {"Line 2: Comment too long", "Line 4: Comment too long"},
         4},
        {"the first failing check is the only error",
         "1234,Standard,maybe,note\r\n123456789,Standard,maybe,note\r\n123456789,,maybe,note\r\n",
         {},
         {"Line 1: [1234] is not a legal device serial number", "Line 2: Invalid profile name",
          "Line 3: Unknown enable flag"},
         3},
        {"an empty second line of three",
         "100000001\r\n\r\n100000003\r\n",
         {{100000001, kDefault}, {100000003, kDefault}},
         {"Line 2: [] is not a legal device serial number"},
         3},
        {"a last line without line end", "100000001\r\n100000002", {{100000001, kDefault}, {100000002, kDefault}},
         {}, 2},
        {"LF alone ends a line", "100000001,,,\"a\"\n100000002,,disable\n100000003",
         {{100000001, kDefault, 1, "a"}, {100000002, kDefault, 0}, {100000003, kDefault}}, {}, 3},
        {"CR alone ends a line", "100000001\r100000002\r", {{100000001, kDefault}, {100000002, kDefault}}, {}, 2},
        {"only an LF after a CR belongs to its line end",
         "100000001\r\r\n100000003\n\r100000005",
         {{100000001, kDefault}, {100000003, kDefault}, {100000005, kDefault}},
         {"Line 2: [] is not a legal device serial number", "Line 4: [] is not a legal device serial number"},
         5},
        {"an empty file", "", {}, {}, 0},
        {"a file of one line end", "\r\n", {}, {"Line 1: [] is not a legal device serial number"}, 1},
        {"UTF-8 with BOM and non-ASCII letters",
         "\xEF\xBB\xBF"
         "100000001,\"m\xC3\x9C" "ller\",,\"Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC 5\"\r\n",
         {{100000001, 3, 1, "Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC 5"}},
         {},
         1},
        {"the same in UTF-16LE with BOM",
         // 100000001,"mÜller",,"Grüße € 5" CR LF 100000002 CR LF
         "\xFF\xFE"
         "1\0" "0\0" "0\0" "0\0" "0\0" "0\0" "0\0" "0\0" "1\0" ",\0" "\"\0" "m\0" "\xDC\0" "l\0" "l\0" "e\0" "r\0"
         "\"\0" ",\0" ",\0" "\"\0" "G\0" "r\0" "\xFC\0" "\xDF\0" "e\0" " \0" "\xAC\x20" " \0" "5\0" "\"\0" "\r\0"
         "\n\0" "1\0" "0\0" "0\0" "0\0" "0\0" "0\0" "0\0" "0\0" "2\0" "\r\0" "\n\0"s,
         {{100000001, 3, 1, "Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC 5"}, {100000002, kDefault}},
         {},
         2},
        {"UTF-16LE with LF alone and a CR alone",
         "1\0" "0\0" "0\0" "0\0" "0\0" "0\0" "0\0" "0\0" "1\0" "\n\0" "1\0" "0\0" "0\0" "0\0" "0\0" "0\0" "0\0" "0\0"
         "2\0" "\r\0" "1\0" "0\0" "0\0" "0\0" "0\0" "0\0" "0\0" "0\0" "3\0" "\r\0"s,
         {{100000001, kDefault}, {100000002, kDefault}, {100000003, kDefault}},
         {},
         3},
        {"UTF-16LE without CR LF is not read as UTF-16",
         "\xFF\xFE"
         "1\0" "0\0" "0\0" "0\0" "0\0" "0\0" "0\0" "0\0" "1\0"s,
         {},
         {"Line 1: [1\0" "0\0" "0\0" "0\0" "0\0" "0\0" "0\0" "0\0" "1\0] is not a legal device serial number"s},
         1},
        {"Windows-1252 with e-acute and the euro sign in a comment",
         "100000001,,,\"caf\xE9 \x80\"\r\n",
         {{100000001, kDefault, 1, "caf\xC3\xA9 \xE2\x82\xAC"}},
         {},
         1},
        {"an 8-bit serial field in the message",
         "12345\xE9\r\n",
         {},
         {"Line 1: [12345\xC3\xA9] is not a legal device serial number"},
         1},
    };
    // clang-format on
    for (const Row &row : rows) {
        // Adds the row's name to every failure reported in this iteration.
        SCOPED_TRACE(row.name);
        const ImportCheckResult r = check(row.bytes);
        EXPECT_EQ(devicesOf(r), row.devices);
        EXPECT_EQ(errorsOf(r), row.errors);
        // lineCount counts a last line without line end too, as "a last line without line end"
        // expects 2 for two serials.
        EXPECT_EQ(r.lineCount, row.lines);
        // Every counted line yields exactly one device or exactly one error, never both and never
        // two errors; this holds for every row.
        EXPECT_EQ(qsizetype(r.devices.size() + r.errors.size()), r.lineCount);
    }
}

// The encoding a file is read in: each row a file's bytes.
TEST(DeviceImport, Encoding)
{
    // Each row is a whole file given to detectImportEncoding alone, without parsing its lines.
    struct Row {
        const char *name;
        std::string_view bytes;
        ImportEncoding encoding;
        // The offset where text begins after a BOM; the rows expect 0 when a BOM has nothing after
        // it.
        qsizetype textStart;
    };
    // clang-format off
    const Row rows[] = {
        {"ASCII only", "123456789,,,\"a\"\r\n", ImportEncoding::Ansi, 0},
        {"UTF-8 BOM and ASCII", "\xEF\xBB\xBF" "1\r\n", ImportEncoding::Ansi, 3},
        {"UTF-8 BOM alone", "\xEF\xBB\xBF", ImportEncoding::Ansi, 0},
        {"UTF-16 BOM alone", "\xFF\xFE", ImportEncoding::Ansi, 0},
        {"UTF-8", "a\xC3\xA9z", ImportEncoding::Utf8, 0},
        {"UTF-8 of three and four bytes", "\xE2\x82\xAC \xF0\x9F\x98\x80!", ImportEncoding::Utf8, 0},
        {"the five-byte lead F8", "\xF8\x80\x80\x80\x80 ", ImportEncoding::Utf8, 0},
        {"8-bit", "caf\xE9 ", ImportEncoding::Ansi, 0},
        {"too many continuation bytes", "a\xC3\xA9\xA9 ", ImportEncoding::Ansi, 0},
        {"a sequence cut by a new lead byte", "\xE2\x82\xC3\xA9 ", ImportEncoding::Utf8, 0},
        {"a sequence cut by a new lead byte, last", "\xC3\xA9\xE2\x82 ", ImportEncoding::Ansi, 0},
        {"a stray byte inside a sequence is ignored", "\xE2\xFF\x82\xAC ", ImportEncoding::Utf8, 0},
        {"a stray byte outside any sequence", "\xC3\xA9 \xFF ", ImportEncoding::Ansi, 0},
        {"a sequence still open at the end gives no verdict", "abc\xC3\xA9", ImportEncoding::Ansi, 0},
        {"the scan stops at the first CR after a verdict", "\xC3\xA9\r\ncaf\xE9\r\n", ImportEncoding::Utf8, 0},
        {"the first verdict in an 8-bit line", "caf\xE9\r\n\xC3\xA9\r\n", ImportEncoding::Ansi, 0},
        {"lines without verdict do not stop it", "a\r\nb\r\n\xC3\xA9\r\ncaf\xE9\r\n", ImportEncoding::Utf8, 0},
        {"LF does not stop it: the last verdict decides", "\xC3\xA9\ncaf\xE9\n", ImportEncoding::Ansi, 0},
        {"the byte after a CR is not judged", "a\r\xA9" "b\r\nc\xC3\xA9" "d\r\ncaf\xE9\r\n", ImportEncoding::Utf8, 0},
        {"CR 00 is UTF-16LE", "a\0\r\0\n\0"sv, ImportEncoding::Utf16Le, 0},
        {"CR 00 with BOM", "\xFF\xFE" "a\0\r\0\n\0"sv, ImportEncoding::Utf16Le, 2},
        {"CR 00 after an 8-bit verdict on the same line", "\xFF\xFE\xE9\0\r\0\n\0"sv, ImportEncoding::Utf16Le, 2},
        {"CR 00 after the scan stopped", "\xC3\xA9\r\na\0\r\0"sv, ImportEncoding::Utf8, 0},
        {"UTF-16LE without CR", "\xFF\xFE" "a\0\xE9\0"sv, ImportEncoding::Ansi, 2},
    };
    // clang-format on
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // As the rows expect: a CR followed by a zero byte chooses UTF-16LE unless the scan
        // already stopped; otherwise the byte sequences judged as UTF-8 or as 8-bit give verdicts,
        // and the first CR after a verdict stops the scan with that verdict, while LF stops
        // nothing, so with LF alone the last verdict decides.
        const ImportEncodingResult r =
            detectImportEncoding(QByteArrayView(row.bytes.data(), qsizetype(row.bytes.size())));
        EXPECT_EQ(r.encoding, row.encoding);
        EXPECT_EQ(r.textStart, row.textStart);
    }
}

}  // namespace
}  // namespace upl::model
