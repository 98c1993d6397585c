// The hub status window and the About box against the simulator.
#include "shell/app.h"
#include "shell/dlg_status.h"
#include "model/hub_query.h"
#include "shell/main_frame.h"

#include "model/document.h"

#include "shell_test_support.h"
#include "uplapi.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QTreeWidget>

#include <memory>

namespace upl::shell {
namespace {

using test::waitUntil;

QStringList rows(const CDlgStatus &window)
{
    QStringList texts;
    for (int i = 0; i < window.list()->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *item = window.list()->topLevelItem(i);
        texts.push_back(item->text(0) + QLatin1Char('=') + item->text(1));
    }
    return texts;
}

TEST(HubStatusWindow, ShowsTheHubsWhileLoggedOnAndNothingOtherwise)
{
    test::clearSettings();
    test::FakePrompts prompts;
    QTemporaryDir data;
    auto sim = test::startSimulator(0, {"HUB1", "HUB2", "HUB3"});
    {
        // Not logged on: no rows, no request, and it closes at once.
        ASSERT_NE(uplGetStatus(), UPL_STATUS_LOGGED_ON);
        CDlgStatus window(nullptr);
        window.show();
        window.tick();
        EXPECT_EQ(window.list()->topLevelItemCount(), 0);
        EXPECT_FALSE(window.busy());
        window.reject();
        EXPECT_FALSE(window.isVisible());
    }

    test::storeLogin(sim->port(), "QZX", 1);
    CUPLManagerApp connected(data.path());
    ASSERT_TRUE(connected.initInstance({"uplManager"}));
    ASSERT_TRUE(
        waitUntil([&] { return uplGetStatus() == UPL_STATUS_LOGGED_ON && connected.mainFrame()->connected(); }));

    CDlgStatus window(connected.mainFrame());
    EXPECT_EQ(window.windowTitle(), "Communication Hub connection status");
    window.show();
    ASSERT_TRUE(waitUntil([&] { return rows(window).size() == 3 && !window.busy(); }));
    EXPECT_EQ(rows(window), QStringList({"HUB1=Connected", "HUB2=Connected", "HUB3=Not connected"}));
    test::screenshot(&window, "hub_status");

    // The next refresh, five seconds later, follows the server: a hub gone
    // takes its row with it, a hub back changes its state.
    ASSERT_EQ(sim->command("hub HUB2 remove").rfind("ok", 0), 0u);
    ASSERT_EQ(sim->command("hub HUB3 on").rfind("ok", 0), 0u);
    EXPECT_TRUE(waitUntil([&] { return rows(window) == QStringList({"HUB1=Connected", "HUB3=Connected"}); }));
    window.accept();
    EXPECT_FALSE(window.isVisible());

    CDlgAbout about(connected.mainFrame());
    EXPECT_EQ(about.windowTitle(), "About TARVO UPL Manager");
    EXPECT_EQ(about.serverVersionText(), "3.10");
    QStringList labels;
    for (const QLabel *label : about.findChildren<QLabel *>())
        labels.push_back(label->text());
    EXPECT_TRUE(labels.contains("TARVO UPL Version:"));
    EXPECT_TRUE(labels.contains("TARVO UPL Manager version:"));
    EXPECT_TRUE(labels.contains("6.10"));
    test::screenshot(&about, "about");
}

TEST(HubStatusWindow, ARefreshWhoseItemsNeverComeIsGivenUpSoTheWindowCanClose)
{
    test::clearSettings();
    test::FakePrompts prompts;
    QTemporaryDir data;
    auto sim = test::startSimulator();
    ASSERT_EQ(sim->command("hub-items withhold").rfind("ok", 0), 0u);
    test::storeLogin(sim->port(), "QZX", 1);
    CUPLManagerApp app(data.path());
    ASSERT_TRUE(app.initInstance({"uplManager"}));
    ASSERT_TRUE(waitUntil([&] { return app.mainFrame()->connected(); }));

    CDlgStatus window(app.mainFrame());
    window.show();
    ASSERT_TRUE(waitUntil([&] { return window.busy(); }));
    window.reject();  // ignored while the refresh waits for its items
    EXPECT_TRUE(window.isVisible());
    ASSERT_TRUE(waitUntil([&] { return !window.busy(); }));
    EXPECT_EQ(window.list()->topLevelItemCount(), 0);
    window.reject();
    EXPECT_FALSE(window.isVisible());
}

// A logged-on manager against a simulator whose hub-status request is
// answered with the count but whose items the test pushes itself.
class HubItemsHeldBack : public testing::Test {
protected:
    void start(std::vector<std::string> hubs)
    {
        test::clearSettings();
        sim = test::startSimulator(0, std::move(hubs));
        ASSERT_EQ(sim->command("hub-items withhold").rfind("ok", 0), 0u);
        test::storeLogin(sim->port(), "QZX", 1);
        app = std::make_unique<CUPLManagerApp>(data.path());
        ASSERT_TRUE(app->initInstance({"uplManager"}));
        ASSERT_TRUE(waitUntil([&] { return app->mainFrame()->connected(); }));
    }
    void push(const std::vector<std::pair<std::string, bool>> &hubs)
    {
        ASSERT_EQ(sim->command(test::pushHubItems(hubs)).rfind("ok", 0), 0u);
    }

