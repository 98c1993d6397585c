// uplctl files against the simulator serving a file store on disk: every
// type listed whole (--recursive) and compared with the simulator's own view
// of the folder, a folder alone, the fields of applications and firmware,
// and a folder the server does not have.
#include "cli_fixture.h"

#include "sim/file_store.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <filesystem>
#include <fstream>

namespace upl::cli {
namespace {

namespace fs = std::filesystem;

// The store: applications, firmware of both families, other files, an empty
// folder, a file in the root and a folder three deep.
const std::vector<std::pair<std::string, std::string>> kStore{
    {"Apps/PUMP.VSX", "UPL-APPLICATION version=2.14 name=Pump Control\n"},
    {"Apps/meter.psx", "UPL-APPLICATION version=105 name=Meter\n"},
    {"Apps/Old/Deep/LEGACY.TPC", "UPL-APPLICATION version=1.00 name=Legacy\n"},
    {"Firmware/X201.BIN", "UPL-FIRMWARE target=201 system=1.66\n"},
    {"Firmware/Family/S202.BIN", "UPL-FIRMWARE target=202 system=1.23.4 runtime=2.3.0 monitor=1.1.0\n"},
    {"Docs/readme.txt", "hello\n"},
    {"notes.txt", "in the root\n"},
    {"Empty/", ""},
};

// Fixture that shares one simulator across the suite: SetUpTestSuite writes kStore to disk and
// starts the server on it, every test lists that same tree, and TearDownTestSuite stops the server
// before deleting the tree.
class UplctlFiles : public Uplctl {
protected:
    static void SetUpTestSuite()
    {
        // The process id in the folder name keeps test processes that run at the same time from
        // writing into one tree. The path is held behind a static pointer so both static suite
        // hooks can reach it.
        root_ = new fs::path(fs::temp_directory_path() / ("uplctl-files-" + std::to_string(::getpid())));
        // Anything left from an earlier run with the same name is removed first, so the tree on
        // disk holds kStore and nothing else.
        fs::remove_all(*root_);
        for (const auto &[path, content] : kStore) {
            const fs::path at = *root_ / path;
            // A trailing slash marks a folder entry: "Empty/" becomes an empty directory and its
            // empty content string is never written.
            if (path.back() == '/') {
                fs::create_directories(at);
                continue;
            }
            // Nested files need their parents made first, e.g. Apps/Old/Deep for LEGACY.TPC, which
            // is three levels below the root.
            fs::create_directories(at.parent_path());
            // The temporary stream is flushed and closed at the end of this statement, so every
            // file is complete before the simulator starts serving the folder.
            std::ofstream(at) << content;
        }
        sim::Options options;
        options.port = 0;
        options.devices = 10;
        options.churn = 0;
        options.password = kPassword;
        // The simulator serves the tree that was just written, which is also the tree that
        // FileStore reads in the tests.
        options.filesDir = root_->string();
        server_ = new sim::Simulator(options);
        server_->start();
    }
    static void TearDownTestSuite()
    {
        // The server is deleted before the tree is removed, so the tree is never deleted while the
        // server still serves it.
        delete server_;
        server_ = nullptr;
        fs::remove_all(*root_);
        delete root_;
        root_ = nullptr;
    }

    // kind, path and name of every entry below `folder` as the simulator's
    // store lists them for the type, each sub-folder followed by what it holds
    // when recursive, then the folder's files.
    static void expectedEntries(const sim::FileStore &store, uint8_t type, const std::string &folder, bool recursive,
                                std::vector<std::string> &out)
    {
        // An empty optional means the store has no such folder. An ASSERT here ends only this
        // helper, and the caller then compares whatever was collected up to that point.
        const auto entries = store.list(type, folder);
        ASSERT_TRUE(entries.has_value()) << folder;
        for (const sim::FileEntry &e : *entries) {
            if (e.kind != sim::FileEntry::Kind::Folder)
                continue;
            // Paths are relative and use backslashes: a folder in the root keeps its bare name
            // ("Apps"), and one level down it becomes "Apps\Old".
            const std::string path = folder.empty() ? e.name : folder + "\\" + e.name;
            out.push_back("folder," + path + "," + e.name);
            if (recursive)
                expectedEntries(store, type, path, recursive, out);
        }
        // All files come after all folders. A file in the root still gets the folder and a
        // backslash in front of its name, so notes.txt becomes "\notes.txt", the same form the CLI
        // prints.
        for (const sim::FileEntry &e : *entries)
            if (e.kind != sim::FileEntry::Kind::Folder)
                out.push_back("file," + folder + "\\" + e.name + "," + e.name);
    }

