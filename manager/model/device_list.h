#pragma once

#include "model/device_export.h"
#include "model/records.h"

#include <QByteArrayView>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace upl::model {

// Columns of the devices list, as the sort order, the filters and the
// longest texts number them.
namespace device_column {
inline constexpr int Bookmark = 0;
inline constexpr int State = 1;
inline constexpr int Serial = 2;
inline constexpr int Target = 3;
inline constexpr int Profile = 4;
inline constexpr int AppName = 5;
inline constexpr int AppVersion = 6;
inline constexpr int System = 7;
inline constexpr int Runtime = 8;
inline constexpr int Monitor = 9;
inline constexpr int Status = 10;
inline constexpr int Hub = 11;
inline constexpr int Progress = 12;  // not sortable
inline constexpr int Comment = 13;
inline constexpr int Count = 14;
}  // namespace device_column

// The column filters (the application-name filter, a mode and a text, has a
// setter of its own). Each is skipped at its "not set" value.
enum class DeviceFilter {
    State,         // -1; 2 inactive, 3 needs an update, 4 up to date
    Profile,       // 0; the profile id
    SerialPrefix,  // -1; serial / 1000000
    Target,        // 0; target in the high 16 bits, serial prefix in the low 12 (0 = any)
    AppVersion,    // -1
    System,        // -1; version OR the three-number marker; 0 = no version in either format
    Runtime,       // -1
    Monitor,       // -1
    Status,        // -1; -2 = any failure (30 to 39)
    Hub,           // -1; -2 = no hub
    Bookmark,      // -1; 3 = any bookmark
};
inline constexpr int kDeviceFilterCount = 11;

// The value a filter is skipped at.
qint32 deviceFilterNotSet(DeviceFilter filter);

// Marker that sets the three-number versions (targets of 200 and above other
// than 201) apart from the two-number ones in version filters and lists.
inline constexpr quint32 kThreeNumberVersionMarker = 0x80000000u;
quint32 versionMarker(qint32 target);

// Application-name filter modes.
inline constexpr qint32 kAppNameFilterNotSet = -1;
inline constexpr qint32 kAppNameFilterEmpty = -2;  // devices without application name
inline constexpr qint32 kAppNameFilterText = 0;    // any other mode: name equals the text

// Results of collectSerials.
namespace collect_result {
inline constexpr int Done = 0;
inline constexpr int UnknownSelector = 1;
inline constexpr int BadArgument = 2;
}  // namespace collect_result

// What a device update brings: the device record decoded, with what the
// document looked up for it.
struct DeviceUpdate {
    quint32 serial = 0;
    quint32 profileId = 0;
    QString appName;
    qint32 appVersion = 0;
    qint32 target = 0;
    quint32 systemVersion = 0;
    quint32 runtimeVersion = 0;
    quint32 monitorVersion = 0;
    qint32 status = 0;
    QString password;
    QString comment;
    quint32 flags = 0;
    qint64 statusTime = 0;
    qint32 progress = 0;  // -128..127
    qint32 hubIndex = -1;  // -128..127
    qint32 bookmark = 0;
    quint32 profileFlags = 0;             // 0 for an unknown profile
    std::optional<QString> profileName;   // empty for an unknown profile
    QString hubName;
};

// Values listed for a filter's drop-down: numbers for every column but the
// application name, whose values are texts.
struct DistinctValues {
    std::vector<qint32> numbers;
    QStringList texts;
};

// The device cache and the list model of the devices window: the devices by
// serial, the filters, the sort order, the visible list (the devices that
// pass every filter, in sort order), the longest text of each column and the
// distinct values of the filterable columns.
//
// Not thread-safe: the document guards it with its device lock.
//
// Every change that may move a device in the order or take it into or out of
// the list only marks the device; the next read of the list places the marked
// devices (binary search into the rest, or a merge when many are marked), so
// that a read always sees exactly the order that a full filter and sort of
// the current devices gives. The order is by the sort column with the serial
// breaking ties; descending is its exact reverse.
class DeviceList {
public:
    DeviceList();

    // Adds or replaces the device. Returns true when the serial was new.
    bool update(DeviceUpdate device);
    // Removes the device; false when the serial is unknown.
    bool remove(quint32 serial);
    // Removes every device and empties the visible list, the longest texts
    // and the distinct-value counts (the changed flags of columns that had
    // values are set). Filters and sort settings stay.
    void clear();

