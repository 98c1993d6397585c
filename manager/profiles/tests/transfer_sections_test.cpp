// The profile editor's transfer list and detail group on the offscreen
// platform, with a file browser that answers as told: the entries of each
// target family, the inputs each kind shows and enables, the browse buttons,
// the destination list, "Clear" with its question, and what reaches the
// editor's state.
#include "profiles/transfer_sections.h"

#include "model/profile_transfers.h"

#include "shell_test_support.h"

#include <uplapi.h>

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <deque>
#include <optional>
#include <vector>

namespace upl::profiles {
namespace {

using model::TransferKind;
using shell::test::FakePrompts;
using shell::test::waitUntil;

// kOn is the bit that marks a transfer section as switched on in its flags.
constexpr quint32 kOn = UPL_SECTION_ENABLED;

// Answers each browse with the next queued result (Cancel when none is
// left) and keeps the requests.
struct FakeBrowser {
    // Each browse pops the front result. A queued nullopt answers Cancel, and so does an empty
    // queue.
    std::deque<std::optional<BrowseResult>> results;
    // Each request the sections made, in order, for the tests to inspect.
    std::vector<BrowseRequest> requests;

    // The returned function captures this object. The fixture declares the browser before the
    // sections, so the browser outlives them.
    FileBrowser function()
    {
        return [this](QWidget *, const BrowseRequest &request) -> std::optional<BrowseResult> {
            requests.push_back(request);
            if (results.empty())
                return std::nullopt;
            std::optional<BrowseResult> result = results.front();
            results.pop_front();
            return result;
        };
    }
};

// Types text key by key, also letters beyond ASCII.
void type(QWidget *edit, const QString &text)
{
    // Each character goes as its own key event that carries only its text, with no key code.
    // Characters that have no Qt key still get inserted this way.
    for (const QChar c : text)
        QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

// Only the path is set; every other field keeps its default.
BrowseResult pathOnly(const QString &path)
{
    BrowseResult r;
    r.path = path;
    return r;
}

// The arguments come in the order target, system, runtime, monitor, but system is stored in x3 and
// runtime in x2. With (…, 102, 166, 120, 0), the test later expects system version 166 and runtime
// version 120.
BrowseResult firmwareFile(const QString &path, qint32 target, qint32 system, qint32 runtime, qint32 monitor)
{
    BrowseResult r;
    r.path = path;
    r.x1 = target;
    r.x2 = runtime;
    r.x3 = system;
    r.x4 = monitor;
    return r;
}

// An existing profile of target 250 with a system and a monitor firmware
// transfer, a file transfer to "B:" and a folder.
model::tdefProfile newerProfile()
{
    model::tdefProfile p;
    p.id = 4;
    p.name = QStringLiteral("Fleet");
    p.flags = UPL_PROFILE_FLAG_SYSTEM | UPL_PROFILE_FLAG_FILE | UPL_PROFILE_FLAG_SYSTEM_ONLY_NEWER;
    // The versions are packed two hex digits per part: 0x020107 shows as "2.01.07" and 0x010300 as
    // "1.03.00".
    p.system = {QStringLiteral("\\Firmware\\n250\\sys_2_01_07.bin"), kOn, 250, 0x020107, 0x010300, 0};
    p.system.newerSystem = 0x020000;
    p.monitor = {
        QStringLiteral("\\Firmware\\n250\\mon_1_04_00.bin"), kOn | UPL_SECTION_ONLY_OLDER, 250, 0, 0, 0x010400};
    p.fileSource = QStringLiteral("\\Files\\config.dat");
    p.fileDest = QStringLiteral("B:");
    p.folderSource = QStringLiteral("\\Folders\\maps");
    p.folderFlags = kOn | UPL_SECTION_REMOVE_AFTER_TRANSFER;
    // A media of 1 selects the list's second destination for the folder.
    p.folderMedia = 1;
    return p;
}

// The browser is installed before any test runs, and the widget is made at least 620 pixels wide
// for the screenshots.
class TransferSectionsTest : public testing::Test {
protected:
    void open(const model::tdefProfile &profile)
    {
        // The sections widget holds the state it was built with, so the new profile only appears
        // after reload(). Clearing the spy makes each test count changes from the opened state.
        state = model::openProfileEditor(profile);
        sections.reload();
        sections.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&sections));
        changes.clear();
    }

