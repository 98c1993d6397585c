#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QtGlobal>

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <vector>

class QIODevice;

namespace upl::model {

// A device serial marked on this computer, optionally with a note.
struct Bookmark {
    quint32 serial = 0;
    // 0 none, 1 bookmark without note, 2 bookmark with note; other values
    // read from the file are kept as they are.
    quint32 state = 0;
    QString displayText;  // the note on one line, line breaks shown as spaces
    QString note;         // the note as the user typed it
    QString storedNote;   // the note with every double quote doubled, as in the file

    friend bool operator==(const Bookmark &, const Bookmark &) = default;
};

using BookmarkMap = std::map<quint32, Bookmark>;  // ascending serial

// The record for a serial: the note and its derived texts for state 2, empty
// texts for any other state.
Bookmark makeBookmark(quint32 serial, quint32 state, const QString &note);

// The note on one line: CR LF, then lone CR, then lone LF each become a space.
QString bookmarkDisplayText(const QString &note);

// The bookmark file's content for the map, and the map read back from it.
//
// One record per line in ascending serial order, records of state 0 left
// out: the serial as nine digits, ';', the state, ';', for state 2 the note
// in double quotes (UTF-8, quotes doubled, line breaks as typed), then CR LF.
// The reader splits at LF and skips lines it cannot read; a note runs on
// over following lines until its closing quote. A note whose closing quote
// is missing up to the end of the file ends with its own line, and the
// lines after it are read as records.
QByteArray formatBookmarks(const BookmarkMap &bookmarks);
BookmarkMap parseBookmarks(QByteArrayView content);

// Results of BookmarkStore::load and save.
namespace bookmark_result {
inline constexpr int Ok = 0;
inline constexpr int NoDataFolder = -1;  // the user's data folder is unknown
inline constexpr int OpenFailed = -2;    // any other failure to open, or a failed save
inline constexpr int InUse = -3;         // another manager holds the file; save: store not open
inline constexpr int ReadFailed = -4;    // the file opened but could not be read
inline constexpr int PathNotFound = -5;
inline constexpr int AccessDenied = -6;
inline constexpr int ReaderFailed = -9;  // the content could not be taken in; save: writing threw
}  // namespace bookmark_result

// The message the manager shows for a load result; empty for success.
QString bookmarkLoadMessage(int result);

// The bookmarks of this computer's user, kept in the file "bookmarks.bmrk"
// of the folder "Veltrac/TARVO Deployment Server Manager" under the user's
// data folder.
//
// While a store has loaded successfully it holds an exclusive lock on
// "bookmarks.bmrk.lock" beside the file, until it is destroyed; a second
// store for the same file (another manager of the same user) gets
// bookmark_result::InUse, runs without the file and never writes it. Every
// save writes the whole content to a new file, flushes it to disk and then
// replaces the old file in one step, so that an interruption leaves the
// previous bookmarks whole.
//
// Thread safety: every member may be called from any thread at any time.
// The map has its own reader-writer lock (the device update callback reads
// states while the user-interface thread sets them), and saves are
// serialised by a second lock, taken before the map lock and never held by
// a caller. No callback is made while either lock is held, so a caller may
// hold its own locks around any call. A save does file input and output:
// callers that hold a lock other threads wait for should set the bookmark
// under that lock and save after releasing it (set(), then save()).
class BookmarkStore {
public:
    // The user's data folder (empty if the system does not tell).
    static QString defaultDataFolder();

    // `dataFolder` is the folder under which "Veltrac" is created; empty
    // makes load() fail with NoDataFolder.
    explicit BookmarkStore(QString dataFolder = defaultDataFolder());
    ~BookmarkStore();
    BookmarkStore(const BookmarkStore &) = delete;
    BookmarkStore &operator=(const BookmarkStore &) = delete;

    // Full path of the bookmark file (empty without a data folder).
    QString filePath() const;

    // Creates the folders, takes the lock and reads the file (created empty
    // when missing). Empties the map first. Returns a bookmark_result.
    int load();

    // Whether the file is held: load() succeeded and saves will write it.
    bool available() const;

    // Stores the record for the serial (state 0 keeps the serial in the map
    // with state 0); nothing is written.
    void set(quint32 serial, quint32 state, const QString &note);

    // Rewrites the file from the map. Ok, InUse when the file is not held,
    // OpenFailed when the new content could not be written in full (the old
    // file stays as it was), ReaderFailed when writing threw.
    int save();

    // set() followed by save(); the save's result.
    int setBookmark(quint32 serial, quint32 state, const QString &note);

    // The stored state, 0 for a serial without bookmark.
    quint32 state(quint32 serial) const;

    // The note when the stored state equals `state`, else empty.
    QString note(quint32 serial, quint32 state) const;

    // Every record with a state other than 0, ascending serial.
    std::vector<Bookmark> list() const;

    // Test seam: replaces the function that writes the new content into the
    // not yet committed file. It returns whether everything was written.
    using Writer = std::function<bool(QIODevice &out, const QByteArray &content)>;
    void setWriterForTesting(Writer writer);

private:
    void releaseLock();

    const QString folder_;  // the folder that holds the file; empty when unknown

    mutable std::shared_mutex mapMutex_;
    BookmarkMap map_;

    std::mutex fileMutex_;  // taken before mapMutex_
    int lockFd_ = -1;
    Writer writer_;
    std::atomic<bool> available_{false};
};

}  // namespace upl::model
