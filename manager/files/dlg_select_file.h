#pragma once

#include "files/file_tree.h"

#include <QAbstractItemModel>
#include <QDialog>
#include <QString>
#include <QTimer>
#include <QtGlobal>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QComboBox;
class QListView;
class QPushButton;
class QTreeView;

namespace upl::files {

// What the profile editor asks the browser for.
struct SelectFileRequest {
    int type = 0;              // 0 application file, 1 firmware file, 2 any file, 3 folder
    quint32 targetFilter = 0;  // firmware only; 0 = any target
    bool allowSystem = true, allowRuntime = true, allowMonitor = true;  // firmware only
    QString initialPath;                                                // the previous choice
};

// What it chose: the path and, for a file, the server's numbers and text
// (firmware: x1 target, x2 runtime, x3 system, x4 monitor version;
// application: its name as text and its version in x2).
struct SelectFileResult {
    QString path;
    qint32 x1 = 0, x2 = 0, x3 = 0, x4 = 0;
    QString text;
};

// The folders of a loaded tree, with the root as the one top-level row.
class FolderTreeModel : public QAbstractItemModel {
    Q_OBJECT
public:
    explicit FolderTreeModel(QObject *parent = nullptr);
    void setRoot(const FolderInfo *root, const QString &rootText);

    const FolderInfo *folder(const QModelIndex &index) const;
    QModelIndex indexOf(const FolderInfo *folder) const;

    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    bool hasChildren(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
    const FolderInfo *root_ = nullptr;
    QString rootText_;
};

// The files of one folder that the chosen filter shows, in the folder's order.
class FileListModel : public QAbstractListModel {
    Q_OBJECT
public:
    explicit FileListModel(QObject *parent = nullptr);
    void show(const FolderInfo *folder, const QString &extension);
    // The file of a row, and the row of a file (-1 when it is not shown).
    const FileInfo *file(int row) const;
    int rowOf(int fileIndex) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

private:
    const FolderInfo *folder_ = nullptr;
    std::vector<int> shown_;  // indexes into folder_->files
};

// The server file browser "Select file" ("Select directory" for folders):
// the whole folder tree of the server's file store for one type, loaded when
// the dialog opens, a folder tree, the files of the chosen folder under the
// chosen filter, OK and Cancel.
//
// The loader runs on a thread of its own and the library delivers the entries
// on its threads (file_tree.h); a 100 ms timer on the window thread gives the
// go signal, watches the connection and, once the load has ended, builds the
// tree and the list over the loaded records. Until then everything but the
// window itself is disabled. When the connection leaves "logged on" during
// the load, the load is given up, the tree stays empty and Cancel, the
// filter, the tree and the list become usable. A load that ended early (a
// folder that could not be listed, or whose entries did not all arrive within
// the entry limit) shows what was loaded and says so.
//
// The initial path, when found again, becomes the chosen file (its folder is
// shown and OK is enabled at once); a folder for the folder type. A chosen
// path must fit the profile's field (kMaxPathBytes): a longer one is refused
// with "The path to the selected file is too long!". Double-clicking a file
// chooses it and closes with OK. OK and Cancel stop the loader and wait for
// its thread. F1 opens the help context of the type.
class CDlgSelectFile : public QDialog {
    Q_OBJECT
public:
    // What the dialog uses from outside; the defaults are the real library's.
    struct Options {
        FileTreeLoader::Lister lister = uplGetFilelist;
        std::function<int()> status = uplGetStatus;
        std::chrono::milliseconds entryLimit = std::chrono::seconds(30);
    };
    static constexpr int kLoadTimerMs = 100;

    CDlgSelectFile(const SelectFileRequest &request, QWidget *parent, Options options);
    CDlgSelectFile(const SelectFileRequest &request, QWidget *parent = nullptr);
    ~CDlgSelectFile() override;

    // What was chosen; valid after OK.
    const SelectFileResult &choice() const { return result_; }

    BrowseType type() const { return type_; }
    int helpContext() const { return helpContext_; }
    // The load has ended and the controls are usable (also after the
    // connection dropped).
    bool loadDone() const { return loadDone_; }
    const FolderInfo *tree() const { return tree_.get(); }
    const FolderInfo *currentFolder() const { return current_; }
    QString currentPath() const { return path_; }
    const FileTreeLoader &loader() const { return *loader_; }

    QTreeView *treeView() const { return treeView_; }
    QListView *listView() const { return listView_; }
    QComboBox *filterBox() const { return filter_; }
    QPushButton *okButton() const { return ok_; }
    QPushButton *cancelButton() const { return cancel_; }
    FolderTreeModel *treeModel() const { return treeModel_; }
    FileListModel *listModel() const { return listModel_; }

public slots:
    void accept() override;
    void reject() override;

    // What the window does on a click: the folder of a tree row, the file of
    // a list row; a double click on a file row chooses it and closes.
    void selectFolder(const QModelIndex &index);
    void selectFile(const QModelIndex &index);
    void openFile(const QModelIndex &index);

private:
    void onTimer();
    void finishLoad();
    void setControlsEnabled(bool enabled);
    void showFolder(const FolderInfo *folder);
    void fillList();
    void updateOk();
    int chosenRow() const;  // the list row of the chosen path, -1 when it is not shown
    void markChosenFile();
    bool takeFile(int row);
    void findInitialPath();
    void close(int code);

    const BrowseType type_;
    const FirmwareFilter firmware_;
    const int helpContext_;
    std::vector<FilterChoice> filters_;
    Options options_;

    std::unique_ptr<FileTreeLoader> loader_;
    std::unique_ptr<FolderInfo> tree_;
    const FolderInfo *current_ = nullptr;
    QString path_;  // the chosen path, at first the initial one
    SelectFileResult result_;
    bool loadDone_ = false;
    bool choosing_ = false;  // the list's selection is being set by the dialog

    QTimer timer_;
    QTreeView *treeView_;
    QListView *listView_;
    QComboBox *filter_;
    QPushButton *ok_;
    QPushButton *cancel_;
    FolderTreeModel *treeModel_;
    FileListModel *listModel_;
};

// Opens the browser modally over parent; nothing on Cancel.
std::optional<SelectFileResult> selectServerFile(QWidget *parent, const SelectFileRequest &request);

}  // namespace upl::files
