#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

namespace upl::model {
class CUPLManagerDoc;
}

namespace upl::shell {

class CMainFrame;

// The application object: start-up, the exit command and help. One per
// process; a QApplication must exist before it.
class CUPLManagerApp : public QObject {
    Q_OBJECT
public:
    // `dataFolder`: where the document keeps its bookmark file (empty: the
    // user's data folder).
    explicit CUPLManagerApp(QString dataFolder = QString());
    ~CUPLManagerApp() override;

    // Start-up: reads the command line, creates the document and the main
    // window and shows it. No connection is opened here: the main window's
    // first timer tick does that.
    bool initInstance(const QStringList &arguments);
    // The event loop, with crash reporting; SIGTERM, SIGINT and SIGHUP end
    // it (without the exit question). Returns its exit code once the program has
    // shut down (see shutDown()).
    int run();

    bool fullDump() const { return fullDump_; }
    bool exitWithoutAsking() const { return exitWithoutAsking_; }
    void setExitWithoutAsking(bool value) { exitWithoutAsking_ = value; }

    // Ends the connection and takes the document's callbacks back from the
    // library, so that nothing the library delivers reaches the document or
    // the windows any more; stops the main window's status timer. Runs on
    // every way out of the program (exit command, main window closed, the
    // event loop ended for any reason, destruction), before the windows and
    // the document go; later calls do nothing.
    void shutDown();

    model::CUPLManagerDoc *document() const { return doc_.get(); }
    CMainFrame *mainFrame() const { return frame_.get(); }

public slots:
    // File, "E&xit".
    void onAppExit();
    // Help, "View &Help" (F1).
    void onHelp();

private:
    QString dataFolder_;
    bool fullDump_ = false;
    bool exitWithoutAsking_ = false;
    bool shutDown_ = false;
    std::unique_ptr<model::CUPLManagerDoc> doc_;
    std::unique_ptr<CMainFrame> frame_;
};

}  // namespace upl::shell
