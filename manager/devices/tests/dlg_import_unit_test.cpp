// The import dialog and the error list: the dialog's fields, its messages in
// order, the one batch it hands over, the error list, and the import end to
// end against the simulator through the real libraries.
#include "devices/dlg_import_unit.h"
#include "devices/dlg_show_error.h"

#include "model/document.h"
#include "model/tests/model_test_support.h"
#include "shell/app.h"
#include "shell/help.h"
#include "shell/main_frame.h"

#include "shell_test_support.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cstring>
#include <deque>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace upl::devices {
namespace {

using shell::test::waitUntil;

// Answers the messages and the file-open dialog, recording them.
class ImportPrompts final : public shell::Prompts {
public:
    // Installs itself as the prompt handler while it lives and removes itself after.
    ImportPrompts() { shell::setPrompts(this); }
    ~ImportPrompts() override { shell::setPrompts(nullptr); }

    bool askYesNo(QWidget *, const QString &title, const QString &text) override
    {
        // Questions are recorded with an "ask " prefix and always answered yes.
        messages.push_back(QStringLiteral("ask ") + title + QLatin1Char('|') + text);
        return true;
    }
    void tell(QWidget *, const QString &title, const QString &text, QMessageBox::Icon icon) override
    {
        messages.push_back(title + QLatin1Char('|') + text);
        icons.push_back(icon);
    }
    QString saveFileName(QWidget *, const QString &, const QString &, const QString &) override { return {}; }
    // Each open dialog is recorded as "filter|suffix"; the next queued path is returned, or an
    // empty string, which counts as cancelled, once the queue is empty.
    QString openFileName(QWidget *, const QString &filter, const QString &defaultSuffix) override
    {
        openDialogs.push_back(filter + QLatin1Char('|') + defaultSuffix);
        if (openPaths.empty())
            return {};
        QString path = openPaths.front();
        openPaths.pop_front();
        return path;
    }

    QStringList messages;  // "title|text"
    std::vector<QMessageBox::Icon> icons;
    QStringList openDialogs;  // "filter|suffix"
    std::deque<QString> openPaths;
};

// What the dialog handed to the server.
struct ImportCall {
    // -1 shows that the call never set it; the units are copied out of the array passed in.
    int overwrite = -1;
    std::vector<uplImportUnit> units;
};
// At namespace scope because the hook takes the plain function recordImport, which cannot capture
// a fixture.
std::vector<ImportCall> calls;
int recordImport(uint8_t overwrite, int count, const uplImportUnit *units)
{
    // Copies count records starting at units and reports 0.
    calls.push_back({overwrite, std::vector<uplImportUnit>(units, units + count)});
    return 0;
}

// An entry of the batch, copied out of its packed record.
struct Entry {
    quint32 serial;
    quint32 profile;
    int enable;
    std::string comment;
    // The defaulted == compares all four fields, and << lets gtest print an entry when the lists
    // differ.
    friend bool operator==(const Entry &, const Entry &) = default;
    friend std::ostream &operator<<(std::ostream &os, const Entry &e)
    {
        return os << "{" << e.serial << ", " << e.profile << ", " << e.enable << ", \"" << e.comment << "\"}";
    }
};
std::vector<Entry> entriesOf(const ImportCall &call)
{
    std::vector<Entry> entries;
    for (const uplImportUnit &u : call.units)
        entries.push_back(
            {u.serial, u.profile, u.enable, std::string(u.comment, strnlen(u.comment, sizeof u.comment))});
    return entries;
}

// Runs `inspect` on the error list once it is shown, then closes it.
void whenErrorListShows(const std::function<void(CDlgShowError &)> &inspect)
{
    // inspect is captured by value because the lambda runs after this function returns; accept()
    // closes the modal list so the click that opened it returns.
    QTimer::singleShot(0, [inspect] {
        auto *list = qobject_cast<CDlgShowError *>(QApplication::activeModalWidget());
        if (!list) {
            ADD_FAILURE() << "no error list";
            return;
        }
        inspect(*list);
        list->accept();
    });
}

class ImportDialogTest : public testing::Test {
protected:
    void SetUp() override
    {
        // calls is reset and the dialog's import routed through recordImport; TearDown removes the
        // hook. Profiles go in as 3, 1, 2, so the list order checked below comes from sorting.
        calls.clear();
        CDlgImportUnit::setImportCall(&recordImport);
        const std::pair<quint32, const char *> profiles[] = {{3, "Substation"}, {1, "gates"}, {2, "Analyzers"}};
        for (const auto &[id, name] : profiles)
            doc.updateProfile(model::test::makeProfile(id, name));
    }
    void TearDown() override { CDlgImportUnit::setImportCall(nullptr); }

