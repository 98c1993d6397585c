/*
 * A two-row horizontal header. The top row paints each section's title like a normal header, with
 * sorting and resizing as usual. The bottom row paints a drop-down button per column, whose popup
 * list picks a filter value. Each column keeps its entries, its selection and the button's text
 * and image in a Column. The window sets the kinds, calls initialise() to create the popups, then
 * adds, replaces, removes and selects entries. A click, Enter or the wheel goes through
 * chooseEntry, which updates the button and emits filterChanged. Open popups follow section
 * changes, and a list that changes while open is refilled once through a queued call.
 */
#include "devices/filter_header.h"

#include "model/device_filter_choices.h"

#include <QApplication>
#include <QCursor>
#include <QFrame>
#include <QIcon>
#include <QKeyEvent>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionHeader>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

namespace upl::devices {

namespace {

// Heights in pixels at 96 dpi, converted by scaled(); sizeHint() stacks the two rows.
constexpr int kTitleRowHeight = 24;
constexpr int kFilterRowHeight = 20;
// A button narrower than this loses its arrow and gives all its width to the text or image.
constexpr int kArrowMinButtonWidth = 20;
constexpr int kArrowWidth = 16;
constexpr int kTextInset = 3;
constexpr int kDropDownHeight = 200;  // from the top of the filter row, the list included
// Padding added to the widest entry text to give the drop width; image lists get the larger
// amount.
constexpr int kImageListPadding = 26;
constexpr int kTextListPadding = 6;
// One wheel notch in angleDelta units; smaller deltas from fine-grained wheels are summed until
// they reach it.
constexpr int kWheelNotch = 120;
const QColor kDividerColour(0xE5, 0xE5, 0xE5);

// A linear blend per channel: share 0 gives a, 1 gives b, and 0.30 goes 30% of the way to b; the
// result is opaque whatever the inputs' alpha.
QColor mixed(const QColor &a, const QColor &b, qreal share)
{
    return QColor::fromRgbF(float(a.redF() + (b.redF() - a.redF()) * share),
                            float(a.greenF() + (b.greenF() - a.greenF()) * share),
                            float(a.blueF() + (b.blueF() - a.blueF()) * share));
}

// A small downward triangle centred in `area`.
void drawDropArrow(QPainter *painter, const QRect &area, const QColor &colour)
{
    // The half-width is a quarter of the area width but at least 2, so a 16-pixel area gets a
    // triangle 8 wide and 4 tall.
    const qreal half = std::max(2.0, area.width() / 4.0);
    const QPointF centre = QRectF(area).center();
    const QPointF points[3] = {{centre.x() - half, centre.y() - half / 2},
                               {centre.x() + half, centre.y() - half / 2},
                               {centre.x(), centre.y() + half / 2}};
    // save and restore keep the antialias hint, pen and brush from reaching the caller's later
    // painting.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(colour);
    painter->drawPolygon(points, 3);
    painter->restore();
}

// The list inside a drop-down: Enter chooses the current entry, Escape
// closes, the entry under the pointer becomes the current one.
class DropList final : public QListWidget {
public:
    using QListWidget::QListWidget;

    // Set by initialise() and called without a null check, so they must be set before the list
    // gets keys.
    std::function<void(int)> chosen;
    std::function<void()> cancelled;

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // Enter with no current row is swallowed without choosing anything.
            if (currentRow() >= 0)
                chosen(currentRow());
            event->accept();
            return;
        case Qt::Key_Escape:
            cancelled();
            event->accept();
            return;
        default: QListWidget::keyPressEvent(event);
        }
    }

    // The pointer moves the current row, so Enter or a click chooses the entry under it.
    void mouseMoveEvent(QMouseEvent *event) override
    {
        QListWidget::mouseMoveEvent(event);
        const QModelIndex index = indexAt(event->position().toPoint());
        if (index.isValid() && index != currentIndex())
            setCurrentIndex(index);
    }
};

}  // namespace

