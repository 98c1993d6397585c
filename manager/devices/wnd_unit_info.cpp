/*
 * A non-modal dialog that lists the devices in a DeviceListView over a DeviceListModel, with a
 * filtering header, a serial search box, a device counter and two buttons. A timer calls refresh,
 * which matches the model's row count to the document's visible count, or redraws when the cached
 * rows changed. Column widths stay between a measured minimum and maximum. Only widths left by the
 * operator's divider drags are saved; the others fit themselves to their content. Filter choices
 * in the header come from fixed lists, from the document's distinct values, profiles and hubs. A
 * change of choice is applied to the document and followed by a refresh. Settings restore the
 * widths and the window rectangle, and an earlier settings layout is migrated away once read.
 */
#include "devices/wnd_unit_info.h"

#include "devices/cell_delegate.h"
#include "devices/device_commands.h"
#include "devices/dlg_export_unit.h"
#include "devices/dlg_import_unit.h"
#include "devices/filter_header.h"
#include "devices/progress_delegate.h"
#include "devices/state_images.h"
#include "devices/unit_info_model.h"

#include "shell/help.h"
#include "shell/settings.h"
#include "shell/window_placement.h"

#include "model/device_columns.h"
#include "model/device_filter_choices.h"
#include "model/document.h"
#include "model/window_messages.h"

#include <QContextMenuEvent>
#include <QEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollBar>
#include <QSettings>

#include <algorithm>
#include <limits>
#include <optional>

namespace upl::devices {

namespace col = model::device_column;
using model::kDeviceColumns;

namespace {

// The settings group of this window; key() prefixes setting names with it.
constexpr char kSection[] = "UnitInfo";
constexpr char kExportColumns[] = "UnitInfo/Export/Columns";
constexpr char kExportFile[] = "UnitInfo/Export/File";
// Serials are searched as nine digits; the search box takes no more.
constexpr int kSearchDigits = 9;
// Columns whose filter lists follow the document's distinct values.
constexpr int kDistinctColumns[] = {col::Serial, col::Target,  col::AppName, col::AppVersion,
                                    col::System, col::Runtime, col::Monitor};

QString key(const char *name)
{
    // For example, key("wnd_col1") gives "UnitInfo/wnd_col1".
    return QString::fromLatin1(kSection) + QLatin1Char('/') + QLatin1StringView(name);
}

CFilterHeaderCtrl::ListKind listKindOf(model::ColumnFilterKind kind)
{
    switch (kind) {
    case model::ColumnFilterKind::Image: return CFilterHeaderCtrl::ListKind::Image;
    case model::ColumnFilterKind::Text: return CFilterHeaderCtrl::ListKind::Text;
    case model::ColumnFilterKind::TextUnsorted: return CFilterHeaderCtrl::ListKind::TextUnsorted;
    case model::ColumnFilterKind::None: break;
    }
    return CFilterHeaderCtrl::ListKind::None;
}

bool isImageColumn(int column)
{
    return kDeviceColumns[std::size_t(column)].filterKind == model::ColumnFilterKind::Image;
}

template <typename Choices>
void addChoices(CFilterHeaderCtrl &header, int column, const Choices &choices)
{
    for (const auto &choice : choices) {
        if (isImageColumn(column))
            header.addImageEntry(column, choice.text, choice.image, choice.value);
        else
            header.addTextEntry(column, choice.text, choice.value);
    }
}

}  // namespace

CWndUnitInfo::CWndUnitInfo(model::CUPLManagerDoc &doc, QWidget *owner)
    : QDialog(owner),
      doc_(doc),
      view_(new DeviceListView(this)),
      model_(new DeviceListModel(doc, this)),
      header_(new CFilterHeaderCtrl(view_)),
      progress_(new ProgressDelegate(view_)),
      search_(new QLineEdit(this)),
      counter_(new QLabel(this)),
      bookmarks_(new QPushButton(QStringLiteral("Bookmarks"), this)),
      close_(new QPushButton(QStringLiteral("Close"), this)),
      commands_(new DeviceCommands(doc, this, [this] { redraw(); }))
{
    setObjectName(QStringLiteral("devicesWindow"));
    setWindowTitle(QStringLiteral("Device information"));
    setModal(false);
    setSizeGripEnabled(true);
    setMinimumSize(kMinimumWidth, kMinimumHeight);
    shell::enableHelpKey(this, shell::help::kDevices);

    // Neither button is a default button: Enter belongs to the search.
    for (QPushButton *button : {bookmarks_, close_}) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }
    connect(close_, &QPushButton::clicked, this, &QWidget::hide);
    connect(bookmarks_, &QPushButton::clicked, this, &CWndUnitInfo::onBookmarks);

