// The device editor over a document with a few profiles: create mode with its
// serial list and profile checks, editing one and several devices, the
// masked password, the three-state "Deactivate", the limits, and the size
// kept between openings.
#include "devices/dlg_edit_unit_info.h"

#include "model/device_edit_values.h"
#include "model/document.h"
#include "model/serial_list.h"
#include "model/tests/model_test_support.h"
#include "shell/help.h"
#include "shell/prompts.h"
#include "shell/settings.h"

#include "shell_test_support.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>
#include <ostream>
#include <vector>

// gtest finds these overloads through argument-dependent lookup on QString, so a failed comparison
// prints the text in quotes rather than as raw bytes.
static void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

// Prints a QSize as width x height, e.g. 640x480, for the size checks below.
static void PrintTo(const QSize &size, std::ostream *os)
{
    *os << size.width() << 'x' << size.height();
}

namespace upl::model {
// Defined in the namespace of DeviceEditValues so gtest finds it when whole value sets are
// compared; flags print in hex, and std::dec afterwards keeps later numbers on the stream from
// printing in hex.
static void PrintTo(const DeviceEditValues &v, std::ostream *os)
{
    *os << "{serials " << testing::PrintToString(v.serials) << ", profile " << v.profileId << ", flags 0x"
        << std::hex << v.flags << std::dec << ", password \"" << v.password.toStdString() << "\", comment \""
        << v.comment.toStdString() << "\"}";
}
}  // namespace upl::model

namespace upl::devices {
namespace {

using model::test::makeProfile;

// Records the messages with their icons.
class MessageRecorder final : public shell::Prompts {
public:
    // Installs itself as the prompt handler while it lives, and the destructor removes it, so no
    // later test calls into a destroyed recorder; as a fixture member it is in place before any
    // dialog is built.
    MessageRecorder() { shell::setPrompts(this); }
    ~MessageRecorder() override { shell::setPrompts(nullptr); }
    bool askYesNo(QWidget *, const QString &title, const QString &text) override
    {
        // Each question is kept as "title|text" and answered no.
        questions.push_back(title + QLatin1Char('|') + text);
        return false;
    }
    void tell(QWidget *, const QString &title, const QString &text, QMessageBox::Icon icon) override
    {
        // Messages and icons go into parallel lists, so icons[i] belongs to messages[i].
        messages.push_back(title + QLatin1Char('|') + text);
        icons.push_back(icon);
    }
    // The save dialog is always cancelled with an empty path.
    QString saveFileName(QWidget *, const QString &, const QString &, const QString &) override { return {}; }

    QStringList questions;
    QStringList messages;
    std::vector<QMessageBox::Icon> icons;
};

class HelpRecorder final : public shell::HelpViewer {
public:
    // Installs itself as the help viewer while it lives and records each context id that is asked
    // for.
    HelpRecorder() { shell::setHelpViewer(this); }
    ~HelpRecorder() override { shell::setHelpViewer(nullptr); }
    void showHelp(QWidget *, int context) override { contexts.push_back(context); }
    std::vector<int> contexts;
};

// Text the editor shows where the edited devices differ.
const QString kVarious = QStringLiteral("[Various]");

class DlgEditUnitInfoTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Cleared first so a window size kept by an earlier test cannot change the dialog's
        // initial size.
        shell::test::clearSettings();
        // Cache order (ascending id) differs from the name order; two names
        // differ only in letter case, one begins another.
        doc.updateProfile(makeProfile(3, "Gamma"));
        doc.updateProfile(makeProfile(5, "beta"));
        doc.updateProfile(makeProfile(6, "Alpha long"));
        doc.updateProfile(makeProfile(7, "Alpha"));
        // Ids 7 and 8 have names that differ only in case, so a preselection that went by text
        // instead of id would land on the wrong row.
        doc.updateProfile(makeProfile(8, "alpha"));
    }

