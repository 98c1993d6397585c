// The profile editor: what it shows when it opens a profile, when "OK" is
// enabled, its text limits in bytes of UTF-8, the refusals of OK with their
// focus, the closing questions, F1 and its size; then the profiles window's
// Create, Duplicate and Edit through the real libuplapi.so against the
// in-process simulator, with a profile named in letters beyond ASCII.
#include "profiles/dlg_edit_profile.h"

#include "devices/unit_info_model.h"
#include "devices/wnd_unit_info.h"
#include "model/device_columns.h"
#include "model/document.h"
#include "model/tests/model_test_support.h"
#include "model/texts.h"
#include "profiles/group_check.h"
#include "profiles/time_input.h"
#include "profiles/wnd_profiles.h"
#include "shell/app.h"
#include "shell/help.h"
#include "shell/main_frame.h"
#include "shell/settings.h"

#include "shell_test_support.h"

#include "uplapi.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// gtest finds this PrintTo by argument-dependent lookup, since QString lives in the global
// namespace. Failed comparisons therefore show the text in quotes instead of raw bytes.
static void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace upl::profiles {
namespace {

using model::LimitField;
using model::LimitSection;
using model::tdefProfile;
using shell::test::waitUntil;

QString u8(const char *text)
{
    // Decodes the source literal as UTF-8, so names beyond ASCII come out the same whatever the
    // compiler's execution character set.
    return QString::fromUtf8(text);
}

constexpr quint32 packed(quint32 major, quint32 minor, quint32 patch)
{
    // Packs a three-part version into one word, with 8 bits each for minor and patch: packed(1,
    // 23, 4) = 65536 + 5888 + 4 = 71428. The editor shows packed(1, 15, 0) as "1.15.00".
    return major << 16 | minor << 8 | patch;
}

// An active profile that transfers an application (its name and version
// taken from the file), with a window from 08:00 to 16:30.
tdefProfile appProfile(quint32 id, const char *name)
{
    tdefProfile p;
    p.id = id;
    p.name = u8(name);
    // The flags and the enabled application section make this an application transfer. The times
    // are seconds since midnight: 8 * 3600 = 28800 shows as 08:00, and 16 * 3600 + 30 * 60 = 59400
    // shows as 16:30.
    p.flags = UPL_PROFILE_FLAG_APP | UPL_PROFILE_FLAG_APP_NO_DOWNGRADE | UPL_PROFILE_FLAG_APP_FROM_FILE;
    p.appFlags = UPL_SECTION_ENABLED;
    p.appFile = QStringLiteral("Applications\\LEVELMON.VSX");
    p.appName = QStringLiteral("LevelMon");
    p.appVersion = 120;
    p.timeStart = 8 * 3600;
    p.timeStop = 16 * 3600 + 30 * 60;
    return p;
}

// A profile of the newer family: system firmware of target 202 with its
// "Only newer than" limit, the default for its target.
tdefProfile firmwareProfile(quint32 id, const char *name)
{
    tdefProfile p;
    p.id = id;
    p.name = u8(name);
    p.unitKey = QStringLiteral("Sub-7731");
    // The target-default flag together with the system target 202 makes the default box stay on,
    // captioned with target 202's name. The time is left at the tdefProfile default, which the
    // cases expect to open with the window off and both times at 00:00.
    p.flags = UPL_PROFILE_FLAG_SYSTEM | UPL_PROFILE_FLAG_SYSTEM_ONLY_NEWER | UPL_PROFILE_FLAG_TARGET_DEFAULT |
              UPL_PROFILE_FLAG_SET_PASSWORD | UPL_PROFILE_FLAG_RESET_AFTER_TRANSFER | UPL_PROFILE_FLAG_FORCE_HALT;
    p.system.file = QStringLiteral("Firmware\\T202\\SYSTEM_1_23_4.BIN");
    p.system.flags = UPL_SECTION_ENABLED | UPL_SECTION_ONLY_NEWER;
    p.system.target = 202;
    p.system.systemVersion = packed(1, 23, 4);
    p.system.newerSystem = packed(1, 15, 0);
    p.system.newerRuntime = packed(2, 0, 0);
    return p;
}

// The document's record of a profile, for the name and default checks.
uplProfile1 recordOf(quint32 id, const char *name, quint32 flags = 0, quint32 systemTarget = 0)
{
    // With a nonzero systemTarget, the record also gets an enabled system section and a file.
    // Together with the target-default flag, this makes it another profile's default for that
    // target.
    uplProfile1 r = model::test::makeProfile(id, name, flags);
    if (systemTarget) {
        r.system.Target = systemTarget;
        r.system.Flags = UPL_SECTION_ENABLED;
        std::strcpy(r.system.File, "Firmware\\T202\\SYSTEM_1_23_4.BIN");
    }
    return r;
}

QLineEdit *lineEdit(QWidget *widget)
{
    // Limit inputs may be composite widgets; the inner QLineEdit is what holds the text.
    if (auto *edit = qobject_cast<QLineEdit *>(widget))
        return edit;
    return widget ? widget->findChild<QLineEdit *>() : nullptr;
}

// Replaces the text of an input as typing over it does.
void type(QLineEdit *edit, const QString &text)
{
    // Selecting all and then inserting replaces the whole text in one edit and emits one
    // textChanged, which limitText diffs against the previously shown text.
    edit->setFocus();
    edit->selectAll();
    edit->insert(text);
}

// Types `text` key by key, letters beyond ASCII too.
void typeKeys(QWidget *widget, const QString &text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A character outside the BMP is sent as one key event carrying both surrogates. The loop
        // then skips the low surrogate, so the edit never receives half a pair.
        const qsizetype n = text[i].isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        const QString key = text.mid(i, n);
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, key);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, key);
        QApplication::sendEvent(widget, &press);
        QApplication::sendEvent(widget, &release);
        i += n - 1;
    }
}

// Checks (or unchecks) the entry of a transfer kind in the editor's list.
void setTransfer(CDlgEditProfile &d, int kind, bool on)
{
    QTreeWidget *list = d.sections()->transferList();
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        QTreeWidgetItem *item = list->topLevelItem(i);
        // Entries carry their transfer kind in Qt::UserRole, the same number that showKind takes.
        if (item->data(0, Qt::UserRole).toInt() == kind) {
            item->setCheckState(0, on ? Qt::Checked : Qt::Unchecked);
            // Showing the section makes its browse buttons reachable.
            d.sections()->showKind(kind);
            return;
        }
    }
    ADD_FAILURE() << "no entry of kind " << kind;
}

