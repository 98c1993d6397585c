/*
 * Paints each cell of the device list without the general item preparation. The style draws the
 * row background, the selection and the focus frame; the decoration pixmap is centred, and the
 * display text goes on one line. Text that fits is drawn from a QStaticText laid out once and kept
 * in texts_, keyed by the string and valid only for the font held in font_. Text too wide for the
 * cell is elided and drawn directly on each paint.
 */
#include "devices/cell_delegate.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPainter>
#include <QStyle>

namespace upl::devices {

CellDelegate::CellDelegate(QObject *parent) : QStyledItemDelegate(parent) {}

// Returns a reference into texts_ that is good only until the next call, since that call may clear
// the hash or insert into it.
const CellDelegate::Laid &CellDelegate::laidOut(const QString &text, const QFont &font) const
{
    // A different font makes every kept layout wrong, so the whole cache is dropped.
    if (font != font_) {
        texts_.clear();
        font_ = font;
    }
    auto it = texts_.find(text);
    if (it == texts_.end()) {
        // At kCacheLimit entries the cache is emptied in one go instead of losing single texts;
        // the texts being painted are laid out again as they come.
        if (texts_.size() >= kCacheLimit)
            texts_.clear();
        Laid laid;
        laid.text.setText(text);
        laid.text.setTextFormat(Qt::PlainText);
        laid.text.setPerformanceHint(QStaticText::AggressiveCaching);
        laid.text.prepare(QTransform(), font);
        // Rounded up so the fit test in paint never lets a fractional width overrun the area: 40.3
        // pixels counts as 41.
        laid.width = qCeil(laid.text.size().width());
        it = texts_.insert(text, laid);
    }
    return *it;
}

void CellDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // Only the three roles the list uses are read: the general item
    // preparation asks the model for every role and turns each image into
    // an icon, which costs more than drawing the cell.
    QStyleOptionViewItem opt = option;
    opt.index = index;
    opt.features = QStyleOptionViewItem::None;
    const QWidget *widget = opt.widget;
    QStyle *style = widget ? widget->style() : QApplication::style();
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &opt, painter, widget);

    const QVariant image = index.data(Qt::DecorationRole);
    if (image.isValid()) {
        const QPixmap pixmap = image.value<QPixmap>();
        if (!pixmap.isNull()) {
            const QSize size = pixmap.deviceIndependentSize().toSize();
            painter->drawPixmap(QStyle::alignedRect(opt.direction, Qt::AlignCenter, size, opt.rect), pixmap);
        }
    }

    const QString text = index.data(Qt::DisplayRole).toString();
    // The text keeps the focus frame's horizontal margin plus one pixel on each side. With a
    // margin metric of 2 and a 100-pixel cell, area is 94 pixels wide and starts 3 pixels in.
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
    const QRect area = opt.rect.adjusted(margin, 0, -margin, 0);
    if (!text.isEmpty() && area.width() > 0) {
        const QVariant alignment = index.data(Qt::TextAlignmentRole);
        // Only the horizontal bits of this alignment are used below; the text is always centred
        // vertically by the font height.
        const Qt::Alignment align =
            alignment.isValid() ? Qt::Alignment(alignment.toInt()) : Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter);
        const bool selected = opt.state & QStyle::State_Selected;
        // Disabled takes precedence over everything else; an enabled cell uses the active colours
        // only while its window is active.
        const QPalette::ColorGroup group = !(opt.state & QStyle::State_Enabled) ? QPalette::Disabled
                                           : (opt.state & QStyle::State_Active) ? QPalette::Active
                                                                                : QPalette::Inactive;
        // Font, pen and clip are set between save and restore, so the focus frame and later cells
        // paint with the painter as it came in.
        painter->save();
        painter->setFont(opt.font);
        painter->setPen(opt.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text));
        painter->setClipRect(area);
        const Laid &laid = laidOut(text, opt.font);
        const QFontMetrics metrics(opt.font);
        // For a 20-pixel area and a 14-pixel font height, the text starts 3 pixels below the top.
        const int y = area.top() + (area.height() - metrics.height()) / 2;
        if (laid.width <= area.width()) {
            int x = area.left();
            // area.right() is left + width - 1, hence the +1. With left 3, width 94 and text 40
            // wide, right alignment gives x = 57 and centring gives x = 30.
            if (align & Qt::AlignRight)
                x = area.right() + 1 - laid.width;
            else if (align & Qt::AlignHCenter)
                x = area.left() + (area.width() - laid.width) / 2;
            painter->drawStaticText(QPointF(x, y), laid.text);
        } else {
            // Too narrow: elided, laid out at once (widths change rarely).
            painter->drawText(QRect(area.left(), y, area.width(), metrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                              metrics.elidedText(text, opt.textElideMode, area.width()));
        }
        painter->restore();
    }

    if (opt.state & QStyle::State_HasFocus) {
        QStyleOptionFocusRect focus;
        // Copies only the base QStyleOption part of the item option (state, palette, direction,
        // rect) into the focus option.
        focus.QStyleOption::operator=(opt);
        focus.rect = opt.rect;
        focus.state |= QStyle::State_KeyboardFocusChange | QStyle::State_Item;
        focus.backgroundColor = opt.palette.color(QPalette::Normal, (opt.state & QStyle::State_Selected)
                                                                        ? QPalette::Highlight
                                                                        : QPalette::Window);
        style->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, painter, widget);
    }
}

}  // namespace upl::devices
