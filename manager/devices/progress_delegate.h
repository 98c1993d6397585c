#pragma once

#include <QColor>
#include <QRect>
#include <QStyledItemDelegate>

namespace upl::devices {

// Geometry of one progress cell, in integer arithmetic on the cell's pixel
// edges: the cell moved in by one pixel on the left and at the bottom is the
// frame; the inner rectangle is the frame less its left and top line and
// the bottom line; its width w gives the bar the width w × percent / 100 − 1.
// At 100 the bar ends one pixel short of the cell's right edge, where the
// frame's right line is; a bar above 100 is clipped there too.
struct ProgressCellGeometry {
    QRect frame;  // filled 0xE0E0E0, framed black top and left, frame colour bottom and right; empty: nothing
    QRect bar;    // filled with the bar colour; empty for percent 0 and below (and for very small ones)
};
// `cell`: the item rectangle; `percent`: the text's leading number.
ProgressCellGeometry progressCellGeometry(const QRect &cell, int percent);

// The leading decimal number of a cell text (after blanks, with an optional
// sign); 0 when there is none. A number beyond the int range gives the
// nearest int.
int progressPercent(const QString &text);

// Draws a list column whose text is a percentage as a bar: an empty text is
// the ordinary empty cell; any other a grey framed cell with the bar in the
// bar colour; no text is drawn. A selected row keeps its selection
// background around the frame.
class ProgressDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit ProgressDelegate(QObject *parent = nullptr);
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // Default (an invalid colour): the view palette's dark (button shadow)
    // and highlight colours.
    void setFrameColor(const QColor &color) { frameColor_ = color; }
    void setBarColor(const QColor &color) { barColor_ = color; }

private:
    QColor frameColor_;
    QColor barColor_;
};

}  // namespace upl::devices
