/*
 * Caches the log lines, profiles and devices that a library reports through callbacks, and gives
 * the windows locked snapshots of them. Each cache has its own mutex, and nested locks follow one
 * order: device, then queue, then profile, then log. Device reports pass through a bounded queue
 * that a worker thread drains in slices. clearAll raises a generation counter, so batches taken
 * before a clear are discarded rather than stored. Profile changes post messages to the profiles
 * and devices windows and push the profile's name and deactivation state onto its devices;
 * bookmarks are kept and saved through bookmarks_.
 */
#include "model/document.h"

#include "model/device_export.h"
#include "model/texts.h"

#include <QByteArray>
#include <QFile>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <exception>
#include <utility>

namespace upl::model {

namespace {

// A fixed text field of a library record: 8-bit UTF-8 text up to its first
// NUL, never beyond the field.
template <std::size_t N>
QString fieldText(const char (&field)[N])
{
    // strnlen stops at N, so a field that fills its array with no NUL gives all N bytes and no
    // read past the array.
    return QString::fromUtf8(field, qsizetype(strnlen(field, N)));
}

template <std::size_t N>
QByteArrayView fieldBytes(const char (&field)[N])
{
    // Same bounds as fieldText, but kept as raw bytes, which storeDevice passes to appNameText.
    return QByteArrayView(field, qsizetype(strnlen(field, N)));
}

// Copies one firmware block field by field; only File is text, bounded by its array size.
FirmwareSection firmwareSection(const uplProfileFirmware &block)
{
    FirmwareSection s;
    s.file = fieldText(block.File);
    s.flags = block.Flags;
    s.target = block.Target;
    s.systemVersion = block.System;
    s.runtimeVersion = block.Runtime;
    s.monitorVersion = block.Monitor;
    s.newerSystem = block.newerSystem;
    s.newerRuntime = block.newerRuntime;
    s.olderSystem = block.olderSystem;
    s.olderRuntime = block.olderRuntime;
    return s;
}

// The profiles window's texts of a profile.
void fillProfileTexts(tdefProfile &p)
{
    auto &t = p.texts;
    // Every column is reset first, so a refill after an update empties columns whose source is
    // gone, for example the app columns once the app flag is cleared.
    t = {};
    t[0] = p.name;
    if (p.flags & UPL_PROFILE_FLAG_APP) {
        t[1] = p.appName;
        t[2] = profileAppVersionText(p.appVersion);
    }

    // The firmware columns show the last enabled block of system, monitor,
    // runtime (in this order of precedence).
    qint32 target = 0;
    // System sets all three versions and the target; monitor then replaces target and monitor
    // version; runtime replaces target and runtime version. Example: system enabled for target 5
    // and runtime enabled for target 7 shows target 7, with the system and monitor versions from
    // the system block and the runtime version from the runtime block.
    quint32 system = 0, runtime = 0, monitor = 0;
    if (p.system.flags & UPL_SECTION_ENABLED) {
        target = qint32(p.system.target);
        system = p.system.systemVersion;
        runtime = p.system.runtimeVersion;
        monitor = p.system.monitorVersion;
    }
    if (p.monitor.flags & UPL_SECTION_ENABLED) {
        target = qint32(p.monitor.target);
        monitor = p.monitor.monitorVersion;
    }
    if (p.runtime.flags & UPL_SECTION_ENABLED) {
        target = qint32(p.runtime.target);
        runtime = p.runtime.runtimeVersion;
    }
    // With no enabled section, target stays 0 and columns 3 to 6 stay empty.
    if (target > 0) {
        t[3] = targetName(target);
        t[4] = versionText(target, system);
        t[5] = versionText(target, runtime);
        t[6] = versionText(target, monitor);
    }

    if (p.flags & UPL_PROFILE_FLAG_FILE)
        t[7] = QStringLiteral("File");
    // With both the file flag and the folder section enabled, column 7 reads "File, Sync".
    if (p.folderFlags & UPL_SECTION_ENABLED) {
        if (!t[7].isEmpty())
            t[7] += QStringLiteral(", ");
        t[7] += QStringLiteral("Sync");
    }

    // A negative start means no time window; the stop time is only shown when a start is set.
    if (p.timeStart >= 0) {
        t[8] = timeOfDayText(p.timeStart);
        if (p.timeStop >= 0)
            t[9] = timeOfDayText(p.timeStop);
    }
}

// Overwrites every cached field from the record and then rebuilds the texts. The name is passed in
// because updateProfile has already decoded it to detect a rename.
void fillProfile(tdefProfile &p, const uplProfile1 &r, const QString &name)
{
    p.id = r.ID;
    p.name = name;
    p.unitKey = fieldText(r.UnitKey);
    p.flags = r.Flags;
    p.timeStart = r.TimeStart;
    p.timeStop = r.TimeStop;
    p.fileDest = fieldText(r.file.dest);
    p.fileSource = fieldText(r.file.source);
    p.system = firmwareSection(r.system);
    p.runtime = firmwareSection(r.runtime);
    p.monitor = firmwareSection(r.monitor);
    p.appFile = fieldText(r.app.File);
    p.appName = fieldText(r.app.Name);
    p.appVersion = r.app.Version;
    p.appNewer = r.app.newer;
    p.appOlder = r.app.older;
    p.appFlags = r.app.Flags;
    p.folderSource = fieldText(r.folder.source);
    p.folderFlags = r.folder.Flags;
    p.folderMedia = r.folder.media;
    fillProfileTexts(p);
}

// Cuts UTF-8 bytes to at most `limit` without splitting a character.
void cutUtf8(QByteArray &bytes, qsizetype limit)
{
    // Text already within the limit is left as is.
    if (bytes.size() <= limit)
        return;
    qsizetype end = limit;
    // Bytes of the form 10xxxxxx continue a character, so stepping back stops on the byte that
    // starts the character which the cut would split. bytes[end] is valid because size exceeds
    // limit. Example: limit 5 with a 3-byte character at bytes 4 to 6: bytes[5] continues it, end
    // becomes 4, and the partial character is dropped.
    while (end > 0 && (quint8(bytes[end]) & 0xC0) == 0x80)
        --end;
    bytes.truncate(end);
}

}  // namespace

CUPLManagerDoc::CUPLManagerDoc(QString dataFolder) : bookmarks_(std::move(dataFolder))
{
    // The load result is kept so it can be reported later; bookmarks_ was built from the data
    // folder.
    bookmarkLoadResult_ = bookmarks_.load();
}

CUPLManagerDoc::~CUPLManagerDoc()
{
    // The worker lambda captures this, so it must be joined before any member is destroyed.
    stopDeviceThread();
}

CUPLManagerDoc *CUPLManagerDoc::fromContext(const void *context)
{
    // Some callback signatures pass a const context; it is the same object registered in
    // registerCallbacks.
    return static_cast<CUPLManagerDoc *>(const_cast<void *>(context));
}

// Each registration happens only if the registrar supplies that function. The profile callback
// gets no update function here, so updates arrive through profile1Callback. The device thread
// starts before the unit callbacks are registered, so device reports go through the queue from the
// first one on.
void CUPLManagerDoc::registerCallbacks(const LibraryRegistrar &registrar)
{
    if (registrar.registerLog)
        registrar.registerLog(this, &logLineCallback, &logClearedCallback);
    if (registrar.registerProfile)
        registrar.registerProfile(this, nullptr, &profileDeletedCallback);
    if (registrar.registerProfile1)
        registrar.registerProfile1(&profile1Callback);
    if (registrar.registerUnit) {
        startDeviceThread();
        registrar.registerUnit(this, &queuedUnitCallback, &queuedUnitRemovedCallback);
    }
}

// The callbacks run on the library's threads: nothing may escape them. A
// failed allocation leaves the cache as it was.

void CUPLManagerDoc::logLineCallback(void *context, uint64_t time, const char *text)
{
    if (!context)
        return;
    try {
        // A null text is logged as an empty line.
        fromContext(context)->addLogLine(qint64(time), QString::fromUtf8(text ? text : ""));
    } catch (...) {
    }
}

void CUPLManagerDoc::logClearedCallback(void *context)
{
    // No try block is needed: clearLog only swaps the deque out under the lock and frees it
    // afterwards.
    if (context)
        fromContext(context)->clearLog();
}

void CUPLManagerDoc::profile1Callback(const void *context, const void *record)
{
    if (!context || !record)
        return;
    try {
        fromContext(context)->updateProfile(*static_cast<const uplProfile1 *>(record));
    } catch (...) {
    }
}

void CUPLManagerDoc::profileDeletedCallback(const void *context, unsigned int id)
{
    if (!context)
        return;
    try {
        fromContext(context)->deleteProfile(id);
    } catch (...) {
    }
}

// Stores on the calling thread. The variants registered in registerCallbacks are the queued ones
// below.
void CUPLManagerDoc::unitCallback(void *context, const uplUnit *unit)
{
    if (!context || !unit)
        return;
    try {
        fromContext(context)->updateDevice(*unit);
    } catch (...) {
    }
}

void CUPLManagerDoc::unitRemovedCallback(void *context, uint32_t serial)
{
    if (!context)
        return;
    try {
        fromContext(context)->deleteDevice(serial);
    } catch (...) {
    }
}

void CUPLManagerDoc::queuedUnitCallback(void *context, const uplUnit *unit)
{
    if (!context || !unit)
        return;
    try {
        fromContext(context)->enqueueDevice(*unit, false);
    } catch (...) {
    }
}

void CUPLManagerDoc::queuedUnitRemovedCallback(void *context, uint32_t serial)
{
    if (!context)
        return;
    // A removal goes through the same queue as updates, as a zeroed unit carrying only the serial.
    // This keeps its order relative to earlier updates of that serial.
    uplUnit unit{};
    unit.serial = serial;
    try {
        fromContext(context)->enqueueDevice(unit, true);
    } catch (...) {
    }
}

// --- the device queue --------------------------------------------------------

void CUPLManagerDoc::startDeviceThread()
{
    // The check runs under the queue lock, so concurrent calls start at most one thread.
    std::lock_guard lock(queueMutex_);
    if (deviceThread_.joinable())
        return;
    // Cleared so that a thread started after an earlier stop does not return at once.
    stopping_ = false;
    deviceThread_ = std::thread([this] { runDeviceThread(); });
}

void CUPLManagerDoc::stopDeviceThread()
{
    {
        std::lock_guard lock(queueMutex_);
        // Set under the lock so no waiter can check its predicate and then miss the change. Both
        // conditions are woken: the worker waits on queueFilled_, while producers and flushDevices
        // wait on queueDrained_.
        stopping_ = true;
    }
    queueFilled_.notify_all();
    queueDrained_.notify_all();
    // Anything still queued when the worker returns is left unstored.
    if (deviceThread_.joinable())
        deviceThread_.join();
}

void CUPLManagerDoc::enqueueDevice(const uplUnit &unit, bool removed)
{
    std::unique_lock lock(queueMutex_);
    // Without a running worker, the update is stored on the caller's thread instead.
    if (!deviceThread_.joinable() || stopping_) {
        // No device thread (never started or shutting down): store here.
        lock.unlock();
        if (removed)
            deleteDevice(unit.serial);
        else
            updateDevice(unit);
        return;
    }
    // Back-pressure: the library thread blocks while kDeviceQueueLimit items are pending, until
    // the worker swaps the queue out or stopping begins.
    queueDrained_.wait(lock, [this] { return queue_.size() < kDeviceQueueLimit || stopping_; });
    if (stopping_)
        return;
    // The worker waits only on an empty queue, so only the empty-to-filled step needs a wake-up.
    const bool wasEmpty = queue_.empty();
    queue_.push_back({unit, removed});
    // queuedCount_ counts every item ever queued and settledCount_ every item stored or discarded;
    // flushDevices compares the two.
    ++queuedCount_;
    lock.unlock();
    if (wasEmpty)
        queueFilled_.notify_one();
}

void CUPLManagerDoc::runDeviceThread()
{
    std::vector<QueuedDevice> batch;
    // batch.swap(queue_) gives the cleared batch's buffer back to the queue, so the two vectors
    // trade capacity instead of reallocating.
    batch.reserve(kDeviceQueueLimit);
    for (;;) {
        quint64 generation = 0;
        {
            std::unique_lock lock(queueMutex_);
            queueFilled_.wait(lock, [this] { return !queue_.empty() || stopping_; });
            if (stopping_)
                return;
            batch.swap(queue_);
            // The generation is read under the queue lock together with the batch. clearAll raises
            // it under the same lock, so a batch taken before a clear always carries the older
            // value.
            generation = generation_.load();
        }
        // The callbacks may fill the queue again while this batch is stored.
        queueDrained_.notify_all();
        // Each slice takes the device lock separately, so readers wait for at most one slice, not
        // the whole batch. For example, with a slice of 256, a batch of 1000 is stored as 256,
        // 256, 256 and 232.
        for (std::size_t i = 0; i < batch.size(); i += kDeviceSlice) {
            try {
                storeDevices(batch.data() + i, std::min(kDeviceSlice, batch.size() - i), generation);
            } catch (...) {
                // A failed allocation drops the slice, as the direct call would.
            }
        }
        {
            std::lock_guard lock(queueMutex_);
            // Counted as settled even if a slice failed, so flushDevices never waits for items
            // that will not arrive.
            settledCount_ += batch.size();
        }
        batch.clear();
        queueDrained_.notify_all();
    }
}

// The device lock must not be held by the caller; storeDevices takes it itself.
void CUPLManagerDoc::storeDevices(const QueuedDevice *first, std::size_t count, quint64 generation)
{
    // The texts are made before the lock is taken.
    std::vector<DeviceUpdate> updates;
    updates.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        updates.push_back(first[i].removed ? DeviceUpdate{} : deviceUpdate(first[i].unit));
    std::lock_guard lock(deviceMutex_);
    // clearAll raises the generation while holding the device lock, so each slice is either fully
    // stored before the clear or fully dropped after it.
    if (generation_.load() != generation)
        return;  // cleared since: these belong to the lost connection
    for (std::size_t i = 0; i < count; ++i) {
        if (first[i].removed)
            devices_.remove(first[i].unit.serial);
        else
            storeDevice(std::move(updates[i]), first[i].unit);
    }
}

void CUPLManagerDoc::flushDevices()
{
    std::unique_lock lock(queueMutex_);
    // Only items queued before this call are waited for; items queued later do not lengthen the
    // wait. It also returns when there is no worker or stopping has begun.
    const quint64 target = queuedCount_;
    queueDrained_.wait(lock, [&] { return settledCount_ >= target || !deviceThread_.joinable() || stopping_; });
}

// --- log -------------------------------------------------------------------

void CUPLManagerDoc::addLogLine(qint64 time, const QString &text)
{
    tdefLogItem item{time, text};
    std::lock_guard lock(logMutex_);
    // The oldest lines are dropped to stay below kLogLimit. logTrimmed_ records that this
    // happened, and logAdded_ keeps counting every line ever added.
    while (log_.size() >= kLogLimit) {
        log_.pop_front();
        logTrimmed_ = true;
    }
    log_.push_back(std::move(item));
    ++logAdded_;
}

void CUPLManagerDoc::clearLog()
{
    std::deque<tdefLogItem> dropped;
    {
        std::lock_guard lock(logMutex_);
        // The old lines are freed after the lock is released, when dropped goes out of scope.
        // logAdded_ is left as is, so the sequence numbers used by logTextsFrom keep rising.
        dropped.swap(log_);
    }
}

std::size_t CUPLManagerDoc::logCount() const
{
    std::lock_guard lock(logMutex_);
    return log_.size();
}

QStringList CUPLManagerDoc::logTexts(qint64 first, qint64 last) const
{
    QStringList texts;
    std::lock_guard lock(logMutex_);
    // Rows are clamped to what is held. Example: first -3, last 10 and 5 lines held give rows 0 to
    // 4.
    const qint64 end = std::min<qint64>(last + 1, qint64(log_.size()));
    for (qint64 row = std::max<qint64>(first, 0); row < end; ++row) {
        const tdefLogItem &item = log_[std::size_t(row)];
        texts.push_back(logLinePrefix(item.time) + item.text);
    }
    return texts;
}

quint64 CUPLManagerDoc::logAdded() const
{
    std::lock_guard lock(logMutex_);
    return logAdded_;
}

QStringList CUPLManagerDoc::logTextsFrom(quint64 from, quint64 &next) const
{
    QStringList texts;
    std::lock_guard lock(logMutex_);
    // firstHeld is the sequence number of the oldest held line. Example: 1200 lines added with
    // 1000 held gives firstHeld 200; from 150 starts at row 0, since the missing lines were
    // trimmed, and from 1100 starts at row 900. next becomes 1200 for the following call.
    const quint64 firstHeld = logAdded_ - log_.size();
    for (std::size_t row = std::size_t(std::max(from, firstHeld) - firstHeld); row < log_.size(); ++row) {
        const tdefLogItem &item = log_[row];
        texts.push_back(logLinePrefix(item.time) + item.text);
    }
    next = logAdded_;
    return texts;
}

std::vector<tdefLogItem> CUPLManagerDoc::logItems() const
{
    std::lock_guard lock(logMutex_);
    return {log_.begin(), log_.end()};
}

bool CUPLManagerDoc::takeLogTrimmed()
{
    std::lock_guard lock(logMutex_);
    // Reports whether lines were trimmed since the last call, and resets the flag.
    return std::exchange(logTrimmed_, false);
}

bool CUPLManagerDoc::saveLog(const QString &path) const
{
    // The lines are copied out first so that the library's log thread never
    // waits for the disk.
    const std::vector<tdefLogItem> items = logItems();
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    for (const tdefLogItem &item : items) {
        // At most 4000 bytes with the line end, which is never cut off.
        QByteArray line = (logLinePrefix(item.time) + item.text).toUtf8();
        // Two bytes are kept for the CRLF, so the text is cut to 3998 bytes on a character
        // boundary.
        cutUtf8(line, 4000 - 2);
        line += "\r\n";
        // A short write ends the save with false, leaving a partial file.
        if (file.write(line) != line.size())
            return false;
    }
    file.close();
    // close flushes the buffered bytes, so write errors that occur during the flush are seen only
    // in this check.
    return file.error() == QFileDevice::NoError;
}

// --- device export ---------------------------------------------------------

int CUPLManagerDoc::exportDevices(const QString &path, quint32 columns, qint64 *lockHeldNs)
{
    // Zero is reported even if the file cannot be opened.
    if (lockHeldNs)
        *lockHeldNs = 0;
    DeviceExportFile file(path, columns);
    if (!file.open())
        return export_result::Failed;

    // A consistent snapshot of the visible list with what the lines need;
    // the disk is written after the lock is released. The memory for it is
    // taken (and touched) before the lock, for as many devices as the list
    // holds now.
    std::vector<ExportDevice> devices(visibleCount());
    QHash<quint32, QString> profileNames;
    {
        std::lock_guard lock(deviceMutex_);
        // The timing covers only the locked span, not the allocation before it or the write after
        // it.
        const auto start = std::chrono::steady_clock::now();
        // Profile names are gathered only when the profile column is exported. The profile lock
        // nests inside the device lock, in the permitted order.
        if (columns & export_column::Profile) {
            std::lock_guard profileLock(profileMutex_);
            for (const auto &[id, profile] : profiles_)
                profileNames.insert(id, profile.name);
        }
        devices_.visibleExportDevices(devices);
        if (lockHeldNs)
            *lockHeldNs = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start)
                              .count();
    }
    // The file is written with no lock held.
    return file.write(devices, std::move(profileNames)) ? export_result::Done : export_result::Failed;
}

