/*
 * Lets the operator view, add, change and remove device bookmarks in a modal dialog.
 * BookmarkListModel holds the rows read from the document by listBookmarks and serves the state
 * image, the nine-digit serial and the note; selecting a row shows its serial and note in the
 * fields on the right. A typed change switches on editing mode, which locks the list and every
 * button except Update and Cancel. Update, Remove and the Delete key write through
 * doc_.setBookmark and then refill the list, which reselects a row and leaves editing mode.
 * Controls are placed by hand, scaled from 96 dpi, and the dialog's size is stored on closing and
 * restored on opening.
 */
#include "devices/dlg_edit_bookmark.h"

#include "devices/state_images.h"

#include "model/document.h"
#include "shell/help.h"
#include "shell/prompts.h"
#include "shell/settings.h"
#include "shell/window_placement.h"

#include <QApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QResizeEvent>
#include <QScreen>
#include <QSettings>
#include <QStyledItemDelegate>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTreeView>

#include <algorithm>

namespace upl::devices {

namespace {

constexpr char kSection[] = "Layout/EditBookmark";
constexpr char kSerialTitle[] = "TARVO device    ";
constexpr char kNoteTitle[] = "Note      ";

QString serialText(quint32 serial)
{
    // Zero-padded to nine decimal digits: serial 1234 shows as 000001234.
    return QStringLiteral("%1").arg(serial, 9, 10, QLatin1Char('0'));
}

// A stored note's line breaks (CR LF, or a lone CR or LF) as the note field
// and tooltips take them: one LF each.
QString withLineFeeds(QString note)
{
    // CR LF is replaced first, because the other order would turn each CR LF into two LFs:
    // "a\r\nb\rc" becomes "a\nb\nc".
    note.replace(QLatin1StringView("\r\n"), QLatin1StringView("\n"));
    note.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return note;
}

// Draws the icon of the first column centred in its cell, on the row's
// background; the column is only one image plus 4 pixels wide.
class IconDelegate : public QStyledItemDelegate {
public:
    IconDelegate(int rowHeight, QObject *parent) : QStyledItemDelegate(parent), rowHeight_(rowHeight) {}

    // Gives every row its height: the text with some room, or the image.
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // Every row gets the height given at construction, whatever the column holds; the width
        // stays the base class's.
        return {QStyledItemDelegate::sizeHint(option, index).width(), rowHeight_};
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        const QPixmap image = qvariant_cast<QPixmap>(index.data(Qt::DecorationRole));
        // Icon, decoration flag and text are removed, so the style draws only the cell's
        // background and selection; the pixmap is then placed by hand.
        opt.icon = QIcon();
        opt.features &= ~QStyleOptionViewItem::HasDecoration;
        opt.text.clear();
        const QWidget *widget = option.widget;
        QStyle *style = widget ? widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
        if (image.isNull())
            return;
        // The device-independent size keeps a high-DPI pixmap at its logical size when centring: a
        // 16-pixel image in a 24-pixel-wide cell is drawn 4 pixels in.
        const QSize size = image.deviceIndependentSize().toSize();
        const QRect r = option.rect;
        painter->drawPixmap(r.x() + (r.width() - size.width()) / 2, r.y() + (r.height() - size.height()) / 2, image);
    }

private:
    int rowHeight_;
};

// Read-only fields look it: the window's colour behind the text.
void setReadOnlyLook(QWidget *field, bool readOnly)
{
    // Starts from the parent's palette each time, so switching back to writable drops the earlier
    // Window-coloured base.
    QPalette palette = field->parentWidget()->palette();
    if (readOnly)
        palette.setBrush(QPalette::Base, palette.brush(QPalette::Window));
    field->setPalette(palette);
}

}  // namespace

// --- the list's model -------------------------------------------------------

BookmarkListModel::BookmarkListModel(QObject *parent) : QAbstractTableModel(parent) {}

