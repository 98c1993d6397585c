// The hub status window and the About box against the simulator.
#include "shell/app.h"
#include "shell/dlg_status.h"
#include "shell/hub_query.h"
#include "shell/main_frame.h"

#include "shell_test_support.h"
#include "uplapi.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QTreeWidget>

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
        ASSERT_NE(uplGetStatus(), 4);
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
    ASSERT_TRUE(waitUntil([&] { return uplGetStatus() == 4 && connected.mainFrame()->connected(); }));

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

    // Requests given up on are kept for their late items, but not without end.
    for (std::size_t i = 0; i < 2 * HubQuery::kKeptRequests; ++i)
        HubQuery::finish(HubQuery::start());
    EXPECT_EQ(HubQuery::kept(), HubQuery::kKeptRequests);
}

}  // namespace
}  // namespace upl::shell