// --- profiles --------------------------------------------------------------

void CUPLManagerDoc::updateProfile(const uplProfile1 &record)
{
    const quint32 id = record.ID;
    // Decoded before the lock is taken, keeping the locked section short.
    const QString name = fieldText(record.Name);
    bool added = false;
    bool renamed = false;
    bool deactivationChanged = false;
    {
        std::lock_guard lock(profileMutex_);
        const auto it = profiles_.find(id);
        if (it == profiles_.end()) {
            tdefProfile profile;
            fillProfile(profile, record, name);
            profiles_.emplace(id, std::move(profile));
            added = true;
        } else {
            renamed = it->second.name != name;
            // The XOR keeps only the flag bits that differ, so this detects a change of the
            // deactivated bit alone.
            deactivationChanged = ((it->second.flags ^ record.Flags) & UPL_PROFILE_FLAG_DEACTIVATED) != 0;
            fillProfile(it->second, record, name);
        }
        postWindowMessage(profilesWindow(), WindowMessage::ProfileChanged, kNoParameter, kNoParameter);
    }
    // Both steps below run after the profile lock is released, because showProfileOnDevices takes
    // the device lock first; taking it while holding the profile lock would invert the lock order.
    if (added)
        postWindowMessage(devicesWindow(), WindowMessage::UpdateProfile, update_profile::kAdded, qintptr(id));
    // Devices that came before their profile take its name now; a rename
    // reaches every device of the profile; the state of each follows the
    // profile's "Deactivate" flag.
    if (added || renamed || deactivationChanged)
        showProfileOnDevices(id, added || renamed);
    if (renamed)
        postWindowMessage(devicesWindow(), WindowMessage::UpdateProfile, update_profile::kRenamed, qintptr(id));
}