    std::size_t deviceCount() const;
    bool contains(quint32 serial) const;
    std::optional<tdefUnitInfo> device(quint32 serial) const;
    std::optional<qint32> status(quint32 serial) const;
    // Serials of every device whose profile is `profileId`, ascending.
    std::vector<quint32> serialsOfProfile(quint32 profileId) const;

    // Sets text 1 of every device of the profile and the longest text of
    // the profile column from the visible devices.
    void renameProfile(quint32 profileId, const QString &name);
    // Gives the devices of a profile what they show of it now: its name when
    // given (as renameProfile), and whether it is deactivated, which decides
    // their state, the state filter and the progress text. A device whose
    // state changes counts as updated for the changed check. A device update
    // brings the same from the profile cache (DeviceUpdate::profileFlags).
    void applyProfile(quint32 profileId, const std::optional<QString> &name, bool deactivated);
    // Sets the bookmark state of a cached device; rebuilds the list when the
    // bookmark filter is set.
    void setBookmark(quint32 serial, qint32 state);

    // The decoded application name, shared between devices with the same name.
    QString appNameText(QByteArrayView utf8);

    // --- the visible list ---
    std::size_t visibleCount() const { return listedCount_; }
    // Serials of rows first to last inclusive, stopping at the end of the list.
    std::vector<quint32> visibleSerials(qint64 first, qint64 last);
    std::vector<tdefUnitInfo> visibleDevices(qint64 first, qint64 last);
    // Every visible device in order with what a line of the device export
    // needs of it (a far smaller copy than visibleDevices() makes). `out`
    // takes exactly the list's size; entries it holds already are reused.
    void visibleExportDevices(std::vector<ExportDevice> &out);
    // Longest text of the column; empty for columns without one and values
    // outside 0 to 13.
    QString longestText(int column) const;

    // Selector 1: every device of the profile argument[0] (at most
    // 10000000). Selector 2: serials at the visible rows of the argument,
    // with target class 1 only devices with two-number versions, 2 only the
    // others. Selector 3: argument (value, divisor): the visible rows whose
    // serial / divisor equals value / divisor.
    // At most `limit` results (the search wants the first row only).
    int collectSerials(int selector, const std::vector<qint64> *argument, std::vector<quint32> &out,
                       int targetClass = 0, std::size_t limit = SIZE_MAX);

    // Columns 0 to 13 except 12: the current column toggles the direction,
    // another becomes the sort column, ascending. Returns false when ignored.
    bool setSortColumn(int column);
    int sortColumn() const { return sortColumn_; }
    int sortDirection() const { return sortDirection_; }  // 1 ascending, 0 descending

    // Filters: a changed value rebuilds the list. Returns whether it changed.
    bool setFilter(DeviceFilter filter, qint32 value);
    qint32 filter(DeviceFilter filter) const;
    bool setAppNameFilter(qint32 mode, const QString &text);
    qint32 appNameFilterMode() const { return appNameMode_; }
    QString appNameFilterText() const { return appNameText_; }

    // Columns 2, 3, 5, 6, 7, 8, 9: when the column's values changed since
    // the last call, lists those in use ascending (signed for numbers,
    // case-sensitive for texts), clears the flag and returns true.
    bool distinctValues(int column, DistinctValues &out);

    // True when a serial is unknown or its device was updated since the last
    // check; then forgets every device's update.
    bool changedCheck(const std::vector<quint32> &serials);

    // Empties the list and the longest texts and fills them again from every
    // device, sorted. Runs on filter and sort changes.
    void rebuild();

private:
    // One cached device. Slots of removed devices are reused; `live` tells
    // whether the slot holds a device.
    struct Row {
        quint32 serial = 0;
        quint32 profileId = 0;
        qint32 appVersion = 0;
        qint32 target = 0;
        quint32 systemVersion = 0;
        quint32 runtimeVersion = 0;
        quint32 monitorVersion = 0;
        qint32 status = 0;
        quint32 flags = 0;
        qint32 bookmark = 0;
        qint64 statusTime = 0;
        // For "up to date" with a time: the local time as one number that
        // orders like the text; -1 for every other status text.
        qint64 statusTimeKey = -1;
        quint64 updateStamp = 0;  // updateStamp_ of its last update as a known device
        qint8 progress = 0;
        qint8 hubIndex = -1;
        qint8 stateClass = 2;
        bool live = false;
        bool listed = false;  // passes the filters: belongs in the visible list

