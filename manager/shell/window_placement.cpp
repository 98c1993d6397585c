/*
 * Decides where a window reopens from rectangles kept in settings, and falls back to a default
 * when the kept place no longer lands on a screen. currentScreens takes a snapshot of each
 * screen's full and available geometry. storedPositionUsable picks the screen nearest a rectangle
 * and checks that the rectangle's top-left corner lies in that screen's work area.
 * restoreToolWindowRectangle reads position and size from a QSettings it is given, while the
 * dialog pair opens settings through openSettings and keeps only a size, checked at the place
 * where the caller will open the dialog.
 */
#include "shell/window_placement.h"

#include "shell/settings.h"

#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QWidget>

#include <limits>

namespace upl::shell {

QList<ScreenArea> currentScreens()
{
    QList<ScreenArea> screens;
    for (const QScreen *screen : QGuiApplication::screens())
        screens.push_back({screen->geometry(), screen->availableGeometry()});
    return screens;
}

// Example: a window at (-50,100) of 800x600 and one screen of 1920x1080 at (0,0) with work area
// 1920x1040: the 750x600 overlap picks that screen, but (-50,100) lies outside its work area, so
// the result is false. An empty screen list also gives false.
bool storedPositionUsable(const QRect &window, const QList<ScreenArea> &screens)
{
    // The nearest screen: the largest overlap, else the shortest distance.
    // A rectangle without a size is taken as its corner point.
    const QRect area(window.topLeft(), QSize(qMax(1, window.width()), qMax(1, window.height())));
    const ScreenArea *nearest = nullptr;
    qint64 bestOverlap = 0;
    qint64 bestDistance = std::numeric_limits<qint64>::max();
    for (const ScreenArea &screen : screens) {
        const QRect overlap = screen.geometry.intersected(area);
        const qint64 overlapArea = overlap.isEmpty() ? 0 : qint64(overlap.width()) * overlap.height();
        const qint64 dx = qMax<qint64>(0, qMax<qint64>(qint64(screen.geometry.left()) - area.right(),
                                                         qint64(area.left()) - screen.geometry.right()));
        const qint64 dy = qMax<qint64>(0, qMax<qint64>(qint64(screen.geometry.top()) - area.bottom(),
                                                         qint64(area.top()) - screen.geometry.bottom()));
        const qint64 distance = dx * dx + dy * dy;
        // Once any screen overlaps, bestOverlap is above zero and distance no longer counts. Among
        // screens with no overlap the smallest squared distance wins, and ties keep the earlier
        // screen.
        if (overlapArea > bestOverlap || (bestOverlap == 0 && overlapArea == 0 && distance < bestDistance)) {
            nearest = &screen;
            bestOverlap = overlapArea;
            bestDistance = distance;
        }
    }
    return nearest && nearest->workArea.contains(window.topLeft());
}

void restoreToolWindowRectangle(QWidget &window, QSettings &settings, const QString &section, int minimumWidth,
                                int defaultWidth, int defaultHeight)
{
    const auto key = [&](const char *name) { return section + QLatin1Char('/') + QLatin1StringView(name); };
    const int x = readInt(settings, key("wnd_pos_x"), -1);
    const int y = readInt(settings, key("wnd_pos_y"), -1);
    int w = readInt(settings, key("wnd_width"), -1);
    const int h = readInt(settings, key("wnd_height"), -1);
    // The position keys are checked with contains because -1, the read default, can also be a real
    // stored coordinate.
    const bool stored = settings.contains(key("wnd_pos_x")) && settings.contains(key("wnd_pos_y")) && w > 0 && h > 0;
    if (stored && storedPositionUsable(QRect(x, y, w, h), currentScreens())) {
        if (w == minimumWidth)
            w = minimumWidth + 1;
        window.resize(w, h);
        window.move(x, y);
        return;
    }
    window.resize(defaultWidth, defaultHeight);  // then held to the minimum size
    const QWidget *owner = window.parentWidget() ? window.parentWidget()->window() : nullptr;
    if (owner) {
        const QRect r = owner->frameGeometry();
        // Centres the default size on the owner's frame: an owner at (100,100) of 1000x800 with a
        // 400x300 default gives (400,350). Without a parent the window is not moved.
        window.move(r.left() + r.width() / 2 - defaultWidth / 2, r.top() + r.height() / 2 - defaultHeight / 2);
    }
}

std::optional<QSize> storedDialogSize(const QString &section, const QPoint &at)
{
    auto settings = openSettings();
    const QString prefix = section + QLatin1Char('/');
    const int w = readInt(*settings, prefix + QStringLiteral("wnd_width"), -1);
    const int h = readInt(*settings, prefix + QStringLiteral("wnd_height"), -1);
    if (w <= 0 || h <= 0 || !storedPositionUsable(QRect(at, QSize(w, h)), currentScreens()))
        return std::nullopt;
    return QSize(w, h);
}

void storeDialogSize(const QString &section, const QSize &size)
{
    auto settings = openSettings();
    const QString prefix = section + QLatin1Char('/');
    settings->setValue(prefix + QStringLiteral("wnd_width"), size.width());
    settings->setValue(prefix + QStringLiteral("wnd_height"), size.height());
    // sync writes the values to storage before the function returns.
    settings->sync();
}

}  // namespace upl::shell
