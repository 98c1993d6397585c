// The first start and the login dialog, with the real library against an
// in-process simulator.
#include "shell/app.h"
#include "shell/dlg_login.h"
#include "shell/main_frame.h"
#include "shell/settings.h"
#include "shell/view.h"

#include "model/document.h"

#include "shell_test_support.h"
#include "uplapi.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

namespace upl::shell {
namespace {

using test::waitUntil;

class LoginTest : public testing::Test {
protected:
    void SetUp() override { test::clearSettings(); }

    CDlgLogin *loginDialog(CUPLManagerApp &app)
    {
        CDlgLogin *dialog = nullptr;
        waitUntil([&] {
            dialog = app.mainFrame()->findChild<CDlgLogin *>();
            return dialog && dialog->isVisible();
        });
        return dialog;
    }

    QStringList labels(QWidget *dialog)
    {
        QStringList texts;
        for (const QLabel *label : dialog->findChildren<QLabel *>())
            texts.push_back(label->text());
        for (const QGroupBox *group : dialog->findChildren<QGroupBox *>())
            texts.push_back(group->title());
        return texts;
    }

    test::FakePrompts prompts;
    QTemporaryDir data;
};

TEST_F(LoginTest, FirstStartShowsDefaultsThenConnectsAndLoadsTheServer)
{
    auto sim = test::startSimulator(40);
    sim->command("log first line of the demo");
    CUPLManagerApp app(data.path());
    // Start the app with the program name as its only argument; initInstance is expected to
    // succeed even though nothing is listening yet.
    ASSERT_TRUE(app.initInstance({"uplManager"}));
    CMainFrame *frame = app.mainFrame();
    EXPECT_EQ(frame->windowTitle(), "TARVO Deployment Server Manager");

    // The settings store was just cleared, so there is no stored login and the dialog is expected
    // to open by itself at start, filled with the defaults checked below.
    CDlgLogin *dialog = loginDialog(app);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), "Login");
    EXPECT_EQ(dialog->addressEdit()->text(), "localhost");
    EXPECT_EQ(dialog->portEdit()->value(), 5001);
    EXPECT_EQ(dialog->keyEdit()->text(), "5E17C0A9");
    EXPECT_EQ(dialog->passwordEdit()->text(), "QZX");
    EXPECT_FALSE(dialog->saveBox()->isChecked());
    EXPECT_EQ(dialog->keyEdit()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(dialog->keyEdit()->maxLength(), 8);
    EXPECT_EQ(dialog->passwordEdit()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(dialog->passwordEdit()->maxLength(), 20);
    EXPECT_EQ(dialog->portEdit()->minimum(), 1);
    EXPECT_EQ(dialog->portEdit()->maximum(), 65535);
    EXPECT_EQ(dialog->loginButton()->text(), "Login");
    EXPECT_EQ(dialog->dismissButton()->text(), "Exit");
    const QStringList texts = labels(dialog);
    for (const char *label : {"IP addr.:", "Port:", "Key:", "Login password:", "Communication Hub", "UPL connection"})
        EXPECT_TRUE(texts.contains(QString::fromLatin1(label))) << label;
    EXPECT_EQ(dialog->saveBox()->text(), "Save password");
    test::screenshot(dialog, "login_first");

    // Only the address and port change. The key and password keep their defaults, and the
    // connection must still succeed with them.
    dialog->addressEdit()->setText("127.0.0.1");
    dialog->portEdit()->setValue(sim->port());
    dialog->loginButton()->click();

    ASSERT_TRUE(waitUntil([&] { return frame->statusText() == "Connected to UPL"; }));
    EXPECT_EQ(frame->windowTitle(), QStringLiteral("TARVO Deployment Server Manager - 127.0.0.1:%1").arg(sim->port()));
    EXPECT_TRUE(frame->saveAction()->isEnabled());
    EXPECT_TRUE(frame->importAction()->isEnabled());

    // The login was written, without the password ("Save password" is off)...
    auto settings = openSettings();
    EXPECT_EQ(settings->value("Gateway/Addr").toString(), "127.0.0.1");
    EXPECT_EQ(settings->value("Gateway/Port").toInt(), sim->port());
    EXPECT_EQ(settings->value("Gateway/Key").toString(), "5E17C0A9");
    // LoginSave 0 goes with an empty Login value. The typed password is not written to the store
    // and lives only in this run's connection.
    EXPECT_EQ(settings->value("LoginSave").toInt(), 0);
    EXPECT_EQ(settings->value("Login").toString(), "");
    // ...but this run still uses it.
    EXPECT_EQ(frame->connection().password, "QZX");

    // The server's log, profiles, hub names and devices arrive.
    model::CUPLManagerDoc &doc = *app.document();
    const auto serverLog = sim->logLines();
    // The test waits for at least as many log rows as the server has lines, then reads the row at
    // index size-1. For example, with 2 server lines, row 1 must end with the server's last line.
    // It checks with endsWith so the view may put text in front of the server's line.
    ASSERT_TRUE(waitUntil([&] { return frame->view()->logModel()->rowCount() >= int(serverLog.size()); }));
    const QString last = frame->view()->logModel()->data(frame->view()->logModel()->index(int(serverLog.size()) - 1),
                                                         Qt::DisplayRole).toString();
    EXPECT_TRUE(last.endsWith(QString::fromStdString(serverLog.back()))) << last.toStdString();
    // Profiles are compared with the simulator's own list, and devices with the 40 the simulator
    // was started with.
    ASSERT_TRUE(waitUntil([&] { return doc.profileCount() == sim->profiles().size(); }));
    ASSERT_TRUE(waitUntil([&] { return doc.deviceCount() == 40; }));
    // When hubNamesPending turns false, the hub-name request is settled. With no names passed to
    // startSimulator, the simulator's default names are expected.
    ASSERT_TRUE(waitUntil([&] { return !frame->hubNamesPending(); }));
    EXPECT_EQ(doc.hubName(0), "HUB1");
    EXPECT_EQ(doc.hubName(1), "HUB2");
    // New lines of the server show as they come; the selection on the last
    // line follows them.
    LogListModel *rows = frame->view()->logModel();
    // The last row is selected first, so the check below shows the selection moving onto the new
    // last row rather than staying on the old one.
    frame->view()->setCurrentIndex(rows->index(rows->rowCount() - 1));
    sim->command("log a line after the load");
    ASSERT_TRUE(waitUntil([&] {
        return rows->rowCount() > 0 &&
               rows->data(rows->index(rows->rowCount() - 1), Qt::DisplayRole).toString().endsWith("a line after the load");
    }));
    EXPECT_EQ(frame->view()->currentIndex().row(), rows->rowCount() - 1);
    // While connected, both context-menu entries are enabled. After the disconnect below, both are
    // expected greyed.
    EXPECT_EQ(test::contextMenuItems(frame->view()), QStringList({"Clear=on", "Save=on"}));
    test::screenshot(frame, "main_frame_connected");

    // The server goes away: the cached data is dropped.
    sim->command("drop");
    sim->command("detach");
    // Once the frame reports no connection, the title loses its address suffix, the document holds
    // no devices or profiles, and saving is disabled.
    ASSERT_TRUE(waitUntil([&] { return !frame->connected(); }));
    EXPECT_EQ(frame->windowTitle(), "TARVO Deployment Server Manager");
    EXPECT_EQ(doc.deviceCount(), 0u);
    EXPECT_EQ(doc.profileCount(), 0u);
    EXPECT_FALSE(frame->saveAction()->isEnabled());
    EXPECT_EQ(test::contextMenuItems(frame->view()), QStringList({"Clear=off", "Save=off"}));

    // Back again: the next logon loads everything anew.
    sim->command("attach");
    ASSERT_TRUE(waitUntil([&] { return frame->connected(); }));
    EXPECT_EQ(frame->windowTitle(), QStringLiteral("TARVO Deployment Server Manager - 127.0.0.1:%1").arg(sim->port()));
    // After the simulator reattaches, the test waits until devices, profiles and log lines all
    // match the server and the hub names are settled, with no step skipped on the second logon.
    EXPECT_TRUE(waitUntil([&] {
        return doc.deviceCount() == 40 && doc.profileCount() == sim->profiles().size() &&
               doc.logCount() == sim->logLines().size() && !frame->hubNamesPending();
    }));
    EXPECT_EQ(doc.hubName(1), "HUB2");
}

// Runs without any simulator. Dismissing with No keeps the dialog open after one question. Escape
// answered Yes ends the app, and the main window's closing does not ask a second time.
TEST_F(LoginTest, DismissingTheFirstLoginAsksOnceAndEnds)
{
    CUPLManagerApp app(data.path());
    ASSERT_TRUE(app.initInstance({"uplManager"}));
    CDlgLogin *dialog = loginDialog(app);
    ASSERT_NE(dialog, nullptr);

    // Answers are taken from the front of the queue, so this single No answers the Exit button's
    // question.
    prompts.answers = {false};
    dialog->dismissButton()->click();
    EXPECT_TRUE(dialog->isVisible());
    ASSERT_EQ(prompts.questions.size(), 1);
    EXPECT_EQ(prompts.questions[0], "TARVO Deployment Server Manager|Are you sure you wish to exit?");

    prompts.answers = {true};
    // reject() is the slot QDialog runs on Escape, so this exercises the same path as the key.
    dialog->reject();  // Escape
    ASSERT_TRUE(waitUntil([&] { return !app.mainFrame()->isVisible(); }));
    EXPECT_EQ(prompts.questions.size(), 2);  // no second question on the way out
    // The app records that it is leaving without a further exit question, and the library is left
    // not connected.
    EXPECT_TRUE(app.exitWithoutAsking());
    EXPECT_EQ(uplGetStatus(), UPL_STATUS_NOT_CONNECTED);
}

// A stored password with LoginSave 1 connects at start with no dialog. A later Connect opens the
// dialog with Cancel instead of Exit, and cancelling it keeps the session.
TEST_F(LoginTest, SavedPasswordConnectsAtOnceAndALaterCancelKeepsTheConnection)
{
    auto sim = test::startSimulator();
    test::storeLogin(sim->port(), "QZX", 1);
    CUPLManagerApp app(data.path());
    ASSERT_TRUE(app.initInstance({"uplManager"}));
    CMainFrame *frame = app.mainFrame();
    ASSERT_TRUE(waitUntil([&] { return frame->statusText() == "Connected to UPL"; }));
    // No dialog exists at all, not just a hidden one, because the stored login was used directly.
    EXPECT_EQ(frame->findChild<CDlgLogin *>(), nullptr);

    frame->onConnect();
    CDlgLogin *dialog = loginDialog(app);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->dismissButton()->text(), "Cancel");
    EXPECT_TRUE(dialog->saveBox()->isChecked());
    test::screenshot(dialog, "login_later");
    dialog->dismissButton()->click();
    // Cancel, unlike Exit on the first start, asks nothing.
    EXPECT_TRUE(prompts.questions.isEmpty());
    ASSERT_TRUE(waitUntil([&] { return frame->findChild<CDlgLogin *>() == nullptr; }));
    EXPECT_EQ(uplGetStatus(), UPL_STATUS_LOGGED_ON);
    EXPECT_TRUE(frame->isVisible());

    // A login with "Save password" off writes an empty password and
    // reconnects (disconnecting first) with the one typed.
    frame->onConnect();
    dialog = loginDialog(app);
    ASSERT_NE(dialog, nullptr);
    dialog->saveBox()->setChecked(false);
    dialog->loginButton()->click();
    // The settings are read right after the click, before any wait, so they must be written
    // synchronously while the click is handled.
    auto settings = openSettings();
    EXPECT_EQ(settings->value("LoginSave").toInt(), 0);
    EXPECT_EQ(settings->value("Login").toString(), "");
    // Both the frame's status text and the library status are required, so a stale status text
    // left from the first session cannot pass alone.
    ASSERT_TRUE(
        waitUntil([&] { return frame->statusText() == "Connected to UPL" && uplGetStatus() == UPL_STATUS_LOGGED_ON; }));
}

}  // namespace
}  // namespace upl::shell
