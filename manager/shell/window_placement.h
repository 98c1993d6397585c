#pragma once

#include <QList>
#include <QRect>

namespace upl::shell {

// One screen: its whole area and its work area (without task bars and docks).
struct ScreenArea {
    QRect geometry;
    QRect workArea;
};

// The screens of the display as they are now.
QList<ScreenArea> currentScreens();

// Whether a stored window rectangle may be used: its top-left corner must lie
// in the work area of the screen nearest to the rectangle (the one it
// overlaps most, or the closest when it overlaps none).
bool storedPositionUsable(const QRect &window, const QList<ScreenArea> &screens);

}  // namespace upl::shell
