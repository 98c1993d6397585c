/*
 * Holds the profiles window's column table and the rules that go with it: the row image chosen
 * from a profile's flags, the row order by a column's cell text, the error text for each result of
 * a create, edit or delete request, and the check that refuses a delete while devices use the
 * profile. Sorting works on a vector of profiles the caller already holds, such as the copy
 * allProfiles() returns, so no document lock is involved in it.
 */
#include "model/profile_columns.h"

#include "model/document.h"

#include <algorithm>

namespace upl::model {

// A column's maximum width is its padded measure title's width times maxFactor; the profile name
// column may grow to ten times its minimum, most others only to their minimum.
const std::array<ProfileColumnInfo, kProfileColumnCount> kProfileColumns = {{
    {"Profile", "Profile      ", "col_name", "wnd_col1", 10},
    {"App. name", "App. name      ", "col_app_name", "wnd_col2", 3},
    {"App. ver.", "App. ver.      ", "col_app_ver", "wnd_col3", 1},
    {"Fw. target", "Fw. target      ", "col_fw_tgt", "wnd_col4", 2},
    {"Fw. system", "Fw. system    ", "col_fw_sys", "wnd_col5", 1},
    {"Fw. runtime", "Fw. runtime   ", "col_fw_rtm", "wnd_col6", 1},
    {"Fw. monitor", "Fw. monitor   ", "col_fw_mon", "wnd_col7", 1},
    {"Other", "Other     ", "col_file", "wnd_col8", 3},
    {"Start time", "Start time      ", "col_time_on", "wnd_col9", 1},
    {"Stop time", "Stop time      ", "col_time_off", "wnd_col10", 1},
}};

int profileImage(quint32 flags)
{
    // Deactivation is tested first, so a profile with both bits set (flags 0x44) shows the
    // deactivated image, not the default one.
    if (flags & 0x4)
        return profile_image::Deactivated;
    if (flags & 0x40)
        return profile_image::TargetDefault;
    return profile_image::Plain;
}

void sortProfiles(std::vector<tdefProfile> &profiles, int column, int direction)
{
    // A column outside 0 to 9 falls back to column 0, so texts is never indexed past its end.
    if (column < 0 || column >= kProfileColumnCount)
        column = 0;
    const bool ascending = direction == 1;
    // Name and then id break ties, so rows with equal cell texts still get one fixed order even
    // though std::sort is not stable.
    std::sort(profiles.begin(), profiles.end(), [&](const tdefProfile &a, const tdefProfile &b) {
        const int order = QString::compare(a.texts[std::size_t(column)], b.texts[std::size_t(column)],
                                           Qt::CaseSensitive);
        if (order != 0)
            return ascending ? order < 0 : order > 0;
        // Only the column comparison follows the direction: two profiles with equal text named "x"
        // and "y" list as x, y in both directions.
        const int byName = QString::compare(a.name, b.name, Qt::CaseSensitive);
        if (byName != 0)
            return byName < 0;
        return a.id < b.id;
    });
}

QString profileResultText(ProfileRequest request, int result)
{
    if (result == 0)
        return {};
    // -1 and -2 give the connection message for all three request kinds, before any request's own
    // codes are looked at.
    if (result == -1 || result == -2)
        return QStringLiteral("Not connected to UPL!");
    switch (request) {
    case ProfileRequest::Create:
        switch (result) {
        case 2: return QStringLiteral("A profile with that name already exist!");
        case 3: return QStringLiteral("Another profile is already set as default for the target!");
        case 4: return QStringLiteral("File transfer source is illegal!");
        case 5: return QStringLiteral("Application file is missing or illegal!");
        case 6: return QStringLiteral("Firmware file is missing!");
        default: return QStringLiteral("Could not create Profile!");
        }
    case ProfileRequest::Edit:
        switch (result) {
        // Edit numbers the same failures one higher than Create: a duplicate name is 3 here but 2
        // for Create.
        case 3: return QStringLiteral("A profile with that name already exist!");
        case 4: return QStringLiteral("Another profile is already set as default for the target!");
        case 5: return QStringLiteral("File transfer source is illegal!");
        case 6: return QStringLiteral("Application file is missing or illegal!");
        case 7: return QStringLiteral("Firmware file is missing!");
        case 11: return QStringLiteral("The application in the devices cannot run with the selected firmware version!");
        default: return QStringLiteral("Could not edit Profile!");
        }
    // Delete has no codes of its own, so every nonzero result besides -1 and -2 leads to the
    // generic delete text below.
    case ProfileRequest::Delete: break;
    }
    return QStringLiteral("Could not delete Profile!");
}

QString profileInUseText()
{
    return QStringLiteral("The profile is used by devices!");
}

bool profileInUse(CUPLManagerDoc &doc, quint32 id)
{
    // The devices of the profile, the first one found is enough.
    std::vector<qint64> argument{qint64(id)};
    std::vector<quint32> users;
    // Only whether users is empty matters; the serial collected is discarded.
    doc.collectSerials(1, &argument, users, 0, 1);
    return !users.empty();
}

}  // namespace upl::model
