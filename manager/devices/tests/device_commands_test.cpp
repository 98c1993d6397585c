// The device commands of the devices window: the context menu for a
// selection, the bookmark clicks, and the commands through the real
// libuplapi.so against the in-process simulator, with the progress dialog
// and its cancel for a long batch.
#include "devices/device_commands.h"
#include "devices/dlg_edit_bookmark.h"
#include "devices/dlg_edit_unit_info.h"
#include "devices/unit_info_model.h"
#include "devices/wnd_unit_info.h"

#include "model/device_columns.h"
#include "model/document.h"
#include "model/tests/model_test_support.h"
#include "shell/app.h"
#include "shell/main_frame.h"

#include "shell_test_support.h"

#include "uplapi.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QProgressDialog>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace upl::devices {
namespace {

namespace col = model::device_column;
using model::test::makeProfile;
using model::test::makeUnit;
using shell::test::waitUntil;

// Runs `handle` once on the next modal dialog of type T, from inside its
// event loop, while this object lives.
template <typename T>
class OnNextModal {
public:
    explicit OnNextModal(std::function<void(T *)> handle) : handle_(std::move(handle))
    {
        // Polls every 5 ms. A QTimer also fires inside the nested event loop of a modal dialog's
        // exec(), so the check runs while the command under test is still blocked in that dialog.
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            // activeModalWidget() gives the top modal widget, and qobject_cast yields null unless
            // it is a T. While waiting for an editor, any other modal, such as a message box, is
            // passed over and polling goes on.
            auto *dialog = qobject_cast<T *>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            // The timer is stopped and ran_ set before the handler runs. If the handler starts
            // more work that spins an event loop, the same dialog cannot be handled a second time.
            timer_.stop();
            ran_ = true;
            handle_(dialog);
        });
        timer_.start();
    }
    // Tests check this to prove the expected dialog appeared at all, since a handler that never
    // ran leaves its captured results at their defaults.
    bool ran() const { return ran_; }

private:
    // Called at most once, with the dialog found; it must end the dialog itself (done, reject or
    // cancel), or the command under test stays blocked.
    std::function<void(T *)> handle_;
    QTimer timer_;
    // Set just before the handler runs, so it is already true when the handler ends the dialog.
    bool ran_ = false;
};

// The device editor closed with OK and these final values (the editor's own
// fields are not used: its values are set through its public calls).
std::unique_ptr<OnNextModal<CDlgEditUnitInfo>> acceptEditorWith(model::DeviceEditValues values,
                                                                model::DeviceEditValues *opened = nullptr,
                                                                bool *editMode = nullptr)
{
    // The values are copied into the handler and the two optional out-pointers are captured as
    // they are. The caller must keep the returned watcher alive until the command that opens the
    // editor has returned, and the out-pointers' targets must live that long too.
    return std::make_unique<OnNextModal<CDlgEditUnitInfo>>([values, opened, editMode](CDlgEditUnitInfo *dialog) {
        // Read before setValues, so the caller sees what the editor was opened with, not the
        // values it is closed with.
        if (opened)
            *opened = dialog->values();
        if (editMode)
            *editMode = dialog->editMode();
        dialog->setValues(values);
        // Ends the editor's exec() with Accepted, as pressing OK would, so the command goes on
        // with the values just set.
        dialog->done(QDialog::Accepted);
    });
}

// A double click as the window system delivers it.
void doubleClick(QWidget *widget, QPoint at)
{
    // The first press and release arrive as an ordinary click before the double-click event. A
    // view reacting to clicks therefore sees one click followed by a double click, which the
    // bookmark test relies on to toggle exactly once.
    QTest::mousePress(widget, Qt::LeftButton, {}, at);
    QTest::mouseRelease(widget, Qt::LeftButton, {}, at);
    QTest::mouseDClick(widget, Qt::LeftButton, {}, at);
    QTest::mouseRelease(widget, Qt::LeftButton, {}, at);
}

// Each entry is the action text with "=on" or "=off" appended for its enabled state, so one list
// comparison checks both. For example, a disabled Delete action gives "Delete=off".
QStringList menuTexts(const QMenu &menu)
{
    QStringList items;
    for (const QAction *action : menu.actions())
        items.push_back(action->text() + (action->isEnabled() ? QStringLiteral("=on") : QStringLiteral("=off")));
    return items;
}

QMenu *forceMenu(const QMenu &menu)
{
    // Null when the menu has no child menu of that object name; callers assert non-null before
    // dereferencing.
    return menu.findChild<QMenu *>(QStringLiteral("forceMenu"));
}

// --- against a document fed directly -------------------------------------------

class CommandsWindowTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Settings are cleared first so that columns, filters or window state stored by an earlier
        // test cannot change what is visible.
        shell::test::clearSettings();
        owner.setGeometry(100, 50, 900, 600);
        // Two profiles. In the menu table below, devices of profile 1 offer only the Application
        // transfer, while those of profile 2, with a system target and runtime and monitor flags,
        // offer all five kinds.
        doc->updateProfile(makeProfile(1, "Apps", 0x08));
        uplProfile1 everything = makeProfile(2, "Everything", 0x98);
        everything.system.Target = 250;
        everything.runtime.Flags = 1;
        everything.monitor.Flags = 1;
        doc->updateProfile(everything);
        // Four devices, two per profile; only the last one has a comment, which the edit test
        // later expects in the editor.
        add({.serial = 100000001, .profile = 1, .target = 100});
        add({.serial = 100000002, .profile = 1, .target = 100});
        add({.serial = 250000003, .profile = 2, .target = 250});
        add({.serial = 250000004, .profile = 2, .target = 250, .comment = "spare"});
        // The window is made after the devices are in the document and is registered with it, so
        // that document changes reach this window.
        window = std::make_unique<CWndUnitInfo>(*doc, &owner);
        doc->setDevicesWindow(window.get());
        window->setConnected(true);
        window->resize(900, 400);
        window->show();
        // Refresh, then a grab that forces a paint, so the rows are laid out before tests ask for
        // visual rectangles.
        window->refresh();
        (void)window->view()->viewport()->grab();
    }
    void TearDown() override
    {
        // The document is unhooked from the window before the window is destroyed, so it never
        // keeps a pointer to a deleted window.
        doc->setDevicesWindow(nullptr);
        window.reset();
    }

    void add(const model::test::UnitFields &fields) { doc->updateDevice(makeUnit(fields)); }
    // The visible serials from the first to the last visible row are in row order, so the position
    // of a serial is its row; a serial not shown gives -1.
    int rowOf(quint32 serial)
    {
        const std::vector<quint32> serials = doc->visibleSerials(0, qint64(doc->visibleCount()) - 1);
        const auto it = std::find(serials.begin(), serials.end(), serial);
        return it == serials.end() ? -1 : int(it - serials.begin());
    }
    // Clears the selection, then selects each serial's whole row. A serial not shown gives row -1
    // and an invalid index, which selects nothing.
    void select(const std::vector<quint32> &serials)
    {
        window->view()->clearSelection();
        for (quint32 serial : serials)
            window->view()->selectionModel()->select(window->listModel()->index(rowOf(serial), col::Serial),
                                                     QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    // visualRect is in viewport coordinates, so the centre is where mouse events sent to the
    // viewport must go.
    QPoint cellCenter(quint32 serial, int column)
    {
        return window->view()->visualRect(window->listModel()->index(rowOf(serial), column)).center();
    }

    // Stands in for the message boxes: the questions, messages and icons are recorded, and the
    // queued answers are given to the questions in order, as the tests' {false, true} pairs show.
    shell::test::FakePrompts prompts;
    QTemporaryDir data;
    // The document stores its data in the temporary directory, so each test starts from an empty
    // store.
    std::unique_ptr<model::CUPLManagerDoc> doc = std::make_unique<model::CUPLManagerDoc>(data.path());
    QWidget owner;
    std::unique_ptr<CWndUnitInfo> window;
};

TEST_F(CommandsWindowTest, MenuFollowsTheSelectionAndTheConnection)
{
    // These five entries are the first of the context menu, followed by "Force Upgrade" and the
    // bookmark entries.
    const QStringList commands{"Create", "Delete", "Edit", "Reset", "Refresh"};
    const struct {
        const char *name;
        std::vector<quint32> selected;
        bool connected;
        QStringList top;    // the menu of a right click on the list
        QStringList force;  // the "Force Upgrade" submenu
    } rows[] = {
        {"nothing selected",
         {},
         true,
         {"Create=on", "Delete=off", "Edit=off", "Reset=off", "Refresh=off", "Force Upgrade=on", "Set Bookmark=on"},
         {"No updates available=off"}},
        {"one device with an application transfer",
         {100000001},
         true,
         {"Create=on", "Delete=on", "Edit=on", "Reset=on", "Refresh=on", "Force Upgrade=on", "Set Bookmark=on"},
         {"Application (1 device)=on"}},
        {"two such devices",
         {100000001, 100000002},
         true,
         {"Create=on", "Delete=on", "Edit=on", "Reset=on", "Refresh=on", "Force Upgrade=on", "Set Bookmark=on"},
         {"Application (2 devices)=on"}},
        {"devices of both profiles",
         {100000002, 250000003, 250000004},
         true,
         {"Create=on", "Delete=on", "Edit=on", "Reset=on", "Refresh=on", "Force Upgrade=on", "Set Bookmark=on"},
         {"Application (3 devices)=on", "File (2 devices)=on", "Runtime (2 devices)=on", "System (2 devices)=on",
          "Monitor (2 devices)=on"}},
        {"not connected",
         {250000003},
         false,
         {"Create=off", "Delete=off", "Edit=off", "Reset=off", "Refresh=off", "Force Upgrade=on", "Set Bookmark=on"},
         {"Application (1 device)=off", "File (1 device)=off", "Runtime (1 device)=on", "System (1 device)=on",
          "Monitor (1 device)=off"}},
    };
    // For each case the connection and the selection are set, then the right-click menu and the
    // force submenu are checked. The submenu is taken from a menu built for the same rows, since a
    // shown context menu closes before it can be inspected.
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        window->setConnected(row.connected);
        select(row.selected);
        // Proves the selection took effect before its menu is compared.
        EXPECT_EQ(window->selectedRows().size(), row.selected.size());
        EXPECT_EQ(shell::test::contextMenuItems(window->view(), QPoint(20, 40)), row.top);
        // Builds the menu for the rows without showing it; the unique_ptr owns the menu and its
        // force submenu child.
        const std::unique_ptr<QMenu> menu = window->commands()->buildMenu(window->selectedRows());
        ASSERT_NE(forceMenu(*menu), nullptr);
        EXPECT_EQ(menuTexts(*forceMenu(*menu)), row.force);
    }

    // A bookmarked device in the selection offers to clear and edit.
    doc->setBookmark(250000004, 2, "on site");
    window->setConnected(true);
    select({100000001, 250000004});
    const QStringList withBookmark = shell::test::contextMenuItems(window->view(), QPoint(20, 40));
    EXPECT_EQ(withBookmark.mid(withBookmark.size() - 2), QStringList({"Clear Bookmark=on", "Edit Bookmark=on"}));
    EXPECT_FALSE(withBookmark.contains("Set Bookmark=on"));

    // The menu of a selection, with the force submenu open.
    const std::unique_ptr<QMenu> menu = window->commands()->buildMenu(window->selectedRows());
    // From here the menus are only shown for a screenshot; nothing in the menus is asserted on.
    menu->popup(window->mapToGlobal(QPoint(60, 60)));
    QMenu *force = forceMenu(*menu);
    // Index 5 is "Force Upgrade" (after Create, Delete, Edit, Reset and Refresh), so the submenu
    // opens to the right of the menu at that entry's height.
    force->popup(menu->mapToGlobal(QPoint(menu->width(), menu->actionGeometry(menu->actions().at(5)).top())));
    ASSERT_TRUE(waitUntil([&] { return menu->isVisible() && force->isVisible(); }, 5000));
    // The picture is as wide as both menus side by side and as tall as the taller of the menu and
    // the submenu's bottom edge, measured from the menu's top.
    QPixmap picture(menu->width() + force->width(), qMax(menu->height(), force->y() - menu->y() + force->height()));
    picture.fill(Qt::white);
    {
        // The painter is scoped so that it ends before the picture is handed to the label.
        QPainter painter(&picture);
        painter.drawPixmap(0, 0, menu->grab());
        painter.drawPixmap(menu->width(), force->y() - menu->y(), force->grab());
    }
    force->close();
    menu->close();
    QLabel shot;
    shot.setPixmap(picture);
    shot.resize(picture.size());
    shell::test::screenshot(&shot, "device-context-menu");
}