    QString writeFile(const QString &name, const QByteArray &bytes)
    {
        // Files go in their own folder, apart from the document's data folder.
        const QString path = folder.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }
    // The dialog shown with a profile and a file chosen through "...".
    void choose(CDlgImportUnit &dialog, const QString &profile, const QString &path)
    {
        // findText matches exactly; the queued path is what the faked open dialog returns for the
        // "..." click.
        dialog.profileList()->setCurrentIndex(dialog.profileList()->findText(profile));
        prompts.openPaths.push_back(path);
        QTest::mouseClick(dialog.browseButton(), Qt::LeftButton);
    }

    // data is declared before doc, which is built on its path.
    QTemporaryDir data;
    QTemporaryDir folder;
    model::CUPLManagerDoc doc{data.path()};
    ImportPrompts prompts;
};

TEST_F(ImportDialogTest, FieldsAtFirst)
{
    CDlgImportUnit dialog(doc, nullptr);
    EXPECT_EQ(dialog.windowTitle(), "Import devices");
    EXPECT_TRUE(dialog.fileEdit()->isReadOnly());
    EXPECT_TRUE(dialog.fileEdit()->text().isEmpty());
    EXPECT_EQ(dialog.profileList()->currentIndex(), -1);
    QStringList names;
    std::vector<quint32> ids;
    for (int i = 0; i < dialog.profileList()->count(); ++i) {
        names.push_back(dialog.profileList()->itemText(i));
        ids.push_back(dialog.profileList()->itemData(i).toUInt());
    }
    // Sorted by name without regard to case; each row keeps its profile's id in the item data: 2,
    // 1, 3.
    EXPECT_EQ(names, QStringList({"Analyzers", "gates", "Substation"}));
    EXPECT_EQ(ids, std::vector<quint32>({2, 1, 3}));
    EXPECT_FALSE(dialog.overwriteBox()->isChecked());
    EXPECT_EQ(dialog.overwriteBox()->text(), "Overwrite existing device");
    EXPECT_EQ(dialog.importButton()->text(), "Import...");
    EXPECT_TRUE(dialog.importButton()->isDefault());
    EXPECT_EQ(dialog.cancelButton()->text(), "Cancel");

    // "..." cancelled keeps the field empty; chosen, it shows the path.
    QTest::mouseClick(dialog.browseButton(), Qt::LeftButton);
    EXPECT_TRUE(dialog.filePath().isEmpty());
    const QString path = writeFile("fleet.txt", "100000001\r\n");
    prompts.openPaths.push_back(path);
    QTest::mouseClick(dialog.browseButton(), Qt::LeftButton);
    EXPECT_EQ(dialog.filePath(), path);
    // The field shows the path with native separators, while filePath() keeps it as given.
    EXPECT_EQ(dialog.fileEdit()->text(), QDir::toNativeSeparators(path));
    ASSERT_EQ(prompts.openDialogs.size(), 2);
    // Both dialogs are recorded; the first shows the filter and default suffix.
    EXPECT_EQ(prompts.openDialogs[0], "Text files (*.TXT *.txt);;All files (*)|txt");

    // A row is chosen only for the screenshot.
    dialog.profileList()->setCurrentIndex(1);
    dialog.show();
    shell::test::screenshot(&dialog, "import-dialog");
}

TEST_F(ImportDialogTest, MessagesComeInOrderAndOnlyTheFirstTwoKeepTheDialogOpen)
{
    CDlgImportUnit dialog(doc, nullptr);
    dialog.show();

    // With nothing chosen, the profile is asked for first.
    QTest::mouseClick(dialog.importButton(), Qt::LeftButton);
    EXPECT_EQ(prompts.messages, QStringList({"Device profile|Please select a profile"}));
    EXPECT_EQ(dialog.focusWidget(), dialog.profileList());
    EXPECT_TRUE(dialog.isVisible());

    dialog.profileList()->setCurrentIndex(0);
    QTest::mouseClick(dialog.importButton(), Qt::LeftButton);
    // With a profile but no file, the file is asked for and focus moves to "...".
    EXPECT_EQ(prompts.messages.last(), "File|Please select an import file");
    EXPECT_EQ(dialog.focusWidget(), dialog.browseButton());
    EXPECT_TRUE(dialog.isVisible());
    // Both refusals so far are warnings and leave the dialog open.
    EXPECT_EQ(prompts.icons, std::vector<QMessageBox::Icon>({QMessageBox::Warning, QMessageBox::Warning}));

    // A file that went away after it was chosen.
    const QString gone = writeFile("gone.txt", "100000001\r\n");
    choose(dialog, "gates", gone);
    QFile::remove(gone);
    // A file missing at import time gives a critical message and closes the dialog without any
    // call.
    QTest::mouseClick(dialog.importButton(), Qt::LeftButton);
    EXPECT_EQ(prompts.messages.last(), "Import devices|File not found");
    EXPECT_EQ(prompts.icons.back(), QMessageBox::Critical);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_TRUE(calls.empty());

    // Something there that cannot be opened as a file.
    CDlgImportUnit again(doc, nullptr);
    again.show();
    // The folder's own path is chosen as the file: it exists but cannot be opened as one.
    choose(again, "gates", folder.path());
    QTest::mouseClick(again.importButton(), Qt::LeftButton);
    EXPECT_EQ(prompts.messages.last(), "Import devices|Could not open file");
    EXPECT_EQ(prompts.icons.back(), QMessageBox::Critical);
    EXPECT_FALSE(again.isVisible());
    // Four messages in all, one per refusal, and still no call.
    EXPECT_EQ(prompts.messages.size(), 4);
    EXPECT_TRUE(calls.empty());
}

TEST_F(ImportDialogTest, EveryDeviceGoesInOneCallInFileOrder)
{
    for (const bool overwrite : {false, true}) {
        SCOPED_TRACE(overwrite);
        calls.clear();
        CDlgImportUnit dialog(doc, nullptr);
        dialog.show();
        // Lines ending in LF alone, a profile named in another case, the last
        // line without line end.
        choose(dialog, "Substation",
               writeFile("fleet.txt",
                         "300000003,\"GATES\",disable,\"Mast 4, left\"\n100000001\n"
                         "200000002,,,\"Gr\xC3\xBC\xC3\x9F"
                         "e\""));
        dialog.overwriteBox()->setChecked(overwrite);
        QTest::mouseClick(dialog.importButton(), Qt::LeftButton);
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_TRUE(prompts.messages.isEmpty());
        ASSERT_EQ(calls.size(), 1u);
        // Overwrite arrives as 1 or 0.
        EXPECT_EQ(calls[0].overwrite, overwrite ? 1 : 0);
        // "GATES" matches the profile "gates" (id 1) regardless of case; lines without a profile
        // take the chosen Substation (3); "disable" gives enable 0 and an empty flag gives 1; the
        // UTF-8 comment passes byte for byte.
        EXPECT_EQ(entriesOf(calls[0]), std::vector<Entry>({
                                           {300000003, 1, 0, "Mast 4, left"},
                                           {100000001, 3, 1, ""},
                                           {200000002, 3, 1,
                                            "Gr\xC3\xBC\xC3\x9F"
                                            "e"},
                                       }));
    }

    // An empty file sends nothing and closes.
    calls.clear();
    CDlgImportUnit dialog(doc, nullptr);
    dialog.show();
    // An empty file ends the import with neither a call nor a message.
    choose(dialog, "gates", writeFile("empty.txt", ""));
    QTest::mouseClick(dialog.importButton(), Qt::LeftButton);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_TRUE(calls.empty());
    EXPECT_TRUE(prompts.messages.isEmpty());
}

TEST_F(ImportDialogTest, AnyFaultyLineShowsEveryErrorAndImportsNothing)
{
    CDlgImportUnit dialog(doc, nullptr);
    dialog.show();
    const QByteArray longSerial(300, '7');
    choose(dialog, "gates",
           writeFile("faulty.txt", "100000001\r\n\r\n100000003,\"Nobody\"\r\n100000004,,maybe\r\n" + longSerial +
                                       "\r\n100000006,,,\"" + QByteArray(101, 'x') + "\"\r\n100000007\r\n"));
    QStringList shown;
    QString title;
    whenErrorListShows([&](CDlgShowError &list) {
        title = list.windowTitle();
        shown = list.lines();
        // The list scrolls to the end of its widest line.
        QListView *view = list.list();
        EXPECT_TRUE(view->uniformItemSizes());
        EXPECT_GE(view->horizontalScrollBar()->maximum() + view->viewport()->width(),
                  view->fontMetrics().horizontalAdvance(shown[2]));
        shell::test::screenshot(&list, "import-errors");
    });
    // The click opens the error list modally; whenErrorListShows closes it, and then the click
    // returns.
    QTest::mouseClick(dialog.importButton(), Qt::LeftButton);
    EXPECT_EQ(title, "Import devices, errors");
    EXPECT_EQ(shown, QStringList({
                         "Line 2: [] is not a legal device serial number",
                         "Line 3: Unknown profile",
                         "Line 4: Unknown enable flag",
                         "Line 5: [" + QString(longSerial) + "] is not a legal device serial number",
                         "Line 6: Comment too long",
                     }));
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_TRUE(calls.empty());
    EXPECT_TRUE(prompts.messages.isEmpty());
}

TEST_F(ImportDialogTest, ErrorListKeepsItsOrderAndTakesItsTitle)
{
    // An empty title gives "Errors"; the lines keep their given order, unsorted.
    CDlgShowError plain(nullptr, QString(), {"b", "a"});
    EXPECT_EQ(plain.windowTitle(), "Errors");
    EXPECT_EQ(plain.lines(), QStringList({"b", "a"}));

    // A long list opens without a widget per line.
    QStringList many;
    for (int i = 1; i <= 200000; ++i)
        many.push_back(QStringLiteral("Line %1: Unknown profile").arg(i));
    CDlgShowError list(nullptr, "Import devices, errors", many);
    list.show();
    (void)list.grab();
    EXPECT_EQ(list.windowTitle(), "Import devices, errors");
    // The model holds all 200000 lines, and the list can scroll.
    EXPECT_EQ(list.list()->model()->rowCount(), 200000);
    EXPECT_GT(list.list()->verticalScrollBar()->maximum(), 0);
    list.list()->scrollToBottom();
    shell::test::screenshot(&list, "import-errors-many");
}

struct HelpRecorder : shell::HelpViewer {
    void showHelp(QWidget *, int context) override { contexts.push_back(context); }
    std::vector<int> contexts;
};

TEST_F(ImportDialogTest, F1OpensTheImportHelp)
{
    HelpRecorder help;
    // Installed by hand and removed before the check, so the global viewer never points at the
    // recorder after it is gone.
    shell::setHelpViewer(&help);
    CDlgImportUnit dialog(doc, nullptr);
    dialog.show();
    dialog.activateWindow();
    // The key reaches the dialog only once it is the active window.
    ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == &dialog; }, 5000));
    QTest::keyClick(&dialog, Qt::Key_F1);
    shell::setHelpViewer(nullptr);
    EXPECT_EQ(help.contexts, std::vector<int>{shell::help::kImport});
}

