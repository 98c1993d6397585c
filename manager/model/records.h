#pragma once

#include <QString>
#include <QtGlobal>

#include <array>

// The records the document keeps and hands to the windows as copies.
namespace upl::model {

// One firmware transfer of a profile (system, runtime or monitor).
struct FirmwareSection {
    QString file;
    quint32 flags = 0;  // section flags; bit 0: the transfer is enabled
    quint32 target = 0;
    quint32 systemVersion = 0;
    quint32 runtimeVersion = 0;
    quint32 monitorVersion = 0;
    quint32 newerSystem = 0;
    quint32 newerRuntime = 0;
    quint32 olderSystem = 0;
    quint32 olderRuntime = 0;

    friend bool operator==(const FirmwareSection &, const FirmwareSection &) = default;
};

// A server profile, taken from an extended profile record. Texts are decoded
// from UTF-8.
struct tdefProfile {
    quint32 id = 0;
    QString name;
    QString unitKey;  // device password the transfer sets
    quint32 flags = 0;
    qint32 timeStart = -1;  // seconds since midnight, -1 = no window
    qint32 timeStop = -1;
    QString fileDest;
    QString fileSource;
    FirmwareSection system;
    FirmwareSection runtime;
    FirmwareSection monitor;
    QString appFile;
    QString appName;
    quint32 appVersion = 0;  // hundredths
    quint32 appNewer = 0;
    quint32 appOlder = 0;
    quint32 appFlags = 0;
    QString folderSource;
    quint32 folderFlags = 0;
    quint32 folderMedia = 0;

    // Texts of the profiles window: 0 name, 1 application name, 2 application
    // version, 3 firmware target, 4 system, 5 runtime, 6 monitor, 7 other
    // transfers, 8 window start, 9 window stop; 10 and 11 stay empty.
    std::array<QString, 12> texts;

    friend bool operator==(const tdefProfile &, const tdefProfile &) = default;
};

// A device as the document caches it.
struct tdefUnitInfo {
    quint32 serial = 0;
    quint32 profileId = 0;
    QString appName;
    qint32 appVersion = 0;  // hundredths
    qint32 target = 0;
    quint32 systemVersion = 0;
    quint32 runtimeVersion = 0;
    quint32 monitorVersion = 0;
    qint32 status = 0;
    QString password;
    QString comment;
    quint32 flags = 0;       // bit 16: the device is deactivated
    qint64 statusTime = 0;   // seconds since 1970 (UTC); below 1 = none
    qint32 progress = 0;
    qint32 hubIndex = -1;    // index into the hub names; -1 = no hub
    qint32 stateClass = 2;   // 1 inactive, 2 active and not up to date, 3 up to date
    quint8 changed = 0;      // an update arrived since the last changed check
    qint32 bookmark = 0;     // 0 none, 1 bookmark, 2 bookmark with note

    // Display texts: 0 serial, 1 profile name, 2 application name,
    // 3 application version, 4 target name, 5 system, 6 runtime, 7 monitor,
    // 8 status, 9 hub, 10 progress, 11 comment.
    std::array<QString, 12> texts;

    friend bool operator==(const tdefUnitInfo &, const tdefUnitInfo &) = default;
};

// One server log line.
struct tdefLogItem {
    qint64 time = 0;  // seconds since 1970, shown in local time
    QString text;

    friend bool operator==(const tdefLogItem &, const tdefLogItem &) = default;
};

// Results of the look-ups by id or serial.
namespace lookup_result {
inline constexpr int Found = 0;
inline constexpr int Unknown = 1;
inline constexpr int Inconsistent = 2;  // the cache entry is broken (never produced by this cache)
}  // namespace lookup_result

}  // namespace upl::model
