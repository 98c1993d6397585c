#pragma once

#include "shell/prompts.h"

#include "sim/simulator.h"

#include <QPoint>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class QWidget;

namespace upl::shell::test {

// Answers the shell's message boxes and file dialogs and records them.
class FakePrompts final : public Prompts {
public:
    FakePrompts() { setPrompts(this); }
    ~FakePrompts() override { setPrompts(nullptr); }

    bool askYesNo(QWidget *, const QString &title, const QString &text) override;
    bool askYesNoWithIcon(QWidget *, const QString &title, const QString &text, QMessageBox::Icon icon) override;
    void tell(QWidget *, const QString &title, const QString &text, QMessageBox::Icon) override;
    QString saveFileName(QWidget *, const QString &filter, const QString &defaultSuffix,
                         const QString &startPath) override;

    std::deque<bool> answers;  // next Yes/No answers; Yes when empty
    QStringList questions;     // "title|text"
    QStringList messages;      // "title|text"
    QList<QMessageBox::Icon> questionIcons;  // one per question
    QList<QMessageBox::Icon> messageIcons;   // one per message
    std::deque<QString> savePaths;  // what the save dialog returns, one per showing; cancelled when none is left
    QStringList saveFilters;
    QStringList saveStartPaths;  // where each save dialog started
};

// Runs the event loop until the condition holds or the limit passed.
bool waitUntil(const std::function<bool()> &condition, int limitMs = 30000);

// Opens the widget's context menu at a point, reads its items as
// "text=on" / "text=off" (enabled or greyed) and closes it again.
QStringList contextMenuItems(QWidget *widget, QPoint at = QPoint(5, 5));

// Saves a picture of the widget as screenshots/<name>.png in the build folder.
void screenshot(QWidget *widget, const QString &name);

// Empties the (test-only) settings store.
void clearSettings();
// Stores the connection values the manager starts with.
void storeLogin(quint16 port, const QString &password, int loginSave);

// The control command that pushes one hub-status message (type 6) with these
// hubs to every client, as the server does after a hub-status request.
std::string pushHubItems(const std::vector<std::pair<std::string, bool>> &hubs);

// An in-process simulator on a free port, with a resting fleet.
std::unique_ptr<sim::Simulator> startSimulator(std::size_t devices = 0, std::vector<std::string> hubNames = {});

}  // namespace upl::shell::test
