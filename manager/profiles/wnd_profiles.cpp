/*
 * The profiles tool window: a non-modal dialog listing the document's profiles in a tree view
 * backed by ProfileListModel, with a context menu that creates, duplicates, deletes and edits them
 * through the profile editor and the uplProfile1Create, uplProfile1Edit and uplProfileDelete
 * calls. Each rebuild copies the rows from the document, sorts them by the document's sort column
 * and direction, and hands them to setRows, which keeps overlapping rows in place so the selection
 * can follow its profile; a ProfileChanged window message triggers the same rebuild. Column widths
 * live in savedWidth_, clamped between a measured minimum and a maximum, read from settings at
 * construction and written with the window frame in the destructor. The editor's server browsing
 * defaults to browseServer, which maps a BrowseRequest to the server file selection and back.
 */
#include "profiles/wnd_profiles.h"

#include "files/dlg_select_file.h"
#include "model/document.h"
#include "model/profile_record.h"
#include "model/window_messages.h"
#include "profiles/dlg_edit_profile.h"
#include "shell/help.h"
#include "shell/prompts.h"
#include "shell/settings.h"
#include "shell/window_placement.h"

#include "uplapi.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPushButton>
#include <QSettings>
#include <QStyle>
#include <QStyleOptionHeader>
#include <QTreeView>

namespace upl::profiles {

using model::kProfileColumnCount;
using model::kProfileColumns;

namespace {

// Settings group of every value this window reads or writes.
constexpr char kSection[] = "Profiles";

// Prefixes the group, so key("wnd_col1") gives "Profiles/wnd_col1".
QString key(const char *name)
{
    return QString::fromLatin1(kSection) + QLatin1Char('/') + QLatin1StringView(name);
}

// A sheet with a folded corner and three lines, in the colour of its kind.
QIcon drawProfileImage(int size, const QColor &sheet, const QColor &edge, bool star, bool cross)
{
    // Transparent background so only the drawn sheet shows in the icon.
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // The drawing uses a 16-unit grid scaled by s; at size 32, s is 2 and the page runs from (6,2)
    // to (26,30).
    const qreal s = size / 16.0;
    QPainterPath page;
    // The slanted edge from (10,1) to (13,4) is the folded corner.
    page.moveTo(3 * s, 1 * s);
    page.lineTo(10 * s, 1 * s);
    page.lineTo(13 * s, 4 * s);
    page.lineTo(13 * s, 15 * s);
    page.lineTo(3 * s, 15 * s);
    page.closeSubpath();
    // Pen widths never drop below one pixel, so small icons keep visible edges.
    p.setPen(QPen(edge, qMax<qreal>(1, s)));
    p.setBrush(sheet);
    p.drawPath(page);
    p.setPen(QPen(edge, qMax<qreal>(1, s * 0.8)));
    for (int i = 0; i < 3; ++i)
        p.drawLine(QPointF(5 * s, (6 + 2.5 * i) * s), QPointF(11 * s, (6 + 2.5 * i) * s));
    // Star and cross share one centre; the cross is drawn second, so it covers the star when both
    // are set.
    if (star) {  // a gold dot: the target's default
        p.setPen(QPen(QColor(150, 100, 0), qMax<qreal>(1, s * 0.7)));
        p.setBrush(QColor(255, 196, 0));
        p.drawEllipse(QPointF(11.5 * s, 11.5 * s), 3.5 * s, 3.5 * s);
    }
    if (cross) {  // a red bar: deactivated
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(200, 30, 30));
        p.drawEllipse(QPointF(11.5 * s, 11.5 * s), 4 * s, 4 * s);
        p.setBrush(Qt::white);
        p.drawRect(QRectF(9 * s, 10.8 * s, 5 * s, 1.6 * s));
    }
    p.end();
    return QIcon(pixmap);
}

// The server file browser over the profile editor.
std::optional<BrowseResult> browseServer(QWidget *parent, const BrowseRequest &request)
{
    // Copies the request field by field; on Cancel selectServerFile gives nullopt, which is passed
    // on, otherwise path, x1..x4 and text pass through unchanged.
    files::SelectFileRequest asked;
    asked.type = request.type;
    asked.targetFilter = request.targetFilter;
    asked.allowSystem = request.allowSystem;
    asked.allowRuntime = request.allowRuntime;
    asked.allowMonitor = request.allowMonitor;
    asked.initialPath = request.initialPath;
    const std::optional<files::SelectFileResult> chosen = files::selectServerFile(parent, asked);
    if (!chosen)
        return std::nullopt;
    BrowseResult result;
    result.path = chosen->path;
    result.x1 = chosen->x1;
    result.x2 = chosen->x2;
    result.x3 = chosen->x3;
    result.x4 = chosen->x4;
    result.text = chosen->text;
    return result;
}

// The list's header: its sort arrow points up for ascending.
class ProfileHeader : public QHeaderView {
public:
    explicit ProfileHeader(QWidget *parent) : QHeaderView(Qt::Horizontal, parent) {}

protected:
    // Only sections already showing an indicator change; their arrow is set from the order alone,
    // ascending as SortUp and descending as SortDown.
    void initStyleOptionForIndex(QStyleOptionHeader *option, int logicalIndex) const override
    {
        QHeaderView::initStyleOptionForIndex(option, logicalIndex);
        if (option->sortIndicator != QStyleOptionHeader::None)
            option->sortIndicator = sortIndicatorOrder() == Qt::AscendingOrder ? QStyleOptionHeader::SortUp
                                                                                : QStyleOptionHeader::SortDown;
    }
};

}  // namespace

