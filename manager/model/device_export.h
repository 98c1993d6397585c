#pragma once

#include "model/records.h"

#include <QByteArray>
#include <QHash>
#include <QSaveFile>
#include <QString>
#include <QtGlobal>

#include <array>
#include <vector>

// The device export file: the devices of the devices list as it is filtered
// and sorted, one line per device, the serial number first and then the
// columns the operator ticked:
//
//   123456789,"Field units","TARVO X201",1.66,"Meter",1.02,"Device up to date","HUB-NORTH","Mast 4"
//
// UTF-8 without byte-order mark, each line ending in CR LF, no header line.
// Texts stand between double quotes as they are (a quote or comma inside is
// not escaped). Plain code without widgets: the document builds its export
// on it, the export dialog lists its columns from it.
namespace upl::model {

// The optional columns as bits of the column mask.
namespace export_column {
inline constexpr quint32 Profile = 1;
inline constexpr quint32 Status = 2;
inline constexpr quint32 Target = 4;
inline constexpr quint32 FirmwareVersion = 8;
inline constexpr quint32 AppName = 16;
inline constexpr quint32 AppVersion = 32;
inline constexpr quint32 Comment = 64;
inline constexpr quint32 Hub = 128;
inline constexpr quint32 All = 255;
}  // namespace export_column

// The optional columns in the order of the line, with the text of each
// one's check box.
struct ExportColumn {
    quint32 bit;
    const char *label;
};
inline constexpr std::array<ExportColumn, 8> kExportColumns = {{
    {export_column::Profile, "Profile"},
    {export_column::Target, "Firmware target"},
    {export_column::FirmwareVersion, "Firmware version"},
    {export_column::AppName, "Application Name"},
    {export_column::AppVersion, "Application version"},
    {export_column::Status, "Status"},
    {export_column::Hub, "Communication Hub"},
    {export_column::Comment, "Comment"},
}};

// A line is at most this many bytes with its CR LF; a longer one is cut
// between two characters.
inline constexpr qsizetype kExportLineLimit = 4000;

// Results of an export.
namespace export_result {
inline constexpr int Done = 0;
inline constexpr int Failed = 1;  // not created, not opened, or a write failed
}  // namespace export_result

// What a line needs of a device: copied from the cache while the device
// lock is held; the texts are shared with the cache, not duplicated.
struct ExportDevice {
    quint32 serial = 0;
    quint32 profileId = 0;
    qint32 target = 0;
    qint32 appVersion = 0;
    quint32 systemVersion = 0;
    quint32 runtimeVersion = 0;
    quint32 monitorVersion = 0;
    qint32 status = 0;
    qint64 statusTime = 0;
    QString appName;
    QString hub;  // the device's hub text
    QString comment;

    static ExportDevice of(const tdefUnitInfo &device);
};

// Builds the lines. Texts that many devices share (profile, target and
// status texts) are converted once.
class DeviceExportFormatter {
public:
    // `profileNames`: the profile cache's names by id (a profile not in it
    // gets empty quotes); only read when the profile column is ticked.
    DeviceExportFormatter(quint32 columns, QHash<quint32, QString> profileNames);

    // Appends the device's line with its CR LF to `out`.
    void appendLine(const ExportDevice &device, QByteArray &out);

private:
    template <typename MakeText>
    static const QByteArray &cached(QHash<quint64, QByteArray> &cache, quint64 key, MakeText makeText);
    void appendStatus(qint32 status, qint64 time, QByteArray &out);

    quint32 columns_;
    QHash<quint32, QString> profileNames_;
    // UTF-8 texts by the number they stand for.
    QHash<quint64, QByteArray> profileBytes_;
    QHash<quint64, QByteArray> targetBytes_;
    QHash<quint64, QByteArray> versionBytes_;     // two-number system versions
    QHash<quint64, QByteArray> firmwareBytes_;    // "S: R: M:" by the three versions
    QHash<quint64, QByteArray> appVersionBytes_;
    QHash<quint64, QByteArray> statusBytes_;      // status texts without a time
    QHash<quint64, QByteArray> minuteBytes_;      // "Device up to date (...)" by minute
};

// Writes an export file. The lines go to a temporary file in the target's
// folder, which replaces the target only when every line was written: a
// failure never leaves a partial file nor destroys one that was there.
// An existing target that is read-only (no write permission for its owner,
// or none for this process) or a folder is refused and left as it is.
class DeviceExportFile {
public:
    DeviceExportFile(const QString &path, quint32 columns);

    // Creates the temporary file; false when the target is refused or the
    // file cannot be created (nothing is left behind).
    bool open();
    // Writes the devices' lines and puts the file in place; false when
    // anything failed (the temporary file is removed, the target untouched).
    bool write(const std::vector<ExportDevice> &devices, QHash<quint32, QString> profileNames);

private:
    QString path_;
    quint32 columns_;
    QSaveFile file_;
};

}  // namespace upl::model
