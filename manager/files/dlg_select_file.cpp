/*
 * Runs a modal dialog that lets the user pick a file or folder from a tree loaded from the server.
 * FolderTreeModel shows a FolderInfo tree with a single top-level row, and FileListModel shows one
 * folder's files that match the chosen extension. The dialog creates a FileTreeLoader and polls it
 * on a timer. When the load ends it swaps in the loaded tree; if the logged-on status goes, it
 * swaps in an empty root instead. Picking a folder or a file records path_ and result_, and
 * updateOk decides from them whether OK is enabled. Every teardown detaches both models before the
 * tree they point into is freed.
 */
#include "files/dlg_select_file.h"

#include "shell/help.h"
#include "shell/prompts.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QStyle>
#include <QTreeView>
#include <QVBoxLayout>

namespace upl::files {

namespace {

const QString kTooLong = QStringLiteral("The path to the selected file is too long!");
const QString kTooLongTitle = QStringLiteral("Select file");

QString incompleteText(const QString &folder)
{
    return QStringLiteral(
               "The folder \"%1\" could not be loaded from the server. "
               "Only the folders loaded before it are shown.")
        .arg(folder);
}

}  // namespace

// --- the folder tree ---------------------------------------------------------------

FolderTreeModel::FolderTreeModel(QObject *parent) : QAbstractItemModel(parent) {}

// The reset brackets the pointer change, so views drop every index into the previous tree before
// it can be freed. Passing nullptr leaves the model with no rows.
void FolderTreeModel::setRoot(const FolderInfo *root, const QString &rootText)
{
    beginResetModel();
    root_ = root;
    rootText_ = rootText;
    endResetModel();
}

// Only indexes made by this model carry a FolderInfo in internalPointer. An invalid index, or one
// from another model, yields nullptr.
const FolderInfo *FolderTreeModel::folder(const QModelIndex &index) const
{
    return index.isValid() && index.model() == this ? static_cast<const FolderInfo *>(index.internalPointer())
                                                    : nullptr;
}

// The index takes its row from folder->row. It matches what index() hands out only when row equals
// the folder's position in its parent's folders vector.
QModelIndex FolderTreeModel::indexOf(const FolderInfo *folder) const
{
    // The root's row is 0, as it is the one top-level row.
    return folder && root_ ? createIndex(folder->row, 0, const_cast<FolderInfo *>(folder)) : QModelIndex();
}

// The invisible root has one child: row 0 is the tree's root. Below that, row r maps to
// folders[r], and any other row or column gives an invalid index.
QModelIndex FolderTreeModel::index(int row, int column, const QModelIndex &parent) const
{
    if (!root_ || column != 0 || row < 0)
        return {};
    if (!parent.isValid())
        return row == 0 ? indexOf(root_) : QModelIndex();
    const FolderInfo *folder = this->folder(parent);
    if (!folder || std::size_t(row) >= folder->folders.size())
        return {};
    return indexOf(folder->folders[std::size_t(row)].get());
}

// A folder whose parent pointer is null (the root) gets an invalid parent, which makes it
// top-level.
QModelIndex FolderTreeModel::parent(const QModelIndex &child) const
{
    const FolderInfo *folder = this->folder(child);
    return folder ? indexOf(folder->parent) : QModelIndex();
}

// A set tree gives the invisible root exactly one row. Only column 0 of a folder has children.
int FolderTreeModel::rowCount(const QModelIndex &parent) const
{
    if (!root_)
        return 0;
    if (!parent.isValid())
        return 1;
    const FolderInfo *folder = this->folder(parent);
    return folder && parent.column() == 0 ? int(folder->folders.size()) : 0;
}

int FolderTreeModel::columnCount(const QModelIndex &) const
{
    return 1;
}

bool FolderTreeModel::hasChildren(const QModelIndex &parent) const
{
    return rowCount(parent) > 0;
}

QVariant FolderTreeModel::data(const QModelIndex &index, int role) const
{
    const FolderInfo *folder = this->folder(index);
    if (!folder)
        return {};
    if (role == Qt::DisplayRole)
        return folder == root_ ? rootText_ : folder->name;
    if (role == Qt::DecorationRole)
        return QApplication::style()->standardIcon(QStyle::SP_DirIcon);
    return {};
}

Qt::ItemFlags FolderTreeModel::flags(const QModelIndex &index) const
{
    const FolderInfo *folder = this->folder(index);
    if (!folder)
        return Qt::NoItemFlags;
    // The root cannot be chosen.
    return folder == root_ ? Qt::ItemIsEnabled : Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

// --- the file list -----------------------------------------------------------------

FileListModel::FileListModel(QObject *parent) : QAbstractListModel(parent) {}

// shown_ keeps positions in folder->files rather than copies. If the filter matches only the first
// and third files, shown_ is {0, 2}, so list row 1 is file index 2.
void FileListModel::show(const FolderInfo *folder, const QString &extension)
{
    beginResetModel();
    folder_ = folder;
    shown_.clear();
    if (folder) {
        for (std::size_t i = 0; i < folder->files.size(); ++i) {
            if (extensionMatches(folder->files[i].name, extension))
                shown_.push_back(int(i));
        }
    }
    endResetModel();
}

// Maps a list row through shown_ to the file. Returns nullptr when no folder is shown or the row
// is out of range. The pointer lives only as long as the folder does.
const FileInfo *FileListModel::file(int row) const
{
    return folder_ && row >= 0 && std::size_t(row) < shown_.size() ? &folder_->files[std::size_t(shown_[row])]
                                                                   : nullptr;
}

// The inverse of file(), done as a linear search. With shown_ {0, 2}, rowOf(2) is 1, and rowOf(1)
// is -1 because that file is filtered out.
int FileListModel::rowOf(int fileIndex) const
{
    for (std::size_t row = 0; row < shown_.size(); ++row) {
        if (shown_[row] == fileIndex)
            return int(row);
    }
    return -1;
}

int FileListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(shown_.size());
}

QVariant FileListModel::data(const QModelIndex &index, int role) const
{
    const FileInfo *file = index.isValid() ? this->file(index.row()) : nullptr;
    if (!file)
        return {};
    if (role == Qt::DisplayRole)
        return file->name;
    if (role == Qt::DecorationRole)
        return QApplication::style()->standardIcon(QStyle::SP_FileIcon);
    return {};
}

// --- the dialog --------------------------------------------------------------------

CDlgSelectFile::CDlgSelectFile(const SelectFileRequest &request, QWidget *parent)
    : CDlgSelectFile(request, parent, Options{})
{
}

CDlgSelectFile::CDlgSelectFile(const SelectFileRequest &request, QWidget *parent, Options options)
    : QDialog(parent),
      type_(browseType(request.type)),
      firmware_{request.targetFilter, request.allowSystem, request.allowRuntime, request.allowMonitor},
      helpContext_(files::helpContext(type_, request.allowSystem, request.allowRuntime, request.allowMonitor)),
      filters_(filterChoices(type_)),
      options_(std::move(options)),
      path_(request.initialPath),
      treeView_(new QTreeView),
      listView_(new QListView),
      filter_(new QComboBox),
      ok_(new QPushButton(QStringLiteral("OK"))),
      cancel_(new QPushButton(QStringLiteral("Cancel"))),
      treeModel_(new FolderTreeModel(this)),
      listModel_(new FileListModel(this))
{
    setWindowTitle(files::windowTitle(type_));
    setModal(true);
    const int dpi = logicalDpiY();
    // Converts sizes given at 96 dpi to this screen's dpi. At 144 dpi, 200 becomes 300.
    const auto scaled = [dpi](int pixels) { return pixels * dpi / 96; };

    // The root alone until the load has ended.
    tree_ = std::make_unique<FolderInfo>();
    tree_->name = rootText(type_);
    current_ = tree_.get();
    treeModel_->setRoot(tree_.get(), rootText(type_));
    treeView_->setModel(treeModel_);
    treeView_->setHeaderHidden(true);
    treeView_->setSelectionMode(QAbstractItemView::SingleSelection);
    treeView_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    treeView_->setMinimumWidth(scaled(200));
    listView_->setModel(listModel_);
    listView_->setSelectionMode(QAbstractItemView::SingleSelection);
    listView_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    listView_->setMinimumWidth(scaled(260));
    for (const FilterChoice &choice : filters_)
        filter_->addItem(choice.text);
    filter_->setCurrentIndex(0);

    ok_->setDefault(true);
    auto *buttons = new QDialogButtonBox;
    buttons->addButton(ok_, QDialogButtonBox::AcceptRole);
    buttons->addButton(cancel_, QDialogButtonBox::RejectRole);

    auto *right = new QVBoxLayout;
    right->addWidget(listView_, 1);
    right->addWidget(filter_);
    auto *panes = new QHBoxLayout;
    panes->addWidget(treeView_, 2);
    panes->addLayout(right, 3);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(panes, 1);
    layout->addWidget(buttons);
    resize(scaled(560), scaled(360));

    connect(buttons, &QDialogButtonBox::accepted, this, &CDlgSelectFile::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CDlgSelectFile::reject);
    // currentChanged also fires for setCurrentIndex calls made in code. That lets findInitialPath
    // and markChosenFile drive selectFolder and selectFile.
    connect(treeView_->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex &index) { selectFolder(index); });
    connect(listView_->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex &index) { selectFile(index); });
    connect(listView_, &QListView::doubleClicked, this, &CDlgSelectFile::openFile);
    connect(filter_, &QComboBox::currentIndexChanged, this, [this] { fillList(); });
    shell::enableHelpKey(this, helpContext_);

    // The loader waits for the first tick; nothing can be used until the load ended.
    loader_ = std::make_unique<FileTreeLoader>(type_, rootText(type_),
                                               FileTreeLoader::Options{options_.lister, options_.entryLimit});
    // OK stays disabled until updateOk finds a valid choice after the load, and every other
    // control waits for the load too.
    ok_->setEnabled(false);
    setControlsEnabled(false);
    timer_.setInterval(kLoadTimerMs);
    connect(&timer_, &QTimer::timeout, this, &CDlgSelectFile::onTimer);
    timer_.start();
}