TEST_F(CommandsWindowTest, BookmarkColumnClicksToggleWithoutTheEditor)
{
    QWidget *viewport = window->view()->viewport();
    // Any modal dialog that appears is rejected and recorded; the test ends by checking that none
    // appeared.
    const OnNextModal<QDialog> watch([](QDialog *dialog) { dialog->reject(); });

    // A click sets a bookmark, a second one removes it at once.
    QTest::mouseClick(viewport, Qt::LeftButton, {}, cellCenter(100000001, col::Bookmark));
    // State 1 is a bookmark without a note: a click on an unbookmarked device sets one without
    // opening the editor.
    EXPECT_EQ(doc->bookmarkState(100000001), 1u);
    QTest::mouseClick(viewport, Qt::LeftButton, {}, cellCenter(100000001, col::Bookmark));
    EXPECT_EQ(doc->bookmarkState(100000001), 0u);
    // A double click toggles once and opens nothing.
    doubleClick(viewport, cellCenter(100000002, col::Bookmark));
    // Lets a dialog or a deferred toggle take effect before the state is checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(doc->bookmarkState(100000002), 1u);
    // A bookmark with a note goes only after Yes.
    doc->setBookmark(250000003, 2, "keep this");
    // The first removal question is answered No, which keeps the bookmark with its note; the
    // second is answered Yes, which removes it.
    prompts.answers = {false, true};
    QTest::mouseClick(viewport, Qt::LeftButton, {}, cellCenter(250000003, col::Bookmark));
    EXPECT_EQ(doc->bookmarkState(250000003), 2u);
    QTest::mouseClick(viewport, Qt::LeftButton, {}, cellCenter(250000003, col::Bookmark));
    EXPECT_EQ(doc->bookmarkState(250000003), 0u);
    // Each of the two clicks asks once, with the same title and text.
    EXPECT_EQ(prompts.questions, QStringList(2, "Remove bookmark|Are you sure you want to remove bookmark with note?"));
    // A click elsewhere in the row changes no bookmark.
    QTest::mouseClick(viewport, Qt::LeftButton, {}, cellCenter(250000004, col::Serial));
    EXPECT_EQ(doc->bookmarkState(250000004), 0u);
    // Gives any deferred dialog a chance to show before the watcher is checked.
    QCoreApplication::processEvents();
    EXPECT_FALSE(watch.ran());
}

