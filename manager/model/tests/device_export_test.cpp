// The device export through the document: files compared byte for byte with
// lines written out by hand, the visible list's order, the cut of long lines
// and the failures that must leave the disk as it was.
#include "model/device_export.h"
#include "model/document.h"

#include "model_test_support.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <csignal>
#include <string>
#include <vector>

#include <sys/resource.h>

namespace upl::model {
namespace {

using test::makeProfile;
using test::makeUnit;
using test::UnitFields;

// 2024-05-01 14:03:09 in the tests' zone (summer time).
constexpr qint64 kMay1 = 1714564989;

// Returns a marker instead of an empty array when the file cannot be opened. A missing file
// therefore cannot pass as an expected empty export, and it shows up plainly in the failure
// output.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return "<missing>";
    return file.readAll();
}

// The fatal assertions here return only from this void helper; the calling test goes on, but the
// failure is still recorded.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// A document with two profiles and two hubs.
class ExportTest : public testing::Test {
protected:
    // Hubs are referenced by index, so a device with hub 1 exports the second name. Profiles 7 and
    // 8 are registered before any device, so their names can appear in the profile column.
    explicit ExportTest(const QStringList &hubs = {QStringLiteral("HUB-NORTH"), QStringLiteral("HUB-SOUTH")})
        : doc(home.path())
    {
        const uplProfile1 north = makeProfile(7, "Field units, north");
        const uplProfile1 pumps = makeProfile(8, "Pumps");
        doc.updateProfile(north);
        doc.updateProfile(pumps);
        doc.addHubNames(hubs);
    }

    void device(const UnitFields &fields) { doc.updateDevice(makeUnit(fields)); }
    // Files are written to a folder apart from the document's home, so filesOut sees only what the
    // export leaves behind.
    QString path(const char *name = "export.txt") const { return out.filePath(QString::fromLatin1(name)); }
    // Hidden and system entries are listed too, so a temporary file left next to the target would
    // be noticed.
    QStringList filesOut() const { return QDir(out.path()).entryList(QDir::Files | QDir::Hidden | QDir::System); }