    // The first three CSV fields of each printed line, header dropped.
    static std::vector<std::string> printedEntries(const std::string &csv)
    {
        std::vector<std::string> out;
        // Rows are split on CRLF. Row 0 is the CSV header, so the loop starts at 1.
        const auto rows = lines(csv, "\r\n");
        for (std::size_t i = 1; i < rows.size(); ++i) {
            // at() throws if a row has fewer than three fields, so a short row fails the test and
            // is not read out of range.
            const auto f = csvFields(rows[i]);
            out.push_back(f.at(0) + "," + f.at(1) + "," + f.at(2));
        }
        return out;
    }

    static inline fs::path *root_ = nullptr;
};

TEST_F(UplctlFiles, EveryTypeListsTheStoreAsTheServerHasIt)
{
    // The expected listing comes from a FileStore on the same root, so the test compares the CLI's
    // output with the simulator's own view and not with a list written by hand.
    const sim::FileStore store(*root_);
    struct Case {
        const char *type;
        uint8_t listing;
        const char *folder;  // null: the root
        bool recursive;
    };
    // Types are accepted by name or by number ("0" and "applications" give listing 0) and in any
    // letter case ("Files"). Folders are given with forward slashes or with backslashes at both
    // ends.
    const Case cases[] = {
        {"applications", 0, nullptr, true},
        {"0", 0, nullptr, true},
        {"firmware", 1, nullptr, true},
        {"files", 2, nullptr, true},
        {"folders", 3, nullptr, true},
        {"3", 3, nullptr, true},
        {"files", 2, nullptr, false},
        {"applications", 0, "Apps", false},
        {"applications", 0, "Apps", true},
        {"files", 2, "Apps/Old", true},
        {"Files", 2, "\\Apps\\Old\\Deep\\", false},
        {"firmware", 1, "Empty", true},
    };
    for (const Case &c : cases) {
        QStringList args{QStringLiteral("files"), QString::fromLatin1(c.type)};
        std::string folder;
        if (c.folder) {
            args << QString::fromLatin1(c.folder);
            folder = c.folder;
            // The folder is brought into the form the store uses: "\Apps\Old\Deep\" becomes
            // "Apps\Old\Deep" and "Apps/Old" becomes "Apps\Old".
            std::replace(folder.begin(), folder.end(), '/', '\\');
            while (!folder.empty() && folder.front() == '\\')
                folder.erase(0, 1);
            while (!folder.empty() && folder.back() == '\\')
                folder.pop_back();
        }
        if (c.recursive)
            args << QStringLiteral("--recursive");
        // CSV output is requested so that printedEntries can split each line into fields.
        args << QStringLiteral("--format") << QStringLiteral("csv");
        SCOPED_TRACE(args.join(' ').toStdString());
        std::vector<std::string> expected;
        expectedEntries(store, c.listing, folder, c.recursive, expected);
        const Result r = run(args);
        // An ASSERT inside the loop ends the whole test at the first command that fails, instead
        // of comparing the output of a failed run.
        ASSERT_EQ(r.code, exit_code::Done) << r.err;
        EXPECT_EQ(printedEntries(r.out), expected);
    }
}

TEST_F(UplctlFiles, FilesCarryWhatTheServerTellsOfThem)
{
    struct Case {
        const char *type;
        std::string line;  // the CSV line of one file
    };
    // Raw versions are printed as text: application "105" becomes "1.05", firmware "1.23.4"
    // becomes "1.23.04" and runtime "2.3.0" becomes "2.03.00". X201 has no runtime or monitor
    // value, so its line ends in two empty fields.
    const Case cases[] = {
        {"applications", "file,Apps\\PUMP.VSX,PUMP.VSX,Pump Control,2.14"},
        {"applications", "file,Apps\\meter.psx,meter.psx,Meter,1.05"},
        {"firmware", "file,Firmware\\X201.BIN,X201.BIN,201,1.66,,"},
        {"firmware", "file,Firmware\\Family\\S202.BIN,S202.BIN,202,1.23.04,2.03.00,1.01.00"},
        {"files", "file,\\notes.txt,notes.txt"},
        {"files", "folder,Apps\\Old\\Deep,Deep"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        const Result r = run({QStringLiteral("files"), QString::fromLatin1(c.type), QStringLiteral("--recursive"),
                              QStringLiteral("--format"), QStringLiteral("csv")});
        ASSERT_EQ(r.code, exit_code::Done) << r.err;
        const auto rows = lines(r.out, "\r\n");
        // Each expected line must appear exactly, as one whole row, somewhere in the recursive
        // listing.
        EXPECT_NE(std::find(rows.begin(), rows.end(), c.line), rows.end()) << r.out;
    }

    // JSON: the server's raw numbers and text with the texts.
    const Result json = run({QStringLiteral("files"), QStringLiteral("firmware"), QStringLiteral("Firmware/Family"),
                             QStringLiteral("--format"), QStringLiteral("json")});
    ASSERT_EQ(json.code, exit_code::Done) << json.err;
    const QJsonArray entries = QJsonDocument::fromJson(QByteArray::fromStdString(json.out)).array();
    ASSERT_EQ(entries.size(), 1);
    const QJsonObject file = entries[0].toObject();
    // The default of true makes a missing "folder" key fail this check instead of passing.
    EXPECT_EQ(file[QStringLiteral("folder")].toBool(true), false);
    EXPECT_EQ(file[QStringLiteral("x1")].toInt(), 202);
    // x3 holds the system version packed as major<<16 | minor<<8 | patch, so 1.23.4 gives 65536 +
    // 5888 + 4 = 71428.
    EXPECT_EQ(file[QStringLiteral("x3")].toInt(), (1 << 16) | (23 << 8) | 4);
    EXPECT_EQ(file[QStringLiteral("texts")].toObject()[QStringLiteral("path")].toString(),
              QStringLiteral("Firmware\\Family\\S202.BIN"));

    // The table: a header and one line an entry.
    const Result table = run({QStringLiteral("files"), QStringLiteral("applications"), QStringLiteral("Apps")});
    ASSERT_EQ(table.code, exit_code::Done) << table.err;
    // Apps listed without --recursive holds the Old folder and two applications, so the header
    // plus three entries gives four lines.
    EXPECT_EQ(lines(table.out, "\n").size(), 4u) << table.out;
    EXPECT_NE(table.out.find("Pump Control"), std::string::npos) << table.out;
}

TEST_F(UplctlFiles, WhatCannotBeListedIsRefused)
{
    struct Case {
        QStringList args;
        int code;
        const char *message;
    };
    // Folders the server does not have are refused by the server (RequestsRefused). Bad types,
    // wrong argument counts, over-long paths and unknown formats are refused as input
    // (RefusedInput). The folder in the messages appears in its backslash form, e.g. 'Apps\Nope'.
    const Case cases[] = {
        {{QStringLiteral("files"), QStringLiteral("files"), QStringLiteral("Nope")},
         exit_code::RequestsRefused,
         "the server has no folder 'Nope'"},
        {{QStringLiteral("files"), QStringLiteral("files"), QStringLiteral("Apps/Nope"), QStringLiteral("--recursive")},
         exit_code::RequestsRefused,
         "the server has no folder 'Apps\\Nope'"},
        {{QStringLiteral("files"), QStringLiteral("folders"), QStringLiteral("notes.txt")},
         exit_code::RequestsRefused,
         "the server has no folder 'notes.txt'"},
        {{QStringLiteral("files"), QStringLiteral("music")}, exit_code::RefusedInput, "unknown type 'music'"},
        {{QStringLiteral("files"), QStringLiteral("4")}, exit_code::RefusedInput, "unknown type '4'"},
        {{QStringLiteral("files")}, exit_code::RefusedInput, "files takes TYPE"},
        {{QStringLiteral("files"), QStringLiteral("files"), QStringLiteral("Apps"), QStringLiteral("Docs")},
         exit_code::RefusedInput,
         "files takes TYPE"},
        {{QStringLiteral("files"), QStringLiteral("files"), QString(191, QLatin1Char('a'))},
         exit_code::RefusedInput,
         "longer than 190 bytes"},
        {{QStringLiteral("files"), QStringLiteral("files"), QStringLiteral("--format"), QStringLiteral("export")},
         exit_code::RefusedInput,
         "files print as table, csv or json"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const Result r = run(c.args);
        EXPECT_EQ(r.code, c.code) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        // A refusal prints to standard error only; standard output stays empty.
        EXPECT_EQ(r.out, "");
    }
}

}  // namespace
}  // namespace upl::cli
