// The server file browser through the real libuplapi.so against the
// in-process simulator serving a file store written on disk, and against
// stand-in listers where a fault has to come at a chosen moment. The loader
// and the library's threads run under ThreadSanitizer too.
#include "files/dlg_select_file.h"

#include "shell/help.h"
#include "shell_test_support.h"

#include "sim/file_store.h"
#include "sim/simulator.h"
#include "uplapi.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QListView>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QWindow>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace upl::files {
namespace {

using shell::test::waitUntil;
namespace fs = std::filesystem;

// Builds the one-line content of a test application file: the tag, then the version and name
// fields, ending in a newline. The name comes back as the choice's text, as "FlowLog" does for
// flow.psx further down.
std::string application(const std::string &version, const std::string &name)
{
    return "UPL-APPLICATION version=" + version + " name=" + name + "\n";
}
// Builds a firmware file's content line: the target number in decimal, then the caller's
// space-separated version fields as given. For example, firmware(202, "system=1.23.4") gives
// "UPL-FIRMWARE target=202 system=1.23.4\n".
std::string firmware(int target, const std::string &versions)
{
    return "UPL-FIRMWARE target=" + std::to_string(target) + " " + versions + "\n";
}

// Installs itself as the help viewer for as long as it lives and records every context asked for.
// The destructor resets the viewer to nullptr whatever was set in between, so only one recorder
// should be alive at a time.
class HelpRecorder final : public shell::HelpViewer {
public:
    HelpRecorder() { shell::setHelpViewer(this); }
    ~HelpRecorder() override { shell::setHelpViewer(nullptr); }
    // The widget is ignored; only the context is kept, in the order of the requests.
    void showHelp(QWidget *, int context) override { contexts.push_back(context); }
    std::vector<int> contexts;
};

// Saving a picture converts the image on Qt's own worker threads, whose
// synchronisation ThreadSanitizer cannot see in a Qt not built for it: that
// build takes no pictures.
void picture(QWidget *widget, const QString &name)
{
#if defined(__SANITIZE_THREAD__)
    return;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
    return;
#endif
#endif
    shell::test::screenshot(widget, name);
}

// Returns the names of the folder's own files in their stored order, without those of subfolders.
// A null folder gives an empty list, so a findFolder miss fails the comparison instead of
// crashing.
QStringList fileNames(const FolderInfo *folder)
{
    QStringList out;
    if (folder) {
        for (const FileInfo &file : folder->files)
            out.push_back(file.name);
    }
    return out;
}

// Reads what the file list shows, row by row from the list model. It therefore reflects the active
// filter, unlike fileNames, which reads the loaded tree.
QStringList listed(const CDlgSelectFile &dialog)
{
    QStringList out;
    for (int row = 0; row < dialog.listModel()->rowCount(); ++row)
        out.push_back(dialog.listModel()->file(row)->name);
    return out;
}

QStringList filterTexts(const CDlgSelectFile &dialog)
{
    QStringList out;
    for (int i = 0; i < dialog.filterBox()->count(); ++i)
        out.push_back(dialog.filterBox()->itemText(i));
    return out;
}

// Scrolls the item into view first so that its visual rectangle lies inside the viewport, then
// clicks its centre. An ASSERT failure here returns only from this helper, and the calling test
// goes on.
void clickAt(QAbstractItemView *view, const QModelIndex &index, bool twice = false)
{
    ASSERT_TRUE(index.isValid());
    view->scrollTo(index);
    const QPoint at = view->visualRect(index).center();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
    // A double click starts with the single click sent above, as a real one does. The row is
    // therefore chosen once by the click and again by the double click.
    if (twice) {
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, at);
    }
}

// Finds the folder by its backslash path in the loaded tree and clicks its row. The path is
// printed when it is absent.
void clickFolder(CDlgSelectFile &dialog, const QString &path)
{
    const FolderInfo *folder = findFolder(*dialog.tree(), path);
    ASSERT_TRUE(folder) << path.toStdString();
    clickAt(dialog.treeView(), dialog.treeModel()->indexOf(folder));
}

// The row comes from the listed names, so only a file the current filter shows can be clicked.
// indexOf gives -1 for a hidden file, which fails the assertion.
void clickFile(CDlgSelectFile &dialog, const QString &name, bool twice = false)
{
    const int row = int(listed(dialog).indexOf(name));
    ASSERT_GE(row, 0) << name.toStdString();
    clickAt(dialog.listView(), dialog.listModel()->index(row), twice);
}

// Returns an empty string when the model yields no file for the current row, as when no row is
// current (-1).
QString currentFileName(const CDlgSelectFile &dialog)
{
    const FileInfo *file = dialog.listModel()->file(dialog.listView()->currentIndex().row());
    return file ? file->name : QString();
}

