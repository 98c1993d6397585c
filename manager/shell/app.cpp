#include "shell/app.h"

#include "shell/crash_report.h"
#include "shell/help.h"
#include "shell/main_frame.h"
#include "shell/prompts.h"
#include "shell/settings.h"

#include "model/bookmarks.h"
#include "model/document.h"
#include "model/uplapi_registrar.h"
#include "uplapi.h"

#include <QApplication>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace upl::shell {

namespace {

// SIGTERM, SIGINT and SIGHUP end the event loop instead of the process, so
// that the program ends in order (disconnected, callbacks taken back, layout
// saved). The handler only writes a byte to a pipe; the event loop reads it.
class EndSignals {
public:
    EndSignals()
    {
        if (pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0)
            return;
        writeEnd = pipe_[1];
        notifier_ = std::make_unique<QSocketNotifier>(pipe_[0], QSocketNotifier::Read);
        QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] {
            char bytes[16];
            while (read(pipe_[0], bytes, sizeof bytes) > 0) {
            }
            // exit(), not quit(): a GUI application's quit() closes every
            // window first, and closing the main window asks the exit question.
            QCoreApplication::exit(0);
        });
        struct sigaction action = {};
        action.sa_handler = &EndSignals::handler;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        for (std::size_t i = 0; i < std::size(kSignals); ++i)
            sigaction(kSignals[i], &action, &previous_[i]);
    }
    ~EndSignals()
    {
        if (!notifier_)
            return;
        for (std::size_t i = 0; i < std::size(kSignals); ++i)
            sigaction(kSignals[i], &previous_[i], nullptr);
        writeEnd = -1;
        notifier_.reset();
        close(pipe_[0]);
        close(pipe_[1]);
    }
    EndSignals(const EndSignals &) = delete;
    EndSignals &operator=(const EndSignals &) = delete;

private:
    static void handler(int)
    {
        const int saved = errno;
        const char byte = 1;
        // A full pipe already holds a wake-up: a failed write loses nothing.
        if (writeEnd >= 0 && write(writeEnd, &byte, 1) < 0)
            errno = saved;
        errno = saved;
    }

    static constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};
    static inline volatile std::sig_atomic_t writeEnd = -1;
    int pipe_[2] = {-1, -1};
    std::unique_ptr<QSocketNotifier> notifier_;
    struct sigaction previous_[std::size(kSignals)] = {};
};

}  // namespace

CUPLManagerApp::CUPLManagerApp(QString dataFolder) : dataFolder_(std::move(dataFolder))
{
    // However the event loop ends (the exit command, the last window closed,
    // a quit from anywhere), the connection ends while everything still exists.
    connect(qApp, &QCoreApplication::aboutToQuit, this, &CUPLManagerApp::shutDown);
}

CUPLManagerApp::~CUPLManagerApp()
{
    shutDown();
    frame_.reset();
    doc_.reset();
}

void CUPLManagerApp::shutDown()
{
    if (shutDown_ || !doc_)
        return;
    shutDown_ = true;
    if (frame_)
        frame_->stopStatusTimer();  // no reconnect, no loading from here on
    model::releaseLibraryCallbacks();
    doc_->setProfilesWindow(nullptr);
    doc_->setDevicesWindow(nullptr);
}

bool CUPLManagerApp::initInstance(const QStringList &arguments)
{
    // The common-control registration, the component object runtime, the
    // embedded-control and taskbar switches of the original desktop platform
    // have no counterpart here and are left out.
    QCoreApplication::setOrganizationName(QString::fromLatin1(kCompany));
    QCoreApplication::setApplicationName(QString::fromLatin1(kAppTitle));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(kProgramVersion));

    fullDump_ = wantsFullDump(arguments);

    // The document: registers its callbacks with the library and loads the
    // bookmark file.
    doc_ = std::make_unique<model::CUPLManagerDoc>(dataFolder_.isEmpty() ? model::BookmarkStore::defaultDataFolder()
                                                                         : dataFolder_);
    doc_->registerCallbacks(model::uplapiRegistrar());

    frame_ = std::make_unique<CMainFrame>(*this, *doc_);
    frame_->setShowDevicesOnLoad(arguments.contains(QStringLiteral("--show-devices")));
    frame_->show();

    const QString bookmarkMessage = model::bookmarkLoadMessage(doc_->bookmarkLoadResult());
    if (!bookmarkMessage.isEmpty())
        prompts().tell(frame_.get(), QStringLiteral("Error"), bookmarkMessage, QMessageBox::Warning);
    return true;
}

int CUPLManagerApp::run()
{
    // Crash reports (and with "/dump" a core dump) for the life of the loop.
    CrashReporting crashReporting(crashInstallValues(fullDump_), crashReportFolder(dataFolder_));
    const EndSignals endSignals;
    const int code = QApplication::exec();
    shutDown();
    return code;
}

void CUPLManagerApp::onAppExit()
{
    if (!exitWithoutAsking_ &&
        !prompts().askYesNo(frame_.get(), QString::fromLatin1(kAppTitle), QString::fromLatin1(kExitQuestion)))
        return;
    shutDown();
    if (frame_)
        frame_->closeConfirmed();
    QCoreApplication::quit();
}

void CUPLManagerApp::onHelp()
{
    helpViewer().showHelp(frame_.get(), help::kContents);
}

}  // namespace upl::shell
