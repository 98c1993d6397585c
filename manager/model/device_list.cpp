/*
 * Keeps every known device in a slot array found through a serial index, together with the
 * filtered, sorted list of slots that the devices window shows. Writers (update, remove,
 * applyProfile, setBookmark, renameProfile) change rows in place and only mark the slots whose
 * place in the visible list may change. settle takes the marked slots out of the sorted key list
 * and puts the listed ones back in order, and each read (visibleSerials, visibleDevices,
 * visibleExportDevices, collectSerials) settles first. A new sort column or filter rebuilds the
 * whole list instead. Alongside, it shares display texts between rows through caches, keeps the
 * longest text per column and counts each column's distinct values, flagging when a set of values
 * changes.
 */
#include "model/device_list.h"

#include "model/texts.h"

#include "uplapi.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <numeric>
#include <tuple>
#include <iterator>
#include <utility>

namespace upl::model {

namespace {

// A serial's prefix is the serial divided by this, so 123456789 has prefix 123; the serial-prefix
// filter, the target filter and the counts all use it.
constexpr qint32 kSerialsPerPrefix = 1000000;
// The words that begin every timed up-to-date text built by statusText; sortByTextRanks derives
// its shared prefix from them, so both must keep the same words.
constexpr char kUpToDate[] = "Device up to date";
// The status whose devices fall in state class 3 and whose text carries the status time.
constexpr qint32 kStatusUpToDate = 2;

// filters_ is indexed by the enum's value, as the constructor's loop over 0..kDeviceFilterCount-1
// also assumes.
int filterIndex(DeviceFilter filter)
{
    return static_cast<int>(filter);
}

// Indexes of the numeric distinct-value maps.
enum CountsIndex { kPrefixCounts, kTargetCounts, kAppVersionCounts, kSystemCounts, kRuntimeCounts, kMonitorCounts };

// Columns without a number count give -1, for which distinctValues reports no change.
int countsIndexOfColumn(int column)
{
    switch (column) {
    case device_column::Serial: return kPrefixCounts;
    case device_column::Target: return kTargetCounts;
    case device_column::AppVersion: return kAppVersionCounts;
    case device_column::System: return kSystemCounts;
    case device_column::Runtime: return kRuntimeCounts;
    case device_column::Monitor: return kMonitorCounts;
    default: return -1;
    }
}

// Masked to 12 bits so the prefix fits the low field of the target key, where numberKeys puts it
// under a target shifted by 16; e.g. 123456789 gives 123.
qint32 prefixKey(quint32 serial)
{
    return qint32((serial / kSerialsPerPrefix) & 0xFFFu);
}

// Counts digits without building a string: 0 gives 1, 123456789 gives 9; raiseLongest compares
// this with the length of the longest serial text.
int decimalDigits(quint32 value)
{
    int digits = 1;
    while (value >= 10) {
        value /= 10;
        ++digits;
    }
    return digits;
}

// 1 inactive (the device or its profile is deactivated), 3 up to date,
// 2 any other.
qint8 stateClassOf(quint32 deviceFlags, bool profileDeactivated, qint32 status)
{
    // Deactivation of the device or of its profile wins over any status.
    if ((deviceFlags & UPL_UNIT_FLAG_DEACTIVATED) || profileDeactivated)
        return 1;
    return status == kStatusUpToDate ? 3 : 2;
}

// Rows that share a cached text point at the same storage, so equal pointers with equal sizes
// settle it without comparing characters; differing sizes reject at once.
bool sameText(const QString &a, const QString &b)
{
    if (a.size() != b.size())
        return false;
    return a.constData() == b.constData() || a == b;
}

}  // namespace

// Profile and Target treat 0 as not set, so setting either to 0 clears it; every other filter uses
// -1.
qint32 deviceFilterNotSet(DeviceFilter filter)
{
    switch (filter) {
    case DeviceFilter::Profile:
    case DeviceFilter::Target: return 0;
    default: return -1;
    }
}

// Three-number targets get kThreeNumberVersionMarker OR'ed into their versions in counts and
// filters, so the same raw value in the two formats stays apart.
quint32 versionMarker(qint32 target)
{
    return isTwoNumberVersionTarget(target) ? 0u : kThreeNumberVersionMarker;
}

// A device's place in the order under the current sort column, copied out of
// its row so that sorting runs over a contiguous array.
class DeviceList::KeyLess {
public:
    // SerialOnly orders by serial alone; the other kinds compare their key first and fall back to
    // the serial.
    enum Kind { SerialOnly, Number, Text, TextNoCase, TextThenNumber };

    KeyLess(Kind kind, bool ascending) : kind_(kind), ascending_(ascending) {}

    // Must stay in step with keyOf: every column mapped to a text kind must have its text pointer
    // set there, since less dereferences it.
    static Kind kindOf(int column)
    {
        switch (column) {
        case device_column::Bookmark:
        case device_column::State:
        case device_column::AppVersion:
        case device_column::System:
        case device_column::Runtime:
        case device_column::Monitor: return Number;
        case device_column::Target: return TextNoCase;
        case device_column::Profile:
        case device_column::AppName:
        case device_column::Hub:
        case device_column::Comment: return Text;
        case device_column::Status: return TextThenNumber;
        default: return SerialOnly;
        }
    }

    // Descending swaps the arguments, so the serial tie-break reverses too; as serials are unique,
    // the order is total, which upper_bound and merge in settle rely on.
    bool operator()(const SortKey &a, const SortKey &b) const { return ascending_ ? less(a, b) : less(b, a); }

private:
    static int compareText(const QString &a, const QString &b, Qt::CaseSensitivity cs)
    {
        // Same storage and length means the same text without comparing characters, which is
        // common because rows share cached texts.
        if (a.constData() == b.constData() && a.size() == b.size())
            return 0;
        return a.compare(b, cs);
    }

    // The status column compares text, then the clamped status time, then serial; the target
    // column compares text ignoring case.
    bool less(const SortKey &a, const SortKey &b) const
    {
        switch (kind_) {
        case SerialOnly: break;
        case Number:
            if (a.number != b.number)
                return a.number < b.number;
            break;
        case Text:
        case TextNoCase:
        case TextThenNumber: {
            const int c = compareText(*a.text, *b.text, kind_ == TextNoCase ? Qt::CaseInsensitive : Qt::CaseSensitive);
            if (c != 0)
                return c < 0;
            if (kind_ == TextThenNumber && a.number != b.number)
                return a.number < b.number;
            break;
        }
        }
        return a.serial < b.serial;
    }