// A file store on disk served by the simulator, and the library logged on to it.
class FileBrowserTest : public testing::Test {
protected:
    // Disconnects and drops the simulator after every test, including one that failed halfway
    // through.
    void TearDown() override { stopServer(); }

    // Writes the content under the temporary store, creating any missing parent folders. The path
    // uses forward slashes and is read as UTF-8 by u8path, so a name with an umlaut reaches the
    // disk as written. The default content carries neither an application nor a firmware line.
    void put(const std::string &path, const std::string &content = "plain file\n")
    {
        const fs::path file = root() / fs::u8path(path);
        fs::create_directories(file.parent_path());
        QFile out(QString::fromStdString(file.string()));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(content.data(), qint64(content.size()));
    }
    fs::path root() const { return fs::path(store.path().toStdString()); }

    // Stops any earlier server first, so a test may call this again to change protocol. Port 0
    // lets the simulator choose a port, which is read back through sim->port(). Protocol 6 is the
    // default.
    void startServer(int protocol = 6)
    {
        stopServer();
        sim::Options options;
        options.port = 0;
        options.churn = 0;
        options.protocolVersion = protocol;
        options.filesDir = store.path().toStdString();
        sim = std::make_unique<sim::Simulator>(options);
        sim->start();
        // uplConnect only starts the connection; the wait below polls the status until the logon
        // completes.
        ASSERT_EQ(uplConnect("127.0.0.1", sim->port(), "5E17C0A9", "QZX"), UPL_CONNECT_STARTED);
        ASSERT_TRUE(waitUntil([] { return uplGetStatus() == UPL_STATUS_LOGGED_ON; }));
    }
    void stopServer()
    {
        if (!sim)
            return;
        // The library is disconnected before the simulator it talks to is destroyed.
        uplDisconnect();
        sim.reset();
    }

    // Creates the dialog without a parent, shows it and waits for the load to end. The wait is an
    // EXPECT, so a timeout is reported and the dialog is still returned for the rest of the test.
    std::unique_ptr<CDlgSelectFile> open(const SelectFileRequest &request, CDlgSelectFile::Options options = {})
    {
        auto dialog = std::make_unique<CDlgSelectFile>(request, nullptr, std::move(options));
        dialog->show();
        EXPECT_TRUE(waitUntil([&] { return dialog->loadDone(); }));
        return dialog;
    }

    // Catches message boxes instead of showing them. Each message is recorded as "title|text" with
    // its icon alongside, as the comparisons below show.
    shell::test::FakePrompts prompts;
    QTemporaryDir store;
    // Declared after store, so it is destroyed before the temporary directory it serves is
    // removed.
    std::unique_ptr<sim::Simulator> sim;
};

