/*
 * Builds the profiles tool window, hidden, at a starting size of 700 by 400 with its help key, and
 * consumes the profile-changed window message here without passing it on to QWidget.
 */
#include "shell/tool_windows.h"

#include "shell/help.h"

#include "model/window_messages.h"

#include <QEvent>

namespace upl::shell {

using model::WindowMessage;
using model::windowMessageType;

CWndProfiles::CWndProfiles(QWidget *owner) : QWidget(owner, Qt::Tool)
{
    setObjectName(QStringLiteral("profilesWindow"));
    setWindowTitle(QStringLiteral("Profiles"));
    enableHelpKey(this, help::kProfiles);
    resize(700, 400);
    hide();
}

void CWndProfiles::saveLayout() {}

bool CWndProfiles::event(QEvent *event)
{
    if (event->type() == windowMessageType(WindowMessage::ProfileChanged))
        return true;
    return QWidget::event(event);
}

}  // namespace upl::shell
