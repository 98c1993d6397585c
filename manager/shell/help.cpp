/*
 * Maps help context numbers to pages built into the program's resources and shows them in a
 * non-modal help window. enableHelpKey ties an F1 shortcut to whichever HelpViewer is installed at
 * the time it is pressed. The built-in viewer reuses or creates a CDlgHelp under the asking window
 * and points it at helpTopicUrl. A viewer installed with setHelpViewer receives every later
 * request.
 */
#include "shell/help.h"

#include <QFile>
#include <QKeySequence>
#include <QPushButton>
#include <QShortcut>
#include <QTextBrowser>
#include <QVBoxLayout>

// Q_INIT_RESOURCE has to be called outside any namespace, so it sits in this file-scope function
// that helpTopicUrl calls before every lookup.
static void initHelpResources()
{
    Q_INIT_RESOURCE(help);
}

namespace upl::shell {

namespace {

// Shows the help window as a window of its own over the asking window, so
// that a modal dialog does not block it; it closes with that window.
class RealHelpViewer final : public HelpViewer {
public:
    void showHelp(QWidget *window, int context) override
    {
        // Looks only among the window's direct children, so each asking window keeps at most one
        // help window. With no window, every request makes a new parentless one.
        CDlgHelp *dialog = window ? window->findChild<CDlgHelp *>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
        if (!dialog) {
            dialog = new CDlgHelp(window);
            // Closing the help window deletes it, so the next F1 press finds nothing and builds a
            // fresh one.
            dialog->setAttribute(Qt::WA_DeleteOnClose);
        }
        dialog->showTopic(context);
        dialog->show();
        dialog->raise();
        dialog->activateWindow();
    }
};

RealHelpViewer g_realViewer;
// The built-in viewer is the default, and setHelpViewer(nullptr) points back to it.
HelpViewer *g_viewer = &g_realViewer;

}  // namespace

QString helpTopicUrl(int context)
{
    initHelpResources();
    const QString page = QStringLiteral(":/help/%1.html").arg(context);
    // Context 7 gives ":/help/7.html"; if that resource exists the result is "qrc:/help/7.html",
    // otherwise the contents page 0.
    return QFile::exists(page) ? QStringLiteral("qrc") + page : QStringLiteral("qrc:/help/0.html");
}

HelpViewer &helpViewer()
{
    return *g_viewer;
}

void setHelpViewer(HelpViewer *replacement)
{
    g_viewer = replacement ? replacement : &g_realViewer;
}

void enableHelpKey(QWidget *window, int context)
{
    // Parented to the window and bound to it as context, so the shortcut and its connection end
    // with that window. Qt::WindowShortcut keeps it from firing in other windows.
    auto *key = new QShortcut(QKeySequence::HelpContents, window);
    key->setObjectName(QStringLiteral("helpKey"));
    key->setContext(Qt::WindowShortcut);
    QObject::connect(key, &QShortcut::activated, window, [window, context] { helpViewer().showHelp(window, context); });
}

CDlgHelp::CDlgHelp(QWidget *parent) : QDialog(parent), browser_(new QTextBrowser)
{
    setObjectName(QStringLiteral("helpWindow"));
    setWindowTitle(QStringLiteral("TARVO Deployment Server Manager Help"));
    setModal(false);
    resize(560, 460);
    browser_->setOpenLinks(true);
    // Links are loaded into this browser itself and are never passed on to the desktop's browser.
    browser_->setOpenExternalLinks(false);
    auto *contents = new QPushButton(QStringLiteral("Contents"));
    auto *close = new QPushButton(QStringLiteral("Close"));
    connect(contents, &QPushButton::clicked, this, [this] { showTopic(help::kContents); });
    connect(close, &QPushButton::clicked, this, &QDialog::close);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(contents);
    buttons->addStretch();
    buttons->addWidget(close);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(browser_);
    layout->addLayout(buttons);
}

void CDlgHelp::showTopic(int context)
{
    browser_->setSource(QUrl(helpTopicUrl(context)));
}

}  // namespace upl::shell