// --- against the simulator through the real libraries ---

class ImportEndToEndTest : public testing::Test {
protected:
    // Settings from earlier tests are cleared before each run.
    void SetUp() override { shell::test::clearSettings(); }

    QString writeFile(const QByteArray &bytes)
    {
        const QString path = folder.filePath("import.txt");
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        return path;
    }
    // Drives the dialog through its own methods rather than clicks: browse() takes the queued path
    // and accept() runs the import; the ASSERT only leaves this helper.
    void runImport(model::CUPLManagerDoc &doc, QWidget *parent, const QString &profile, const QString &path,
                   bool overwrite)
    {
        CDlgImportUnit dialog(doc, parent);
        dialog.show();
        dialog.profileList()->setCurrentIndex(dialog.profileList()->findText(profile));
        ASSERT_GE(dialog.profileList()->currentIndex(), 0) << profile.toStdString();
        prompts.openPaths.push_back(path);
        dialog.browse();
        dialog.overwriteBox()->setChecked(overwrite);
        dialog.accept();
        EXPECT_FALSE(dialog.isVisible());
    }

    ImportPrompts prompts;
    QTemporaryDir data;
    QTemporaryDir folder;
};

TEST_F(ImportEndToEndTest, DevicesArriveWithTheirProfilesFlagsAndComments)
{
    // The simulator starts with 20 devices, the count waited for below.
    auto sim = shell::test::startSimulator(20);
    shell::test::storeLogin(sim->port(), "QZX", 1);
    shell::CUPLManagerApp app(data.path());
    ASSERT_TRUE(app.initInstance({"uplManager"}));
    model::CUPLManagerDoc &doc = *app.document();
    const std::vector<sim::Profile> profiles = sim->profiles();
    ASSERT_GE(profiles.size(), 2u);
    // The document fills from the server asynchronously, so the test waits until every profile and
    // all 20 devices have arrived.
    ASSERT_TRUE(waitUntil([&] { return doc.profileCount() == profiles.size() && doc.deviceCount() == 20; }));

    const sim::Profile &first = profiles[0];
    const sim::Profile &second = profiles[1];
    const QString firstName = QString::fromStdString(first.name);
    const QString secondName = QString::fromStdString(second.name);
    const sim::DeviceSnapshot existing = sim->devices().front();
    // The serial is padded with zeros to nine digits for the file line.
    const QByteArray existingSerial = QByteArray::number(existing.serial).rightJustified(9, '0');

    // Overwrite off: the new devices come, the existing one stays as it was.
    const QByteArray file = "900000001,\"" + secondName.toUpper().toUtf8() + "\",disable,\"Mast 4, \xC3\xA4ußen\"\r\n" +
                            "900000002\r\n" + existingSerial + ",\"" + secondName.toUtf8() + "\",,\"replaced\"\r\n";
    // The first profile is the chosen default; device 900000001 names the second in upper case and
    // "disable" sets its flag, while the existing device's line is skipped because overwrite is
    // off.
    runImport(doc, app.mainFrame(), firstName, writeFile(file), false);
    // Two new devices on top of the 20.
    ASSERT_TRUE(waitUntil([&] { return doc.deviceCount() == 22; }));
    model::tdefUnitInfo device;
    ASSERT_EQ(doc.deviceBySerial(900000001, device), model::lookup_result::Found);
    EXPECT_EQ(device.profileId, second.id);
    // 0x10000 is the bit the "disable" flag sets in the device flags.
    EXPECT_EQ(device.flags & 0x10000u, 0x10000u);
    EXPECT_EQ(device.comment, QString::fromUtf8("Mast 4, \xC3\xA4ußen"));
    ASSERT_EQ(doc.deviceBySerial(900000002, device), model::lookup_result::Found);
    EXPECT_EQ(device.profileId, first.id);
    EXPECT_EQ(device.flags & 0x10000u, 0u);
    EXPECT_TRUE(device.comment.isEmpty());
    ASSERT_EQ(doc.deviceBySerial(existing.serial, device), model::lookup_result::Found);
    EXPECT_EQ(device.profileId, existing.profile);
    // The existing device keeps its original profile and comment.
    EXPECT_EQ(device.comment.toStdString(), existing.comment);

    // Overwrite on: the existing device takes the file's values.
    const QByteArray again = existingSerial + ",\"" + secondName.toUtf8() + "\",DISABLE,\"replaced\"\r\n";
    runImport(doc, app.mainFrame(), firstName, writeFile(again), true);
    // The change arrives asynchronously, so the test waits for the new comment.
    ASSERT_TRUE(waitUntil([&] {
        return doc.deviceBySerial(existing.serial, device) == model::lookup_result::Found &&
               device.comment == "replaced";
    }));
    EXPECT_EQ(device.profileId, second.id);
    EXPECT_EQ(device.flags & 0x10000u, 0x10000u);
    // Overwriting adds no device to the 22.
    EXPECT_EQ(doc.deviceCount(), 22u);
    EXPECT_TRUE(prompts.messages.isEmpty()) << prompts.messages.join('\n').toStdString();
    app.shutDown();
}

}  // namespace
}  // namespace upl::devices