void BookmarkListModel::setRows(std::vector<model::Bookmark> rows)
{
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
}

void BookmarkListModel::setImages(QList<QPixmap> images)
{
    images_ = std::move(images);
    // Only the icon column's decoration changes, so just that column is announced; with no rows
    // there is nothing to announce.
    if (!rows_.empty())
        emit dataChanged(index(0, IconColumn), index(int(rows_.size()) - 1, IconColumn), {Qt::DecorationRole});
}

int BookmarkListModel::imageIndex(quint32 state)
{
    // Compared before adding, so that a huge state cannot wrap into the strip.
    constexpr quint32 kFirst = 5;
    // States map to the image strip from index 5 on. State 0 gives image 5, state 2 gives image 7,
    // and any state at Count - 5 or above gives -1.
    if (state >= quint32(state_image::Count) - kFirst)
        return -1;
    return int(state + kFirst);
}

int BookmarkListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(rows_.size());
}

int BookmarkListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant BookmarkListModel::data(const QModelIndex &index, int role) const
{
    // Rows past the end answer nothing, for any role.
    if (!index.isValid() || index.row() >= int(rows_.size()))
        return {};
    const model::Bookmark &b = rows_[std::size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole:
        if (index.column() == SerialColumn)
            return serialText(b.serial);
        if (index.column() == NoteColumn)
            return b.displayText;
        return {};
    case Qt::DecorationRole:
        if (index.column() == IconColumn) {
            // A state with no image, or an image index past the loaded list, leaves the cell
            // without a picture.
            const int image = imageIndex(b.state);
            if (image >= 0 && image < images_.size())
                return images_[image];
        }
        return {};
    case Qt::ToolTipRole:
        // Shown as plain text whatever the note holds, with its line breaks.
        if (index.column() == NoteColumn && b.state == 2 && !b.note.isEmpty())
            return Qt::convertFromPlainText(withLineFeeds(b.note), Qt::WhiteSpaceNormal);
        return {};
    case Qt::UserRole:
        // The serial is returned for any column; the dialog uses it to check which bookmark a
        // selected row holds.
        return b.serial;
    default:
        return {};
    }
}

QVariant BookmarkListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case SerialColumn: return QString::fromLatin1(kSerialTitle);
    case NoteColumn: return QString::fromLatin1(kNoteTitle);
    // The icon column gets an empty title.
    default: return QString();
    }
}

// --- the dialog ---------------------------------------------------------------