TEST_F(CommandsWindowTest, DoubleClickOutsideTheBookmarkColumnEditsAndNothingElseStartsMeanwhile)
{
    select({250000004});
    model::DeviceEditValues opened;
    bool editMode = false;
    bool menuRefused = false;
    // Runs inside the editor's event loop, while the edit command is still in progress.
    const OnNextModal<CDlgEditUnitInfo> editor([&](CDlgEditUnitInfo *dialog) {
        opened = dialog->values();
        editMode = dialog->editMode();
        // A command running: a click in the bookmark column and a second
        // editor are refused.
        EXPECT_TRUE(window->commandRunning());
        // Both calls are made while a command runs. The toggle must leave the device unbookmarked,
        // and a second editor cannot be handled by this watcher because it already ran.
        window->commands()->toggleBookmark(rowOf(250000004));
        window->commands()->edit(window->selectedRows());
        menuRefused = doc->bookmarkState(250000004) == 0;
        // Rejecting ends the edit; the test then checks that the command is no longer running.
        dialog->reject();
    });
    // A double click in the Comment column opens the editor for the device clicked, in edit mode,
    // with its stored profile and comment.
    doubleClick(window->view()->viewport(), cellCenter(250000004, col::Comment));
    ASSERT_TRUE(waitUntil([&] { return editor.ran(); }, 10000));
    EXPECT_TRUE(editMode);
    EXPECT_EQ(opened.serials, std::vector<quint32>{250000004});
    EXPECT_EQ(opened.profileId, 2u);
    EXPECT_EQ(opened.comment, "spare");
    EXPECT_TRUE(menuRefused);
    EXPECT_FALSE(window->commandRunning());
}

TEST_F(CommandsWindowTest, EditWithoutACachedDeviceOpensNoEditor)
{
    // The selected device went before the command: an editor with an empty
    // list would create devices, so none opens.
    select({250000004});
    // The rows are taken while the device exists, then the device is deleted, so the rows now lead
    // to no cached device.
    const std::vector<qint64> rows = window->selectedRows();
    doc->deleteDevice(250000004);
    const OnNextModal<QDialog> watch([](QDialog *dialog) { dialog->reject(); });
    window->commands()->edit(rows);
    QCoreApplication::processEvents();
    EXPECT_FALSE(watch.ran());
    EXPECT_TRUE(prompts.messages.isEmpty());
}