TEST_F(FileBrowserTest, EachTypeLoadsItsTreeAtProtocols3And6)
{
    ASSERT_EQ(sim::writeDemoTree(root()), "");
    // One row per request type: its window title, filter entries, help context, root node text, a
    // folder to click, a file in it (null for the folder type) and a screenshot name.
    struct Type {
        int type;
        const char *title, *root;
        QStringList filters;
        int help;
        const char *folder, *file, *screenshot;
    };
    const Type types[] = {
        {0,
         "Select file",
         "Applications",
         {"All files", "TARVO Program (.VSX)", "TARVO Program (.PSX)", "Project Container (.TPC)"},
         shell::help::kSelectApplication,
         "Applications\\Metering",
         "METER.PSX",
         "file_browser_applications"},
        {1,
         "Select file",
         "Firmware",
         {"Firmware file (.BIN)"},
         shell::help::kSelectSystemFirmware,
         "Firmware\\T202",
         "SYSTEM_1_23_4.BIN",
         "file_browser_firmware"},
        {2,
         "Select file",
         "Files",
         {"All files"},
         shell::help::kSelectFile,
         "Files\\Sites",
         "north.csv",
         "file_browser_files"},
        {3,
         "Select directory",
         "Folders",
         {"All folders"},
         shell::help::kSelectFolder,
         "Sync\\Recipes",
         nullptr,
         "file_browser_folders"},
    };
    // Each protocol gets its own server, since startServer stops the previous one.
    for (const int protocol : {3, 6}) {
        startServer(protocol);
        for (const Type &t : types) {
            SCOPED_TRACE("type " + std::to_string(t.type) + ", protocol " + std::to_string(protocol));
            // The request fields are the type, target 0, the three allow flags set and no initial
            // path.
            auto dialog = open({t.type, 0, true, true, true, {}});
            EXPECT_EQ(dialog->windowTitle(), QLatin1String(t.title));
            EXPECT_EQ(filterTexts(*dialog), t.filters);
            EXPECT_EQ(dialog->filterBox()->currentIndex(), 0);
            EXPECT_EQ(dialog->helpContext(), t.help);
            // Row 0 of the tree model is the single root node. It opens expanded, and the root is
            // the current folder.
            const QModelIndex top = dialog->treeModel()->index(0, 0);
            EXPECT_EQ(dialog->treeModel()->data(top, Qt::DisplayRole).toString(), QLatin1String(t.root));
            EXPECT_TRUE(dialog->treeView()->isExpanded(top));
            EXPECT_EQ(dialog->currentFolder(), dialog->tree());

            // Every type lists every folder; the files follow the type.
            const FolderInfo *tree = dialog->tree();
            // The folder count is the same for every type; only the file counts differ, because
            // the server and the dialog filter files by type.
            EXPECT_EQ(tree->folderCount(), 24u);
            EXPECT_TRUE(findFolder(*tree, QStringLiteral("Applications\\Metering\\Archive")));
            EXPECT_TRUE(findFolder(*tree, QString::fromUtf8("Files\\Kl\xC3\xA4ranlage")));
            EXPECT_TRUE(findFolder(*tree, QStringLiteral("Sync\\Config")));
            switch (t.type) {
            case 0:
                EXPECT_EQ(fileNames(findFolder(*tree, QStringLiteral("Applications\\Metering"))),
                          QStringList({"FLOWLOG.vsx", "METER.PSX"}));
                EXPECT_EQ(tree->fileCount(), 14u);
                break;
            case 1:
                EXPECT_EQ(fileNames(findFolder(*tree, QStringLiteral("Firmware\\T202"))),
                          QStringList({"MONITOR_1_1_0.BIN", "RUNTIME_2_3_0.BIN", "SYSTEM_1_23_4.BIN"}));
                EXPECT_EQ(tree->fileCount(), 8u);
                break;
            case 2:
                // The name too long for a listing is left out by the server.
                EXPECT_EQ(fileNames(findFolder(*tree, QStringLiteral("Files"))),
                          QStringList({"config.ini", "readme.txt"}));
                EXPECT_EQ(tree->fileCount(), 30u);
                break;
            default: EXPECT_EQ(tree->fileCount(), 0u);
            }

            // The root cannot be chosen with the mouse; a folder can.
            clickAt(dialog->treeView(), top);
            EXPECT_EQ(dialog->currentFolder(), dialog->tree());
            // The folder is chosen through the mouse, as the root could not be.
            clickFolder(*dialog, QLatin1String(t.folder));
            EXPECT_EQ(dialog->currentFolder()->path, QLatin1String(t.folder));
            // For the folder type the chosen path is the folder's own; for the others it is the
            // folder, a backslash and the file name.
            if (t.file) {
                clickFile(*dialog, QLatin1String(t.file));
                EXPECT_EQ(dialog->currentPath(), QLatin1String(t.folder) + QLatin1Char('\\') + QLatin1String(t.file));
            } else {
                EXPECT_EQ(dialog->currentPath(), QLatin1String(t.folder));
            }
            EXPECT_TRUE(dialog->okButton()->isEnabled());
            // The numbers as each protocol's wire form carries them.
            const SelectFileResult &chosen = dialog->choice();
            const std::vector<qint32> numbers{chosen.x1, chosen.x2, chosen.x3, chosen.x4};
            using Numbers = std::vector<qint32>;
            // The same file reports different numbers per protocol. At protocol 3 an application
            // gives 0, 0 where protocol 6 gives -1, -1, and its text is empty instead of "Meter".
            // Types 2 and 3 check no numbers.
            if (t.type == 0) {
                EXPECT_EQ(numbers, (protocol == 6 ? Numbers{-1, 166, -1, -1} : Numbers{-1, 166, 0, 0}));
                EXPECT_EQ(chosen.text, protocol == 6 ? QStringLiteral("Meter") : QString());
            } else if (t.type == 1) {
                EXPECT_EQ(numbers, (protocol == 6 ? Numbers{202, 0, 0x011704, 0} : Numbers{202, 0, 0, 0}));
            }
            // A picture is taken for each type, at protocol 6 only.
            if (protocol == 6)
                picture(dialog.get(), QLatin1String(t.screenshot));

            // The recorder lives for one iteration, so the help viewer is reset before the next
            // dialog opens. F1 reaches the dialog only once its window holds the focus, hence the
            // wait of up to 5000 ms before the key is sent.
            HelpRecorder help;
            QApplication::setActiveWindow(dialog.get());
            ASSERT_TRUE(waitUntil([&] { return QGuiApplication::focusWindow() == dialog->windowHandle(); }, 5000));
            QTest::keyClick(dialog.get(), Qt::Key_F1);
            EXPECT_EQ(help.contexts, std::vector<int>{t.help});
        }
    }
    // No message box came up for any type at either protocol.
    EXPECT_TRUE(prompts.messages.isEmpty());
}