// A column's popup list. A click outside closes it without reaching the
// header, so that a click on the open button only closes it.
class CFilterHeaderCtrl::DropDown final : public QFrame {
public:
    // hidden runs on every hide, whether from a choice, Escape, a click outside or closeDropDowns.
    DropDown(QWidget *owner, std::function<void()> hidden) : QFrame(owner, Qt::Popup), hidden_(std::move(hidden))
    {
        setAttribute(Qt::WA_NoMouseReplay);
        setFrameStyle(QFrame::Box | QFrame::Plain);
        setLineWidth(1);
        auto *layout = new QVBoxLayout(this);
        // A one-pixel margin inside the one-pixel box line; placeDropDown counts both in its frame
        // of 2 × (lineWidth + 1).
        layout->setContentsMargins(1, 1, 1, 1);
        list_ = new DropList(this);
        list_->setFrameShape(QFrame::NoFrame);
        list_->setUniformItemSizes(true);
        list_->setMouseTracking(true);
        // No horizontal scroll bar: placeDropDown widens the popup to the texts, and anything
        // still wider is elided at the right.
        list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        list_->setTextElideMode(Qt::ElideRight);
        list_->setSelectionMode(QAbstractItemView::SingleSelection);
        layout->addWidget(list_);
    }

    DropList *list() const { return list_; }

protected:
    void hideEvent(QHideEvent *event) override
    {
        QFrame::hideEvent(event);
        hidden_();
    }

private:
    DropList *list_ = nullptr;
    std::function<void()> hidden_;
};

// Per-column state. entries is kept sorted with filterTextLess for text lists and in order of
// arrival for other kinds.
struct CFilterHeaderCtrl::Column {
    ListKind kind = ListKind::None;
    int titleImage = -1;
    std::vector<Entry> entries;
    int selected = -1;  // list position of the selection; -1 none
    // What the button shows. It stays when the selection is cleared, and position() then finds the
    // entry again by matching these two.
    QString buttonText;
    int buttonImage = -1;
    // Only grows while entries are added and resets only when the whole list is cleared, so
    // removing the widest entry does not narrow the popup.
    int widest = 0;  // widest entry text so far, pixels
    int dropWidth = 0;
    // Texts added since the drop width was last brought up to date: measured
    // when the width is asked for, so that rebuilding a list stays cheap.
    std::vector<QString> unmeasured;
    DropDown *dropDown = nullptr;
    bool filled = false;  // the popup shows the current entries
    // Set while a queued refill waits, so a burst of changes queues only one.
    bool refillPending = false;

    bool hasList() const { return dropDown != nullptr; }
    // A button opens, and the wheel steps through it, only with at least two entries.
    bool enabled() const { return hasList() && entries.size() > 1; }
    bool sorted() const { return kind == ListKind::Text; }
    bool imageList() const { return kind == ListKind::Image; }
};

CFilterHeaderCtrl::CFilterHeaderCtrl(QWidget *parent) : QHeaderView(Qt::Horizontal, parent)
{
    // Every slot gets a Column up front, so column() gives null only for an index out of range.
    for (auto &c : columns_)
        c = std::make_unique<Column>();
    setSectionsClickable(true);
    setHighlightSections(false);
    setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setMouseTracking(true);
    viewport()->setMouseTracking(true);
    // Open popups are placed again whenever a section is resized or moved, or the header's
    // geometry changes.
    const auto follow = [this] { placeOpenDropDowns(); };
    connect(this, &QHeaderView::sectionResized, this, follow);
    connect(this, &QHeaderView::sectionMoved, this, follow);
    connect(this, &QHeaderView::geometriesChanged, this, follow);
}

CFilterHeaderCtrl::~CFilterHeaderCtrl()
{
    // The popups are children; they must not call back into a header that is
    // half destroyed.
    for (auto &c : columns_) {
        if (c->dropDown) {
            delete c->dropDown;
            c->dropDown = nullptr;
        }
    }
}

int CFilterHeaderCtrl::scaled(int pixels) const
{
    // Uses the X dpi, where the dialogs use the Y dpi; at 120 dpi, 24 becomes 30.
    return pixels * logicalDpiX() / 96;
}

CFilterHeaderCtrl::Column *CFilterHeaderCtrl::column(int index) const
{
    // -1 from logicalIndexAt and other out-of-range indexes give null; entriesChanged, position
    // and the drop-down methods use the result unchecked and need an index in range.
    return index >= 0 && index < kMaxColumns ? columns_[std::size_t(index)].get() : nullptr;
}

int CFilterHeaderCtrl::titleRowHeight() const
{
    return scaled(kTitleRowHeight);
}

int CFilterHeaderCtrl::filterRowHeight() const
{
    return scaled(kFilterRowHeight);
}

QSize CFilterHeaderCtrl::sizeHint() const
{
    return {QHeaderView::sizeHint().width(), titleRowHeight() + filterRowHeight()};
}