void CUPLManagerDoc::deleteProfile(quint32 id)
{
    bool wasDeactivated = false;
    {
        std::lock_guard lock(profileMutex_);
        const auto it = profiles_.find(id);
        if (it == profiles_.end())
            return;
        // Only a deactivated profile needs a pass over the devices: once it is gone, the lookup
        // finds nothing, and its devices are shown as not deactivated.
        wasDeactivated = (it->second.flags & UPL_PROFILE_FLAG_DEACTIVATED) != 0;
        profiles_.erase(it);
        postWindowMessage(profilesWindow(), WindowMessage::ProfileChanged, kNoParameter, kNoParameter);
        postWindowMessage(devicesWindow(), WindowMessage::UpdateProfile, update_profile::kDeleted, qintptr(id));
    }
    // The devices keep the name; an unknown profile is not deactivated.
    if (wasDeactivated)
        showProfileOnDevices(id, false);
}

void CUPLManagerDoc::showProfileOnDevices(quint32 id, bool withName)
{
    // The profile lock was released: device lock first, then the profile
    // lock, and what the profile is now goes to the devices.
    std::lock_guard deviceLock(deviceMutex_);
    // An empty optional tells applyProfile to keep the names. A profile that is missing by now
    // yields no name and not deactivated.
    std::optional<QString> name;
    bool deactivated = false;
    {
        std::lock_guard profileLock(profileMutex_);
        const auto it = profiles_.find(id);
        if (it != profiles_.end()) {
            if (withName)
                name = it->second.name;
            deactivated = (it->second.flags & UPL_PROFILE_FLAG_DEACTIVATED) != 0;
        }
    }
    devices_.applyProfile(id, name, deactivated);
}

