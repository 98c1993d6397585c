#include "devices/dlg_show_error.h"

#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QListView>
#include <QPushButton>
#include <QStringListModel>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include <algorithm>
#include <numeric>
#include <vector>

namespace upl::devices {

namespace {

// Rows of one height and at least the width of the widest line: the view
// lays out uniform rows from the first one alone, and the horizontal scroll
// bar then reaches the end of every line.
class WidestLineDelegate final : public QStyledItemDelegate {
public:
    WidestLineDelegate(int width, QObject *parent) : QStyledItemDelegate(parent), width_(width) {}

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        size.setWidth(std::max(size.width(), width_));
        return size;
    }

private:
    int width_;
};

// The pixel width of the widest line, measured among the longest lines (by
// characters) only: a long list is not measured line by line.
int widestLine(const QStringList &lines, const QFontMetrics &metrics)
{
    constexpr std::size_t kMeasured = 256;
    std::vector<qsizetype> rows(std::size_t(lines.size()));
    std::iota(rows.begin(), rows.end(), qsizetype(0));
    const std::size_t measured = std::min(kMeasured, rows.size());
    std::partial_sort(rows.begin(), rows.begin() + std::ptrdiff_t(measured), rows.end(),
                      [&](qsizetype a, qsizetype b) { return lines[a].size() > lines[b].size(); });
    int widest = 0;
    for (std::size_t i = 0; i < measured; ++i)
        widest = std::max(widest, metrics.horizontalAdvance(lines[rows[i]]));
    return widest;
}

}  // namespace

CDlgShowError::CDlgShowError(QWidget *parent, const QString &title, QStringList lines)
    : QDialog(parent), list_(new QListView)
{
    setWindowTitle(title.isEmpty() ? QStringLiteral("Errors") : title);

    const int widest = widestLine(lines, list_->fontMetrics()) + list_->fontMetrics().averageCharWidth() * 2;
    list_->setModel(new QStringListModel(std::move(lines), list_));
    list_->setItemDelegate(new WidestLineDelegate(widest, list_));
    list_->setUniformItemSizes(true);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    list_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    list_->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(list_);
    layout->addWidget(buttons);
    resize(scaled(480), scaled(300));
}

CDlgShowError::~CDlgShowError() = default;

QStringList CDlgShowError::lines() const
{
    return static_cast<QStringListModel *>(list_->model())->stringList();
}

int CDlgShowError::scaled(int pixels) const
{
    return pixels * logicalDpiY() / 96;
}

}  // namespace upl::devices