// --- set-up ------------------------------------------------------------------------

void CFilterHeaderCtrl::setImages(const QList<QPixmap> &images)
{
    images_ = images;
    viewport()->update();
}

void CFilterHeaderCtrl::setColumnKind(int index, ListKind kind)
{
    // The kind is fixed once initialise() has made the column's popup.
    if (Column *c = column(index); c && !c->hasList())
        c->kind = kind;
}

void CFilterHeaderCtrl::setTitleImage(int index, int image)
{
    if (Column *c = column(index)) {
        c->titleImage = image;
        updateColumn(index);
    }
}

void CFilterHeaderCtrl::initialise()
{
    for (int i = 0; i < kMaxColumns; ++i) {
        Column &c = *columns_[std::size_t(i)];
        // Columns left at None get no popup and never show a list; columns that have one are
        // skipped, so initialise() can run again after more kinds are set.
        if (c.kind == ListKind::None || c.dropDown)
            continue;
        // Each callback captures the column index, so all popups share the header's handlers.
        c.dropDown = new DropDown(this, [this, i] { dropDownHidden(i); });
        c.dropDown->setFont(font());
        DropList *list = c.dropDown->list();
        list->chosen = [this, i](int row) { chooseEntry(i, row); };
        // Escape only hides the popup; dropDownHidden then runs through the popup's hideEvent.
        list->cancelled = [this, i] { columns_[std::size_t(i)]->dropDown->hide(); };
        connect(list, &QListWidget::clicked, this,
                [this, i](const QModelIndex &index) { chooseEntry(i, index.row()); });
        // Makes the first opening build the list items.
        c.filled = false;
    }
    viewport()->update();
}

// --- entries -----------------------------------------------------------------------

void CFilterHeaderCtrl::addTextEntry(int index, const QString &text, qint32 value)
{
    insertEntry(index, {text, -1, value});
}

void CFilterHeaderCtrl::addImageEntry(int index, const QString &text, int image, qint32 value)
{
    insertEntry(index, {text, image, value});
}

void CFilterHeaderCtrl::insertEntry(int index, Entry entry)
{
    Column *c = column(index);
    if (!c || c->kind == ListKind::None)
        return;
    // Other kinds append; text lists insert after any equal texts (upper_bound), so equal texts
    // keep their order of arrival.
    auto at = c->entries.end();
    if (c->sorted())
        at = std::upper_bound(c->entries.begin(), c->entries.end(), entry.text,
                              [](const QString &text, const Entry &e) { return model::filterTextLess(text, e.text); });
    const int position = int(at - c->entries.begin());
    // The text is only queued here; dropWidth() measures it when the width is asked for.
    c->unmeasured.push_back(entry.text);
    c->entries.insert(at, std::move(entry));
    // Keeps the selection on the same entry when something goes in at or before it: with the
    // selection at 2, an insert at 1 moves it to 3.
    if (c->selected >= position)
        ++c->selected;
    entriesChanged(index);
}

void CFilterHeaderCtrl::replaceEntryText(int index, const QString &text, qint32 value)
{
    Column *c = column(index);
    if (!c || c->kind == ListKind::None)
        return;
    // The old image is carried over, while remove-then-insert puts the new text at its sorted
    // place.
    int image = -1;
    for (const Entry &e : c->entries)
        if (e.value == value) {
            image = e.image;
            break;
        }
    // Removes every entry with this value and adds one back, so duplicates of a value collapse
    // into one.
    removeValue(index, value);
    insertEntry(index, {text, image, value});
}

void CFilterHeaderCtrl::removeEntry(int index, qint32 value)
{
    Column *c = column(index);
    if (!c)
        return;
    // Value 0 clears the whole list and resets its widths; any other value removes only its own
    // entries.
    if (value != 0) {
        removeValue(index, value);
        return;
    }
    c->entries.clear();
    c->selected = -1;
    c->widest = 0;
    c->dropWidth = 0;
    c->unmeasured.clear();
    entriesChanged(index);
}

void CFilterHeaderCtrl::removeValue(int index, qint32 value)
{
    Column *c = column(index);
    if (!c)
        return;
    // Walks backwards so that an erase does not shift entries still to be checked; the selection
    // follows each erase and is cleared when its entry goes.
    for (int i = int(c->entries.size()) - 1; i >= 0; --i) {
        if (c->entries[std::size_t(i)].value != value)
            continue;
        c->entries.erase(c->entries.begin() + i);
        if (c->selected == i)
            c->selected = -1;
        else if (c->selected > i)
            --c->selected;
    }
    entriesChanged(index);
}

