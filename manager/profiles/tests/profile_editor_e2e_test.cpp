// Whole profiles built the way an operator builds them: the profiles
// window's Create opens the profile editor, every file and folder is picked
// in the server file browser that the editor's "..." buttons open over it
// (both modal, played by timers), and what the server stored is read back
// from the simulator's own profile store field by field, at protocol
// versions 3 and 6. Everything runs through the real libuplapi.so against
// the in-process simulator and its built-in file store.
#include "profiles/dlg_edit_profile.h"

#include "files/dlg_select_file.h"
#include "files/file_tree.h"
#include "model/document.h"
#include "profiles/group_check.h"
#include "profiles/time_input.h"
#include "profiles/wnd_profiles.h"
#include "shell/app.h"
#include "shell/main_frame.h"

#include "shell_test_support.h"

#include "sim/profiles.h"
#include "sim/simulator.h"
#include "uplapi.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace upl::profiles {
namespace {

using shell::test::waitUntil;

constexpr uint32_t packed(uint32_t major, uint32_t minor, uint32_t patch)
{
    return major << 16 | minor << 8 | patch;
}

template <typename T>
T *child(QWidget *parent, const char *name)
{
    T *found = parent->findChild<T *>(QLatin1StringView(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
}

// Replaces the text of an input key by key, as typing over it does.
void typeOver(QLineEdit *edit, const QString &text)
{
    ASSERT_NE(edit, nullptr);
    ASSERT_TRUE(edit->isEnabled()) << edit->objectName().toStdString();
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, text);
}

void typeTime(CTimeInput *input, const QString &digits)
{
    input->edit()->clear();
    input->edit()->setCursorPosition(0);
    QTest::keyClicks(input, digits);
}

void clickAt(QAbstractItemView *view, const QModelIndex &index)
{
    ASSERT_TRUE(index.isValid());
    view->scrollTo(index);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(index).center());
}

// Checks the entry of a transfer kind in the editor's list and shows it.
void check(CDlgEditProfile &d, int kind)
{
    QTreeWidget *list = d.sections()->transferList();
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        QTreeWidgetItem *item = list->topLevelItem(i);
        if (item->data(0, Qt::UserRole).toInt() == kind) {
            d.sections()->showKind(kind);
            item->setCheckState(0, Qt::Checked);
            return;
        }
    }
    ADD_FAILURE() << "no entry of kind " << kind;
}

QStringList entries(CDlgEditProfile &d)
{
    QStringList out;
    QTreeWidget *list = d.sections()->transferList();
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        out.push_back(list->topLevelItem(i)->text(0) +
                      (list->topLevelItem(i)->checkState(0) == Qt::Checked ? QStringLiteral(" [x]") : QString()));
    return out;
}

// What the operator does in the browser: a folder in the tree and, unless
// a folder is asked for, a file in its list; then OK. Without a folder: OK
// on what the browser found again of the previous choice.
struct Pick {
    const char *folder;
    const char *file;  // nullptr: the folder itself
};

// What the browser was opened with.
struct Opened {
    files::BrowseType type{};
    QString title;
    QString foundAgain;  // the path chosen as it opened, when OK was enabled at once
};

// Shows the kind, clicks its "..." button and plays the browser that opens
// modally over the editor once it has loaded the server's tree.
Opened pickOnServer(CDlgEditProfile &d, int kind, const char *button, Pick pick)
{
    d.sections()->showKind(kind);
    auto *browse = child<QPushButton>(d.sections(), button);
    Opened opened;
    bool ran = false;
    QTimer timer;
    timer.setInterval(10);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        auto *dialog = qobject_cast<files::CDlgSelectFile *>(QApplication::activeModalWidget());
        if (!dialog || !dialog->loadDone())
            return;
        timer.stop();
        ran = true;
        opened = {dialog->type(), dialog->windowTitle(),
                  dialog->okButton()->isEnabled() ? dialog->currentPath() : QString()};
        if (!pick.folder) {
            (dialog->okButton()->isEnabled() ? dialog->okButton() : dialog->cancelButton())->click();
            return;
        }
        const files::FolderInfo *folder = files::findFolder(*dialog->tree(), QString::fromLatin1(pick.folder));
        if (!folder) {
            ADD_FAILURE() << "no folder " << pick.folder;
            dialog->cancelButton()->click();
            return;
        }
        clickAt(dialog->treeView(), dialog->treeModel()->indexOf(folder));
        if (pick.file) {
            int row = -1;
            for (int r = 0; r < dialog->listModel()->rowCount(); ++r)
                if (dialog->listModel()->file(r)->name == QLatin1StringView(pick.file))
                    row = r;
            if (row < 0) {
                ADD_FAILURE() << "no file " << pick.file << " in " << pick.folder;
                dialog->cancelButton()->click();
                return;
            }
            clickAt(dialog->listView(), dialog->listModel()->index(row));
        }
        EXPECT_TRUE(dialog->okButton()->isEnabled()) << pick.folder;
        dialog->okButton()->click();
    });
    timer.start();
    if (browse && browse->isEnabled())
        browse->click();
    else
        ADD_FAILURE() << button << " is not enabled";
    EXPECT_TRUE(ran) << "no browser opened for " << button;
    return opened;
}

