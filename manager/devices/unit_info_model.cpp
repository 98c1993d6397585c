/*
 * A table model and view that show the document's visible device list without copying device
 * records. Before each paint, the view fills the model's cache with the serials of the rows in
 * view. Each cell then looks its device up in the document by that serial. During the paint, a
 * one-record memo lets all cells of a row share one look-up.
 */
#include "devices/unit_info_model.h"

#include "model/device_columns.h"
#include "model/document.h"

#include <QEvent>
#include <QHeaderView>

namespace upl::devices {

using model::kDeviceColumns;
using model::device_column::Count;

namespace {

// Left and any unlisted value fall through to left alignment, vertically centred like right.
Qt::Alignment alignmentOf(model::ColumnAlign align)
{
    switch (align) {
    case model::ColumnAlign::Right: return Qt::AlignRight | Qt::AlignVCenter;
    case model::ColumnAlign::Center: return Qt::AlignCenter;
    case model::ColumnAlign::Left: break;
    }
    return Qt::AlignLeft | Qt::AlignVCenter;
}

}  // namespace

DeviceListModel::DeviceListModel(model::CUPLManagerDoc &doc, QObject *parent) : QAbstractTableModel(parent), doc_(doc)
{
}

int DeviceListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : rows_;
}

int DeviceListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : Count;
}

// Negative counts become 0. Rows change only at the end: growing 5 to 8 inserts rows 5..7, and
// shrinking 8 to 3 removes rows 3..7, so the rows before them keep their indexes.
void DeviceListModel::setRows(int count)
{
    count = qMax(0, count);
    if (count > rows_) {
        beginInsertRows(QModelIndex(), rows_, count - 1);
        rows_ = count;
        endInsertRows();
    } else if (count < rows_) {
        beginRemoveRows(QModelIndex(), count, rows_ - 1);
        rows_ = count;
        endRemoveRows();
    }
}

// The memo is cleared because a row may now hold a different serial. With no rows or an inverted
// range the cache stays empty, so every row reads as serial 0.
void DeviceListModel::refillCache(qint64 first, qint64 last)
{
    cacheSerials_.clear();
    cacheFirst_ = first;
    if (rows_ > 0 && last >= first)
        cacheSerials_ = doc_.visibleSerials(first, last);
    memoSerial_ = 0;
    memoFound_ = false;
}

// The row is mapped to its place in the cache: with cacheFirst_ 10 and row 12 the offset is 2.
// Rows before the cache, past it or past rows_ give 0, which deviceAt takes as no device.
quint32 DeviceListModel::cachedSerial(int row) const
{
    const qint64 offset = qint64(row) - cacheFirst_;
    if (row < 0 || row >= rows_ || offset < 0 || offset >= qint64(cacheSerials_.size()))
        return 0;
    return cacheSerials_[std::size_t(offset)];
}

// Clearing the memo here means a paint never reuses a record found before it started.
void DeviceListModel::beginPaint()
{
    painting_ = true;
    memoSerial_ = 0;
    memoFound_ = false;
}

void DeviceListModel::endPaint()
{
    painting_ = false;
    memoSerial_ = 0;
    memoFound_ = false;
}

// The returned pointer is to memo_, which the next look-up overwrites, so callers use it at once.
// Outside a paint, memoSerial_ is set to 0 so the next call always looks the device up again.
const model::tdefUnitInfo *DeviceListModel::deviceAt(int row) const
{
    const quint32 serial = cachedSerial(row);
    if (serial == 0)
        return nullptr;
    if (!painting_ || serial != memoSerial_) {
        ++lookups_;
        memoFound_ = doc_.deviceBySerial(serial, memo_) == model::lookup_result::Found;
        // Outside a paint nothing is kept: the next request looks again.
        memoSerial_ = painting_ ? serial : 0;
    }
    return memoFound_ ? &memo_ : nullptr;
}

// The roles are split by column: the bookmark and state columns show only images, the other
// columns show only text, and tooltips come only from the bookmark and comment columns.
QVariant DeviceListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.column() < 0 || index.column() >= Count)
        return {};
    const int column = index.column();
    switch (role) {
    case Qt::TextAlignmentRole: return QVariant::fromValue(alignmentOf(kDeviceColumns[std::size_t(column)].align));
    case Qt::DisplayRole: {
        if (column == model::device_column::Bookmark || column == model::device_column::State)
            return {};
        const model::tdefUnitInfo *device = deviceAt(index.row());
        return device ? QVariant(model::deviceCellText(*device, column)) : QVariant();
    }
    case Qt::DecorationRole: {
        if (column != model::device_column::Bookmark && column != model::device_column::State)
            return {};
        const model::tdefUnitInfo *device = deviceAt(index.row());
        if (!device)
            return {};
        const int image = column == model::device_column::Bookmark ? model::deviceBookmarkImage(*device)
                                                                   : model::deviceStateImage(*device);
        // Image 0, negative numbers and numbers past the list set by setImages show no icon.
        if (image <= 0 || image >= images_.size())
            return {};
        return images_[image];
    }
    case Qt::ToolTipRole: {
        if (column != model::device_column::Bookmark && column != model::device_column::Comment)
            return {};
        const model::tdefUnitInfo *device = deviceAt(index.row());
        if (!device)
            return {};
        const QString tip = column == model::device_column::Comment
                                ? device->comment
                                : doc_.bookmarkNote(device->serial, quint32(device->bookmark));
        return tip.isEmpty() ? QVariant() : QVariant(tip);
    }
    default: return {};
    }
}

// Only horizontal headers have content; the vertical header gets nothing.
QVariant DeviceListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= Count)
        return {};
    const model::DeviceColumnInfo &info = kDeviceColumns[std::size_t(section)];
    switch (role) {
    case Qt::DisplayRole: return QString::fromLatin1(info.title);
    case Qt::TextAlignmentRole: return QVariant::fromValue(alignmentOf(info.align));
    default: return {};
    }
}

DeviceListView::DeviceListView(QWidget *parent) : QTableView(parent) {}

void DeviceListView::setDeviceModel(DeviceListModel *model)
{
    model_ = model;
    setModel(model);
}

// rowAt(0) is -1 when no row is at the top of the viewport, as with an empty list.
int DeviceListView::topRow() const
{
    const int row = rowAt(0);
    return row < 0 ? 0 : row;
}

int DeviceListView::rowsThatFit() const
{
    // The row height is at least 1, so the division cannot be by zero.
    const int rowHeight = qMax(1, verticalHeader()->defaultSectionSize());
    return viewport()->height() / rowHeight;
}

void DeviceListView::refillCache()
{
    if (!model_)
        return;
    const int first = topRow();
    // The range is inclusive, so it holds one row more than fits, which covers a partly shown row
    // at the bottom. With top row 10, a 200-pixel viewport and 20-pixel rows, it caches rows
    // 10..20, eleven serials.
    model_->refillCache(first, qint64(first) + rowsThatFit());
}

void DeviceListView::paintEvent(QPaintEvent *event)
{
    if (!model_) {
        QTableView::paintEvent(event);
        return;
    }
    // The cache must be filled before beginPaint, because refillCache clears the memo and every
    // cell drawn by the base paint reads the cache.
    refillCache();
    model_->beginPaint();
    QTableView::paintEvent(event);
    model_->endPaint();
}

}  // namespace upl::devices