    // Each top-level entry is rendered as "text=on" or "text=off", in list order, so a whole list
    // compares as one string list.
    QStringList entries() const
    {
        QStringList out;
        const QTreeWidget *list = sections.transferList();
        for (int i = 0; i < list->topLevelItemCount(); ++i) {
            const QTreeWidgetItem *item = list->topLevelItem(i);
            out.push_back(item->text(0) +
                          (item->checkState(0) == Qt::Checked ? QStringLiteral("=on") : QStringLiteral("=off")));
        }
        return out;
    }

    QTreeWidgetItem *entry(const QString &text) const
    {
        const QList<QTreeWidgetItem *> found = sections.transferList()->findItems(text, Qt::MatchExactly);
        return found.isEmpty() ? nullptr : found.front();
    }

    // The text of the selected entry, whose inputs the detail group shows.
    QString selected() const
    {
        const QTreeWidgetItem *item = sections.transferList()->currentItem();
        return item ? item->text(0) : QString();
    }

    template <typename T>
    T *input(const char *name) const
    {
        // A missing child records a failure but still returns nullptr, so callers such as usable()
        // must check the pointer.
        T *widget = sections.findChild<T *>(QLatin1StringView(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }

    // Whether the input can take input now: shown and enabled.
    bool usable(const char *name) const
    {
        const QWidget *w = input<QWidget>(name);
        return w && w->isVisible() && w->isEnabled();
    }

    void check(const QString &text, bool on)
    {
        QTreeWidgetItem *item = entry(text);
        ASSERT_NE(item, nullptr) << text.toStdString();
        item->setCheckState(0, on ? Qt::Checked : Qt::Unchecked);
    }

    void click(const char *name)
    {
        auto *button = input<QAbstractButton>(name);
        // An ASSERT in a void helper only leaves the helper; the calling test carries on.
        ASSERT_TRUE(button && button->isVisible()) << name;
        // A check box takes clicks on its box and text only: near its left edge.
        QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(qMin(8, button->width() / 2), button->height() / 2));
    }

    // Opens the list's context menu on an entry and picks "Clear" from it.
    void clearFromMenu(const QString &text)
    {
        QTreeWidget *list = sections.transferList();
        const QRect row = list->visualItemRect(entry(text));
        bool picked = false;
        // The timer is started before the event is sent so that it can fire while the menu is
        // open. It stops itself once it finds the popup, triggers the menu's single action and
        // closes it.
        QTimer picker;
        picker.setInterval(10);
        QObject::connect(&picker, &QTimer::timeout, [&] {
            auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            if (!menu)
                return;
            picker.stop();
            // This ASSERT only returns from the lambda; the missing pick is then reported by the
            // check after sendEvent.
            ASSERT_EQ(menu->actions().size(), 1);
            EXPECT_EQ(menu->actions().front()->text(), QStringLiteral("Clear"));
            picked = true;
            menu->actions().front()->trigger();
            menu->close();
        });
        picker.start();
        // The event is placed at the centre of the entry's row, in viewport coordinates and their
        // global counterpart.
        QContextMenuEvent event(QContextMenuEvent::Mouse, row.center(), list->viewport()->mapToGlobal(row.center()));
        QCoreApplication::sendEvent(list->viewport(), &event);
        // Stopping the timer again keeps it from firing later when no menu ever appeared.
        picker.stop();
        EXPECT_TRUE(picked) << "no menu on " << text.toStdString();
    }

    void screenshot(const char *name) { shell::test::screenshot(&sections, QLatin1StringView(name)); }

    FakePrompts prompts;
    FakeBrowser browser;
    // The state is declared before the sections, which are built from it, and starts as an empty
    // new profile.
    model::ProfileEditorState state = model::openProfileEditor({});
    CTransferSections sections{state};
    QSignalSpy changes{&sections, &CTransferSections::changed};

    TransferSectionsTest()
    {
        sections.setFileBrowser(browser.function());
        sections.resize(sections.sizeHint().expandedTo(QSize(620, 0)));
    }
};

// A new profile has no section on. The single column's header text exists but is hidden, and the
// first entry is selected.
TEST_F(TransferSectionsTest, NewProfileListsSixEntriesInOneHiddenColumn)
{
    open({});
    QTreeWidget *list = sections.transferList();
    EXPECT_EQ(list->columnCount(), 1);
    EXPECT_TRUE(list->isHeaderHidden());
    EXPECT_EQ(list->headerItem()->text(0), QStringLiteral("Great"));
    EXPECT_EQ(entries(), (QStringList{"Application=off", "File transfer=off", "Directory synchronization=off",
                                      "Runtime firmware=off", "System firmware=off", "Monitor firmware=off"}));
    EXPECT_EQ(selected(), QStringLiteral("Application"));
    EXPECT_EQ(input<QGroupBox>("detailGroup")->title(), QStringLiteral("Application"));
    // Nothing is on: every input of the application is disabled.
    for (const char *name :
         {"appBrowse", "appName", "appVersion", "appDowngrade", "appOnlyNewer", "appOnlyOlder", "appNewer", "appOlder"})
        EXPECT_FALSE(usable(name)) << name;
    // With nothing on, "Target default" cannot be chosen.
    EXPECT_EQ(model::targetDefaultState(state).enabled, false);
    screenshot("transfer_sections_new_profile");
}

// A runtime firmware file of the older family: three entries, the file in
// the checked "Firmware" entry, "Target default" names its target.
TEST_F(TransferSectionsTest, OlderFamilyFirmwareReducesTheListToThree)
{
    open({});
    sections.showKind(int(TransferKind::Runtime));
    check(QStringLiteral("Runtime firmware"), true);
    // Checking the entry sets the runtime section's on bit and emits exactly one change.
    EXPECT_TRUE(state.profile.runtime.flags & kOn);
    EXPECT_EQ(changes.size(), 1);
    EXPECT_TRUE(usable("firmwareBrowse"));
    EXPECT_FALSE(model::targetDefaultState(state).enabled);  // on, but without a file

    // The queued file has target 102, system 166 and runtime 120.
    browser.results.push_back(firmwareFile(QStringLiteral("\\Firmware\\l102\\fw_1_66.bin"), 102, 166, 120, 0));
    click("firmwareBrowse");
    ASSERT_EQ(browser.requests.size(), 1u);
    const BrowseRequest &request = browser.requests.front();
    // Type 1 is the firmware browse. It has no target filter yet, allows only runtime firmware and
    // starts without a path because the section has no file.
    EXPECT_EQ(request.type, 1);
    EXPECT_EQ(request.targetFilter, 0u);
    EXPECT_FALSE(request.allowSystem);
    EXPECT_TRUE(request.allowRuntime);
    EXPECT_FALSE(request.allowMonitor);
    EXPECT_EQ(request.initialPath, QString());

    // The chosen file moves the editor to the three-entry list. The file lands in the system
    // section under the single "Firmware" entry.
    EXPECT_EQ(entries(), (QStringList{"Application=off", "File transfer=off", "Firmware=on"}));
    EXPECT_EQ(selected(), QStringLiteral("Firmware"));
    EXPECT_EQ(state.target, 102u);
    EXPECT_EQ(state.profile.system.file, QStringLiteral("\\Firmware\\l102\\fw_1_66.bin"));
    EXPECT_EQ(state.profile.system.systemVersion, 166u);
    EXPECT_EQ(state.profile.system.runtimeVersion, 120u);
    EXPECT_FALSE(state.profile.runtime.flags & kOn);  // no entry shows it any more
    // Two changes: one from the check and one from the browse.
    EXPECT_EQ(changes.size(), 2);
    EXPECT_EQ(input<QLineEdit>("firmwareFile")->text(), QStringLiteral("\\Firmware\\l102\\fw_1_66.bin"));
    EXPECT_EQ(input<QLineEdit>("target")->text(), QStringLiteral("TARVO L102"));
    // This family shows its versions with two parts: 166 as "1.66" and 120 as "1.20".
    EXPECT_EQ(input<QLineEdit>("system")->text(), QStringLiteral("1.66"));
    EXPECT_EQ(input<QLineEdit>("runtime")->text(), QStringLiteral("1.20"));
    EXPECT_EQ(input<QLineEdit>("monitor")->text(), QString());
    EXPECT_TRUE(input<QLineEdit>("target")->isReadOnly());
    EXPECT_EQ(model::targetDefaultState(state),
              (model::TargetDefaultState{true, QStringLiteral("Target default (TARVO L102)")}));

    // The older family's limits have no runtime inputs to switch on.
    click("firmwareOnlyNewer");
    // Checking "Only newer" sets the flag in the system section that holds the file.
    EXPECT_TRUE(state.profile.system.flags & UPL_SECTION_ONLY_NEWER);
    EXPECT_TRUE(usable("newerSystem"));
    EXPECT_FALSE(usable("newerRuntime"));
    screenshot("transfer_sections_firmware_older_family");

    // Unchecking "Firmware" disables "Target default" again.
    check(QStringLiteral("Firmware"), false);
    EXPECT_FALSE(model::targetDefaultState(state).enabled);
    EXPECT_FALSE(usable("firmwareBrowse"));
}

TEST_F(TransferSectionsTest, FirmwareInputsByKind)
{
    open(newerProfile());
    // The on marks follow the profile: the file flag, the folder's on bit, and the system and
    // monitor sections' on bits. The runtime section has none.
    EXPECT_EQ(entries(), (QStringList{"Application=off", "File transfer=on", "Directory synchronization=on",
                                      "Runtime firmware=off", "System firmware=on", "Monitor firmware=on"}));
    sections.showKind(int(TransferKind::System));
    EXPECT_EQ(input<QLineEdit>("system")->text(), QStringLiteral("2.01.07"));
    EXPECT_EQ(input<QLineEdit>("runtime")->text(), QStringLiteral("1.03.00"));
    // A target with no known name shows as "Unknown," followed by its number.
    EXPECT_EQ(input<QLineEdit>("target")->text(), QStringLiteral("Unknown, 250"));
    EXPECT_EQ(input<QLineEdit>("newerSystem")->text(), QStringLiteral("2.00.00"));
    // The profile's SYSTEM_ONLY_NEWER flag makes the "newer" limit inputs usable, while the
    // "older" limit inputs stay disabled.
    for (const char *name : {"firmwareOnlyNewer", "firmwareOnlyOlder", "newerSystem", "newerRuntime"})
        EXPECT_TRUE(usable(name)) << name;
    EXPECT_FALSE(usable("olderSystem"));
    // Each kind reports its own help context: 21100 for the application, 21300 for system
    // firmware, 21400 for monitor firmware, 21500 for file transfer and 21600 for the folder.
    EXPECT_EQ(sections.helpContext(), 21300);
    screenshot("transfer_sections_system_firmware");

    // The monitor firmware's "Only newer than"/"Only older than" stay
    // disabled; its "Only older than" held by the profile still shows.
    sections.showKind(int(TransferKind::Monitor));
    EXPECT_EQ(input<QGroupBox>("detailGroup")->title(), QStringLiteral("Monitor firmware"));
    EXPECT_FALSE(usable("firmwareOnlyNewer"));
    EXPECT_FALSE(usable("firmwareOnlyOlder"));
    EXPECT_TRUE(input<QCheckBox>("firmwareOnlyOlder")->isChecked());
    EXPECT_TRUE(usable("firmwareDowngrade"));
    EXPECT_TRUE(usable("firmwareBrowse"));
    EXPECT_EQ(input<QLineEdit>("monitor")->text(), QStringLiteral("1.04.00"));
    EXPECT_EQ(sections.helpContext(), 21400);
    screenshot("transfer_sections_monitor_firmware");

    // The monitor's browse is held to the system firmware's target.
    click("firmwareBrowse");
    // The browser's queue is empty, so this browse is answered with Cancel. It starts from the
    // monitor's current file.
    ASSERT_EQ(browser.requests.size(), 1u);
    EXPECT_EQ(browser.requests[0].targetFilter, 250u);
    EXPECT_TRUE(browser.requests[0].allowMonitor);
    EXPECT_FALSE(browser.requests[0].allowSystem);
    EXPECT_EQ(browser.requests[0].initialPath, QStringLiteral("\\Firmware\\n250\\mon_1_04_00.bin"));
    EXPECT_EQ(changes.size(), 0);  // cancelled: nothing changed

    // A limit input asked for by the editor's check is shown first.
    sections.showKind(int(TransferKind::Application));
    // Asking for a runtime limit switches the selection to "Runtime firmware", even though the
    // application was shown, and returns that section's edit.
    QWidget *limit = sections.limitInput({model::LimitSection::Runtime, model::LimitField::OlderRuntime});
    EXPECT_EQ(selected(), QStringLiteral("Runtime firmware"));
    EXPECT_EQ(limit, input<QLineEdit>("olderRuntime"));
    EXPECT_TRUE(limit->isVisible());

    // Typing a limit writes the shown section's text.
    sections.showKind(int(TransferKind::System));
    input<QLineEdit>("newerRuntime")->clear();
    type(input<QLineEdit>("newerRuntime"), QStringLiteral("1.02.03"));
    EXPECT_EQ(state.texts.limits[std::size_t(model::LimitSection::System)].newerRuntime, QStringLiteral("1.02.03"));
    // The runtime section keeps its own text; a zero version reads "0.00.00".
    EXPECT_EQ(state.texts.limits[std::size_t(model::LimitSection::Runtime)].newerRuntime, QStringLiteral("0.00.00"));
    // Seven is the number of characters typed into "1.02.03".
    EXPECT_EQ(changes.size(), 7);
}

TEST_F(TransferSectionsTest, DestinationListSetsDestinationOrMedia)
{
    open({});
    sections.showKind(int(TransferKind::File));
    check(QStringLiteral("File transfer"), true);
    EXPECT_TRUE(state.options.fileTransfer);
    // The file transfer labels its path "File:" and hides the remove-after box, which only the
    // folder uses.
    EXPECT_EQ(input<QLabel>("sourceLabel")->text(), QStringLiteral("File:"));
    EXPECT_FALSE(input<QCheckBox>("removeAfter")->isVisible());
    auto *destination = input<QComboBox>("destination");
    EXPECT_EQ(destination->currentText(), QStringLiteral("A: SD-CARD"));
    // Switching on stores the list's first destination right away.
    EXPECT_EQ(state.profile.fileDest, QStringLiteral("A:"));
    destination->setFocus();
    QTest::keyClick(destination, Qt::Key_Down);
    EXPECT_EQ(destination->currentText(), QStringLiteral("B: Internal"));
    EXPECT_EQ(state.profile.fileDest, QStringLiteral("B:"));
    EXPECT_EQ(state.profile.folderMedia, 0u);
    // Two changes: one from the check and one from the list.
    EXPECT_EQ(changes.size(), 2);
    EXPECT_EQ(sections.helpContext(), 21500);

    browser.results.push_back(pathOnly(QStringLiteral("\\Files\\report.c")));
    click("sourceBrowse");
    ASSERT_EQ(browser.requests.size(), 1u);
    // The browse types seen in these tests are 0 for the application, 1 for firmware, 2 for a file
    // and 3 for a folder.
    EXPECT_EQ(browser.requests[0].type, 2);
    EXPECT_EQ(state.profile.fileSource, QStringLiteral("\\Files\\report.c"));
    EXPECT_EQ(input<QLineEdit>("source")->text(), QStringLiteral("\\Files\\report.c"));
    screenshot("transfer_sections_file_transfer");

    // The folder shares the path and the list: "Directory:" and the media.
    sections.showKind(int(TransferKind::Folder));
    check(QStringLiteral("Directory synchronization"), true);
    EXPECT_EQ(input<QLabel>("sourceLabel")->text(), QStringLiteral("Directory:"));
    // The folder has its own source and media, so the shared inputs reload from them: an empty
    // path and the first list entry.
    EXPECT_EQ(input<QLineEdit>("source")->text(), QString());
    EXPECT_EQ(destination->currentText(), QStringLiteral("A: SD-CARD"));
    EXPECT_TRUE(usable("removeAfter"));
    EXPECT_TRUE(usable("removeNote"));
    EXPECT_EQ(input<QLabel>("removeNote")->text(), QStringLiteral("Requires runtime 1.12.00"));
    QTest::keyClick(destination, Qt::Key_Down);
    // For the folder the list writes the media index, and the file's "B:" is left as it was.
    EXPECT_EQ(state.profile.folderMedia, 1u);
    EXPECT_EQ(state.profile.fileDest, QStringLiteral("B:"));
    click("removeAfter");
    EXPECT_EQ(state.profile.folderFlags, kOn | UPL_SECTION_REMOVE_AFTER_TRANSFER);

    browser.results.push_back(pathOnly(QStringLiteral("\\Folders\\maps")));
    click("sourceBrowse");
    ASSERT_EQ(browser.requests.size(), 2u);
    EXPECT_EQ(browser.requests[1].type, 3);
    EXPECT_EQ(state.profile.folderSource, QStringLiteral("\\Folders\\maps"));
    EXPECT_EQ(state.profile.fileSource, QStringLiteral("\\Files\\report.c"));
    EXPECT_EQ(sections.helpContext(), 21600);
    screenshot("transfer_sections_folder");

    // A typed folder longer than the record's field is cut between characters.
    auto *source = input<QLineEdit>("source");
    source->clear();
    type(source, QString::fromUtf8("\\ü").repeated(64));  // 192 bytes of UTF-8
    // 190 bytes: the last "ü" does not fit.
    EXPECT_EQ(state.profile.folderSource, QString::fromUtf8("\\ü").repeated(63) + QLatin1Char('\\'));
    // Each "\ü" is 3 bytes. Sixty-three of them plus one backslash make the 190 bytes that the
    // path limit allows.
    EXPECT_EQ(model::utf8Size(state.profile.folderSource), model::profileTextLimit(model::ProfileTextField::Path));
    // The edit shows the cut text, so the screen and the record agree.
    EXPECT_EQ(source->text(), state.profile.folderSource);
}

TEST_F(TransferSectionsTest, ApplicationFileTurnsItsInputsReadOnly)
{
    open({});
    check(QStringLiteral("Application"), true);
    // Switching on enables the inputs, but the limit edits wait for their "Only newer"/"Only
    // older" boxes.
    for (const char *name : {"appBrowse", "appName", "appVersion", "appDowngrade", "appOnlyNewer", "appOnlyOlder"})
        EXPECT_TRUE(usable(name)) << name;
    EXPECT_FALSE(usable("appNewer"));
    EXPECT_FALSE(usable("appOlder"));

    BrowseResult withInfo = pathOnly(QStringLiteral("\\Applications\\north.vsx"));
    withInfo.text = QStringLiteral("north");
    // With the name and x2 = 105 set, the file's information is taken as is and 105 shows as
    // "1.05".
    withInfo.x2 = 105;
    browser.results.push_back(withInfo);
    click("appBrowse");
    ASSERT_EQ(browser.requests.size(), 1u);
    EXPECT_EQ(browser.requests[0].type, 0);
    EXPECT_TRUE(state.options.appInfoFromFile);
    EXPECT_EQ(state.profile.appFile, QStringLiteral("\\Applications\\north.vsx"));
    EXPECT_EQ(input<QLineEdit>("appFile")->text(), QStringLiteral("\\Applications\\north.vsx"));
    EXPECT_EQ(input<QLineEdit>("appName")->text(), QStringLiteral("north"));
    EXPECT_EQ(input<QLineEdit>("appVersion")->text(), QStringLiteral("1.05"));
    EXPECT_TRUE(input<QLineEdit>("appName")->isReadOnly());
    EXPECT_TRUE(input<QLineEdit>("appVersion")->isReadOnly());
    screenshot("transfer_sections_application");

    // A file without a name: the inputs are typed again.
    browser.results.push_back(pathOnly(QStringLiteral("\\Applications\\plain.tpc")));
    click("appBrowse");
    // The second browse starts from the previous file's path.
    EXPECT_EQ(browser.requests[1].initialPath, QStringLiteral("\\Applications\\north.vsx"));
    EXPECT_FALSE(state.options.appInfoFromFile);
    EXPECT_FALSE(input<QLineEdit>("appName")->isReadOnly());
    EXPECT_FALSE(input<QLineEdit>("appVersion")->isReadOnly());
    auto *name = input<QLineEdit>("appName");
    name->clear();
    // 15 bytes of UTF-8 at most: no "Ü" fits after 14 bytes.
    type(name, QString::fromUtf8("Ünïcødé-xyÜÜ"));
    // The second "Ü" is refused as well, so nothing after "y" is kept.
    EXPECT_EQ(state.texts.appName, QString::fromUtf8("Ünïcødé-xy"));
    EXPECT_EQ(name->text(), state.texts.appName);
    auto *version = input<QLineEdit>("appVersion");
    version->clear();
    QTest::keyClicks(version, QStringLiteral("2.50"));
    EXPECT_EQ(state.texts.appVersion, QStringLiteral("2.50"));

    click("appOnlyNewer");
    // "Only newer" sets its bit in the application flags and enables the newer limit edit.
    EXPECT_EQ(state.profile.appFlags & UPL_SECTION_ONLY_NEWER, quint32(UPL_SECTION_ONLY_NEWER));
    EXPECT_TRUE(usable("appNewer"));
    QTest::keyClicks(input<QLineEdit>("appNewer"), QStringLiteral("1.10"));
    // The typed limit is stored as text in the application's limit slot.
    EXPECT_EQ(state.texts.limits[std::size_t(model::LimitSection::Application)].newer, QStringLiteral("1.10"));
    click("appDowngrade");
    EXPECT_EQ(state.profile.appFlags, kOn | UPL_SECTION_ONLY_NEWER | UPL_SECTION_ALLOW_DOWNGRADE);

    // Unchecking the entry disables every input again.
    check(QStringLiteral("Application"), false);
    // Switching off drops only the on bit; the other options stay in the flags.
    EXPECT_EQ(state.profile.appFlags, UPL_SECTION_ONLY_NEWER | UPL_SECTION_ALLOW_DOWNGRADE);
    for (const char *name : {"appBrowse", "appName", "appVersion", "appDowngrade", "appNewer"})
        EXPECT_FALSE(usable(name)) << name;
    // Even with the entry off, the help context still follows the shown kind.
    EXPECT_EQ(sections.helpContext(), 21100);
}

TEST_F(TransferSectionsTest, ClearAsksAndEmptiesOnlyOnYes)
{
    model::tdefProfile profile = newerProfile();
    profile.flags |= UPL_PROFILE_FLAG_APP;
    profile.appFile = QStringLiteral("\\Applications\\north.vsx");
    profile.appName = QStringLiteral("north");
    profile.appVersion = 166;
    open(profile);
    // A full copy of the state, so a refused Clear can be checked as changing nothing.
    const model::ProfileEditorState before = state;

    prompts.answers = {false};
    clearFromMenu(QStringLiteral("Application"));
    // The prompt records each question as its title and text joined by '|'.
    EXPECT_EQ(prompts.questions, QStringList{"Clear|Are you sure you wish to clear Application?"});
    EXPECT_EQ(state, before);
    EXPECT_EQ(changes.size(), 0);

    prompts.answers = {true};
    clearFromMenu(QStringLiteral("Application"));
    EXPECT_EQ(changes.size(), 1);
    // Answering yes empties the application's file, flags and typed name and unchecks its entry,
    // while the other sections stay the same.
    EXPECT_TRUE(state.profile.appFile.isEmpty());
    EXPECT_EQ(state.profile.appFlags, 0u);
    EXPECT_TRUE(state.texts.appName.isEmpty());
    EXPECT_EQ(entry(QStringLiteral("Application"))->checkState(0), Qt::Unchecked);
    EXPECT_EQ(state.profile.system, before.profile.system);

    // The file transfer: source, destination (back to the list's "A:") and on.
    sections.showKind(int(TransferKind::File));
    clearFromMenu(QStringLiteral("File transfer"));
    EXPECT_EQ(prompts.questions.last(), QStringLiteral("Clear|Are you sure you wish to clear File transfer?"));
    EXPECT_TRUE(state.profile.fileSource.isEmpty());
    // The destination goes back to "A:", the list's first entry.
    EXPECT_EQ(state.profile.fileDest, QStringLiteral("A:"));
    EXPECT_FALSE(state.options.fileTransfer);
    EXPECT_EQ(input<QComboBox>("destination")->currentText(), QStringLiteral("A: SD-CARD"));
    EXPECT_TRUE(input<QLineEdit>("source")->text().isEmpty());
    EXPECT_EQ(state.profile.folderSource, before.profile.folderSource);

    // The system firmware: the target stays with the monitor firmware left.
    clearFromMenu(QStringLiteral("System firmware"));
    // The system section is reset to a default-constructed one.
    EXPECT_EQ(state.profile.system, model::FirmwareSection{});
    EXPECT_EQ(state.target, 250u);
    EXPECT_FALSE(model::targetDefaultState(state).enabled);
    // Three changes: one for each confirmed Clear.
    EXPECT_EQ(changes.size(), 3);
}

// Clearing the older family's only firmware brings the six entries back.
TEST_F(TransferSectionsTest, ClearingTheLastFirmwareRebuildsTheList)
{
    model::tdefProfile profile;
    profile.flags = UPL_PROFILE_FLAG_SYSTEM;
    // Target 102 puts this profile in the three-entry family; 166 is its system version.
    profile.system = {QStringLiteral("\\Firmware\\l102\\fw.bin"), kOn, 102, 166};
    open(profile);
    EXPECT_EQ(entries(), (QStringList{"Application=off", "File transfer=off", "Firmware=on"}));
    sections.showKind(int(TransferKind::System));
    EXPECT_EQ(sections.helpContext(), 21300);
    clearFromMenu(QStringLiteral("Firmware"));
    // With no firmware left the target goes back to 0, and the list is rebuilt with "System
    // firmware" selected.
    EXPECT_EQ(state.target, 0u);
    EXPECT_EQ(entries().size(), 6);
    EXPECT_EQ(selected(), QStringLiteral("System firmware"));
}

TEST_F(TransferSectionsTest, WithoutBrowserTheButtonsDoNothing)
{
    // An empty browser function is installed before the profile opens; clicking browse must then
    // leave the state and the change count as they were.
    sections.setFileBrowser({});
    open({});
    check(QStringLiteral("Application"), true);
    const model::ProfileEditorState before = state;
    changes.clear();
    click("appBrowse");
    EXPECT_EQ(state, before);
    EXPECT_EQ(changes.size(), 0);
}

}  // namespace
}  // namespace upl::profiles