// Compares what the server stored with what the operator built, naming the
// field that differs.
void expectStored(const sim::Profile &got, const sim::Profile &want)
{
#define UPL_FIELD(f) EXPECT_EQ(got.f, want.f) << #f
    UPL_FIELD(name);
    UPL_FIELD(unitKey);
    EXPECT_EQ(got.flags, want.flags) << "flags " << std::hex << got.flags << " instead of " << want.flags;
    UPL_FIELD(timeStart);
    UPL_FIELD(timeStop);
    UPL_FIELD(app.flags);
    UPL_FIELD(app.file);
    UPL_FIELD(app.name);
    UPL_FIELD(app.version);
    UPL_FIELD(app.newer);
    UPL_FIELD(app.older);
    UPL_FIELD(file.source);
    UPL_FIELD(file.dest);
    UPL_FIELD(folder.flags);
    UPL_FIELD(folder.media);
    UPL_FIELD(folder.source);
    for (const auto &[section, g, w] :
         {std::tuple{"system", &got.system, &want.system}, std::tuple{"runtime", &got.runtime, &want.runtime},
          std::tuple{"monitor", &got.monitor, &want.monitor}}) {
        SCOPED_TRACE(section);
        EXPECT_EQ(g->flags, w->flags) << "flags";
        EXPECT_EQ(g->target, w->target) << "target";
        EXPECT_EQ(g->system, w->system) << "system";
        EXPECT_EQ(g->runtime, w->runtime) << "runtime";
        EXPECT_EQ(g->monitor, w->monitor) << "monitor";
        EXPECT_EQ(g->newerSystem, w->newerSystem) << "newer system";
        EXPECT_EQ(g->newerRuntime, w->newerRuntime) << "newer runtime";
        EXPECT_EQ(g->olderSystem, w->olderSystem) << "older system";
        EXPECT_EQ(g->olderRuntime, w->olderRuntime) << "older runtime";
        EXPECT_EQ(g->file, w->file) << "file";
    }
#undef UPL_FIELD
}

// The manager started against a simulator of one protocol version, logged
// on, with its profiles window shown.
class Manager {
public:
    explicit Manager(int protocol)
    {
        shell::test::clearSettings();
        sim::Options options;
        options.port = 0;
        options.churn = 0;
        options.protocolVersion = protocol;
        sim_ = std::make_unique<sim::Simulator>(options);
        sim_->start();
        shell::test::storeLogin(sim_->port(), "QZX", 1);
        app_ = std::make_unique<shell::CUPLManagerApp>(data_.path());
        ok_ = app_->initInstance({"uplManager"});
        if (!ok_)
            return;
        window_ = app_->mainFrame()->profilesWindow();
        ok_ = waitUntil([&] {
            return uplGetStatus() == UPL_STATUS_LOGGED_ON &&
                   window_->listModel()->rowCount() == int(sim_->profiles().size());
        });
        window_->resize(760, 360);
        window_->show();
    }
    ~Manager()
    {
        if (app_)
            app_->shutDown();
    }
    bool ready() const { return ok_; }
    CWndProfiles *window() const { return window_; }
    sim::Simulator &sim() const { return *sim_; }

