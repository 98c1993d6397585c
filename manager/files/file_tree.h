#pragma once

// The server file browser without widgets: the folder and file records of a
// loaded file store, the rules that choose what the browser shows (firmware
// filter, extension filter, paths and their length limit) and the loader that
// fills the records through uplGetFilelist on a thread of its own.

#include "uplapi.h"

#include <QString>
#include <QStringView>
#include <QtGlobal>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace upl::files {

// What the browser is asked to choose; the listing type of uplGetFilelist.
enum class BrowseType : int { Applications = 0, Firmware = 1, Files = 2, Folders = 3 };
// A caller's type number; anything but 0, 1 and 3 chooses any file, as the
// library lists it.
BrowseType browseType(int type);

// A path on the server, as profiles store it, holds at most this many bytes
// of UTF-8 (one byte less than its 191-byte field). For plain ASCII that is
// 190 characters.
inline constexpr int kMaxPathBytes = 190;

// One file of a listing: its name, its text and the server's four numbers.
// Firmware: x1 target code, x2 runtime, x3 system, x4 monitor firmware
// version. Applications: the application name as text and its version in x2.
struct FileInfo {
    QString name;
    QString text;
    qint32 x1 = 0, x2 = 0, x3 = 0, x4 = 0;
};

// One folder. Its path is the parent's path, a backslash unless the parent's
// path is empty, and the name; the root's path is empty.
struct FolderInfo {
    QString name;
    QString path;
    FolderInfo *parent = nullptr;
    int row = 0;       // place among the parent's folders
    int count = -1;    // -1 not listed, else what the listing returned
    int received = 0;  // entries that arrived for it (taken or dropped)
    std::vector<std::unique_ptr<FolderInfo>> folders;
    std::vector<FileInfo> files;

    // Adds a sub-folder with its path.
    FolderInfo &addFolder(const QString &name);
    // Every folder below this one (not itself).
    std::size_t folderCount() const;
    std::size_t fileCount() const;  // every file here and below
};

// --- the rules ---------------------------------------------------------------------

// The tree's root text, the window title and the help context of a type.
QString rootText(BrowseType type);
QString windowTitle(BrowseType type);
// Firmware takes the first allowed kind in the order system, runtime,
// monitor, and the system one when none is allowed.
int helpContext(BrowseType type, bool allowSystem, bool allowRuntime, bool allowMonitor);

// One choice of the filter drop-down: its text and the extension it shows
// (empty: every name).
struct FilterChoice {
    QString text;
    QString extension;
};
std::vector<FilterChoice> filterChoices(BrowseType type);

// Whether a file name is shown under a filter's extension: always without
// one, else when the name ends with it, ignoring case ("meter.psx" under ".PSX").
bool extensionMatches(QStringView name, QStringView extension);

// Which firmware files a choice admits: the target the profile already has
// (0 = any) and the kinds of firmware the caller allows.
struct FirmwareFilter {
    quint32 target = 0;
    bool allowSystem = true, allowRuntime = true, allowMonitor = true;
};
// A firmware file fits unless the target is set and differs, or it carries
// a monitor version when monitor is not allowed, a system version without a
// runtime one when system is not allowed, or a runtime version when runtime
// is not allowed. With system allowed and no target set, a file of a target
// below 200 (the family with one firmware) fits in any case.
bool firmwareFits(const FileInfo &file, const FirmwareFilter &filter);
// Removes every file that does not fit from the folder and all below it.
void removeUnfitFirmware(FolderInfo &folder, const FirmwareFilter &filter);

// The path of a file: the folder's path, a backslash and the name.
QString filePath(const QString &folderPath, const QString &name);
// Whether a path fits the profile's field (at most kMaxPathBytes of UTF-8).
bool pathFits(QStringView path);

// A path found in a loaded tree: the folder that holds it and the file's
// place among that folder's files (-1 when the path names a folder).
struct FoundPath {
    const FolderInfo *folder = nullptr;
    int file = -1;
};
// The file named by a path: its folder part (up to the last backslash) taken
// name by name from the root's folders and its name among that folder's
// files. A path without a backslash names no folder and is not found; "\NAME"
// is a file of the root, as filePath() builds it for the root.
FoundPath findFile(const FolderInfo &root, QStringView path);
// The folder whose path this is (the root for an empty path); null when none.
const FolderInfo *findFolder(const FolderInfo &root, QStringView path);

// --- the loader --------------------------------------------------------------------

// Loads a whole folder tree for one listing type: every folder, from the root
// (or a folder given in the options) down in the order of the listings, through one uplGetFilelist call each on
// a thread of its own. The entries arrive on the library's threads through
// the entry callback, which fills the current folder's records under the
// loader's lock; nothing else touches them until the load has ended, and no
// widget is ever touched here.
//
// A folder whose listing fails, or whose entries do not all arrive within the
// entry limit after its listing returned, ends the load: the folders loaded
// so far stay, and incompleteFolder() names the one that ended it. A folder
// whose path is longer than a listing request can carry is not listed (the
// request would name another folder); it stays empty.
class FileTreeLoader {
public:
    using Lister = std::function<int(void *context, uplFileEntryCallback entry, int type, const char *folder)>;
    struct Options {
        Lister lister = uplGetFilelist;
        std::chrono::milliseconds entryLimit = std::chrono::seconds(30);
        // The folder the load starts at (its path becomes the root's path;
        // empty: the store's root), and whether the folders below it are
        // loaded too or only listed.
        QString folder;
        bool recursive = true;
    };

    // Starts the thread, which waits for go() or stop().
    FileTreeLoader(BrowseType type, const QString &rootName, Options options);
    FileTreeLoader(BrowseType type, const QString &rootName);
    ~FileTreeLoader();  // stop() and join()
    FileTreeLoader(const FileTreeLoader &) = delete;
    FileTreeLoader &operator=(const FileTreeLoader &) = delete;

    void go();    // the go signal: load
    void stop();  // the stop signal: give up at the next step; returns at once
    void join();  // stop() and wait for the thread to end

    bool started() const { return started_.load(); }
    // The load has ended by itself, completely or at an incomplete folder;
    // not after stop().
    bool finished() const { return finished_.load(); }
    // After finished(): the loaded tree (once; null after) and the path of the
    // folder that ended the load early (null text when the load was complete).
    std::unique_ptr<FolderInfo> takeTree();
    QString incompleteFolder() const;
    // How many listings were asked for so far.
    int listings() const { return listings_.load(); }

private:
    static void onEntry(void *context, const char *name, qint32 x1, qint32 x2, qint32 x3, qint32 x4, const char *text);
    void run();
    // Lists one folder and waits for its entries; false ends the load.
    bool loadFolder(FolderInfo &folder);

    const int type_;
    const Options options_;
    std::unique_ptr<FolderInfo> root_;
    QString incomplete_;

    mutable std::mutex lock_;
    std::condition_variable signal_;  // go, stop and arriving entries
    bool go_ = false;
    bool stop_ = false;
    FolderInfo *current_ = nullptr;  // where the entry callback puts entries

    std::atomic<bool> started_{false};
    std::atomic<bool> finished_{false};
    std::atomic<int> listings_{0};
    std::thread thread_;
};

}  // namespace upl::files