TEST_F(CommandsWindowTest, SetClearAndEditBookmarksOfTheSelection)
{
    select({100000001, 250000003});
    // Only the selected devices are bookmarked, and the bookmark is written to the device record
    // as well as to the bookmark state.
    window->commands()->run(model::MenuEntry::SetBookmark, window->selectedRows());
    EXPECT_EQ(doc->bookmarkState(100000001), 1u);
    EXPECT_EQ(doc->bookmarkState(250000003), 1u);
    EXPECT_EQ(doc->bookmarkState(100000002), 0u);
    model::tdefUnitInfo device;
    ASSERT_EQ(doc->deviceBySerial(250000003, device), model::lookup_result::Found);
    EXPECT_EQ(device.bookmark, 1);

    // The bookmark editor on the first selected device; the list redrawn after.
    QString shown;
    // The editor is expected to show the serial of the first selected row.
    const OnNextModal<CDlgEditBookmark> editor([&](CDlgEditBookmark *dialog) {
        shown = dialog->serialField()->text();
        dialog->reject();
    });
    window->commands()->run(model::MenuEntry::EditBookmark, window->selectedRows());
    EXPECT_TRUE(editor.ran());
    EXPECT_EQ(shown, "100000001");
    // The "Bookmarks" button opens it for no device in particular.
    const OnNextModal<CDlgEditBookmark> fromButton([&](CDlgEditBookmark *dialog) {
        shown = dialog->serialField()->text();
        dialog->reject();
    });
    QTest::mouseClick(window->bookmarksButton(), Qt::LeftButton);
    EXPECT_TRUE(fromButton.ran());

    // One question per run, not one per device: No keeps both bookmarks, and Yes clears both.
    prompts.answers = {false, true};
    window->commands()->run(model::MenuEntry::ClearBookmark, window->selectedRows());
    EXPECT_EQ(doc->bookmarkState(100000001), 1u);
    window->commands()->run(model::MenuEntry::ClearBookmark, window->selectedRows());
    EXPECT_EQ(doc->bookmarkState(100000001), 0u);
    EXPECT_EQ(doc->bookmarkState(250000003), 0u);
    EXPECT_EQ(prompts.questions,
              QStringList(2, "Remove bookmarks|Are you sure you want to remove the selected bookmarks?"));
    EXPECT_EQ(prompts.questionIcons, QList<QMessageBox::Icon>(2, QMessageBox::Question));
    // No bookmark is left in the document after the clear.
    EXPECT_TRUE(doc->listBookmarks().empty());
}

// --- through the real libraries against the simulator ------------------------------

class CommandsFleetTest : public testing::Test {
protected:
    void SetUp() override
    {
        shell::test::clearSettings();
        // Starts a simulator with three devices and stores a login for its port, so the
        // application connects to it on start-up.
        sim = shell::test::startSimulator(3);
        shell::test::storeLogin(sim->port(), "QZX", 1);
        app = std::make_unique<shell::CUPLManagerApp>(data.path());
        ASSERT_TRUE(app->initInstance({"uplManager"}));
        window = app->mainFrame()->devicesWindow();
        doc = app->document();
        // Waits until the three simulator devices have reached the document and the window reports
        // the connection.
        ASSERT_TRUE(waitUntil([&] { return doc->deviceCount() == 3 && window->connected(); }));
        // The devices the tests create use the simulator's first profile.
        profile = sim->profiles().front().id;
        window->resize(900, 400);
        window->show();
    }
    void TearDown() override
    {
        // Shuts down only when SetUp got as far as creating the application.
        if (app)
            app->shutDown();
    }

    // Devices made on the server (with fields set there), then known to the
    // document as the server has them.
    void make(const std::vector<quint32> &serials, const std::string &fields = "")
    {
        // Missing devices are created through the library with password "pw" and no comment. A
        // fatal assertion here returns only from this helper, not from the test.
        for (quint32 serial : serials) {
            if (!exists(serial)) {
                ASSERT_EQ(uplUnitCreate(serial, profile, 0, "pw", ""), 0) << serial;
            }
            if (!fields.empty()) {
                // Applies the field assignments on the server; a reply starting with "ok" means it
                // was accepted.
                ASSERT_EQ(sim->command("set " + std::to_string(serial) + " " + fields).rfind("ok", 0), 0u);
            }
        }
        // Waits until the document's copy of every device matches the server's, then refreshes so
        // the list shows it.
        ASSERT_TRUE(waitUntil(
            [&] { return std::all_of(serials.begin(), serials.end(), [&](quint32 s) { return known(s); }); }));
        window->refresh();
    }
    // The document's record equals the server's.
    bool known(quint32 serial) const
    {
        // Compares status, target, flags and comment; the server's comment is read as UTF-8.
        model::tdefUnitInfo device;
        const sim::DeviceSnapshot server = onServer(serial);
        return doc->deviceBySerial(serial, device) == model::lookup_result::Found && device.status == server.status &&
               device.target == server.target && device.flags == server.flags &&
               device.comment == QString::fromStdString(server.comment);
    }
    sim::DeviceSnapshot onServer(quint32 serial) const
    {
        for (const sim::DeviceSnapshot &device : sim->devices())
            if (device.serial == serial)
                return device;
        // A default snapshot when the server has no such device.
        return {};
    }
    bool exists(quint32 serial) const
    {
        const auto devices = sim->devices();
        return std::any_of(devices.begin(), devices.end(), [&](const auto &d) { return d.serial == serial; });
    }
    std::vector<qint64> rowsOf(const std::vector<quint32> &serials)
    {
        // Refreshes first so the visible list is current. Serials not shown are skipped, and the
        // rows come back in ascending order whatever the order of the arguments.
        window->refresh();
        const std::vector<quint32> visible = doc->visibleSerials(0, qint64(doc->visibleCount()) - 1);
        std::vector<qint64> rows;
        for (quint32 serial : serials) {
            const auto it = std::find(visible.begin(), visible.end(), serial);
            if (it != visible.end())
                rows.push_back(it - visible.begin());
        }
        std::sort(rows.begin(), rows.end());
        return rows;
    }
    std::vector<std::string> serverLines(const std::string &containing) const
    {
        std::vector<std::string> lines;
        for (const std::string &line : sim->logLines())
            if (line.find(containing) != std::string::npos)
                lines.push_back(line.substr(line.find(containing)));
        return lines;
    }
    model::DeviceEditValues createValues(std::vector<quint32> serials) const
    {
        // Flags 0, password "secret", and a comment with non-ASCII letters, checked on the server
        // as UTF-8.
        return {std::move(serials), profile, 0, QStringLiteral("secret"), QStringLiteral("new ünït")};
    }