// Each case compares both folders with the files expected. In the first case, target 0 with only
// system allowed keeps all three T5 files (target 5 is below 200) but only SYS.BIN in T202.
// ALL.BIN, which carries all three versions, is listed only when all three kinds are allowed.
// notes.txt is never listed. The help context follows the first allowed kind: system, then
// runtime, then monitor.
TEST_F(FileBrowserTest, FirmwareWithoutTargetAndOnlySystemKeepsEveryFileBelowTarget200)
{
    put("T5/SYS.BIN", firmware(5, "system=4.12"));
    put("T5/RT.BIN", firmware(5, "runtime=1.2.0"));
    put("T5/MON.BIN", firmware(5, "monitor=1.1.0"));
    put("T202/SYS.BIN", firmware(202, "system=1.23.4"));
    put("T202/RT.BIN", firmware(202, "runtime=2.3.0"));
    put("T202/MON.BIN", firmware(202, "monitor=1.1.0"));
    put("T202/ALL.BIN", firmware(202, "system=1.23.4 runtime=2.3.0 monitor=1.1.0"));
    put("T202/notes.txt");
    startServer();
    struct Case {
        SelectFileRequest request;
        QStringList t5, t202;
        int help;
    };
    const Case cases[] = {
        {{1, 0, true, false, false, {}},
         {"MON.BIN", "RT.BIN", "SYS.BIN"},
         {"SYS.BIN"},
         shell::help::kSelectSystemFirmware},
        {{1, 202, false, true, false, {}}, {}, {"RT.BIN"}, shell::help::kSelectRuntimeFirmware},
        {{1, 202, false, false, true, {}}, {}, {"MON.BIN"}, shell::help::kSelectMonitorFirmware},
        {{1, 0, true, true, true, {}},
         {"MON.BIN", "RT.BIN", "SYS.BIN"},
         {"ALL.BIN", "MON.BIN", "RT.BIN", "SYS.BIN"},
         shell::help::kSelectSystemFirmware},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE("target " + std::to_string(c.request.targetFilter) + " system " +
                     std::to_string(c.request.allowSystem) + " runtime " + std::to_string(c.request.allowRuntime));
        auto dialog = open(c.request);
        EXPECT_EQ(fileNames(findFolder(*dialog->tree(), QStringLiteral("T5"))), c.t5);
        EXPECT_EQ(fileNames(findFolder(*dialog->tree(), QStringLiteral("T202"))), c.t202);
        EXPECT_EQ(dialog->helpContext(), c.help);
        // After the folder is clicked, the list shows exactly the tree's files, since firmware has
        // only the one .BIN filter.
        clickFolder(*dialog, QStringLiteral("T202"));
        EXPECT_EQ(listed(*dialog), c.t202);
    }
}

// The filters for type 0 are, in order, all files, .VSX, .PSX and .TPC. The expected order, Gate,
// METER, PUMP, flow, puts upper case before lower case. notes.txt stays hidden even under "All
// files".
TEST_F(FileBrowserTest, TheFilterShowsExtensionsIgnoringCase)
{
    put("Apps/METER.PSX", application("1.66", "Meter"));
    put("Apps/flow.psx", application("3.02", "FlowLog"));
    put("Apps/PUMP.VSX", application("2.14", "PumpCtrl"));
    put("Apps/Gate.Tpc", application("1.05", "Gateway"));
    put("Apps/notes.txt");
    startServer();
    auto dialog = open({0, 0, true, true, true, {}});
    clickFolder(*dialog, QStringLiteral("Apps"));
    const QStringList all{"Gate.Tpc", "METER.PSX", "PUMP.VSX", "flow.psx"};
    EXPECT_EQ(listed(*dialog), all);
    const QStringList byFilter[] = {all, {"PUMP.VSX"}, {"METER.PSX", "flow.psx"}, {"Gate.Tpc"}};
    // The loop runs from 3 down to 0 because the box already stands at 0. Setting 0 first would
    // change nothing, so every step here is a real change of filter.
    for (int i = 3; i >= 0; --i) {
        dialog->filterBox()->setCurrentIndex(i);
        EXPECT_EQ(listed(*dialog), byFilter[i]) << i;
    }
    // A chosen file stays chosen while its filter shows it.
    dialog->filterBox()->setCurrentIndex(2);
    clickFile(*dialog, QStringLiteral("flow.psx"));
    EXPECT_TRUE(dialog->okButton()->isEnabled());
    EXPECT_EQ(dialog->choice().text, QStringLiteral("FlowLog"));
    EXPECT_EQ(dialog->choice().x2, 302);
    dialog->filterBox()->setCurrentIndex(1);
    EXPECT_FALSE(dialog->okButton()->isEnabled());
    dialog->filterBox()->setCurrentIndex(0);
    EXPECT_TRUE(dialog->okButton()->isEnabled());
    EXPECT_EQ(currentFileName(*dialog), QStringLiteral("flow.psx"));
    dialog->okButton()->click();
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    // The chosen path joins the folder and the file with a backslash.
    EXPECT_EQ(dialog->choice().path, QStringLiteral("Apps\\flow.psx"));
}