void CFilterHeaderCtrl::entriesChanged(int index)
{
    Column *c = column(index);
    // A closed popup is only marked stale and is rebuilt at its next opening.
    c->filled = false;
    // An open list is refilled once the window has made all its changes.
    if (isOpen(index) && !c->refillPending) {
        c->refillPending = true;
        // Queued, so several changes made in one pass cause one refill, and the lambda checks
        // again that the list is still open when it runs.
        QMetaObject::invokeMethod(
            this,
            [this, index] {
                Column *open = column(index);
                open->refillPending = false;
                if (isOpen(index)) {
                    fillDropDown(index);
                    placeDropDown(index);
                }
            },
            Qt::QueuedConnection);
    }
    updateColumn(index);
}

void CFilterHeaderCtrl::selectEntry(int index, int position)
{
    Column *c = column(index);
    if (!c)
        return;
    // An out-of-range position clears the selection but keeps the button's text and image and
    // repaints nothing; neither path emits filterChanged, unlike chooseEntry.
    if (position < 0 || position >= int(c->entries.size())) {
        c->selected = -1;
        return;
    }
    const Entry &e = c->entries[std::size_t(position)];
    c->selected = position;
    c->buttonText = e.text;
    c->buttonImage = e.image;
    updateColumn(index);
}

// The selection if there is one; otherwise the first entry whose text and image match the button,
// or -1.
int CFilterHeaderCtrl::position(int index) const
{
    const Column *c = column(index);
    if (c->selected >= 0)
        return c->selected;
    for (std::size_t i = 0; i < c->entries.size(); ++i)
        if (c->entries[i].text == c->buttonText && c->entries[i].image == c->buttonImage)
            return int(i);
    return -1;
}

void CFilterHeaderCtrl::chooseEntry(int index, int position)
{
    Column *c = column(index);
    if (!c || position < 0 || position >= int(c->entries.size()))
        return;
    // A copy, so the emitted value and text stay valid even if a receiver changes the entries.
    const Entry e = c->entries[std::size_t(position)];
    c->selected = position;
    c->buttonText = e.text;
    c->buttonImage = e.image;
    if (isOpen(index))
        c->dropDown->hide();
    updateColumn(index);
    // Emitted even when the entry chosen is the one already selected.
    emit filterChanged(index, e.value, e.text);
}

// --- what the buttons hold ----------------------------------------------------------

QString CFilterHeaderCtrl::buttonText(int index) const
{
    const Column *c = column(index);
    return c ? c->buttonText : QString();
}

int CFilterHeaderCtrl::buttonImage(int index) const
{
    const Column *c = column(index);
    return c ? c->buttonImage : -1;
}

bool CFilterHeaderCtrl::buttonEnabled(int index) const
{
    const Column *c = column(index);
    return c && c->enabled();
}

int CFilterHeaderCtrl::entryCount(int index) const
{
    const Column *c = column(index);
    return c ? int(c->entries.size()) : 0;
}

QString CFilterHeaderCtrl::entryText(int index, int position) const
{
    const Column *c = column(index);
    return c && position >= 0 && position < int(c->entries.size()) ? c->entries[std::size_t(position)].text : QString();
}

qint32 CFilterHeaderCtrl::entryValue(int index, int position) const
{
    const Column *c = column(index);
    return c && position >= 0 && position < int(c->entries.size()) ? c->entries[std::size_t(position)].value : 0;
}

int CFilterHeaderCtrl::entryImage(int index, int position) const
{
    const Column *c = column(index);
    return c && position >= 0 && position < int(c->entries.size()) ? c->entries[std::size_t(position)].image : -1;
}

int CFilterHeaderCtrl::dropWidth(int index) const
{
    Column *c = column(index);
    if (!c)
        return 0;
    // Queued texts are measured only now, with the header's font; a 150-pixel widest text in a
    // text list at 96 dpi gives a drop width of 156.
    if (!c->unmeasured.empty()) {
        const QFontMetrics metrics(font());
        for (const QString &text : c->unmeasured) {
            const int width = metrics.horizontalAdvance(text);
            if (width > c->widest) {
                c->widest = width;
                c->dropWidth = width + scaled(c->imageList() ? kImageListPadding : kTextListPadding);
            }
        }
        c->unmeasured.clear();
    }
    return c->dropWidth;
}

