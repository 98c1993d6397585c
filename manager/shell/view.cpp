/*
 * Shows the document's log as a virtual list. A one-second timer calls updateRowCount, which
 * compares the document's line count with the model's and grows, resets or redraws the model. When
 * the last row was selected, it also moves the selection to the newest line. The model keeps only
 * a count and a cache of texts: data fetches a page from the document around any uncached row, and
 * resizeEvent sizes that page from the viewport height. The context menu offers clear and save,
 * which go through the shared prompts and ask before acting.
 */
#include "shell/view.h"

#include "shell/prompts.h"

#include "model/document.h"
#include "uplapi.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QMenu>

namespace upl::shell {

LogListModel::LogListModel(model::CUPLManagerDoc &doc, QObject *parent) : QAbstractListModel(parent), doc_(doc) {}

int LogListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : count_;
}

QVariant LogListModel::data(const QModelIndex &index, int role) const
{
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= count_)
        return {};
    const int row = index.row();
    // Any row outside the cached window refetches the page, so scrolling far away never reads
    // stale texts.
    if (row < cacheFirst_ || row >= cacheFirst_ + cache_.size())
        fill(row);
    const int slot = row - cacheFirst_;
    // The slot check covers a document that returned fewer texts than asked for; such rows show
    // empty.
    return slot >= 0 && slot < cache_.size() ? cache_[slot] : QString();
}

void LogListModel::fill(int first) const
{
    // The page the view is drawing starts at or shortly after the row asked
    // for; a little before it is kept too, for upward scrolling.
    const int start = qMax(0, first - 5);
    cacheFirst_ = start;
    cache_ = doc_.logTexts(start, qint64(first) + pageRows_ + 5);
}

void LogListModel::setCount(int count)
{
    if (count == count_)
        return;
    // Both branches drop the cache, because the texts cached for the old count may no longer match
    // their rows.
    cache_.clear();
    if (count > count_) {
        beginInsertRows({}, count_, count - 1);
        count_ = count;
        endInsertRows();
    } else {
        // Fewer rows means lines left the document, so a reset is used instead of row removals
        // that would misplace the remaining rows.
        beginResetModel();
        count_ = count;
        endResetModel();
    }
}

void LogListModel::refreshAll()
{
    cache_.clear();
    if (count_ > 0)
        emit dataChanged(index(0), index(count_ - 1), {Qt::DisplayRole});
}

CUPLManagerView::CUPLManagerView(model::CUPLManagerDoc &doc, QWidget *parent)
    : QTreeView(parent), doc_(doc), model_(new LogListModel(doc, this))
{
    setObjectName(QStringLiteral("logView"));
    setModel(model_);
    setHeaderHidden(true);
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    header()->setStretchLastSection(false);
    header()->setSectionResizeMode(QHeaderView::Fixed);
    setColumnWidth(0, columnWidthForScreen());
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    timer_.setInterval(1000);
    connect(&timer_, &QTimer::timeout, this, &CUPLManagerView::updateRowCount);
    timer_.start();
}

int CUPLManagerView::columnWidthForScreen() const
{
    return kColumnWidthAt96Dpi * logicalDpiX() / 96;
}

void CUPLManagerView::resizeEvent(QResizeEvent *event)
{
    QTreeView::resizeEvent(event);
    // For a 300-pixel viewport and 15-pixel rows this gives 21 page rows; the qMax guards against
    // a zero font height.
    const int rowHeight = qMax(1, fontMetrics().height());
    model_->setPageRows(viewport()->height() / rowHeight + 1);
}

void CUPLManagerView::updateRowCount()
{
    const int shown = model_->rowCount();
    // The size_t count is clamped so that the int row count of the model cannot overflow.
    const int count = int(qMin<std::size_t>(doc_.logCount(), std::size_t(INT_MAX)));
    // Lines dropped at the front give every row a new line: redraw them all.
    const bool trimmed = doc_.takeLogTrimmed();
    if (shown == count) {
        if (trimmed)
            model_->refreshAll();
        return;
    }
    const QModelIndex current = currentIndex();
    // Taken before setCount, while shown - 1 still names the row that was last; after growing,
    // that row is no longer the end.
    const bool followsEnd = shown > 0 && current.isValid() && selectionModel()->isSelected(current) &&
                            current.row() == shown - 1;
    model_->setCount(count);
    if (trimmed)
        model_->refreshAll();
    // Reached only when the count changed, so an empty first poll leaves the first-line selection
    // pending for the first lines to come.
    if (firstUpdate_) {
        firstUpdate_ = false;
        if (count > 0)
            setCurrentIndex(model_->index(0));
    }
    if (followsEnd && count > 0) {
        const QModelIndex last = model_->index(count - 1);
        setCurrentIndex(last);
        scrollTo(last, QAbstractItemView::EnsureVisible);
    }
}

void CUPLManagerView::clearLog()
{
    if (!prompts().askYesNo(this, QStringLiteral("Clear log"), QStringLiteral("Are you sure you wish to clear?")))
        return;
    doc_.clearLog();
}

void CUPLManagerView::saveLog()
{
    const QString path =
        askSaveFileName(this, QStringLiteral("Text files (*.txt);;All files (*.*)"), QStringLiteral("txt"));
    if (path.isEmpty())
        return;
    if (!doc_.saveLog(path))
        prompts().tell(this, QStringLiteral("Save"), QStringLiteral("The log could not be saved to %1.").arg(path),
                       QMessageBox::Warning);
}

void CUPLManagerView::contextMenuEvent(QContextMenuEvent *event)
{
    // The "Log" popup; its commands are offered only while logged on.
    QMenu log(QStringLiteral("Log"), this);
    // The enabled state is read when the menu opens, not kept up to date while it is shown.
    const bool loggedOn = uplGetStatus() == UPL_STATUS_LOGGED_ON;
    log.addAction(QStringLiteral("Clear"), this, &CUPLManagerView::clearLog)->setEnabled(loggedOn);
    log.addAction(QStringLiteral("Save"), this, &CUPLManagerView::saveLog)->setEnabled(loggedOn);
    log.exec(event->globalPos());
}

}  // namespace upl::shell
