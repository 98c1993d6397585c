#pragma once

#include "model/bookmarks.h"

#include <QAbstractTableModel>
#include <QDialog>
#include <QList>
#include <QPixmap>
#include <QString>

#include <vector>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTreeView;

namespace upl::model {
class CUPLManagerDoc;
}

namespace upl::devices {

// The rows of the bookmark editor's list: icon, serial "%09d", the note on
// one line; the full note as the tooltip of the note cell of a bookmark with
// a note. Qt::UserRole of any cell is the row's serial.
class BookmarkListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { IconColumn = 0, SerialColumn, NoteColumn, ColumnCount };

    explicit BookmarkListModel(QObject *parent = nullptr);

    // The rows as the store lists them, and the icon strip of state_images.h.
    void setRows(std::vector<model::Bookmark> rows);
    void setImages(QList<QPixmap> images);
    const std::vector<model::Bookmark> &rows() const { return rows_; }

    // The strip index of a bookmark state's icon: state + 5, or -1 when that
    // lies outside the strip (a state read from the file is kept as it was).
    static int imageIndex(quint32 state);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    std::vector<model::Bookmark> rows_;
    QList<QPixmap> images_;
};

// The bookmark editor, a modal dialog "Edit bookmarks": every bookmark of
// this computer with its note, and bookmarks added, changed or removed for
// any serial. Each change goes to the document's bookmark store at once; OK
// only closes. The size is kept in "Layout/EditBookmark"; F1 opens help
// context 32000.
//
// The fields show the selected bookmark. Typing in the note (or in the
// serial of a new bookmark) starts an edit: then only "Update" and "Cancel"
// work and the list is locked until one of them ends it.
class CDlgEditBookmark : public QDialog {
    Q_OBJECT
public:
    // Designed size at 96 dots per inch; also the minimum size.
    static constexpr int kDesignedWidth = 500;
    static constexpr int kDesignedHeight = 320;
    static constexpr int kNoteLimit = 1000;  // characters of the note field
    static constexpr int kSerialDigits = 9;

    // Mode bits.
    static constexpr int kEditing = 1;      // the fields differ from the shown row
    static constexpr int kNewBookmark = 2;  // a new bookmark is being entered

    // `preselected`: the serial to select when the list is first filled, -1
    // for none.
    CDlgEditBookmark(model::CUPLManagerDoc &doc, qint64 preselected, QWidget *parent);
    ~CDlgEditBookmark() override;

    // For tests.
    QTreeView *list() const { return list_; }
    BookmarkListModel *listModel() const { return model_; }
    QLineEdit *serialField() const { return serial_; }
    QPlainTextEdit *noteField() const { return note_; }
    QPushButton *updateButton() const { return update_; }
    QPushButton *cancelButton() const { return cancel_; }
    QPushButton *newButton() const { return new_; }
    QPushButton *removeButton() const { return remove_; }
    QPushButton *okButton() const { return ok_; }
    int mode() const { return mode_; }
    int imageSize() const { return imageSize_; }
    // The designed size scaled to the screen.
    QSize designedSize() const;
    // The note field's text with its line breaks as CR LF, as it is stored.
    QString noteText() const;

public slots:
    void done(int result) override;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    int scaled(int pixels) const;
    void restoreSize();
    void saveSize();
    void setUpList();
    void layoutControls();

    // Reloads the rows and selects `serial` (-1: none; then the row at the
    // old selection number, the last one if the list became shorter).
    void fill(qint64 serial);
    void selectRow(int row);
    void onRowSelected(int row);
    // Shows the row's bookmark in the fields; -1 starts a new bookmark.
    void showRow(int row);
    void clearFields();
    void setFieldsReadOnly(bool serial, bool note);
    void enterEditing();
    void leaveEditing();

    void onNoteChanged();
    void onNoteContentsChange(int position, int removed, int added);
    void onSerialChanged();
    void onUpdate();
    void onCancel();
    void onNew();
    void onRemove();
    void onDeleteKey();

    model::CUPLManagerDoc &doc_;
    qint64 preselected_;

    BookmarkListModel *model_;
    QTreeView *list_;
    QLabel *serialLabel_;
    QLineEdit *serial_;
    QPlainTextEdit *note_;
    QPushButton *update_;
    QPushButton *cancel_;
    QPushButton *new_;
    QPushButton *remove_;
    QPushButton *ok_;

    int imageSize_ = 16;
    int rememberedRow_ = -1;
    int mode_ = 0;
    bool programmatic_ = false;  // the dialog itself writes the fields
    int insertedFrom_ = 0;       // the note's last change by the user
    int insertedCount_ = 0;
};

}  // namespace upl::devices
