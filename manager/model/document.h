#pragma once

#include "model/bookmarks.h"
#include "model/device_list.h"
#include "model/records.h"
#include "model/window_messages.h"

#include "uplapi.h"

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

class QObject;

namespace upl::model {

// The calls that hand the document's callbacks to the API library. The
// manager passes the library's own functions (uplapiRegistrar() of the
// target upl_manager_model_uplapi); tests pass fakes.
struct LibraryRegistrar {
    void (*registerLog)(void *context, uplLogLineCallback line, uplLogClearedCallback cleared) = nullptr;
    void (*registerProfile)(const void *context, uplProfileCallback profile,
                            uplProfileDeletedCallback deleted) = nullptr;
    void (*registerProfile1)(uplProfileCallback profile1) = nullptr;
    void (*registerUnit)(void *context, uplUnitCallback unit, uplUnitRemovedCallback removed) = nullptr;
};

// The manager's model of the server for its whole run: the profiles, the
// devices with the devices window's list model, the server log, the hub
// names and the bookmarks.
//
// The API library fills the caches through the callbacks on its own
// threads; the windows read them through the operations below on the
// user-interface thread and always get copies. Profile changes are posted to
// the profiles and devices windows as window messages (window_messages.h);
// device and log changes are not: the windows poll.
//
// Locks: a device lock (devices, list model, hub names, bookmark changes), a
// profile lock (profiles) and a log lock (log). All three are recursive. A
// thread that holds the device lock may take the profile lock, never the
// reverse; clearAll() takes device, profile, log in this order; the log lock
// is never held together with another one otherwise. No lock is held while
// the bookmark file is written or the log is saved.
class CUPLManagerDoc {
public:
    static constexpr std::size_t kLogLimit = 500000;

    // Opens and loads the bookmarks of `dataFolder` (see BookmarkStore); a
    // failure leaves the document without bookmark file, and
    // bookmarkLoadResult() tells the shell which message to show.
    explicit CUPLManagerDoc(QString dataFolder = BookmarkStore::defaultDataFolder());
    ~CUPLManagerDoc();
    CUPLManagerDoc(const CUPLManagerDoc &) = delete;
    CUPLManagerDoc &operator=(const CUPLManagerDoc &) = delete;

    int bookmarkLoadResult() const { return bookmarkLoadResult_; }

    // Hands the callbacks to the library, in this order: log, profile
    // (deletions only), extended profile, device. From then on they may run
    // at any time on the library's threads. The device callbacks handed over
    // are the queued ones (below): they start the document's device thread.
    void registerCallbacks(const LibraryRegistrar &registrar);

    // Device messages, queued: the callback copies the record into the
    // device queue and returns, so that the library answers the server at
    // once and the next message travels while the document's device thread
    // stores this one. The thread stores the queue in arrival order, in
    // slices that hold the device lock briefly. A full queue makes the
    // callback wait (the server then waits for its answer). Called on the
    // library's device thread.
    static void queuedUnitCallback(void *context, const uplUnit *unit);
    static void queuedUnitRemovedCallback(void *context, uint32_t serial);
    // Waits until every device message queued before the call is stored.
    void flushDevices();

    // --- the callbacks (context: the document) ---
    static void logLineCallback(void *context, uint64_t time, const char *text);
    static void logClearedCallback(void *context);
    static void profile1Callback(const void *context, const void *record);
    static void profileDeletedCallback(const void *context, unsigned int id);
    static void unitCallback(void *context, const uplUnit *unit);
    static void unitRemovedCallback(void *context, uint32_t serial);

    // What the callbacks do, callable directly.
    void addLogLine(qint64 time, const QString &text);
    void updateProfile(const uplProfile1 &record);
    void deleteProfile(quint32 id);
    void updateDevice(const uplUnit &unit);
    void deleteDevice(quint32 serial);

    // --- windows ---
    // The windows that receive the messages; null: none are posted. Clear a
    // reference before its window is destroyed.
    void setProfilesWindow(QObject *window);
    void setDevicesWindow(QObject *window);

    // Drops every profile, device, log line and hub name (the connection was
    // lost). Filters, sort settings and bookmarks stay.
    void clearAll();

    // Hub names: appended as the server reports them; an index outside the
    // list has the empty name.
    void addHubNames(const QStringList &names);
    QString hubName(qint32 index) const;

    // --- profiles ---
    std::size_t profileCount() const;
    int profileById(quint32 id, tdefProfile &out) const;  // lookup_result
    int profileFlagsById(quint32 id, quint32 &out) const;
    int profileNameById(quint32 id, QString &out) const;
    std::vector<quint32> profileIds() const;  // ascending
    std::vector<tdefProfile> allProfiles() const;  // ascending id
    bool findProfileByName(const QString &name) const;  // exact, case-sensitive
    // Whether an active profile is the default for the target (flag bit 6
    // set, bit 2 clear, system block target equal).
    bool findDefaultProfile(quint32 target) const;
    // The profiles window's sort column (0 to 9) and direction (1 ascending).
    int profileSortColumn() const;
    int profileSortDirection() const;
    void setProfileSortColumn(int column);

    // --- devices ---
    std::size_t deviceCount() const;
    int deviceBySerial(quint32 serial, tdefUnitInfo &out) const;  // lookup_result
    int deviceStatusBySerial(quint32 serial, qint32 &out) const;

