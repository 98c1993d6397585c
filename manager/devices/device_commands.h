#pragma once

#include "model/device_commands.h"
#include "model/device_edit_values.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QtGlobal>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QMenu;
class QPoint;
class QProgressDialog;
class QWidget;

namespace upl::model {
class CUPLManagerDoc;
}

namespace upl::devices {

// The progress of a command that works through many devices. Between two
// calls of the command it keeps the windows painted; once the command has run
// for kShowAfterMs it shows an application-modal progress dialog with the
// count done and a Cancel button.
//
// Until the dialog is shown only events that are not user input are
// processed (paints, timers), so that no click or key reaches any window
// while the command runs; once it is shown, it blocks every other window
// itself and only its Cancel button (or Escape) reaches the program.
class BatchProgress {
public:
    static constexpr int kShowAfterMs = 500;
    // Events are taken at most this often, so that a fast command over a
    // million devices does not spend its time in the event loop.
    static constexpr int kEventsEveryMs = 10;

    BatchProgress(QWidget *parent, model::BatchCommand command, qint64 total);
    ~BatchProgress();
    BatchProgress(const BatchProgress &) = delete;
    BatchProgress &operator=(const BatchProgress &) = delete;

    // Between two calls, `done` devices done: false once the operator
    // cancelled (the command stops before its next call).
    bool proceed(qint64 done);
    // After a cancel: the message with the count done.
    void reportCancelled(qint64 done);

private:
    QWidget *parent_;
    model::BatchCommand command_;
    qint64 total_;
    QElapsedTimer clock_;
    qint64 lastEvents_ = 0;  // on clock_
    std::unique_ptr<QProgressDialog> dialog_;
    bool cancelled_ = false;
};

// The device commands of the devices window: its context menu and every
// command in it, the bookmark clicks and the "Bookmarks" button. Commands
// work on rows of the window's list (ascending), converted to serials by the
// document; they run on the user-interface thread and call the API library
// synchronously.
//
// While a command runs, every other command is refused (busy()), so that
// nothing starts underneath a running loop.
class DeviceCommands : public QObject {
    Q_OBJECT
public:
    // `window`: the parent of the menu, dialogs and messages; `redraw`
    // repaints the list after a bookmark change.
    DeviceCommands(model::CUPLManagerDoc &doc, QWidget *window, std::function<void()> redraw);
    ~DeviceCommands() override;

    // The main window's connected flag.
    void setConnected(bool connected) { connected_ = connected; }
    bool connected() const { return connected_; }
    // A command is running.
    bool busy() const { return busy_; }

    // The context menu for the rows, built and not shown; each action's
    // data is its model::MenuEntry.
    std::unique_ptr<QMenu> buildMenu(const std::vector<qint64> &rows);
    // A right click on the list: the menu at the position, then the chosen
    // command.
    void showMenu(const QPoint &globalPos, const std::vector<qint64> &rows);
    // One entry of the menu for the rows.
    void run(model::MenuEntry entry, const std::vector<qint64> &rows);

    void create();
    void remove(const std::vector<qint64> &rows);
    void edit(const std::vector<qint64> &rows);
    void reset(const std::vector<qint64> &rows);
    void refresh(const std::vector<qint64> &rows);
    void force(model::ForceKind kind, const std::vector<qint64> &rows);
    void setBookmarks(const std::vector<qint64> &rows);
    void clearBookmarks(const std::vector<qint64> &rows);
    // The bookmark editor on the first row's device.
    void editBookmark(const std::vector<qint64> &rows);
    // A left click in the bookmark column.
    void toggleBookmark(qint64 row);
    // The "Bookmarks" button: the bookmark editor for no device.
    void openBookmarks();

private:
    class Busy;
    std::vector<quint32> serialsOf(const std::vector<qint64> &rows, int targetClass = 0);
    // The device editor: create mode without values; empty when cancelled.
    std::optional<model::DeviceEditValues> runEditor(const model::DeviceEditValues *initial);
    void runBookmarkEditor(qint64 serial);
    // Reset, refresh and the forced upgrades: the serials in slices.
    void sendList(model::BatchCommand command, int (*call)(int, const uint32_t *), const std::vector<quint32> &serials,
                  model::CommandMessage failure);
    bool ask(model::CommandQuestion question, quint32 serial = 0);
    void tell(model::CommandMessage message, quint32 serial = 0);

    model::CUPLManagerDoc &doc_;
    QPointer<QWidget> window_;
    std::function<void()> redraw_;
    bool connected_ = false;
    bool busy_ = false;
};

}  // namespace upl::devices
