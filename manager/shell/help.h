#pragma once

#include <QDialog>
#include <QString>

class QTextBrowser;
class QWidget;

namespace upl::shell {

// Help topics by context number; each window opens its own with F1.
namespace help {
inline constexpr int kContents = 0;
inline constexpr int kMainFrame = 10000;
inline constexpr int kProfiles = 20000;
// The profile editor as a whole, then its transfer sections.
inline constexpr int kProfileEditor = 21000;
inline constexpr int kProfileApplication = 21100;
inline constexpr int kProfileRuntime = 21200;
inline constexpr int kProfileSystem = 21300;
inline constexpr int kProfileMonitor = 21400;
inline constexpr int kProfileFiles = 21500;
inline constexpr int kProfileFolders = 21600;
// The server file browser by what it is asked to choose. A firmware choice
// takes the first allowed kind in the order system, runtime, monitor; note
// that the system one sits at 21210 and the runtime one at 21310, the other
// way round from the editor's sections.
inline constexpr int kSelectApplication = 21110;
inline constexpr int kSelectSystemFirmware = 21210;
inline constexpr int kSelectRuntimeFirmware = 21310;
inline constexpr int kSelectMonitorFirmware = 21410;
inline constexpr int kSelectFile = 21510;
inline constexpr int kSelectFolder = 21610;
inline constexpr int kDevices = 30000;
inline constexpr int kDeviceEditor = 31000;
inline constexpr int kBookmarkEditor = 32000;
inline constexpr int kLogin = 40000;
inline constexpr int kImport = 41000;
inline constexpr int kExport = 42000;
inline constexpr int kHubStatus = 43000;
}  // namespace help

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