    // The dialog shown as the commands open it; no values: create mode.
    CDlgEditUnitInfo &open(const model::DeviceEditValues *values = nullptr)
    {
        // Assigning a new dialog destroys the one from a previous open(); calling setValues before
        // show() is what puts the dialog in edit mode.
        dialog = std::make_unique<CDlgEditUnitInfo>(doc, nullptr);
        if (values)
            dialog->setValues(*values);
        dialog->show();
        return *dialog;
    }

    // One device with every field set; profile 8 is "alpha", which sorts after "Alpha" (7), so the
    // preselection has to go by id.
    static model::DeviceEditValues oneDevice()
    {
        model::DeviceEditValues v;
        v.serials = {123456789};
        v.profileId = 8;
        v.flags = CDlgEditUnitInfo::kDeactivated;
        v.password = QStringLiteral("secret");
        v.comment = QStringLiteral("north gate");
        return v;
    }
    // Three devices that differ in everything.
    static model::DeviceEditValues severalDevices()
    {
        model::DeviceEditValues v;
        v.serials = {100000001, 100000002, 100000003};
        return v;  // every value "keep"
    }

    // Lists each row of the profile box as "name=id" in display order, e.g. "Alpha=7".
    QStringList profileEntries() const
    {
        QStringList entries;
        for (int i = 0; i < dialog->profileBox()->count(); ++i)
            entries.push_back(dialog->profileBox()->itemText(i) + QLatin1Char('=') +
                              QString::number(dialog->profileBox()->itemData(i).toUInt()));
        return entries;
    }
    void chooseProfile(const QString &name)
    {
        // findText matches exactly and case-sensitively by default, so "alpha" and "Alpha" find
        // different rows; the ASSERT only leaves this helper, and the test goes on.
        const int index = dialog->profileBox()->findText(name);
        ASSERT_GE(index, 0) << name.toStdString();
        dialog->profileBox()->setCurrentIndex(index);
    }
    // Accepted means hidden with result Accepted; an OK that the dialog refuses leaves it visible.
    bool accepted() const { return !dialog->isVisible() && dialog->result() == QDialog::Accepted; }

    // data is declared before doc so the folder exists when doc is built on its path; dialog is
    // declared last, so it is destroyed first, before the document and prompts it uses.
    QTemporaryDir data;
    model::CUPLManagerDoc doc{data.path()};
    MessageRecorder prompts;
    std::unique_ptr<CDlgEditUnitInfo> dialog;
};

TEST_F(DlgEditUnitInfoTest, CreateModeOpensEmptyWithTheProfilesSortedByName)
{
    CDlgEditUnitInfo &d = open();
    shell::test::screenshot(&d, QStringLiteral("device_editor_create"));
    EXPECT_FALSE(d.editMode());
    EXPECT_EQ(d.windowTitle(), "Create Device");
    // Labels and group titles are collected and sorted, so the check does not depend on the order
    // findChildren returns.
    QStringList labels;
    for (const QLabel *label : d.findChildren<QLabel *>())
        labels.push_back(label->text());
    for (const QGroupBox *group : d.findChildren<QGroupBox *>())
        labels.push_back(group->title());
    labels.sort();
    EXPECT_EQ(labels, QStringList({"Comment", "Device password:", "Device profile:", "Device serial number(s):",
                                   "Options"}));
    EXPECT_EQ(d.okButton()->text(), "OK");
    EXPECT_EQ(d.cancelButton()->text(), "Cancel");
    EXPECT_TRUE(d.okButton()->isDefault());

    EXPECT_TRUE(d.serialEdit()->text().isEmpty());
    EXPECT_FALSE(d.serialEdit()->isReadOnly());
    // Create mode preselects no profile.
    EXPECT_EQ(d.profileBox()->currentIndex(), -1);
    // Sorted by name without regard to case: "Alpha" comes before "alpha" at equal text and before
    // its longer "Alpha long", although the document holds them by id from 3 to 8.
    EXPECT_EQ(profileEntries(), QStringList({"Alpha=7", "alpha=8", "Alpha long=6", "beta=5", "Gamma=3"}));
    EXPECT_TRUE(d.passwordEdit()->text().isEmpty());
    EXPECT_TRUE(d.passwordMasked());
    EXPECT_EQ(d.passwordEdit()->echoMode(), QLineEdit::Password);
    // With no values the Deactivate box has two states only.
    EXPECT_FALSE(d.deactivateBox()->isTristate());
    EXPECT_EQ(d.deactivateBox()->checkState(), Qt::Unchecked);
    EXPECT_EQ(d.deactivateBox()->text(), "Deactivate");
    EXPECT_TRUE(d.commentEdit()->toPlainText().isEmpty());
}