    // The images depend on the screen's DPI and are shared by the model's cells and the header.
    imageSize_ = stateImageSize(logicalDpiY());
    images_ = stateImages(imageSize_);
    model_->setImages(images_);

    // The list.
    view_->setObjectName(QStringLiteral("deviceList"));
    view_->setHorizontalHeader(header_);
    view_->setDeviceModel(model_);
    view_->setSelectionBehavior(QAbstractItemView::SelectRows);
    view_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    view_->setShowGrid(false);
    view_->setWordWrap(false);
    view_->setSortingEnabled(false);
    view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view_->setIconSize(QSize(imageSize_, imageSize_));
    view_->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    view_->verticalHeader()->hide();
    view_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Each row is tall enough for both a line of text and a state image with a little padding.
    view_->verticalHeader()->setDefaultSectionSize(
        qMax(view_->fontMetrics().height() + scaled(4), imageSize_ + scaled(2)));
    view_->setItemDelegate(new CellDelegate(view_));
    view_->setItemDelegateForColumn(col::Progress, progress_);
    // The device commands: the context menu of the list, a click in the
    // bookmark column, a double click elsewhere.
    view_->viewport()->installEventFilter(this);
    connect(view_, &QAbstractItemView::clicked, this, &CWndUnitInfo::onCellClicked);
    connect(view_, &QAbstractItemView::doubleClicked, this, &CWndUnitInfo::onCellDoubleClicked);

    header_->setImages(images_);
    // Every column first gets its filter list kind and no title image.
    for (int c = 0; c < kColumns; ++c) {
        header_->setColumnKind(c, listKindOf(kDeviceColumns[std::size_t(c)].filterKind));
        header_->setTitleImage(c, -1);
    }
    // The image columns are titled by what they show.
    header_->setTitleImage(col::Bookmark, state_image::BookmarkAny);
    header_->setTitleImage(col::State, state_image::UpToDate);
    header_->setSectionsClickable(true);
    header_->setSectionsMovable(false);
    header_->setHighlightSections(false);
    header_->setStretchLastSection(false);
    header_->setSectionResizeMode(QHeaderView::Interactive);
    header_->setMinimumSectionSize(1);

    // The bottom row.
    search_->setObjectName(QStringLiteral("search"));
    search_->setMaxLength(kSearchDigits);
    search_->setPlaceholderText(QStringLiteral("Search"));
    counter_->setObjectName(QStringLiteral("counter"));
    counter_->setText(QStringLiteral("Devices: 0"));
    counter_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    searchWidth_ =
        qMax(scaled(100), search_->fontMetrics().horizontalAdvance(QStringLiteral("999999999")) + scaled(16));
    counterWidth_ = counter_->fontMetrics().horizontalAdvance(QStringLiteral("Devices: 1000000")) + scaled(8);
    connect(search_, &QLineEdit::textChanged, this, &CWndUnitInfo::search);
    connect(search_, &QLineEdit::returnPressed, this, &CWndUnitInfo::search);

    auto settings = shell::openSettings();
    // The presence of the old first-column key marks settings in the earlier layout; its width
    // names are read instead.
    const bool legacy = settings->contains(key("wnd_col1"));
    // The order matters: measureColumns discards saved widths above the measured maximum, and
    // setUpColumns applies what is left.
    readColumnWidths(*settings, legacy);
    measureColumns();
    setUpColumns();
    // This is connected only after the initial sizes are set, though setUpColumns also guards them
    // with adjustingWidth_.
    connect(header_, &QHeaderView::sectionResized, this, &CWndUnitInfo::onSectionResized);
    connect(header_, &QHeaderView::sectionClicked, this, &CWndUnitInfo::onSectionClicked);
    connect(header_, &CFilterHeaderCtrl::filterChanged, this, &CWndUnitInfo::onFilterChanged);
    header_->viewport()->installEventFilter(this);

