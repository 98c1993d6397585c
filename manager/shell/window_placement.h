#pragma once

#include <QList>
#include <QRect>
#include <QSize>
#include <QString>

#include <optional>

class QSettings;
class QWidget;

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

// Places a tool window of the main window from the values "wnd_pos_x",
// "wnd_pos_y", "wnd_width" and "wnd_height" of `section`: the stored
// rectangle when it is usable (a width equal to the minimum width taken one
// pixel wider, so that the layout runs), else `defaultWidth` x `defaultHeight`
// centred on the owner's window.
void restoreToolWindowRectangle(QWidget &window, QSettings &settings, const QString &section, int minimumWidth,
                                int defaultWidth, int defaultHeight);

// The size a dialog kept in "wnd_width" and "wnd_height" of `section`
// (openSettings()), when both are stored and the dialog opened at `at` with
// that size would be usable; none otherwise.
std::optional<QSize> storedDialogSize(const QString &section, const QPoint &at);

// Keeps a dialog's size in "wnd_width" and "wnd_height" of `section`.
void storeDialogSize(const QString &section, const QSize &size);

}  // namespace upl::shell