    test::FakePrompts prompts;
    QTemporaryDir data;
    std::unique_ptr<sim::Simulator> sim;
    std::unique_ptr<CUPLManagerApp> app;
};

TEST_F(HubItemsHeldBack, TheWindowClosesOnceTheLogonEndsDuringARefresh)
{
    start({"HUB1", "HUB2"});
    CDlgStatus window(app->mainFrame());
    window.show();
    ASSERT_TRUE(waitUntil([&] { return window.busy(); }));

    // The logon ends for good: the link drops and every new logon is refused.
    ASSERT_EQ(sim->command("refuse 1").rfind("ok", 0), 0u);
    ASSERT_EQ(sim->command("drop").rfind("ok", 0), 0u);
    ASSERT_TRUE(waitUntil([&] { return uplGetStatus() != UPL_STATUS_LOGGED_ON; }));
    EXPECT_TRUE(waitUntil([&] { return !window.busy(); }, 10000));
    window.reject();
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(window.list()->topLevelItemCount(), 0);
}

TEST_F(HubItemsHeldBack, ARefreshEndsOnlyWithExactlyTheAnnouncedItems)
{
    start({"HUB1", "HUB2"});
    CDlgStatus window(app->mainFrame());
    window.show();
    ASSERT_TRUE(waitUntil([&] { return window.busy(); }));
    // Two announced, three came: no answer to this request.
    push({{"HUB1", true}, {"HUB2", false}, {"HUB9", true}});
    ASSERT_TRUE(waitUntil([&] { return !window.busy(); }));
    EXPECT_EQ(rows(window), QStringList());
    EXPECT_EQ(app->document()->hubName(0), "");
}

TEST_F(HubItemsHeldBack, MainFrameAndWindowAskingAtOnceShareOneRequest)
{
    start({"HUB1", "HUB2", "HUB3"});
    CMainFrame *frame = app->mainFrame();
    ASSERT_TRUE(frame->hubNamesPending());
    // The window asks while the main frame's request for the hub names of
    // this logon still waits for its items.
    CDlgStatus window(frame);
    window.show();
    window.tick();
    ASSERT_TRUE(window.busy());
    push({{"HUB1", true}, {"HUB2", true}, {"HUB3", false}});
    ASSERT_TRUE(waitUntil([&] { return !frame->hubNamesPending() && !window.busy(); }));
    EXPECT_EQ(rows(window), QStringList({"HUB1=Connected", "HUB2=Connected", "HUB3=Not connected"}));
    const model::CUPLManagerDoc &doc = *app->document();
    EXPECT_EQ(QStringList({doc.hubName(0), doc.hubName(1), doc.hubName(2)}), QStringList({"HUB1", "HUB2", "HUB3"}));
}

TEST(HubStatusRequests, LateItemsNeverReachAnEndedRequest)
{
    test::clearSettings();
    test::FakePrompts prompts;
    QTemporaryDir data;
    auto sim = test::startSimulator(0, {"HUB1", "HUB2"});
    test::storeLogin(sim->port(), "QZX", 1);
    CUPLManagerApp app(data.path());
    ASSERT_TRUE(app.initInstance({"uplManager"}));
    CMainFrame *frame = app.mainFrame();
    ASSERT_TRUE(waitUntil([&] { return frame->connected() && !frame->hubNamesPending(); }));
    ASSERT_EQ(app.document()->hubName(1), "HUB2");
    {
        CDlgStatus window(frame);
        window.show();
        ASSERT_TRUE(waitUntil([&] { return rows(window).size() == 2 && !window.busy(); }));
        window.accept();
    }

    // Items that no request waits for: the main frame's and the window's
    // requests ended (and the window is gone).
    const auto hubReplies = [&] {
        std::size_t n = 0;
        for (const sim::PushReply &reply : sim->replies())
            n += reply.messageType == sim::message::kHubStatus;
        return n;
    };
    const std::size_t answered = hubReplies();
    ASSERT_EQ(sim->command(test::pushHubItems({{"LATE1", true}, {"LATE2", true}}) + " wait").rfind("ok", 0), 0u);
    ASSERT_TRUE(waitUntil([&] { return hubReplies() == answered + 1; }));  // delivered and answered
    EXPECT_EQ(app.document()->hubName(2), "");

    // The next refresh shows what its own request brought.
    CDlgStatus window(frame);
    window.show();
    ASSERT_TRUE(waitUntil([&] { return rows(window).size() == 2 && !window.busy(); }));
    EXPECT_EQ(rows(window), QStringList({"HUB1=Connected", "HUB2=Not connected"}));
}

}  // namespace
}  // namespace upl::shell