    bookmarks_->setEnabled(doc_.bookmarksAvailable());
    setUpFilters();

    restoreRectangle(*settings);
    showSortIndicator();
    // The rectangle is restored before the earlier layout is removed from the settings.
    if (legacy)
        migrate(*settings);
    settings.reset();

    timer_.setInterval(kRefreshMs);
    connect(&timer_, &QTimer::timeout, this, &CWndUnitInfo::refresh);
    timer_.start();
    layoutControls();
    // The window starts hidden; the timer keeps it current meanwhile.
    hide();
}

CWndUnitInfo::~CWndUnitInfo()
{
    timer_.stop();
    // The widths and rectangle are written on destruction, in the new setting names.
    saveLayout();
}

int CWndUnitInfo::scaled(int pixels) const
{
    // This scales pixel sizes from 96 DPI: at 144 DPI scaled(4) is 6.
    return pixels * logicalDpiY() / 96;
}

QString CWndUnitInfo::counterText() const
{
    return counter_->text();
}

qint64 CWndUnitInfo::cacheFirst() const
{
    return model_->cacheFirst();
}

const std::vector<quint32> &CWndUnitInfo::cacheSerials() const
{
    return model_->cacheSerials();
}

// --- settings -----------------------------------------------------------

void CWndUnitInfo::readColumnWidths(QSettings &settings, bool legacy)
{
    for (int c = 0; c < kColumns; ++c) {
        const model::DeviceColumnInfo &info = kDeviceColumns[std::size_t(c)];
        const char *name = legacy ? info.legacySetting : info.widthSetting;
        // The state column has no width of its own; the earlier layout knew
        // neither the bookmark nor the runtime and monitor columns.
        savedWidth_[std::size_t(c)] = (c == col::State || !name) ? -1 : shell::readInt(settings, key(name), -1);
    }
}

void CWndUnitInfo::measureColumns()
{
    const QFontMetrics metrics(header_->font());
    // The header margin counts on both sides of the title.
    const int margins = 2 * header_->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header_);
    for (int c = 0; c < kColumns; ++c) {
        const model::DeviceColumnInfo &info = kDeviceColumns[std::size_t(c)];
        const int minimum = info.measureTitle
                                ? metrics.horizontalAdvance(QString::fromLatin1(info.measureTitle)) + margins
                                : imageSize_ + scaled(4);
        minWidth_[std::size_t(c)] = minimum;
        // The maximum is a fixed multiple of the minimum set by the column table.
        maxWidth_[std::size_t(c)] = minimum * info.maxFactor;
        // A width beyond the maximum is not the operator's: the column fits itself.
        if (savedWidth_[std::size_t(c)] > maxWidth_[std::size_t(c)])
            savedWidth_[std::size_t(c)] = -1;
    }
}

void CWndUnitInfo::setUpColumns()
{
    // The flag stops onSectionResized from clamping or recording these resizes.
    adjustingWidth_ = true;
    for (int c = 0; c < kColumns; ++c)
        header_->resizeSection(c, qMax(savedWidth_[std::size_t(c)], minWidth_[std::size_t(c)]));
    adjustingWidth_ = false;
}

void CWndUnitInfo::restoreRectangle(QSettings &settings)
{
    shell::restoreToolWindowRectangle(*this, settings, QString::fromLatin1(kSection), kMinimumWidth, kDefaultWidth,
                                      kDefaultHeight);
}

void CWndUnitInfo::migrate(QSettings &settings)
{
    // The earlier layout goes; the export settings stay.
    const QVariant columns = settings.value(QString::fromLatin1(kExportColumns));
    const QVariant file = settings.value(QString::fromLatin1(kExportFile));
    // The whole section is removed, export keys included, so these are read first and written back
    // after.
    settings.remove(QString::fromLatin1(kSection));
    if (columns.isValid())
        settings.setValue(QString::fromLatin1(kExportColumns), columns);
    if (file.isValid())
        settings.setValue(QString::fromLatin1(kExportFile), file);
    settings.sync();
}

