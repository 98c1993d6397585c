#pragma once

#include <QList>
#include <QPixmap>

namespace upl::devices {

// The images of the devices list and its header, by index in the strip.
namespace state_image {
inline constexpr int Blank = 0;
inline constexpr int Arrow = 1;         // black right-pointing triangle (not shown by the devices window)
inline constexpr int Disabled = 2;      // red disc
inline constexpr int UpdateNeeded = 3;  // yellow disc
inline constexpr int UpToDate = 4;      // green disc
inline constexpr int All = 5;           // black asterisk: the "all" filter entry
inline constexpr int Bookmark = 6;      // yellow ribbon: bookmarked without note
inline constexpr int BookmarkNote = 7;  // cyan ribbon with a white band: bookmarked with note
inline constexpr int BookmarkAny = 8;   // ribbon half yellow, half cyan: any bookmark
inline constexpr int Count = 9;
}  // namespace state_image

// The image size for a screen of `dpi` dots per inch: 20 pixels scaled to the
// screen (20 × dpi / 96) picks 12 below 28, 16 below 40, 24 below 60, 32 below
// 100, else 48.
int stateImageSize(int dpi);

// The nine images at `size` pixels (12, 16, 24, 32 or 48; any other size
// from 1 to 256 is drawn too; a size outside that is clamped to it),
// drawn for that size: the background is transparent, the shapes have a
// darker outline so that they read on white and on the selection colour,
// and the band of the note ribbon is opaque white. Drawn once per size; for
// the user-interface thread only.
QList<QPixmap> stateImages(int size);

}  // namespace upl::devices