QWidget *CFilterHeaderCtrl::dropDown(int index) const
{
    const Column *c = column(index);
    return c ? c->dropDown : nullptr;
}

bool CFilterHeaderCtrl::isOpen(int index) const
{
    const Column *c = column(index);
    return c && c->dropDown && c->dropDown->isVisible();
}

QRect CFilterHeaderCtrl::buttonRect(int index) const
{
    if (index < 0 || index >= count() || isSectionHidden(index))
        return {};
    // The filter row of a section in viewport coordinates; empty for a hidden or absent section.
    return {sectionViewportPosition(index), titleRowHeight(), sectionSize(index), filterRowHeight()};
}

// --- drop-downs ---------------------------------------------------------------------

void CFilterHeaderCtrl::toggleDropDown(int index)
{
    // A press on the button of the open list closes it; a column with fewer than two entries never
    // opens.
    if (isOpen(index)) {
        column(index)->dropDown->hide();
        return;
    }
    const Column *c = column(index);
    if (c && c->enabled())
        openDropDown(index);
}

void CFilterHeaderCtrl::openDropDown(int index)
{
    // At most one popup is open at a time.
    closeDropDowns();
    Column *c = column(index);
    fillDropDown(index);
    placeDropDown(index);
    c->dropDown->show();
    c->dropDown->raise();
    c->dropDown->list()->setFocus(Qt::PopupFocusReason);
    // When the list scrolls, the chosen entry is shown in the middle.
    if (QListWidgetItem *current = c->dropDown->list()->currentItem())
        c->dropDown->list()->scrollToItem(current, QAbstractItemView::PositionAtCenter);
    updateColumn(index);
}

void CFilterHeaderCtrl::closeDropDowns()
{
    for (int i = 0; i < kMaxColumns; ++i)
        if (isOpen(i))
            columns_[std::size_t(i)]->dropDown->hide();
}

void CFilterHeaderCtrl::fillDropDown(int index)
{
    Column *c = column(index);
    QListWidget *list = c->dropDown->list();
    // Items are rebuilt only when the entries changed since the last fill, but the current row is
    // set each time, so the list opens on the button's entry.
    if (!c->filled) {
        list->clear();
        // The icon size follows the first image; an image index out of range gives an item without
        // an icon.
        if (c->imageList() && !images_.isEmpty())
            list->setIconSize(images_.front().deviceIndependentSize().toSize());
        for (const Entry &e : c->entries) {
            auto *item = new QListWidgetItem(e.text);
            if (e.image >= 0 && e.image < images_.size())
                item->setIcon(QIcon(images_[e.image]));
            list->addItem(item);
        }
        c->filled = true;
    }
    list->setCurrentRow(position(index));
}

void CFilterHeaderCtrl::placeDropDown(int index)
{
    Column *c = column(index);
    QListWidget *list = c->dropDown->list();
    const int frame = 2 * (c->dropDown->lineWidth() + 1);
    // An empty list still gets one row of height.
    const int rows = std::max(1, list->count());
    const int rowHeight = std::max(1, list->sizeHintForRow(0));
    // The list is capped at the drop height less the filter row and frame, but never below one
    // row: at 96 dpi with 20-pixel rows the cap is 200 − 20 − 4 = 176, so 8 rows fit and a ninth
    // brings the scroll bar.
    const int maxListHeight = std::max(rowHeight, scaled(kDropDownHeight) - filterRowHeight() - frame);
    const bool scrolls = rows * rowHeight > maxListHeight;
    const int listHeight = scrolls ? maxListHeight : rows * rowHeight;
    // The drop width is that of the texts; the popup adds its frame, the item
    // margins and the scroll bar, so that no text is cut.
    const int itemMargins = 2 * (style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, list) + 1);
    const int scrollBar = scrolls ? list->verticalScrollBar()->sizeHint().width() : 0;
    // Never narrower than the column's section.
    const int width = std::max(sectionSize(index), dropWidth(index) + itemMargins + scrollBar + frame);

    QPoint topLeft =
        viewport()->mapToGlobal(QPoint(sectionViewportPosition(index), titleRowHeight() + filterRowHeight()));
    QSize size(width, listHeight + frame);
    if (const QScreen *screen = this->screen()) {
        const QRect area = screen->availableGeometry();
        // If the popup would run past the screen's bottom, it opens upward, with its bottom at the
        // top of the filter row.
        if (topLeft.y() + size.height() > area.bottom() + 1)
            topLeft.setY(viewport()->mapToGlobal(QPoint(0, titleRowHeight())).y() - size.height());
        // Kept on the screen horizontally; a popup wider than the screen is pinned to the left
        // edge.
        topLeft.setX(std::clamp(topLeft.x(), area.left(), std::max(area.left(), area.right() + 1 - size.width())));
    }
    c->dropDown->setGeometry(QRect(topLeft, size));
}