    shell::test::FakePrompts prompts;
    QTemporaryDir data;
    std::unique_ptr<sim::Simulator> sim;
    std::unique_ptr<shell::CUPLManagerApp> app;
    CWndUnitInfo *window = nullptr;
    model::CUPLManagerDoc *doc = nullptr;
    quint32 profile = 0;
};

TEST_F(CommandsFleetTest, CreateGoesOnAfterAnExistingDeviceAndStopsAtAFailure)
{
    // This serial exists before the first case, so the create in that case meets an existing
    // device in the middle of its list.
    make({300000002});
    const struct {
        const char *name;
        std::vector<quint32> serials;
        std::string before;  // a simulator command first
        QStringList messages;
        std::vector<quint32> created;  // new on the server afterwards
    } rows[] = {
        {"the middle one exists",
         {300000001, 300000002, 300000003},
         "",
         {"Error|Device (300000002) already exists"},
         {300000001, 300000003}},
        {"a refused serial stops the list",
         {300000004, 1000000000, 300000005},
         "",
         {"Error|Could not create Device!"},
         {300000004}},
        {"the server out of reach", {300000006, 300000007}, "detach", {"Error|Not connected to UPL!"}, {}},
    };
    // Each case opens the editor, accepts it with its serials, and checks the error messages, all
    // critical, and which serials exist afterwards.
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        prompts.messages.clear();
        prompts.messageIcons.clear();
        // "detach" puts the server out of reach; it stays detached until the "attach" at the end
        // of the test.
        if (!row.before.empty())
            sim->command(row.before);
        const auto ran = acceptEditorWith(createValues(row.serials));
        window->commands()->create();
        EXPECT_TRUE(ran->ran());
        EXPECT_EQ(prompts.messages, row.messages);
        EXPECT_EQ(prompts.messageIcons, QList<QMessageBox::Icon>(row.messages.size(), QMessageBox::Critical));
        // A serial should exist only if it already did (300000002) or this case created it.
        for (quint32 serial : row.serials)
            EXPECT_EQ(exists(serial),
                      serial == 300000002 || std::count(row.created.begin(), row.created.end(), serial) > 0)
                << serial;
    }
    const sim::DeviceSnapshot created = onServer(300000003);
    EXPECT_EQ(created.profile, profile);
    EXPECT_EQ(created.password, "secret");
    EXPECT_EQ(created.comment, "new ünït");  // UTF-8
    // The server logs both refusals: the existing device, and the serial 1000000000, which it
    // rejects as out of range.
    EXPECT_EQ(serverLines("device create refused"),
              std::vector<std::string>({"device create refused: device 300000002 already exists",
                                        "device create refused: serial number 1000000000 out of range"}));
    sim->command("attach");
}

