/*
 * Main window that ties the log view, the profiles and devices windows, the status bar and the
 * menus to the document and a logon session, all driven by a 100 ms timer. Each tick advances the
 * session. On a change of logon state it updates the status pane, the title and the enabled
 * commands. After a device load is requested it shows the devices window once devices are there.
 * When a connection is pending it hands the document its windows and connects, either at once with
 * a saved password or through the login dialog. Closing asks for confirmation, shuts the program
 * down and saves geometry and layouts.
 */
#include "shell/main_frame.h"

#include "shell/app.h"
#include "shell/dlg_login.h"
#include "shell/dlg_status.h"
#include "shell/help.h"
#include "shell/prompts.h"
#include "shell/view.h"

#include "devices/wnd_unit_info.h"
#include "profiles/wnd_profiles.h"

#include "model/document.h"
#include "model/window_messages.h"
#include "uplapi.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QMenuBar>
#include <QScreen>
#include <QStatusBar>

namespace upl::shell {

CMainFrame::CMainFrame(CUPLManagerApp &app, model::CUPLManagerDoc &doc)
    : app_(app), doc_(doc), view_(new CUPLManagerView(doc, this)), profiles_(nullptr), devices_(nullptr),
      statusPane_(new QLabel), session_(doc)
{
    setObjectName(QStringLiteral("mainFrame"));
    setWindowTitle(QString::fromLatin1(kAppTitle));
    resize(900, 600);
    setCentralWidget(view_);

    // Status bar: pane 0 carries the command prompts, pane 1 the connection
    // state and is as wide as a run of 34 "M" letters.
    statusPane_->setObjectName(QStringLiteral("connectionPane"));
    statusPane_->setMinimumWidth(statusPane_->fontMetrics().horizontalAdvance(QString(34, QLatin1Char('M'))));
    statusBar()->addPermanentWidget(statusPane_);

    // Counts this manager among the running ones until the window goes.
    instances_ = std::make_unique<InstanceSemaphore>();

    // The two windows must exist before createMenus, because the Import and Export actions are
    // bound to devices_.
    profiles_ = new CWndProfiles(doc_, this);
    devices_ = new CWndUnitInfo(doc_, this);

    auto settings = openSettings();
    // The stored settings fill the login dialog and, when savePassword is set, are used to connect
    // without asking.
    connection_ = readConnectionSettings(*settings);

    createMenus();
    enableHelpKey(this, help::kMainFrame);

    timer_.setInterval(100);
    connect(&timer_, &QTimer::timeout, this, &CMainFrame::tick);
    timer_.start();

    statusPane_->setText(QString());
    restoreGeometrySettings();
    // Runs before any logon, so the log and Import/Export commands start disabled.
    updateCommands();
}

CMainFrame::~CMainFrame()
{
    timer_.stop();
    // The document stops pointing at the two windows before the frame and its children go.
    doc_.setProfilesWindow(nullptr);
    doc_.setDevicesWindow(nullptr);
    saveGeometrySettings();
}

QString CMainFrame::statusText() const
{
    return statusPane_->text();
}

void CMainFrame::createMenus()
{
    QMenu *file = menuBar()->addMenu(QStringLiteral("&File"));
    QMenu *log = file->addMenu(QStringLiteral("&Log"));
    clearAction_ = log->addAction(QStringLiteral("&Clear"), view_, &CUPLManagerView::clearLog);
    clearAction_->setStatusTip(QStringLiteral("Clear the log shown here."));
    saveAction_ = log->addAction(QStringLiteral("&Save"), view_, &CUPLManagerView::saveLog);
    saveAction_->setStatusTip(QStringLiteral("Save the log to a text file."));
    importAction_ = file->addAction(QStringLiteral("&Import..."), devices_, &CWndUnitInfo::onImport);
    importAction_->setStatusTip(QStringLiteral("Import devices from a text file."));
    exportAction_ = file->addAction(QStringLiteral("&Export..."), devices_, &CWndUnitInfo::onExport);
    exportAction_->setStatusTip(QStringLiteral("Export the devices to a text file."));
    file->addSeparator();
    QAction *connectAction = file->addAction(QStringLiteral("&Connect"), this, &CMainFrame::onConnect);
    connectAction->setStatusTip(QStringLiteral("Connect to a TARVO Upgrate and Deployment Server."));
    file->addSeparator();
    QAction *exitAction = file->addAction(QStringLiteral("E&xit"), &app_, &CUPLManagerApp::onAppExit);
    exitAction->setStatusTip(QStringLiteral("Quit the application."));

    menuBar()->addAction(QStringLiteral("&Devices"), this, &CMainFrame::showDevices);
    menuBar()->addAction(QStringLiteral("&Profiles"), this, &CMainFrame::showProfiles);

    QMenu *help = menuBar()->addMenu(QStringLiteral("&Help"));
    // The menu opens the contents; F1 (shown next to it) the page of the
    // window that has the focus.
    help->addAction(QStringLiteral("View &Help") + QLatin1Char('\t') +
                        QKeySequence(QKeySequence::HelpContents).toString(QKeySequence::NativeText),
                    &app_, &CUPLManagerApp::onHelp);
    help->addAction(QStringLiteral("Hub &Status"), this, &CMainFrame::onHubStatus);
    help->addAction(QStringLiteral("&About..."), this, &CMainFrame::onAbout);
}

void CMainFrame::updateCommands()
{
    const bool on = connected();
    clearAction_->setEnabled(on);
    saveAction_->setEnabled(on);
    importAction_->setEnabled(on && devices_);
    exportAction_->setEnabled(on && devices_);
    if (devices_)
        devices_->setConnected(on);
}

void CMainFrame::tick()
{
    ++ticks_;
    const model::LogonSession::Step step = session_.tick();
    // The request is latched: it stays set over later ticks until devices are present on a tick
    // without a state change, or until a logoff clears it.
    if (step.devicesRequested)
        devicesLoadRequested_ = true;
    if (!step.statusChanged) {
        if (devicesLoadRequested_ && doc_.deviceCount() > 0) {
            devicesLoadRequested_ = false;
            // One-shot: only the first load after it was armed moves the devices window beside the
            // frame.
            if (showDevicesOnLoad_) {
                showDevicesOnLoad_ = false;
                showDevicesBeside();
            }
        }
    } else {
        statusPane_->setText(session_.statusText());
        // The title becomes the program title, a dash, then address:port of the current
        // connection.
        if (step.loggedOn)
            setWindowTitle(QStringLiteral("%1 - %2:%3").arg(QString::fromLatin1(kAppTitle), connection_.address)
                               .arg(connection_.port));
        if (step.loggedOff) {
            devicesLoadRequested_ = false;
            setWindowTitle(QString::fromLatin1(kAppTitle));
        }
        updateCommands();
    }
    // While pending, each tick gives the document its windows first. The queued onConnect runs
    // after this tick returns; it reads the flag as firstLogin and clears it, so the dialog shows
    // Exit.
    if (connectPending_) {
        doc_.setProfilesWindow(profiles_);
        doc_.setDevicesWindow(devices_);
        if (connection_.savePassword) {
            connectPending_ = false;
            connectNow();
        } else {
            QMetaObject::invokeMethod(this, &CMainFrame::onConnect, Qt::QueuedConnection);
        }
    }
}

void CMainFrame::onConnect()
{
    // Keeps one login dialog at a time, whether it was opened from the menu or by the timer.
    if (findChild<CDlgLogin *>())
        return;  // already open
    const bool first = connectPending_;
    connectPending_ = false;
    auto *dialog = new CDlgLogin(this, first);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setValues(connection_);
    connect(dialog, &QDialog::accepted, this, [this, dialog] {
        ConnectionSettings values = dialog->values();
        auto settings = openSettings();
        writeConnectionSettings(*settings, values);
        // The password is used for this run also when it is not kept.
        connection_ = values;
        connectNow();
    });
    if (first) {
        connect(dialog, &QDialog::rejected, this, [this] {
            // The question was asked by the dialog: leave without another.
            app_.setExitWithoutAsking(true);
            // Queued so that the exit runs after the dialog's own reject has finished.
            QMetaObject::invokeMethod(&app_, &CUPLManagerApp::onAppExit, Qt::QueuedConnection);
        });
    }
    dialog->open();
}

void CMainFrame::connectNow()
{
    model::connectWith(connection_);
}

void CMainFrame::showDevices()
{
    devices_->show();
    devices_->raise();
    devices_->activateWindow();
}

void CMainFrame::showDevicesBeside()
{
    const QRect frame = frameGeometry();
    const QScreen *screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    // Without any screen, a rectangle twice the frame's size from its top-left corner stands in as
    // the usable area.
    const QRect area = screen ? screen->availableGeometry() : QRect(frame.topLeft(), frame.size() * 2);
    const QSize size = devices_->frameGeometry().size();
    // QRect::right() is left + width - 1, so +1 starts just past the frame. If the frame is at x
    // 1100 with width 900, the devices window starts at 2000; a 600-wide window on an area ending
    // at 1919 is then moved to max(0, 1920 - 600) = 1320.
    QPoint at(frame.right() + 1, frame.top());
    // Where it does not fit to the right, as far right as it fits.
    if (at.x() + size.width() > area.right() + 1)
        at.setX(qMax(area.left(), area.right() + 1 - size.width()));
    if (at.y() + size.height() > area.bottom() + 1)
        at.setY(qMax(area.top(), area.bottom() + 1 - size.height()));
    devices_->move(at);
    showDevices();
}

void CMainFrame::showProfiles()
{
    profiles_->show();
    profiles_->raise();
    profiles_->activateWindow();
}

void CMainFrame::onHubStatus()
{
    // Runs modally on the stack. CDlgStatus::done refuses to close while a refresh is awaited
    // during a logon.
    CDlgStatus dialog(this);
    dialog.exec();
}

void CMainFrame::onAbout()
{
    CDlgAbout dialog(this);
    dialog.exec();
}

bool CMainFrame::event(QEvent *event)
{
    // A device-window message that reached the main window goes on to it.
    if (event->type() == model::windowMessageType(model::WindowMessage::UpdateProfile)) {
        const auto *message = static_cast<model::WindowMessageEvent *>(event);
        // The message's two parameters are forwarded unchanged. Returning true keeps the base
        // class from seeing the event.
        model::postWindowMessage(devices_, model::WindowMessage::UpdateProfile, message->wParam(),
                                 message->lParam());
        return true;
    }
    return QMainWindow::event(event);
}

void CMainFrame::closeConfirmed()
{
    // Set before close() so that closeEvent skips the exit question the caller already asked.
    closeConfirmed_ = true;
    close();
}

void CMainFrame::closeEvent(QCloseEvent *event)
{
    if (!closeConfirmed_ &&
        !prompts().askYesNo(this, QString::fromLatin1(kAppTitle), QString::fromLatin1(kExitQuestion))) {
        event->ignore();
        return;
    }
    // Reset so that the flag covers only this one close.
    closeConfirmed_ = false;
    // The program ends with this window: the connection and the document's
    // callbacks end first.
    app_.shutDown();
    saveGeometrySettings();
    // The layouts are saved while the windows are still shown, then they are hidden.
    profiles_->saveLayout();
    devices_->saveLayout();
    profiles_->hide();
    devices_->hide();
    event->accept();
}

void CMainFrame::saveGeometrySettings()
{
    auto settings = openSettings();
    const QRect frame = frameGeometry();
    settings->setValue(QStringLiteral("wnd_pos_x"), frame.x());
    settings->setValue(QStringLiteral("wnd_pos_y"), frame.y());
    // x and y are the frame's position, but width and height are the client size. This matches
    // restore, where move places the frame and resize sets the client size.
    settings->setValue(QStringLiteral("wnd_width"), width());
    settings->setValue(QStringLiteral("wnd_height"), height());
}

void CMainFrame::restoreGeometrySettings()
{
    auto settings = openSettings();
    const int x = readInt(*settings, QStringLiteral("wnd_pos_x"), -1);
    const int y = readInt(*settings, QStringLiteral("wnd_pos_y"), -1);
    const int w = readInt(*settings, QStringLiteral("wnd_width"), -1);
    const int h = readInt(*settings, QStringLiteral("wnd_height"), -1);
    // -1 means no position was stored, so the constructor's 900×600 default stays. Only x is
    // checked here.
    if (x == -1)
        return;
    // A window placed on a screen that is gone would be out of reach.
    if (!storedPositionUsable(QRect(x, y, w, h), currentScreens()))
        return;
    move(x, y);
    // The size is applied only when both values are positive, so a missing width or height keeps
    // the default size.
    if (w > 0 && h > 0)
        resize(w, h);
}

}  // namespace upl::shell
