/*
 * Carries out the device list's context-menu commands, bookmark clicks and the Bookmarks button on
 * the user-interface thread. A command first checks busy_ and holds a Busy guard for its whole
 * run. It then turns the list rows into serials through the document and asks for confirmation
 * where the command has a question. After that it calls the API library once per device, or once
 * per slice of serials. Before each call after the first, BatchProgress::proceed keeps the windows
 * painted, shows a cancellable modal dialog after a while and stops the loop once cancelled;
 * bookmark commands change the document directly and then call redraw_.
 */
#include "devices/device_commands.h"

#include "devices/dlg_edit_bookmark.h"
#include "devices/dlg_edit_unit_info.h"

#include "shell/prompts.h"
#include "shell/settings.h"

#include "model/device_calls.h"
#include "model/document.h"

#include "uplapi.h"

#include <QCoreApplication>
#include <QMenu>
#include <QMessageBox>
#include <QProgressDialog>

#include <algorithm>

namespace upl::devices {

using model::BatchCommand;
using model::CommandMessage;
using model::CommandQuestion;
using model::MenuEntry;

namespace {

// Error, and any value outside the listed ones, falls through to Critical.
QMessageBox::Icon boxIcon(model::PromptIcon icon)
{
    switch (icon) {
    case model::PromptIcon::Question: return QMessageBox::Question;
    case model::PromptIcon::Information: return QMessageBox::Information;
    case model::PromptIcon::Warning: return QMessageBox::Warning;
    case model::PromptIcon::Error: break;
    }
    return QMessageBox::Critical;
}

void tellText(QWidget *parent, const model::CommandText &text)
{
    shell::prompts().tell(parent, text.title, text.text, boxIcon(text.icon));
}

using ListCall = model::SerialListCall;

}  // namespace

// --- progress -------------------------------------------------------------------

BatchProgress::BatchProgress(QWidget *parent, model::BatchCommand command, qint64 total)
    : parent_(parent), command_(command), total_(total)
{
    // The clock starts with the command, so kShowAfterMs counts from construction. Because
    // lastEvents_ starts at 0, a first proceed within 10 ms does no event work.
    clock_.start();
}

BatchProgress::~BatchProgress() = default;

// Worked timeline: a call at 3 ms returns true at once. At 12 ms it processes non-input events and
// records 12. From 500 ms on, the next call that passes the 10 ms throttle creates and shows the
// dialog. Once cancelled_ is set, every later call returns false without touching the event loop.
bool BatchProgress::proceed(qint64 done)
{
    if (cancelled_)
        return false;
    const qint64 now = clock_.elapsed();
    if (now - lastEvents_ < kEventsEveryMs)
        return true;
    lastEvents_ = now;
    if (!dialog_ && now >= kShowAfterMs) {
        dialog_ = std::make_unique<QProgressDialog>(parent_);
        dialog_->setObjectName(QStringLiteral("commandProgress"));
        dialog_->setWindowTitle(model::batchTitle(command_));
        dialog_->setWindowModality(Qt::ApplicationModal);
        // With auto-close and auto-reset off, reaching the maximum neither hides nor resets the
        // dialog; it lives until dialog_ is destroyed.
        dialog_->setAutoClose(false);
        dialog_->setAutoReset(false);
        dialog_->setMinimumDuration(0);
        // QProgressDialog takes int values, so the total and the count done are clamped to
        // INT_MAX.
        dialog_->setRange(0, int(qMin<qint64>(total_, INT_MAX)));
        // The minimum width is set from the label's text as it reads when done equals total,
        // doubled.
        dialog_->setMinimumWidth(
            dialog_->fontMetrics().horizontalAdvance(model::batchProgressText(command_, total_, total_)) * 2);
        dialog_->show();
    }
    if (!dialog_) {
        // Paints and timers, never the operator's input: nothing can start
        // underneath this loop before the dialog blocks the windows.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        return true;
    }
    dialog_->setLabelText(model::batchProgressText(command_, done, total_));
    dialog_->setValue(int(qMin<qint64>(done, INT_MAX)));
    // The dialog is application-modal: of the operator's input only its own
    // Cancel button gets through.
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    // Cancelled stays set from here on, so the command stops before its next call and every later
    // proceed refuses at once.
    cancelled_ = dialog_->wasCanceled();
    return !cancelled_;
}

void BatchProgress::reportCancelled(qint64 done)
{
    // The modal progress dialog is destroyed before the message box opens, so the message does not
    // appear alongside it.
    dialog_.reset();
    tellText(parent_, model::batchCancelledMessage(command_, done, total_));
}

// --- commands ----------------------------------------------------------------

class DeviceCommands::Busy {
public:
    // Sets the flag for the guard's lifetime and clears it on every exit path, including early
    // returns. It clears rather than restores the flag, so guards must not nest; each command
    // tests busy_ before creating one.
    explicit Busy(bool &flag) : flag_(flag) { flag_ = true; }
    ~Busy() { flag_ = false; }
    Busy(const Busy &) = delete;
    Busy &operator=(const Busy &) = delete;

private:
    bool &flag_;
};

// The window becomes the QObject parent, so this object is deleted with it; window_ is a QPointer
// and reads null once the window is gone.
DeviceCommands::DeviceCommands(model::CUPLManagerDoc &doc, QWidget *window, std::function<void()> redraw)
    : QObject(window), doc_(doc), window_(window), redraw_(std::move(redraw))
{
}

DeviceCommands::~DeviceCommands() = default;

std::vector<quint32> DeviceCommands::serialsOf(const std::vector<qint64> &rows, int targetClass)
{
    std::vector<quint32> serials;
    // With no rows, the document is not called.
    if (rows.empty())
        return serials;
    doc_.collectSerials(2, &rows, serials, targetClass);
    return serials;
}

bool DeviceCommands::ask(model::CommandQuestion question, quint32 serial)
{
    const model::CommandText text = model::commandQuestion(question, serial);
    return shell::prompts().askYesNoWithIcon(window_, text.title, text.text, boxIcon(text.icon));
}

void DeviceCommands::tell(model::CommandMessage message, quint32 serial)
{
    tellText(window_, model::commandMessage(message, serial));
}

std::unique_ptr<QMenu> DeviceCommands::buildMenu(const std::vector<qint64> &rows)
{
    model::MenuConditions conditions;
    conditions.connected = connected_;
    conditions.anyProfile = doc_.profileCount() > 0;
    conditions.bookmarksAvailable = doc_.bookmarksAvailable();
    conditions.selection = model::selectionFacts(doc_, serialsOf(rows));
    const auto states = model::deviceMenuState(conditions);

    auto menu = std::make_unique<QMenu>(window_);
    menu->setObjectName(QStringLiteral("deviceMenu"));
    QMenu *force = nullptr;
    // Walks every entry in enum order. The Force Upgrade submenu is added when the walk reaches
    // ForceApplication, before that entry's shown test, so the submenu is added even if none of
    // its entries is shown.
    for (std::size_t i = 0; i < model::kMenuEntryCount; ++i) {
        const auto entry = MenuEntry(i);
        if (entry == MenuEntry::ForceApplication) {
            force = menu->addMenu(QStringLiteral("Force Upgrade"));
            force->setObjectName(QStringLiteral("forceMenu"));
        }
        const model::MenuEntryState &state = states[i];
        if (!state.shown)
            continue;
        // Entries from ForceApplication through NoUpdates go into the submenu. This relies on that
        // range starting at ForceApplication, so force is already set when its first entry is
        // reached.
        const bool inForce = entry >= MenuEntry::ForceApplication && entry <= MenuEntry::NoUpdates;
        QAction *action = (inForce ? force : menu.get())->addAction(state.text);
        action->setEnabled(state.enabled);
        // The entry's index is stored so that showMenu can map the chosen action back to a
        // MenuEntry.
        action->setData(int(i));
    }
    return menu;
}

void DeviceCommands::showMenu(const QPoint &globalPos, const std::vector<qint64> &rows)
{
    if (busy_)
        return;
    std::unique_ptr<QMenu> menu = buildMenu(rows);
    const QAction *chosen = menu->exec(globalPos);
    if (!chosen || !chosen->data().isValid())
        return;
    // The entry is read before menu.reset() destroys the chosen action, and the menu is gone
    // before the command's dialogs open.
    const auto entry = MenuEntry(chosen->data().toInt());
    menu.reset();
    run(entry, rows);
}

void DeviceCommands::run(MenuEntry entry, const std::vector<qint64> &rows)
{
    // Forced-upgrade entries are recognised first, and all of them go through force with their
    // kind. The switch handles the rest, and any other entry is ignored.
    if (const std::optional<model::ForceKind> kind = model::forceKindOfEntry(entry)) {
        force(*kind, rows);
        return;
    }
    switch (entry) {
    case MenuEntry::Create: create(); break;
    case MenuEntry::Delete: remove(rows); break;
    case MenuEntry::Edit: edit(rows); break;
    case MenuEntry::Reset: reset(rows); break;
    case MenuEntry::Refresh: refresh(rows); break;
    case MenuEntry::SetBookmark: setBookmarks(rows); break;
    case MenuEntry::ClearBookmark: clearBookmarks(rows); break;
    case MenuEntry::EditBookmark: editBookmark(rows); break;
    default: break;
    }
}

std::optional<model::DeviceEditValues> DeviceCommands::runEditor(const model::DeviceEditValues *initial)
{
    CDlgEditUnitInfo dialog(doc_, window_);
    if (initial)
        dialog.setValues(*initial);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.values();
}

void DeviceCommands::runBookmarkEditor(qint64 serial)
{
    {
        CDlgEditBookmark dialog(doc_, serial, window_);
        // The inner scope destroys the dialog before redraw_ repaints the list.
        dialog.exec();
    }
    if (redraw_)
        redraw_();
}

void DeviceCommands::create()
{
    if (busy_)
        return;
    const Busy busy(busy_);
    const std::optional<model::DeviceEditValues> values = runEditor(nullptr);
    if (!values)
        return;
    // Password and comment are converted once, outside the loop, and the same buffers serve every
    // device.
    const QByteArray password = shell::utf8Limited(values->password);
    const QByteArray comment = shell::utf8Limited(values->comment);
    const std::vector<quint32> &serials = values->serials;
    BatchProgress progress(window_, BatchCommand::Create, qint64(serials.size()));
    for (std::size_t i = 0; i < serials.size(); ++i) {
        // The first call goes out without a progress check. With three serials, proceed gets 1 and
        // then 2; a cancel before the third device reports 2 done.
        if (i > 0 && !progress.proceed(qint64(i))) {
            progress.reportCancelled(qint64(i));
            return;
        }
        const int result =
            uplUnitCreate(serials[i], values->profileId, values->flags, password.constData(), comment.constData());
        const model::CreateOutcome outcome = model::createOutcome(result);
        if (outcome.message)
            tell(*outcome.message, serials[i]);
        // The outcome decides both the message for this serial and whether the remaining serials
        // are still created.
        if (!outcome.next)
            return;
    }
}

void DeviceCommands::remove(const std::vector<qint64> &rows)
{
    if (busy_)
        return;
    const Busy busy(busy_);
    const std::vector<quint32> serials = serialsOf(rows);
    if (serials.empty() || !ask(CommandQuestion::Delete))
        return;
    BatchProgress progress(window_, BatchCommand::Delete, qint64(serials.size()));
    for (std::size_t i = 0; i < serials.size(); ++i) {
        if (i > 0 && !progress.proceed(qint64(i))) {
            progress.reportCancelled(qint64(i));
            return;
        }
        qint32 status = 0;
        // A device no longer in the document is skipped without a message.
        if (doc_.deviceStatusBySerial(serials[i], status) != model::lookup_result::Found)
            continue;  // gone meanwhile
        // A device being upgraded gets its own question, and answering no skips just that device.
        if (model::isBeingUpgraded(status) && !ask(CommandQuestion::DeleteBeingUpgraded, serials[i]))
            continue;
        // The first failing delete stops the batch with one message; devices already deleted stay
        // deleted.
        if (uplUnitDelete(serials[i]) != 0) {
            tell(CommandMessage::CouldNotDelete);
            return;
        }
    }
}

void DeviceCommands::edit(const std::vector<qint64> &rows)
{
    if (busy_)
        return;
    const Busy busy(busy_);
    const model::DeviceEditValues initial = model::mergeEditValues(doc_, serialsOf(rows));
    // Without a device the editor would create devices.
    if (initial.serials.empty())
        return;
    const std::optional<model::DeviceEditValues> values = runEditor(&initial);
    // Nothing is sent when the editor was cancelled or when its values change nothing.
    if (!values || !model::editChangesAnything(*values))
        return;
    // Failures do not stop the loop. They are collected and reported once, either at the end or
    // just before the cancel message.
    bool failed = false;
    const std::vector<quint32> &serials = initial.serials;
    BatchProgress progress(window_, BatchCommand::Edit, qint64(serials.size()));
    for (std::size_t i = 0; i < serials.size(); ++i) {
        if (i > 0 && !progress.proceed(qint64(i))) {
            if (failed)
                tell(CommandMessage::CouldNotEdit);
            progress.reportCancelled(qint64(i));
            return;
        }
        model::tdefUnitInfo device;
        if (doc_.deviceBySerial(serials[i], device) != model::lookup_result::Found) {
            failed = true;
            continue;
        }
        // Builds this device's request from its current values and the edited ones; the request is
        // empty when the edit leaves this device as it is.
        const std::optional<model::DeviceEdit> request = model::deviceEdit(device, *values);
        if (!request)
            continue;  // nothing changes for this one
        const QByteArray password = shell::utf8Limited(request->password);
        const QByteArray comment = shell::utf8Limited(request->comment);
        if (uplUnitEdit(request->serial, request->profileId, request->flags, password.constData(),
                        comment.constData()) != 0)
            failed = true;
    }
    if (failed)
        tell(CommandMessage::CouldNotEdit);
}

void DeviceCommands::sendList(model::BatchCommand command, ListCall call, const std::vector<quint32> &serials,
                              model::CommandMessage failure)
{
    BatchProgress progress(window_, command, qint64(serials.size()));
    // Walks the serials in slices of kSerialSlice. Were the slice 100, 250 serials would go as
    // calls of 100, 100 and 50, with proceed(100) and proceed(200) between them.
    for (std::size_t first = 0; first < serials.size(); first += model::kSerialSlice) {
        if (first > 0 && !progress.proceed(qint64(first))) {
            progress.reportCancelled(qint64(first));
            return;
        }
        const std::size_t count = std::min(model::kSerialSlice, serials.size() - first);
        // A non-zero return from any slice ends the batch with the failure message; earlier slices
        // stay sent.
        if (call(int(count), serials.data() + first) != 0) {
            tell(failure);
            return;
        }
    }
}

void DeviceCommands::reset(const std::vector<qint64> &rows)
{
    if (busy_)
        return;
    const Busy busy(busy_);
    const std::vector<quint32> serials = serialsOf(rows);
    if (serials.empty() || !ask(CommandQuestion::Reset))
        return;
    sendList(BatchCommand::Reset, &uplUnitReset, serials, CommandMessage::ResetFailed);
}

void DeviceCommands::refresh(const std::vector<qint64> &rows)
{
    if (busy_)
        return;
    const Busy busy(busy_);
    const std::vector<quint32> serials = serialsOf(rows);
    if (serials.empty() || !ask(CommandQuestion::Refresh))
        return;
    sendList(BatchCommand::Refresh, &uplUnitRefresh, serials, CommandMessage::RefreshFailed);
}

void DeviceCommands::force(model::ForceKind kind, const std::vector<qint64> &rows)
{
    if (busy_)
        return;
    const Busy busy(busy_);
    // Only serials of this kind's target class are collected, and no question is asked before
    // sending.
    const std::vector<quint32> serials = serialsOf(rows, model::forceTargetClass(kind));
    if (serials.empty())
        return;  // none qualifies: nothing is sent
    sendList(BatchCommand::Force, model::forceCall(kind), serials, CommandMessage::ForceFailed);
}

void DeviceCommands::setBookmarks(const std::vector<qint64> &rows)
{
    if (busy_)
        return;
    const Busy busy(busy_);
    // Every selected device gets bookmark state 1 without a question.
    doc_.setBookmarks(serialsOf(rows), 1);
    if (redraw_)
        redraw_();
}

void DeviceCommands::clearBookmarks(const std::vector<qint64> &rows)
{
    if (busy_)
        return;
    const Busy busy(busy_);
    const std::vector<quint32> serials = serialsOf(rows);
    if (!ask(CommandQuestion::ClearBookmarks))
        return;
    doc_.setBookmarks(serials, 0);
    if (redraw_)
        redraw_();
}

void DeviceCommands::editBookmark(const std::vector<qint64> &rows)
{
    if (busy_)
        return;
    const Busy busy(busy_);
    const std::vector<quint32> serials = serialsOf(rows);
    if (serials.empty())
        return;
    runBookmarkEditor(qint64(serials.front()));
}

void DeviceCommands::toggleBookmark(qint64 row)
{
    if (busy_ || !doc_.bookmarksAvailable())
        return;
    const Busy busy(busy_);
    const std::vector<quint32> serials = serialsOf({row});
    if (serials.empty())
        return;
    const quint32 serial = serials.front();
    const quint32 state = doc_.bookmarkState(serial);
    // State 0 becomes 1. State 2 is cleared only after a yes to the question about the note, and
    // any other state is cleared at once. The list is redrawn whatever the answer.
    if (state == 0)
        doc_.setBookmark(serial, 1, QString());
    else if (state != 2 || ask(CommandQuestion::RemoveBookmarkWithNote))
        doc_.setBookmark(serial, 0, QString());
    if (redraw_)
        redraw_();
}

void DeviceCommands::openBookmarks()
{
    if (busy_)
        return;
    const Busy busy(busy_);
    // -1 opens the editor with no device preselected.
    runBookmarkEditor(-1);
}

}  // namespace upl::devices