CDlgEditBookmark::CDlgEditBookmark(model::CUPLManagerDoc &doc, qint64 preselected, QWidget *parent)
    : QDialog(parent),
      doc_(doc),
      preselected_(preselected),
      model_(new BookmarkListModel(this)),
      list_(new QTreeView(this)),
      serialLabel_(new QLabel(QStringLiteral("Serial number"), this)),
      serial_(new QLineEdit(this)),
      note_(new QPlainTextEdit(this)),
      update_(new QPushButton(QStringLiteral("Update"), this)),
      cancel_(new QPushButton(QStringLiteral("Cancel"), this)),
      new_(new QPushButton(QStringLiteral("New"), this)),
      remove_(new QPushButton(QStringLiteral("Remove"), this)),
      ok_(new QPushButton(QStringLiteral("OK"), this))
{
    setObjectName(QStringLiteral("editBookmarkDialog"));
    setWindowTitle(QStringLiteral("Edit bookmarks"));
    setModal(true);
    setSizeGripEnabled(true);
    // The dialog is never smaller than the designed size scaled to this screen's dpi.
    setMinimumSize(designedSize());
    shell::enableHelpKey(this, shell::help::kBookmarkEditor);

    list_->setObjectName(QStringLiteral("bookmarkList"));
    serial_->setObjectName(QStringLiteral("serialField"));
    note_->setObjectName(QStringLiteral("noteField"));
    serialLabel_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    // Digits only, at most nine, so that a typed serial always fits its
    // 32 bits.
    serial_->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,9}")), serial_));
    serial_->setMaxLength(kSerialDigits);
    // Tab leaves the note; Enter stays in it as a line break.
    note_->setTabChangesFocus(true);
    note_->setLineWrapMode(QPlainTextEdit::WidgetWidth);

    // Enter closes only through a focused OK (keyPressEvent): no default button.
    for (QPushButton *button : {update_, cancel_, new_, remove_, ok_}) {
        // No button is auto-default or default, so Enter in a field triggers no button through the
        // dialog's default handling.
        button->setAutoDefault(false);
        button->setDefault(false);
    }
    // Tab runs from the list to the serial and the note, then through the buttons row by row,
    // ending at OK.
    setTabOrder(list_, serial_);
    setTabOrder(serial_, note_);
    setTabOrder(note_, update_);
    setTabOrder(update_, cancel_);
    setTabOrder(cancel_, new_);
    setTabOrder(new_, remove_);
    setTabOrder(remove_, ok_);

    connect(update_, &QPushButton::clicked, this, &CDlgEditBookmark::onUpdate);
    connect(cancel_, &QPushButton::clicked, this, &CDlgEditBookmark::onCancel);
    connect(new_, &QPushButton::clicked, this, &CDlgEditBookmark::onNew);
    connect(remove_, &QPushButton::clicked, this, &CDlgEditBookmark::onRemove);
    connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
    connect(serial_, &QLineEdit::textChanged, this, &CDlgEditBookmark::onSerialChanged);
    // The position and count recorded by onNoteContentsChange are what onNoteChanged trims when
    // the note goes over its limit.
    connect(note_->document(), &QTextDocument::contentsChange, this, &CDlgEditBookmark::onNoteContentsChange);
    connect(note_, &QPlainTextEdit::textChanged, this, &CDlgEditBookmark::onNoteChanged);

    // Not editing: nothing to apply or drop yet.
    update_->setEnabled(false);
    cancel_->setEnabled(false);

    // The size is restored before the list and controls are set up, so layoutControls places
    // everything for the final size.
    restoreSize();
    setUpList();
    layoutControls();  // first, so that the selected row is scrolled into the real list
    fill(preselected_);
    leaveEditing();
}

CDlgEditBookmark::~CDlgEditBookmark() = default;

int CDlgEditBookmark::scaled(int pixels) const
{
    // Scales a 96-dpi pixel count to the dialog's logical dpi, truncating: at 144 dpi, 7 becomes
    // 10.
    return pixels * logicalDpiY() / 96;
}

QSize CDlgEditBookmark::designedSize() const
{
    return {scaled(kDesignedWidth), scaled(kDesignedHeight)};
}

QString CDlgEditBookmark::noteText() const
{
    // The raw text keeps no-break spaces as they are; both separators the
    // document uses for line breaks become CR LF.
    QString text = note_->document()->toRawText();
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        // All three separators become the same CR LF, so "a", U+2029, "b" is returned as "a\r\nb".
        if (c == QChar::ParagraphSeparator || c == QChar::LineSeparator || c == QLatin1Char('\n'))
            out += QLatin1StringView("\r\n");
        else
            out += c;
    }
    return out;
}

// --- size and layout ---------------------------------------------------------

void CDlgEditBookmark::restoreSize()
{
    // Where the dialog opens before a stored size applies: centred on its
    // owner (or on the screen) at the designed size.
    const QSize designed = designedSize();
    QRect around;
    if (const QWidget *owner = parentWidget() ? parentWidget()->window() : nullptr)
        around = owner->frameGeometry();
    else if (const QScreen *screen = QGuiApplication::primaryScreen())
        around = screen->availableGeometry();
    // The top-left corner that puts the designed size at the centre of the area; with no owner and
    // no screen, the dialog opens at 0,0.
    const QPoint centred = around.isValid() ? around.center() - QPoint(designed.width() / 2, designed.height() / 2)
                                            : QPoint(0, 0);

    // A stored size keeps the centred position but replaces the designed size.
    if (const std::optional<QSize> stored = shell::storedDialogSize(QString::fromLatin1(kSection), centred)) {
        int w = stored->width();
        if (w == designed.width())
            ++w;
        move(centred);
        resize(w, stored->height());
        return;
    }
    move(centred);
    resize(designed);
}

