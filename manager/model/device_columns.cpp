/*
 * Maps the shared column table to per-device cell texts, image numbers and filter calls. Lookups
 * by short name scan kDeviceColumns, cell texts pick fields of the cached device record, and a
 * header filter choice goes either to the document's application-name text filter or to the
 * column's DeviceFilter.
 */
#include "model/device_columns.h"

#include "model/document.h"
#include "model/texts.h"

namespace upl::model {

namespace {
constexpr qint32 kStatusUpToDate = 2;
}

std::optional<int> deviceColumnByName(QStringView name)
{
    for (const DeviceColumnInfo &info : kDeviceColumns)
        if (name == QLatin1StringView(info.name))
            return info.column;
    return std::nullopt;
}

int deviceStateImage(const tdefUnitInfo &device)
{
    // The cached state class: 1 inactive, 2 needs an update, 3 up to date.
    return device.stateClass + 1;
}

int deviceBookmarkImage(const tdefUnitInfo &device)
{
    // A stored bookmark state of 1 gives image 6 and 2 gives image 7; any other nonzero state is
    // shifted by 5 the same way.
    return device.bookmark == 0 ? 0 : device.bookmark + 5;
}

QString deviceCellText(const tdefUnitInfo &device, int column)
{
    switch (column) {
    case device_column::Serial: return device.texts[0];
    case device_column::Target: return device.texts[4];
    case device_column::Profile: return device.texts[1];
    case device_column::AppName: return device.appName;
    case device_column::AppVersion: return device.texts[3];
    case device_column::System: return device.texts[5];
    case device_column::Runtime: return device.texts[6];
    case device_column::Monitor: return device.texts[7];
    case device_column::Status: return statusText(StatusVariant::Window, device.status, device.statusTime);
    case device_column::Hub: return device.texts[9];
    case device_column::Progress:
        // Image 2 stands for a disabled device, so both a disabled and an up-to-date device show
        // no progress number.
        if (deviceStateImage(device) == 2 || device.status == kStatusUpToDate)
            return {};
        return QString::number(device.progress);
    case device_column::Comment: return device.comment;
    default: return {};
    }
}

bool applyDeviceColumnFilter(CUPLManagerDoc &doc, int column, qint32 value, const QString &text)
{
    // The range check comes before indexing kDeviceColumns; columns that have no DeviceFilter
    // (progress, comment) also return false.
    if (column < 0 || column >= device_column::Count)
        return false;
    if (column == device_column::AppName)
        return doc.setAppNameFilter(value, text);
    const auto &filter = kDeviceColumns[std::size_t(column)].filter;
    return filter ? doc.setFilter(*filter, value) : false;
}

}  // namespace upl::model