TEST_F(DlgEditUnitInfoTest, CreateModeRefusedSerialListKeepsTheDialogOpen)
{
    using E = model::SerialListError;
    // Each text is paired with the error the model is expected to report: 9999999 and 1000000000
    // lie outside the accepted range, and the range 10000000-999999999 is expected to give TooMany
    // although its start alone would be out of range, like 9999999.
    const struct {
        const char *text;
        E error;
    } cases[] = {
        {"", E::Empty},
        {" , ,\t", E::Empty},
        {"100000001, 10000a002", E::IllegalCharacters},
        {"100000001-100000002-100000003", E::IllegalCharacters},
        {"-100000001", E::OutOfRange},
        {"9999999", E::OutOfRange},
        {"100000001,1000000000", E::OutOfRange},
        {"10000000-999999999", E::TooMany},
    };
    CDlgEditUnitInfo &d = open();
    // A profile is chosen first so the serial list is the only thing OK can refuse.
    chooseProfile(QStringLiteral("beta"));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        prompts.messages.clear();
        prompts.icons.clear();
        d.serialEdit()->setText(QString::fromLatin1(c.text));
        // Focus moves away first, so the later check proves the dialog itself put focus back on
        // the serial field.
        d.commentEdit()->setFocus();
        d.okButton()->click();
        // The expected wording comes from the same model function the test expects the dialog to
        // show, so only the caption is also checked as a literal.
        const model::SerialListMessage expected = model::serialListMessage(c.error);
        EXPECT_EQ(prompts.messages, QStringList{expected.caption + '|' + expected.text});
        EXPECT_EQ(prompts.icons, std::vector<QMessageBox::Icon>{QMessageBox::Warning});
        EXPECT_EQ(expected.caption, "Device serial number(s)");
        EXPECT_TRUE(d.isVisible());
        EXPECT_NE(d.result(), QDialog::Accepted);
        EXPECT_EQ(d.focusWidget(), d.serialEdit());
        EXPECT_EQ(d.serialEdit()->text(), QString::fromLatin1(c.text));
        // A refused list leaves no serials in values().
        EXPECT_TRUE(d.values().serials.empty());
    }
}