void CDlgEditBookmark::saveSize()
{
    // Stored under kSection, the key that restoreSize reads.
    shell::storeDialogSize(QString::fromLatin1(kSection), size());
}

void CDlgEditBookmark::setUpList()
{
    imageSize_ = stateImageSize(logicalDpiY());
    model_->setImages(stateImages(imageSize_));

    list_->setModel(model_);
    // Rows are as tall as the text plus 4 or the image plus 2, whichever is more. With a 16-pixel
    // font height and 16-pixel images at 96 dpi, rows are 20 pixels tall.
    const int rowHeight = std::max(list_->fontMetrics().height() + scaled(4), imageSize_ + scaled(2));
    list_->setItemDelegateForColumn(BookmarkListModel::IconColumn, new IconDelegate(rowHeight, list_));
    list_->setRootIsDecorated(false);
    list_->setItemsExpandable(false);
    list_->setIndentation(0);
    list_->setUniformRowHeights(true);
    list_->setAllColumnsShowFocus(true);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setTextElideMode(Qt::ElideRight);
    list_->setWordWrap(false);
    list_->setIconSize(QSize(imageSize_, imageSize_));
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The filter passes Delete and Escape on the list to eventFilter.
    list_->installEventFilter(this);

    QHeaderView *header = list_->header();
    header->setSectionsMovable(false);
    header->setStretchLastSection(true);  // the note takes the rest, less a shown scroll bar
    header->setSectionResizeMode(BookmarkListModel::IconColumn, QHeaderView::Fixed);
    header->setSectionResizeMode(BookmarkListModel::SerialColumn, QHeaderView::Fixed);
    header->setSectionResizeMode(BookmarkListModel::NoteColumn, QHeaderView::Interactive);
    header->setMinimumSectionSize(1);
    // The icon column is the image plus 4 pixels, the width in which IconDelegate centres the
    // image.
    header->resizeSection(BookmarkListModel::IconColumn, imageSize_ + scaled(4));
    // Sized to its title, whose trailing blanks leave room for the digits;
    // never narrower than nine digits, so that no serial is cut.
    const int margin = 2 * list_->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, list_) + scaled(8);
    const int digits = list_->fontMetrics().horizontalAdvance(QStringLiteral("000000000")) + margin;
    header->resizeSection(BookmarkListModel::SerialColumn,
                          std::max(header->sectionSizeHint(BookmarkListModel::SerialColumn), digits));

    // Only the first selected row counts; an empty selection, as after New clears it, changes
    // nothing here.
    connect(list_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        const QModelIndexList rows = list_->selectionModel()->selectedRows();
        if (!rows.isEmpty())
            onRowSelected(rows.first().row());
    });
}