        QString appName;  // also text 2
        QString password;
        QString comment;  // also text 11
        QString profileText;
        QString appVersionText;
        QString targetText;
        QString systemText;
        QString runtimeText;
        QString monitorText;
        QString statusText;
        QString hubText;
        QString progressText;
    };
    // What a device is ordered by in the current sort column; the text
    // points into the device's row.
    struct SortKey {
        const QString *text;
        qint64 number;
        quint32 serial;
        quint32 slot;
    };
    class KeyLess;
    struct Counts {
        QHash<qint32, qint32> counts;
        bool changed = false;
    };
    struct StringHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };

    Row *find(quint32 serial);
    const Row *find(quint32 serial) const;
    quint32 allocateSlot();
    void markPending(quint32 slot);
    bool passes(const Row &row) const;
    void raiseLongest(const Row &row);
    void settle();
    void syncVisibleSlots();
    void settleWhenManyPending();
    // Sorts the slots by the sort column and direction; returns their keys
    // in that order.
    std::vector<SortKey> sortSlots(std::vector<quint32> &order) const;
    bool sortByTextRanks(std::vector<quint32> &order) const;
    SortKey keyOf(quint32 slot) const;
    SortKey keyOf(const Row &row, quint32 slot) const;
    KeyLess keyLess() const;
    bool sortKeyDiffers(const Row &a, const Row &b) const;
    void fillTexts(Row &row, const DeviceUpdate &update);
    tdefUnitInfo info(const Row &row) const;

    void countIn(const Row &row);
    void countOut(const Row &row);
    void countMove(const Row &from, const Row &to);

    // Texts shared by many devices.
    QString targetText(qint32 target);
    QString versionText(qint32 target, quint32 value);
    QString appVersionText(qint32 version);
    QString statusText(qint32 status, qint64 time, qint64 &timeKey);
    QString progressText(qint32 progress);

    // serial -> slot, in shards, so that growing it never rehashes a whole
    // fleet at once while the device lock is held.
    class SlotIndex {
    public:
        const quint32 *find(quint32 serial) const;
        void insert(quint32 serial, quint32 slot);
        void erase(quint32 serial);
        std::size_t size() const { return size_; }
        void clear();

    private:
        static constexpr quint32 kShards = 64;
        std::array<QHash<quint32, quint32>, kShards> shards_;
        std::size_t size_ = 0;
    };

    // Marked devices the writer places itself at the least (see settleWhenManyPending).
    static constexpr std::size_t kSettleAtLeast = 65536;

    // A deque: growing it never moves the devices already stored.
    std::deque<Row> rows_;
    std::vector<quint32> freeSlots_;
    SlotIndex index_;

    std::vector<quint32> visible_;   // slots in order, as of the last settle
    std::vector<SortKey> visibleKeys_;  // their sort keys, in the same order
    std::vector<quint8> pending_;    // per slot: marked since the last settle
    std::vector<quint32> pendingSlots_;
    std::vector<quint32> retired_;   // slots of removed devices still in visible_
    std::size_t listedCount_ = 0;

    quint64 updateStamp_ = 0;   // counts updates of known devices
    quint64 checkedStamp_ = 0;  // updateStamp_ at the last changed check

    int sortColumn_ = device_column::Serial;
    int sortDirection_ = 1;
    std::array<qint32, kDeviceFilterCount> filters_;
    qint32 appNameMode_ = kAppNameFilterNotSet;
    QString appNameText_;

    std::array<QString, device_column::Count> longest_;

    // Distinct values of columns 2, 3, 6, 7, 8, 9 and of the application name.
    std::array<Counts, 6> numberCounts_;
    QHash<QString, qint32> appNameCounts_;
    bool appNamesChanged_ = false;

    QHash<qint32, QString> targetTexts_;
    QHash<quint64, QString> versionTexts_;
    QHash<qint32, QString> appVersionTexts_;
    QHash<qint32, QString> statusTexts_;
    std::array<QString, 256> progressTexts_;
    std::unordered_map<std::string, QString, StringHash, std::equal_to<>> appNames_;
};

}  // namespace upl::model