// Shows a transfer kind and clicks one of its "..." buttons.
void browse(CDlgEditProfile &d, int kind, const char *button)
{
    d.sections()->showKind(kind);
    auto *b = d.sections()->findChild<QPushButton *>(QLatin1StringView(button));
    // An ASSERT in a void helper returns only from the helper; the calling test keeps running.
    ASSERT_NE(b, nullptr) << button;
    ASSERT_TRUE(b->isEnabled()) << button;
    b->click();
}

// The server file browser as the tests answer it: the next of its results.
struct FakeBrowser {
    std::deque<BrowseResult> results;
    std::vector<BrowseRequest> requests;
    FileBrowser browser()
    {
        // The lambda captures this, so the FakeBrowser must outlive every dialog and window it is
        // handed. Each request is recorded, queued results are served front first, and an empty
        // queue answers nullopt.
        return [this](QWidget *, const BrowseRequest &request) -> std::optional<BrowseResult> {
            requests.push_back(request);
            if (results.empty())
                return std::nullopt;
            BrowseResult r = results.front();
            results.pop_front();
            return r;
        };
    }
};

BrowseResult application(const char *path, const char *name, qint32 version)
{
    // Builds what a pick of an application file returns in these tests: its path, name and
    // version.
    BrowseResult r;
    r.path = u8(path);
    r.text = u8(name);
    r.x2 = version;
    return r;
}

BrowseResult firmware(const char *path, qint32 target, qint32 system)
{
    BrowseResult r;
    r.path = u8(path);
    r.x1 = target;
    r.x3 = system;
    return r;
}

BrowseResult plainPath(const char *path)
{
    BrowseResult r;
    r.path = u8(path);
    return r;
}

class HelpRecorder final : public shell::HelpViewer {
public:
    // Installs itself as the global help viewer for its lifetime and records contexts instead of
    // opening help. The destructor unregisters it, so later code never reaches a destroyed
    // recorder.
    HelpRecorder() { shell::setHelpViewer(this); }
    ~HelpRecorder() override { shell::setHelpViewer(nullptr); }
    void showHelp(QWidget *, int context) override { contexts.push_back(context); }
    std::vector<int> contexts;
};

// Runs `handle` once on the next modal dialog of type T, from inside its
// event loop, while this object lives.
template <typename T>
class OnNextModal {
public:
    explicit OnNextModal(std::function<void(T *)> handle) : handle_(std::move(handle))
    {
        // exec() blocks the test until the dialog closes. A 5 ms timer therefore polls for the
        // active modal widget, and the handler runs inside the dialog's own event loop.
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            auto *dialog = qobject_cast<T *>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            // Stopping before the handler runs means it runs at most once, even if the handler
            // opens further modal dialogs.
            timer_.stop();
            ran_ = true;
            handle_(dialog);
        });
        timer_.start();
    }
    bool ran() const { return ran_; }

private:
    std::function<void(T *)> handle_;
    QTimer timer_;
    bool ran_ = false;
};

// --- against a document fed directly -------------------------------------------------

class ProfileEditorTest : public testing::Test {
protected:
    // Clearing stored settings keeps a dialog size kept by one test from changing the sizes
    // another test expects.
    void SetUp() override { shell::test::clearSettings(); }

    // The editor on `copy`, shown and active as the window runs it.
    CDlgEditProfile &open(const tdefProfile &copy)
    {
        // Each open() replaces the previous dialog and destroys it. The status source reads the
        // fixture's status member, so a test changes the connection by assigning to it. show()
        // instead of exec() lets the test drive the dialog directly, and waiting for exposure
        // makes sure the first showEvent, which restores the size, has run.
        dialog = std::make_unique<CDlgEditProfile>(doc, copy, nullptr);
        dialog->setStatusSource([this] { return status; });
        dialog->show();
        dialog->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
        return *dialog;
    }
    void clickOk()
    {
        // Asserting first matters: a click on a disabled OK does nothing, which would hide why a
        // later expectation fails.
        ASSERT_TRUE(dialog->okButton()->isEnabled());
        dialog->okButton()->click();
    }

    shell::test::FakePrompts prompts;
    QTemporaryDir data;
    // Declared after data, so the temporary directory exists when the document is built on its
    // path.
    model::CUPLManagerDoc doc{data.path()};
    // Logged on is the status under which these tests expect OK to follow the changes.
    int status = UPL_STATUS_LOGGED_ON;
    std::unique_ptr<CDlgEditProfile> dialog;
};

TEST_F(ProfileEditorTest, ANewProfileOpensEmpty)
{
    CDlgEditProfile &d = open(tdefProfile{});
    EXPECT_EQ(d.windowTitle(), "Create Profile");
    EXPECT_EQ(d.nameEdit()->text(), "");
    EXPECT_FALSE(d.timeIntervalBox()->isChecked());
    EXPECT_TRUE(d.timeGroup()->isEnabled());  // the group stays, its inputs go off
    EXPECT_FALSE(d.fromInput()->isEnabled());
    EXPECT_FALSE(d.toInput()->isEnabled());
    EXPECT_EQ(d.fromInput()->timeText(), "00:00");
    EXPECT_EQ(d.toInput()->timeText(), "00:00");
    EXPECT_FALSE(d.forceHaltBox()->isEnabled());
    EXPECT_FALSE(d.targetDefaultBox()->isEnabled());
    EXPECT_EQ(d.targetDefaultBox()->text(), "Target default");
    EXPECT_FALSE(d.okButton()->isEnabled());
    // A new profile opens with the application name and version to be taken from the file.
    EXPECT_TRUE(d.state().options.appInfoFromFile);
    shell::test::screenshot(&d, QStringLiteral("profile_editor_new"));
}