// Only columns with a new width setting are written, including -1 for columns that fit themselves.
// The position comes from the frame and the size from the client area.
void CWndUnitInfo::saveLayout()
{
    auto settings = shell::openSettings();
    for (int c = 0; c < kColumns; ++c) {
        const char *name = kDeviceColumns[std::size_t(c)].widthSetting;
        if (name)
            settings->setValue(key(name), savedWidth_[std::size_t(c)]);
    }
    const QRect frame = frameGeometry();
    settings->setValue(key("wnd_pos_x"), frame.x());
    settings->setValue(key("wnd_pos_y"), frame.y());
    settings->setValue(key("wnd_width"), width());
    settings->setValue(key("wnd_height"), height());
    settings->sync();
}

// --- layout ---------------------------------------------------------------

void CWndUnitInfo::layoutControls()
{
    const int W = width();
    const int H = height();
    const int m = scaled(5);
    const int h = scaled(23);
    const int b = scaled(75);
    // At 96 DPI the margin is 5 and the bottom row 23 high. The list then fills all but the bottom
    // 38 pixels, and the bottom row starts 28 pixels above the bottom edge.
    view_->setGeometry(m, m, W - 2 * m, H - (h + m) - 2 * m);
    const int y = H - (h + m);
    search_->setGeometry(m, y, searchWidth_, h);
    counter_->setGeometry(searchWidth_ + 2 * m, y, counterWidth_, h);
    bookmarks_->setGeometry(3 * m + searchWidth_ + counterWidth_, y, b, h);
    // The Close button is kept at the right edge; the other controls sit left to right.
    close_->setGeometry(W - b - m, y, b, h);
}

void CWndUnitInfo::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    layoutControls();
}

// --- keys and messages ------------------------------------------------------

void CWndUnitInfo::keyPressEvent(QKeyEvent *event)
{
    // Enter searches and never closes; Escape only hides (QDialog's reject).
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Return in the search box has already run search through returnPressed, so it is not run
        // twice.
        if (focusWidget() != search_)  // the search box searched already
            search();
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

bool CWndUnitInfo::event(QEvent *event)
{
    // Profile messages carry the kind of change in wParam and the profile id in lParam. Columns
    // are refitted since the filter texts may have changed.
    if (event->type() == model::windowMessageType(model::WindowMessage::UpdateProfile)) {
        const auto *message = static_cast<model::WindowMessageEvent *>(event);
        updateProfileChoices(message->wParam(), message->lParam());
        autoFit();
        return true;
    }
    if (event->type() == model::windowMessageType(model::WindowMessage::UpdateMux)) {
        rebuildHubChoices();
        autoFit();
        return true;
    }
    return QDialog::event(event);
}

bool CWndUnitInfo::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == view_->viewport() && event->type() == QEvent::ContextMenu) {
        const auto *menuEvent = static_cast<QContextMenuEvent *>(event);
        // The menu acts on the selected rows, not on the row under the mouse.
        commands_->showMenu(menuEvent->globalPos(), selectedRows());
        return true;
    }
    // A divider drag of the operator: the widths it leaves become the
    // columns' saved widths when the button is let go.
    if (watched == header_->viewport()) {
        if (event->type() == QEvent::MouseButtonPress) {
            // Any press on the header starts tracking, and only columns resized before the release
            // are recorded. The release stores their widths after clamping.
            dividerDrag_ = true;
            draggedColumn_.fill(false);
        } else if (event->type() == QEvent::MouseButtonRelease && dividerDrag_) {
            dividerDrag_ = false;
            for (int c = 0; c < kColumns; ++c)
                if (draggedColumn_[std::size_t(c)])
                    savedWidth_[std::size_t(c)] = header_->sectionSize(c);
            draggedColumn_.fill(false);
        }
    }
    // Events are not consumed, so the header still does its own resizing.
    return QDialog::eventFilter(watched, event);
}

// --- columns --------------------------------------------------------------------

void CWndUnitInfo::onSectionResized(int column, int, int newSize)
{
    if (column < 0 || column >= kColumns || adjustingWidth_)
        return;
    // A resize past a column's limits is undone at once. The nested sectionResized from the second
    // resize returns early under adjustingWidth_.
    const int clamped = qBound(minWidth_[std::size_t(column)], newSize, maxWidth_[std::size_t(column)]);
    if (clamped != newSize) {
        adjustingWidth_ = true;
        header_->resizeSection(column, clamped);
        adjustingWidth_ = false;
    }
    // Resizes made by autoFit during a press are not taken as the operator's.
    if (dividerDrag_ && !programResize_)
        draggedColumn_[std::size_t(column)] = true;
}

