// The main window: status texts for the server's refusals, closing, the
// window position, and the menu's enabling while not logged on.
#include "shell/app.h"
#include "shell/main_frame.h"
#include "shell/settings.h"
#include "shell/view.h"

#include "model/document.h"

#include "shell_test_support.h"
#include "uplapi.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QScreen>
#include <atomic>
#include <string_view>

namespace upl::shell {
namespace {

using test::waitUntil;

// Each test starts with an empty settings store, a fake that records and answers prompts, and a
// fresh temporary data folder that is removed with the fixture.
class MainFrameTest : public testing::Test {
protected:
    void SetUp() override { test::clearSettings(); }

    test::FakePrompts prompts;
    QTemporaryDir data;
};

TEST_F(MainFrameTest, RefusalsShowTheirStatusTexts)
{
    // commands are sent to the simulator before the manager starts, and password is stored as the
    // login. Each row then expects one exact status-bar text.
    const struct {
        const char *name;
        std::vector<std::string> commands;
        const char *password;
        const char *text;
    } rows[] = {
        {"server detached", {"detach"}, "QZX", "UPL not found!"},
        {"server full", {"refuse 3"}, "QZX", "Wait.. Another client is already connected to UPL."},
        {"wrong password", {}, "WRONG", "Incorrect UPL login password!"},
        {"old protocol, old server", {"protocol 2", "version 299"}, "QZX", "VKS server 2.99 is not supported!"},
        {"old protocol, new server", {"protocol 2", "version 310"}, "QZX", "UPL server 3.10 is not supported!"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        auto sim = test::startSimulator();
        for (const std::string &command : row.commands)
            ASSERT_EQ(sim->command(command).rfind("ok", 0), 0u) << command;
        // LoginSave 1 makes the manager log on at start with the row's password, without a dialog,
        // so each refusal shows up on the first attempt.
        test::storeLogin(sim->port(), row.password, 1);
        CUPLManagerApp app(data.path());
        ASSERT_TRUE(app.initInstance({"uplManager"}));
        CMainFrame *frame = app.mainFrame();
        EXPECT_TRUE(waitUntil([&] { return frame->statusText() == row.text; }))
            << frame->statusText().toStdString();
        EXPECT_FALSE(frame->connected());
        EXPECT_FALSE(frame->clearAction()->isEnabled());
        EXPECT_FALSE(frame->exportAction()->isEnabled());
        // The row name becomes a file name. For example, "old protocol, old server" turns into
        // "old_protocol,_old_server" after the space replacement, then into
        // "status_old_protocol_old_server" once the comma is removed.
        test::screenshot(frame, QStringLiteral("status_%1").arg(QString::fromLatin1(row.name).replace(' ', '_').remove(',')));
    }
}

// Covers two ways the hub names fail. A refused request is settled at once; withheld items stay
// pending until the manager gives up. In both cases the first name stays empty, the connection
// holds and all 5 devices still load.
TEST_F(MainFrameTest, HubNamesThatFailOrNeverComeLeaveTheListEmpty)
{
    const struct {
        const char *name;
        const char *command;
        bool awaited;  // the request was answered and its items are awaited
    } rows[] = {
        {"request refused", "hub-items refuse", false},
        {"items lost", "hub-items withhold", true},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        auto sim = test::startSimulator(5);
        ASSERT_EQ(sim->command(row.command).rfind("ok", 0), 0u);
        test::storeLogin(sim->port(), "QZX", 1);
        CUPLManagerApp app(data.path());
        ASSERT_TRUE(app.initInstance({"uplManager"}));
        CMainFrame *frame = app.mainFrame();
        ASSERT_TRUE(waitUntil([&] { return frame->connected(); }));
        // The timer starts only after the connection was seen, so it can undercount the real wait.
        // The lower bound of 4000 ms leaves room for that.
        QElapsedTimer waited;
        waited.start();
        EXPECT_EQ(frame->hubNamesPending(), row.awaited);

        // Meanwhile the window goes on: the server's log arrives and is
        // shown while the names are still awaited.
        bool shownWhileAwaited = false;
        // shownWhileAwaited latches: once any poll sees names pending and at least one log row, it
        // stays true for the rest of the loop.
        ASSERT_TRUE(waitUntil([&] {
            shownWhileAwaited = shownWhileAwaited ||
                                (frame->hubNamesPending() && frame->view()->logModel()->rowCount() > 0);
            return !frame->hubNamesPending();
        }));
        // Only the withheld case is ever pending, so only it can show the log during the wait or
        // take seconds to give up.
        if (row.awaited) {
            EXPECT_TRUE(shownWhileAwaited);
            EXPECT_GE(waited.elapsed(), 4000);  // given up only after five seconds
        }
        EXPECT_EQ(app.document()->hubName(0), "");
        EXPECT_TRUE(frame->connected());
        EXPECT_TRUE(waitUntil([&] { return app.document()->deviceCount() == 5; }));
    }
}

// Whether the server was asked for its devices (it writes a log line then).
bool devicesRequested(const sim::Simulator &sim)
{
    // Any line of the simulator's own log with " loads " inside it and " devices" at its end
    // counts, whatever else it holds.
    for (const std::string &line : sim.logLines())
        if (line.find(" loads ") != std::string::npos && line.ends_with(" devices"))
            return true;
    return false;
}

// With hub items withheld, the profiles arrive but the devices are not requested. Pushing the hub
// items releases the device load, and each device's hub text is read from column 9.
TEST_F(MainFrameTest, DevicesLoadOnceTheHubNamesCame)
{
    auto sim = test::startSimulator(40, {"HUB1", "HUB2"});
    ASSERT_EQ(sim->command("hub-items withhold").rfind("ok", 0), 0u);
    test::storeLogin(sim->port(), "QZX", 1);
    CUPLManagerApp app(data.path());
    ASSERT_TRUE(app.initInstance({"uplManager"}));
    CMainFrame *frame = app.mainFrame();
    model::CUPLManagerDoc &doc = *app.document();
    ASSERT_TRUE(waitUntil([&] { return frame->connected() && doc.profileCount() == sim->profiles().size(); }));

    // Every profile is there, the hub names are not: the devices wait.
    const int ticks = frame->ticks();
    // Three more frame ticks give the manager several chances to request devices before the test
    // checks that it did not.
    ASSERT_TRUE(waitUntil([&] { return frame->ticks() >= ticks + 3; }));
    EXPECT_TRUE(frame->hubNamesPending());
    EXPECT_FALSE(devicesRequested(*sim));
    EXPECT_EQ(doc.deviceCount(), 0u);

    ASSERT_EQ(sim->command(test::pushHubItems({{"HUB1", true}, {"HUB2", false}})).rfind("ok", 0), 0u);
    ASSERT_TRUE(waitUntil([&] { return doc.deviceCount() == 40; }));
    int withHub = 0;
    for (const sim::DeviceSnapshot &device : sim->devices()) {
        SCOPED_TRACE(device.serial);
        model::tdefUnitInfo info;
        ASSERT_EQ(doc.deviceBySerial(device.serial, info), model::lookup_result::Found);
        // device.hub 0 maps to "HUB1" and 1 maps to "HUB2". Any index of 2 or more expects an
        // empty text, since only two hubs were pushed.
        const QString hub = device.hub < 2 ? QStringLiteral("HUB%1").arg(device.hub + 1) : QString();
        EXPECT_EQ(info.texts[9], hub);
        withHub += !hub.isEmpty();
    }
    // Requiring at least one device with a hub keeps the loop from passing when every device
    // happens to be hubless.
    EXPECT_GT(withHub, 0);
}

TEST_F(MainFrameTest, DevicesLoadOnceEveryProfileCame)
{
    // The server holds the profiles back after answering the request for
    // them: it is detached from the hub from then on, until the test
    // attaches it again.
    std::atomic<sim::Simulator *> running{nullptr};
    std::atomic<bool> detached{false};
    sim::Options options;
    options.port = 0;
    options.devices = 40;
    options.churn = 0;
    options.trace = [&](std::string_view line) {
        // On the simulator's own thread, while it answers the request.
        if (line.find(" loads ") != std::string_view::npos && line.ends_with(" profiles") && !detached.exchange(true))
            running.load()->command("detach");
    };
    sim::Simulator sim(options);
    running = &sim;
    sim.start();
    test::storeLogin(sim.port(), "QZX", 1);
    CUPLManagerApp app(data.path());
    ASSERT_TRUE(app.initInstance({"uplManager"}));
    CMainFrame *frame = app.mainFrame();
    model::CUPLManagerDoc &doc = *app.document();

    // The hub names fail (detached); the profiles have not come.
    ASSERT_TRUE(waitUntil([&] { return frame->connected() && detached && !frame->hubNamesPending(); }));
    const int ticks = frame->ticks();
    ASSERT_TRUE(waitUntil([&] { return frame->ticks() >= ticks + 3; }));
    // Nothing from the held-back profile answer has reached the document, and the devices are
    // still waiting on it.
    EXPECT_EQ(doc.profileCount(), 0u);
    EXPECT_EQ(doc.deviceCount(), 0u);

    ASSERT_EQ(sim.command("attach").rfind("ok", 0), 0u);
    ASSERT_TRUE(waitUntil([&] { return doc.deviceCount() == 40; }));
    EXPECT_EQ(doc.profileCount(), sim.profiles().size());
    int withProfile = 0;
    for (const sim::DeviceSnapshot &device : sim.devices()) {
        SCOPED_TRACE(device.serial);
        model::tdefUnitInfo info;
        ASSERT_EQ(doc.deviceBySerial(device.serial, info), model::lookup_result::Found);
        QString name;
        // Devices whose profile id has no name in the document are skipped. withProfile > 0 below
        // makes sure some names were actually compared.
        if (doc.profileNameById(device.profile, name) == model::lookup_result::Found) {
            EXPECT_EQ(info.texts[1], name);
            ++withProfile;
        }
    }
    EXPECT_GT(withProfile, 0);
}

TEST_F(MainFrameTest, FirstTickShowsNotConnected)
{
    CUPLManagerApp app(data.path());
    ASSERT_TRUE(app.initInstance({"uplManager"}));
    // No simulator and no stored login: the first tick sets the status to "Not connected".
    EXPECT_TRUE(waitUntil([&] { return app.mainFrame()->statusText() == "Not connected"; }));
}

// close() returns false when the exit question is answered No, and true when answered Yes. The
// saved position is the frame's outer top-left, while the saved size is the one given to resize.
TEST_F(MainFrameTest, CloseAsksThenKeepsThePosition)
{
    CUPLManagerApp app(data.path());
    ASSERT_TRUE(app.initInstance({"uplManager"}));
    CMainFrame *frame = app.mainFrame();
    frame->move(30, 40);
    frame->resize(640, 420);

    prompts.answers = {false};
    EXPECT_FALSE(frame->close());
    EXPECT_TRUE(frame->isVisible());
    prompts.answers = {true};
    EXPECT_TRUE(frame->close());
    ASSERT_EQ(prompts.questions.size(), 2);
    EXPECT_EQ(prompts.questions[1], "TARVO Deployment Server Manager|Are you sure you wish to exit?");

    auto settings = openSettings();
    EXPECT_EQ(settings->value("wnd_width").toInt(), 640);
    EXPECT_EQ(settings->value("wnd_height").toInt(), 420);
    const QPoint saved(settings->value("wnd_pos_x").toInt(), settings->value("wnd_pos_y").toInt());
    EXPECT_EQ(saved, frame->frameGeometry().topLeft());
}

// Each row writes a stored corner and a 500x300 size. A corner inside the primary screen's work
// area gets both applied; a corner far off every screen gets neither.
TEST_F(MainFrameTest, StoredPositionIsTakenOnlyOnAScreen)
{
    const QRect work = QGuiApplication::primaryScreen()->availableGeometry();
    const struct {
        const char *name;
        QPoint corner;
        bool taken;
    } rows[] = {
        {"inside", work.topLeft() + QPoint(10, 20), true},
        {"right of every screen", QPoint(work.right() + 5000, work.top() + 10), false},
        {"above", QPoint(work.left() + 10, work.top() - 500), false},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // The store is emptied per row so each app starts from only the four values written here.
        test::clearSettings();
        {
            auto settings = openSettings();
            settings->setValue("wnd_pos_x", row.corner.x());
            settings->setValue("wnd_pos_y", row.corner.y());
            settings->setValue("wnd_width", 500);
            settings->setValue("wnd_height", 300);
        }
        CUPLManagerApp app(data.path());
        ASSERT_TRUE(app.initInstance({"uplManager"}));
        CMainFrame *frame = app.mainFrame();
        // Position and size are judged together: when the corner is taken, both match the stored
        // values, and when it is not, neither does.
        EXPECT_EQ(frame->frameGeometry().topLeft() == row.corner, row.taken);
        EXPECT_EQ(frame->size() == QSize(500, 300), row.taken);
    }
}

TEST(StoredPosition, CornerMustLieInTheWorkAreaOfTheNearestScreen)
{
    // A 1920x1080 screen with a 40-pixel task bar at the bottom, and a
    // 1280x1024 screen to its right.
    const QList<ScreenArea> screens = {{QRect(0, 0, 1920, 1080), QRect(0, 0, 1920, 1040)},
                                       {QRect(1920, 0, 1280, 1024), QRect(1920, 0, 1280, 1024)}};
    // Worked cases: (100,1050) lies inside the first screen's 1080 height but below the work
    // area's last row, 1039, so it fails. The window at 1800 spans x 1800–2599, 120 px on the
    // first screen and 680 on the second. The second screen's work area starts at 1920, so the
    // corner is outside it. The window at 1500 has 420 px on the first screen, so the first
    // screen's work area is used, and the corner is inside it.
    const struct {
        const char *name;
        QRect window;
        bool usable;
    } rows[] = {
        {"on the first screen", QRect(100, 100, 800, 600), true},
        {"last pixel of the work area", QRect(1919, 1039, 1, 1), true},
        {"corner on the task bar", QRect(100, 1050, 800, 600), false},
        {"on the second screen", QRect(2000, 50, 800, 600), true},
        {"corner on the first, window mostly on the second", QRect(1800, 100, 800, 600), false},
        {"corner on the first, window mostly on the first", QRect(1500, 100, 800, 600), true},
        {"right of every screen", QRect(5000, 100, 800, 600), false},
        {"above every screen", QRect(100, -700, 800, 600), false},
        {"no stored size", QRect(100, 100, -1, -1), true},
    };
    for (const auto &row : rows)
        EXPECT_EQ(storedPositionUsable(row.window, screens), row.usable) << row.name;
}

TEST_F(MainFrameTest, ExitCommandAsksUnlessTold)
{
    CUPLManagerApp app(data.path());
    ASSERT_TRUE(app.initInstance({"uplManager"}));
    prompts.answers = {false};
    app.onAppExit();
    EXPECT_TRUE(app.mainFrame()->isVisible());
    // The queue is empty after the first call, so the fake answers Yes.
    app.onAppExit();  // Yes
    EXPECT_FALSE(app.mainFrame()->isVisible());
    // Two questions: one per exit command, and none from the window close that follows the Yes.
    EXPECT_EQ(prompts.questions.size(), 2);  // the window's close did not ask again
}

}  // namespace
}  // namespace upl::shell
