/*
 * Builds the extended profile record sent to the server from a profile as the editor holds it. The
 * record is zeroed first, numbers are copied as they are, and each text goes through
 * profileFieldBytes so it fits its fixed char array. The three firmware sections share one helper,
 * so the system, runtime and monitor blocks are filled the same way.
 */
#include "model/profile_record.h"

#include "model/profile_validation.h"

#include <QByteArray>

#include <cstring>

namespace upl::model {
namespace {

template <std::size_t N>
void setText(char (&field)[N], const QString &text)
{
    const QByteArray bytes = profileFieldBytes(text, qsizetype(N));
    // Zeroing before the copy keeps the field terminated: the bytes hold at most N - 1, so with N
    // = 32 and a longer text 31 bytes are copied and byte 31 stays zero.
    std::memset(field, 0, N);
    std::memcpy(field, bytes.constData(), std::size_t(bytes.size()));
}

void setFirmware(uplProfileFirmware &block, const FirmwareSection &s)
{
    block.Flags = s.flags;
    block.Target = s.target;
    block.System = s.systemVersion;
    block.Runtime = s.runtimeVersion;
    block.Monitor = s.monitorVersion;
    block.newerSystem = s.newerSystem;
    block.newerRuntime = s.newerRuntime;
    block.olderSystem = s.olderSystem;
    block.olderRuntime = s.olderRuntime;
    setText(block.File, s.file);
}

}  // namespace

QByteArray profileFieldBytes(QStringView text, qsizetype fieldSize)
{
    // A size of zero or less gives no bytes, since no room would remain for the terminator.
    if (fieldSize <= 0)
        return {};
    // A NUL would end the field there when it is read back.
    const qsizetype nul = text.indexOf(QChar(u'\0'));
    // Only the part before the first NUL is kept: "ab\0c" becomes "ab".
    if (nul >= 0)
        text = text.first(nul);
    return cutUtf8(text, fieldSize - 1).toUtf8();
}

uplProfile1 profileRecord(const tdefProfile &p)
{
    uplProfile1 r;
    // Zeroing the whole record also clears padding and every field not assigned below.
    std::memset(&r, 0, sizeof r);
    r.RecordSize = UPL_PROFILE1_RECORD_SIZE;
    r.ID = p.id;
    setText(r.Name, p.name);
    setText(r.UnitKey, p.unitKey);
    r.Flags = p.flags;
    r.TimeStart = p.timeStart;
    r.TimeStop = p.timeStop;
    setText(r.file.source, p.fileSource);
    setText(r.file.dest, p.fileDest);
    setFirmware(r.system, p.system);
    setFirmware(r.runtime, p.runtime);
    setFirmware(r.monitor, p.monitor);
    r.app.Flags = p.appFlags;
    r.app.newer = p.appNewer;
    r.app.older = p.appOlder;
    r.app.Version = p.appVersion;
    setText(r.app.File, p.appFile);
    setText(r.app.Name, p.appName);
    r.folder.Flags = p.folderFlags;
    r.folder.media = p.folderMedia;
    setText(r.folder.source, p.folderSource);
    return r;
}

}  // namespace upl::model