void CDlgEditBookmark::layoutControls()
{
    // At 96 dpi and 600 by 400 pixels, the fields' column starts at x = 420 and the list is 406 by
    // 386 at 7,7. The button rows sit at y = 310, 340 and 370, and the note runs from y = 56 with
    // a height of 247.
    const int W = width();
    const int H = height();
    const int m = scaled(7);
    const int x = W - scaled(180);
    const int columnWidth = scaled(172);
    const int lineHeight = scaled(21);
    const int buttonWidth = scaled(82);
    const int buttonHeight = scaled(23);
    const int second = scaled(90);
    const int rowStep = scaled(30);

    const int yLast = H - m - buttonHeight;
    const int yMiddle = yLast - rowStep;
    const int yFirst = yMiddle - rowStep;
    const int noteTop = m + 2 * lineHeight + m;

    // Updates are paused while every control moves, then one repaint shows the new layout.
    setUpdatesEnabled(false);
    list_->setGeometry(m, m, std::max(0, x - 2 * m), std::max(0, H - 2 * m));
    serialLabel_->setGeometry(x, m, columnWidth, lineHeight);
    serial_->setGeometry(x, m + lineHeight, columnWidth, lineHeight);
    note_->setGeometry(x, noteTop, columnWidth, std::max(0, yFirst - m - noteTop));
    update_->setGeometry(x, yFirst, buttonWidth, buttonHeight);
    cancel_->setGeometry(x + second, yFirst, buttonWidth, buttonHeight);
    new_->setGeometry(x, yMiddle, buttonWidth, buttonHeight);
    remove_->setGeometry(x + second, yMiddle, buttonWidth, buttonHeight);
    // OK stands alone, in the second column of the last row.
    ok_->setGeometry(x + second, yLast, buttonWidth, buttonHeight);
    setUpdatesEnabled(true);
    update();
}

void CDlgEditBookmark::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    // The controls are placed again after every resize of the dialog.
    layoutControls();
}

void CDlgEditBookmark::done(int result)
{
    // Runs for OK, Escape and any other close that goes through done, so the size is kept however
    // the dialog ends.
    saveSize();
    QDialog::done(result);
}

// --- the list and the fields -------------------------------------------------

void CDlgEditBookmark::fill(qint64 serial)
{
    // The selected row number is read before setRows resets the model, because the reset drops the
    // selection.
    const QModelIndexList selected = list_->selectionModel()->selectedRows();
    // oldRow is -1 without a selection. The clamp below turns -1 into row 0, and turns row 4 into
    // row 3 when the list is now four rows long.
    const int oldRow = selected.isEmpty() ? -1 : selected.first().row();

    model_->setRows(doc_.listBookmarks());
    const auto &rows = model_->rows();
    if (rows.empty()) {
        clearFields();
        return;
    }
    // A serial that is given and found among the new rows takes precedence over the old row
    // number.
    if (serial >= 0) {
        const auto found = std::find_if(rows.begin(), rows.end(),
                                        [serial](const model::Bookmark &b) { return qint64(b.serial) == serial; });
        if (found != rows.end()) {
            selectRow(int(found - rows.begin()));
            return;
        }
    }
    // The row at the old number, the last one when the list became shorter;
    // the first one when nothing was selected before.
    selectRow(std::clamp(oldRow, 0, int(rows.size()) - 1));
}

void CDlgEditBookmark::selectRow(int row)
{
    const QModelIndex index = model_->index(row, BookmarkListModel::SerialColumn);
    // The whole row becomes current and selected, replacing any earlier selection.
    list_->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect |
                                                        QItemSelectionModel::Rows);
    list_->scrollTo(index);
    // The selection signal has shown it already unless the row was selected
    // before; showing it again changes nothing.
    onRowSelected(row);
}

void CDlgEditBookmark::onRowSelected(int row)
{
    const auto &rows = model_->rows();
    const QModelIndex index = model_->index(row, BookmarkListModel::SerialColumn);
    // The row must lie within the rows, and the model's serial for it must match the stored
    // bookmark. Otherwise the fields are cleared and rememberedRow_ keeps its old value.
    if (row >= 0 && row < int(rows.size()) && index.data(Qt::UserRole).toUInt() == rows[std::size_t(row)].serial) {
        showRow(row);
        // rememberedRow_ is the row that Cancel returns to.
        rememberedRow_ = row;
    } else {
        clearFields();
    }
}