std::size_t CUPLManagerDoc::profileCount() const
{
    std::lock_guard lock(profileMutex_);
    return profiles_.size();
}

int CUPLManagerDoc::profileById(quint32 id, tdefProfile &out) const
{
    std::lock_guard lock(profileMutex_);
    const auto it = profiles_.find(id);
    if (it == profiles_.end())
        return lookup_result::Unknown;
    // The whole profile, texts included, is copied out under the lock.
    out = it->second;
    return lookup_result::Found;
}

int CUPLManagerDoc::profileFlagsById(quint32 id, quint32 &out) const
{
    std::lock_guard lock(profileMutex_);
    const auto it = profiles_.find(id);
    if (it == profiles_.end())
        return lookup_result::Unknown;
    out = it->second.flags;
    return lookup_result::Found;
}

int CUPLManagerDoc::profileNameById(quint32 id, QString &out) const
{
    std::lock_guard lock(profileMutex_);
    const auto it = profiles_.find(id);
    if (it == profiles_.end())
        return lookup_result::Unknown;
    out = it->second.name;
    return lookup_result::Found;
}

std::vector<quint32> CUPLManagerDoc::profileIds() const
{
    std::lock_guard lock(profileMutex_);
    std::vector<quint32> ids;
    ids.reserve(profiles_.size());
    for (const auto &[id, profile] : profiles_)
        ids.push_back(id);
    return ids;
}