TEST_F(CommandsFleetTest, EditSendsOnlyWhereSomethingChanges)
{
    make({310000001, 310000002, 310000003});
    // Comments alpha, beta and alpha; the second make waits until the document has them.
    ASSERT_EQ(uplUnitEdit(310000001, profile, 0, "pw", "alpha"), 0);
    ASSERT_EQ(uplUnitEdit(310000002, profile, 0, "pw", "beta"), 0);
    ASSERT_EQ(uplUnitEdit(310000003, profile, 0, "pw", "alpha"), 0);
    make({310000001, 310000002, 310000003});
    const std::vector<qint64> rows = rowsOf({310000001, 310000002, 310000003});
    ASSERT_EQ(rows.size(), 3u);
    // Counted after the setup edits, so only the edits sent by the commands below are counted.
    const std::size_t editsBefore = serverLines("edited device").size();

    // "[Various]" kept while the devices are deactivated: each keeps its comment.
    model::DeviceEditValues opened;
    bool editMode = false;
    // The profile and the password and comment texts are kept, so only the flags change, on all
    // three devices.
    model::DeviceEditValues deactivate{{310000001, 310000002, 310000003},
                                       model::kKeepProfile,
                                       0x10000,
                                       QString::fromLatin1(model::kVariousText),
                                       QString::fromLatin1(model::kVariousText)};
    auto ran = acceptEditorWith(deactivate, &opened, &editMode);
    window->commands()->edit(rows);
    ASSERT_TRUE(ran->ran());
    EXPECT_TRUE(editMode);
    // The editor opens with all three devices. Their comments differ, so it shows "[Various]";
    // their password and profile are the same, so it shows those.
    EXPECT_EQ(opened.serials, (std::vector<quint32>{310000001, 310000002, 310000003}));
    EXPECT_EQ(opened.comment, "[Various]");
    EXPECT_EQ(opened.password, "pw");
    EXPECT_EQ(opened.profileId, profile);
    EXPECT_EQ(serverLines("edited device").size(), editsBefore + 3);
    EXPECT_EQ(onServer(310000002).comment, "beta");
    EXPECT_EQ(onServer(310000002).flags, 0x10000u);
    // Waits until the document has the new flags before the next edit compares against them.
    make({310000001, 310000002, 310000003});

    // Only the comment, to "alpha": the one device with another comment.
    model::DeviceEditValues comment{{310000001, 310000002, 310000003},
                                    model::kKeepProfile,
                                    model::kKeepFlags,
                                    QString::fromLatin1(model::kVariousText),
                                    QStringLiteral("alpha")};
    ran = acceptEditorWith(comment);
    window->commands()->edit(rows);
    ASSERT_TRUE(ran->ran());
    const std::vector<std::string> edits = serverLines("edited device");
    // One more edit line: only 310000002 had a comment other than "alpha".
    ASSERT_EQ(edits.size(), editsBefore + 4);
    EXPECT_EQ(edits.back(), "edited device 310000002");
    EXPECT_EQ(onServer(310000002).comment, "alpha");
    EXPECT_TRUE(prompts.messages.isEmpty()) << prompts.messages.join(", ").toStdString();

    // An edit the server refuses is reported once.
    make({310000002});
    // With the server detached, the edit fails and a single error message is shown.
    sim->command("detach");
    ran = acceptEditorWith({{},
                            model::kKeepProfile,
                            model::kKeepFlags,
                            QString::fromLatin1(model::kVariousText),
                            QStringLiteral("gamma")});
    window->commands()->edit(rows);
    sim->command("attach");
    EXPECT_EQ(prompts.messages,
              QStringList{"Error|Could not edit one or more Devices!\nPlease see the log for details."});
}

TEST_F(CommandsFleetTest, DeleteAsksAgainForADeviceBeingUpgraded)
{
    make({320000001, 320000002, 320000003});
    // Status 6 marks 320000002 as the device the delete command asks about again.
    make({320000002}, "status=6");
    const std::vector<qint64> rows = rowsOf({320000001, 320000002, 320000003});
    // No at the first question deletes nothing.
    prompts.answers = {false};
    window->commands()->remove(rows);
    EXPECT_TRUE(exists(320000001));
    // Yes, then No for the device being upgraded.
    prompts.answers = {true, false};
    window->commands()->remove(rows);
    EXPECT_FALSE(exists(320000001));
    EXPECT_TRUE(exists(320000002));
    EXPECT_FALSE(exists(320000003));
    EXPECT_EQ(prompts.questions,
              QStringList({"Delete device(s)|Are you sure you wish to delete device(s)?",
                           "Delete device(s)|Are you sure you wish to delete device(s)?",
                           "Delete device|The device (320000002) is being upgraded!\nAre you sure you wish to "
                           "delete it?"}));
    // The general question carries an information icon, while the one about the upgraded device
    // carries a warning.
    EXPECT_EQ(prompts.questionIcons,
              QList<QMessageBox::Icon>({QMessageBox::Information, QMessageBox::Information, QMessageBox::Warning}));
    EXPECT_TRUE(prompts.messages.isEmpty());
}

