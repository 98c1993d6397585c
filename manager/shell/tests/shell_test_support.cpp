/*
 * Helpers for the shell tests. A prompt fake registers itself for its lifetime, records each
 * question, message and save dialog as "title|text", and replays queued answers. waitUntil pumps
 * the Qt event loop so that signals, timers and socket traffic from the app and simulator are
 * handled while a test polls a condition. Further helpers read a context menu through a timer in
 * the menu's own loop, save screenshots, prepare the settings store, build the hub-status push
 * command and start a simulator on a free port.
 */
#include "shell_test_support.h"

#include "shell/settings.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QMenu>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <chrono>

namespace upl::shell::test {

// Forwards with the Question icon, so plain and iconed questions are recorded in the same lists.
bool FakePrompts::askYesNo(QWidget *parent, const QString &title, const QString &text)
{
    return askYesNoWithIcon(parent, title, text, QMessageBox::Question);
}

// Each call records the icon and "title|text", then pops the next queued answer. For example,
// answers {false} gives No once and Yes for every call after it.
bool FakePrompts::askYesNoWithIcon(QWidget *, const QString &title, const QString &text, QMessageBox::Icon icon)
{
    questionIcons.push_back(icon);
    questions.push_back(title + QLatin1Char('|') + text);
    if (answers.empty())
        return true;
    const bool answer = answers.front();
    answers.pop_front();
    return answer;
}

void FakePrompts::tell(QWidget *, const QString &title, const QString &text, QMessageBox::Icon icon)
{
    messageIcons.push_back(icon);
    messages.push_back(title + QLatin1Char('|') + text);
}

// The filter and default suffix are recorded joined by '|'. The next queued path is returned, or a
// default QString once the queue is empty.
QString FakePrompts::saveFileName(QWidget *, const QString &filter, const QString &defaultSuffix,
                                  const QString &startPath)
{
    saveFilters.push_back(filter + QLatin1Char('|') + defaultSuffix);
    saveStartPaths.push_back(startPath);
    if (savePaths.empty())
        return {};
    QString path = savePaths.front();
    savePaths.pop_front();
    return path;
}

// The condition is tested before the deadline, so a condition that is already true returns true at
// once. Each round runs events for up to 20 ms, then sleeps 5 ms.
bool waitUntil(const std::function<bool()> &condition, int limitMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

QStringList contextMenuItems(QWidget *widget, QPoint at)
{
    // The menu runs its own event loop; a timer inside that loop reads and
    // closes it. It gives up after a while so that a missing menu fails the
    // test instead of hanging it.
    QStringList items;
    // 500 ticks of 10 ms let the reader wait about five seconds for the menu to appear.
    int tries = 0;
    QTimer reader;
    reader.setInterval(10);
    QObject::connect(&reader, &QTimer::timeout, [&] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (!menu && ++tries < 500)
            return;
        reader.stop();
        if (!menu)
            return;
        for (const QAction *action : menu->actions())
            items.push_back(action->text() + (action->isEnabled() ? QStringLiteral("=on") : QStringLiteral("=off")));
        menu->close();
    });
    reader.start();
    // A scroll area takes its context menu events on its viewport.
    auto *area = qobject_cast<QAbstractScrollArea *>(widget);
    QWidget *target = area ? area->viewport() : widget;
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, target->mapToGlobal(at));
    // sendEvent is synchronous: the menu's loop runs inside it, and so does the timer. If no menu
    // is shown, the call returns before the timer ever fires, and an empty list comes back.
    QCoreApplication::sendEvent(target, &event);
    reader.stop();
    return items;
}

void screenshot(QWidget *widget, const QString &name)
{
    const QString folder = QStringLiteral(UPL_SHELL_SCREENSHOT_DIR);
    QDir().mkpath(folder);
    widget->grab().save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
}

void clearSettings()
{
    // sync writes the cleared store out before the app opens its own settings.
    auto settings = openSettings();
    settings->clear();
    settings->sync();
}

// No key is written, so after clearSettings the key is whatever the app falls back to.
void storeLogin(quint16 port, const QString &password, int loginSave)
{
    auto settings = openSettings();
    settings->setValue(QStringLiteral("Gateway/Addr"), QStringLiteral("127.0.0.1"));
    settings->setValue(QStringLiteral("Gateway/Port"), port);
    settings->setValue(QStringLiteral("Login"), password);
    settings->setValue(QStringLiteral("LoginSave"), loginSave);
    settings->sync();
}

// The payload is one count byte, then for each hub a length byte, the name and a 1/0 byte, all
// hex-encoded. For example, {{"HUB1", true}} gives "push 6 01044855423101". Counts and lengths
// must stay under 256.
std::string pushHubItems(const std::vector<std::pair<std::string, bool>> &hubs)
{
    QByteArray data;
    data.append(char(hubs.size()));
    for (const auto &[name, connected] : hubs) {
        data.append(char(name.size()));
        data.append(name.data(), qsizetype(name.size()));
        data.append(char(connected ? 1 : 0));
    }
    return "push 6 " + data.toHex().toStdString();
}

std::unique_ptr<sim::Simulator> startSimulator(std::size_t devices, std::vector<std::string> hubNames)
{
    sim::Options options;
    options.port = 0;
    options.devices = devices;
    options.churn = 0;
    // An empty list keeps the simulator's own hub names.
    if (!hubNames.empty())
        options.hubNames = std::move(hubNames);
    auto simulator = std::make_unique<sim::Simulator>(options);
    // The simulator is started before it is returned, so port() can be read immediately.
    simulator->start();
    return simulator;
}

}  // namespace upl::shell::test
