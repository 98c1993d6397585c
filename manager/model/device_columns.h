#pragma once

#include "model/device_list.h"
#include "model/records.h"

#include <QString>
#include <QtGlobal>

#include <array>
#include <optional>

// The columns of the devices list, described once: the devices window's
// model, its header, its settings, the export and the command-line client
// all read this table instead of switching on the column themselves.
namespace upl::model {

// How a column's header filters.
enum class ColumnFilterKind {
    None,          // no filter button (progress, comment)
    Image,         // image-and-text list in insertion order (bookmark, state)
    Text,          // text list sorted by text
    TextUnsorted,  // text list in insertion order (status)
};

enum class ColumnAlign { Left, Right, Center };

struct DeviceColumnInfo {
    int column;                // device_column::…
    const char *name;          // short name for scripts: "serial", "app_name", …
    const char *title;         // header title; " " for the image columns
    const char *measureTitle;  // padded title the minimum width is measured with; null: image column
    const char *widthSetting;  // value in "UnitInfo" holding the operator's width; null: none
    const char *legacySetting; // value of the earlier layout ("wnd_col1" …) it migrates from; null: none
    int maxFactor;             // maximum width = minimum width × this
    bool autoFit;              // follows the longest text while its saved width is automatic
    bool sortable;
    ColumnFilterKind filterKind;
    qint32 filterAll;          // filter value of the "all" entry
    std::optional<DeviceFilter> filter;  // the document's filter; none for the application name (a text filter)
    ColumnAlign align;
};

inline constexpr std::array<DeviceColumnInfo, device_column::Count> kDeviceColumns{{
    {device_column::Bookmark, "bookmark", " ", nullptr, "col_bookmark", nullptr, 1, false, true,
     ColumnFilterKind::Image, -1, DeviceFilter::Bookmark, ColumnAlign::Center},
    {device_column::State, "state", " ", nullptr, nullptr, nullptr, 1, false, true, ColumnFilterKind::Image, -1,
     DeviceFilter::State, ColumnAlign::Center},
    {device_column::Serial, "serial", "TARVO device", "TARVO device    ", "col_serial", "wnd_col1", 1, true, true,
     ColumnFilterKind::Text, -1, DeviceFilter::SerialPrefix, ColumnAlign::Left},
    {device_column::Target, "target", "Target", "Target      ", "col_target", "wnd_col2", 2, true, true,
     ColumnFilterKind::Text, 0, DeviceFilter::Target, ColumnAlign::Left},
    {device_column::Profile, "profile", "Profile", "Profile      ", "col_profile", "wnd_col3", 10, true, true,
     ColumnFilterKind::Text, 0, DeviceFilter::Profile, ColumnAlign::Left},
    {device_column::AppName, "app_name", "App. name", "App. name      ", "col_app_name", "wnd_col4", 3, true,
     true, ColumnFilterKind::Text, -1, std::nullopt, ColumnAlign::Left},
    {device_column::AppVersion, "app_version", "App. ver.", "App. ver.   ", "col_app_ver", "wnd_col5", 1, true,
     true, ColumnFilterKind::Text, -1, DeviceFilter::AppVersion, ColumnAlign::Left},
    {device_column::System, "system", "System", "System    ", "col_system", "wnd_col6", 1, true, true,
     ColumnFilterKind::Text, -1, DeviceFilter::System, ColumnAlign::Left},
    {device_column::Runtime, "runtime", "Runtime", "Runtime   ", "col_runtime", nullptr, 1, true, true,
     ColumnFilterKind::Text, -1, DeviceFilter::Runtime, ColumnAlign::Left},
    {device_column::Monitor, "monitor", "Monitor", "Monitor   ", "col_monitor", nullptr, 1, true, true,
     ColumnFilterKind::Text, -1, DeviceFilter::Monitor, ColumnAlign::Left},
    {device_column::Status, "status", "Status", "Status      ", "col_status", "wnd_col7", 10, true, true,
     ColumnFilterKind::TextUnsorted, -1, DeviceFilter::Status, ColumnAlign::Left},
    {device_column::Hub, "hub", "Hub", "Hub          ", "col_gateway", "wnd_col8", 3, true, true,
     ColumnFilterKind::Text, -1, DeviceFilter::Hub, ColumnAlign::Left},
    {device_column::Progress, "progress", "Progress", "Progress", "col_progress", "wnd_col9", 4, false, false,
     ColumnFilterKind::None, -1, std::nullopt, ColumnAlign::Left},
    {device_column::Comment, "comment", "Comment", "Comment      ", "col_comment", "wnd_col10", 20, false, true,
     ColumnFilterKind::None, -1, std::nullopt, ColumnAlign::Left},
}};

// The column of a short name ("serial", "app_name", …); none when unknown.
std::optional<int> deviceColumnByName(QStringView name);

// State image of a device (2 disabled, 3 update needed, 4 up to date): the
// state filter's values too.
int deviceStateImage(const tdefUnitInfo &device);
// Bookmark image: 0 none, 6 bookmarked without note, 7 with note.
int deviceBookmarkImage(const tdefUnitInfo &device);

// The text of a device in a column as the devices window shows it: the
// status with its time (every status), the progress empty for a disabled or
// up-to-date device, nothing for the two image columns.
QString deviceCellText(const tdefUnitInfo &device, int column);

// Gives the document the filter value a header choice stands for. The
// application name filters by the entry's text. Returns whether the filter
// changed.
class CUPLManagerDoc;
bool applyDeviceColumnFilter(CUPLManagerDoc &doc, int column, qint32 value, const QString &text);

}  // namespace upl::model
