#pragma once

#include "model/records.h"

#include <QString>
#include <QtGlobal>

#include <optional>
#include <vector>

// The values the device editor opens with when it edits existing devices,
// and what its final values mean for each of them: a value may stand for
// "keep each device's own".
namespace upl::model {

class CUPLManagerDoc;

inline constexpr quint32 kKeepProfile = 0;          // "-- No change --"
inline constexpr quint32 kKeepFlags = 0xFFFFFFFFu;  // the indeterminate "Deactivate"
inline constexpr char kVariousText[] = "[Various]";  // password or comment kept

// The editor's fields: the password takes at most 20 characters, the comment
// at most 100; the deactivated bit of the flags.
inline constexpr int kDevicePasswordLimit = 20;
inline constexpr int kDeviceCommentLimit = 100;
inline constexpr quint32 kDeviceDeactivated = 0x10000;

// The editor's warning when OK finds no profile chosen.
inline constexpr char kNoProfileTitle[] = "Device profile";
inline constexpr char kNoProfileText[] = "Please select a profile";

struct DeviceEditValues {
    std::vector<quint32> serials;  // the devices edited, in selection order
    quint32 profileId = kKeepProfile;
    quint32 flags = kKeepFlags;
    QString password = QString::fromLatin1(kVariousText);
    QString comment = QString::fromLatin1(kVariousText);

    friend bool operator==(const DeviceEditValues &, const DeviceEditValues &) = default;
};

// Merges the cached records of the selected devices: each value is the one
// all of them share, or its "keep" value where they differ. With no record
// the serial list is empty and every value is "keep"; the editor must then
// not be opened (with an empty list it would create devices).
DeviceEditValues mergeEditValues(const std::vector<tdefUnitInfo> &devices);

// The same for the selected serials, read from the document's cache; serials
// without a cached record are left out.
DeviceEditValues mergeEditValues(const CUPLManagerDoc &document, const std::vector<quint32> &serials);

// Whether the editor's final values change anything at all (some value is
// not its "keep" value).
bool editChangesAnything(const DeviceEditValues &values);

// One device's edit request.
struct DeviceEdit {
    quint32 serial = 0;
    quint32 profileId = 0;
    quint32 flags = 0;
    QString password;
    QString comment;

    friend bool operator==(const DeviceEdit &, const DeviceEdit &) = default;
};

// The request for `device` under the editor's final values: each value the
// editor's where it is not "keep", the device's own otherwise. None when the
// result equals what the device has already (nothing is sent for it).
std::optional<DeviceEdit> deviceEdit(const tdefUnitInfo &device, const DeviceEditValues &values);

}  // namespace upl::model