void CFilterHeaderCtrl::placeOpenDropDowns()
{
    for (int i = 0; i < kMaxColumns; ++i)
        if (isOpen(i))
            placeDropDown(i);
}

// Hover is worked out again from the pointer, because the open popup took the mouse moves; the
// repaint drops the pressed look.
void CFilterHeaderCtrl::dropDownHidden(int index)
{
    updateColumn(index);
    const QPoint at = viewport()->mapFromGlobal(QCursor::pos());
    if (viewport()->rect().contains(at))
        setHover(logicalIndexAt(at.x()), inFilterRow(at));
    else
        setHover(-1, false);
}

// --- mouse --------------------------------------------------------------------------

bool CFilterHeaderCtrl::inFilterRow(QPoint pos) const
{
    // Everything from the title row's height downward counts as the filter row.
    return pos.y() >= titleRowHeight();
}

// True when x is within the style's grip margin of a resizable edge: the right edge of the section
// under x, or its left edge when the nearest visible section before it is resizable.
bool CFilterHeaderCtrl::onDivider(int x) const
{
    const int logical = logicalIndexAt(x);
    if (logical < 0)
        return false;
    const int grip = style()->pixelMetric(QStyle::PM_HeaderGripMargin, nullptr, this);
    const int left = sectionViewportPosition(logical);
    const int right = left + sectionSize(logical);
    if (right - x <= grip && sectionResizeMode(logical) == Interactive)
        return true;
    if (x - left < grip) {
        const int visual = visualIndex(logical);
        for (int v = visual - 1; v >= 0; --v) {
            const int previous = logicalIndex(v);
            if (!isSectionHidden(previous))
                return sectionResizeMode(previous) == Interactive;
        }
    }
    return false;
}

int CFilterHeaderCtrl::filterButtonAt(QPoint pos) const
{
    if (!inFilterRow(pos) || onDivider(pos.x()))
        return -1;
    const int logical = logicalIndexAt(pos.x());
    const Column *c = column(logical);
    return c && c->hasList() ? logical : -1;
}

void CFilterHeaderCtrl::mousePressEvent(QMouseEvent *event)
{
    const QPoint pos = event->position().toPoint();
    // The filter row never sorts; only its dividers resize.
    if (event->button() == Qt::LeftButton && inFilterRow(pos) && !onDivider(pos.x())) {
        // Remembered so the matching release is swallowed too and never reaches QHeaderView as a
        // sort click.
        pressInFilterRow_ = true;
        const int index = filterButtonAt(pos);
        if (index >= 0)
            toggleDropDown(index);
        event->accept();
        return;
    }
    pressInFilterRow_ = false;
    QHeaderView::mousePressEvent(event);
}

void CFilterHeaderCtrl::mouseReleaseEvent(QMouseEvent *event)
{
    if (pressInFilterRow_ && event->button() == Qt::LeftButton) {
        pressInFilterRow_ = false;
        event->accept();
        return;
    }
    QHeaderView::mouseReleaseEvent(event);
}

void CFilterHeaderCtrl::mouseDoubleClickEvent(QMouseEvent *event)
{
    const QPoint pos = event->position().toPoint();
    if (event->button() == Qt::LeftButton && inFilterRow(pos) && !onDivider(pos.x())) {
        // A double click in the filter row counts as another press and toggles the list; it never
        // reaches the header's double-click handling.
        mousePressEvent(event);
        return;
    }
    QHeaderView::mouseDoubleClickEvent(event);
}

void CFilterHeaderCtrl::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint pos = event->position().toPoint();
    setHover(logicalIndexAt(pos.x()), inFilterRow(pos));
    QHeaderView::mouseMoveEvent(event);
}

void CFilterHeaderCtrl::leaveEvent(QEvent *event)
{
    setHover(-1, false);
    QHeaderView::leaveEvent(event);
}