TEST_F(DlgEditUnitInfoTest, CreateModeOkGivesTheSerialsAndValues)
{
    const struct {
        bool deactivate;
        quint32 flags;
    } cases[] = {{true, 0x10000}, {false, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.deactivate);
        // A fresh dialog for each case; exec() below blocks until the timer's code clicks OK.
        dialog = std::make_unique<CDlgEditUnitInfo>(doc, nullptr);
        // Run as the commands run it: exec(), the fields filled meanwhile.
        QTimer::singleShot(0, [&] {
            // A zero timer fires once exec() runs its event loop, when the dialog is the active
            // modal widget.
            auto *d = qobject_cast<CDlgEditUnitInfo *>(QApplication::activeModalWidget());
            ASSERT_EQ(d, dialog.get());
            // The list mixes a reversed range, empty entries and a repeated serial:
            // 100000003-100000001 expands upward to 100000001, 100000002, 100000003, the empty
            // items drop out, and the repeated 100000001 stays, giving the five serials checked
            // below.
            QTest::keyClicks(d->serialEdit(), QStringLiteral("100000003-100000001, 100000010,,100000001,"));
            chooseProfile(QStringLiteral("Gamma"));
            QTest::keyClicks(d->passwordEdit(), QStringLiteral("pw"));
            if (c.deactivate)
                d->deactivateBox()->click();
            QTest::keyClicks(d->commentEdit(), QStringLiteral("first"));
            // Return inside the comment field adds a line break instead of triggering the default
            // OK button.
            QTest::keyClick(d->commentEdit(), Qt::Key_Return);
            QTest::keyClicks(d->commentEdit(), QStringLiteral("second"));
            d->okButton()->click();
        });
        ASSERT_EQ(dialog->exec(), QDialog::Accepted);
        EXPECT_TRUE(prompts.messages.isEmpty()) << prompts.messages.join(';').toStdString();
        const model::DeviceEditValues &v = dialog->values();
        EXPECT_FALSE(dialog->editMode());
        EXPECT_EQ(v.serials, (std::vector<quint32>{100000001, 100000002, 100000003, 100000010, 100000001}));
        // "Gamma" is profile 3.
        EXPECT_EQ(v.profileId, 3u);
        EXPECT_EQ(v.flags, c.flags);
        EXPECT_EQ(v.password, "pw");
        EXPECT_EQ(v.comment, "first\nsecond");
    }
}

TEST_F(DlgEditUnitInfoTest, CreateModeWithoutProfileAsksForOne)
{
    CDlgEditUnitInfo &d = open();
    d.serialEdit()->setText(QStringLiteral("100000001"));
    d.serialEdit()->setFocus();
    // With serials but no profile, OK warns and moves focus to the profile box, keeping the typed
    // serials.
    d.okButton()->click();
    EXPECT_EQ(prompts.messages, QStringList{"Device profile|Please select a profile"});
    EXPECT_EQ(prompts.icons, std::vector<QMessageBox::Icon>{QMessageBox::Warning});
    EXPECT_TRUE(d.isVisible());
    EXPECT_EQ(d.focusWidget(), d.profileBox());
    EXPECT_EQ(d.serialEdit()->text(), "100000001");

    chooseProfile(QStringLiteral("alpha"));
    d.okButton()->click();
    ASSERT_TRUE(accepted());
    EXPECT_EQ(d.values().serials, std::vector<quint32>{100000001});
    EXPECT_EQ(d.values().profileId, 8u);
    // The second OK adds no message to the first one.
    EXPECT_EQ(prompts.messages.size(), 1);
}