std::vector<tdefProfile> CUPLManagerDoc::allProfiles() const
{
    std::lock_guard lock(profileMutex_);
    std::vector<tdefProfile> all;
    all.reserve(profiles_.size());
    for (const auto &[id, profile] : profiles_)
        all.push_back(profile);
    return all;
}

bool CUPLManagerDoc::findProfileByName(const QString &name) const
{
    std::lock_guard lock(profileMutex_);
    for (const auto &[id, profile] : profiles_)
        if (profile.name == name)
            return true;
    return false;
}

// True only for an active default profile whose system block names this target; the monitor and
// runtime blocks are not checked.
bool CUPLManagerDoc::findDefaultProfile(quint32 target) const
{
    std::lock_guard lock(profileMutex_);
    for (const auto &[id, profile] : profiles_)
        if ((profile.flags & UPL_PROFILE_FLAG_TARGET_DEFAULT) && !(profile.flags & UPL_PROFILE_FLAG_DEACTIVATED) &&
            profile.system.target == target)
            return true;
    return false;
}

int CUPLManagerDoc::profileSortColumn() const
{
    std::lock_guard lock(profileMutex_);
    return profileSortColumn_;
}

int CUPLManagerDoc::profileSortDirection() const
{
    std::lock_guard lock(profileMutex_);
    return profileSortDirection_;
}

