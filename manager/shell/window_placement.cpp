#include "shell/window_placement.h"

#include <QGuiApplication>
#include <QScreen>

#include <limits>

namespace upl::shell {

QList<ScreenArea> currentScreens()
{
    QList<ScreenArea> screens;
    for (const QScreen *screen : QGuiApplication::screens())
        screens.push_back({screen->geometry(), screen->availableGeometry()});
    return screens;
}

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
        if (overlapArea > bestOverlap || (bestOverlap == 0 && overlapArea == 0 && distance < bestDistance)) {
            nearest = &screen;
            bestOverlap = overlapArea;
            bestDistance = distance;
        }
    }
    return nearest && nearest->workArea.contains(window.topLeft());
}

}  // namespace upl::shell