// Only columns from Serial to Hub that allow fitting and have no saved width are resized; widths
// the operator chose stay.
void CWndUnitInfo::autoFit()
{
    const QFontMetrics metrics(view_->font());
    const QFontMetrics buttonMetrics(header_->font());
    // A filter button's text with its insets, the drop arrow and a little room.
    const int buttonExtra = scaled(3) * 2 + scaled(16) + scaled(4);
    for (int c = col::Serial; c <= col::Hub; ++c) {
        if (!kDeviceColumns[std::size_t(c)].autoFit || savedWidth_[std::size_t(c)] != -1)
            continue;
        // Wide enough for the longest text, and for the filter's current
        // choice, so that the button never hides what the list is filtered by.
        const int width = std::max({metrics.horizontalAdvance(doc_.longestText(c)) + 12,
                                    buttonMetrics.horizontalAdvance(header_->buttonText(c)) + buttonExtra,
                                    minWidth_[std::size_t(c)]});
        if (width != header_->sectionSize(c)) {
            programResize_ = true;
            header_->resizeSection(c, width);  // clamped by onSectionResized
            programResize_ = false;
        }
    }
}

// --- refresh, sort, search ----------------------------------------------------

void CWndUnitInfo::redraw()
{
    view_->viewport()->update();
}

void CWndUnitInfo::refresh()
{
    const std::size_t n = doc_.visibleCount();
    bookmarks_->setEnabled(doc_.bookmarksAvailable());
    // With an unchanged count, the document checks the cached serials and only then asks for a
    // redraw and refit.
    if (n == std::size_t(model_->rowCount())) {
        if (doc_.changedCheck(model_->cacheSerials())) {
            redraw();
            autoFit();
        }
        return;
    }
    // Counts beyond the int range are capped, since the model counts rows in int.
    model_->setRows(int(qMin<std::size_t>(n, std::size_t(std::numeric_limits<int>::max()))));
    redraw();
    // Distinct lists are rebuilt only where the document reports new values.
    rebuildDistinctChoices(false);
    autoFit();
    counter_->setText(QStringLiteral("Devices: %1").arg(n));
}

void CWndUnitInfo::onSectionClicked(int column)
{
    if (column < 0 || column >= kColumns)
        return;
    doc_.setSortColumn(column);  // the progress column is refused there
    showSortIndicator();
    // The new order changes what each row holds, so the count and rows are checked again.
    refresh();
    redraw();
}

void CWndUnitInfo::showSortIndicator()
{
    header_->setSortIndicatorShown(true);
    // A direction of 1 is shown as ascending; anything else as descending.
    header_->setSortIndicator(doc_.sortColumn(), doc_.sortDirection() == 1 ? Qt::AscendingOrder : Qt::DescendingOrder);
}

void CWndUnitInfo::search()
{
    // The digits typed so far are the leading digits of a nine-digit serial.
    QString text = search_->text();
    qint64 factor = 1;
    // For example, "123" becomes "123000000" with factor 1,000,000. Serials 123000000 to 123999999
    // then all divide down to 123.
    while (text.size() < kSearchDigits) {
        text.append(QLatin1Char('0'));
        factor *= 10;
    }
    qint64 p = 0;
    for (QChar ch : text) {
        // Parsing stops at the first non-digit, keeping the digits before it.
        if (!ch.isDigit() || ch.digitValue() < 0 || ch.digitValue() > 9)
            break;
        p = p * 10 + ch.digitValue();
    }
    // An empty box, a leading non-digit or all zeros searches nothing.
    if (p == 0)
        return;
    // The rows must be the document's rows now.
    if (doc_.visibleCount() != std::size_t(model_->rowCount()))
        refresh();
    qint64 first = -1;
    // When halving cannot decide, the document's own pass over the rows is asked for the first
    // match of p and factor.
    if (const std::optional<qint64> found = firstRowInSerialOrder(p / factor, factor)) {
        first = *found;
    } else {
        const std::vector<qint64> argument{p, factor};
        std::vector<quint32> rows;
        if (doc_.collectSerials(3, &argument, rows, 0, 1) == model::collect_result::Done && !rows.empty())
            first = rows.front();
    }
    // A row the model does not have, or no match, leaves the selection as it is.
    if (first < 0 || first >= model_->rowCount())
        return;
    const int row = int(first);
    const QModelIndex index = model_->index(row, col::Serial);
    // The found row becomes the only selection and is scrolled into view.
    view_->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    view_->scrollTo(index);
}