void CUPLManagerDoc::setProfileSortColumn(int column)
{
    // Columns 0 to 9 match the ten profile texts. Picking the current column again flips the
    // direction between 1 and 0; a new column starts at 1.
    if (column < 0 || column > 9)
        return;
    std::lock_guard lock(profileMutex_);
    if (column == profileSortColumn_) {
        profileSortDirection_ = profileSortDirection_ == 1 ? 0 : 1;
    } else {
        profileSortColumn_ = column;
        profileSortDirection_ = 1;
    }
}

// --- devices ---------------------------------------------------------------

void CUPLManagerDoc::updateDevice(const uplUnit &unit)
{
    // The texts are built before the lock is taken; storeDevice then needs the device lock held.
    DeviceUpdate d = deviceUpdate(unit);
    std::lock_guard lock(deviceMutex_);
    storeDevice(std::move(d), unit);
}

DeviceUpdate CUPLManagerDoc::deviceUpdate(const uplUnit &unit) const
{
    DeviceUpdate d;
    d.serial = unit.serial;
    d.profileId = unit.profile;
    // The library's values are narrowed to the cached widths.
    d.appVersion = qint16(unit.appVersion);
    d.target = qint16(unit.target);
    d.systemVersion = quint32(unit.fwSystem);
    d.runtimeVersion = quint32(unit.fwRuntime);
    d.monitorVersion = quint32(unit.fwMonitor);
    d.status = qint16(unit.status);
    d.password = fieldText(unit.password);
    d.comment = fieldText(unit.comment);
    d.flags = unit.flags;
    d.statusTime = unit.timestamp;
    d.progress = qint8(unit.progress);
    d.hubIndex = qint8(unit.hub);
    return d;
}

