#pragma once

#include <QHeaderView>
#include <QList>
#include <QPixmap>
#include <QString>
#include <QtGlobal>

#include <array>
#include <memory>

namespace upl::devices {

// A list header of two rows: the titles (click to sort, drag a divider to
// resize) and under each title a filter button that opens a drop-down list
// of the column's filter choices. The window fills the lists; a choice is
// reported by filterChanged(). Image columns show an image on the title and
// the button, and their lists are image-and-text lists in insertion order;
// text lists are sorted by text unless the column is marked unsorted.
//
// A click on a button opens its list (or closes it); clicks in the filter row
// never sort. The wheel over an enabled button steps one entry per notch,
// forward towards the first entry, and reports each step as a choice.
class CFilterHeaderCtrl : public QHeaderView {
    Q_OBJECT
public:
    enum class ListKind { None, Image, Text, TextUnsorted };
    static constexpr int kMaxColumns = 15;

    explicit CFilterHeaderCtrl(QWidget *parent = nullptr);
    ~CFilterHeaderCtrl() override;

    // Before initialise(): the images (state_image indices) and what each
    // column's button does. Image columns also show their image as title.
    void setImages(const QList<QPixmap> &images);
    void setColumnKind(int column, ListKind kind);
    void setTitleImage(int column, int image);  // -1: a text title
    // Creates the drop-down list of every column with a filter.
    void initialise();

    // Entries. A text list keeps its order by text (unless unsorted), the
    // "- … -" entries first (model::filterTextLess); an image list keeps the
    // order of adding. Adding widens the drop-down to the widest text; a list
    // is enabled with more than one entry. Changing the entries never changes
    // the button nor sends anything.
    void addTextEntry(int column, const QString &text, qint32 value);
    void addImageEntry(int column, const QString &text, int image, qint32 value);
    // Removes the entries with the value (0 included) and adds (text, value).
    void replaceEntryText(int column, const QString &text, qint32 value);
    // Value 0: removes every entry and forgets the widest text; otherwise the
    // entries with the value.
    void removeEntry(int column, qint32 value);
    // Shows the entry at that list position on the button; no notification.
    void selectEntry(int column, int index);

    // What a button shows and holds (for the window and tests).
    QString buttonText(int column) const;
    int buttonImage(int column) const;
    bool buttonEnabled(int column) const;
    int entryCount(int column) const;
    QString entryText(int column, int index) const;
    qint32 entryValue(int column, int index) const;
    int entryImage(int column, int index) const;
    int dropWidth(int column) const;
    // The drop-down of a column (null without filter); open while visible.
    QWidget *dropDown(int column) const;
    bool isOpen(int column) const;
    // The button rectangle of a column in header coordinates.
    QRect buttonRect(int column) const;
    int titleRowHeight() const;
    int filterRowHeight() const;

    // Opens (or closes when open) a column's list, as a click on its button.
    void toggleDropDown(int column);
    // Confirms the entry at `index` of an open or closed list, as the user's
    // choice: button updated, filterChanged() sent.
    void chooseEntry(int column, int index);

    QSize sizeHint() const override;

signals:
    // The user chose an entry: its column, value and text.
    void filterChanged(int column, qint32 value, const QString &text);

protected:
    void paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void leaveEvent(QEvent *event) override;
    bool viewportEvent(QEvent *event) override;

private:
    struct Entry {
        QString text;
        int image = -1;
        qint32 value = 0;
    };
    struct Column;
    class DropDown;

    int scaled(int pixels) const;
    Column *column(int index) const;
    // The column whose filter button is at `pos` (viewport coordinates);
    // -1 outside the filter row, on a divider or beyond the last column.
    int filterButtonAt(QPoint pos) const;
    bool inFilterRow(QPoint pos) const;
    bool onDivider(int x) const;
    void insertEntry(int column, Entry entry);
    void removeValue(int column, qint32 value);
    void entriesChanged(int column);
    // Where the list stands: the selected entry, else (after a rebuild) the
    // entry the button shows; -1 when neither.
    int position(int column) const;
    void openDropDown(int column);
    void closeDropDowns();
    void fillDropDown(int column);
    void placeDropDown(int column);
    void placeOpenDropDowns();
    void dropDownHidden(int column);
    void setHover(int column, bool filterPart);
    void updateColumn(int column);
    QPixmap image(int index, bool enabled) const;

    std::array<std::unique_ptr<Column>, kMaxColumns> columns_;
    QList<QPixmap> images_;
    int hoverColumn_ = -1;
    bool hoverFilter_ = false;
    bool pressInFilterRow_ = false;
    int wheelColumn_ = -1;
    int wheelRemainder_ = 0;
};

}  // namespace upl::devices