// The timer stops first so onTimer cannot touch a loader being destroyed. The models are detached
// before the members holding the tree go.
CDlgSelectFile::~CDlgSelectFile()
{
    timer_.stop();
    loader_.reset();  // stops it and waits for its thread
    listModel_->show(nullptr, {});
    treeModel_->setRoot(nullptr, {});
}

// ok_ is left out on purpose; updateOk alone decides its state.
void CDlgSelectFile::setControlsEnabled(bool enabled)
{
    cancel_->setEnabled(enabled);
    filter_->setEnabled(enabled);
    treeView_->setEnabled(enabled);
    listView_->setEnabled(enabled);
}

// Checks the logged-on status on every tick. The loader is started lazily on the first tick, and
// finishLoad runs once on the tick that sees it finished.
void CDlgSelectFile::onTimer()
{
    if (options_.status() != UPL_STATUS_LOGGED_ON) {
        // The connection went: give the load up and show an empty root. The
        // loader's own records go with it when its thread has ended.
        loader_->stop();
        timer_.stop();
        listModel_->show(nullptr, {});
        auto empty = std::make_unique<FolderInfo>();
        empty->name = rootText(type_);
        empty->count = 0;
        // The model moves to the new root before tree_ is reassigned, so it never holds a pointer
        // to the tree being freed.
        treeModel_->setRoot(empty.get(), rootText(type_));
        tree_ = std::move(empty);
        current_ = tree_.get();
        loadDone_ = true;
        setControlsEnabled(true);
        fillList();
        return;
    }
    if (!loader_->started())
        loader_->go();
    if (loader_->finished())
        finishLoad();
}

