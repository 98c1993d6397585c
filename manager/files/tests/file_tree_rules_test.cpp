// The browser's rules without widgets: what each type shows, the firmware
// and extension filters, and paths with their length limit.
#include "files/file_tree.h"

#include "model/help_ids.h"

#include <gtest/gtest.h>

#include <QStringList>

namespace upl::files {
namespace {

namespace help = model::help;

// Each choice is written as text=extension; an empty extension leaves the entry ending at '='.
QStringList texts(const std::vector<FilterChoice> &choices)
{
    QStringList out;
    for (const FilterChoice &c : choices)
        out.push_back(c.text + QLatin1Char('=') + c.extension);
    return out;
}

// browseType maps 0 to 3 to Applications, Firmware, Files and Folders. Any other number, e.g. 7 or
// -1, gives the Files behaviour.
TEST(FileBrowserRules, EachTypeHasItsRootTitleFiltersAndHelp)
{
    struct Case {
        int type;
        const char *root;
        const char *title;
        QStringList filters;
        int help;
    };
    const Case cases[] = {
        {0,
         "Applications",
         "Select file",
         {"All files=", "TARVO Program (.VSX)=.VSX", "TARVO Program (.PSX)=.PSX", "Project Container (.TPC)=.TPC"},
         help::kSelectApplication},
        {1, "Firmware", "Select file", {"Firmware file (.BIN)=.BIN"}, help::kSelectSystemFirmware},
        {2, "Files", "Select file", {"All files="}, help::kSelectFile},
        {3, "Folders", "Select directory", {"All folders="}, help::kSelectFolder},
        // Any other number chooses any file, as the library lists it.
        {7, "Files", "Select file", {"All files="}, help::kSelectFile},
        {-1, "Files", "Select file", {"All files="}, help::kSelectFile},
    };
    for (const Case &c : cases) {
        const BrowseType type = browseType(c.type);
        EXPECT_EQ(rootText(type), QLatin1String(c.root)) << c.type;
        EXPECT_EQ(windowTitle(type), QLatin1String(c.title)) << c.type;
        EXPECT_EQ(texts(filterChoices(type)), c.filters) << c.type;
        // With all three firmware kinds allowed, firmware gets the system help.
        EXPECT_EQ(helpContext(type, true, true, true), c.help) << c.type;
    }
}

// Help goes by the first allowed kind in the order system, runtime, monitor; with none allowed it
// falls back to system.
TEST(FileBrowserRules, FirmwareHelpFollowsTheFirstAllowedKind)
{
    const auto firmware = BrowseType::Firmware;
    EXPECT_EQ(helpContext(firmware, true, false, false), help::kSelectSystemFirmware);
    EXPECT_EQ(helpContext(firmware, false, true, true), help::kSelectRuntimeFirmware);
    EXPECT_EQ(helpContext(firmware, false, false, true), help::kSelectMonitorFirmware);
    EXPECT_EQ(helpContext(firmware, false, false, false), help::kSelectSystemFirmware);
}

// The filter is target, system, runtime, monitor, while a row's numbers run target, runtime,
// system, monitor. A nonzero number marks a file that holds that kind.
TEST(FileBrowserRules, FirmwareFilter)
{
    constexpr qint32 v = 0x010203;  // any version
    struct Case {
        // Each row's own line number, printed on failure so the row can be found.
        int line;
        qint32 target, runtime, system, monitor;  // x1, x2, x3, x4
        FirmwareFilter filter;
        bool fits;
    };
    const FirmwareFilter onlySystem{0, true, false, false};
    const Case cases[] = {
        // No target set and only system allowed: every file of a target below
        // 200 stays, runtime and monitor files too.
        {__LINE__, 5, 0, v, 0, onlySystem, true},
        {__LINE__, 5, v, 0, 0, onlySystem, true},
        {__LINE__, 5, 0, 0, v, onlySystem, true},
        {__LINE__, 199, v, v, v, onlySystem, true},
        {__LINE__, -1, v, 0, 0, onlySystem, true},
        // From 200 on (201 too) the kinds count.
        {__LINE__, 200, 0, v, 0, onlySystem, true},
        {__LINE__, 201, v, 0, 0, onlySystem, false},
        {__LINE__, 202, v, 0, 0, onlySystem, false},
        {__LINE__, 202, 0, 0, v, onlySystem, false},
        {__LINE__, 202, 0, 0, 0, onlySystem, true},
        // A target filter admits its own target only, also below 200.
        {__LINE__, 5, 0, v, 0, {202, true, true, true}, false},
        {__LINE__, 202, v, v, v, {202, true, true, true}, true},
        {__LINE__, 5, 0, v, 0, {5, true, false, false}, true},
        {__LINE__, 5, v, 0, 0, {5, true, false, false}, false},
        // Runtime only: a system file (system without runtime) goes, a file
        // with both stays; monitor only keeps monitor files.
        {__LINE__, 202, 0, v, 0, {0, false, true, false}, false},
        {__LINE__, 202, v, v, 0, {0, false, true, false}, true},
        {__LINE__, 202, v, 0, v, {0, false, true, false}, false},
        {__LINE__, 202, 0, 0, v, {0, false, false, true}, true},
        {__LINE__, 202, v, 0, 0, {0, false, false, true}, false},
        {__LINE__, 5, 0, v, 0, {0, false, false, true}, false},
        // Everything allowed and no target: everything stays.
        {__LINE__, 300, v, v, v, {0, true, true, true}, true},
    };
    for (const Case &c : cases) {
        // The name and the empty text play no part; the row's numbers fill x1 to x4 in order.
        const FileInfo file{QStringLiteral("F.BIN"), {}, c.target, c.runtime, c.system, c.monitor};
        EXPECT_EQ(firmwareFits(file, c.filter), c.fits) << "row at line " << c.line;
    }
}

// With only system allowed, the target-202 files that hold runtime are removed at both levels.
// D.BIN has target 5, below 200, so it stays.
TEST(FileBrowserRules, UnfitFirmwareGoesFromEveryFolder)
{
    FolderInfo root;
    root.files.push_back({QStringLiteral("A.BIN"), {}, 202, 5, 0, 0});
    root.files.push_back({QStringLiteral("B.BIN"), {}, 202, 0, 5, 0});
    // addFolder returns the new child, so deep sits two levels below root, at T202\Beta.
    FolderInfo &deep = root.addFolder(QStringLiteral("T202")).addFolder(QStringLiteral("Beta"));
    deep.files.push_back({QStringLiteral("C.BIN"), {}, 202, 5, 0, 0});
    deep.files.push_back({QStringLiteral("D.BIN"), {}, 5, 5, 0, 0});
    removeUnfitFirmware(root, {0, true, false, false});
    ASSERT_EQ(root.files.size(), 1u);
    EXPECT_EQ(root.files[0].name, QStringLiteral("B.BIN"));
    ASSERT_EQ(deep.files.size(), 1u);
    EXPECT_EQ(deep.files[0].name, QStringLiteral("D.BIN"));
}

// Only a case-insensitive match on the final suffix counts. So ".PSX.BAK" and "PSXX" fail, "PSX"
// without a dot fails, and ".psx" on its own passes. An empty extension shows every name, the
// empty name too.
TEST(FileBrowserRules, ExtensionFilterIgnoresCase)
{
    struct Case {
        const char *name;
        const char *extension;
        bool shown;
    };
    const Case cases[] = {
        {"METER.PSX", ".PSX", true},
        {"meter.psx", ".PSX", true},
        {"Meter.PsX", ".PSX", true},
        {"METER.PSX", ".VSX", false},
        {"METER.PSXX", ".PSX", false},
        {"PSX", ".PSX", false},
        {".psx", ".PSX", true},
        {"notes.txt", "", true},
        {"", "", true},
        {"ARCHIVE.PSX.BAK", ".PSX", false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(extensionMatches(QString::fromUtf8(c.name), QString::fromUtf8(c.extension)), c.shown)
            << c.name << " under '" << c.extension << "'";
    }
}

// filePath always joins with a backslash, so an empty folder gives a path that starts with one.
TEST(FileBrowserRules, PathsFitByTheirUtf8Bytes)
{
    EXPECT_EQ(filePath(QStringLiteral("Applications\\Pump"), QStringLiteral("P.VSX")),
              QStringLiteral("Applications\\Pump\\P.VSX"));
    EXPECT_EQ(filePath(QString(), QStringLiteral("README.TXT")), QStringLiteral("\\README.TXT"));
    // The limit is 190 bytes: 190 ASCII characters fit and 191 do not.
    EXPECT_TRUE(pathFits(QString(190, QLatin1Char('a'))));
    EXPECT_FALSE(pathFits(QString(191, QLatin1Char('a'))));
    // The profile's field holds UTF-8: "ä" takes two of its bytes.
    EXPECT_TRUE(pathFits(QString(188, QLatin1Char('a')) + QChar(0xE4)));
    // 189 ASCII bytes plus the two of "ä" make 191, one over the limit.
    EXPECT_FALSE(pathFits(QString(189, QLatin1Char('a')) + QChar(0xE4)));
}

// Segments must match exactly, with case. A lowercase pump, a doubled backslash, a path without
// Applications, no backslash at all, or an empty path all find nothing. A trailing backslash finds
// the folder but no file.
TEST(FileBrowserRules, PathsAreFoundNameByName)
{
    FolderInfo root;
    root.files.push_back({QStringLiteral("README.TXT"), {}, 0, 0, 0, 0});
    FolderInfo &apps = root.addFolder(QStringLiteral("Applications"));
    FolderInfo &pump = apps.addFolder(QStringLiteral("Pump"));
    apps.addFolder(QStringLiteral("Pump Old"));
    pump.files.push_back({QStringLiteral("A.VSX"), {}, 0, 0, 0, 0});
    pump.files.push_back({QStringLiteral("B.VSX"), {}, 0, 0, 0, 0});
    // A child's path is its parent's path and its name joined by a backslash; the root's empty
    // path adds nothing in front.
    EXPECT_EQ(pump.path, QStringLiteral("Applications\\Pump"));

    struct Case {
        const char *path;
        const FolderInfo *folder;
        int file;
    };
    const Case cases[] = {
        {"Applications\\Pump\\B.VSX", &pump, 1},
        {"Applications\\Pump\\C.VSX", &pump, -1},
        {"Applications\\Pump\\", &pump, -1},
        {"\\README.TXT", &root, 0},
        {"README.TXT", nullptr, -1},  // no backslash: no folder
        {"Applications\\pump\\B.VSX", nullptr, -1},
        {"Applications\\\\Pump\\B.VSX", nullptr, -1},
        {"Pump\\B.VSX", nullptr, -1},
        {"", nullptr, -1},
    };
    for (const Case &c : cases) {
        const FoundPath found = findFile(root, QString::fromUtf8(c.path));
        EXPECT_EQ(found.folder, c.folder) << c.path;
        EXPECT_EQ(found.file, c.file) << c.path;
    }
    // "Pump Old" is matched whole and not stopped at Pump. An empty path is the root itself.
    // Unlike findFile, findFolder rejects a trailing backslash.
    EXPECT_EQ(findFolder(root, QStringLiteral("Applications\\Pump Old")), apps.folders[1].get());
    EXPECT_EQ(findFolder(root, QString()), &root);
    EXPECT_EQ(findFolder(root, QStringLiteral("Applications\\Pump\\")), nullptr);
    // Both counts cover the whole tree: Applications, Pump and Pump Old make 3 folders;
    // README.TXT, A.VSX and B.VSX make 3 files.
    EXPECT_EQ(root.folderCount(), 3u);
    EXPECT_EQ(root.fileCount(), 3u);
}

}  // namespace
}  // namespace upl::files
