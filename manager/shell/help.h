#pragma once

#include "model/help_ids.h"

#include <QDialog>
#include <QString>

class QTextBrowser;
class QWidget;

namespace upl::shell {

// Help topics by context number (model/help_ids.h).
namespace help = model::help;

// The page of a context number among the program's resources; the contents
// page for a number without a page of its own.
QString helpTopicUrl(int context);

// Opens help. The real one shows the help window; tests put their own in.
class HelpViewer {
public:
    virtual ~HelpViewer() = default;
    // `window`: the window help was asked for in.
    virtual void showHelp(QWidget *window, int context) = 0;
};

HelpViewer &helpViewer();
// Installs a replacement viewer (not owned); null restores the real one.
void setHelpViewer(HelpViewer *replacement);

// Gives a window an F1 key that opens help at `context` while that window
// is the active one.
void enableHelpKey(QWidget *window, int context);

// The help window: one page at a time, with its links followed inside.
class CDlgHelp : public QDialog {
    Q_OBJECT
public:
    explicit CDlgHelp(QWidget *parent);
    void showTopic(int context);
    QTextBrowser *browser() const { return browser_; }

private:
    QTextBrowser *browser_;
};

}  // namespace upl::shell