// Takes ownership of the loaded tree and filters unfit firmware before any view sees it. The list
// is cleared first because it points into the old tree, which is freed when tree_ is reassigned.
// fillList runs before findInitialPath, so the root's files are listed before the initial path
// moves the selection.
void CDlgSelectFile::finishLoad()
{
    timer_.stop();
    std::unique_ptr<FolderInfo> loaded = loader_->takeTree();
    const QString incomplete = loader_->incompleteFolder();
    loader_->join();  // its work is done; the thread ends at once
    if (type_ == BrowseType::Firmware)
        removeUnfitFirmware(*loaded, firmware_);

    listModel_->show(nullptr, {});
    treeModel_->setRoot(loaded.get(), rootText(type_));
    tree_ = std::move(loaded);
    current_ = tree_.get();
    treeView_->expand(treeModel_->indexOf(tree_.get()));
    loadDone_ = true;
    setControlsEnabled(true);
    fillList();
    findInitialPath();
    // A null folder name means the load completed. Otherwise the warning comes after the tree is
    // already shown.
    if (!incomplete.isNull())
        shell::prompts().tell(this, files::windowTitle(type_), incompleteText(incomplete), QMessageBox::Warning);
}

// In folder mode, setting the tree's current index calls selectFolder, which stores path_ and
// result_. In file mode it calls showFolder, and the current_ check confirms the switch happened
// before takeFile fills result_ from the found file.
void CDlgSelectFile::findInitialPath()
{
    if (path_.isEmpty())
        return;
    if (type_ == BrowseType::Folders) {
        const FolderInfo *folder = findFolder(*tree_, path_);
        if (folder && folder != tree_.get()) {
            const QModelIndex index = treeModel_->indexOf(folder);
            treeView_->scrollTo(index);
            treeView_->setCurrentIndex(index);  // selectFolder() takes it
        }
        return;
    }
    const FoundPath found = findFile(*tree_, path_);
    if (found.file < 0)
        return;
    if (found.folder != tree_.get()) {
        const QModelIndex index = treeModel_->indexOf(found.folder);
        treeView_->scrollTo(index);
        treeView_->setCurrentIndex(index);  // shows the folder
    }
    const int row = listModel_->rowOf(found.file);
    if (current_ == found.folder && row >= 0)
        takeFile(row);  // its numbers and text, as if it had been chosen again
}

