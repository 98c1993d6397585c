// F1 opens help at the page of the window that has the focus; the help
// menu opens the contents; every window's page is among the resources and
// the pages' links hold together.
#include "shell/app.h"
#include "shell/dlg_login.h"
#include "shell/dlg_status.h"
#include "shell/help.h"
#include "shell/main_frame.h"

#include "shell_test_support.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMenuBar>
#include <QRegularExpression>
#include <QTextBrowser>
#include <QTest>

#include <utility>
#include <vector>

namespace upl::shell {
namespace {

// Installs itself as the help viewer on construction and restores the default on destruction. It
// records each requested (window, context) pair and shows nothing.
class RecordingHelp final : public HelpViewer {
public:
    RecordingHelp() { setHelpViewer(this); }
    ~RecordingHelp() override { setHelpViewer(nullptr); }
    void showHelp(QWidget *window, int context) override { shown.emplace_back(window, context); }
    std::vector<std::pair<QWidget *, int>> shown;
};

// Makes the window the active one and presses F1 in it.
void pressF1(QWidget *window)
{
    window->show();
    window->activateWindow();
    // Waits up to 5000 ms until the window is both active and holds the focus, since otherwise the
    // key press would go to another window.
    ASSERT_TRUE(test::waitUntil(
        [window] {
            return QApplication::activeWindow() == window && QGuiApplication::focusWindow() == window->windowHandle();
        },
        5000));
    QTest::keyClick(window, Qt::Key_F1);
}

TEST(Help, F1OpensThePageOfTheActiveWindow)
{
    test::clearSettings();
    test::FakePrompts prompts;
    test::storeLogin(1, QStringLiteral("QZX"), 1);  // no login dialog: connects at once (and fails)
    QTemporaryDir data;
    CUPLManagerApp app(data.path());
    // Only the program name is passed, so the command line holds no switches.
    ASSERT_TRUE(app.initInstance({"uplManager"}));
    CMainFrame *frame = app.mainFrame();

    RecordingHelp help;
    pressF1(frame);
    // Each F1 press must add exactly one request, so the counts go 1, 2, 3 across the three
    // windows.
    ASSERT_EQ(help.shown.size(), 1u);
    EXPECT_EQ(help.shown.back(), std::make_pair(static_cast<QWidget *>(frame), 10000));

    CDlgLogin login(frame, false);
    pressF1(&login);
    ASSERT_EQ(help.shown.size(), 2u);
    EXPECT_EQ(help.shown.back(), std::make_pair(static_cast<QWidget *>(&login), 40000));
    login.hide();

    CDlgStatus status(frame);
    pressF1(&status);
    ASSERT_EQ(help.shown.size(), 3u);
    EXPECT_EQ(help.shown.back(), std::make_pair(static_cast<QWidget *>(&status), 43000));
    status.hide();

    // The menu's "View Help" opens the contents.
    QAction *viewHelp = nullptr;
    // Searches every top-level menu for an action whose text starts with "View &Help" (the & marks
    // the shortcut letter); the last match is kept.
    for (QAction *menu : frame->menuBar()->actions())
        if (menu->menu())
            for (QAction *action : menu->menu()->actions())
                if (action->text().startsWith(QStringLiteral("View &Help")))
                    viewHelp = action;
    ASSERT_NE(viewHelp, nullptr);
    viewHelp->trigger();
    ASSERT_EQ(help.shown.size(), 4u);
    // Context 0 opens the contents, the same page that unknown ids fall back to.
    EXPECT_EQ(help.shown.back().second, 0);
}

TEST(Help, EveryWindowHasItsOwnPage)
{
    const int contexts[] = {help::kMainFrame,
                            help::kProfiles,
                            help::kProfileEditor,
                            help::kProfileApplication,
                            help::kProfileRuntime,
                            help::kProfileSystem,
                            help::kProfileMonitor,
                            help::kProfileFiles,
                            help::kProfileFolders,
                            help::kSelectApplication,
                            help::kSelectSystemFirmware,
                            help::kSelectRuntimeFirmware,
                            help::kSelectMonitorFirmware,
                            help::kSelectFile,
                            help::kSelectFolder,
                            help::kDevices,
                            help::kDeviceEditor,
                            help::kBookmarkEditor,
                            help::kLogin,
                            help::kImport,
                            help::kExport,
                            help::kHubStatus};
    for (int context : contexts) {
        SCOPED_TRACE(context);
        // Each window's context id must map to a page named after it, e.g. id 40000 to
        // qrc:/help/40000.html.
        EXPECT_EQ(helpTopicUrl(context), QStringLiteral("qrc:/help/%1.html").arg(context));
    }
    // An id with no page of its own falls back to the contents page, 0.html.
    EXPECT_EQ(helpTopicUrl(12345), "qrc:/help/0.html");  // no page: the contents

    // Following the links from the contents leads to every page, and no link
    // leads to a page that is not there.
    const QStringList pages = QDir(QStringLiteral(":/help")).entryList(QDir::Files);
    const QRegularExpression href(QStringLiteral(R"re(href\s*=\s*"([^"]*)")re"), QRegularExpression::CaseInsensitiveOption);
    QStringList reached{QStringLiteral("0.html")};
    for (qsizetype next = 0; next < reached.size(); ++next) {
        const QString page = reached[next];
        QFile file(QStringLiteral(":/help/") + page);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << page.toStdString();
        const QString html = QString::fromUtf8(file.readAll());
        for (auto links = href.globalMatch(html); links.hasNext();) {
            const QString target = links.next().captured(1);
            EXPECT_TRUE(pages.contains(target)) << page.toStdString() << " links to " << target.toStdString();
            if (pages.contains(target) && !reached.contains(target))
                reached.append(target);
        }
    }
    // Any resource page never reached from the contents fails here.
    for (const QString &page : pages)
        EXPECT_TRUE(reached.contains(page)) << page.toStdString() << " cannot be reached from the contents";
}

TEST(Help, WindowShowsTheTopic)
{
    QWidget owner;
    // showHelp creates the help dialog as a child of the owner widget, which is how findChild
    // finds it.
    helpViewer().showHelp(&owner, help::kLogin);
    auto *dialog = owner.findChild<CDlgHelp *>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->browser()->toPlainText().contains(QStringLiteral("Save password")));
    // A second request reuses the window.
    helpViewer().showHelp(&owner, help::kContents);
    // A second request on the same owner must reuse the one dialog and replace its text.
    EXPECT_EQ(owner.findChildren<CDlgHelp *>().size(), 1);
    EXPECT_TRUE(dialog->browser()->toPlainText().contains(QStringLiteral("Press F1")));
    test::screenshot(dialog, "help");
}

}  // namespace
}  // namespace upl::shell