void CDlgEditBookmark::showRow(int row)
{
    // programmatic_ stays set while the fields are filled, so onSerialChanged and onNoteChanged
    // ignore these changes instead of entering editing mode.
    programmatic_ = true;
    if (row >= 0) {
        const model::Bookmark &b = model_->rows()[std::size_t(row)];
        serial_->setText(serialText(b.serial));
        // Only state 2 has a note to show; other states show an empty note.
        note_->setPlainText(b.state == 2 ? withLineFeeds(b.note) : QString());
        // An existing bookmark keeps its serial fixed; only the note can be typed in.
        setFieldsReadOnly(true, false);
        leaveEditing();
        mode_ = 0;  // also after a new bookmark that was left before typing
    } else {
        serial_->clear();
        note_->clear();
        // New bookmark: both fields are writable and the serial has focus. Update stays off until
        // the first typed change enters editing.
        setFieldsReadOnly(false, false);
        serial_->setFocus();
        mode_ = kNewBookmark;
        update_->setEnabled(false);
    }
    programmatic_ = false;
}

void CDlgEditBookmark::clearFields()
{
    programmatic_ = true;
    serial_->clear();
    note_->clear();
    // With no row, both fields are read-only, so nothing can be typed.
    setFieldsReadOnly(true, true);
    leaveEditing();
    programmatic_ = false;
}

void CDlgEditBookmark::setFieldsReadOnly(bool serial, bool note)
{
    serial_->setReadOnly(serial);
    note_->setReadOnly(note);
    setReadOnlyLook(serial_, serial);
    setReadOnlyLook(note_, note);
}

void CDlgEditBookmark::enterEditing()
{
    // Entering twice changes nothing, and the kNewBookmark bit in mode_ is kept alongside
    // kEditing.
    if (mode_ & kEditing)
        return;
    mode_ |= kEditing;
    update_->setEnabled(true);
    cancel_->setEnabled(true);
    new_->setEnabled(false);
    remove_->setEnabled(false);
    ok_->setEnabled(false);
    // The list is disabled so the selection cannot move while an edit is pending; only Update or
    // Cancel ends it.
    list_->setEnabled(false);
}

void CDlgEditBookmark::leaveEditing()
{
    if (!(mode_ & kEditing))
        return;
    update_->setEnabled(false);
    cancel_->setEnabled(false);
    new_->setEnabled(true);
    remove_->setEnabled(true);
    ok_->setEnabled(true);
    list_->setEnabled(true);
    // Clears every mode bit, kNewBookmark included.
    mode_ = 0;
}

// --- events --------------------------------------------------------------------

void CDlgEditBookmark::onNoteContentsChange(int position, int removed, int added)
{
    Q_UNUSED(removed);
    if (programmatic_)
        return;
    // Only the operator's insertions are recorded, because changes made by the dialog itself
    // return above.
    insertedFrom_ = position;
    insertedCount_ = added;
}

