#pragma once

#include "shell/instance_semaphore.h"
#include "shell/settings.h"
#include "shell/window_placement.h"

#include "model/session.h"

#include "uplapi.h"

#include <QList>
#include <QRect>
#include <QMainWindow>
#include <QTimer>

#include <memory>

class QLabel;

namespace upl::model {
class CUPLManagerDoc;
}

namespace upl::devices {
class CWndUnitInfo;
}

namespace upl::profiles {
class CWndProfiles;
}

namespace upl::shell {

class CUPLManagerApp;
class CUPLManagerView;
using devices::CWndUnitInfo;
using profiles::CWndProfiles;

using model::connectionStatusText;

// The main window: owns the connection life. Polls the library's status
// every 100 ms through the logon sequence (model/session.h), shows it, and
// enables its commands while logged on.
class CMainFrame : public QMainWindow {
    Q_OBJECT
public:
    static constexpr int kNoStatus = model::kNoStatus;

    CMainFrame(CUPLManagerApp &app, model::CUPLManagerDoc &doc);
    ~CMainFrame() override;

    CUPLManagerView *view() const { return view_; }
    CWndUnitInfo *devicesWindow() const { return devices_; }
    CWndProfiles *profilesWindow() const { return profiles_; }
    QString statusText() const;
    bool connected() const { return session_.loggedOn(); }
    const ConnectionSettings &connection() const { return connection_; }
    // Whether the hub names of the current logon are still being collected.
    bool hubNamesPending() const { return session_.hubNamesPending(); }
    // Ticks of the status timer so far.
    int ticks() const { return ticks_; }

    QAction *clearAction() const { return clearAction_; }
    QAction *saveAction() const { return saveAction_; }
    QAction *importAction() const { return importAction_; }
    QAction *exportAction() const { return exportAction_; }

    // Closes without the exit question (it was asked already).
    void closeConfirmed();
    // The program ends: no more status ticks.
    void stopStatusTimer() { timer_.stop(); }
    // Shows the devices window beside this one once the devices of a logon
    // started to arrive (the command line's "--show-devices").
    void setShowDevicesOnLoad(bool show) { showDevicesOnLoad_ = show; }
    // Places the devices window to the right of this window, or where it fits
    // on this window's screen, and shows it.
    void showDevicesBeside();

public slots:
    // One tick of the 100 ms status timer.
    void tick();
    // File, "&Connect": the login dialog.
    void onConnect();
    void showDevices();
    void showProfiles();
    void onHubStatus();
    void onAbout();

protected:
    void closeEvent(QCloseEvent *event) override;
    bool event(QEvent *event) override;

private:
    void createMenus();
    void updateCommands();
    void connectNow();
    void saveGeometrySettings();
    void restoreGeometrySettings();

    CUPLManagerApp &app_;
    model::CUPLManagerDoc &doc_;
    CUPLManagerView *view_;
    CWndProfiles *profiles_;
    CWndUnitInfo *devices_;
    QLabel *statusPane_;
    QTimer timer_;
    std::unique_ptr<InstanceSemaphore> instances_;

    ConnectionSettings connection_;
    model::LogonSession session_;
    bool connectPending_ = true;
    bool closeConfirmed_ = false;
    bool shutDown_ = false;
    bool showDevicesOnLoad_ = false;
    bool devicesLoadRequested_ = false;

    int ticks_ = 0;

    QAction *clearAction_ = nullptr;
    QAction *saveAction_ = nullptr;
    QAction *importAction_ = nullptr;
    QAction *exportAction_ = nullptr;
};

}  // namespace upl::shell