// Three icons in the order plain, starred, crossed; data() indexes this array by
// model::profileImage, so the order has to match those values.
std::array<QIcon, 3> profileImages(int size)
{
    return {drawProfileImage(size, QColor(250, 250, 250), QColor(70, 90, 130), false, false),
            drawProfileImage(size, QColor(250, 250, 250), QColor(70, 90, 130), true, false),
            drawProfileImage(size, QColor(215, 215, 215), QColor(120, 120, 120), false, true)};
}

// --- the rows ---------------------------------------------------------------

void ProfileListModel::setRows(std::vector<model::tdefProfile> rows)
{
    // Worked example: 5 old rows and 3 new remove rows 3..4, then mark rows 0..2 changed; 2 old
    // and 4 new insert rows 2..3, then mark rows 0..1 changed.
    const int before = int(rows_.size());
    const int after = int(rows.size());
    // Rows that stay keep their place (and the selection); the rest come and go.
    if (after < before) {
        beginRemoveRows({}, after, before - 1);
        // Shrinks before endRemoveRows so the model's count already equals the new size when views
        // are told.
        rows_.resize(std::size_t(after));
        endRemoveRows();
    }
    if (after > before)
        beginInsertRows({}, before, after - 1);
    rows_ = std::move(rows);
    if (after > before)
        endInsertRows();
    if (qMin(before, after) > 0)
        emit dataChanged(index(0, 0), index(qMin(before, after) - 1, kProfileColumnCount - 1));
}

int ProfileListModel::rowCount(const QModelIndex &parent) const
{
    // A flat list: only the invisible root has children.
    return parent.isValid() ? 0 : int(rows_.size());
}

int ProfileListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : kProfileColumnCount;
}

QVariant ProfileListModel::data(const QModelIndex &index, int role) const
{
    // Guards against indexes left over from before a shrink.
    if (!index.isValid() || index.row() >= int(rows_.size()))
        return {};
    const model::tdefProfile &row = rows_[std::size_t(index.row())];
    switch (role) {
    // The display text of each column is the row's texts entry at the column's index.
    case Qt::DisplayRole: return row.texts[std::size_t(index.column())];
    case Qt::DecorationRole:
        // Only the first column carries the profile's icon.
        if (index.column() == 0)
            return images_[std::size_t(model::profileImage(row.flags))];
        return {};
    // The profile id, which selectedId reads to identify the selected row.
    case Qt::UserRole: return row.id;
    case kImageRole: return model::profileImage(row.flags);
    default: return {};
    }
}