// Returns a row, -1 for no match, or nothing when the list is not sorted by serial or shifted
// during the search, so the caller falls back to the document's pass.
std::optional<qint64> CWndUnitInfo::firstRowInSerialOrder(qint64 wanted, qint64 factor) const
{
    // Sorted by serial, the matches are one run of rows: its first row is
    // found by halving, without a pass over a list of a million rows.
    if (doc_.sortColumn() != col::Serial)
        return std::nullopt;
    const bool ascending = doc_.sortDirection() == 1;
    const auto keyAt = [&](qint64 row) -> std::optional<qint64> {
        const std::vector<quint32> serials = doc_.visibleSerials(row, row);
        if (serials.empty())
            return std::nullopt;
        return qint64(serials.front()) / factor;
    };
    qint64 low = 0;
    qint64 high = qint64(doc_.visibleCount());
    while (low < high) {
        const qint64 middle = low + (high - low) / 2;
        const std::optional<qint64> key = keyAt(middle);
        if (!key)
            return std::nullopt;  // the list shrank meanwhile: ask for the rows
        // This finds the first row whose key is not before the wanted one in the sort order.
        // Ascending keys 121, 123, 123, 125 with wanted 123 give row 1.
        if (ascending ? *key >= wanted : *key <= wanted)
            high = middle;
        else
            low = middle + 1;
    }
    // When low reaches the row count, keyAt finds nothing and the result is no match.
    const std::optional<qint64> key = keyAt(low);
    if (!key || *key != wanted)
        return qint64(-1);  // no match
    // Devices that came or went meanwhile may have moved the run: then the
    // document's own pass decides.
    if (low > 0 && keyAt(low - 1) == wanted)
        return std::nullopt;
    return low;
}

// --- commands ---------------------------------------------------------------------

void CWndUnitInfo::setConnected(bool connected)
{
    commands_->setConnected(connected);
}

bool CWndUnitInfo::connected() const
{
    return commands_->connected();
}

bool CWndUnitInfo::commandRunning() const
{
    return commands_->busy();
}