TEST_F(FileBrowserTest, APathOf190IsAcceptedAnd191IsRefused)
{
    // Each folder name is 60 characters, so the folder path is 60+1+60+1+60 = 182. Adding a
    // backslash and "F12.TXT" gives 190, and "F123.TXT" gives 191. The umlaut folder is also 60
    // characters but 61 UTF-8 bytes, so its F1.TXT path is 189 characters and 190 bytes.
    const std::string a(60, 'a'), b(60, 'b'), c(60, 'c'), umlaut = "\xC3\xA4" + std::string(59, 'c');
    put(a + "/" + b + "/" + c + "/F12.TXT");       // 190 characters
    put(a + "/" + b + "/" + c + "/F123.TXT");      // 191
    put(a + "/" + b + "/" + umlaut + "/F1.TXT");   // 189 characters, 190 bytes of UTF-8
    put(a + "/" + b + "/" + umlaut + "/F12.TXT");  // 190 characters, 191 bytes
    startServer();
    const QString folder = QString::fromStdString(a + "\\" + b + "\\" + c);
    const QString p190 = folder + QStringLiteral("\\F12.TXT");
    ASSERT_EQ(p190.size(), 190);
    const QStringList refused{"Select file|The path to the selected file is too long!"};

    auto dialog = open({2, 0, true, true, true, {}});
    clickFolder(*dialog, folder);
    EXPECT_EQ(listed(*dialog), QStringList({"F12.TXT", "F123.TXT"}));
    clickFile(*dialog, QStringLiteral("F12.TXT"));
    EXPECT_EQ(dialog->currentPath(), p190);
    EXPECT_TRUE(dialog->okButton()->isEnabled());
    EXPECT_TRUE(prompts.messages.isEmpty());

    // Refused: nothing chosen, the earlier choice stays marked and usable.
    clickFile(*dialog, QStringLiteral("F123.TXT"));
    EXPECT_EQ(prompts.messages, refused);
    EXPECT_EQ(prompts.messageIcons, QList<QMessageBox::Icon>({QMessageBox::Critical}));
    EXPECT_EQ(dialog->currentPath(), p190);
    EXPECT_EQ(currentFileName(*dialog), QStringLiteral("F12.TXT"));
    EXPECT_TRUE(dialog->okButton()->isEnabled());

    // A double click chooses and closes, unless the path is too long.
    clickFile(*dialog, QStringLiteral("F123.TXT"), true);
    EXPECT_GE(prompts.messages.size(), 2);
    EXPECT_TRUE(dialog->isVisible());
    clickFile(*dialog, QStringLiteral("F12.TXT"), true);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_EQ(dialog->choice().path, p190);

    // The limit counts the bytes the profile stores.
    prompts.messages.clear();
    dialog = open({2, 0, true, true, true, {}});
    const QString utf8Folder = QString::fromUtf8(a + "\\" + b + "\\" + umlaut);
    clickFolder(*dialog, utf8Folder);
    // Clicking a folder of the file type chooses nothing, so OK stays disabled.
    EXPECT_FALSE(dialog->okButton()->isEnabled());
    clickFile(*dialog, QStringLiteral("F12.TXT"));
    EXPECT_EQ(prompts.messages, refused);
    EXPECT_FALSE(dialog->okButton()->isEnabled());
    // With no earlier choice, the refused file leaves no current row.
    EXPECT_EQ(dialog->listView()->currentIndex().row(), -1);
    clickFile(*dialog, QStringLiteral("F1.TXT"));
    EXPECT_EQ(dialog->currentPath(), utf8Folder + QStringLiteral("\\F1.TXT"));
    EXPECT_TRUE(dialog->okButton()->isEnabled());
    // The 190-byte path is accepted without another message.
    EXPECT_EQ(prompts.messages, refused);
}