    // home is declared before doc, so it is constructed first; doc's initializer uses home.path(),
    // and reordering these members would break that.
    QTemporaryDir home;
    QTemporaryDir out;
    CUPLManagerDoc doc;
};

// One device with every field set, for the columns one at a time.
UnitFields fullDevice()
{
    // Every column's field is set, so each bit of the column mask has something to print.
    UnitFields d;
    d.serial = 123456789;
    d.profile = 7;
    d.appName = "Meter";
    d.appVersion = 102;
    d.target = 201;
    d.system = 166;
    d.runtime = 3;
    d.monitor = 4;
    d.status = 2;
    d.time = kMay1;
    d.hub = 1;
    d.comment = "Mast \"4\", left";
    return d;
}

// The column argument is a bit mask; 0 exports the serial alone. Text fields are quoted, and inner
// quotes are not doubled. Version fields are unquoted. With 255, the output order is not bit
// order: status (bit 2) comes after the application version, and hub (128) comes before the
// comment (64).
TEST_F(ExportTest, EachColumnAloneAndAllInTheirOrder)
{
    device(fullDevice());
    struct Case {
        quint32 columns;
        QByteArray line;
    };
    const std::vector<Case> cases = {
        {0, "123456789\r\n"},
        {1, "123456789,\"Field units, north\"\r\n"},
        {2, "123456789,\"Device up to date (2024.05.01, 14:03:09)\"\r\n"},
        {4, "123456789,\"TARVO X201\"\r\n"},
        {8, "123456789,1.66\r\n"},
        {16, "123456789,\"Meter\"\r\n"},
        {32, "123456789,1.02\r\n"},
        {64, "123456789,\"Mast \"4\", left\"\r\n"},
        {128, "123456789,\"HUB-SOUTH\"\r\n"},
        {2 | 64, "123456789,\"Device up to date (2024.05.01, 14:03:09)\",\"Mast \"4\", left\"\r\n"},
        {255,
         "123456789,\"Field units, north\",\"TARVO X201\",1.66,\"Meter\",1.02,"
         "\"Device up to date (2024.05.01, 14:03:09)\",\"HUB-SOUTH\",\"Mast \"4\", left\"\r\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "columns " << c.columns);
        // Every case writes the same path, so each read sees only the latest export.
        ASSERT_EQ(doc.exportDevices(path(), c.columns), export_result::Done);
        EXPECT_EQ(readAll(path()), c.line);
    }
}

// The serial prefix filter 100 hides 200000001. Sort direction 0 lists serials from high to low.
// The rows show each field's forms: an unknown profile id gives an empty quoted field, hub 255
// lies past the two names and gives an empty quoted field, and a missing version is an empty
// unquoted field. Target 200 prints S:, R: and M: versions in three parts, while target 300
// without system and runtime versions prints none.
TEST_F(ExportTest, VisibleListInItsOrderWithTheFormsOfEveryField)
{
    // Three-number target 200 (no model name) with all three versions.
    device({.serial = 100000001, .profile = 8, .appName = "Logger", .appVersion = 0, .target = 200,
            .system = 0x010203, .runtime = 0x020001, .monitor = 0x030000, .status = 11, .hub = 255});
    // Two-number target 201, unknown profile, status 2 without time.
    device({.serial = 100000002, .profile = 99, .appVersion = 5, .target = 201, .system = 166, .status = 2,
            .hub = 0, .comment = "K\xC3\xBChlhaus"});
    // Three-number target without system and runtime version: no versions.
    device({.serial = 100000003, .profile = 7, .appName = "Meter", .appVersion = 166, .target = 300,
            .monitor = 7, .status = 39, .hub = 1, .comment = "say \"hi\", twice"});
    // Two-number target without system version.
    device({.serial = 100000004, .profile = 7, .appName = "Meter", .target = 102, .runtime = 5,
            .status = quint16(-1), .hub = 1});
    // Filtered out.
    device({.serial = 200000001, .profile = 7});
    // The setters report success; asserting on them keeps a filter or sort that was not applied
    // from looking like an export bug.
    ASSERT_TRUE(doc.setFilter(DeviceFilter::SerialPrefix, 100));
    ASSERT_TRUE(doc.setSortColumn(device_column::Serial));  // descending
    ASSERT_EQ(doc.sortDirection(), 0);

    ASSERT_EQ(doc.exportDevices(path(), export_column::All), export_result::Done);
    EXPECT_EQ(readAll(path()),
              QByteArray("100000004,\"Field units, north\",\"TARVO L102\",,\"Meter\",,\"Unknown, -1\",\"HUB-SOUTH\",\"\"\r\n"
                         "100000003,\"Field units, north\",\"TARVO N300\",,\"Meter\",1.66,\"Unknown, 39\",\"HUB-SOUTH\","
                         "\"say \"hi\", twice\"\r\n"
                         "100000002,\"\",\"TARVO X201\",1.66,\"\",0.05,\"Device up to date\",\"HUB-NORTH\","
                         "\"K\xC3\xBChlhaus\"\r\n"
                         "100000001,\"Pumps\",\"Unknown, 200\",S:1.02.03 R:2.00.01 M:3.00.00,\"Logger\",,"
                         "\"Unknown, 11\",\"\",\"\"\r\n"));

    // Application version 0 as the last field: an empty field at the end.
    ASSERT_EQ(doc.exportDevices(path(), export_column::AppVersion), export_result::Done);
    // Application version 0 exports as nothing, so those lines end in a bare comma.
    EXPECT_EQ(readAll(path()), QByteArray("100000004,\r\n100000003,1.66\r\n100000002,0.05\r\n100000001,\r\n"));
}

// Times are printed to the second without rounding: +50 s prints :59 and +51 s rolls over to the
// next minute. The two times one second apart around the clock change print an hour and a second
// apart in local time.
TEST_F(ExportTest, StatusTimesWithinAMinuteAndAcrossTheChangeToSummerTime)
{
    const qint64 summerTime = 1711846800;  // 2024-03-31 01:00:00 UTC: 02:00 CET becomes 03:00 CEST
    device({.serial = 100000001, .status = 2, .time = kMay1});
    device({.serial = 100000002, .status = 2, .time = kMay1 + 50});
    device({.serial = 100000003, .status = 2, .time = kMay1 + 51});
    device({.serial = 100000004, .status = 2, .time = summerTime - 1});
    device({.serial = 100000005, .status = 2, .time = summerTime});
    // This status prints no time even though a time is set.
    device({.serial = 100000006, .status = 3, .time = kMay1});
    ASSERT_EQ(doc.exportDevices(path(), export_column::Status), export_result::Done);
    EXPECT_EQ(readAll(path()), QByteArray("100000001,\"Device up to date (2024.05.01, 14:03:09)\"\r\n"
                                          "100000002,\"Device up to date (2024.05.01, 14:03:59)\"\r\n"
                                          "100000003,\"Device up to date (2024.05.01, 14:04:00)\"\r\n"
                                          "100000004,\"Device up to date (2024.03.31, 01:59:59)\"\r\n"
                                          "100000005,\"Device up to date (2024.03.31, 03:00:00)\"\r\n"
                                          "100000006,\"Profile inactive\"\r\n"));
}

// The filter leaves no visible device, yet the export succeeds. It replaces the old content with
// an empty file that keeps the permissions set beforehand, and no second file remains.
TEST_F(ExportTest, EmptyListGivesAnEmptyFileInPlaceOfTheOldOne)
{
    device({.serial = 100000001});
    ASSERT_TRUE(doc.setFilter(DeviceFilter::SerialPrefix, 555));
    writeFile(path(), "an older export\r\n");
    const auto permissions = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup;
    ASSERT_TRUE(QFile::setPermissions(path(), permissions));
    ASSERT_EQ(doc.exportDevices(path(), export_column::All), export_result::Done);
    EXPECT_EQ(readAll(path()), QByteArray());
    // The new file takes the place of the old one with its permissions.
    EXPECT_EQ(QFileInfo(path()).permissions() & 0x7077, permissions);
    EXPECT_EQ(filesOut(), QStringList{QStringLiteral("export.txt")});
}

// The export follows the link: the link stays a link and the file it points to gets the new
// content.
TEST_F(ExportTest, LinkToAFileWritesTheFileItLinksTo)
{
    device({.serial = 100000001});
    const QString target = path("target.txt");
    writeFile(target, "older\r\n");
    ASSERT_TRUE(QFile::link(target, path("link.txt")));
    ASSERT_EQ(doc.exportDevices(path("link.txt"), 0), export_result::Done);
    EXPECT_TRUE(QFileInfo(path("link.txt")).isSymLink());
    EXPECT_EQ(readAll(target), QByteArray("100000001\r\n"));
}

// With a missing parent folder the export fails and creates no folder. A directory standing at the
// target path also fails and stays a directory. Afterwards the folder holds no files, so no
// temporary file is left.
TEST_F(ExportTest, FileThatCannotBeCreatedLeavesNothing)
{
    device({.serial = 100000001});
    EXPECT_EQ(doc.exportDevices(out.filePath(QStringLiteral("missing/export.txt")), export_column::All),
              export_result::Failed);
    EXPECT_FALSE(QFileInfo::exists(out.filePath(QStringLiteral("missing"))));
    // A folder in the target's place is no file to replace.
    ASSERT_TRUE(QDir(out.path()).mkdir(QStringLiteral("folder")));
    EXPECT_EQ(doc.exportDevices(out.filePath(QStringLiteral("folder")), export_column::All), export_result::Failed);
    EXPECT_TRUE(QFileInfo(out.filePath(QStringLiteral("folder"))).isDir());
    EXPECT_TRUE(filesOut().isEmpty()) << filesOut().join(' ').toStdString();
}

// A read-only target fails the export and keeps its content, its permissions and its place as the
// only file.
TEST_F(ExportTest, ReadOnlyFileIsLeftUntouched)
{
    device({.serial = 100000001});
    writeFile(path(), "kept\r\n");
    const auto readOnly = QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;
    ASSERT_TRUE(QFile::setPermissions(path(), readOnly));
    EXPECT_EQ(doc.exportDevices(path(), export_column::All), export_result::Failed);
    EXPECT_EQ(readAll(path()), QByteArray("kept\r\n"));
    EXPECT_EQ(QFileInfo(path()).permissions() & 0x7077, readOnly);
    EXPECT_EQ(filesOut(), QStringList{QStringLiteral("export.txt")});
}

// The 3000 long lines exceed the 64 KiB limit set below, so writing fails partway. The previous
// file must survive whole, and no partial file may remain.
TEST_F(ExportTest, FailedWriteKeepsTheExistingFileWhole)
{
    for (quint32 i = 0; i < 3000; ++i)
        device({.serial = 100000000 + i, .profile = 7, .appName = "Meter", .target = 201, .system = 166,
                .comment = "a comment that makes the line longer"});
    writeFile(path(), "the previous export\r\n");

    // Writes beyond 64 KiB fail (EFBIG) while the limit is set.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    small.rlim_cur = 64 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    // The limit and handler are restored right after the export, before the result is checked, so
    // later assertions and tests run with the normal limit.
    const int result = doc.exportDevices(path(), export_column::All);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_EQ(result, export_result::Failed);
    EXPECT_EQ(readAll(path()), QByteArray("the previous export\r\n"));
    EXPECT_EQ(filesOut(), QStringList{QStringLiteral("export.txt")});
}

// A hub name long enough to reach the limit of 4000 bytes a line, CR LF
// included, with 11 bytes before it ("123456789,\"").
TEST(ExportLineTest, LongLineIsCutBetweenCharacters)
{
    const QString a = QStringLiteral("a");
    const QString e = QString::fromUtf8("\xC3\xA9");                  // 2 bytes
    const QString smile = QString::fromUtf8("\xF0\x9F\x98\x80");      // 4 bytes
    const QByteArray head = "123456789,\"";
    struct Case {
        const char *what;
        QString hub;
        QByteArray line;
    };
    // With 11 header bytes, a closing quote and CR LF, 3986 'a' bytes make exactly 4000. At 3987
    // there is no room left for the quote, so it is dropped. 3985 plus a 2-byte character also
    // reaches 4000. 3986 plus 2 bytes, or 3984 plus 4 bytes, would pass 4000, so the cut falls
    // before the whole character. 1993 two-byte characters give 3999 bytes, and one more would
    // give 4001.
    const std::vector<Case> cases = {
        {"fits exactly", a.repeated(3986), head + QByteArray(3986, 'a') + "\"\r\n"},
        {"closing quote cut", a.repeated(3987), head + QByteArray(3987, 'a') + "\r\n"},
        {"two-byte character ends at the limit", a.repeated(3985) + e + "zz",
         head + QByteArray(3985, 'a') + "\xC3\xA9\r\n"},
        {"two-byte character across the limit", a.repeated(3986) + e + "zz", head + QByteArray(3986, 'a') + "\r\n"},
        {"four-byte character across the limit", a.repeated(3984) + smile, head + QByteArray(3984, 'a') + "\r\n"},
        {"only multi-byte characters", e.repeated(3000), head + QByteArray("\xC3\xA9").repeated(1993) + "\r\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a new document, so the hub list holds only this case's name at index 0.
        QTemporaryDir home;
        QTemporaryDir out;
        CUPLManagerDoc doc(home.path());
        doc.addHubNames({c.hub});
        doc.updateDevice(makeUnit({.serial = 123456789, .hub = 0}));
        const QString path = out.filePath(QStringLiteral("long.txt"));
        ASSERT_EQ(doc.exportDevices(path, export_column::Hub), export_result::Done);
        const QByteArray bytes = readAll(path);
        // The file holds one line, so its size is that line's length, CR LF included.
        EXPECT_LE(bytes.size(), kExportLineLimit);
        EXPECT_EQ(bytes, c.line);
    }
}

}  // namespace
}  // namespace upl::model
