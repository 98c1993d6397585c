#include "cli/profile_json.h"

#include "cli/output.h"

namespace upl::cli {

using model::tdefProfile;

QByteArray profileRawJson(const tdefProfile &p)
{
    auto firmware = [](const model::FirmwareSection &f) {
        QByteArray out = QByteArrayLiteral("{\"file\":");
        appendJsonString(out, f.file);
        out += QByteArrayLiteral(",\"flags\":") + QByteArray::number(f.flags) + QByteArrayLiteral(",\"target\":") +
               QByteArray::number(f.target) + QByteArrayLiteral(",\"system_version\":") +
               QByteArray::number(f.systemVersion) + QByteArrayLiteral(",\"runtime_version\":") +
               QByteArray::number(f.runtimeVersion) + QByteArrayLiteral(",\"monitor_version\":") +
               QByteArray::number(f.monitorVersion) + QByteArrayLiteral(",\"newer_system\":") +
               QByteArray::number(f.newerSystem) + QByteArrayLiteral(",\"newer_runtime\":") +
               QByteArray::number(f.newerRuntime) + QByteArrayLiteral(",\"older_system\":") +
               QByteArray::number(f.olderSystem) + QByteArrayLiteral(",\"older_runtime\":") +
               QByteArray::number(f.olderRuntime) + '}';
        return out;
    };
    QByteArray out = QByteArrayLiteral("\"id\":") + QByteArray::number(p.id) + QByteArrayLiteral(",\"name\":");
    appendJsonString(out, p.name);
    out += QByteArrayLiteral(",\"flags\":") + QByteArray::number(p.flags) + QByteArrayLiteral(",\"time_start\":") +
           QByteArray::number(p.timeStart) + QByteArrayLiteral(",\"time_stop\":") + QByteArray::number(p.timeStop);
    out += QByteArrayLiteral(",\"app\":{\"name\":");
    appendJsonString(out, p.appName);
    out += QByteArrayLiteral(",\"file\":");
    appendJsonString(out, p.appFile);
    out += QByteArrayLiteral(",\"version\":") + QByteArray::number(p.appVersion) + QByteArrayLiteral(",\"newer\":") +
           QByteArray::number(p.appNewer) + QByteArrayLiteral(",\"older\":") + QByteArray::number(p.appOlder) +
           QByteArrayLiteral(",\"flags\":") + QByteArray::number(p.appFlags) + '}';
    out += QByteArrayLiteral(",\"system\":") + firmware(p.system) + QByteArrayLiteral(",\"runtime\":") +
           firmware(p.runtime) + QByteArrayLiteral(",\"monitor\":") + firmware(p.monitor);
    out += QByteArrayLiteral(",\"file\":{\"source\":");
    appendJsonString(out, p.fileSource);
    out += QByteArrayLiteral(",\"dest\":");
    appendJsonString(out, p.fileDest);
    out += QByteArrayLiteral("},\"folder\":{\"source\":");
    appendJsonString(out, p.folderSource);
    out += QByteArrayLiteral(",\"flags\":") + QByteArray::number(p.folderFlags) + QByteArrayLiteral(",\"media\":") +
           QByteArray::number(p.folderMedia) + '}';
    return out;
}

}  // namespace upl::cli