TEST_F(FileBrowserTest, AFolderBeyondTheRequestsLimitIsNotListed)
{
    // The folder's path has 190 characters; a request for one inside it would
    // carry those 190 only and list this folder again, below itself.
    const std::string deep = std::string(63, 'a') + "/" + std::string(63, 'b') + "/" + std::string(62, 'c');
    put(deep + "/C/D/F.TXT");
    put(deep + "/Z.TXT");
    startServer();
    for (const int type : {2, 3}) {
        auto dialog = open({type, 0, true, true, true, {}});
        // The store uses forward slashes; the tree's paths use backslashes.
        const QString deepPath = QString::fromStdString(deep).replace(QLatin1Char('/'), QLatin1Char('\\'));
        const FolderInfo *folder = findFolder(*dialog->tree(), deepPath);
        ASSERT_TRUE(folder);
        // C is known only as a name from the deep folder's listing. It is never listed itself, so
        // it has no count and no subfolders.
        ASSERT_EQ(folder->folders.size(), 1u);
        const FolderInfo &inside = *folder->folders[0];
        EXPECT_EQ(inside.name, QStringLiteral("C"));
        EXPECT_EQ(inside.count, 0);
        EXPECT_TRUE(inside.folders.empty());
        // Four listings: the root, the two folders above the deep one and the deep one itself.
        EXPECT_EQ(dialog->loader().listings(), 4);
        EXPECT_TRUE(prompts.messages.isEmpty());
        if (type == 3) {
            // Choosing C as a folder makes a 192-character path, which is refused. Choosing the
            // 190-character deep folder re-enables OK.
            clickFolder(*dialog, deepPath + QStringLiteral("\\C"));
            EXPECT_EQ(prompts.messages, QStringList({"Select file|The path to the selected file is too long!"}));
            EXPECT_FALSE(dialog->okButton()->isEnabled());
            clickFolder(*dialog, deepPath);
            EXPECT_TRUE(dialog->okButton()->isEnabled());
        }
    }
}

TEST_F(FileBrowserTest, TheInitialPathFoundAgainIsChosenAtOnce)
{
    ASSERT_EQ(sim::writeDemoTree(root()), "");
    startServer();
    struct Case {
        SelectFileRequest request;
        const char *folder;  // the folder shown at the start
        bool ok;
    };
    // A leading backslash names a file in the root, whose folder path is empty.
    const Case cases[] = {
        {{0, 0, true, true, true, "Applications\\Metering\\METER.PSX"}, "Applications\\Metering", true},
        {{1, 0, true, true, true, "Firmware\\T300\\Beta\\RUNTIME_2_4_1.BIN"}, "Firmware\\T300\\Beta", true},
        {{2, 0, true, true, true, "\\README.TXT"}, "", true},
        {{3, 0, true, true, true, "Sync\\Recipes"}, "Sync\\Recipes", true},
        // Not found: no backslash, a file that is not there, one the firmware
        // filter removed, the root as a folder.
        {{2, 0, true, true, true, "README.TXT"}, "", false},
        {{0, 0, true, true, true, "Applications\\Metering\\GONE.PSX"}, "", false},
        {{1, 0, true, false, false, "Firmware\\T300\\Beta\\RUNTIME_2_4_1.BIN"}, "", false},
        {{3, 0, true, true, true, ""}, "", false},
    };
    // Found paths are chosen at once with OK enabled. Missing ones leave the root as the current
    // folder and OK disabled.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.request.initialPath.toStdString());
        auto dialog = open(c.request);
        EXPECT_EQ(dialog->okButton()->isEnabled(), c.ok);
        EXPECT_EQ(dialog->currentFolder()->path, QLatin1String(c.folder));
        if (!c.ok)
            continue;
        // For the file types the current row is the file named after the last backslash.
        if (c.request.type != 3) {
            EXPECT_EQ(currentFileName(*dialog), c.request.initialPath.section(QLatin1Char('\\'), -1));
        }
        dialog->okButton()->click();
        EXPECT_EQ(dialog->result(), QDialog::Accepted);
        const SelectFileResult &chosen = dialog->choice();
        EXPECT_EQ(chosen.path, c.request.initialPath);
        // The numbers and text of the file found again go with it.
        if (c.request.type == 0) {
            EXPECT_EQ(chosen.text, QStringLiteral("Meter"));
            EXPECT_EQ(chosen.x2, 166);
        } else if (c.request.type == 1) {
            EXPECT_EQ((std::vector<qint32>{chosen.x1, chosen.x2}), (std::vector<qint32>{300, 0x020401}));
        }
    }
    EXPECT_TRUE(prompts.messages.isEmpty());
}