QVariant ProfileListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Titles come from kProfileColumns; other sections, orientations and roles get none.
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < kProfileColumnCount)
        return QString::fromLatin1(kProfileColumns[std::size_t(section)].title);
    return {};
}

// --- the window -------------------------------------------------------------

CWndProfiles::CWndProfiles(model::CUPLManagerDoc &doc, QWidget *owner)
    : QDialog(owner),
      doc_(doc),
      view_(new QTreeView(this)),
      model_(new ProfileListModel(this)),
      close_(new QPushButton(QStringLiteral("Close"), this)),
      status_([] { return uplGetStatus(); }),
      browser_(&browseServer)
{
    setObjectName(QStringLiteral("profilesWindow"));
    setWindowTitle(QStringLiteral("Profiles"));
    setModal(false);
    setSizeGripEnabled(true);
    setMinimumSize(kMinimumWidth, kMinimumHeight);
    shell::enableHelpKey(this, shell::help::kProfiles);
    // Icon size scales with the screen: 16 at 96 dpi, 24 at 144 dpi.
    imageSize_ = scaled(16);
    setWindowIcon(profileImages(32)[model::profile_image::Plain]);

    close_->setObjectName(QStringLiteral("close"));
    close_->setAutoDefault(false);
    // Close only hides; the window and its state live on.
    connect(close_, &QPushButton::clicked, this, &QWidget::hide);

    model_->setImages(profileImages(imageSize_));
    view_->setObjectName(QStringLiteral("profileList"));
    // The custom header goes in before the model so it gets that model.
    view_->setHeader(new ProfileHeader(view_));
    view_->header()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    view_->setModel(model_);
    view_->setRootIsDecorated(false);
    view_->setItemsExpandable(false);
    view_->setUniformRowHeights(true);
    view_->setAllColumnsShowFocus(true);
    view_->setSelectionBehavior(QAbstractItemView::SelectRows);
    view_->setSelectionMode(QAbstractItemView::SingleSelection);
    view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view_->setSortingEnabled(false);
    view_->setIconSize(QSize(imageSize_, imageSize_));
    view_->setContextMenuPolicy(Qt::CustomContextMenu);
    // Right-clicks in the list are routed into contextMenuEvent so every menu comes from one
    // place; the position arrives in viewport coordinates and is mapped to the screen.
    connect(view_, &QWidget::customContextMenuRequested, this, [this](const QPoint &at) {
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, view_->viewport()->mapToGlobal(at));
        contextMenuEvent(&event);
    });
    // A double-click on a row opens that profile in the editor.
    connect(view_, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex &index) {
        if (index.isValid())
            onEdit();
    });

    QHeaderView *header = view_->header();
    header->setStretchLastSection(false);
    header->setSectionsMovable(false);
    header->setSectionsClickable(true);
    header->setSortIndicatorShown(true);
    header->setSectionResizeMode(QHeaderView::Interactive);
    // A tiny header minimum leaves width limits to the measured minWidth_ and maxWidth_ enforced
    // in onSectionResized.
    header->setMinimumSectionSize(1);

    auto settings = shell::openSettings();
    // Presence of the old key wnd_col1 selects the legacy width keys for this one read.
    const bool legacy = settings->contains(key("wnd_col1"));
    // Order matters: saved widths are read, then measure drops those above the maximum, then
    // widths are applied.
    readColumnWidths(*settings, legacy);
    measureColumns();
    applyColumnWidths();
    restoreRectangle(*settings);
    showSortIndicator();
    if (legacy) {
        // The earlier layout was read once; the new values are written at close.
        settings->remove(QString::fromLatin1(kSection));
        settings->sync();
    }
    settings.reset();

    // Connected only after setup, so the construction-time resizes never reach onSectionResized.
    connect(header, &QHeaderView::sectionClicked, this, &CWndProfiles::onSectionClicked);
    connect(header, &QHeaderView::sectionResized, this, &CWndProfiles::onSectionResized);

    // Fills the rows and fits the auto-width columns; the window then starts hidden.
    rebuild();
    layoutControls();
    hide();
}