TEST_F(DlgEditUnitInfoTest, OneDeviceShowsItsValuesWithATwoStateBox)
{
    const model::DeviceEditValues given = oneDevice();
    CDlgEditUnitInfo &d = open(&given);
    shell::test::screenshot(&d, QStringLiteral("device_editor_one_device"));
    EXPECT_TRUE(d.editMode());
    EXPECT_EQ(d.windowTitle(), "Edit Device information");
    // A single serial shows with one leading space, as the expected text has it, and cannot be
    // edited.
    EXPECT_EQ(d.serialEdit()->text(), " 123456789");
    EXPECT_TRUE(d.serialEdit()->isReadOnly());
    EXPECT_EQ(profileEntries(), QStringList({"Alpha=7", "alpha=8", "Alpha long=6", "beta=5", "Gamma=3"}));
    EXPECT_EQ(d.profileBox()->currentData().toUInt(), 8u);  // "alpha", not "Alpha" before it
    EXPECT_EQ(d.passwordEdit()->text(), "secret");
    EXPECT_TRUE(d.passwordMasked());
    EXPECT_EQ(d.passwordEdit()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(d.commentEdit()->toPlainText(), "north gate");
    EXPECT_FALSE(d.deactivateBox()->isTristate());
    EXPECT_EQ(d.deactivateBox()->checkState(), Qt::Checked);
    // In two-state mode clicks only toggle between checked and unchecked.
    d.deactivateBox()->click();
    EXPECT_EQ(d.deactivateBox()->checkState(), Qt::Unchecked);
    d.deactivateBox()->click();
    EXPECT_EQ(d.deactivateBox()->checkState(), Qt::Checked);
    EXPECT_EQ(d.deactivateBox()->text(), "Deactivate");

    // OK without a change gives what it opened with.
    d.okButton()->click();
    ASSERT_TRUE(accepted());
    // The PrintTo above shows both value sets if this comparison fails.
    EXPECT_EQ(d.values(), given);
    EXPECT_TRUE(prompts.messages.isEmpty());
}

TEST_F(DlgEditUnitInfoTest, OkAloneKeepsAFieldsValueItCannotShowAsIs)
{
    // A comment with "\r\n" line breaks shows as two lines; the field gives
    // them back as "\n".
    model::DeviceEditValues given = oneDevice();
    given.comment = QStringLiteral("line one\r\nline two");
    CDlgEditUnitInfo &d = open(&given);
    // "\r\n" counts as one line break: two blocks.
    EXPECT_EQ(d.commentEdit()->document()->blockCount(), 2);
    d.okButton()->click();
    ASSERT_TRUE(accepted());
    // Unedited, OK gives back the original "\r\n" rather than the field's "\n".
    EXPECT_EQ(d.values(), given);

    // Edited, the comment is the field's text.
    CDlgEditUnitInfo &edited = open(&given);
    // The cursor goes to the end so " more" lands after "line two".
    edited.commentEdit()->moveCursor(QTextCursor::End);
    QTest::keyClicks(edited.commentEdit(), QStringLiteral(" more"));
    edited.okButton()->click();
    ASSERT_TRUE(accepted());
    EXPECT_EQ(edited.values().comment, "line one\nline two more");
}

TEST_F(DlgEditUnitInfoTest, TheDevicesProfileIsPreselectedOrKept)
{
    // A device whose profile is not in the list keeps it on OK: no other
    // profile is preselected for it.
    const struct {
        std::vector<quint32> serials;
        quint32 profile;
        int index;
        QString text;
    } cases[] = {
        {{100000001}, 7, 0, "Alpha"},
        {{100000001}, 6, 2, "Alpha long"},
        {{100000001}, 8, 1, "alpha"},
        {{100000001}, 0, 0, "-- No change --"},
        {{100000001}, 99, 0, "-- No change --"},
        {{100000001, 100000002}, 8, 2, "alpha"},
        {{100000001, 100000002}, 99, 0, "-- No change --"},
        {{100000001, 100000002}, 0, 0, "-- No change --"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.serials.size() << " device(s), profile " << c.profile);
        model::DeviceEditValues values = oneDevice();
        values.serials = c.serials;
        values.profileId = c.profile;
        CDlgEditUnitInfo &d = open(&values);
        // With one device the list has no "-- No change --" row when its profile is found, so 7 is
        // row 0 and 8 row 1; a profile of 0 or the unknown 99 shows "-- No change --" at row 0
        // instead. With two devices that row always leads, which moves "alpha" to row 2.
        EXPECT_EQ(d.profileBox()->currentIndex(), c.index);
        EXPECT_EQ(d.profileBox()->currentText(), c.text);
        d.okButton()->click();
        ASSERT_TRUE(accepted());
        // The unknown 99 comes back as 0, the value of the "-- No change --" row; a known profile
        // and 0 come back as given.
        EXPECT_EQ(d.values().profileId, c.profile == 99 ? 0u : c.profile);
    }
}

TEST_F(DlgEditUnitInfoTest, SeveralDevicesShowVariousAndNoChange)
{
    const model::DeviceEditValues given = severalDevices();
    CDlgEditUnitInfo &d = open(&given);
    shell::test::screenshot(&d, QStringLiteral("device_editor_several_devices"));
    EXPECT_TRUE(d.editMode());
    EXPECT_EQ(d.windowTitle(), "Edit Device information");
    EXPECT_EQ(d.serialEdit()->text(), kVarious);
    EXPECT_TRUE(d.serialEdit()->isReadOnly());
    // Several devices get a leading "-- No change --" row with id 0, and it is preselected.
    EXPECT_EQ(profileEntries(),
              QStringList({"-- No change --=0", "Alpha=7", "alpha=8", "Alpha long=6", "beta=5", "Gamma=3"}));
    EXPECT_EQ(d.profileBox()->currentIndex(), 0);
    EXPECT_EQ(d.commentEdit()->toPlainText(), kVarious);

    // "[Various]" in clear, until the first change.
    EXPECT_EQ(d.passwordEdit()->text(), kVarious);
    EXPECT_FALSE(d.passwordMasked());
    EXPECT_EQ(d.passwordEdit()->echoMode(), QLineEdit::Normal);
    // selectAll makes the typing replace the text; the first change switches the field to masked
    // echo.
    d.passwordEdit()->selectAll();
    QTest::keyClicks(d.passwordEdit(), QStringLiteral("new"));
    EXPECT_TRUE(d.passwordMasked());
    EXPECT_EQ(d.passwordEdit()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(d.passwordEdit()->text(), "new");
    // Typed back, "[Various]" stays masked.
    d.passwordEdit()->selectAll();
    QTest::keyClicks(d.passwordEdit(), kVarious);
    // Once masked, the field stays masked even when its text is "[Various]" again.
    EXPECT_EQ(d.passwordEdit()->echoMode(), QLineEdit::Password);

    // The box goes through its three states; its text follows.
    EXPECT_TRUE(d.deactivateBox()->isTristate());
    // The starting state is recorded, then four clicks add four more: five entries in all.
    std::vector<std::pair<Qt::CheckState, QString>> states{{d.deactivateBox()->checkState(), d.deactivateBox()->text()}};
    for (int i = 0; i < 4; ++i) {
        d.deactivateBox()->click();
        states.emplace_back(d.deactivateBox()->checkState(), d.deactivateBox()->text());
    }
    // The partial state carries the text "-- No change --"; the cycle runs partial, checked,
    // unchecked, partial, and the text changes with it.
    const std::vector<std::pair<Qt::CheckState, QString>> expected{{Qt::PartiallyChecked, "-- No change --"},
                                                                    {Qt::Checked, "Deactivate"},
                                                                    {Qt::Unchecked, "Deactivate"},
                                                                    {Qt::PartiallyChecked, "-- No change --"},
                                                                    {Qt::Checked, "Deactivate"}};
    EXPECT_EQ(states, expected);

    d.okButton()->click();
    ASSERT_TRUE(accepted());
    model::DeviceEditValues want = given;
    // The box ended checked, so the flag comes back set while every other value stays as given.
    want.flags = CDlgEditUnitInfo::kDeactivated;
    EXPECT_EQ(d.values(), want);  // the password typed back to "[Various]" keeps each one's own
}

TEST_F(DlgEditUnitInfoTest, SeveralDevicesSharingValuesShowThem)
{
    model::DeviceEditValues given = oneDevice();
    given.serials = {100000001, 100000002};
    given.flags = 0;
    CDlgEditUnitInfo &d = open(&given);
    EXPECT_EQ(d.serialEdit()->text(), kVarious);
    EXPECT_TRUE(d.passwordMasked());  // a shared password is never shown
    EXPECT_EQ(d.passwordEdit()->text(), "secret");
    // Several devices get the three-state box even when they share their flags; the shared flags
    // of 0 show as unchecked.
    EXPECT_TRUE(d.deactivateBox()->isTristate());
    EXPECT_EQ(d.deactivateBox()->checkState(), Qt::Unchecked);
    EXPECT_EQ(d.deactivateBox()->text(), "Deactivate");
    d.okButton()->click();
    ASSERT_TRUE(accepted());
    EXPECT_EQ(d.values(), given);
}

TEST_F(DlgEditUnitInfoTest, PasswordAndCommentAreLimited)
{
    CDlgEditUnitInfo &d = open();
    // The password takes at most 20 characters: the last five of 25 keystrokes are dropped.
    QTest::keyClicks(d.passwordEdit(), QString(25, QLatin1Char('p')));
    EXPECT_EQ(d.passwordEdit()->text(), QString(20, QLatin1Char('p')));

    // The comment takes at most 100 characters, the line break included: 98 c + "\n" + "x" makes
    // 100, so "yz" is dropped.
    QTest::keyClicks(d.commentEdit(), QString(98, QLatin1Char('c')));
    QTest::keyClick(d.commentEdit(), Qt::Key_Return);
    QTest::keyClicks(d.commentEdit(), QStringLiteral("xyz"));
    EXPECT_EQ(d.commentEdit()->toPlainText(), QString(98, QLatin1Char('c')) + "\nx");

    // A paste into the middle keeps the text around it and takes what fits.
    d.commentEdit()->setPlainText(QStringLiteral("head tail"));
    QTextCursor cursor = d.commentEdit()->textCursor();
    cursor.setPosition(5);
    d.commentEdit()->setTextCursor(cursor);
    // "head tail" is 9 characters, so 91 of the 200 pasted fit, inserted at position 5 between
    // "head " and "tail".
    d.commentEdit()->insertPlainText(QString(200, QLatin1Char('m')));
    EXPECT_EQ(d.commentEdit()->toPlainText(), "head " + QString(91, QLatin1Char('m')) + "tail");
    // Never half a character at the cut.
    d.commentEdit()->setPlainText(QString(99, QLatin1Char('c')));
    d.commentEdit()->moveCursor(QTextCursor::End);
    // 99 c plus "a" reaches 100; the emoji, a surrogate pair of two UTF-16 units, no longer fits
    // and is dropped whole, never split.
    d.commentEdit()->insertPlainText(QStringLiteral("a\U0001F600"));
    EXPECT_EQ(d.commentEdit()->toPlainText(), QString(99, QLatin1Char('c')) + "a");
}

TEST_F(DlgEditUnitInfoTest, LaidOutToStretchAndNeverBelowTheInitialSize)
{
    CDlgEditUnitInfo &d = open();
    // The initial size also serves as the minimum, so a resize to half of it is held at the
    // initial size.
    const QSize initial = d.initialSize();
    EXPECT_EQ(d.size(), initial);
    EXPECT_EQ(d.minimumSize(), initial);
    d.resize(initial.width() / 2, initial.height() / 2);
    EXPECT_EQ(d.size(), initial);

    // geometryOf maps a child's top-left corner into dialog coordinates, so positions compare
    // across the two sizes.
    auto geometryOf = [&](QWidget *w) { return QRect(w->mapTo(&d, QPoint(0, 0)), w->size()); };
    QWidget *fields[] = {d.serialEdit(), d.profileBox(), d.passwordEdit(), d.commentEdit()};
    std::vector<QRect> before;
    for (QWidget *w : fields)
        before.push_back(geometryOf(w));
    const QRect ok = geometryOf(d.okButton());
    const QRect cancel = geometryOf(d.cancelButton());
    // OK sits at the bottom left, Cancel at the bottom right, within the margins.
    EXPECT_LT(ok.left(), 20);
    EXPECT_GT(cancel.right(), initial.width() - 20);
    EXPECT_GT(ok.bottom(), initial.height() - 20);
    EXPECT_EQ(ok.top(), cancel.top());

    const int dw = 120, dh = 90;
    // The dialog grows by 120 x 90; processEvents lets the layout apply before anything is
    // measured.
    d.resize(initial.width() + dw, initial.height() + dh);
    QApplication::processEvents();
    for (std::size_t i = 0; i < std::size(fields); ++i) {
        SCOPED_TRACE(fields[i]->objectName().toStdString());
        const QRect now = geometryOf(fields[i]);
        EXPECT_EQ(now.left(), before[i].left());
        EXPECT_EQ(now.width(), before[i].width() + dw);
        // Fields keep their left edge and take all the extra width; only the comment field takes
        // the extra height.
        EXPECT_EQ(now.height(), before[i].height() + (fields[i] == d.commentEdit() ? dh : 0));
    }
    // OK only moves down by dh, Cancel moves right by dw and down by dh, so both stay in their
    // corners.
    EXPECT_EQ(geometryOf(d.okButton()), ok.translated(0, dh));
    EXPECT_EQ(geometryOf(d.cancelButton()), cancel.translated(dw, dh));
}

TEST_F(DlgEditUnitInfoTest, SizeIsKeptForTheNextOpening)
{
    // Cancel still stores the resized size under Layout/EditUnit.
    const QSize initial = open().initialSize();
    dialog->resize(initial + QSize(80, 60));
    dialog->cancelButton()->click();
    auto settings = shell::openSettings();
    EXPECT_EQ(settings->value("Layout/EditUnit/wnd_width").toInt(), initial.width() + 80);
    EXPECT_EQ(settings->value("Layout/EditUnit/wnd_height").toInt(), initial.height() + 60);

    // Edit mode reads the same section.
    const model::DeviceEditValues one = oneDevice();
    EXPECT_EQ(open(&one).size(), initial + QSize(80, 60));

    // A stored width equal to the initial one opens one wider; a stored size
    // below the initial one opens at the initial size.
    const struct {
        int width, height;
        QSize expected;
    } cases[] = {
        {initial.width(), initial.height() + 40, initial + QSize(1, 40)},
        {10, 10, initial},
        {-1, -1, initial},
        {initial.width() + 50, -1, initial},
    };
    // A -1 height sends the dialog back to its initial size even with a valid stored width.
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        settings->setValue("Layout/EditUnit/wnd_width", c.width);
        settings->setValue("Layout/EditUnit/wnd_height", c.height);
        // sync writes the values out so a settings object opened by the dialog reads them.
        settings->sync();
        EXPECT_EQ(open().size(), c.expected);
        // reject closes the dialog before the next case stores new values.
        dialog->reject();
    }
    // A size kept from a larger screen fits the work area.
    settings->setValue("Layout/EditUnit/wnd_width", 5000);
    settings->setValue("Layout/EditUnit/wnd_height", 4000);
    settings->sync();
    open();
    // A stored 5000 x 4000 is cut to the screen's available area, but not below the initial size,
    // hence expandedTo.
    EXPECT_EQ(dialog->size(), dialog->screen()->availableGeometry().size().expandedTo(initial));
    dialog->reject();

    // Any way of closing keeps it: OK too.
    open().resize(initial + QSize(30, 20));
    dialog->serialEdit()->setText(QStringLiteral("100000001"));
    chooseProfile(QStringLiteral("beta"));
    dialog->okButton()->click();
    ASSERT_TRUE(accepted());
    settings->sync();
    // After OK the width written is the one resized to, 30 pixels over the initial width.
    EXPECT_EQ(settings->value("Layout/EditUnit/wnd_width").toInt(), initial.width() + 30);
}

TEST_F(DlgEditUnitInfoTest, F1OpensTheEditorsHelp)
{
    HelpRecorder help;
    CDlgEditUnitInfo &d = open();
    // F1 reaches the dialog only once it is the active window; waitUntil polls for up to 5000 ms.
    d.activateWindow();
    ASSERT_TRUE(shell::test::waitUntil([&] { return QApplication::activeWindow() == &d; }, 5000));
    QTest::keyClick(&d, Qt::Key_F1);
    // Exactly one help request, with the editor's context.
    EXPECT_EQ(help.contexts, std::vector<int>{shell::help::kDeviceEditor});
}

}  // namespace
}  // namespace upl::devices
