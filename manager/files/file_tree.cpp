/*
 * Implements the widget-free side of the browser: the rules that map a type to its texts, help
 * context and filters, that judge firmware files and that build and look up backslash paths on
 * FolderInfo records, plus the tree loader. The loader's constructor starts a thread that waits in
 * run() for go() or stop(). run() then walks the folders depth first through loadFolder(), which
 * points current_ at a folder under the lock, calls the lister and waits until onEntry(), running
 * on the library's threads, has counted as many entries as the listing returned. finished_ is set
 * only when run() ends by itself, and takeTree() and incompleteFolder() give results only after
 * that.
 */
#include "files/file_tree.h"

#include "model/help_ids.h"

#include <QByteArray>
#include <QList>

namespace upl::files {

namespace {

constexpr QChar kSeparator = QLatin1Char('\\');

// Names that would build a path naming another place, or no place at all.
bool usableName(const QString &name, bool folder)
{
    // A separator inside a name would split it into two parts when findFolder() walks the path,
    // and an empty name would leave a path ending in a separator.
    if (name.isEmpty() || name.contains(kSeparator))
        return false;
    // "." and ".." are refused only as folder names; a file with such a name is kept.
    return !folder || (name != QLatin1String(".") && name != QLatin1String(".."));
}

}  // namespace

BrowseType browseType(int type)
{
    // Type 2 and every unknown number fall to the default, Files.
    switch (type) {
    case 0: return BrowseType::Applications;
    case 1: return BrowseType::Firmware;
    case 3: return BrowseType::Folders;
    default: return BrowseType::Files;
    }
}

FolderInfo &FolderInfo::addFolder(const QString &folderName)
{
    auto folder = std::make_unique<FolderInfo>();
    folder->name = folderName;
    // Only a parent with an empty path gives the bare name: "" and "A" give "A", then "A" and "B"
    // give "A\B".
    folder->path = path.isEmpty() ? folderName : path + kSeparator + folderName;
    folder->parent = this;
    // The index the folder gets in folders, since it is appended at the end.
    folder->row = int(folders.size());
    folders.push_back(std::move(folder));
    return *folders.back();
}

std::size_t FolderInfo::folderCount() const
{
    // Recursive count; the recursion goes as deep as the tree.
    std::size_t n = folders.size();
    for (const auto &folder : folders)
        n += folder->folderCount();
    return n;
}

std::size_t FolderInfo::fileCount() const
{
    std::size_t n = files.size();
    for (const auto &folder : folders)
        n += folder->fileCount();
    return n;
}

// --- the rules ---------------------------------------------------------------------

QString rootText(BrowseType type)
{
    switch (type) {
    case BrowseType::Applications: return QStringLiteral("Applications");
    case BrowseType::Firmware: return QStringLiteral("Firmware");
    case BrowseType::Files: return QStringLiteral("Files");
    case BrowseType::Folders: return QStringLiteral("Folders");
    }
    return {};
}

QString windowTitle(BrowseType type)
{
    return type == BrowseType::Folders ? QStringLiteral("Select directory") : QStringLiteral("Select file");
}

int helpContext(BrowseType type, bool allowSystem, bool allowRuntime, bool allowMonitor)
{
    namespace help = model::help;
    switch (type) {
    case BrowseType::Applications: return help::kSelectApplication;
    case BrowseType::Firmware:
        if (allowSystem)
            return help::kSelectSystemFirmware;
        if (allowRuntime)
            return help::kSelectRuntimeFirmware;
        if (allowMonitor)
            return help::kSelectMonitorFirmware;
        // With no kind allowed, the system context is used, as when system is allowed.
        return help::kSelectSystemFirmware;
    case BrowseType::Files: return help::kSelectFile;
    case BrowseType::Folders: return help::kSelectFolder;
    }
    return help::kContents;
}

std::vector<FilterChoice> filterChoices(BrowseType type)
{
    switch (type) {
    case BrowseType::Applications:
        return {{QStringLiteral("All files"), {}},
                {QStringLiteral("TARVO Program (.VSX)"), QStringLiteral(".VSX")},
                {QStringLiteral("TARVO Program (.PSX)"), QStringLiteral(".PSX")},
                {QStringLiteral("Project Container (.TPC)"), QStringLiteral(".TPC")}};
    // Firmware has a single filter and no "All files" choice.
    case BrowseType::Firmware: return {{QStringLiteral("Firmware file (.BIN)"), QStringLiteral(".BIN")}};
    case BrowseType::Files: return {{QStringLiteral("All files"), {}}};
    case BrowseType::Folders: return {{QStringLiteral("All folders"), {}}};
    }
    return {};
}

bool extensionMatches(QStringView name, QStringView extension)
{
    return extension.isEmpty() || name.endsWith(extension, Qt::CaseInsensitive);
}

bool firmwareFits(const FileInfo &file, const FirmwareFilter &filter)
{
    // This early return skips the monitor and runtime checks: with x1 = 150 and x4 = 3, a file
    // fits even when monitor is not allowed.
    if (filter.allowSystem && filter.target == 0 && file.x1 < 200)
        return true;
    // Widening both sides to qint64 compares the signed x1 with the unsigned target without
    // wraparound, so a negative x1 never equals a target.
    if (filter.target != 0 && qint64(file.x1) != qint64(filter.target))
        return false;
    if (!filter.allowMonitor && file.x4 != 0)
        return false;
    // A system-only file carries a system version (x3) and no runtime version (x2).
    if (!filter.allowSystem && file.x3 != 0 && file.x2 == 0)
        return false;
    if (!filter.allowRuntime && file.x2 != 0)
        return false;
    return true;
}

void removeUnfitFirmware(FolderInfo &folder, const FirmwareFilter &filter)
{
    // Keeps the remaining files in their listing order.
    std::erase_if(folder.files, [&](const FileInfo &file) { return !firmwareFits(file, filter); });
    for (const auto &sub : folder.folders)
        removeUnfitFirmware(*sub, filter);
}

QString filePath(const QString &folderPath, const QString &name)
{
    // For the root's empty path this gives "\NAME", which findFile() resolves to the root.
    return folderPath + kSeparator + name;
}

bool pathFits(QStringView path)
{
    // Counts UTF-8 bytes, not characters: 95 two-byte characters make 190 bytes and fit, while 96
    // do not.
    return path.toUtf8().size() <= kMaxPathBytes;
}

const FolderInfo *findFolder(const FolderInfo &root, QStringView path)
{
    const FolderInfo *folder = &root;
    if (path.isEmpty())
        return folder;
    // A leading backslash yields an empty first part, which no loaded folder name matches, so such
    // a path is not found here.
    for (const QStringView part : path.split(kSeparator)) {
        const FolderInfo *next = nullptr;
        for (const auto &sub : folder->folders) {
            // Exact, case-sensitive comparison of names.
            if (sub->name == part) {
                next = sub.get();
                break;
            }
        }
        if (!next)
            return nullptr;
        folder = next;
    }
    return folder;
}

FoundPath findFile(const FolderInfo &root, QStringView path)
{
    const qsizetype slash = path.lastIndexOf(kSeparator);
    if (slash < 0)
        return {};
    const FolderInfo *folder = findFolder(root, path.left(slash));
    if (!folder)
        return {};
    const QStringView name = path.mid(slash + 1);
    for (std::size_t i = 0; i < folder->files.size(); ++i) {
        if (folder->files[i].name == name)
            return {folder, int(i)};
    }
    // The folder exists but holds no file of that name.
    return {folder, -1};
}

// --- the loader --------------------------------------------------------------------

FileTreeLoader::FileTreeLoader(BrowseType type, const QString &rootName) : FileTreeLoader(type, rootName, Options{}) {}

FileTreeLoader::FileTreeLoader(BrowseType type, const QString &rootName, Options options)
    : type_(int(type)), options_(std::move(options)), root_(std::make_unique<FolderInfo>())
{
    root_->name = rootName;
    root_->path = options_.folder;
    // The thread is started last, after root_ is ready, because run() works on it.
    thread_ = std::thread([this] { run(); });
}

FileTreeLoader::~FileTreeLoader()
{
    // Waits for the thread, so the loader must not be destroyed from within run() or onEntry().
    join();
}

void FileTreeLoader::go()
{
    // started_ is set before go_ is published under the lock.
    started_.store(true);
    {
        std::lock_guard guard(lock_);
        go_ = true;
    }
    signal_.notify_all();
}

void FileTreeLoader::stop()
{
    {
        std::lock_guard guard(lock_);
        stop_ = true;
    }
    signal_.notify_all();
}

void FileTreeLoader::join()
{
    stop();
    if (thread_.joinable())
        thread_.join();
}

std::unique_ptr<FolderInfo> FileTreeLoader::takeTree()
{
    // Moves the tree out, so a second call returns null.
    if (!finished_.load())
        return nullptr;
    return std::move(root_);
}

QString FileTreeLoader::incompleteFolder() const
{
    // incomplete_ is written by the thread before it stores finished_, so reading it after
    // finished_ is true sees the final text.
    return finished_.load() ? incomplete_ : QString();
}

void FileTreeLoader::onEntry(void *context, const char *name, qint32 x1, qint32 x2, qint32 x3, qint32 x4,
                             const char *text)
{
    auto *self = static_cast<FileTreeLoader *>(context);
    // A folder entry carries the folder marker in each of x1, x2 and x3.
    const bool isFolder = x1 == UPL_FILE_ENTRY_FOLDER && x2 == UPL_FILE_ENTRY_FOLDER && x3 == UPL_FILE_ENTRY_FOLDER;
    // The texts are converted before the lock is taken.
    QString entryName = QString::fromUtf8(name ? name : "");
    const bool usable = usableName(entryName, isFolder);
    // Text is converted only for files that will be kept.
    QString entryText = isFolder || !usable ? QString() : QString::fromUtf8(text ? text : "");
    std::lock_guard guard(self->lock_);
    FolderInfo *folder = self->current_;
    if (!folder)
        return;  // a late entry of a listing that was given up
    // Dropped entries count too, so received can reach the number the listing returned.
    ++folder->received;
    if (usable) {
        if (isFolder)
            folder->addFolder(entryName);
        else
            folder->files.push_back({std::move(entryName), std::move(entryText), x1, x2, x3, x4});
    }
    // Told under the lock: once it is released this call touches the loader no more.
    if (folder->count >= 0 && folder->received >= folder->count)
        self->signal_.notify_all();
}

void FileTreeLoader::run()
{
    {
        std::unique_lock guard(lock_);
        // A stop() before go() ends the thread without loading; finished_ then stays false.
        signal_.wait(guard, [this] { return go_ || stop_; });
        if (stop_)
            return;
    }
    // Depth first, each folder's sub-folders in the order of its listing.
    std::vector<FolderInfo *> pending{root_.get()};
    while (!pending.empty()) {
        FolderInfo *folder = pending.back();
        pending.pop_back();
        // On a failed listing, a stop leaves at once without setting finished_; otherwise the load
        // ends early but counts as finished.
        if (!loadFolder(*folder)) {
            std::lock_guard guard(lock_);
            if (stop_)
                return;
            // The root may have an empty path, so its name stands in, for example "Firmware".
            incomplete_ = folder->path.isEmpty() ? folder->name : folder->path;
            break;
        }
        // Without recursion only the first folder is listed; its sub-folders keep count -1.
        if (!options_.recursive)
            break;
        // The folder's listing is over: nothing writes to it any more.
        for (auto it = folder->folders.rbegin(); it != folder->folders.rend(); ++it)
            pending.push_back(it->get());
    }
    finished_.store(true);
}

bool FileTreeLoader::loadFolder(FolderInfo &folder)
{
    const QByteArray path = folder.path.toUtf8();
    // An over-long folder is treated as listed and empty, so the load goes on with the other
    // folders; its own sub-folders stay unknown.
    if (path.size() > kMaxPathBytes) {
        // The request would carry only the first bytes of the path, which
        // name another folder (perhaps this one's parent, over and over).
        folder.count = 0;
        return true;
    }
    {
        std::lock_guard guard(lock_);
        if (stop_)
            return false;
        // Set before the lister runs, because entries may arrive during the call.
        current_ = &folder;
    }
    listings_.fetch_add(1);
    // Called without the lock, which onEntry() takes on other threads while the call runs.
    const int result = options_.lister(this, &FileTreeLoader::onEntry, type_, path.constData());

    std::unique_lock guard(lock_);
    bool loaded = false;
    // A negative result is a failed listing and ends the load.
    if (!stop_ && result >= 0) {
        folder.count = result;
        // Entries may all have arrived before count was set: with count 3 and received already 3,
        // the predicate holds at once; on timeout wait_for returns false.
        loaded = signal_.wait_for(guard, options_.entryLimit, [&] {
            return stop_ || folder.received >= folder.count;
        }) && !stop_;
    }
    // Cleared under the lock, so onEntry() drops any late entry of this listing.
    current_ = nullptr;
    return loaded;
}

}  // namespace upl::files