CWndProfiles::~CWndProfiles()
{
    // The layout is written only here, when the window is destroyed.
    saveLayout();
}

int CWndProfiles::scaled(int pixels) const
{
    // 96 dpi is the baseline; 75 at 120 dpi gives 93 after integer truncation.
    return pixels * logicalDpiY() / 96;
}

// --- settings ---------------------------------------------------------------

void CWndProfiles::readColumnWidths(QSettings &settings, bool legacy)
{
    // A missing value reads as -1, meaning the column fits its contents.
    for (int c = 0; c < kProfileColumnCount; ++c) {
        const model::ProfileColumnInfo &info = kProfileColumns[std::size_t(c)];
        savedWidth_[std::size_t(c)] =
            shell::readInt(settings, key(legacy ? info.legacySetting : info.widthSetting), -1);
    }
}

void CWndProfiles::measureColumns()
{
    QHeaderView *header = view_->header();
    const QFontMetrics metrics(header->font());
    const int margins = 2 * header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
    for (int c = 0; c < kProfileColumnCount; ++c) {
        const model::ProfileColumnInfo &info = kProfileColumns[std::size_t(c)];
        // Minimum is the measure title's width plus both margins; e.g. a 60-pixel title with
        // 4-pixel margins gives 68, and a maxFactor of 3 gives 204.
        const int minimum = metrics.horizontalAdvance(QString::fromLatin1(info.measureTitle)) + margins;
        minWidth_[std::size_t(c)] = minimum;
        maxWidth_[std::size_t(c)] = minimum * info.maxFactor;
        // A width beyond the maximum is not the operator's: the column fits itself.
        if (savedWidth_[std::size_t(c)] > maxWidth_[std::size_t(c)])
            savedWidth_[std::size_t(c)] = -1;
    }
}

void CWndProfiles::applyColumnWidths()
{
    // Set so onSectionResized ignores these programmatic resizes and does not store them as saved
    // widths.
    adjustingWidth_ = true;
    for (int c = 0; c < kProfileColumnCount; ++c) {
        const std::size_t i = std::size_t(c);
        int width = qMax(savedWidth_[i], minWidth_[i]);
        // Auto-fit needs rows to measure; an empty list gets the minimum, and savedWidth_ stays -1
        // so the next rebuild fits again.
        if (savedWidth_[i] < 0 && model_->rowCount() > 0) {
            view_->resizeColumnToContents(c);
            width = qMax(minWidth_[i], view_->header()->sectionSize(c));
        }
        view_->header()->resizeSection(c, width);
    }
    adjustingWidth_ = false;
}

void CWndProfiles::restoreRectangle(QSettings &settings)
{
    // Restores the frame from the group's values, falling back to the default size and respecting
    // the minimum width.
    shell::restoreToolWindowRectangle(*this, settings, QString::fromLatin1(kSection), kMinimumWidth, kDefaultWidth,
                                      kDefaultHeight);
}

void CWndProfiles::saveLayout()
{
    auto settings = shell::openSettings();
    for (int c = 0; c < kProfileColumnCount; ++c)
        settings->setValue(key(kProfileColumns[std::size_t(c)].widthSetting), savedWidth_[std::size_t(c)]);
    const QRect frame = frameGeometry();
    settings->setValue(key("wnd_pos_x"), frame.x());
    settings->setValue(key("wnd_pos_y"), frame.y());
    // A width equal to the minimum is stored one pixel wider.
    settings->setValue(key("wnd_width"), width() == kMinimumWidth ? kMinimumWidth + 1 : width());
    settings->setValue(key("wnd_height"), height());
    settings->sync();
}

// --- layout -------------------------------------------------------------------