    // The stored profile of that name.
    std::optional<sim::Profile> stored(const std::string &name) const
    {
        for (const sim::Profile &p : sim_->profiles())
            if (p.name == name)
                return p;
        return std::nullopt;
    }

    // Create (or Edit of the profile of that id) in the profiles window, the
    // editor played by `fill`, which closes it.
    bool create(const std::function<void(CDlgEditProfile &)> &fill, quint32 edit = 0)
    {
        bool ran = false;
        QTimer timer;
        timer.setInterval(10);
        QObject::connect(&timer, &QTimer::timeout, [&] {
            auto *editor = qobject_cast<CDlgEditProfile *>(QApplication::activeModalWidget());
            if (!editor)
                return;
            timer.stop();
            ran = true;
            fill(*editor);
            if (editor->isVisible()) {
                ADD_FAILURE() << "the editor stayed open";
                editor->cancelButton()->click();
            }
        });
        timer.start();
        if (edit) {
            const auto &rows = window_->listModel()->rows();
            for (std::size_t i = 0; i < rows.size(); ++i)
                if (rows[i].id == edit)
                    window_->view()->setCurrentIndex(window_->listModel()->index(int(i), 0));
            if (window_->selectedId() != edit)
                return false;
            window_->onEdit();
        } else {
            window_->onCreate();
        }
        return ran;
    }

    // Whether the profiles window lists the profile of that id.
    bool listed(quint32 id) const
    {
        for (const auto &row : window_->listModel()->rows())
            if (row.id == id)
                return true;
        return false;
    }

private:
    QTemporaryDir data_;
    std::unique_ptr<sim::Simulator> sim_;
    std::unique_ptr<shell::CUPLManagerApp> app_;
    CWndProfiles *window_ = nullptr;
    bool ok_ = false;
};

class ProfileEditorEndToEnd : public testing::Test {
protected:
    shell::test::FakePrompts prompts;  // every question answered Yes
};