TEST_F(ProfileEditorTest, AnExistingProfileShowsItsValues)
{
    const struct {
        const char *what;
        tdefProfile profile;
        QString from, to;
        bool reset, forceHalt, forceHaltEnabled, deactivate, setPassword, targetDefault, targetDefaultEnabled;
        QString targetDefaultText;
    } cases[] = {
        {"application with a window", appProfile(4, "Level"), "08:00", "16:30", false, false, false, false, false,
         false, false, "Target default"},
        {"system firmware, the default of its target", firmwareProfile(5, "Substation"), "00:00", "00:00", true, true,
         true, false, true, true, true, "Target default (" + model::targetName(202) + ")"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Each profile opens unchanged, so OK stays disabled in every case.
        CDlgEditProfile &d = open(c.profile);
        EXPECT_EQ(d.windowTitle(), "Edit Profile");
        EXPECT_EQ(d.nameEdit()->text(), c.profile.name);
        EXPECT_EQ(d.passwordEdit()->text(), c.profile.unitKey);
        EXPECT_EQ(d.passwordEdit()->echoMode(), QLineEdit::Password);
        // The time window counts as on when timeStart is zero or more.
        EXPECT_EQ(d.timeIntervalBox()->isChecked(), c.profile.timeStart >= 0);
        EXPECT_EQ(d.fromInput()->isEnabled(), c.profile.timeStart >= 0);
        EXPECT_EQ(d.fromInput()->timeText(), c.from);
        EXPECT_EQ(d.toInput()->timeText(), c.to);
        EXPECT_EQ(d.resetBox()->isChecked(), c.reset);
        EXPECT_EQ(d.forceHaltBox()->isChecked(), c.forceHalt);
        EXPECT_EQ(d.forceHaltBox()->isEnabled(), c.forceHaltEnabled);
        EXPECT_EQ(d.deactivateBox()->isChecked(), c.deactivate);
        EXPECT_EQ(d.setPasswordBox()->isChecked(), c.setPassword);
        EXPECT_EQ(d.targetDefaultBox()->isChecked(), c.targetDefault);
        EXPECT_EQ(d.targetDefaultBox()->isEnabled(), c.targetDefaultEnabled);
        EXPECT_EQ(d.targetDefaultBox()->text(), c.targetDefaultText);
        EXPECT_FALSE(d.okButton()->isEnabled());
    }
    shell::test::screenshot(dialog.get(), QStringLiteral("profile_editor_existing"));
}

TEST_F(ProfileEditorTest, LimitsShowInTheFormatOfTheTarget)
{
    tdefProfile older = appProfile(4, "Older family");
    older.flags |= UPL_PROFILE_FLAG_SYSTEM | UPL_PROFILE_FLAG_SYSTEM_ONLY_OLDER;
    // This profile family stores limits as hundredths, so 420 shows as "4.20". The firmware
    // profile's packed newer limit shows as "1.15.00".
    older.system = {QStringLiteral("Firmware\\T5\\SYS_420.BIN"),
                    UPL_SECTION_ENABLED | UPL_SECTION_ONLY_OLDER,
                    5,
                    420,
                    0,
                    0,
                    0,
                    0,
                    420,
                    0};
    const struct {
        const char *what;
        tdefProfile profile;
        model::LimitInputId input;
        QString text;
    } cases[] = {
        {"hundredths", older, {LimitSection::System, LimitField::Older}, "4.20"},
        {"three numbers", firmwareProfile(5, "Newer family"), {LimitSection::System, LimitField::Newer}, "1.15.00"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        CDlgEditProfile &d = open(c.profile);
        QLineEdit *input = lineEdit(d.sections()->limitInput(c.input));
        ASSERT_NE(input, nullptr);
        EXPECT_EQ(input->text(), c.text);
    }
}

// A profile that is the default for no firmware target cannot stay one: the
// box goes off and disabled, which the editor shows as a change.
TEST_F(ProfileEditorTest, TargetDefaultWithoutFirmwareGoesOffAsAChange)
{
    tdefProfile p = appProfile(4, "Pumps");
    p.flags |= UPL_PROFILE_FLAG_TARGET_DEFAULT;
    CDlgEditProfile &d = open(p);
    EXPECT_FALSE(d.targetDefaultBox()->isChecked());
    EXPECT_FALSE(d.targetDefaultBox()->isEnabled());
    // OK is enabled although the user changed nothing: the box was forced off after opened_ was
    // taken.
    EXPECT_TRUE(d.okButton()->isEnabled());
}

TEST_F(ProfileEditorTest, OkFollowsEveryChangeAndTheConnection)
{
    CDlgEditProfile &d = open(appProfile(4, "Level"));
    const struct {
        const char *what;
        std::function<void()> change;
        bool ok;
    } steps[] = {
        {"a name typed", [&] { type(d.nameEdit(), QStringLiteral("Level 2")); }, true},
        {"the name typed back", [&] { type(d.nameEdit(), QStringLiteral("Level")); }, false},
        {"an option", [&] { d.deactivateBox()->click(); }, true},
        {"the option back", [&] { d.deactivateBox()->click(); }, false},
        {"a password", [&] { type(d.passwordEdit(), QStringLiteral("x")); }, true},
        {"the password back", [&] { type(d.passwordEdit(), QString()); }, false},
        {"no time window", [&] { d.timeIntervalBox()->click(); }, true},
        {"the window again", [&] { d.timeIntervalBox()->click(); }, false},
        {"a later start", [&] { d.fromInput()->stepBy(5); }, true},
        {"the start back", [&] { d.fromInput()->stepBy(-5); }, false},
        {"a change while not logged on",
         [&] {
             // While not logged on, a real change still leaves OK disabled.
             status = UPL_STATUS_CONNECTING;
             type(d.nameEdit(), QStringLiteral("Level 3"));
         },
         false},
        {"logged on again, the next change",
         [&] {
             // Logged on again, the next change enables OK.
             status = UPL_STATUS_LOGGED_ON;
             d.setPasswordBox()->click();
         },
         true},
        // The connection changes while nothing is typed: "OK" follows.
        {"the link lost", [&] { status = UPL_STATUS_CONNECTING; }, false},
        {"logged on again", [&] { status = UPL_STATUS_LOGGED_ON; }, true},
    };
    for (const auto &s : steps) {
        // A step either leaves the profile different from the opened one or brings it back. A
        // return disables OK again, so OK tracks equality with the opening state rather than any
        // earlier edit. The last two steps change only the status, and OK follows through the
        // dialog's 500 ms timer, which waitUntil waits for.
        s.change();
        // A time is taken after its edit returned.
        EXPECT_TRUE(waitUntil([&] { return d.okButton()->isEnabled() == s.ok; })) << s.what;
    }
}

TEST_F(ProfileEditorTest, ResetAfterTransferGovernsForceHalt)
{
    CDlgEditProfile &d = open(firmwareProfile(5, "Substation"));
    ASSERT_TRUE(d.forceHaltBox()->isChecked());
    // Unchecking reset disables Force halt and clears it in the state too. Checking reset again
    // re-enables the box but leaves it unchecked until it is clicked.
    d.resetBox()->click();
    EXPECT_FALSE(d.forceHaltBox()->isEnabled());
    EXPECT_FALSE(d.forceHaltBox()->isChecked());
    EXPECT_FALSE(d.state().options.forceHalt);
    d.resetBox()->click();
    EXPECT_TRUE(d.forceHaltBox()->isEnabled());
    EXPECT_FALSE(d.forceHaltBox()->isChecked());
    d.forceHaltBox()->click();
    EXPECT_TRUE(d.state().options.forceHalt);
}

// Name and password take at most 64 and 20 bytes of UTF-8, in whole
// characters, wherever the text goes in.
TEST_F(ProfileEditorTest, TextLimitsAreBytesOfUtf8)
{
    const QString grin = u8("\xF0\x9F\x98\x80");  // four bytes, two UTF-16 units
    const struct {
        const char *what;
        bool password;
        QString before;
        int cursor;
        QString typed;
        QString after;
        int cursorAfter;
    } cases[] = {
        {"a two-byte letter that fits", false, QString(62, u'a'), 62, u8("ü"), QString(62, u'a') + u8("ü"), 63},
        {"one byte short of it", false, QString(63, u'a'), 63, u8("ü"), QString(63, u'a'), 63},
        {"a paste in the middle keeps what fits", false, QString(60, u'a'), 30, u8("üüü"),
         QString(30, u'a') + u8("üü") + QString(30, u'a'), 32},
        {"never half a surrogate pair", false, QString(61, u'a'), 61, grin, QString(61, u'a'), 61},
        {"a pair that fits", false, QString(60, u'a'), 0, grin, grin + QString(60, u'a'), 2},
        {"password: 20 bytes", true, QString(18, u'k'), 18, u8("ßß"), QString(18, u'k') + u8("ß"), 19},
        {"password: a long paste", true, QString(), 0, QString(30, u'p'), QString(20, u'p'), 20},
    };
    CDlgEditProfile &d = open(appProfile(4, "Level"));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        QLineEdit *edit = c.password ? d.passwordEdit() : d.nameEdit();
        // setText also runs through limitText, so c.before becomes the last accepted text that the
        // insert is diffed against. For example, 63 'a' plus "ü" make 65 bytes; only 1 byte is
        // left, less than the letter's 2, so nothing goes in and the cursor stays at 63. For the
        // password, 18 'k' plus "ßß" make 22 of 20 bytes; a room of 2 keeps one "ß", and the
        // cursor ends at 19.
        edit->setText(c.before);
        edit->setFocus();
        edit->setCursorPosition(c.cursor);
        edit->insert(c.typed);
        EXPECT_EQ(edit->text(), c.after);
        EXPECT_EQ(edit->cursorPosition(), c.cursorAfter);
        // The state holds the trimmed text, not what was typed.
        EXPECT_EQ(c.password ? d.state().texts.password : d.state().texts.name, c.after);
    }
}

// The refusals of OK, a few steps of the order: message, caption, warning
// icon, the focus on the refused input, the dialog still open.
TEST_F(ProfileEditorTest, ARefusalShowsItsMessageAndFocusesTheInput)
{
    // Record 9 takes the name "Taken". Record 10 holds the default for target 202, the target of
    // firmwareProfile, for the default-clash case.
    doc.updateProfile(recordOf(9, "Taken"));
    doc.updateProfile(recordOf(10, "Other default", UPL_PROFILE_FLAG_TARGET_DEFAULT, 202));

    tdefProfile shortWindow = appProfile(4, "Night");
    // 23:58 to 00:02 is four minutes across midnight, under the five the message asks for.
    shortWindow.timeStart = 23 * 3600 + 58 * 60;
    shortWindow.timeStop = 2 * 60;
    tdefProfile badLimit = firmwareProfile(5, "Newer family");
    // Dropping the target-default flag keeps this profile from claiming target 202, which record
    // 10 already holds.
    badLimit.flags &= ~UPL_PROFILE_FLAG_TARGET_DEFAULT;
    badLimit.system.newerSystem = 0;  // "Only newer than" on, no version: 0.00.00 is out of range

    struct Case {
        const char *what;
        tdefProfile profile;
        std::function<void(CDlgEditProfile &)> change;
        QString message;
        std::function<QWidget *(CDlgEditProfile &)> focus;
    };
    // Each change makes the state differ from the opening one, because OK stays disabled on an
    // unchanged profile and clickOk asserts that it is enabled. Case 20 expects no particular
    // focus.
    const Case cases[] = {
        {"1: no name", appProfile(4, "Level"), [&](CDlgEditProfile &d) { type(d.nameEdit(), QString()); },
         "Profile name|Please type a name for the profile", [](CDlgEditProfile &d) { return d.nameEdit(); }},
        {"2: another profile's name", appProfile(4, "Level"),
         [&](CDlgEditProfile &d) { type(d.nameEdit(), QStringLiteral("Taken")); },
         "Profile name|A profile with this name already exsist", [](CDlgEditProfile &d) { return d.nameEdit(); }},
        {"15: a firmware limit", badLimit, [&](CDlgEditProfile &d) { d.deactivateBox()->click(); },
         "System-firmware - Only newer than|The system version must be\nbetween 1.00.00 and 255.99.99",
         [](CDlgEditProfile &d) {
             return lineEdit(d.sections()->limitInput({LimitSection::System, LimitField::Newer}));
         }},
        {"20: no transfer", tdefProfile{}, [&](CDlgEditProfile &d) { type(d.nameEdit(), QStringLiteral("New")); },
         "Profile|The profile must contain either:\n   an application transfer\n   a firmware transfer\n"
         "   a file transfer\n   or a directory synch!",
         nullptr},
        {"21: a window of four minutes over midnight", shortWindow,
         [&](CDlgEditProfile &d) { d.deactivateBox()->click(); },
         "Profile|The start and stop time must be at least 5 minutes apart!",
         [](CDlgEditProfile &d) { return static_cast<QWidget *>(d.fromInput()); }},
        {"22: another default for the target", firmwareProfile(5, "Second default"),
         [&](CDlgEditProfile &d) { d.setPasswordBox()->click(); },
         "Profile default target|A profile is already default for this target",
         [](CDlgEditProfile &d) { return static_cast<QWidget *>(d.targetDefaultBox()); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        prompts.messages.clear();
        prompts.messageIcons.clear();
        CDlgEditProfile &d = open(c.profile);
        c.change(d);
        clickOk();
        // FakePrompts records each message as its caption and text joined by "|".
        EXPECT_EQ(prompts.messages, QStringList({c.message}));
        EXPECT_EQ(prompts.messageIcons, QList<QMessageBox::Icon>({QMessageBox::Warning}));
        EXPECT_TRUE(prompts.questions.isEmpty());
        EXPECT_TRUE(d.isVisible());
        // The dialog was never accepted, so its result stays Rejected.
        EXPECT_EQ(d.result(), QDialog::Rejected);
        if (c.focus) {
            QWidget *expected = c.focus(d);
            ASSERT_NE(expected, nullptr);
            EXPECT_TRUE(expected->isVisible());
            // focusWidget() is the dialog's last focused child, so this holds even when the window
            // is not active.
            EXPECT_EQ(d.focusWidget(), expected)
                << (d.focusWidget() ? d.focusWidget()->objectName().toStdString() : std::string("none"));
        }
    }
}

// A limit that does not parse while its option is off gets its opening text
// and value back at OK, also when a later check refuses.
TEST_F(ProfileEditorTest, ARestoredLimitShowsItsOpeningTextAgain)
{
    tdefProfile p = appProfile(4, "Night");
    // 190 opens as "1.90" in the application's "Only older" input.
    p.appOlder = 190;
    p.timeStart = 23 * 3600 + 58 * 60;  // refused by the window check, after the limits
    p.timeStop = 2 * 60;
    CDlgEditProfile &d = open(p);
    d.sections()->showKind(1);
    auto *only = d.sections()->findChild<QCheckBox *>(QStringLiteral("appOnlyOlder"));
    QLineEdit *older = lineEdit(d.sections()->limitInput({LimitSection::Application, LimitField::Older}));
    ASSERT_TRUE(only && older);
    EXPECT_EQ(older->text(), "1.90");
    // The option is turned on, a text that does not parse is typed, and the option is turned off
    // again; the state keeps "1,9".
    only->click();
    older->selectAll();
    QTest::keyClicks(older, QStringLiteral("1,9"));
    only->click();
    EXPECT_EQ(d.state().texts.limits[0].older, "1,9");
    // OK restores the opening text and value before the window check refuses, so both survive the
    // refusal.
    clickOk();
    EXPECT_EQ(prompts.messages, QStringList({"Profile|The start and stop time must be at least 5 minutes apart!"}));
    EXPECT_EQ(older->text(), "1.90");
    EXPECT_EQ(d.state().texts.limits[0].older, "1.90");
    EXPECT_EQ(d.state().profile.appOlder, 190u);
    EXPECT_TRUE(d.isVisible());
}

TEST_F(ProfileEditorTest, TheClosingQuestions)
{
    const QString activated = QStringLiteral("Profile|The Profile is activated!\nDo you wish to continue?");
    const QString disabledDefault = QStringLiteral(
        "Profile|The Profile is disabled and\ncannot be used to auto-create devices!\nDo you wish to continue?");
    const struct {
        const char *what;
        tdefProfile profile;
        bool deactivate;
        QString question;  // empty: none
    } cases[] = {
        {"activated", appProfile(4, "Level"), false, activated},
        {"a disabled target default", firmwareProfile(5, "Substation"), true, disabledDefault},
        {"disabled", appProfile(4, "Level"), true, QString()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        CDlgEditProfile &d = open(c.profile);
        // Deactivating is the change in the disabled cases; renaming keeps the activated case
        // active.
        if (c.deactivate)
            d.deactivateBox()->click();
        else
            type(d.nameEdit(), QStringLiteral("Renamed"));
        if (!c.question.isEmpty()) {
            // "No" keeps the dialog open with its inputs.
            prompts.questions.clear();
            // The first OK is answered No and keeps the dialog open. The later OK is answered Yes
            // and closes it.
            prompts.answers = {false};
            clickOk();
            EXPECT_EQ(prompts.questions, QStringList({c.question}));
            EXPECT_EQ(prompts.questionIcons, QList<QMessageBox::Icon>({QMessageBox::Warning}));
            prompts.questionIcons.clear();
            EXPECT_TRUE(d.isVisible());
            EXPECT_EQ(d.result(), QDialog::Rejected);
        }
        prompts.questions.clear();
        prompts.answers = {true};
        clickOk();
        EXPECT_EQ(prompts.questions, c.question.isEmpty() ? QStringList() : QStringList({c.question}));
        prompts.questionIcons.clear();
        EXPECT_FALSE(d.isVisible());
        EXPECT_EQ(d.result(), QDialog::Accepted);
        // The name or the deactivated flag differs from the opening profile, so resultChanged() is
        // true.
        EXPECT_TRUE(d.resultChanged());
        EXPECT_EQ(bool(d.editedProfile().flags & UPL_PROFILE_FLAG_DEACTIVATED), c.deactivate);
        EXPECT_TRUE(prompts.messages.isEmpty());
    }
}

TEST_F(ProfileEditorTest, F1OpensTheHelpOfTheFocusedPart)
{
    HelpRecorder help;
    CDlgEditProfile &d = open(appProfile(4, "Level"));
    d.nameEdit()->setFocus();
    // F1 from the name gives kProfileEditor; F1 from the transfer list, with the application kind
    // shown, gives that section's context.
    QTest::keyClick(d.nameEdit(), Qt::Key_F1);
    d.sections()->showKind(1);
    QWidget *list = d.sections()->transferList();
    ASSERT_NE(list, nullptr);
    list->setFocus();
    QTest::keyClick(list, Qt::Key_F1);
    EXPECT_EQ(help.contexts, std::vector<int>({shell::help::kProfileEditor, shell::help::kProfileApplication}));
}

TEST_F(ProfileEditorTest, TheSizeIsKeptForTheNextOpening)
{
    CDlgEditProfile &d = open(appProfile(4, "Level"));
    const QSize initial = d.size();
    EXPECT_EQ(initial, d.initialSize());
    d.resize(initial + QSize(20, 10));
    // reject() goes through done(), which stores the size because the dialog was shown.
    d.reject();
    auto settings = shell::openSettings();
    EXPECT_EQ(settings->value(QStringLiteral("Layout/EditProfile/wnd_width")).toInt(), initial.width() + 20);
    EXPECT_EQ(settings->value(QStringLiteral("Layout/EditProfile/wnd_height")).toInt(), initial.height() + 10);
    // The settings object is released before the next dialog reads the store.
    settings.reset();
    // Reopening the dialog restores the stored width + 20 and height + 10.
    EXPECT_EQ(open(appProfile(4, "Level")).size(), initial + QSize(20, 10));
}

// --- through the real libraries against the simulator ------------------------------

class ProfileEditorFleetTest : public testing::Test {
protected:
    void SetUp() override
    {
        shell::test::clearSettings();
        // The simulator runs with three devices, and the app logs on with the stored login.
        sim = shell::test::startSimulator(3);
        shell::test::storeLogin(sim->port(), "QZX", 1);
        app = std::make_unique<shell::CUPLManagerApp>(data.path());
        ASSERT_TRUE(app->initInstance({"uplManager"}));
        window = app->mainFrame()->profilesWindow();
        doc = app->document();
        // Waits until the three devices and every simulated profile have reached the document and
        // the profiles window.
        ASSERT_TRUE(waitUntil(
            [&] { return doc->deviceCount() == 3 && window->listModel()->rowCount() == int(sim->profiles().size()); }));
        window->resize(760, 360);
        window->show();
        // The window hands this browser to each editor it opens.
        window->setFileBrowser(files.browser());
    }
    void TearDown() override
    {
        // shutDown() runs only if SetUp got as far as making the app.
        if (app)
            app->shutDown();
    }
    quint32 idNamed(const QString &name) const
    {
        // Returns 0 when no profile has that name; the callers assert a nonzero id.
        for (const auto &p : sim->profiles())
            if (QString::fromStdString(p.name) == name)
                return p.id;
        return 0;
    }
    void select(quint32 id)
    {
        // Selects by profile id, not by row position.
        const auto &rows = window->listModel()->rows();
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (rows[i].id == id)
                window->view()->setCurrentIndex(window->listModel()->index(int(i), 0));
    }
    std::size_t logCount(const char *what) const
    {
        std::size_t count = 0;
        // Counts the simulator log lines that contain the text. The tests compare the counts of
        // "edited profile" before and after to see whether an edit was sent.
        for (const std::string &line : sim->logLines())
            count += line.find(what) != std::string::npos;
        return count;
    }
    QStringList rowNames() const
    {
        QStringList names;
        for (const auto &row : window->listModel()->rows())
            names.push_back(row.texts[0]);
        return names;
    }

    // The row of the profile in the window, or nullptr.
    const tdefProfile *row(quint32 id) const
    {
        // The pointer points into the model's rows and holds only until the window rebuilds them,
        // so tests call row() again after each wait.
        for (const auto &r : window->listModel()->rows())
            if (r.id == id)
                return &r;
        return nullptr;
    }

    shell::test::FakePrompts prompts;
    FakeBrowser files;
    QTemporaryDir data;
    std::unique_ptr<sim::Simulator> sim;
    // Members are destroyed in reverse order, so the app goes before the simulator, the fake
    // browser and the data directory it uses.
    std::unique_ptr<shell::CUPLManagerApp> app;
    CWndProfiles *window = nullptr;
    model::CUPLManagerDoc *doc = nullptr;
};

// A double click opens the editor on the row's profile; an edit without a
// change sends nothing, neither does Cancel.
TEST_F(ProfileEditorFleetTest, EditWithoutAChangeSendsNothing)
{
    const quint32 id = idNamed(QStringLiteral("Substation firmware"));
    ASSERT_NE(id, 0u);
    select(id);
    const QModelIndex index = window->view()->currentIndex();
    ASSERT_TRUE(index.isValid());
    window->view()->scrollTo(index);
    const QPoint at = window->view()->visualRect(index).center();
    const std::size_t before = logCount("edited profile");
    bool okDisabled = false;
    // Inside the editor's loop, two clicks on Deactivate return to the opening state, so OK is
    // disabled before and after. Its click does nothing, and Cancel closes the dialog.
    OnNextModal<CDlgEditProfile> cancel([&](CDlgEditProfile *d) {
        okDisabled = !d->okButton()->isEnabled();
        d->sections()->showKind(0);
        shell::test::screenshot(d, QStringLiteral("profile_editor_firmware"));
        d->deactivateBox()->click();
        d->deactivateBox()->click();
        okDisabled = okDisabled && !d->okButton()->isEnabled();
        EXPECT_EQ(d->nameEdit()->text(), "Substation firmware");
        d->okButton()->click();  // disabled: nothing happens
        d->cancelButton()->click();
    });
    // A double click as the window system delivers it.
    QWidget *viewport = window->view()->viewport();
    // A real double click arrives as press, release, double click, release; sending the same
    // sequence lets the view open the editor as it would for a user.
    QTest::mousePress(viewport, Qt::LeftButton, {}, at);
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, at);
    QTest::mouseDClick(viewport, Qt::LeftButton, {}, at);
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, at);
    EXPECT_TRUE(cancel.ran());
    EXPECT_TRUE(okDisabled);
    // No "edited profile" line was logged, so nothing was sent.
    EXPECT_EQ(logCount("edited profile"), before);
    EXPECT_TRUE(prompts.messages.isEmpty());
}

// A profile that went from the server before the window heard of it.
TEST_F(ProfileEditorFleetTest, EditOfAProfileThatWentOpensNothing)
{
    const quint32 id = idNamed(QStringLiteral("Analyzers"));
    ASSERT_NE(id, 0u);
    select(id);
    doc->deleteProfile(id);  // as the server's notice does, before the window rebuilt
    ASSERT_EQ(window->selectedId(), id);
    OnNextModal<CDlgEditProfile> editor([](CDlgEditProfile *d) { d->reject(); });
    // Edit and Duplicate each report the missing profile with one message, and neither opens an
    // editor.
    window->onEdit();
    window->onDuplicate();
    EXPECT_FALSE(editor.ran());
    EXPECT_EQ(prompts.messages, QStringList({"Error|Could not find Profile!", "Error|Could not find Profile!"}));
}

// A profile named in letters beyond ASCII, created through the editor: the
// server stores its name in UTF-8, echoes it, and the profiles window, the
// editor opened again and the devices window show the same name.
TEST_F(ProfileEditorFleetTest, ANameBeyondAsciiRoundTrips)
{
    const QString name = u8("Zürich – Ünïcødé");
    // One queued pick serves the single browse below.
    files.results = {application("Applications\\LEVELMON.VSX", "LevelMon", 120)};
    OnNextModal<CDlgEditProfile> create([&](CDlgEditProfile *d) {
        EXPECT_EQ(d->windowTitle(), "Create Profile");
        d->nameEdit()->setFocus();
        // The name is typed key by key, so each character beyond ASCII passes through the editor's
        // byte-limit handling as typing does.
        typeKeys(d->nameEdit(), name);
        setTransfer(*d, 1, true);
        browse(*d, 1, "appBrowse");
        d->okButton()->click();
    });
    window->onCreate();
    ASSERT_TRUE(create.ran());
    EXPECT_TRUE(prompts.messages.isEmpty()) << prompts.messages.join(u'\n').toStdString();
    // Creating an active profile asks the activated question once.
    EXPECT_EQ(prompts.questions, QStringList({"Profile|The Profile is activated!\nDo you wish to continue?"}));

    // On the server, in UTF-8.
    quint32 id = 0;
    // The stored name is compared as raw bytes, not through QString, so the test sees the encoding
    // the server keeps.
    for (const auto &p : sim->profiles())
        if (p.name ==
            "Z\xC3\xBCrich \xE2\x80\x93 \xC3\x9Cn\xC3\xAF"
            "c\xC3\xB8"
            "d\xC3\xA9")
            id = p.id;
    ASSERT_NE(id, 0u);

    // In the profiles window once the server echoed it.
    ASSERT_TRUE(waitUntil([&] { return row(id) != nullptr; }));
    // Column 0 holds the name, column 1 the application name, and column 2 the version 120 shown
    // as "1.20".
    EXPECT_EQ(row(id)->texts[0], name);
    EXPECT_EQ(row(id)->texts[1], "LevelMon");
    EXPECT_EQ(row(id)->texts[2], "1.20");

    // In the editor opened again.
    select(id);
    QString shown;
    OnNextModal<CDlgEditProfile> edit([&](CDlgEditProfile *d) {
        shown = d->nameEdit()->text();
        EXPECT_FALSE(d->okButton()->isEnabled());
        d->cancelButton()->click();
    });
    window->onEdit();
    ASSERT_TRUE(edit.ran());
    EXPECT_EQ(shown, name);

    // In the devices window's profile column, for a device that uses it.
    const quint32 serial = sim->devices().front().serial;
    // The simulator command assigns the profile to the first device; a reply that begins with "ok"
    // means the command took.
    ASSERT_EQ(sim->command("set " + std::to_string(serial) + " profile=" + std::to_string(id)).rfind("ok", 0), 0u);
    devices::CWndUnitInfo *devicesWindow = app->mainFrame()->devicesWindow();
    devicesWindow->show();
    // The devices window shows the serial as nine digits with leading zeros.
    const QString serialText = QString::asprintf("%09u", serial);
    const auto profileShown = [&] {
        // The window is refreshed on each poll, so its model catches up with the simulator.
        devicesWindow->refresh();
        const devices::DeviceListModel *m = devicesWindow->listModel();
        for (int r = 0; r < m->rowCount(); ++r)
            if (m->data(m->index(r, model::device_column::Serial)).toString() == serialText)
                return m->data(m->index(r, model::device_column::Profile)).toString() == name;
        return false;
    };
    EXPECT_TRUE(waitUntil(profileShown));
}

// Duplicate makes a new profile and leaves the original as it was; keeping
// the original's name is refused by the editor already.
TEST_F(ProfileEditorFleetTest, DuplicateCreatesANewProfile)
{
    const quint32 original = idNamed(QStringLiteral("Level monitors"));
    ASSERT_NE(original, 0u);
    const auto before = sim->profiles();
    select(original);
    OnNextModal<CDlgEditProfile> duplicate([&](CDlgEditProfile *d) {
        EXPECT_EQ(d->nameEdit()->text(), "Level monitors");
        // The new password enables OK. The unchanged name is then refused as a duplicate, with the
        // focus on the name, before the rename lets the second OK through.
        type(d->passwordEdit(), QStringLiteral("pw"));
        d->okButton()->click();
        EXPECT_EQ(prompts.messages, QStringList({"Profile name|A profile with this name already exsist"}));
        EXPECT_EQ(d->focusWidget(), d->nameEdit());
        prompts.messages.clear();
        type(d->nameEdit(), QStringLiteral("Level monitors 2"));
        d->okButton()->click();
    });
    window->onDuplicate();
    ASSERT_TRUE(duplicate.ran());
    EXPECT_TRUE(prompts.messages.isEmpty()) << prompts.messages.join(u'\n').toStdString();

    const quint32 copy = idNamed(QStringLiteral("Level monitors 2"));
    ASSERT_NE(copy, 0u);
    EXPECT_NE(copy, original);
    EXPECT_EQ(sim->profiles().size(), before.size() + 1);
    // The original must equal its snapshot from before. The copy carries the new password, the
    // original's files and the start time 22 * 3600 = 79200 seconds, that is 22:00.
    for (const auto &p : sim->profiles()) {
        if (p.id == original) {
            const auto was =
                std::find_if(before.begin(), before.end(), [&](const auto &b) { return b.id == original; });
            EXPECT_TRUE(was != before.end() && *was == p) << "the original changed";
        }
        if (p.id == copy) {
            EXPECT_EQ(p.unitKey, "pw");
            EXPECT_EQ(p.app.file, "Applications\\LEVELMON.VSX");
            EXPECT_EQ(p.system.file, "Firmware\\T5\\SYS_420.BIN");
            EXPECT_EQ(p.timeStart, 22 * 3600);
        }
    }
    EXPECT_TRUE(waitUntil([&] { return row(copy) != nullptr; }));
}

// A limit typed wrong while its option goes off again is put back by OK: the
// edited profile then equals the server's and nothing is sent.
TEST_F(ProfileEditorFleetTest, AnEditThatComesBackToTheProfileSendsNothing)
{
    const quint32 id = idNamed(QStringLiteral("Flow logging"));
    ASSERT_NE(id, 0u);
    select(id);
    const std::size_t before = logCount("edited profile");
    OnNextModal<CDlgEditProfile> edit([&](CDlgEditProfile *d) {
        d->sections()->showKind(1);
        auto *only = d->sections()->findChild<QCheckBox *>(QStringLiteral("appOnlyOlder"));
        QLineEdit *older = lineEdit(d->sections()->limitInput({LimitSection::Application, LimitField::Older}));
        ASSERT_TRUE(only && older);
        // "Only older" is turned on, an unparseable text is typed and the option is turned off
        // again, so the state differs and OK is enabled. OK then restores the opening limit, the
        // edited profile equals the server's, and no edit is sent.
        only->click();
        older->selectAll();
        QTest::keyClicks(older, QStringLiteral("abc"));
        only->click();
        EXPECT_TRUE(d->okButton()->isEnabled());
        d->okButton()->click();
        // Cancel is clicked only if OK left the dialog open, so the handler always ends the
        // dialog.
        if (d->isVisible())
            d->cancelButton()->click();
    });
    window->onEdit();
    ASSERT_TRUE(edit.ran());
    EXPECT_TRUE(prompts.messages.isEmpty()) << prompts.messages.join(u'\n').toStdString();
    EXPECT_EQ(prompts.questions.size(), 1);  // "activated", then closed with OK
    EXPECT_EQ(logCount("edited profile"), before);
}

// The results of create and edit that the server gives, provoked for real.
TEST_F(ProfileEditorFleetTest, RefusedRequestsTellTheirResult)
{
    struct Case {
        const char *what;
        const char *profile;  // edited; nullptr: a new one
        std::function<void(CDlgEditProfile &)> fill;
        std::deque<BrowseResult> browsed;
        // When set, the simulator's link is cut after the inputs are filled, so the request finds
        // the server unreachable.
        bool detach;
        QString message;
    };
    const auto named = [&](CDlgEditProfile &d, const char *name) { type(d.nameEdit(), u8(name)); };
    const Case cases[] = {
        {"create: no such application file",
         nullptr,
         [&](CDlgEditProfile &d) {
             named(d, "No app");
             setTransfer(d, 1, true);
             browse(d, 1, "appBrowse");
         },
         {application("Applications\\NOPE.VSX", "Nope", 100)},
         false,
         "Error|Application file is missing or illegal!"},
        {"create: no such file to transfer",
         nullptr,
         [&](CDlgEditProfile &d) {
             named(d, "No file");
             setTransfer(d, 2, true);
             browse(d, 2, "sourceBrowse");
         },
         {plainPath("Files\\gone.txt")},
         false,
         "Error|File transfer source is illegal!"},
        {"create: no such firmware file",
         nullptr,
         [&](CDlgEditProfile &d) {
             named(d, "No firmware");
             setTransfer(d, 0, true);
             browse(d, 0, "firmwareBrowse");
         },
         {firmware("Firmware\\T5\\NOPE.BIN", 5, 430)},
         false,
         "Error|Firmware file is missing!"},
        {"create: the server unreachable",
         nullptr,
         [&](CDlgEditProfile &d) {
             named(d, "Unreachable");
             setTransfer(d, 1, true);
             browse(d, 1, "appBrowse");
         },
         {application("Applications\\LEVELMON.VSX", "LevelMon", 120)},
         true,
         "Error|Not connected to UPL!"},
        {"edit: no such file to transfer",
         "Metering",
         [&](CDlgEditProfile &d) { browse(d, 2, "sourceBrowse"); },
         {plainPath("Files\\gone.txt")},
         false,
         "Error|File transfer source is illegal!"},
        {"edit: no such application file",
         "Metering",
         [&](CDlgEditProfile &d) { browse(d, 1, "appBrowse"); },
         {application("Applications\\NOPE.VSX", "Nope", 100)},
         false,
         "Error|Application file is missing or illegal!"},
        {"edit: no such firmware file",
         "Level monitors",
         [&](CDlgEditProfile &d) { browse(d, 0, "firmwareBrowse"); },
         {firmware("Firmware\\T5\\NOPE.BIN", 5, 430)},
         false,
         "Error|Firmware file is missing!"},
        {"edit: the server unreachable",
         "Level monitors",
         [&](CDlgEditProfile &d) { named(d, "Level 2"); },
         {},
         true,
         "Error|Not connected to UPL!"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        prompts.messages.clear();
        prompts.messageIcons.clear();
        // Each case's picks replace any that the case before left over.
        files.results = c.browsed;
        const auto profilesBefore = sim->profiles();
        OnNextModal<CDlgEditProfile> run([&](CDlgEditProfile *d) {
            c.fill(*d);
            if (c.detach) {
                // The link is cut before OK, after the dialog was filled while connected.
                EXPECT_EQ(sim->command("detach").rfind("ok", 0), 0u);
            }
            d->okButton()->click();
        });
        if (c.profile) {
            select(idNamed(u8(c.profile)));
            window->onEdit();
        } else {
            window->onCreate();
        }
        ASSERT_TRUE(run.ran());
        EXPECT_EQ(prompts.messages, QStringList({c.message}));
        EXPECT_EQ(prompts.messageIcons, QList<QMessageBox::Icon>({QMessageBox::Critical}));
        // Every refusal leaves the server's profiles as they were.
        EXPECT_EQ(sim->profiles(), profilesBefore);
        if (c.detach) {
            // The link is restored for the next case.
            EXPECT_EQ(sim->command("attach").rfind("ok", 0), 0u);
        }
    }
}

}  // namespace
}  // namespace upl::profiles