void CWndProfiles::layoutControls()
{
    // At 96 dpi in a 400x300 window the list takes (5,5,390,262) and the 75x23 Close button sits
    // centred at (162,272).
    const int m = scaled(5);
    const int bw = scaled(75);
    const int bh = scaled(23);
    view_->setGeometry(m, m, width() - 2 * m, height() - bh - 3 * m);
    close_->setGeometry((width() - bw) / 2, height() - bh - m, bw, bh);
}

void CWndProfiles::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    layoutControls();
}

// --- rows and sorting -----------------------------------------------------------

void CWndProfiles::rebuild()
{
    const int column = doc_.profileSortColumn();
    const int direction = doc_.profileSortDirection();
    // Works on a copy, so sorting here does not touch the document's rows.
    std::vector<model::tdefProfile> rows = doc_.allProfiles();  // copied under the profile lock
    model::sortProfiles(rows, column, direction);
    // Read before setRows, since rows may move under the same index.
    const quint32 selected = selectedId();
    // Paint is held off while rows and selection change.
    view_->setUpdatesEnabled(false);
    model_->setRows(std::move(rows));
    // The selection follows its profile.
    view_->selectionModel()->clearSelection();
    if (selected) {
        const auto &r = model_->rows();
        for (std::size_t i = 0; i < r.size(); ++i) {
            if (r[i].id == selected) {
                view_->selectionModel()->setCurrentIndex(
                    model_->index(int(i), 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
                break;
            }
        }
    }
    view_->setUpdatesEnabled(true);
    // Re-applied so auto-fit columns follow the new contents.
    applyColumnWidths();
}

quint32 CWndProfiles::selectedId() const
{
    // Single selection, so the first selected row is the only one; 0 stands for no selection.
    const QModelIndexList rows = view_->selectionModel()->selectedRows();
    if (rows.isEmpty())
        return 0;
    return model_->data(rows.front(), Qt::UserRole).toUInt();
}

void CWndProfiles::showSortIndicator()
{
    // Direction 1 is ascending; any other value shows descending.
    view_->header()->setSortIndicator(doc_.profileSortColumn(), doc_.profileSortDirection() == 1
                                                                    ? Qt::AscendingOrder
                                                                    : Qt::DescendingOrder);
}

void CWndProfiles::onSectionClicked(int column)
{
    // The document keeps column and direction; the arrow is reread from it before the rows are
    // re-sorted.
    doc_.setProfileSortColumn(column);
    showSortIndicator();
    rebuild();
}

void CWndProfiles::onSectionResized(int column, int, int newSize)
{
    // Skips the window's own resizes and sections outside the known columns.
    if (adjustingWidth_ || column < 0 || column >= kProfileColumnCount)
        return;
    const std::size_t i = std::size_t(column);
    // A drag is held between the limits: with 68 and 204, dragging to 300 stores 204 and snaps the
    // section back, guarded so the snap does not re-enter here.
    const int held = qBound(minWidth_[i], newSize, maxWidth_[i]);
    savedWidth_[i] = held;
    if (held != newSize) {
        adjustingWidth_ = true;
        view_->header()->resizeSection(column, held);
        adjustingWidth_ = false;
    }
}

// --- messages and the context menu ---------------------------------------------------

bool CWndProfiles::event(QEvent *event)
{
    // A profile change anywhere re-reads the list; the event counts as handled.
    if (event->type() == model::windowMessageType(model::WindowMessage::ProfileChanged)) {
        rebuild();
        return true;
    }
    return QDialog::event(event);
}

void CWndProfiles::contextMenuEvent(QContextMenuEvent *event)
{
    const bool selected = selectedId() != 0;
    QMenu menu(this);
    // Create needs a logged-on status; the other actions need a selected profile.
    menu.addAction(QStringLiteral("Create"), this, &CWndProfiles::onCreate)->setEnabled(status_() == UPL_STATUS_LOGGED_ON);
    menu.addAction(QStringLiteral("Duplicate"), this, &CWndProfiles::onDuplicate)->setEnabled(selected);
    menu.addAction(QStringLiteral("Delete"), this, &CWndProfiles::onDelete)->setEnabled(selected);
    menu.addAction(QStringLiteral("Edit"), this, &CWndProfiles::onEdit)->setEnabled(selected);
    menu.exec(event->globalPos());
}

std::optional<model::tdefProfile> CWndProfiles::runEditor(const model::tdefProfile &copy, bool *changed)
{
    // The editor gets the same status source and file browser as this window.
    CDlgEditProfile dialog(doc_, copy, this);
    dialog.setStatusSource(status_);
    dialog.setFileBrowser(browser_);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    // Written only when the dialog was accepted.
    if (changed)
        *changed = dialog.resultChanged();
    return dialog.editedProfile();
}

std::optional<model::tdefProfile> CWndProfiles::selectedProfile()
{
    const quint32 id = selectedId();
    if (!id)
        return std::nullopt;
    model::tdefProfile profile;
    // The selected id may no longer be in the document; that is reported and nothing is edited.
    if (doc_.profileById(id, profile) != model::lookup_result::Found) {
        shell::prompts().tell(this, QStringLiteral("Error"), QStringLiteral("Could not find Profile!"),
                              QMessageBox::Critical);
        return std::nullopt;
    }
    return profile;
}

void CWndProfiles::onCreate()
{
    // Status is checked again at the moment of the action, not only when the menu was built.
    if (status_() != UPL_STATUS_LOGGED_ON)
        return;
    const std::optional<model::tdefProfile> result = runEditor(model::tdefProfile{});
    if (!result)
        return;
    uplProfile1 record = model::profileRecord(*result);
    // ID 0 asks the server to create a new profile.
    record.ID = 0;
    tellResult(model::ProfileRequest::Create, uplProfile1Create(&record));
}

void CWndProfiles::onDuplicate()
{
    std::optional<model::tdefProfile> copy = selectedProfile();
    if (!copy)
        return;
    // A new profile: with the section form a request that carries an id
    // changes that profile instead of creating one. The editor then also
    // refuses the original's name as taken.
    copy->id = 0;
    const std::optional<model::tdefProfile> result = runEditor(*copy);
    if (!result)
        return;
    uplProfile1 record = model::profileRecord(*result);
    record.ID = 0;
    record.app.Flags = 0;  // the application options travel in the profile flags
    tellResult(model::ProfileRequest::Create, uplProfile1Create(&record));
}

void CWndProfiles::onEdit()
{
    const std::optional<model::tdefProfile> profile = selectedProfile();
    if (!profile)
        return;
    bool changed = false;
    const std::optional<model::tdefProfile> result = runEditor(*profile, &changed);
    // A cancelled or unchanged edit sends nothing.
    if (!result || !changed)
        return;
    uplProfile1 record = model::profileRecord(*result);
    // The id comes from the profile that was opened, not from the editor's result.
    record.ID = profile->id;
    record.app.Flags = 0;  // the application options travel in the profile flags
    tellResult(model::ProfileRequest::Edit, uplProfile1Edit(&record));
}

void CWndProfiles::onDelete()
{
    const quint32 id = selectedId();
    if (!id)
        return;
    const QString caption = QStringLiteral("Delete profile");
    // A profile in use is refused before any confirmation is asked.
    if (model::profileInUse(doc_, id)) {
        shell::prompts().tell(this, caption, model::profileInUseText(), QMessageBox::Warning);
        return;
    }
    if (!shell::prompts().askYesNo(this, caption, QStringLiteral("Are you sure you wish to delete profile?")))
        return;
    tellResult(model::ProfileRequest::Delete, uplProfileDelete(qint32(id)));
}

void CWndProfiles::tellResult(model::ProfileRequest request, int result)
{
    // An empty text means there is nothing to report.
    const QString text = model::profileResultText(request, result);
    if (!text.isEmpty())
        shell::prompts().tell(this, QStringLiteral("Error"), text, QMessageBox::Critical);
}

}  // namespace upl::profiles