    // The devices window's list model (see DeviceList).
    std::size_t visibleCount() const;
    QString longestText(int column) const;
    std::vector<quint32> visibleSerials(qint64 first, qint64 last);
    std::vector<tdefUnitInfo> visibleDevices(qint64 first, qint64 last);
    int collectSerials(int selector, const std::vector<qint64> *argument, std::vector<quint32> &out,
                       int targetClass = 0, std::size_t limit = SIZE_MAX);
    bool setSortColumn(int column);
    int sortColumn() const;
    int sortDirection() const;
    bool setFilter(DeviceFilter filter, qint32 value);
    qint32 filter(DeviceFilter filter) const;
    bool setAppNameFilter(qint32 mode, const QString &text);
    qint32 appNameFilterMode() const;
    QString appNameFilterText() const;
    bool distinctValues(int column, DistinctValues &out);
    bool changedCheck(const std::vector<quint32> &serials);
    // Writes the visible list in its current order to a device export file
    // with the optional columns of `columns` (device_export.h): the devices
    // are copied under the device lock, and the file is written after it is
    // released. Returns export_result::Done or Failed. `lockHeldNs` receives
    // how long the device lock was held.
    int exportDevices(const QString &path, quint32 columns, qint64 *lockHeldNs = nullptr);

    // --- log ---
    std::size_t logCount() const;
    // Rows first to last as the log view shows them: the local time with
    // " -> " and the text.
    QStringList logTexts(qint64 first, qint64 last) const;
    std::vector<tdefLogItem> logItems() const;
    // Every line ever added has a number, counted from 0 and never reused
    // (clearing the log does not restart it). The log holds the last ones:
    // numbers logAdded() - logCount() up to logAdded() - 1.
    quint64 logAdded() const;
    // The texts of the held lines numbered `from` on (from the oldest held
    // one when `from` was dropped already, at the limit or by a clear), as
    // logTexts gives them; `next` becomes the number after the last.
    QStringList logTextsFrom(quint64 from, quint64 &next) const;
    // Drops the log here; the server keeps its own.
    void clearLog();
    // Whether lines were dropped at the limit since the last call; clears it.
    bool takeLogTrimmed();
    // Writes the log as UTF-8 text, one line per item ending in CR LF, each
    // line at most 4000 bytes. Returns false when the file could not be
    // written in full.
    bool saveLog(const QString &path) const;

    // --- bookmarks ---
    // Stores the bookmark and updates the device's state and the list; the
    // file is written after the device lock is released. Returns 1.
    int setBookmark(quint32 serial, quint32 state, const QString &note);
    // The same state without note for many serials, with one write of the
    // file at the end (a selection of thousands of devices would otherwise
    // rewrite the whole file once per device).
    void setBookmarks(const std::vector<quint32> &serials, quint32 state);
    quint32 bookmarkState(quint32 serial) const;
    QString bookmarkNote(quint32 serial, quint32 state) const;
    std::vector<Bookmark> listBookmarks() const;
    bool bookmarksAvailable() const;

private:
    static CUPLManagerDoc *fromContext(const void *context);
    // Gives the devices of the profile its current state (and name).
    void showProfileOnDevices(quint32 id, bool withName);
    QObject *profilesWindow() const { return profilesWindow_.load(); }
    QObject *devicesWindow() const { return devicesWindow_.load(); }

    // The device queue.
    // Aligned, so that the packed record's fields stay aligned as the
    // library's own copy of it is.
    struct alignas(8) QueuedDevice {
        uplUnit unit;  // only the serial for a removal
        bool removed;
    };
    static constexpr std::size_t kDeviceQueueLimit = 8192;
    static constexpr std::size_t kDeviceSlice = 256;
    void startDeviceThread();
    void stopDeviceThread();
    void enqueueDevice(const uplUnit &unit, bool removed);
    void runDeviceThread();
    // Stores a slice of queued messages under one hold of the device lock,
    // unless the cache was cleared since they were taken from the queue.
    void storeDevices(const QueuedDevice *first, std::size_t count, quint64 generation);
    DeviceUpdate deviceUpdate(const uplUnit &unit) const;  // the parts that need no lock
    void storeDevice(DeviceUpdate &&d, const uplUnit &unit);  // under deviceMutex_

    mutable std::recursive_mutex deviceMutex_;
    mutable std::recursive_mutex profileMutex_;
    mutable std::recursive_mutex logMutex_;

    // Under profileMutex_.
    std::map<quint32, tdefProfile> profiles_;
    int profileSortColumn_ = 0;
    int profileSortDirection_ = 1;

    // Under deviceMutex_.
    DeviceList devices_;
    QStringList hubNames_;

    // Under logMutex_.
    std::deque<tdefLogItem> log_;
    quint64 logAdded_ = 0;
    bool logTrimmed_ = false;

    BookmarkStore bookmarks_;
    int bookmarkLoadResult_ = 0;

    std::atomic<QObject *> profilesWindow_{nullptr};
    std::atomic<QObject *> devicesWindow_{nullptr};

    // Under queueMutex_ (taken after deviceMutex_ when both are held).
    std::mutex queueMutex_;
    std::condition_variable queueFilled_;   // the device thread waits for messages
    std::condition_variable queueDrained_;  // callbacks wait for room, flushDevices for stores
    std::vector<QueuedDevice> queue_;
    quint64 queuedCount_ = 0;   // messages ever queued
    quint64 settledCount_ = 0;  // of them stored or dropped
    bool stopping_ = false;
    // Counts clearAll(); written under deviceMutex_ and queueMutex_.
    std::atomic<quint64> generation_{0};
    std::thread deviceThread_;
};

}  // namespace upl::model