std::vector<qint64> CWndUnitInfo::selectedRows() const
{
    std::vector<qint64> rows;
    // The selection as ranges: a million selected rows need no list of
    // indexes of every cell.
    for (const QItemSelectionRange &range : view_->selectionModel()->selection())
        for (int row = range.top(); row <= range.bottom(); ++row)
            rows.push_back(row);
    // Ranges can overlap, so the rows are sorted and duplicates removed.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

void CWndUnitInfo::onCellClicked(const QModelIndex &index)
{
    if (index.isValid() && index.column() == col::Bookmark)
        commands_->toggleBookmark(index.row());
}

void CWndUnitInfo::onCellDoubleClicked(const QModelIndex &index)
{
    // A double click in the bookmark column toggled it with its first click.
    if (index.isValid() && index.column() != col::Bookmark)
        commands_->edit(selectedRows());
}

void CWndUnitInfo::onImport()
{
    // Import and export are refused while a device command runs.
    if (commands_->busy())
        return;
    runDeviceImport(doc_, this);
}

void CWndUnitInfo::onExport()
{
    if (commands_->busy())
        return;
    runDeviceExport(doc_, this);
}

void CWndUnitInfo::onBookmarks()
{
    commands_->openBookmarks();
}

// --- filters ----------------------------------------------------------------------

void CWndUnitInfo::setUpFilters()
{
    // The order matters: each list is filled before entry 0 is selected for every filterable
    // column.
    header_->initialise();
    const bool bookmarks = doc_.bookmarksAvailable();
    for (int c : {col::Bookmark, col::State, col::Status})
        addChoices(*header_, c, model::fixedFilterChoices(c, bookmarks));
    rebuildDistinctChoices(true);
    // The deleted-every-profile call installs the all-profiles entry, and the added call then
    // lists each known profile after it.
    updateProfileChoices(model::update_profile::kDeleted, model::update_profile::kEveryProfile);
    updateProfileChoices(model::update_profile::kAdded, model::update_profile::kEveryProfile);
    rebuildHubChoices();
    for (int c = 0; c < kColumns; ++c)
        if (kDeviceColumns[std::size_t(c)].filterKind != model::ColumnFilterKind::None)
            header_->selectEntry(c, 0);
    autoFit();
}

void CWndUnitInfo::rebuildDistinctChoices(bool force)
{
    for (int c : kDistinctColumns) {
        model::DistinctValues values;
        // Without force, a column keeps its list unless the document reports changed values. The
        // setup forces every list to be built.
        if (!doc_.distinctValues(c, values) && !force)
            continue;
        // A rebuild changes neither the button nor the document's filter.
        header_->removeEntry(c, 0);
        addChoices(*header_, c, model::distinctFilterChoices(c, values));
    }
}

void CWndUnitInfo::updateProfileChoices(quintptr kind, qintptr id)
{
    namespace up = model::update_profile;
    const quint32 profileId = quint32(id);
    if (kind == up::kAdded) {
        // Adding every profile lists all ids the document knows; otherwise only the given one is
        // added.
        const std::vector<quint32> ids = id == up::kEveryProfile ? doc_.profileIds() : std::vector<quint32>{profileId};
        for (quint32 each : ids) {
            QString name;
            if (doc_.profileNameById(each, name) != model::lookup_result::Found)
                continue;
            // Removing any entry of the same id first keeps a profile from being listed twice.
            header_->removeEntry(col::Profile, qint32(each));  // never twice
            const model::FilterChoice choice = model::profileFilterChoice(each, name);
            header_->addTextEntry(col::Profile, choice.text, choice.value);
        }
    } else if (kind == up::kRenamed) {
        QString name;
        // Profile 0 is never renamed here.
        if (profileId == 0 || doc_.profileNameById(profileId, name) != model::lookup_result::Found)
            return;
        header_->replaceEntryText(col::Profile, name, qint32(profileId));
        // The active profile's button follows its new name; the filter stays.
        if (doc_.filter(model::DeviceFilter::Profile) == qint32(profileId))
            showEntryOfValue(col::Profile, qint32(profileId));
    } else if (id == up::kEveryProfile) {
        header_->removeEntry(col::Profile, 0);
        const model::FilterChoice all = model::allProfilesChoice();
        header_->addTextEntry(col::Profile, all.text, all.value);
    } else {
        header_->removeEntry(col::Profile, qint32(profileId));
    }
}

void CWndUnitInfo::rebuildHubChoices()
{
    QStringList names;
    // Hub names are read from index 0 until the first empty name.
    for (qint32 i = 0;; ++i) {
        QString name = doc_.hubName(i);
        if (name.isEmpty())
            break;
        names.push_back(std::move(name));
    }
    header_->removeEntry(col::Hub, 0);
    addChoices(*header_, col::Hub, model::hubFilterChoices(names));
    // The button shows what the list is filtered by. When that hub is gone,
    // the filter goes with it, so that "- All -" is never shown on a list
    // still filtered by a hub.
    const qint32 current = doc_.filter(model::DeviceFilter::Hub);
    if (current == kDeviceColumns[col::Hub].filterAll || !showEntryOfValue(col::Hub, current)) {
        header_->selectEntry(col::Hub, 0);
        if (current != kDeviceColumns[col::Hub].filterAll) {
            doc_.setFilter(model::DeviceFilter::Hub, kDeviceColumns[col::Hub].filterAll);
            refresh();
            redraw();
        }
    }
}

bool CWndUnitInfo::showEntryOfValue(int column, qint32 value)
{
    // The first entry with the value is selected; with no match the button is left as it was.
    for (int i = 0, n = header_->entryCount(column); i < n; ++i) {
        if (header_->entryValue(column, i) == value) {
            header_->selectEntry(column, i);
            return true;
        }
    }
    return false;
}

void CWndUnitInfo::onFilterChanged(int column, qint32 value, const QString &text)
{
    // The header's choice is passed to the document, which owns the filter state.
    model::applyDeviceColumnFilter(doc_, column, value, text);
    // The count and the rows must never be stale after the operator's choice.
    refresh();
    autoFit();
    redraw();
}

}  // namespace upl::devices
