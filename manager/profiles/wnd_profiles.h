#pragma once

#include "model/profile_columns.h"
#include "model/records.h"
#include "profiles/transfer_sections.h"

#include <QAbstractTableModel>
#include <QDialog>
#include <QIcon>

#include <array>
#include <functional>
#include <optional>
#include <vector>

class QHeaderView;
class QPushButton;
class QSettings;
class QTreeView;

namespace upl::model {
class CUPLManagerDoc;
}

namespace upl::profiles {

// The profiles window's rows: the sorted snapshot of the document's
// profiles, one row each, with the ten ready-made cell texts and the row
// image in column 0. The item data (Qt::UserRole) is the profile id.
class ProfileListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    static constexpr int kImageRole = Qt::UserRole + 1;  // the row image's number (model::profile_image)

    using QAbstractTableModel::QAbstractTableModel;
    void setImages(std::array<QIcon, 3> images) { images_ = std::move(images); }
    void setRows(std::vector<model::tdefProfile> rows);
    const std::vector<model::tdefProfile> &rows() const { return rows_; }

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    std::vector<model::tdefProfile> rows_;
    std::array<QIcon, 3> images_;
};

// The three row images (plain, target default, deactivated) at `size` pixels.
std::array<QIcon, 3> profileImages(int size);

// The modeless "Profiles" window: every profile of the server, kept in step
// with the document (rebuilt on "GPRS_UPL_UWM_PROFILE_CHANGED"), with a
// context menu to create, duplicate, delete and edit profiles. "Close" hides
// it; its layout is kept in the settings section "Profiles".
class CWndProfiles : public QDialog {
    Q_OBJECT
public:
    static constexpr int kMinimumWidth = 430;
    static constexpr int kMinimumHeight = 180;
    static constexpr int kDefaultWidth = 526;
    static constexpr int kDefaultHeight = 360;

    CWndProfiles(model::CUPLManagerDoc &doc, QWidget *owner);
    ~CWndProfiles() override;

    // Writes the column widths and the window rectangle (section "Profiles").
    void saveLayout();
    // Takes a new snapshot of the document's profiles and shows it.
    void rebuild();

    QTreeView *view() const { return view_; }
    ProfileListModel *listModel() const { return model_; }
    QPushButton *closeButton() const { return close_; }
    int minimumColumnWidth(int column) const { return minWidth_[std::size_t(column)]; }
    int maximumColumnWidth(int column) const { return maxWidth_[std::size_t(column)]; }
    int storedColumnWidth(int column) const { return savedWidth_[std::size_t(column)]; }
    // Where the connection status comes from (uplGetStatus by default); the
    // profile editor reads it too.
    void setStatusSource(std::function<int()> status) { status_ = std::move(status); }
    // What the profile editor's browse buttons open (the server file
    // browser, CDlgSelectFile, by default).
    void setFileBrowser(FileBrowser browser) { browser_ = std::move(browser); }
    // The selected profile's id; 0 without selection.
    quint32 selectedId() const;

    // The context menu's commands. Create, Duplicate and Edit run the profile
    // editor (CDlgEditProfile) and send its result: Create and Duplicate with
    // uplProfile1Create, Edit with uplProfile1Edit and only when the result
    // differs from the profile.
    void onCreate();
    void onDuplicate();
    void onEdit();
    void onDelete();

protected:
    bool event(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    int scaled(int pixels) const;
    void readColumnWidths(QSettings &settings, bool legacy);
    void measureColumns();
    void applyColumnWidths();
    void restoreRectangle(QSettings &settings);
    void layoutControls();
    void showSortIndicator();
    void onSectionClicked(int column);
    void onSectionResized(int column, int oldSize, int newSize);
    // Tells the result of a request as an error (nothing for 0).
    void tellResult(model::ProfileRequest request, int result);
    // Runs the profile editor on `copy`: its result on OK, whether it
    // differs from `copy` in `changed`.
    std::optional<model::tdefProfile> runEditor(const model::tdefProfile &copy, bool *changed = nullptr);
    // The selected profile from the document, or a message when it went.
    std::optional<model::tdefProfile> selectedProfile();

    model::CUPLManagerDoc &doc_;
    QTreeView *view_;
    ProfileListModel *model_;
    QPushButton *close_;
    std::function<int()> status_;
    FileBrowser browser_;
    int imageSize_ = 16;
    bool adjustingWidth_ = false;
    std::array<int, model::kProfileColumnCount> savedWidth_{};
    std::array<int, model::kProfileColumnCount> minWidth_{};
    std::array<int, model::kProfileColumnCount> maxWidth_{};
};

}  // namespace upl::profiles
