#pragma once

#include <QFont>
#include <QHash>
#include <QStaticText>
#include <QString>
#include <QStyledItemDelegate>

namespace upl::devices {

// Draws the cells of the device list: the row's background or selection as
// the style draws it, the decoration image centred, and the text in one
// line, elided at the right when it does not fit. Laid-out texts are kept,
// so that repainting rows whose texts repeat (statuses, versions, profiles,
// the rows of the last paint) does not lay them out again.
class CellDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    // Laid-out texts kept at most; the cache starts again when it is full.
    static constexpr qsizetype kCacheLimit = 8192;

    explicit CellDelegate(QObject *parent = nullptr);
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    qsizetype cachedTexts() const { return texts_.size(); }

private:
    struct Laid {
        QStaticText text;
        int width = 0;
    };
    const Laid &laidOut(const QString &text, const QFont &font) const;

    mutable QHash<QString, Laid> texts_;
    mutable QFont font_;
};

}  // namespace upl::devices
