/*
 * Paints a cell's text as a progress bar. progressPercent reads the text's leading integer,
 * progressCellGeometry turns the cell rectangle and that percentage into a frame and a bar
 * rectangle, and ProgressDelegate::paint draws the usual item background and then both rectangles.
 * A cell with empty text is painted by the standard delegate instead.
 */
#include "devices/progress_delegate.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>

#include <algorithm>
#include <limits>

namespace upl::devices {

// Worked example: a cell (0,0,100,20) at 50 percent gives frame (1,0,99,19) and bar (2,1,48,17).
// An empty result rectangle means nothing is drawn.
ProgressCellGeometry progressCellGeometry(const QRect &cell, int percent)
{
    ProgressCellGeometry geometry;
    if (cell.isEmpty())
        return geometry;
    // Edges as pixel boundaries: right and bottom lie just past the last
    // pixel. 64-bit, so that no cell position overflows.
    const qint64 left = qint64(cell.left()) + 1;
    const qint64 top = cell.top();
    const qint64 right = qint64(cell.left()) + cell.width();
    const qint64 bottom = qint64(cell.top()) + cell.height() - 1;
    // Cells too narrow or too low to hold a frame get empty rectangles.
    if (right <= left || bottom <= top)
        return geometry;
    geometry.frame = QRect(int(left), int(top), int(right - left), int(bottom - top));
    // A zero or negative percentage keeps the frame without a bar.
    if (percent <= 0)
        return geometry;

    const qint64 innerLeft = left + 1;
    const qint64 innerTop = top + 1;
    const qint64 innerBottom = bottom - 1;
    const qint64 w = right - innerLeft;
    // Over 100 percent the bar stops one pixel inside the right edge. The product w * percent
    // stays within 64 bits for any int percentage.
    const qint64 barRight = std::min(innerLeft + w * percent / 100 - 1, right - 1);
    if (barRight > innerLeft && innerBottom > innerTop)
        geometry.bar = QRect(int(innerLeft), int(innerTop), int(barRight - innerLeft), int(innerBottom - innerTop));
    return geometry;
}

// Reads optional blanks and tabs, an optional sign, then digits up to the first other character,
// so "  42%" gives 42. Text without digits gives 0.
int progressPercent(const QString &text)
{
    qsizetype i = 0;
    while (i < text.size() && (text[i] == QLatin1Char(' ') || text[i] == QLatin1Char('\t')))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == QLatin1Char('-') || text[i] == QLatin1Char('+'))) {
        negative = text[i] == QLatin1Char('-');
        ++i;
    }
    // Counted in the negative range, which holds the int minimum too.
    constexpr qint64 kLimit = -qint64(std::numeric_limits<int>::min());
    qint64 value = 0;
    // The cap stops growth on long digit runs. A negative value reaches the int minimum, and a
    // positive one is clamped to the int maximum.
    for (; i < text.size() && text[i] >= QLatin1Char('0') && text[i] <= QLatin1Char('9'); ++i)
        value = std::min(value * 10 + (text[i].unicode() - '0'), kLimit);
    if (negative)
        return int(-value);
    return int(std::min<qint64>(value, std::numeric_limits<int>::max()));
}

ProgressDelegate::ProgressDelegate(QObject *parent) : QStyledItemDelegate(parent) {}

void ProgressDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    if (option.rect.isEmpty())
        return;
    const QString text = index.data(Qt::DisplayRole).toString();
    if (text.isEmpty()) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }

    // The cell's background (or selection) as the view draws it, without
    // text, image or focus frame.
    QStyleOptionViewItem panel = option;
    initStyleOption(&panel, index);
    panel.text.clear();
    panel.icon = QIcon();
    panel.features &= ~(QStyleOptionViewItem::HasDisplay | QStyleOptionViewItem::HasDecoration);
    const QStyle *style = panel.widget ? panel.widget->style() : QApplication::style();
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &panel, painter, panel.widget);

    // The geometry follows the full cell rectangle, not the style's text area.
    const ProgressCellGeometry geometry = progressCellGeometry(option.rect, progressPercent(text));
    const QRect &f = geometry.frame;
    if (f.isEmpty())
        return;
    const QColor frameColor =
        frameColor_.isValid() ? frameColor_ : option.palette.color(QPalette::Active, QPalette::Dark);
    const QColor barColor =
        barColor_.isValid() ? barColor_ : option.palette.color(QPalette::Active, QPalette::Highlight);
    // Light grey fill, so the frame and bar draw over a fixed background whatever the selection
    // colour.
    painter->fillRect(f, QColor(0xE0, 0xE0, 0xE0));
    // Top and left black, then bottom and right in the frame colour, which
    // owns the top-right and bottom-left corners.
    painter->fillRect(QRect(f.left(), f.top(), f.width() - 1, 1), Qt::black);
    painter->fillRect(QRect(f.left(), f.top(), 1, f.height() - 1), Qt::black);
    painter->fillRect(QRect(f.right(), f.top(), 1, f.height()), frameColor);
    painter->fillRect(QRect(f.left(), f.bottom(), f.width(), 1), frameColor);
    if (!geometry.bar.isEmpty())
        painter->fillRect(geometry.bar, barColor);
}

}  // namespace upl::devices
