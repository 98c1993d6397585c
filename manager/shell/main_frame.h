#pragma once

#include "shell/hub_query.h"
#include "shell/instance_semaphore.h"
#include "shell/settings.h"
#include "shell/window_placement.h"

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

// The text of a connection status for the status bar; status 15 names the
// server version that was refused.
QString connectionStatusText(int status, int serverVersion);

// The main window: owns the connection life. Polls the library's status
// every 100 ms, shows it, loads the server's data once logged on and drops
// it when the logon ends.
class CMainFrame : public QMainWindow {
    Q_OBJECT
public:
    static constexpr int kNoStatus = 114;  // no status code: the first tick always counts as a change

    CMainFrame(CUPLManagerApp &app, model::CUPLManagerDoc &doc);
    ~CMainFrame() override;

    CUPLManagerView *view() const { return view_; }
    CWndUnitInfo *devicesWindow() const { return devices_; }
    CWndProfiles *profilesWindow() const { return profiles_; }
    QString statusText() const;
    bool connected() const { return lastStatus_ == UPL_STATUS_LOGGED_ON; }
    const ConnectionSettings &connection() const { return connection_; }
    // Whether the hub names of the current logon are still being collected.
    bool hubNamesPending() const { return hubQuery_ != nullptr; }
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
    void startLoading();
    void pollHubNames();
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
    int lastStatus_ = kNoStatus;
    int expectedProfiles_ = 0;
    bool connectPending_ = true;
    bool profilesLoading_ = false;
    bool closeConfirmed_ = false;
    bool shutDown_ = false;
    bool showDevicesOnLoad_ = false;
    bool devicesLoadRequested_ = false;

    int ticks_ = 0;
    std::shared_ptr<const HubQuery> hubQuery_;  // the hub names of this logon, while they come

    QAction *clearAction_ = nullptr;
    QAction *saveAction_ = nullptr;
    QAction *importAction_ = nullptr;
    QAction *exportAction_ = nullptr;
};

}  // namespace upl::shell