void CUPLManagerDoc::storeDevice(DeviceUpdate &&d, const uplUnit &unit)
{
    // Callers hold the device lock, which devices_ and hubNames_ need. The bookmark, profile data
    // and hub name are taken as they are now; a later rename or new hub name reaches the device
    // only through applyProfile or its next update.
    d.appName = devices_.appNameText(fieldBytes(unit.appName));
    d.bookmark = qint32(bookmarks_.state(d.serial));
    {
        // Device lock, then profile lock: the permitted order.
        std::lock_guard profileLock(profileMutex_);
        const auto it = profiles_.find(d.profileId);
        if (it != profiles_.end()) {
            d.profileFlags = it->second.flags;
            d.profileName = it->second.name;
        }
    }
    // A negative or out-of-range hub index leaves the hub name empty.
    if (d.hubIndex >= 0 && d.hubIndex < hubNames_.size())
        d.hubName = hubNames_[d.hubIndex];
    devices_.update(std::move(d));
}

void CUPLManagerDoc::deleteDevice(quint32 serial)
{
    std::lock_guard lock(deviceMutex_);
    devices_.remove(serial);
}

std::size_t CUPLManagerDoc::deviceCount() const
{
    std::lock_guard lock(deviceMutex_);
    return devices_.deviceCount();
}

int CUPLManagerDoc::deviceBySerial(quint32 serial, tdefUnitInfo &out) const
{
    std::lock_guard lock(deviceMutex_);
    auto device = devices_.device(serial);
    if (!device)
        return lookup_result::Unknown;
    // The device was returned as a copy, so moving it out leaves the list untouched.
    out = std::move(*device);
    return lookup_result::Found;
}

int CUPLManagerDoc::deviceStatusBySerial(quint32 serial, qint32 &out) const
{
    std::lock_guard lock(deviceMutex_);
    const auto status = devices_.status(serial);
    if (!status)
        return lookup_result::Unknown;
    out = *status;
    return lookup_result::Found;
}

std::size_t CUPLManagerDoc::visibleCount() const
{
    std::lock_guard lock(deviceMutex_);
    return devices_.visibleCount();
}

QString CUPLManagerDoc::longestText(int column) const
{
    std::lock_guard lock(deviceMutex_);
    return devices_.longestText(column);
}

std::vector<quint32> CUPLManagerDoc::visibleSerials(qint64 first, qint64 last)
{
    std::lock_guard lock(deviceMutex_);
    return devices_.visibleSerials(first, last);
}

std::vector<tdefUnitInfo> CUPLManagerDoc::visibleDevices(qint64 first, qint64 last)
{
    std::lock_guard lock(deviceMutex_);
    return devices_.visibleDevices(first, last);
}

int CUPLManagerDoc::collectSerials(int selector, const std::vector<qint64> *argument, std::vector<quint32> &out,
                                   int targetClass, std::size_t limit)
{
    std::lock_guard lock(deviceMutex_);
    return devices_.collectSerials(selector, argument, out, targetClass, limit);
}

bool CUPLManagerDoc::setSortColumn(int column)
{
    std::lock_guard lock(deviceMutex_);
    return devices_.setSortColumn(column);
}

int CUPLManagerDoc::sortColumn() const
{
    std::lock_guard lock(deviceMutex_);
    return devices_.sortColumn();
}

int CUPLManagerDoc::sortDirection() const
{
    std::lock_guard lock(deviceMutex_);
    return devices_.sortDirection();
}

bool CUPLManagerDoc::setFilter(DeviceFilter filter, qint32 value)
{
    std::lock_guard lock(deviceMutex_);
    return devices_.setFilter(filter, value);
}

qint32 CUPLManagerDoc::filter(DeviceFilter filter) const
{
    std::lock_guard lock(deviceMutex_);
    return devices_.filter(filter);
}

bool CUPLManagerDoc::setAppNameFilter(qint32 mode, const QString &text)
{
    std::lock_guard lock(deviceMutex_);
    return devices_.setAppNameFilter(mode, text);
}

qint32 CUPLManagerDoc::appNameFilterMode() const
{
    std::lock_guard lock(deviceMutex_);
    return devices_.appNameFilterMode();
}

