// Leaving the program: every way out ends the connection and takes the
// document's callbacks back from the library while the windows and the
// document still exist. A test program of its own, because ending the event
// loop ends it for the rest of the process.
#include "shell/app.h"
#include "shell/main_frame.h"

#include "model/document.h"

#include "shell_test_support.h"
#include "uplapi.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>

#include <csignal>
#include <functional>

namespace upl::shell {
namespace {

using test::waitUntil;

class ShutdownTest : public testing::Test {
protected:
    void SetUp() override { test::clearSettings(); }

    test::FakePrompts prompts;
    QTemporaryDir data;
};

TEST_F(ShutdownTest, EveryWayOutDisconnectsAndUnregistersBeforeTheWindowsGo)
{
    const struct {
        const char *name;
        std::function<void(CUPLManagerApp &)> leave;
    } rows[] = {
        {"exit command", [](CUPLManagerApp &app) { app.onAppExit(); }},
        {"main window closed", [](CUPLManagerApp &app) { app.mainFrame()->close(); }},
        {"SIGTERM while running",
         [this](CUPLManagerApp &app) {
             const qsizetype asked = prompts.questions.size();
             QTimer::singleShot(0, qApp, [] { raise(SIGTERM); });
             EXPECT_EQ(app.run(), 0);
             // A signal ends the program without the exit question.
             EXPECT_EQ(prompts.questions.size(), asked);
         }},
        // Last: after it, this process runs no nested event loop of its own.
        {"event loop ended from anywhere",
         [](CUPLManagerApp &) {
             QTimer::singleShot(0, qApp, [] { QCoreApplication::quit(); });
             QApplication::exec();
         }},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        auto sim = test::startSimulator();
        test::storeLogin(sim->port(), "QZX", 1);
        CUPLManagerApp app(data.path());
        ASSERT_TRUE(app.initInstance({"uplManager"}));
        ASSERT_TRUE(waitUntil([&] { return app.mainFrame()->connected() && !app.mainFrame()->hubNamesPending(); }));

        row.leave(app);
        // The frame and the document are still there, the connection is not.
        ASSERT_NE(app.mainFrame(), nullptr);
        EXPECT_EQ(uplGetStatus(), UPL_STATUS_NOT_CONNECTED);

        // Nothing the library delivers reaches the document any more: a
        // logon of the test's own loads a device, whose message the library
        // answers only after its callback ran.
        ASSERT_EQ(uplConnect("127.0.0.1", sim->port(), "5E17C0A9", "QZX"), UPL_CONNECT_STARTED);
        ASSERT_TRUE(waitUntil([] { return uplGetStatus() == UPL_STATUS_LOGGED_ON; }));
        ASSERT_EQ(uplUnitCreate(200000001, 0, 0, "pw", "late"), UPL_RESULT_OK);
        ASSERT_EQ(uplUnitLoad(), UPL_RESULT_OK);
        ASSERT_TRUE(waitUntil([&] {
            for (const sim::PushReply &reply : sim->replies())
                if (reply.messageType == sim::message::kDeviceData)
                    return true;
            return false;
        }));
        EXPECT_EQ(app.document()->deviceCount(), 0u);
        uplDisconnect();
    }
}

}  // namespace
}  // namespace upl::shell