bool CFilterHeaderCtrl::viewportEvent(QEvent *event)
{
    // Either leave event clears the hover, whichever one the viewport receives.
    if (event->type() == QEvent::Leave || event->type() == QEvent::HoverLeave)
        setHover(-1, false);
    // An ordinary header hands the wheel to its view; over an enabled filter
    // button it steps through the choices instead.
    if (event->type() == QEvent::Wheel) {
        auto *wheel = static_cast<QWheelEvent *>(event);
        const Column *c = column(filterButtonAt(wheel->position().toPoint()));
        if (c && c->enabled()) {
            // Returning true keeps the event from the base class and from the view.
            wheelEvent(wheel);
            return true;
        }
        // Leaving an enabled button resets the sum, so part of a notch does not carry over to
        // another button.
        wheelColumn_ = -1;
        wheelRemainder_ = 0;
    }
    return QHeaderView::viewportEvent(event);
}

void CFilterHeaderCtrl::wheelEvent(QWheelEvent *event)
{
    const int index = filterButtonAt(event->position().toPoint());
    const Column *c = column(index);
    if (!c || !c->enabled()) {
        wheelColumn_ = -1;
        wheelRemainder_ = 0;
        QHeaderView::wheelEvent(event);
        return;
    }
    event->accept();
    // Moving to another column starts the sum again.
    if (wheelColumn_ != index) {
        wheelColumn_ = index;
        wheelRemainder_ = 0;
    }
    wheelRemainder_ += event->angleDelta().y();
    const int last = int(c->entries.size()) - 1;
    // Each full notch steps one entry: deltas of 60, 60 and 60 step once and leave 60 for the next
    // event.
    while (wheelRemainder_ >= kWheelNotch || wheelRemainder_ <= -kWheelNotch) {
        const bool forward = wheelRemainder_ > 0;
        wheelRemainder_ -= forward ? kWheelNotch : -kWheelNotch;
        // Forward towards the first entry, backward towards the last.
        const int from = position(index);
        // With nothing matched the first step goes to entry 0; steps stop at either end, and
        // chooseEntry runs only on a real move, so no signal fires at an end.
        const int to = from < 0 ? 0 : std::clamp(from + (forward ? -1 : 1), 0, last);
        if (to != from)
            chooseEntry(index, to);
    }
}

void CFilterHeaderCtrl::setHover(int index, bool filterPart)
{
    // A point over no section cannot be in a filter part.
    if (index < 0)
        filterPart = false;
    if (index == hoverColumn_ && filterPart == hoverFilter_)
        return;
    const int old = hoverColumn_;
    hoverColumn_ = index;
    hoverFilter_ = filterPart;
    // Repaints the old and the new column; updateColumn ignores -1.
    updateColumn(old);
    if (index != old)
        updateColumn(index);
}

void CFilterHeaderCtrl::updateColumn(int index)
{
    if (index < 0 || index >= count())
        return;
    // Repaints the full height of the section, title and filter rows alike.
    viewport()->update(QRect(sectionViewportPosition(index), 0, sectionSize(index), viewport()->height()));
}

// --- painting -----------------------------------------------------------------------

QPixmap CFilterHeaderCtrl::image(int index, bool enabled) const
{
    if (index < 0 || index >= images_.size())
        return {};
    if (enabled)
        return images_[index];
    const QPixmap &source = images_[index];
    // The disabled look comes from QIcon's Disabled mode, at the source's size and pixel ratio.
    return QIcon(source).pixmap(source.deviceIndependentSize().toSize(), source.devicePixelRatio(), QIcon::Disabled);
}

