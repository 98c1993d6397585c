#include "model/device_export.h"

#include "model/texts.h"

#include <QFileDevice>
#include <QFileInfo>

#include <charconv>
#include <utility>

namespace upl::model {

namespace {

// The line's content before its CR LF.
constexpr qsizetype kContentLimit = kExportLineLimit - 2;
// Lines are handed to the file in blocks of about this size.
constexpr qsizetype kWriteBlock = qsizetype(1) << 20;
// A cache of texts by number starts again when it holds this many (a fleet
// has a few hundred distinct versions and names, and its status times fall
// in some hundred thousand minutes; this only bounds a pathological one).
constexpr qsizetype kCacheLimit = qsizetype(1) << 18;

void appendNumber(QByteArray &out, quint32 value)
{
    char digits[16];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, end - digits);
}

// Appends the text as UTF-8; ASCII without a conversion of its own.
void appendUtf8(QByteArray &out, QStringView text)
{
    const qsizetype at = out.size();
    const qsizetype n = text.size();
    out.resize(at + n);
    char *to = out.data() + at;
    const char16_t *from = text.utf16();
    qsizetype i = 0;
    while (i < n && from[i] < 0x80) {
        to[i] = char(from[i]);
        ++i;
    }
    if (i == n)
        return;
    out.truncate(at + i);
    out += text.sliced(i).toUtf8();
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
    appendUtf8(out, text);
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

template <typename MakeText>
const QByteArray &DeviceExportFormatter::cached(QHash<quint64, QByteArray> &cache, quint64 key, MakeText makeText)
{
    auto it = cache.constFind(key);
    if (it == cache.constEnd()) {
        if (cache.size() >= kCacheLimit)
            cache.clear();
        it = cache.insert(key, makeText().toUtf8());
    }
    return *it;
}

void DeviceExportFormatter::appendStatus(qint32 status, qint64 time, QByteArray &out)
{
    if (status != 2 || time < 1) {
        out += cached(statusBytes_, quint32(status), [&] { return statusText(StatusVariant::Export, status, time); });
        return;
    }
    // "Device up to date (2024.05.01, 14:03:09)": the text of the time's
    // minute is kept and its seconds put in. That holds wherever the local
    // time is the UTC time shifted by whole minutes, which the text of the
    // minute's first second shows (":00)"); otherwise each time is
    // formatted in full.
    const qint64 minute = time / 60;
    const QByteArray &text = cached(minuteBytes_, quint64(minute),
                                    [&] { return statusText(StatusVariant::Export, status, minute * 60); });
    if (!text.endsWith(":00)")) {
        out += statusText(StatusVariant::Export, status, time).toUtf8();
        return;
    }
    const int second = int(time % 60);
    out.append(text.constData(), text.size() - 3);
    out += char('0' + second / 10);
    out += char('0' + second % 10);
    out += ')';
}

void DeviceExportFormatter::appendLine(const ExportDevice &d, QByteArray &out)
{
    const qsizetype start = out.size();
    appendNumber(out, d.serial);
    if (columns_ & export_column::Profile) {
        appendQuoted(out, cached(profileBytes_, d.profileId, [&] { return profileNames_.value(d.profileId); }));
    }
    if (columns_ & export_column::Target)
        appendQuoted(out, cached(targetBytes_, quint32(d.target), [&] { return targetName(d.target); }));
    if (columns_ & export_column::FirmwareVersion) {
        out += ',';
        if (isTwoNumberVersionTarget(d.target)) {
            if (d.systemVersion > 0) {
                out += cached(versionBytes_, d.systemVersion,
                              [&] { return versionText(d.target, d.systemVersion); });
            }
        } else if (d.systemVersion > 0 || d.runtimeVersion > 0) {
            // Versions use the low 24 bits.
            const quint64 key = (quint64(d.systemVersion & 0xFFFFFF) << 48) |
                                (quint64(d.runtimeVersion & 0xFFFFFF) << 24) | (d.monitorVersion & 0xFFFFFF);
            out += cached(firmwareBytes_, key, [&] {
                return firmwareVersionsText(d.systemVersion, d.runtimeVersion, d.monitorVersion);
            });
        }
    }
    if (columns_ & export_column::AppName)
        appendQuoted(out, d.appName);
    if (columns_ & export_column::AppVersion) {
        out += ',';
        out += cached(appVersionBytes_, quint32(d.appVersion), [&] { return deviceAppVersionText(d.appVersion); });
    }
    if (columns_ & export_column::Status) {
        out += ",\"";
        appendStatus(d.status, d.statusTime, out);
        out += '"';
    }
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