void CDlgEditBookmark::onNoteChanged()
{
    if (programmatic_)
        return;
    // A typed or pasted text goes in only as far as the note keeps its
    // limit; a note stored longer than that keeps its length but takes
    // nothing more.
    QTextDocument *document = note_->document();
    const int length = document->characterCount() - 1;  // without the closing separator
    if (length > kNoteLimit && insertedCount_ > 0) {
        // The inserted text ends at the text cursor; the document may report
        // a wider range than was inserted.
        int end = insertedFrom_ + insertedCount_;
        const int cursorAt = note_->textCursor().position();
        if (cursorAt > insertedFrom_ && cursorAt < end)
            end = cursorAt;
        // Example with a limit of 100: 5 characters pasted at 10 into a 98-character note make
        // 103. Then end = 15 and from = 15 - min(3, 5) = 12, so 3 pasted characters are removed
        // and 2 are kept. With a stored note already over the limit, one typed character gives
        // from = end - 1 and is removed again.
        int from = end - std::min(length - kNoteLimit, end - insertedFrom_);
        // Never half of a surrogate pair.
        if (from > insertedFrom_ && document->characterAt(from).isLowSurrogate() &&
            document->characterAt(from - 1).isHighSurrogate())
            --from;
        // Set while cutting, so the removal is not taken as an operator change. When from was
        // moved back, both halves of the surrogate pair go, one character more than the excess.
        programmatic_ = true;
        QTextCursor cursor(document);
        cursor.setPosition(from);
        cursor.setPosition(end, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
        programmatic_ = false;
    }
    // Cleared so that a stale count cannot trim a later change.
    insertedCount_ = 0;
    // Any operator change to the note, trimmed or not, enters editing.
    enterEditing();
}

void CDlgEditBookmark::onSerialChanged()
{
    // In an existing bookmark the serial is read-only, so typing there enters editing only in new
    // mode.
    if (!programmatic_ && (mode_ & kNewBookmark))
        enterEditing();
}

void CDlgEditBookmark::onUpdate()
{
    const quint32 serial = serial_->text().toUInt();  // empty: 0
    const QString note = noteText();
    // An empty note stores state 1, a bookmark without a note; any text stores state 2 with that
    // text.
    doc_.setBookmark(serial, note.isEmpty() ? 1 : 2, note);
    // Refilling selects the updated serial's row, and showing that row leaves editing mode. If the
    // serial is not in the new list, the old row number is used instead.
    fill(serial);
}

void CDlgEditBookmark::onCancel()
{
    // Leaves editing first; the reselected row then fills the fields and resets mode_ through
    // showRow.
    leaveEditing();
    // The row comes back selected too, also after "New" took the selection.
    if (rememberedRow_ >= 0 && rememberedRow_ < int(model_->rows().size()))
        selectRow(rememberedRow_);
    else
        clearFields();
}

void CDlgEditBookmark::onNew()
{
    // The selection is cleared first. The selection handler ignores an empty selection, so
    // showRow(-1) alone decides what the fields show.
    list_->selectionModel()->clearSelection();
    showRow(-1);
}

void CDlgEditBookmark::onRemove()
{
    // The serial comes from the field, which shows the selected row's serial.
    const quint32 serial = serial_->text().toUInt();  // empty: 0
    doc_.setBookmark(serial, 0, QString());
    // -1 gives no serial to find, so the row at the removed row's number is selected, or the last
    // row when the list got shorter.
    fill(-1);
}

void CDlgEditBookmark::onDeleteKey()
{
    const QModelIndexList selected = list_->selectionModel()->selectedRows();
    if (selected.isEmpty())
        return;
    // Deletes by the selected row's UserRole serial, and only after a yes.
    const quint32 serial = selected.first().data(Qt::UserRole).toUInt();
    if (!shell::prompts().askYesNo(this, QStringLiteral("Delete bookmark"),
                                   QStringLiteral("Delete bookmark for %1?").arg(serialText(serial))))
        return;
    doc_.setBookmark(serial, 0, QString());
    fill(-1);
    // Focus goes back to the list, so further keys reach it.
    list_->setFocus();
}

bool CDlgEditBookmark::eventFilter(QObject *watched, QEvent *event)
{
    // On the list, Delete removes the selected bookmark directly and Escape closes the dialog.
    if (watched == list_ && event->type() == QEvent::KeyPress) {
        switch (static_cast<QKeyEvent *>(event)->key()) {
        case Qt::Key_Delete:
            onDeleteKey();
            return true;
        case Qt::Key_Escape:  // the list would take it for its search
            reject();
            return true;
        default:
            break;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void CDlgEditBookmark::keyPressEvent(QKeyEvent *event)
{
    // Escape in a field cancels a pending edit or new bookmark and otherwise does nothing; Escape
    // anywhere else closes the dialog.
    const bool inFields = focusWidget() == serial_ || focusWidget() == note_;
    switch (event->key()) {
    case Qt::Key_Escape:
        if (!inFields)
            reject();
        else if (mode_ != 0)
            onCancel();
        event->accept();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Enter closes the dialog only from a focused, enabled OK; anywhere else the key is
        // accepted and ignored.
        if (focusWidget() == ok_ && ok_->isEnabled())
            accept();
        event->accept();
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}

}  // namespace upl::devices