void CDlgSelectFile::showFolder(const FolderInfo *folder)
{
    current_ = folder;
    fillList();
}

// A filter index outside filters_ gives a null extension. After refilling, the earlier choice is
// marked again and OK is re-evaluated.
void CDlgSelectFile::fillList()
{
    const int choice = filter_->currentIndex();
    const QString extension =
        choice >= 0 && std::size_t(choice) < filters_.size() ? filters_[std::size_t(choice)].extension : QString();
    listModel_->show(current_, extension);
    markChosenFile();
    updateOk();
}

// Looks path_ up in the tree again on each call. Returns -1 in folder mode, with no path, when the
// file lies in another folder, or when the filter hides it.
int CDlgSelectFile::chosenRow() const
{
    if (!tree_ || !current_ || type_ == BrowseType::Folders || path_.isEmpty())
        return -1;
    const FoundPath found = findFile(*tree_, path_);
    return found.folder == current_ && found.file >= 0 ? listModel_->rowOf(found.file) : -1;
}

// choosing_ keeps selectFile from running takeFile again for selection changes made here. Without
// it, a too-long path could re-prompt in a loop.
void CDlgSelectFile::markChosenFile()
{
    // The chosen file stays marked while it is shown.
    choosing_ = true;
    const int row = chosenRow();
    if (row >= 0)
        listView_->setCurrentIndex(listModel_->index(row));
    else
        listView_->selectionModel()->clear();
    choosing_ = false;
}

// Suppose a file in folder A is chosen and the user then opens folder B. chosenRow is -1, so OK is
// disabled even though result_ still holds A's file.
void CDlgSelectFile::updateOk()
{
    bool enabled = false;
    if (loadDone_ && current_ && !path_.isEmpty())
        enabled = type_ == BrowseType::Folders ? current_->path == path_ : chosenRow() >= 0;
    ok_->setEnabled(enabled);
}

// Clicks are ignored until the load has ended. A too-long path leaves path_ unchanged, so updateOk
// disables OK because the current folder no longer equals path_.
void CDlgSelectFile::selectFolder(const QModelIndex &index)
{
    const FolderInfo *folder = treeModel_->folder(index);
    if (!folder || !loadDone_)
        return;
    showFolder(folder);
    if (type_ != BrowseType::Folders)
        return;
    if (!folder->path.isEmpty() && !pathFits(folder->path)) {
        shell::prompts().tell(this, kTooLongTitle, kTooLong, QMessageBox::Critical);
    } else {
        path_ = folder->path;
        result_ = SelectFileResult{folder->path, 0, 0, 0, 0, {}};
    }
    updateOk();
}

void CDlgSelectFile::selectFile(const QModelIndex &index)
{
    if (choosing_ || !index.isValid())
        return;
    takeFile(index.row());
}

// A double-click accepts only when takeFile succeeded; accept() then checks OK once more.
void CDlgSelectFile::openFile(const QModelIndex &index)
{
    if (index.isValid() && takeFile(index.row()))
        accept();
}

// result_ copies the file's x1 to x4 and its text along with the joined path. A path that is too
// long leaves both path_ and result_ as they were.
bool CDlgSelectFile::takeFile(int row)
{
    const FileInfo *file = listModel_->file(row);
    if (!file || !current_)
        return false;
    const QString path = filePath(current_->path, file->name);
    if (!pathFits(path)) {
        shell::prompts().tell(this, kTooLongTitle, kTooLong, QMessageBox::Critical);
        // Nothing chosen: the list marks the earlier choice again, if shown.
        markChosenFile();
        return false;
    }
    path_ = path;
    result_ = SelectFileResult{path, file->x1, file->x2, file->x3, file->x4, file->text};
    updateOk();
    return true;
}

// The Enter key and the default button also reach this check, so a disabled OK never closes the
// dialog.
void CDlgSelectFile::accept()
{
    if (!ok_->isEnabled())
        return;
    close(QDialog::Accepted);
}

void CDlgSelectFile::reject()
{
    close(QDialog::Rejected);
}

// The loader is joined before the tree is freed, and both models are detached before
// tree_.reset(). result_ is left alone, so the choice is still readable after exec returns.
void CDlgSelectFile::close(int code)
{
    timer_.stop();
    loader_->join();
    listModel_->show(nullptr, {});
    treeModel_->setRoot(nullptr, {});
    tree_.reset();
    current_ = nullptr;
    QDialog::done(code);
}

// Returns nullopt when the dialog is cancelled or closed. Otherwise it returns the result recorded
// by the last successful folder or file choice.
std::optional<SelectFileResult> selectServerFile(QWidget *parent, const SelectFileRequest &request)
{
    CDlgSelectFile dialog(request, parent);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.choice();
}

}  // namespace upl::files