TEST_F(FileBrowserTest, TheLinkDroppingDuringTheLoadLeavesCancelUsable)
{
    for (int i = 0; i < 20; ++i)
        put("F" + std::to_string(i) + "/A.VSX", application("1.00", "A"));
    startServer();
    // Each listing takes a while; the server takes no logon after the drop.
    ASSERT_EQ(sim->command("delay 200").rfind("ok", 0), 0u);
    auto dialog = std::make_unique<CDlgSelectFile>(SelectFileRequest{0, 0, true, true, true, {}}, nullptr);
    dialog->show();
    // While the load runs, Cancel, OK and the tree are disabled.
    EXPECT_FALSE(dialog->cancelButton()->isEnabled());
    EXPECT_FALSE(dialog->okButton()->isEnabled());
    EXPECT_FALSE(dialog->treeView()->isEnabled());
    // The drop comes only after at least three listings, so it falls in the middle of the load.
    ASSERT_TRUE(waitUntil([&] { return dialog->loader().listings() >= 3; }));
    ASSERT_EQ(sim->command("refuse 1").rfind("ok", 0), 0u);
    ASSERT_EQ(sim->command("drop").rfind("ok", 0), 0u);

    ASSERT_TRUE(waitUntil([&] { return dialog->loadDone(); }));
    EXPECT_TRUE(dialog->cancelButton()->isEnabled());
    EXPECT_TRUE(dialog->filterBox()->isEnabled());
    EXPECT_TRUE(dialog->treeView()->isEnabled());
    EXPECT_TRUE(dialog->listView()->isEnabled());
    EXPECT_FALSE(dialog->okButton()->isEnabled());
    // The drop ends the load before all 20 folders have been listed, and Cancel can still be used.
    EXPECT_LT(dialog->tree()->fileCount(), 20u);
    picture(dialog.get(), QStringLiteral("file_browser_link_dropped"));
    dialog->cancelButton()->click();
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->result(), QDialog::Rejected);
}

TEST_F(FileBrowserTest, SelectServerFileReturnsTheChoiceOnOkAndNothingOnCancel)
{
    ASSERT_EQ(sim::writeDemoTree(root()), "");
    startServer();
    // The dialog runs modally; a timer plays the user.
    const auto play = [](bool ok) {
        auto *timer = new QTimer;
        QObject::connect(timer, &QTimer::timeout, [timer, ok] {
            auto *dialog = qobject_cast<CDlgSelectFile *>(QApplication::activeModalWidget());
            if (!dialog || !dialog->loadDone())
                return;
            timer->stop();
            timer->deleteLater();
            (ok ? dialog->okButton() : dialog->cancelButton())->click();
        });
        timer->start(20);
    };
    const SelectFileRequest request{1, 202, true, true, true, "Firmware\\T202\\MONITOR_1_1_0.BIN"};
    play(true);
    // The result is engaged on OK and empty on Cancel. The initial path is found again, so OK has
    // a choice to return.
    const std::optional<SelectFileResult> chosen = selectServerFile(nullptr, request);
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->path, request.initialPath);
    EXPECT_EQ((std::vector<qint32>{chosen->x1, chosen->x2, chosen->x3, chosen->x4}),
              (std::vector<qint32>{202, 0, 0, 0x010100}));
    play(false);
    EXPECT_FALSE(selectServerFile(nullptr, request));
}

// --- against stand-in listers ---------------------------------------------------------

