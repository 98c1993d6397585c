#pragma once

#include "model/records.h"

#include <QString>

#include <array>
#include <vector>

namespace upl::model {

// One column of the profiles window.
struct ProfileColumnInfo {
    const char *title;          // header text
    const char *measureTitle;   // padded title whose header width is the column's minimum
    const char *widthSetting;   // stored width in the settings section "Profiles"
    const char *legacySetting;  // the same width in the earlier layout ("wnd_colN")
    int maxFactor;              // maximum width = minimum × this
};

inline constexpr int kProfileColumnCount = 10;

// THE table of the profiles window's columns, in order; column i shows
// tdefProfile::texts[i].
extern const std::array<ProfileColumnInfo, kProfileColumnCount> kProfileColumns;

// The row image of a profile: 2 deactivated (flag 0x4), else 1 default for
// its target (flag 0x40), else 0.
namespace profile_image {
inline constexpr int Plain = 0;
inline constexpr int TargetDefault = 1;
inline constexpr int Deactivated = 2;
}  // namespace profile_image
int profileImage(quint32 flags);

// Orders profiles by the cell text of `column` (case-sensitive, by UTF-16
// code units), ascending when `direction` is 1, descending otherwise; equal
// texts by profile name ascending in both directions, then by id.
void sortProfiles(std::vector<tdefProfile> &profiles, int column, int direction);

// The requests of the profiles window and the message each result gives
// (caption "Error"); empty for 0.
enum class ProfileRequest { Create, Edit, Delete };
QString profileResultText(ProfileRequest request, int result);

class CUPLManagerDoc;
// A profile that devices use is not deleted: Delete stops with this text
// (a warning with the caption "Delete profile") and sends nothing.
QString profileInUseText();
bool profileInUse(CUPLManagerDoc &doc, quint32 id);

}  // namespace upl::model
