#include "shell/tool_windows.h"

#include "shell/help.h"

#include "model/window_messages.h"

#include <QEvent>

namespace upl::shell {

using model::WindowMessage;
using model::windowMessageType;

CWndUnitInfo::CWndUnitInfo(QWidget *owner) : QWidget(owner, Qt::Tool)
{
    setObjectName(QStringLiteral("devicesWindow"));
    setWindowTitle(QStringLiteral("Devices"));
    enableHelpKey(this, help::kDevices);
    resize(800, 500);
    hide();
}

void CWndUnitInfo::saveLayout() {}

void CWndUnitInfo::onImport() {}

void CWndUnitInfo::onExport() {}

bool CWndUnitInfo::event(QEvent *event)
{
    // The list that these messages refresh is not there yet: take them.
    if (event->type() == windowMessageType(WindowMessage::UpdateProfile) ||
        event->type() == windowMessageType(WindowMessage::UpdateMux))
        return true;
    return QWidget::event(event);
}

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
