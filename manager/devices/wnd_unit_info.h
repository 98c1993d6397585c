#pragma once

#include "model/device_list.h"

#include <QDialog>
#include <QList>
#include <QPixmap>
#include <QString>
#include <QTimer>

#include <array>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QSettings;

namespace upl::model {
class CUPLManagerDoc;
}

namespace upl::devices {

class CFilterHeaderCtrl;
class DeviceCommands;
class DeviceListModel;
class DeviceListView;
class ProgressDelegate;

// The devices window: a modeless dialog listing the document's visible
// devices, with a filter under each column title, a search box for serial
// numbers, the device counter and the "Bookmarks" button. Closing only hides
// it. It polls the document once a second and takes the profile and hub
// messages the document posts to it.
class CWndUnitInfo : public QDialog {
    Q_OBJECT
public:
    static constexpr int kRefreshMs = 1000;
    static constexpr int kMinimumWidth = 555;
    static constexpr int kMinimumHeight = 180;
    static constexpr int kDefaultWidth = 526;
    static constexpr int kDefaultHeight = 360;
    static constexpr int kColumns = model::device_column::Count;

    CWndUnitInfo(model::CUPLManagerDoc &doc, QWidget *owner);
    ~CWndUnitInfo() override;

    // Writes the column widths and the window rectangle (section "UnitInfo").
    void saveLayout();

    // The main window's connected flag, for the device commands.
    void setConnected(bool connected);
    bool connected() const;
    // A device command is running: no other command, import or export starts.
    bool commandRunning() const;
    // The selected rows, ascending (the list's row order).
    std::vector<qint64> selectedRows() const;
    DeviceCommands *commands() const { return commands_; }

    // For tests and benchmarks.
    DeviceListView *view() const { return view_; }
    DeviceListModel *listModel() const { return model_; }
    CFilterHeaderCtrl *header() const { return header_; }
    QLineEdit *searchBox() const { return search_; }
    QPushButton *bookmarksButton() const { return bookmarks_; }
    QPushButton *closeButton() const { return close_; }
    QString counterText() const;
    qint64 cacheFirst() const;
    const std::vector<quint32> &cacheSerials() const;
    int minimumColumnWidth(int column) const { return minWidth_[std::size_t(column)]; }
    int maximumColumnWidth(int column) const { return maxWidth_[std::size_t(column)]; }
    int savedColumnWidth(int column) const { return savedWidth_[std::size_t(column)]; }
    int imageSize() const { return imageSize_; }

public slots:
    // One tick of the one-second refresh.
    void refresh();
    // Runs the search for the search box's text.
    void search();
    // File, "&Import..." and "&Export...".
    void onImport();
    void onExport();
    // "Bookmarks": the bookmark editor for no device in particular; the list
    // is redrawn afterwards.
    void onBookmarks();

protected:
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    int scaled(int pixels) const;
    void readColumnWidths(QSettings &settings, bool legacy);
    void measureColumns();
    void setUpColumns();
    void setUpFilters();
    void restoreRectangle(QSettings &settings);
    void migrate(QSettings &settings);
    void layoutControls();

    void onSectionResized(int column, int oldSize, int newSize);
    void onSectionClicked(int column);
    void onFilterChanged(int column, qint32 value, const QString &text);
    void showSortIndicator();
    void autoFit();
    void rebuildDistinctChoices(bool force);
    void updateProfileChoices(quintptr kind, qintptr id);
    void rebuildHubChoices();
    // Shows on the button the entry whose value is `value`; false when the
    // list has none.
    bool showEntryOfValue(int column, qint32 value);
    // The first row whose serial / factor is `wanted` while the list is
    // sorted by serial (-1: none); none when another order needs a pass.
    std::optional<qint64> firstRowInSerialOrder(qint64 wanted, qint64 factor) const;
    void redraw();
    void onCellClicked(const QModelIndex &index);
    void onCellDoubleClicked(const QModelIndex &index);

    model::CUPLManagerDoc &doc_;
    DeviceListView *view_;
    DeviceListModel *model_;
    CFilterHeaderCtrl *header_;
    ProgressDelegate *progress_;
    QLineEdit *search_;
    QLabel *counter_;
    QPushButton *bookmarks_;
    QPushButton *close_;
    DeviceCommands *commands_;
    QTimer timer_;

    QList<QPixmap> images_;
    int imageSize_ = 16;
    std::array<int, kColumns> savedWidth_{};
    std::array<int, kColumns> minWidth_{};
    std::array<int, kColumns> maxWidth_{};
    int searchWidth_ = 0;
    int counterWidth_ = 0;
    bool adjustingWidth_ = false;
    bool programResize_ = false;  // a width set by the window, not dragged
    bool dividerDrag_ = false;    // a mouse button is down on the header
    std::array<bool, kColumns> draggedColumn_{};
};

}  // namespace upl::devices
