#pragma once

#include <QColor>
#include <QRect>
#include <QStyledItemDelegate>

namespace upl::devices {

// Geometry of one progress cell, in integer arithmetic: the cell moved in by
// one pixel on the left and the bottom, the bar inside its frame.
struct ProgressCellGeometry {
    QRect frame;    // filled 0xE0E0E0, framed black top and left, frame colour bottom and right
    QRect bar;      // filled with the bar colour; empty for 0 and below
};
// `cell`: the item rectangle; `percent`: the text's leading number. Values
// above 100 are clipped to the cell.
ProgressCellGeometry progressCellGeometry(const QRect &cell, int percent);

// The leading decimal number of a cell text; 0 when there is none.
int progressPercent(const QString &text);

// Draws a list column whose text is a percentage as a bar: an empty text is
// an empty, unframed cell; any other a grey framed cell with the bar in the
// highlight colour; no text is drawn.
class ProgressDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit ProgressDelegate(QObject *parent = nullptr);
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // Default: the palette's button-shadow (dark) and highlight colours.
    void setFrameColor(const QColor &color) { frameColor_ = color; }
    void setBarColor(const QColor &color) { barColor_ = color; }

private:
    QColor frameColor_;
    QColor barColor_;
};

}  // namespace upl::devices