TEST_F(CommandsFleetTest, ListCommandsSendTheSelectedDevicesTheyTake)
{
    // Both devices get status 2 and target 201, then 330000002 is moved to target 250, so each
    // force kind below applies to only one of them.
    make({330000001, 330000002}, "target=201 status=2");
    make({330000002}, "target=250 status=2");
    const std::vector<qint64> rows = rowsOf({330000001, 330000002});
    ASSERT_EQ(rows.size(), 2u);
    const auto status = [&](quint32 serial) { return onServer(serial).status; };

    window->commands()->force(model::ForceKind::Firmware, rows);
    // Status 5 is a transfer pending; only 330000001 qualified for the firmware transfer.
    EXPECT_EQ(status(330000001), 5);  // transfer pending
    EXPECT_EQ(status(330000002), 2);
    // Put back to status 2 before the System force is tried.
    sim->command("set 330000001 status=2");
    window->commands()->force(model::ForceKind::System, rows);
    EXPECT_EQ(status(330000001), 2);
    EXPECT_EQ(status(330000002), 5);
    // Each force sends one request naming only the one qualifying device.
    EXPECT_EQ(serverLines("asked for a forced firmware"),
              std::vector<std::string>(2, "asked for a forced firmware transfer of 1 device(s)"));
    // None qualifies: nothing is sent, nothing is asked.
    window->commands()->force(model::ForceKind::System, rowsOf({330000001}));
    EXPECT_EQ(serverLines("asked for a forced firmware").size(), 2u);

    // Reset and refresh ask first; No sends nothing.
    prompts.answers = {false, true, true};
    window->commands()->reset(rows);
    window->commands()->reset(rows);
    window->commands()->refresh(rows);
    EXPECT_EQ(serverLines("asked for a reset"), std::vector<std::string>{"asked for a reset of 2 device(s)"});
    EXPECT_EQ(serverLines("asked for a refresh"), std::vector<std::string>{"asked for a refresh of 2 device(s)"});
    EXPECT_EQ(prompts.questions, QStringList({"Reset device|Are you sure you want to reset device(s)?",
                                              "Reset device|Are you sure you want to reset device(s)?",
                                              "Refresh device|Are you sure you want to refresh device(s)?"}));
    EXPECT_TRUE(prompts.messages.isEmpty());

    sim->command("detach");
    // With the server detached, the Application force fails with a critical message.
    window->commands()->force(model::ForceKind::Application, rows);
    sim->command("attach");
    EXPECT_EQ(prompts.messages, QStringList{"Initiate Update|Error while communicating with device!"});
    EXPECT_EQ(prompts.messageIcons, QList<QMessageBox::Icon>{QMessageBox::Critical});
}

TEST_F(CommandsFleetTest, ALongBatchShowsItsProgressAndStopsWhenCancelled)
{
    // Every request answered late: 200 creates take seconds on any machine.
    sim->command("delay 10");
    // Serials 340000000 to 340000199, created in this order.
    std::vector<quint32> serials(200);
    for (std::size_t i = 0; i < serials.size(); ++i)
        serials[i] = 340000000 + quint32(i);
    const auto ran = acceptEditorWith(createValues(serials));

    QString label;
    bool busyMeanwhile = false;
    bool bookmarkRefused = false;
    // Runs inside the progress dialog's event loop, while the batch is still running.
    const OnNextModal<QProgressDialog> cancel([&](QProgressDialog *dialog) {
        label = dialog->labelText();
        shell::test::screenshot(dialog, "device-command-progress");
        busyMeanwhile = window->commandRunning();
        // Nothing else starts underneath: a bookmark click is refused.
        window->commands()->toggleBookmark(0);
        // The serial of row 0, the row whose bookmark toggle was just tried.
        bookmarkRefused = doc->bookmarkState(doc->visibleSerials(0, 0).front()) == 0;
        dialog->cancel();
    });
    // Returns after the cancelled batch; the delay is then removed so the checks below run
    // quickly.
    window->commands()->create();
    sim->command("delay 0");
    ASSERT_TRUE(ran->ran());
    ASSERT_TRUE(cancel.ran());
    EXPECT_TRUE(busyMeanwhile);
    EXPECT_TRUE(bookmarkRefused);
    EXPECT_FALSE(window->commandRunning());
    EXPECT_TRUE(label.endsWith(" of 200 devices done")) << label.toStdString();

    // The devices done are the first ones in order, and the message says how many.
    std::size_t done = 0;
    // Counts the leading serials that exist. The rest must all be missing, so the batch created a
    // prefix of the list and stopped at the cancel.
    while (done < serials.size() && exists(serials[done]))
        ++done;
    EXPECT_GT(done, 0u);
    EXPECT_LT(done, serials.size());
    for (std::size_t i = done; i < serials.size(); ++i)
        EXPECT_FALSE(exists(serials[i])) << serials[i];
    // The message reports the same count of devices done, with an information icon.
    EXPECT_EQ(prompts.messages, QStringList{QString("Create devices|Cancelled!\n%1 of 200 device(s) done.").arg(done)});
    EXPECT_EQ(prompts.messageIcons, QList<QMessageBox::Icon>{QMessageBox::Information});
}

}  // namespace
}  // namespace upl::devices
