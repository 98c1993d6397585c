#include "model/device_export.h"

#include "model/texts.h"

#include <QFileDevice>
#include <QFileInfo>

#include <cstdio>
#include <utility>

namespace upl::model {

namespace {

// The line's content before its CR LF.
constexpr qsizetype kContentLimit = kExportLineLimit - 2;
// Lines are handed to the file in blocks of about this size.
constexpr qsizetype kWriteBlock = qsizetype(1) << 20;
// Caches of texts keyed by numbers stop growing here (a fleet has a few
// hundred distinct values; this only bounds a pathological one).
constexpr qsizetype kCacheLimit = 65536;

void appendNumber(QByteArray &out, quint32 value)
{
    char digits[16];
    const int n = std::snprintf(digits, sizeof digits, "%u", value);
    out.append(digits, n);
}

void appendQuoted(QByteArray &out, const QByteArray &text)
{
    out += ",\"";
    out += text;
    out += '"';
}

void appendQuoted(QByteArray &out, const QString &text)
{
    out += ",\"";
    out += text.toUtf8();
    out += '"';
}

// Cuts the line that starts at `start` to the content limit, between two
// UTF-8 characters.
void cutLine(QByteArray &out, qsizetype start)
{
    if (out.size() - start <= kContentLimit)
        return;
    qsizetype end = start + kContentLimit;
    while (end > start && (quint8(out.at(end)) & 0xC0) == 0x80)
        --end;
    out.truncate(end);
}

}  // namespace

ExportDevice ExportDevice::of(const tdefUnitInfo &device)
{
    ExportDevice d;
    d.serial = device.serial;
    d.profileId = device.profileId;
    d.target = device.target;
    d.appVersion = device.appVersion;
    d.systemVersion = device.systemVersion;
    d.runtimeVersion = device.runtimeVersion;
    d.monitorVersion = device.monitorVersion;
    d.status = device.status;
    d.statusTime = device.statusTime;
    d.appName = device.appName;
    d.hub = device.texts[9];
    d.comment = device.comment;
    return d;
}

DeviceExportFormatter::DeviceExportFormatter(quint32 columns, QHash<quint32, QString> profileNames)
    : columns_(columns), profileNames_(std::move(profileNames))
{
}

const QByteArray &DeviceExportFormatter::profileName(quint32 id)
{
    auto it = profileBytes_.constFind(id);
    if (it == profileBytes_.constEnd())
        it = profileBytes_.insert(id, profileNames_.value(id).toUtf8());
    return *it;
}

const QByteArray &DeviceExportFormatter::targetName(qint32 target)
{
    auto it = targetBytes_.constFind(target);
    if (it == targetBytes_.constEnd()) {
        if (targetBytes_.size() >= kCacheLimit)
            targetBytes_.clear();
        it = targetBytes_.insert(target, model::targetName(target).toUtf8());
    }
    return *it;
}

void DeviceExportFormatter::appendStatus(qint32 status, qint64 time, QByteArray &out)
{
    out += ",\"";
    if (status == 2 && time >= 1) {
        out += statusText(StatusVariant::Export, status, time).toUtf8();
    } else {
        auto it = statusBytes_.constFind(status);
        if (it == statusBytes_.constEnd()) {
            if (statusBytes_.size() >= kCacheLimit)
                statusBytes_.clear();
            it = statusBytes_.insert(status, statusText(StatusVariant::Export, status, time).toUtf8());
        }
        out += *it;
    }
    out += '"';
}

void DeviceExportFormatter::appendLine(const ExportDevice &d, QByteArray &out)
{
    const qsizetype start = out.size();
    appendNumber(out, d.serial);
    if (columns_ & export_column::Profile)
        appendQuoted(out, profileName(d.profileId));
    if (columns_ & export_column::Target)
        appendQuoted(out, targetName(d.target));
    if (columns_ & export_column::FirmwareVersion) {
        out += ',';
        if (isTwoNumberVersionTarget(d.target)) {
            if (d.systemVersion > 0)
                out += versionText(d.target, d.systemVersion).toUtf8();
        } else if (d.systemVersion > 0 || d.runtimeVersion > 0) {
            out += firmwareVersionsText(d.systemVersion, d.runtimeVersion, d.monitorVersion).toUtf8();
        }
    }
    if (columns_ & export_column::AppName)
        appendQuoted(out, d.appName);
    if (columns_ & export_column::AppVersion) {
        out += ',';
        out += deviceAppVersionText(d.appVersion).toUtf8();
    }
    if (columns_ & export_column::Status)
        appendStatus(d.status, d.statusTime, out);
    if (columns_ & export_column::Hub)
        appendQuoted(out, d.hub);
    if (columns_ & export_column::Comment)
        appendQuoted(out, d.comment);
    cutLine(out, start);
    out += "\r\n";
}

DeviceExportFile::DeviceExportFile(const QString &path, quint32 columns) : path_(path), columns_(columns), file_(path)
{
}

bool DeviceExportFile::open()
{
    // The temporary file would replace a read-only file as easily as any
    // other: such a file is refused here and stays as it is.
    const QFileInfo target(path_);
    if (target.exists() &&
        (target.isDir() || !(target.permissions() & QFileDevice::WriteOwner) || !target.isWritable()))
        return false;
    return file_.open(QIODevice::WriteOnly);
}

bool DeviceExportFile::write(const std::vector<ExportDevice> &devices, QHash<quint32, QString> profileNames)
{
    if (!file_.isOpen())
        return false;
    DeviceExportFormatter formatter(columns_, std::move(profileNames));
    QByteArray block;
    block.reserve(kWriteBlock + kExportLineLimit);
    for (const ExportDevice &device : devices) {
        formatter.appendLine(device, block);
        if (block.size() >= kWriteBlock) {
            if (file_.write(block) != block.size()) {
                file_.cancelWriting();
                return false;
            }
            block.resize(0);
        }
    }
    if (!block.isEmpty() && file_.write(block) != block.size()) {
        file_.cancelWriting();
        return false;
    }
    // commit() removes the temporary file itself when it fails.
    return file_.commit();
}

}  // namespace upl::model
