/*
 * Merges the records of the devices an editor opens on into one set of starting values, with a
 * keep value wherever they disagree, and later turns the editor's final values back into one
 * request per device. mergeEditValues feeds the editor, while editChangesAnything and deviceEdit
 * read its final values, so the keep values must mean the same in both directions.
 */
#include "model/device_edit_values.h"

#include "model/document.h"

namespace upl::model {

namespace {

bool isVarious(const QString &text)
{
    return text == QLatin1StringView(kVariousText);
}

}  // namespace

DeviceEditValues mergeEditValues(const std::vector<tdefUnitInfo> &devices)
{
    DeviceEditValues v;
    if (devices.empty())
        return v;
    // Starting from the first record makes every field match it, so the loop only has to spot
    // records that differ; a field already turned into its keep value is then compared with that
    // keep value.
    const tdefUnitInfo &first = devices.front();
    v.profileId = first.profileId;
    v.flags = first.flags;
    v.password = first.password;
    v.comment = first.comment;
    v.serials.reserve(devices.size());
    // The first record is compared with itself, which changes nothing but still adds its serial.
    // Example: profile ids 5, 5, 7 give 5, then 5, then kKeepProfile.
    for (const tdefUnitInfo &d : devices) {
        v.serials.push_back(d.serial);
        if (d.profileId != v.profileId)
            v.profileId = kKeepProfile;
        if (d.flags != v.flags)
            v.flags = kKeepFlags;
        if (d.password != v.password)
            v.password = QString::fromLatin1(kVariousText);
        if (d.comment != v.comment)
            v.comment = QString::fromLatin1(kVariousText);
    }
    return v;
}

DeviceEditValues mergeEditValues(const CUPLManagerDoc &document, const std::vector<quint32> &serials)
{
    std::vector<tdefUnitInfo> devices;
    devices.reserve(serials.size());
    for (const quint32 serial : serials) {
        tdefUnitInfo d;
        // Serials without a cached record are skipped, so the serial list can be shorter than the
        // request, and empty when none is found.
        if (document.deviceBySerial(serial, d) == lookup_result::Found)
            devices.push_back(std::move(d));
    }
    return mergeEditValues(devices);
}

bool editChangesAnything(const DeviceEditValues &values)
{
    return values.profileId != kKeepProfile || values.flags != kKeepFlags || !isVarious(values.password)
        || !isVarious(values.comment);
}

std::optional<DeviceEdit> deviceEdit(const tdefUnitInfo &device, const DeviceEditValues &values)
{
    DeviceEdit e;
    e.serial = device.serial;
    // Example: profileId kKeepProfile with the device on profile 9 gives 9; profileId 4 gives 4
    // whatever the device had.
    e.profileId = values.profileId != kKeepProfile ? values.profileId : device.profileId;
    e.flags = values.flags != kKeepFlags ? values.flags : device.flags;
    e.password = isVarious(values.password) ? device.password : values.password;
    e.comment = isVarious(values.comment) ? device.comment : values.comment;
    // A device whose every field already matches gets no request, even when the editor set
    // explicit values.
    if (e.profileId == device.profileId && e.flags == device.flags && e.password == device.password
        && e.comment == device.comment)
        return std::nullopt;
    return e;
}

}  // namespace upl::model