    Kind kind_;
    bool ascending_;
};

// Every filter starts at its not-set value, so passes admits every row until one is set.
DeviceList::DeviceList()
{
    for (int i = 0; i < kDeviceFilterCount; ++i)
        filters_[i] = deviceFilterNotSet(static_cast<DeviceFilter>(i));
}

// --- devices ---------------------------------------------------------------

const quint32 *DeviceList::SlotIndex::find(quint32 serial) const
{
    // Serials are spread over kShards hashes by serial modulo kShards.
    const QHash<quint32, quint32> &shard = shards_[serial % kShards];
    const auto it = shard.constFind(serial);
    return it == shard.constEnd() ? nullptr : &*it;
}

void DeviceList::SlotIndex::insert(quint32 serial, quint32 slot)
{
    QHash<quint32, quint32> &shard = shards_[serial % kShards];
    // size_ grows only when the insert added a key; inserting a serial already present replaces
    // its slot and leaves the size as it was.
    const auto before = shard.size();
    shard.insert(serial, slot);
    size_ += std::size_t(shard.size() - before);
}

void DeviceList::SlotIndex::erase(quint32 serial)
{
    // QHash::remove reports how many entries went, so an unknown serial leaves size_ unchanged.
    size_ -= std::size_t(shards_[serial % kShards].remove(serial) ? 1 : 0);
}

void DeviceList::SlotIndex::clear()
{
    shards_ = {};
    size_ = 0;
}

// The pointer lies in rows_ and stays valid only until allocateSlot grows the array.
DeviceList::Row *DeviceList::find(quint32 serial)
{
    const quint32 *slot = index_.find(serial);
    return slot ? &rows_[*slot] : nullptr;
}

const DeviceList::Row *DeviceList::find(quint32 serial) const
{
    const quint32 *slot = index_.find(serial);
    return slot ? &rows_[*slot] : nullptr;
}

// Freed slots are reused last-in first-out; otherwise rows_ and pending_ grow together, keeping
// one pending flag per slot.
quint32 DeviceList::allocateSlot()
{
    if (!freeSlots_.empty()) {
        const quint32 slot = freeSlots_.back();
        freeSlots_.pop_back();
        return slot;
    }
    rows_.emplace_back();
    pending_.push_back(0);
    return quint32(rows_.size() - 1);
}

// The flag keeps each slot at most once in pendingSlots_ however often it is marked before the
// next settle.
void DeviceList::markPending(quint32 slot)
{
    if (pending_[slot])
        return;
    pendingSlots_.push_back(slot);
    pending_[slot] = 1;
}

// Reads row.stateClass for the progress text, so update sets the state class before calling this;
// class 2 rows show no progress.
void DeviceList::fillTexts(Row &row, const DeviceUpdate &d)
{
    row.appName = d.appName;
    row.password = d.password;
    row.comment = d.comment;
    row.profileText = d.profileName.value_or(QString());
    row.appVersionText = appVersionText(d.appVersion);
    row.targetText = targetText(d.target);
    row.systemText = versionText(d.target, d.systemVersion);
    row.runtimeText = versionText(d.target, d.runtimeVersion);
    row.monitorText = versionText(d.target, d.monitorVersion);
    // statusText also writes the row's statusTimeKey, which sortByTextRanks uses.
    row.statusText = statusText(d.status, d.statusTime, row.statusTimeKey);
    row.hubText = d.hubName;
    row.progressText = row.stateClass == 2 ? QString() : progressText(d.progress);
}

// Returns true only for a serial not seen before; a known serial is updated in place and gives
// false.
bool DeviceList::update(DeviceUpdate d)
{
    // Everything that allocates happens before the cache is touched.
    Row row;
    row.serial = d.serial;
    row.profileId = d.profileId;
    row.appVersion = d.appVersion;
    row.target = d.target;
    row.systemVersion = d.systemVersion;
    row.runtimeVersion = d.runtimeVersion;
    row.monitorVersion = d.monitorVersion;
    row.status = d.status;
    row.flags = d.flags;
    row.bookmark = d.bookmark;
    row.statusTime = d.statusTime;
    row.progress = qint8(d.progress);
    row.hubIndex = qint8(d.hubIndex);
    // A deactivated profile makes the device inactive just as its own deactivated flag does.
    row.stateClass = stateClassOf(d.flags, (d.profileFlags & UPL_PROFILE_FLAG_DEACTIVATED) != 0, d.status);
    fillTexts(row, d);
    row.live = true;

    const quint32 *known = index_.find(d.serial);
    if (!known) {
        // A new device is counted among the distinct values whether or not the filters list it.
        row.listed = passes(row);
        const quint32 slot = allocateSlot();
        index_.insert(d.serial, slot);
        countIn(row);
        // Stored only after allocateSlot, which may grow rows_ and move earlier rows.
        rows_[slot] = std::move(row);
        const Row &stored = rows_[slot];
        if (stored.listed) {
            ++listedCount_;
            raiseLongest(stored);
            markPending(slot);
            settleWhenManyPending();
        }
        return true;
    }

    const quint32 slot = *known;
    Row &old = rows_[slot];
    if (!d.profileName)
        row.profileText = old.profileText;  // unknown profile: the text stays
    // Only updates of a known device advance the stamp that info and changedCheck compare with
    // checkedStamp_.
    row.updateStamp = ++updateStamp_;
    row.listed = passes(row);
    // Moves the distinct-value counts from the old keys to the new ones, so it runs while both
    // rows still exist.
    countMove(old, row);
    // Decided before the old row is overwritten: a row entering or leaving the list always moves,
    // a listed row only when its sort key changed; otherwise it keeps its place unmarked.
    const bool moves = old.listed != row.listed || (row.listed && sortKeyDiffers(old, row));
    if (old.listed && !row.listed)
        --listedCount_;
    else if (!old.listed && row.listed)
        ++listedCount_;
    old = std::move(row);
    // Longest texts only grow here; a row's shorter or dropped texts leave the widths as they are
    // until the next rebuild.
    if (old.listed)
        raiseLongest(old);
    if (moves) {
        markPending(slot);
        settleWhenManyPending();
    }
    return false;
}

// Returns false for an unknown serial and true when a device was removed.
bool DeviceList::remove(quint32 serial)
{
    const quint32 *known = index_.find(serial);
    if (!known)
        return false;
    const quint32 slot = *known;
    index_.erase(serial);
    Row &row = rows_[slot];
    // Counts drop whether or not the row was listed, mirroring countIn on arrival.
    countOut(row);
    if (row.listed) {
        --listedCount_;
        markPending(slot);
    }
    // The slot's row is reset to its defaults; its stale key, if listed, is still in visibleKeys_
    // until settle erases the marked slots.
    row = Row{};
    // A slot still in the visible list is reused only after the next read
    // has taken it out.
    if (pending_[slot])
        retired_.push_back(slot);
    else
        freeSlots_.push_back(slot);
    return true;
}

void DeviceList::clear()
{
    // Dropping pending_ together with rows_ keeps one flag per slot for the slots allocated
    // afterwards.
    rows_ = {};
    freeSlots_ = {};
    index_.clear();
    visible_ = {};
    visibleKeys_ = {};
    pending_ = {};
    pendingSlots_ = {};
    retired_ = {};
    listedCount_ = 0;
    longest_ = {};
    // Every value set that still held a device is flagged, so the next distinctValues reports it
    // as now empty.
    for (Counts &c : numberCounts_) {
        for (const qint32 count : std::as_const(c.counts))
            if (count > 0)
                c.changed = true;
        c.counts.clear();
    }
    for (const qint32 count : std::as_const(appNameCounts_))
        if (count > 0)
            appNamesChanged_ = true;
    appNameCounts_.clear();
    targetTexts_.clear();
    versionTexts_.clear();
    appVersionTexts_.clear();
    statusTexts_.clear();
    appNames_.clear();
}

// Counts every known device, listed or not.
std::size_t DeviceList::deviceCount() const
{
    return index_.size();
}

bool DeviceList::contains(quint32 serial) const
{
    return index_.find(serial) != nullptr;
}

tdefUnitInfo DeviceList::info(const Row &row) const
{
    tdefUnitInfo u;
    u.serial = row.serial;
    u.profileId = row.profileId;
    u.appName = row.appName;
    u.appVersion = row.appVersion;
    u.target = row.target;
    u.systemVersion = row.systemVersion;
    u.runtimeVersion = row.runtimeVersion;
    u.monitorVersion = row.monitorVersion;
    u.status = row.status;
    u.password = row.password;
    u.comment = row.comment;
    u.flags = row.flags;
    u.statusTime = row.statusTime;
    u.progress = row.progress;
    u.hubIndex = row.hubIndex;
    u.stateClass = row.stateClass;
    // A row counts as changed when updated after the last changedCheck.
    u.changed = row.updateStamp > checkedStamp_ ? 1 : 0;
    u.bookmark = row.bookmark;
    // Texts in column order: serial, profile, application name and version, target, the three
    // versions, status, hub, progress, comment.
    u.texts = {QString::number(row.serial), row.profileText, row.appName,  row.appVersionText,
               row.targetText,              row.systemText,  row.runtimeText, row.monitorText,
               row.statusText,              row.hubText,     row.progressText, row.comment};
    return u;
}

std::optional<tdefUnitInfo> DeviceList::device(quint32 serial) const
{
    const Row *row = find(serial);
    if (!row)
        return std::nullopt;
    return info(*row);
}

std::optional<qint32> DeviceList::status(quint32 serial) const
{
    const Row *row = find(serial);
    if (!row)
        return std::nullopt;
    return row->status;
}

// Scans every slot, not only the visible list, and returns the serials in ascending order.
std::vector<quint32> DeviceList::serialsOfProfile(quint32 profileId) const
{
    std::vector<quint32> serials;
    for (const Row &row : rows_)
        if (row.live && row.profileId == profileId)
            serials.push_back(row.serial);
    std::sort(serials.begin(), serials.end());
    return serials;
}

void DeviceList::renameProfile(quint32 profileId, const QString &name)
{
    // Only a sort by profile name can move a renamed row.
    const bool keyed = sortColumn_ == device_column::Profile;
    for (quint32 slot = 0; slot < rows_.size(); ++slot) {
        Row &row = rows_[slot];
        if (!row.live || row.profileId != profileId)
            continue;
        row.profileText = name;
        if (keyed && row.listed)
            markPending(slot);
    }
    // Settles so that visible_ holds the current list before the longest profile text is
    // recomputed.
    settle();
    // Recomputed from the visible rows because a new name may be shorter, which raiseLongest alone
    // can never record.
    QString longest;
    for (const quint32 slot : visible_)
        if (rows_[slot].profileText.size() > longest.size())
            longest = rows_[slot].profileText;
    longest_[device_column::Profile] = longest;
}

void DeviceList::applyProfile(quint32 profileId, const std::optional<QString> &name, bool deactivated)
{
    // Renaming first settles any marks made so far.
    if (name)
        renameProfile(profileId, *name);
    const bool keyed = sortColumn_ == device_column::State;
    for (quint32 slot = 0; slot < rows_.size(); ++slot) {
        Row &row = rows_[slot];
        if (!row.live || row.profileId != profileId)
            continue;
        // Only rows whose state class changes are touched; nothing settles here, so the marks wait
        // for the next read or settle.
        const qint8 stateClass = stateClassOf(row.flags, deactivated, row.status);
        if (stateClass == row.stateClass)
            continue;
        row.stateClass = stateClass;
        row.progressText = stateClass == 2 ? QString() : progressText(row.progress);
        // Advancing the stamp makes the row count as changed, so its state image is fetched again.
        row.updateStamp = ++updateStamp_;  // its state image changes
        const bool listed = passes(row);
        if (listed != row.listed) {
            row.listed = listed;
            if (listed) {
                ++listedCount_;
                raiseLongest(row);
            } else {
                --listedCount_;
            }
            // A row entering or leaving the list always needs placing; a row that stays listed
            // needs it only when sorting by state.
            markPending(slot);
        } else if (listed && keyed) {
            markPending(slot);
        }
    }
}

void DeviceList::setBookmark(quint32 serial, qint32 state)
{
    // An unknown serial changes no row.
    if (const quint32 *slot = index_.find(serial)) {
        Row &row = rows_[*slot];
        row.bookmark = state;
        if (row.listed && sortColumn_ == device_column::Bookmark)
            markPending(*slot);
    }
    // With a bookmark filter set, any bookmark change may move rows in or out of the list, so the
    // whole list is rebuilt, even for an unknown serial.
    if (filters_[filterIndex(DeviceFilter::Bookmark)] != deviceFilterNotSet(DeviceFilter::Bookmark))
        rebuild();
}

// --- shared texts ----------------------------------------------------------

QString DeviceList::appNameText(QByteArrayView utf8)
{
    // The cache is keyed by the UTF-8 bytes, so a name is decoded once however many devices report
    // it; empty bytes give a null QString.
    const std::string_view bytes(utf8.data(), std::size_t(utf8.size()));
    if (bytes.empty())
        return {};
    const auto it = appNames_.find(bytes);
    if (it != appNames_.end())
        return it->second;
    // Names stay shared through the devices that use them; the table itself
    // is only a way to find them and may be dropped at any time.
    if (appNames_.size() >= 65536)
        appNames_.clear();
    const QString text = QString::fromUtf8(utf8);
    appNames_.emplace(std::string(bytes), text);
    return text;
}

QString DeviceList::targetText(qint32 target)
{
    auto it = targetTexts_.constFind(target);
    if (it == targetTexts_.constEnd())
        it = targetTexts_.insert(target, targetName(target));
    return *it;
}

QString DeviceList::versionText(qint32 target, quint32 value)
{
    // Version 0 shows as empty in every format.
    if (value == 0)
        return {};
    // Bit 32 holds the format, so value 5 of a two-number target has key 4294967301 while that of
    // a three-number target has key 5, and each caches its own text.
    const quint64 key = (quint64(isTwoNumberVersionTarget(target) ? 1 : 0) << 32) | value;
    auto it = versionTexts_.constFind(key);
    if (it == versionTexts_.constEnd())
        it = versionTexts_.insert(key, model::versionText(target, value));
    return *it;
}

QString DeviceList::appVersionText(qint32 version)
{
    // Versions below 1 show as empty.
    if (version < 1)
        return {};
    auto it = appVersionTexts_.constFind(version);
    if (it == appVersionTexts_.constEnd())
        it = appVersionTexts_.insert(version, deviceAppVersionText(version));
    return *it;
}

QString DeviceList::statusText(qint32 status, qint64 time, qint64 &timeKey)
{
    // -1 marks a text without a time key; only the formatted up-to-date texts below set one.
    timeKey = -1;
    // Only "up to date" shows its time; every other text is shared.
    if (status == 2 && time >= 1) {
        const std::time_t t = static_cast<std::time_t>(time);
        std::tm local{};
        // The time must survive the cast to time_t, convert to local time and give a four-digit
        // year, so that every text has the same fixed width.
        if (qint64(t) == time && localtime_r(&t, &local) && local.tm_year + 1900 >= 1000 &&
            local.tm_year + 1900 <= 9999) {
            // The text of model::statusText for four-digit years, and a key
            // that orders these texts as they compare.
            const int year = local.tm_year + 1900;
            // Month below 16, day and hour below 32, minute and second below 64 each get their own
            // bits above the next field, so the key grows exactly as the fixed-width texts
            // compare.
            timeKey = (((((qint64(year) * 16 + local.tm_mon + 1) * 32 + local.tm_mday) * 32 + local.tm_hour) * 64 +
                        local.tm_min) *
                       64) +
                      local.tm_sec;
            // 64 bytes hold the up-to-date words plus the 22 characters of the bracketed time.
            char text[64];
            const int n = std::snprintf(text, sizeof text, "%s (%04d.%02d.%02d, %02d:%02d:%02d)", kUpToDate, year,
                                        local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
            return QString::fromLatin1(text, n);
        }
        // Times that cannot be formatted here get the general text, which is not cached and keeps
        // key -1, so the rank sort treats it as plain text.
        return model::statusText(StatusVariant::Document, status, time);
    }
    auto it = statusTexts_.constFind(status);
    if (it == statusTexts_.constEnd())
        it = statusTexts_.insert(status, model::statusText(StatusVariant::Document, status, 0));
    return *it;
}

QString DeviceList::progressText(qint32 progress)
{
    // One cached text per byte value: progress -1 uses entry 255 and shows "-1"; a null text marks
    // an entry not built yet.
    QString &text = progressTexts_[std::size_t(quint8(qint8(progress)))];
    if (text.isNull())
        text = QString::number(qint8(progress));
    return text;
}

// --- filters, order, visible list ----------------------------------------

bool DeviceList::passes(const Row &row) const
{
    // f reads a filter's value; set tells whether it differs from that filter's not-set value.
    const auto f = [this](DeviceFilter filter) { return filters_[filterIndex(filter)]; };
    const auto set = [this](DeviceFilter filter) {
        return filters_[filterIndex(filter)] != deviceFilterNotSet(filter);
    };
    // The state filter value is the state class plus 1: 2 inactive, 3 other, 4 up to date.
    if (set(DeviceFilter::State) && row.stateClass + 1 != f(DeviceFilter::State))
        return false;
    if (set(DeviceFilter::Profile) && row.profileId != quint32(f(DeviceFilter::Profile)))
        return false;
    if (set(DeviceFilter::SerialPrefix) && qint64(row.serial / kSerialsPerPrefix) != f(DeviceFilter::SerialPrefix))
        return false;
    // The target filter holds the target in its high 16 bits and a serial prefix in its low 12, as
    // numberKeys builds the target key; a prefix of 0 admits every prefix.
    if (set(DeviceFilter::Target)) {
        const quint32 value = quint32(f(DeviceFilter::Target));
        if ((quint32(row.target) & 0xFFFFu) != (value >> 16))
            return false;
        const quint32 prefix = value & 0xFFFu;
        if (prefix != 0 && row.serial / kSerialsPerPrefix != prefix)
            return false;
    }
    // The empty mode admits only rows without an application name; any other set mode wants an
    // exact, case-sensitive match.
    if (appNameMode_ == kAppNameFilterEmpty) {
        if (!row.appName.isEmpty())
            return false;
    } else if (appNameMode_ != kAppNameFilterNotSet) {
        if (row.appName != appNameText_)
            return false;
    }
    if (set(DeviceFilter::AppVersion) && row.appVersion != f(DeviceFilter::AppVersion))
        return false;
    // 0 stands for an empty version in either format.
    const quint32 marker = versionMarker(row.target);
    const auto versionDiffers = [marker](quint32 version, qint32 value) {
        // A filter of 0 admits only an empty version; otherwise the version with its format marker
        // must equal the value, which comes from the counts built the same way.
        return value == 0 ? version != 0 : (version | marker) != quint32(value);
    };
    if (set(DeviceFilter::System) && versionDiffers(row.systemVersion, f(DeviceFilter::System)))
        return false;
    if (set(DeviceFilter::Runtime) && versionDiffers(row.runtimeVersion, f(DeviceFilter::Runtime)))
        return false;
    if (set(DeviceFilter::Monitor) && versionDiffers(row.monitorVersion, f(DeviceFilter::Monitor)))
        return false;
    if (set(DeviceFilter::Status)) {
        const qint32 value = f(DeviceFilter::Status);
        // -2 admits any status from 30 to 39.
        if (value == -2 ? (row.status < 30 || row.status > 39) : row.status != value)
            return false;
    }
    if (set(DeviceFilter::Hub)) {
        const qint32 value = f(DeviceFilter::Hub);
        // -2 selects rows whose hub index is -1.
        if (row.hubIndex != (value == -2 ? -1 : value))
            return false;
    }
    if (set(DeviceFilter::Bookmark)) {
        const qint32 value = f(DeviceFilter::Bookmark);
        // 3 admits any bookmark of 1 or more; other values want that exact bookmark.
        if (value == 3 ? row.bookmark < 1 : row.bookmark != value)
            return false;
    }
    return true;
}

// Only ever lengthens a column's longest text, measured in QString length; rebuild and clear start
// over from empty.
void DeviceList::raiseLongest(const Row &row)
{
    const auto raise = [this](int column, const QString &text) {
        if (text.size() > longest_[column].size())
            longest_[column] = text;
    };
    // Compares digit counts so the serial's text is built only when it is longer.
    if (decimalDigits(row.serial) > longest_[device_column::Serial].size())
        longest_[device_column::Serial] = QString::number(row.serial);
    raise(device_column::Target, row.targetText);
    raise(device_column::Profile, row.profileText);
    raise(device_column::AppName, row.appName);
    raise(device_column::AppVersion, row.appVersionText);
    raise(device_column::System, row.systemText);
    raise(device_column::Runtime, row.runtimeText);
    raise(device_column::Monitor, row.monitorText);
    raise(device_column::Status, row.statusText);
    raise(device_column::Hub, row.hubText);
    raise(device_column::Comment, row.comment);
}

DeviceList::SortKey DeviceList::keyOf(const Row &row, quint32 slot) const
{
    // The slot lets sorted keys be mapped back to rows; columns without a text or number leave
    // them null and 0.
    SortKey key{nullptr, 0, row.serial, slot};
    switch (sortColumn_) {
    case device_column::Bookmark: key.number = row.bookmark; break;
    case device_column::State: key.number = row.stateClass; break;
    case device_column::Target: key.text = &row.targetText; break;
    case device_column::Profile: key.text = &row.profileText; break;
    case device_column::AppName: key.text = &row.appName; break;
    case device_column::AppVersion: key.number = row.appVersion; break;
    // Versions compare as signed numbers.
    case device_column::System: key.number = qint32(row.systemVersion); break;
    case device_column::Runtime: key.number = qint32(row.runtimeVersion); break;
    case device_column::Monitor: key.number = qint32(row.monitorVersion); break;
    case device_column::Status:
        key.text = &row.statusText;
        // Status times below 1 sort as 0.
        key.number = row.statusTime < 1 ? 0 : row.statusTime;
        break;
    case device_column::Hub: key.text = &row.hubText; break;
    case device_column::Comment: key.text = &row.comment; break;
    default: break;
    }
    return key;
}

DeviceList::SortKey DeviceList::keyOf(quint32 slot) const
{
    return keyOf(rows_[slot], slot);
}

DeviceList::KeyLess DeviceList::keyLess() const
{
    // Sort direction 1 is ascending.
    return KeyLess(KeyLess::kindOf(sortColumn_), sortDirection_ == 1);
}

bool DeviceList::sortKeyDiffers(const Row &a, const Row &b) const
{
    // The slot is irrelevant here: only the number and, where the column has one, the text are
    // compared.
    const SortKey ka = keyOf(a, 0);
    const SortKey kb = keyOf(b, 0);
    if (ka.number != kb.number)
        return true;
    return ka.text && !sameText(*ka.text, *kb.text);
}

// Permutes order into list order and returns the keys in that same order.
std::vector<DeviceList::SortKey> DeviceList::sortSlots(std::vector<quint32> &order) const
{
    const KeyLess::Kind kind = KeyLess::kindOf(sortColumn_);
    const bool byText = kind == KeyLess::Text || kind == KeyLess::TextNoCase || kind == KeyLess::TextThenNumber;
    std::vector<SortKey> keys;
    keys.reserve(order.size());
    // Text columns of 256 devices or more first try the rank sort, which declines when the texts
    // are too many or a status text clashes with the timed prefix.
    if (byText && order.size() >= 256 && sortByTextRanks(order)) {
        for (const quint32 slot : order)
            keys.push_back(keyOf(slot));
        return keys;
    }
    for (const quint32 slot : order)
        keys.push_back(keyOf(slot));
    std::sort(keys.begin(), keys.end(), keyLess());
    for (std::size_t i = 0; i < keys.size(); ++i)
        order[i] = keys[i].slot;
    return keys;
}

// Sorting on a text column compares texts that mostly are shared between
// many devices. When the distinct texts are few, they are ordered once and
// the devices are sorted by the rank of their text, which gives the order of
// the text comparison itself. The "up to date" texts with a time all start
// with the same words: they count as one text, ordered among themselves by
// their time key.
bool DeviceList::sortByTextRanks(std::vector<quint32> &order) const
{
    const bool byStatus = sortColumn_ == device_column::Status;
    const Qt::CaseSensitivity cs = sortColumn_ == device_column::Target ? Qt::CaseInsensitive : Qt::CaseSensitive;
    static const QString timedPrefix = QStringLiteral("%1 (").arg(QLatin1String(kUpToDate));
    // Up to an eighth of the devices may be distinct texts, at least 64: 1000 devices allow 125,
    // 256 allow 64.
    const std::size_t limit = std::max<std::size_t>(64, order.size() / 8);

    struct Ranked {
        qint64 rank;
        qint64 timeKey;
        qint64 time;
        quint32 serial;
        quint32 slot;
    };
    std::vector<Ranked> keys;
    keys.reserve(order.size());
    // Keyed by storage pointer and length, not content, which is cheap for shared texts; equal
    // texts in separate storage get separate entries but the same rank below.
    QHash<std::pair<const void *, qsizetype>, qint64> index;
    std::vector<const QString *> distinct;
    for (const quint32 slot : order) {
        const Row &row = rows_[slot];
        const SortKey key = keyOf(row, slot);
        // Timed up-to-date texts all take the single prefix entry and order among themselves by
        // time key.
        const bool timed = byStatus && row.statusTimeKey >= 0;
        const QString *text = timed ? &timedPrefix : key.text;
        const std::pair<const void *, qsizetype> data{text->constData(), text->size()};
        auto it = index.constFind(data);
        if (it == index.constEnd()) {
            if (distinct.size() >= limit)
                return false;
            it = index.insert(data, qint64(distinct.size()));
            distinct.push_back(text);
        }
        // rank holds the index into distinct for now; it becomes the text's rank further down.
        keys.push_back(Ranked{*it, timed ? row.statusTimeKey : 0, key.number, row.serial, slot});
    }
    // A shared status text that begins like the timed ones would compare
    // with them by its remainder: leave such lists to the text comparison.
    if (byStatus) {
        for (const QString *text : distinct)
            if (text != &timedPrefix && text->startsWith(timedPrefix))
                return false;
    }

    std::vector<qint64> byText(distinct.size());
    std::iota(byText.begin(), byText.end(), 0);
    std::sort(byText.begin(), byText.end(),
              [&](qint64 a, qint64 b) { return distinct[std::size_t(a)]->compare(*distinct[std::size_t(b)], cs) < 0; });
    std::vector<qint64> rank(distinct.size());
    for (std::size_t i = 0; i < byText.size(); ++i) {
        // Neighbours that compare equal share a rank, so "b", "a" and a separately stored "b" get
        // ranks 1, 0 and 1.
        const bool same = i > 0 && distinct[std::size_t(byText[i - 1])]->compare(*distinct[std::size_t(byText[i])], cs) == 0;
        rank[std::size_t(byText[i])] = i == 0 ? 0 : rank[std::size_t(byText[i - 1])] + (same ? 0 : 1);
    }
    for (Ranked &k : keys)
        k.rank = rank[std::size_t(k.rank)];

    const auto less = [](const Ranked &a, const Ranked &b) {
        // Serial last, matching KeyLess: ties of text, time key and status time fall to the
        // serial.
        return std::tie(a.rank, a.timeKey, a.time, a.serial) < std::tie(b.rank, b.timeKey, b.time, b.serial);
    };
    if (sortDirection_ == 1)
        std::sort(keys.begin(), keys.end(), less);
    else
        std::sort(keys.begin(), keys.end(), [&](const Ranked &a, const Ranked &b) { return less(b, a); });
    for (std::size_t i = 0; i < keys.size(); ++i)
        order[i] = keys[i].slot;
    return true;
}

void DeviceList::settleWhenManyPending()
{
    // While a fleet arrives the marks pile up between two reads of the
    // window; placing them all in one read would hold the device lock on the
    // window thread for as long as that takes. Past an eighth of the list the
    // writer places them itself, so a read never has more to do, and the
    // total work stays that of sorting the fleet once (the list grows by a
    // fixed factor between two such settles).
    if (pendingSlots_.size() >= std::max<std::size_t>(kSettleAtLeast, visible_.size() / 8))
        settle();
}

void DeviceList::settle()
{
    if (pendingSlots_.empty())
        return;
    // Take every marked device out of the list, then put back in order those
    // that belong in it. The places are found by the keys kept beside the
    // list, which are contiguous, instead of visiting devices.
    const auto marked = [this](const SortKey &key) { return pending_[key.slot] != 0; };
    // Erases the old key of every marked slot, removed devices included; the pending flags must
    // still be set here, so they are cleared only afterwards.
    std::erase_if(visibleKeys_, marked);
    std::vector<quint32> order;
    for (const quint32 slot : pendingSlots_) {
        pending_[slot] = 0;
        // Marked slots of removed or no longer listed devices are not put back.
        if (rows_[slot].live && rows_[slot].listed)
            order.push_back(slot);
    }
    pendingSlots_.clear();
    // Retired slots have just left visibleKeys_, so they may now be reused.
    freeSlots_.insert(freeSlots_.end(), retired_.begin(), retired_.end());
    retired_.clear();

    const std::vector<SortKey> inserts = sortSlots(order);
    const KeyLess less = keyLess();
    // Fewer inserts than one in 64 keys use binary insertion: 100 inserts into 10000 keys do (6400
    // is below 10000), 200 merge.
    if (inserts.size() * 64 < visibleKeys_.size()) {
        // A few (a fleet's steady churn): each finds its place by halving,
        // backwards from the end, so that every key moves once.
        std::size_t read = visibleKeys_.size();
        visibleKeys_.resize(read + inserts.size());
        std::size_t write = visibleKeys_.size();
        for (std::size_t i = inserts.size(); i-- > 0;) {
            // Traced with keys 1,3,5 and inserts 2,4: 4 lands at index 3 after 5 moves to 4, then
            // 2 lands at 1 after 3 moves to 2, giving 1,2,3,4,5.
            const auto at = std::upper_bound(visibleKeys_.begin(), visibleKeys_.begin() + std::ptrdiff_t(read),
                                             inserts[i], less);
            const std::size_t atIndex = std::size_t(at - visibleKeys_.begin());
            std::move_backward(visibleKeys_.begin() + std::ptrdiff_t(atIndex),
                               visibleKeys_.begin() + std::ptrdiff_t(read), visibleKeys_.begin() + std::ptrdiff_t(write));
            write -= read - atIndex;
            read = atIndex;
            visibleKeys_[--write] = inserts[i];
        }
    } else if (!inserts.empty()) {
        // Many (a fleet arriving): one merge.
        std::vector<SortKey> merged;
        merged.reserve(visibleKeys_.size() + inserts.size());
        // Both ranges are sorted by the same comparison, so one merge keeps the list ordered.
        std::merge(visibleKeys_.begin(), visibleKeys_.end(), inserts.begin(), inserts.end(),
                   std::back_inserter(merged), less);
        visibleKeys_.swap(merged);
    }
    syncVisibleSlots();
}

void DeviceList::syncVisibleSlots()
{
    // visible_ mirrors the slots of visibleKeys_ entry by entry; the reads index visible_.
    visible_.resize(visibleKeys_.size());
    for (std::size_t i = 0; i < visibleKeys_.size(); ++i)
        visible_[i] = visibleKeys_[i].slot;
}

void DeviceList::rebuild()
{
    // Every mark is dropped: the list is rebuilt from all live rows, so no old key needs erasing.
    for (const quint32 slot : pendingSlots_)
        pending_[slot] = 0;
    pendingSlots_.clear();
    freeSlots_.insert(freeSlots_.end(), retired_.begin(), retired_.end());
    retired_.clear();
    visible_.clear();
    longest_ = {};
    listedCount_ = 0;
    for (quint32 slot = 0; slot < rows_.size(); ++slot) {
        Row &row = rows_[slot];
        if (!row.live)
            continue;
        row.listed = passes(row);
        if (!row.listed)
            continue;
        raiseLongest(row);
        visible_.push_back(slot);
    }
    listedCount_ = visible_.size();
    // sortSlots sorts visible_ in place and returns the matching keys.
    visibleKeys_ = sortSlots(visible_);
}

std::vector<quint32> DeviceList::visibleSerials(qint64 first, qint64 last)
{
    settle();
    std::vector<quint32> serials;
    // first and last are inclusive and clamped: first -5 and last 2 on ten rows give rows 0 to 2.
    const qint64 end = std::min<qint64>(last + 1, qint64(visible_.size()));
    for (qint64 row = std::max<qint64>(first, 0); row < end; ++row)
        serials.push_back(rows_[visible_[std::size_t(row)]].serial);
    return serials;
}

std::vector<tdefUnitInfo> DeviceList::visibleDevices(qint64 first, qint64 last)
{
    settle();
    std::vector<tdefUnitInfo> devices;
    const qint64 end = std::min<qint64>(last + 1, qint64(visible_.size()));
    for (qint64 row = std::max<qint64>(first, 0); row < end; ++row)
        devices.push_back(info(rows_[visible_[std::size_t(row)]]));
    return devices;
}

void DeviceList::visibleExportDevices(std::vector<ExportDevice> &out)
{
    settle();
    const std::size_t n = visible_.size();
    // Earlier contents of out are overwritten, and it ends with exactly one entry per visible row.
    out.resize(n);
    // The rows lie scattered in memory in the list's order: each is fetched
    // some rows ahead of its copy.
    constexpr std::size_t kAhead = 16;
    for (std::size_t i = 0; i < n; ++i) {
        if (i + kAhead < n) {
            const Row &ahead = rows_[visible_[i + kAhead]];
            // A GCC and Clang builtin that only hints the processor; it changes no result.
            __builtin_prefetch(&ahead);
            __builtin_prefetch(&ahead.comment);
            __builtin_prefetch(&ahead.hubText);
        }
        const Row &r = rows_[visible_[i]];
        ExportDevice &d = out[i];
        d.serial = r.serial;
        d.profileId = r.profileId;
        d.target = r.target;
        d.appVersion = r.appVersion;
        d.systemVersion = r.systemVersion;
        d.runtimeVersion = r.runtimeVersion;
        d.monitorVersion = r.monitorVersion;
        d.status = r.status;
        d.statusTime = r.statusTime;
        d.appName = r.appName;
        d.hub = r.hubText;
        d.comment = r.comment;
    }
}

QString DeviceList::longestText(int column) const
{
    // Columns outside the range give an empty text.
    if (column < 0 || column >= device_column::Count)
        return {};
    return longest_[column];
}

// Selector 1 takes a profile id, 2 a list of visible row numbers, 3 a value and divisor; any other
// selector gives UnknownSelector with out empty.
int DeviceList::collectSerials(int selector, const std::vector<qint64> *argument, std::vector<quint32> &out,
                               int targetClass, std::size_t limit)
{
    out.clear();
    switch (selector) {
    case 1: {
        if (!argument || argument->empty())
            return collect_result::BadArgument;
        const qint64 profileId = argument->front();
        // The profile id must lie from 0 to 10000000; all devices of that profile are taken,
        // listed or not.
        if (profileId < 0 || profileId > 10000000)
            return collect_result::BadArgument;
        out = serialsOfProfile(quint32(profileId));
        return collect_result::Done;
    }
    case 2: {
        if (!argument)
            return collect_result::BadArgument;
        settle();
        for (const qint64 r : *argument) {
            // Row numbers outside the visible list are skipped.
            if (r < 0 || r >= qint64(visible_.size()))
                continue;
            const Row &row = rows_[visible_[std::size_t(r)]];
            const bool twoNumber = isTwoNumberVersionTarget(row.target);
            // targetClass 1 keeps only two-number targets, 2 only three-number ones, any other
            // value keeps all.
            if ((targetClass == 1 && !twoNumber) || (targetClass == 2 && twoNumber))
                continue;
            out.push_back(row.serial);
        }
        return collect_result::Done;
    }
    case 3: {
        if (!argument || argument->size() < 2 || (*argument)[1] == 0)
            return collect_result::BadArgument;
        const qint64 divisor = (*argument)[1];
        const qint64 wanted = (*argument)[0] / divisor;
        settle();
        // Collects row positions, not serials, of at most limit rows: argument 123456789 and
        // 1000000 want quotient 123, so rows with serials 123000000 to 123999999 match.
        for (std::size_t r = 0; r < visible_.size() && out.size() < limit; ++r) {
            if (qint64(visibleKeys_[r].serial) / divisor == wanted)
                out.push_back(quint32(r));
        }
        return collect_result::Done;
    }
    default: return collect_result::UnknownSelector;
    }
}

bool DeviceList::setSortColumn(int column)
{
    // The progress column cannot be sorted on.
    if (column < 0 || column >= device_column::Count || column == device_column::Progress)
        return false;
    if (column == sortColumn_) {
        // Choosing the current column again flips the direction; a new column starts ascending.
        sortDirection_ = sortDirection_ == 1 ? 0 : 1;
    } else {
        sortColumn_ = column;
        sortDirection_ = 1;
    }
    rebuild();
    return true;
}

bool DeviceList::setFilter(DeviceFilter filter, qint32 value)
{
    qint32 &current = filters_[filterIndex(filter)];
    // An unchanged value returns false without rebuilding.
    if (current == value)
        return false;
    current = value;
    rebuild();
    return true;
}

qint32 DeviceList::filter(DeviceFilter filter) const
{
    return filters_[filterIndex(filter)];
}

bool DeviceList::setAppNameFilter(qint32 mode, const QString &text)
{
    // An unchanged mode and text return false without rebuilding.
    if (mode == appNameMode_ && text == appNameText_)
        return false;
    appNameMode_ = mode;
    appNameText_ = text;
    rebuild();
    return true;
}

// --- distinct values -------------------------------------------------------

namespace {

template <typename Key>
void countUp(QHash<Key, qint32> &counts, const Key &key, bool &changed)
{
    // A value appearing, its count reaching 1, changes the set.
    if (++counts[key] == 1)
        changed = true;
}

template <typename Key>
void countDown(QHash<Key, qint32> &counts, const Key &key, bool &changed)
{
    // A count falling to 0 changes the set; the zero entry stays in the hash, and distinctValues
    // skips it.
    if (--counts[key] <= 0)
        changed = true;
}

template <typename Key>
void countMoved(QHash<Key, qint32> &counts, const Key &from, const Key &to, bool &changed)
{
    // Equal keys leave the counts and the flag as they are.
    if (from == to)
        return;
    qint32 &old = counts[from];
    if (--old <= 0) {
        changed = true;
        // The flag is already set, so the new key's count only rises.
        ++counts[to];
        return;
    }
    if (++counts[to] == 1)
        changed = true;
}

// The keys a row is counted under in the six number counts.
template <typename Row>
std::array<qint32, 6> numberKeys(const Row &row)
{
    const qint32 prefix = prefixKey(row.serial);
    const quint32 marker = versionMarker(row.target);
    // In CountsIndex order; the target key puts the target above the 12-bit prefix, matching the
    // target filter's value.
    return {prefix,
            qint32((quint32(row.target) << 16) | quint32(prefix)),
            row.appVersion,
            qint32(row.systemVersion | marker),
            qint32(row.runtimeVersion | marker),
            qint32(row.monitorVersion | marker)};
}

}  // namespace

void DeviceList::countIn(const Row &row)
{
    const auto keys = numberKeys(row);
    for (std::size_t i = 0; i < keys.size(); ++i)
        countUp(numberCounts_[i].counts, keys[i], numberCounts_[i].changed);
    // Empty application names are counted too.
    countUp(appNameCounts_, row.appName, appNamesChanged_);
}

void DeviceList::countOut(const Row &row)
{
    const auto keys = numberKeys(row);
    for (std::size_t i = 0; i < keys.size(); ++i)
        countDown(numberCounts_[i].counts, keys[i], numberCounts_[i].changed);
    countDown(appNameCounts_, row.appName, appNamesChanged_);
}

void DeviceList::countMove(const Row &from, const Row &to)
{
    const auto a = numberKeys(from);
    const auto b = numberKeys(to);
    for (std::size_t i = 0; i < a.size(); ++i)
        countMoved(numberCounts_[i].counts, a[i], b[i], numberCounts_[i].changed);
    countMoved(appNameCounts_, from.appName, to.appName, appNamesChanged_);
}

bool DeviceList::distinctValues(int column, DistinctValues &out)
{
    // out is cleared even when the call returns false, which means the values did not change since
    // the last call or the column has no count.
    out.numbers.clear();
    out.texts.clear();
    if (column == device_column::AppName) {
        if (!appNamesChanged_)
            return false;
        for (auto it = appNameCounts_.cbegin(); it != appNameCounts_.cend(); ++it)
            if (it.value() > 0)
                out.texts.push_back(it.key());
        // Sorted by QString's operator<, which compares case-sensitively.
        std::sort(out.texts.begin(), out.texts.end());  // case-sensitive
        appNamesChanged_ = false;
        return true;
    }
    const int index = countsIndexOfColumn(column);
    if (index < 0 || !numberCounts_[std::size_t(index)].changed)
        return false;
    Counts &c = numberCounts_[std::size_t(index)];
    for (auto it = c.counts.cbegin(); it != c.counts.cend(); ++it)
        if (it.value() > 0)
            out.numbers.push_back(it.key());
    // Sorted as signed numbers.
    std::sort(out.numbers.begin(), out.numbers.end());  // signed
    c.changed = false;
    return true;
}

bool DeviceList::changedCheck(const std::vector<quint32> &serials)
{
    bool any = false;
    for (const quint32 serial : serials) {
        const Row *row = find(serial);
        // An unknown serial counts as a change, so a removed device also makes the check true.
        if (!row || row->updateStamp > checkedStamp_) {
            any = true;
            break;
        }
    }
    // The stamp always advances, even when nothing changed or the list is empty, so the next check
    // and info's changed flag measure from this call.
    checkedStamp_ = updateStamp_;
    return any;
}

}  // namespace upl::model