TEST_F(FileBrowserTest, TheStatusLeavingLoggedOnStopsTheLoad)
{
    std::mutex m;
    std::condition_variable cv;
    bool release = false;
    std::atomic<int> calls{0};
    std::atomic<int> status{UPL_STATUS_LOGGED_ON};
    CDlgSelectFile::Options options;
    // The status is read through this function, so the test can change it while a load runs.
    options.status = [&] { return status.load(); };
    // The root (an empty path) reports folders A and B and returns their count. Any other path
    // blocks until released, so calls reaching 2 means the root and A have been asked for.
    options.lister = [&](void *context, uplFileEntryCallback entry, int, const char *path) -> int {
        ++calls;
        if (*path == 0) {  // the root: two folders
            entry(context, "A", -1, -1, -1, -1, "");
            entry(context, "B", -1, -1, -1, -1, "");
            return 2;
        }
        std::unique_lock guard(m);
        cv.wait(guard, [&] { return release; });  // a listing that hangs
        return 0;
    };
    auto dialog = std::make_unique<CDlgSelectFile>(SelectFileRequest{2, 0, true, true, true, {}}, nullptr, options);
    dialog->show();
    ASSERT_TRUE(waitUntil([&] { return calls.load() == 2; }));
    // Leaving the logged-on state ends the load while A's listing still hangs. The tree is left
    // with no folders and no count, and the loader's thread has not finished.
    status = UPL_STATUS_CONNECTING;
    ASSERT_TRUE(waitUntil([&] { return dialog->loadDone(); }));
    EXPECT_TRUE(dialog->cancelButton()->isEnabled());
    EXPECT_TRUE(dialog->treeView()->isEnabled());
    EXPECT_TRUE(dialog->listView()->isEnabled());
    EXPECT_TRUE(dialog->filterBox()->isEnabled());
    EXPECT_FALSE(dialog->okButton()->isEnabled());
    EXPECT_EQ(dialog->tree()->count, 0);
    EXPECT_TRUE(dialog->tree()->folders.empty());
    EXPECT_EQ(dialog->treeModel()->rowCount(dialog->treeModel()->index(0, 0)), 0);
    EXPECT_FALSE(dialog->loader().finished());
    {
        std::lock_guard guard(m);
        release = true;
    }
    cv.notify_all();
    dialog->cancelButton()->click();  // waits for the loader's thread
    EXPECT_EQ(dialog->result(), QDialog::Rejected);
    EXPECT_EQ(calls.load(), 2);  // "B" was never listed

    // Opened without a logon: nothing is listed, Cancel can be used.
    calls = 0;
    // The status is still CONNECTING, so the loader never starts and the lister is never called.
    dialog = open({2, 0, true, true, true, {}}, options);
    EXPECT_TRUE(dialog->cancelButton()->isEnabled());
    EXPECT_FALSE(dialog->okButton()->isEnabled());
    EXPECT_FALSE(dialog->loader().started());
    EXPECT_EQ(calls.load(), 0);
    EXPECT_TRUE(prompts.messages.isEmpty());
}

TEST_F(FileBrowserTest, AFolderWhoseEntriesDoNotAllArriveEndsTheLoadWithAMessage)
{
    CDlgSelectFile::Options options;
    options.status = [] { return int(UPL_STATUS_LOGGED_ON); };
    // The dialog waits this long for entries still missing from a folder's listing.
    options.entryLimit = std::chrono::milliseconds(200);
    options.lister = [](void *context, uplFileEntryCallback entry, int, const char *path) -> int {
        const std::string folder = path;
        if (folder.empty()) {
            entry(context, "A", -1, -1, -1, -1, "");
            entry(context, "B", -1, -1, -1, -1, "");
            entry(context, "C", -1, -1, -1, -1, "");
            return 3;
        }
        // B claims two entries but delivers one, so its listing waits the full entry limit and
        // then ends the load with a warning naming B.
        if (folder == "B") {
            entry(context, "B1.VSX", -1, 110, -1, -1, "B");
            return 2;  // the second entry never comes
        }
        // C is never asked for: the load ends at B, as the count of three listings (root, A, B)
        // shows.
        if (folder == "C")
            return UPL_RESULT_UNREACHABLE;
        entry(context, "A1.VSX", -1, 120, -1, -1, "A");
        return 1;
    };
    auto dialog = open({0, 0, true, true, true, {}}, options);
    // Although the message speaks of folders loaded before B, B's one arrived entry is kept and
    // can be chosen.
    EXPECT_EQ(prompts.messages, QStringList({"Select file|The folder \"B\" could not be loaded from the server. "
                                             "Only the folders loaded before it are shown."}));
    EXPECT_EQ(prompts.messageIcons, QList<QMessageBox::Icon>({QMessageBox::Warning}));
    EXPECT_TRUE(dialog->cancelButton()->isEnabled());
    EXPECT_TRUE(dialog->treeView()->isEnabled());
    EXPECT_EQ(dialog->loader().listings(), 3);
    // What arrived can be chosen.
    clickFolder(*dialog, QStringLiteral("B"));
    EXPECT_EQ(listed(*dialog), QStringList({"B1.VSX"}));
    clickFile(*dialog, QStringLiteral("B1.VSX"));
    EXPECT_TRUE(dialog->okButton()->isEnabled());
    picture(dialog.get(), QStringLiteral("file_browser_incomplete"));
    dialog->okButton()->click();
    EXPECT_EQ(dialog->choice().path, QStringLiteral("B\\B1.VSX"));
    // The number passed to the lister for B1.VSX comes back in the choice.
    EXPECT_EQ(dialog->choice().x2, 110);
}

}  // namespace
}  // namespace upl::files