void CFilterHeaderCtrl::paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const
{
    if (!rect.isValid())
        return;
    const Column *c = column(logicalIndex);
    // The title takes the top titleRowHeight pixels and the button the rest; a section no taller
    // than the title gets no button.
    const int titleHeight = titleRowHeight();
    const QRect titleRect(rect.left(), rect.top(), rect.width(), std::min(titleHeight, rect.height()));
    const QRect buttonArea(rect.left(), rect.top() + titleHeight, rect.width(), rect.height() - titleHeight);

    // The title, as an ordinary header item.
    QStyleOptionHeader title;
    initStyleOption(&title);
    initStyleOptionForIndex(&title, logicalIndex);
    title.rect = titleRect;
    // Hover is decided here rather than by the style: the title lights only while the pointer is
    // in the title row.
    title.state &= ~QStyle::State_MouseOver;
    if (logicalIndex == hoverColumn_ && !hoverFilter_ && isEnabled())
        title.state |= QStyle::State_MouseOver;
    // Only the sorted section shows an indicator.
    if (!isSortIndicatorShown() || sortIndicatorSection() != logicalIndex)
        title.sortIndicator = QStyleOptionHeader::None;
    // A title image replaces the text and is centred.
    if (c && c->titleImage >= 0) {
        title.text.clear();
        title.icon = QIcon(image(c->titleImage, true));
        title.iconAlignment = Qt::AlignCenter;
    }
    if (title.sortIndicator != QStyleOptionHeader::None)  // up for ascending
        title.sortIndicator =
            sortIndicatorOrder() == Qt::AscendingOrder ? QStyleOptionHeader::SortUp : QStyleOptionHeader::SortDown;
    // The style restores the clip it found, which leaves nothing to paint
    // when there was none.
    painter->save();
    style()->drawControl(QStyle::CE_Header, &title, painter, this);
    painter->restore();
    // A light highlight over the hovered title, on top of whatever the style painted.
    if (title.state & QStyle::State_MouseOver) {
        QColor tint = palette().color(QPalette::Highlight);
        tint.setAlpha(40);
        painter->fillRect(titleRect, tint);
    }

    // The filter button below it: the field of a drop-down, white while it
    // can be opened, tinted when hot or pressed.
    if (buttonArea.height() > 0) {
        const bool hasList = c && c->hasList();
        const bool enabled = hasList && c->enabled() && isEnabled();
        const bool pressed = hasList && isOpen(logicalIndex);
        const bool hot = enabled && logicalIndex == hoverColumn_ && hoverFilter_;
        const QColor highlight = palette().color(QPalette::Highlight);
        const QColor base = palette().color(QPalette::Base);
        // The Window colour for a button that cannot open, Base for one that can; pressed goes 30%
        // and hot 15% of the way from Base to Highlight.
        QColor fill = enabled ? base : palette().color(QPalette::Window);
        if (pressed)
            fill = mixed(base, highlight, 0.30);
        else if (hot)
            fill = mixed(base, highlight, 0.15);
        painter->fillRect(buttonArea, fill);
        if (pressed || hot) {
            painter->save();
            painter->setPen(highlight);
            // Shrunk so the outline stays inside the area and clear of the divider at the right
            // edge.
            painter->drawRect(buttonArea.adjusted(0, 0, -2, -1));
            painter->restore();
        }

        if (hasList) {
            QRect content = buttonArea;
            const int arrowWidth = scaled(kArrowWidth);
            const QPixmap shown = image(c->buttonImage, enabled);
            const int imageWidth = shown.isNull() ? 0 : int(shown.deviceIndependentSize().width());
            // An image button keeps its arrow only while the image fits beside it.
            bool arrow = buttonArea.width() >= scaled(kArrowMinButtonWidth);
            if (c->imageList() && buttonArea.width() < imageWidth + arrowWidth)
                arrow = false;
            const QColor ink = palette().color(enabled ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText);
            if (arrow) {
                const QRect arrowRect(buttonArea.right() + 1 - arrowWidth, buttonArea.top(), arrowWidth,
                                      buttonArea.height());
                drawDropArrow(painter, arrowRect, ink);
                content.setRight(arrowRect.left() - 1);
            }
            painter->save();
            // Clipped so that the text or image never spills into the arrow or a neighbouring
            // section.
            painter->setClipRect(content.intersected(rect));
            if (c->imageList()) {
                if (!shown.isNull()) {
                    const QSize size = shown.deviceIndependentSize().toSize();
                    const QRect target = QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size, content);
                    painter->drawPixmap(target, shown);
                }
            } else {
                // The text is inset 3 pixels at 96 dpi on each side and elided at the right when
                // it is too long.
                const QRect textRect = content.adjusted(scaled(kTextInset), 0, -scaled(kTextInset), 0);
                const QFontMetrics metrics(font());
                painter->setFont(font());
                painter->setPen(ink);
                painter->drawText(textRect, int(Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine),
                                  metrics.elidedText(c->buttonText, Qt::ElideRight, textRect.width()));
            }
            painter->restore();
        }
    }

    painter->save();
    painter->setPen(kDividerColour);
    // A light divider at each section's right edge, through both rows.
    painter->drawLine(rect.right(), rect.top(), rect.right(), rect.bottom());
    painter->restore();
}

}  // namespace upl::devices