QString CUPLManagerDoc::appNameFilterText() const
{
    std::lock_guard lock(deviceMutex_);
    return devices_.appNameFilterText();
}

bool CUPLManagerDoc::distinctValues(int column, DistinctValues &out)
{
    std::lock_guard lock(deviceMutex_);
    return devices_.distinctValues(column, out);
}

bool CUPLManagerDoc::changedCheck(const std::vector<quint32> &serials)
{
    std::lock_guard lock(deviceMutex_);
    return devices_.changedCheck(serials);
}

// --- windows, hub names, clear all ------------------------------------------

void CUPLManagerDoc::setProfilesWindow(QObject *window)
{
    // The pointer is stored atomically because posting reads it from library threads.
    profilesWindow_.store(window);
}

void CUPLManagerDoc::setDevicesWindow(QObject *window)
{
    devicesWindow_.store(window);
}

void CUPLManagerDoc::addHubNames(const QStringList &names)
{
    {
        std::lock_guard lock(deviceMutex_);
        // Names are appended, so the indices already in use keep their names.
        hubNames_.append(names);
    }
    postWindowMessage(devicesWindow(), WindowMessage::UpdateMux, kNoParameter, kNoParameter);
}

QString CUPLManagerDoc::hubName(qint32 index) const
{
    std::lock_guard lock(deviceMutex_);
    return index >= 0 && index < hubNames_.size() ? hubNames_[index] : QString();
}

void CUPLManagerDoc::clearAll()
{
    std::deque<tdefLogItem> droppedLog;
    {
        std::lock_guard deviceLock(deviceMutex_);
        {
            // Messages still queued belong to the lost connection too.
            std::lock_guard queueLock(queueMutex_);
            // Discarded items count as settled, so flushDevices does not wait for them. Raising
            // the generation makes storeDevices drop any batch the worker took before this point.
            settledCount_ += queue_.size();
            queue_.clear();
            ++generation_;
        }
        // Wakes producers blocked on a full queue and any flushDevices waiters.
        queueDrained_.notify_all();
        std::lock_guard profileLock(profileMutex_);
        std::lock_guard logLock(logMutex_);
        profiles_.clear();
        devices_.clear();
        hubNames_.clear();
        // droppedLog was declared outside the locked scope, so the old lines are freed after every
        // lock is released.
        droppedLog.swap(log_);
        postWindowMessage(profilesWindow(), WindowMessage::ProfileChanged, kNoParameter, kNoParameter);
        // kEveryProfile tells the devices window that all profiles were deleted at once.
        postWindowMessage(devicesWindow(), WindowMessage::UpdateProfile, update_profile::kDeleted,
                          update_profile::kEveryProfile);
    }
}

// --- bookmarks -------------------------------------------------------------

int CUPLManagerDoc::setBookmark(quint32 serial, quint32 state, const QString &note)
{
    {
        std::lock_guard lock(deviceMutex_);
        // Done under the device lock, which storeDevice also holds when it reads bookmarks_.state,
        // so new devices and the bookmark store agree.
        bookmarks_.set(serial, state, note);
        devices_.setBookmark(serial, qint32(state));
    }
    // Saved with no lock held; the result is always 1.
    bookmarks_.save();  // a failed save is silent; the next one writes the change
    return 1;
}

void CUPLManagerDoc::setBookmarks(const std::vector<quint32> &serials, quint32 state)
{
    if (serials.empty())
        return;
    // The device lock is taken for a part at a time, so that the library's
    // device callback never waits long.
    constexpr std::size_t kPart = 4096;
    // Example: 10000 serials take the lock three times, for 4096, 4096 and 1808 serials, followed
    // by one save.
    for (std::size_t first = 0; first < serials.size(); first += kPart) {
        std::lock_guard lock(deviceMutex_);
        const std::size_t end = std::min(serials.size(), first + kPart);
        for (std::size_t i = first; i < end; ++i) {
            bookmarks_.set(serials[i], state, QString());
            devices_.setBookmark(serials[i], qint32(state));
        }
    }
    bookmarks_.save();  // a failed save is silent; the next one writes the change
}

quint32 CUPLManagerDoc::bookmarkState(quint32 serial) const
{
    return bookmarks_.state(serial);
}

QString CUPLManagerDoc::bookmarkNote(quint32 serial, quint32 state) const
{
    return bookmarks_.note(serial, state);
}

std::vector<Bookmark> CUPLManagerDoc::listBookmarks() const
{
    return bookmarks_.list();
}

bool CUPLManagerDoc::bookmarksAvailable() const
{
    return bookmarks_.available();
}

}  // namespace upl::model
