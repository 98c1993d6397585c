// uplctl import and export against the simulator's store: an import file
// checked (its error lines, nothing stored) and then imported, --overwrite
// on devices the server has, and the export file written to a file and to
// standard output compared with the store.
#include "cli_fixture.h"

#include <QFile>
#include <QFileDevice>

#include <map>

namespace upl::cli {
namespace {

// Bit 16 of a device's flags. The tests treat a device as enabled when this bit is clear.
constexpr quint32 kDeactivated = 0x10000;

class UplctlImportExport : public Uplctl {
protected:
    // Files go under the fixture's home_. Truncate lets the same name be written again and
    // replaced whole. EXPECT rather than ASSERT lets the path be returned even when the open
    // fails.
    QString writeFile(const QString &name, const QByteArray &bytes)
    {
        const QString path = home_.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        return path;
    }
    static QByteArray readFile(const QString &path)
    {
        QFile file(path);
        // An unreadable or missing file gives an empty array, so it compares unequal to any
        // content that was expected.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    static std::map<quint32, sim::DeviceSnapshot> store()
    {
        // Keyed by serial, so iterating the map walks the devices in serial order.
        std::map<quint32, sim::DeviceSnapshot> bySerial;
        for (const sim::DeviceSnapshot &d : server_->devices())
            bySerial.emplace(d.serial, d);
        return bySerial;
    }
    static std::string profileName(quint32 id)
    {
        for (const sim::Profile &p : server_->profiles())
            if (p.id == id)
                return p.name;
        // An unknown id gives an empty name.
        return {};
    }
    // Serial numbers the fleet does not have.
    static std::vector<quint32> freshSerials(std::size_t n)
    {
        const auto known = store();
        std::vector<quint32> serials;
        // Scans upward from 990000001 and skips serials the server already holds. Devices imported
        // earlier count as known, so a later call returns new serials.
        for (quint32 s = 990000001; serials.size() < n; ++s)
            if (!known.count(s))
                serials.push_back(s);
        return serials;
    }
};

// --- import ------------------------------------------------------------------------

TEST_F(UplctlImportExport, ImportCheckedListsEveryErrorLineThenTheCleanFileIsStored)
{
    const auto profiles = server_->profiles();
    ASSERT_GE(profiles.size(), 2u);
    const sim::Profile &fallback = profiles[0];
    const sim::Profile &named = profiles[1];
    const auto serials = freshSerials(5);
    const std::size_t before = server_->devices().size();
    // The named profile in lower case, used to show that a quoted profile name matches in any
    // letter case.
    const QByteArray lower = QByteArray::fromStdString(named.name).toLower();

    // Each faulty line with the error list's text; the good lines between
    // them are not imported either while any line is faulty.
    struct Bad {
        QByteArray line;
        QString message;  // %1: the line number
    };
    // An unquoted profile name is reported as invalid, while a quoted name the server lacks is
    // reported as unknown. "on" is not an accepted enable flag, and an unquoted comment is
    // invalid.
    const std::vector<Bad> bad{
        {"12345", "Line %1: [12345] is not a legal device serial number"},
        {"01234567", "Line %1: [01234567] is not a legal device serial number"},
        {"", "Line %1: [] is not a legal device serial number"},
        {"990000099," + QByteArray::fromStdString(named.name), "Line %1: Invalid profile name"},
        {"990000099,\"No such profile\"", "Line %1: Unknown profile"},
        {"990000099,,on", "Line %1: Unknown enable flag"},
        {"990000099,,,unquoted", "Line %1: Invalid comment"},
    };
    QByteArray faulty = QByteArray::number(serials[0]) + "\r\n";
    QStringList expected;
    for (std::size_t i = 0; i < bad.size(); ++i) {
        faulty += bad[i].line + "\r\n";
        expected << bad[i].message.arg(i + 2);
    }
    const QString faultyPath = writeFile(QStringLiteral("faulty.txt"), faulty);
    const QString defaultProfile = QString::fromStdString(fallback.name);

    for (const bool check : {true, false}) {
        SCOPED_TRACE(check ? "--check" : "import");
        QStringList args{QStringLiteral("import"), faultyPath, QStringLiteral("--default-profile"), defaultProfile};
        if (check)
            args << QStringLiteral("--check");
        const Result r = run(args);
        EXPECT_EQ(r.code, exit_code::RefusedInput) << r.err;
        // --check prints the list as its output; an import refused with it
        // prints it to standard error.
        const std::string &list = check ? r.out : r.err;
        std::string joined;
        for (const QString &line : expected)
            joined += line.toStdString() + "\n";
        // Only the start is compared, because further text such as "nothing was imported" follows
        // the list.
        EXPECT_EQ(list.substr(0, joined.size()), joined);
        EXPECT_NE(r.err.find("nothing was imported"), std::string::npos) << r.err;
        EXPECT_EQ(server_->devices().size(), before);
        EXPECT_FALSE(store().count(serials[0]));
    }

    // The clean file: a serial alone (the default profile, enabled, no
    // comment), a quoted name in another letter case with a comma in the
    // comment, "disable" in mixed case, a UTF-8 comment, and a last line
    // without a line end.
    const QByteArray utf8Comment = QByteArray("Mast 4, S\xC3\xBC") + "d";
    const QByteArray clean = QByteArray::number(serials[1]) + "\r\n" + QByteArray::number(serials[2]) + ",\"" + lower +
                             "\",,\"left, top\"\r\n" + QByteArray::number(serials[3]) + ",,DisAble\r\n" +
                             QByteArray::number(serials[4]) + ",\"" + QByteArray::fromStdString(named.name) +
                             "\",enable,\"" + utf8Comment + "\"";
    // The file starts with a UTF-8 byte-order mark, which the import has to skip before it reads
    // the first serial.
    const QString cleanPath = writeFile(QStringLiteral("clean.txt"), "\xEF\xBB\xBF" + clean);

    // --check on a valid file succeeds, prints nothing and stores nothing.
    const Result checked = run({QStringLiteral("import"), cleanPath, QStringLiteral("--default-profile"),
                                defaultProfile, QStringLiteral("--check")});
    EXPECT_EQ(checked.code, exit_code::Done) << checked.err;
    EXPECT_EQ(checked.out, "");
    EXPECT_EQ(server_->devices().size(), before) << "--check imports nothing";

    const Result imported =
        run({QStringLiteral("import"), cleanPath, QStringLiteral("--default-profile"), defaultProfile});
    ASSERT_EQ(imported.code, exit_code::Done) << imported.err;
    // Four devices were stored, and with no --overwrite the message reports existing devices as
    // kept.
    EXPECT_EQ(imported.out, "imported 4 devices (existing devices kept)\n");
    const auto after = store();
    EXPECT_EQ(after.size(), before + 4);
    struct Want {
        quint32 serial;
        quint32 profile;
        bool enabled;
        std::string comment;
    };
    // The serial alone takes the default profile, is enabled and has no comment. "DisAble" without
    // a profile gives the default profile and the disabled bit. Quoted commas stay inside the
    // comment.
    const std::vector<Want> wanted{
        {serials[1], fallback.id, true, ""},
        {serials[2], named.id, true, "left, top"},
        {serials[3], fallback.id, false, ""},
        {serials[4], named.id, true, utf8Comment.toStdString()},
    };
    for (const Want &w : wanted) {
        SCOPED_TRACE(w.serial);
        const auto it = after.find(w.serial);
        ASSERT_NE(it, after.end());
        EXPECT_EQ(it->second.profile, w.profile);
        EXPECT_EQ((it->second.flags & kDeactivated) == 0, w.enabled);
        EXPECT_EQ(it->second.comment, w.comment);
    }
}

TEST_F(UplctlImportExport, OverwriteDecidesWhetherDevicesTheServerHasChange)
{
    const auto profiles = server_->profiles();
    ASSERT_GE(profiles.size(), 2u);
    const auto fleet = fleetBySerial();
    // Taken before either case runs. The kept case comes first, so the existing device still
    // matches this snapshot when it is compared; with the other order the kept case would compare
    // against values that had already been overwritten.
    const sim::DeviceSnapshot existing = fleet[20];
    // A profile different from the device's current one, so an overwrite shows up as a changed
    // profile.
    const sim::Profile &other = profiles[0].id == existing.profile ? profiles[1] : profiles[0];
    const QString defaultProfile = QString::fromStdString(profiles[0].name);

    struct Case {
        const char *name;
        bool overwrite;
        const char *output;
    };
    const Case cases[] = {
        {"kept", false, "imported 2 devices (existing devices kept)\n"},
        {"overwritten", true, "imported 2 devices (existing devices overwritten)\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new serial for each case, because the first case has already stored the serial it
        // used.
        const quint32 fresh = freshSerials(1)[0];
        const QByteArray file = QByteArray::number(existing.serial) + ",\"" + QByteArray::fromStdString(other.name) +
                                "\",disable,\"replaced " + c.name + "\"\r\n" + QByteArray::number(fresh) + "\r\n";
        QStringList args{QStringLiteral("import"), writeFile(QStringLiteral("overwrite.txt"), file),
                         QStringLiteral("--default-profile"), defaultProfile};
        if (c.overwrite)
            args << QStringLiteral("--overwrite");
        const Result r = run(args);
        ASSERT_EQ(r.code, exit_code::Done) << r.err;
        // Both runs report two devices, counting the existing one even when it is kept unchanged.
        EXPECT_EQ(r.out, c.output);
        const auto now = store();
        ASSERT_TRUE(now.count(fresh)) << "a new device is created either way";
        const sim::DeviceSnapshot &d = now.at(existing.serial);
        if (c.overwrite) {
            EXPECT_EQ(d.profile, other.id);
            EXPECT_EQ(d.comment, std::string("replaced ") + c.name);
            EXPECT_NE(d.flags & kDeactivated, 0u);
        } else {
            EXPECT_EQ(d.profile, existing.profile);
            EXPECT_EQ(d.comment, existing.comment);
            EXPECT_EQ(d.flags, existing.flags);
        }
    }
}

TEST_F(UplctlImportExport, ImportReadsStandardInputAndRefusesWhatItCannotUse)
{
    const auto profiles = server_->profiles();
    const QString defaultProfile = QString::fromStdString(profiles[0].name);
    const quint32 fresh = freshSerials(1)[0];
    const QByteArray file = QByteArray::number(fresh) + ",,disable\r\n";
    // fmemopen wraps the file's bytes as a FILE*, and setting in_ makes run read it when the file
    // argument is "-".
    std::FILE *in = fmemopen(const_cast<char *>(file.constData()), std::size_t(file.size()), "r");
    ASSERT_NE(in, nullptr);
    in_ = in;
    const Result r =
        run({QStringLiteral("import"), QStringLiteral("-"), QStringLiteral("--default-profile"), defaultProfile});
    // in_ is cleared before the stream is closed, so no later run reads a closed stream.
    in_ = nullptr;
    std::fclose(in);
    ASSERT_EQ(r.code, exit_code::Done) << r.err;
    ASSERT_TRUE(store().count(fresh));
    EXPECT_NE(store().at(fresh).flags & kDeactivated, 0u);

    // Refused with nothing sent: the server's store stays as it is.
    const std::size_t before = server_->devices().size();
    // A valid file with a new serial, so any case that was wrongly imported would change the
    // device count.
    const QString good = writeFile(QStringLiteral("good.txt"), QByteArray::number(freshSerials(1)[0]) + "\r\n");
    struct Case {
        const char *name;
        QStringList args;
        const char *message;
    };
    const Case cases[] = {
        {"no default profile", {QStringLiteral("import"), good}, "Please select a profile"},
        {"an unknown default profile",
         {QStringLiteral("import"), good, QStringLiteral("--default-profile"), QStringLiteral("No such profile")},
         "the server has no profile 'No such profile'"},
        {"a missing file",
         {QStringLiteral("import"), home_.filePath(QStringLiteral("missing.txt")), QStringLiteral("--default-profile"),
          defaultProfile},
         "File not found"},
        {"a folder",
         {QStringLiteral("import"), home_.path(), QStringLiteral("--default-profile"), defaultProfile},
         "Could not open file"},
        {"no file", {QStringLiteral("import"), QStringLiteral("--default-profile"), defaultProfile}, "one FILE"},
        {"a format",
         {QStringLiteral("import"), good, QStringLiteral("--default-profile"), defaultProfile,
          QStringLiteral("--format"), QStringLiteral("csv")},
         "no --format"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Result refused = run(c.args);
        EXPECT_EQ(refused.code, exit_code::RefusedInput);
        EXPECT_NE(refused.err.find(c.message), std::string::npos) << refused.err;
        EXPECT_EQ(server_->devices().size(), before);
    }
}

// --- export ------------------------------------------------------------------------

// The export file's line of a store device with the given optional columns
// (in the file's order): the profile's name and the comment, each quoted as
// it is.
std::string exportLine(const sim::DeviceSnapshot &d, bool profile, bool comment,
                       const std::function<std::string(quint32)> &profileName)
{
    // Builds the expected line, e.g. serial 990000001 with profile "A" and an empty comment gives
    // 990000001,"A","" followed by CRLF.
    std::string line = std::to_string(d.serial);
    if (profile)
        line += ",\"" + profileName(d.profile) + "\"";
    if (comment)
        line += ",\"" + d.comment + "\"";
    return line + "\r\n";
}

TEST_F(UplctlImportExport, ExportWritesTheStoresDevicesWithTheDialogsColumns)
{
    const auto fleet = fleetBySerial();
    struct Case {
        const char *columns;
        bool profile, comment;
    };
    // Names of the check boxes in lower case, or the captions; the file
    // keeps its own order of the columns.
    const Case cases[] = {
        {"serial", false, false},
        {"profile,comment", true, true},
        {"Comment, Profile", true, true},
        {"comment", false, true},
    };
    const QString path = home_.filePath(QStringLiteral("export.txt"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.columns);
        // An older file is replaced whole.
        writeFile(QStringLiteral("export.txt"), QByteArray(100000, 'x'));
        const Result r =
            run({QStringLiteral("export"), path, QStringLiteral("--columns"), QString::fromLatin1(c.columns)});
        ASSERT_EQ(r.code, exit_code::Done) << r.err;
        EXPECT_EQ(r.out, "Export of device information completed\n");
        std::string expected;
        // fleetBySerial's order is the order the file is expected to list the devices in.
        for (const sim::DeviceSnapshot &d : fleet)
            expected += exportLine(d, c.profile, c.comment, profileName);
        EXPECT_EQ(readFile(path).toStdString(), expected);

        // The same to standard output.
        const Result out = run({QStringLiteral("export"), QStringLiteral("-"), QStringLiteral("--columns"),
                                QString::fromLatin1(c.columns)});
        ASSERT_EQ(out.code, exit_code::Done) << out.err;
        EXPECT_EQ(out.out, expected);
    }

    // Every column: one line a device, in serial order, the serial first,
    // the hub's name and the comment last.
    const Result all = run({QStringLiteral("export"), QStringLiteral("-")});
    ASSERT_EQ(all.code, exit_code::Done) << all.err;
    const auto rows = lines(all.out, "\r\n");
    ASSERT_EQ(rows.size(), fleet.size());
    for (std::size_t i = 0; i < fleet.size(); ++i) {
        SCOPED_TRACE(rows[i]);
        const sim::DeviceSnapshot &d = fleet[i];
        // rfind(prefix, 0) == 0 tests that the row starts with the serial and the quoted profile
        // name.
        EXPECT_EQ(rows[i].rfind(std::to_string(d.serial) + ",\"" + profileName(d.profile) + "\",", 0), 0u);
        std::string tail = ",\"" + d.comment + "\"";
        // Hubs 0 and 1 add their name before the comment. For any other hub only the quoted
        // comment is checked at the end of the row.
        if (d.hub < 2)
            tail = std::string(",\"") + (d.hub == 0 ? "HUB-NORTH" : "HUB-SOUTH") + "\"" + tail;
        // min keeps substr in range when a row is shorter than the expected tail; the whole row is
        // then compared and the check fails without throwing.
        EXPECT_EQ(rows[i].substr(rows[i].size() - std::min(rows[i].size(), tail.size())), tail);
    }
}

TEST_F(UplctlImportExport, AFailedExportLeavesTheOlderFileAsItWas)
{
    const QByteArray older = "older export\r\n";
    const QString existing = writeFile(QStringLiteral("older.txt"), older);
    const QString readOnly = writeFile(QStringLiteral("readonly.txt"), older);
    // Only the owner's read permission is left, so writing to this file fails.
    ASSERT_TRUE(QFile::setPermissions(readOnly, QFileDevice::ReadOwner));
    struct Case {
        const char *name;
        QString path;
        const char *password;
        int code;
        const char *message;
    };
    const Case cases[] = {
        {"refused logon", existing, "wrong", exit_code::NotConnected, ""},
        {"a read-only file", readOnly, kPassword, exit_code::RefusedInput, "An error was encountered during export"},
        {"a folder that does not exist", home_.filePath(QStringLiteral("missing/export.txt")), kPassword,
         exit_code::RefusedInput, "An error was encountered during export"},
        {"a folder", home_.path(), kPassword, exit_code::RefusedInput, "An error was encountered during export"},
        {"an unknown column", existing, kPassword, exit_code::RefusedInput, "unknown column 'serial_number'"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case sets the password through UPL_PASSWORD, and the correct one is set again after
        // the loop so later runs can log on.
        qputenv("UPL_PASSWORD", c.password);
        QStringList args{QStringLiteral("export"), c.path};
        // Only this case adds --columns, with one column name the export does not know.
        if (std::string(c.name) == "an unknown column")
            args << QStringLiteral("--columns") << QStringLiteral("profile,serial_number");
        const Result r = run(args);
        EXPECT_EQ(r.code, c.code) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
        // After every case both older files keep their bytes and no "missing" folder has been
        // created.
        EXPECT_EQ(readFile(existing), older);
        EXPECT_EQ(readFile(readOnly), older);
        EXPECT_FALSE(QFile::exists(home_.filePath(QStringLiteral("missing"))));
    }
    qputenv("UPL_PASSWORD", kPassword);
    // Nothing but the two files: no temporary file was left behind.
    EXPECT_EQ(QDir(home_.path()).entryList(QDir::Files).filter(QStringLiteral("txt")).size(), 2);
}

}  // namespace
}  // namespace upl::cli