// Application (its name and version from the file where the listing
// carries them), file transfer to "B: Internal", directory synchronisation
// to media 1 with "Remove after transfer", runtime, system and monitor
// firmware of target 202 with their limits, options and a time window over
// midnight.
TEST_F(ProfileEditorEndToEnd, AProfileWithEveryTransferIsStoredAsBuilt)
{
    using namespace sim::profile_flag;
    using namespace sim::section_flag;
    struct Row {
        int protocol;
        bool appInfoFromFile;   // the listing carries the application's name and version
        bool firmwareVersions;  // the listing carries the firmware file's versions
        bool limits;            // the request carries the version limits
        bool sections;          // the request carries section flags, runtime, monitor and folder
    };
    const Row rows[] = {
        {3, false, false, false, false},
        {6, true, true, true, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE("protocol " + std::to_string(row.protocol));
        Manager manager(row.protocol);
        ASSERT_TRUE(manager.ready());
        prompts.questions.clear();
        prompts.messages.clear();
        std::vector<Opened> opened;
        QStringList shownEntries, readOnlyApp;
        QString targetDefaultText;
        const bool created = manager.create([&](CDlgEditProfile &d) {
            EXPECT_EQ(d.windowTitle(), "Create Profile");
            typeOver(d.nameEdit(), QStringLiteral("Pump stations north"));
            typeOver(d.passwordEdit(), QStringLiteral("Kx-2291"));
            d.resetBox()->click();
            d.forceHaltBox()->click();
            d.setPasswordBox()->click();
            d.timeIntervalBox()->click();
            typeTime(d.fromInput(), QStringLiteral("2200"));
            typeTime(d.toInput(), QStringLiteral("0530"));

            // Application.
            check(d, 1);
            opened.push_back(pickOnServer(d, 1, "appBrowse", {"Applications\\Metering", "METER.PSX"}));
            auto *appName = child<QLineEdit>(d.sections(), "appName");
            auto *appVersion = child<QLineEdit>(d.sections(), "appVersion");
            if (row.appInfoFromFile) {
                readOnlyApp = {appName->text(), appVersion->text()};
                EXPECT_TRUE(appName->isReadOnly() && appVersion->isReadOnly());
            } else {
                EXPECT_FALSE(appName->isReadOnly() || appVersion->isReadOnly());
                typeOver(appName, QStringLiteral("Meter"));
                typeOver(appVersion, QStringLiteral("1.66"));
            }
            child<QCheckBox>(d.sections(), "appDowngrade")->click();
            child<QCheckBox>(d.sections(), "appOnlyNewer")->click();
            typeOver(child<QLineEdit>(d.sections(), "appNewer"), QStringLiteral("1.50"));
            child<QCheckBox>(d.sections(), "appOnlyOlder")->click();
            typeOver(child<QLineEdit>(d.sections(), "appOlder"), QStringLiteral("2.00"));

            // File transfer to the internal storage.
            check(d, 2);
            opened.push_back(pickOnServer(d, 2, "sourceBrowse", {"Files\\Sites", "north.csv"}));
            auto *destination = child<QComboBox>(d.sections(), "destination");
            destination->setFocus();
            QTest::keyClick(destination, Qt::Key_Down);
            EXPECT_EQ(destination->currentText(), "B: Internal");

            // Directory synchronisation to media 1, removed after the transfer.
            check(d, 5);
            opened.push_back(pickOnServer(d, 5, "sourceBrowse", {"Sync\\Recipes", nullptr}));
            destination->setFocus();
            QTest::keyClick(destination, Qt::Key_Down);
            EXPECT_EQ(destination->currentText(), "B: Internal");
            child<QCheckBox>(d.sections(), "removeAfter")->click();

            // Runtime, then system and monitor firmware of the same target.
            check(d, 3);
            opened.push_back(pickOnServer(d, 3, "firmwareBrowse", {"Firmware\\T202", "RUNTIME_2_3_0.BIN"}));
            child<QCheckBox>(d.sections(), "firmwareDowngrade")->click();
            child<QCheckBox>(d.sections(), "firmwareOnlyNewer")->click();
            typeOver(child<QLineEdit>(d.sections(), "newerSystem"), QStringLiteral("1.20.00"));
            typeOver(child<QLineEdit>(d.sections(), "newerRuntime"), QStringLiteral("2.00.00"));

            check(d, 0);
            opened.push_back(pickOnServer(d, 0, "firmwareBrowse", {"Firmware\\T202", "SYSTEM_1_23_4.BIN"}));
            child<QCheckBox>(d.sections(), "firmwareOnlyNewer")->click();
            typeOver(child<QLineEdit>(d.sections(), "newerSystem"), QStringLiteral("1.10.00"));
            typeOver(child<QLineEdit>(d.sections(), "newerRuntime"), QStringLiteral("2.01.00"));
            child<QCheckBox>(d.sections(), "firmwareOnlyOlder")->click();
            typeOver(child<QLineEdit>(d.sections(), "olderSystem"), QStringLiteral("1.30.00"));
            typeOver(child<QLineEdit>(d.sections(), "olderRuntime"), QStringLiteral("2.10.00"));

            check(d, 4);
            opened.push_back(pickOnServer(d, 4, "firmwareBrowse", {"Firmware\\T202", "MONITOR_1_1_0.BIN"}));
            child<QCheckBox>(d.sections(), "firmwareDowngrade")->click();
            EXPECT_FALSE(child<QCheckBox>(d.sections(), "firmwareOnlyNewer")->isEnabled());
            EXPECT_FALSE(child<QCheckBox>(d.sections(), "firmwareOnlyOlder")->isEnabled());

            shownEntries = entries(d);
            targetDefaultText = d.targetDefaultBox()->text();
            EXPECT_TRUE(d.targetDefaultBox()->isEnabled());
            if (row.protocol == 6) {
                const std::pair<int, const char *> shots[] = {
                    {1, "e2e_editor_application"}, {2, "e2e_editor_file_transfer"}, {5, "e2e_editor_folder"},
                    {3, "e2e_editor_runtime"},     {0, "e2e_editor_system"},        {4, "e2e_editor_monitor"}};
                for (const auto &[kind, name] : shots) {
                    d.sections()->showKind(kind);
                    shell::test::screenshot(&d, QLatin1StringView(name));
                }
            }
            EXPECT_TRUE(d.okButton()->isEnabled());
            d.okButton()->click();
        });
        ASSERT_TRUE(created);
        EXPECT_TRUE(prompts.messages.isEmpty()) << prompts.messages.join(u'\n').toStdString();
        EXPECT_EQ(prompts.questions, QStringList({"Profile|The Profile is activated!\nDo you wish to continue?"}));

        // The browser in the mode of each button, firmware restricted as asked.
        ASSERT_EQ(opened.size(), 6u);
        using files::BrowseType;
        const BrowseType types[] = {BrowseType::Applications, BrowseType::Files,    BrowseType::Folders,
                                    BrowseType::Firmware,     BrowseType::Firmware, BrowseType::Firmware};
        for (std::size_t i = 0; i < opened.size(); ++i) {
            EXPECT_EQ(opened[i].type, types[i]) << "browse " << i;
            EXPECT_EQ(opened[i].title, i == 2 ? "Select directory" : "Select file") << "browse " << i;
        }
        EXPECT_EQ(shownEntries, QStringList({"Application [x]", "File transfer [x]", "Directory synchronization [x]",
                                             "Runtime firmware [x]", "System firmware [x]", "Monitor firmware [x]"}));
        EXPECT_TRUE(targetDefaultText.startsWith("Target default (")) << targetDefaultText.toStdString();
        if (row.appInfoFromFile) {
            EXPECT_EQ(readOnlyApp, QStringList({"Meter", "1.66"}));
        }

        // What the server stored, as this protocol's request carries it.
        sim::Profile want;
        want.name = "Pump stations north";
        want.unitKey = "Kx-2291";
        want.flags = kResetAfter | kSetPassword | kForceHalt | kApplication | kSystem | kFile | kAppNewer | kAppOlder |
                     kSystemNewer | kSystemOlder | kSystemNoDowngrade | (row.appInfoFromFile ? kAppFromFile : 0);
        want.timeStart = 22 * 3600;
        want.timeStop = 5 * 3600 + 30 * 60;
        want.app.file = "Applications\\Metering\\METER.PSX";
        want.app.name = "Meter";
        want.app.version = 166;
        want.file = {"Files\\Sites\\north.csv", "B:"};
        want.system.target = 202;
        want.system.file = "Firmware\\T202\\SYSTEM_1_23_4.BIN";
        if (row.firmwareVersions)
            want.system.system = packed(1, 23, 4);
        if (row.limits) {
            want.app.newer = 150;
            want.app.older = 200;
            want.system.newerSystem = packed(1, 10, 0);
            want.system.newerRuntime = packed(2, 1, 0);
            want.system.olderSystem = packed(1, 30, 0);
            want.system.olderRuntime = packed(2, 10, 0);
        }
        // Where the request carries no section flags, the server takes those
        // of the application and the system firmware from the profile's flags.
        want.app.flags = kEnabled | kDowngrade | kNewer | kOlder;
        want.system.flags = kEnabled | kNewer | kOlder;
        if (row.sections) {
            want.runtime.flags = kEnabled | kDowngrade | kNewer;
            want.runtime.target = 202;
            want.runtime.runtime = packed(2, 3, 0);
            want.runtime.newerSystem = packed(1, 20, 0);
            want.runtime.newerRuntime = packed(2, 0, 0);
            want.runtime.file = "Firmware\\T202\\RUNTIME_2_3_0.BIN";
            want.monitor.flags = kEnabled | kDowngrade;
            want.monitor.target = 202;
            want.monitor.monitor = packed(1, 1, 0);
            want.monitor.file = "Firmware\\T202\\MONITOR_1_1_0.BIN";
            want.folder = {kEnabled | kRemoveAfter, 1, "Sync\\Recipes"};
        }
        const std::optional<sim::Profile> stored = manager.stored(want.name);
        ASSERT_TRUE(stored);
        expectStored(*stored, want);

        // Opened again from what the server sent back: each "..." finds its
        // previous choice at once, and taking it again changes nothing.
        ASSERT_TRUE(waitUntil([&] { return manager.listed(stored->id); }));
        std::vector<std::pair<int, const char *>> buttons = {
            {1, "appBrowse"}, {2, "sourceBrowse"}, {0, "firmwareBrowse"}};
        if (row.sections)
            buttons.insert(buttons.end(), {{5, "sourceBrowse"}, {3, "firmwareBrowse"}, {4, "firmwareBrowse"}});
        QStringList found;
        bool okAfter = true;
        const bool edited = manager.create(
            [&](CDlgEditProfile &d) {
                for (const auto &[kind, button] : buttons)
                    found.push_back(pickOnServer(d, kind, button, {nullptr, nullptr}).foundAgain);
                okAfter = d.okButton()->isEnabled();
                d.cancelButton()->click();
            },
            stored->id);
        ASSERT_TRUE(edited);
        QStringList previous = {QString::fromStdString(want.app.file), QString::fromStdString(want.file.source),
                                QString::fromStdString(want.system.file)};
        if (row.sections)
            previous += {QString::fromStdString(want.folder.source), QString::fromStdString(want.runtime.file),
                         QString::fromStdString(want.monitor.file)};
        EXPECT_EQ(found, previous);
        EXPECT_FALSE(okAfter) << "choosing the same files again counts as a change";
    }
}

// The older target family: a firmware file of target 5 chosen for the
// system firmware turns the list into its three entries with "Firmware"
// checked; its limits in the hundredths of that family, a file transfer to
// the SD card, and a deactivated profile, which closes without a question.
TEST_F(ProfileEditorEndToEnd, AnOlderFamilyFirmwareProfileIsStoredAsBuilt)
{
    using namespace sim::profile_flag;
    using namespace sim::section_flag;
    for (const int protocol : {3, 6}) {
        SCOPED_TRACE("protocol " + std::to_string(protocol));
        Manager manager(protocol);
        ASSERT_TRUE(manager.ready());
        prompts.questions.clear();
        prompts.messages.clear();
        QStringList before, after;
        Opened opened;
        const bool created = manager.create([&](CDlgEditProfile &d) {
            typeOver(d.nameEdit(), QStringLiteral("Field units T5"));
            d.deactivateBox()->click();
            before = entries(d);
            check(d, 0);
            opened = pickOnServer(d, 0, "firmwareBrowse", {"Firmware\\T5", "SYS_420.BIN"});
            after = entries(d);
            child<QCheckBox>(d.sections(), "firmwareOnlyNewer")->click();
            typeOver(child<QLineEdit>(d.sections(), "newerSystem"), QStringLiteral("4.00"));
            EXPECT_FALSE(child<QLineEdit>(d.sections(), "newerRuntime")->isEnabled());
            child<QCheckBox>(d.sections(), "firmwareOnlyOlder")->click();
            typeOver(child<QLineEdit>(d.sections(), "olderSystem"), QStringLiteral("5.00"));
            check(d, 2);
            pickOnServer(d, 2, "sourceBrowse", {"Files", "config.ini"});
            if (protocol == 6) {
                d.sections()->showKind(0);
                shell::test::screenshot(&d, QStringLiteral("e2e_editor_older_family_firmware"));
            }
            d.okButton()->click();
        });
        ASSERT_TRUE(created);
        EXPECT_TRUE(prompts.messages.isEmpty()) << prompts.messages.join(u'\n').toStdString();
        EXPECT_TRUE(prompts.questions.isEmpty()) << prompts.questions.join(u'\n').toStdString();
        EXPECT_EQ(before.size(), 6);
        EXPECT_EQ(after, QStringList({"Application", "File transfer", "Firmware [x]"}));
        EXPECT_EQ(opened.type, files::BrowseType::Firmware);

        sim::Profile want;
        want.name = "Field units T5";
        // The application's options of a new profile go along without an
        // application: info from the file on, no downgrade.
        want.flags = kDeactivated | kSystem | kSystemNoDowngrade | kSystemNewer | kSystemOlder | kFile | kAppFromFile |
                     kAppNoDowngrade;
        want.file = {"Files\\config.ini", "A:"};
        want.system.target = 5;
        want.system.file = "Firmware\\T5\\SYS_420.BIN";
        want.system.flags = kEnabled | kNewer | kOlder;
        if (protocol == 6) {
            want.system.system = 420;
            want.system.newerSystem = 400;
            want.system.olderSystem = 500;
        }
        const std::optional<sim::Profile> stored = manager.stored(want.name);
        ASSERT_TRUE(stored);
        expectStored(*stored, want);
    }
}

}  // namespace
}  // namespace upl::profiles
