#pragma once

// Help topics by context number; each window opens its own with F1. Plain
// numbers without widgets, so that code outside the windows (the file
// browser's rules, the command-line client) can name them too.
namespace upl::model::help {

inline constexpr int kContents = 0;
inline constexpr int kMainFrame = 10000;
inline constexpr int kProfiles = 20000;
// The profile editor as a whole, then its transfer sections.
inline constexpr int kProfileEditor = 21000;
inline constexpr int kProfileApplication = 21100;
inline constexpr int kProfileRuntime = 21200;
inline constexpr int kProfileSystem = 21300;
inline constexpr int kProfileMonitor = 21400;
inline constexpr int kProfileFiles = 21500;
inline constexpr int kProfileFolders = 21600;
// The server file browser by what it is asked to choose. A firmware choice
// takes the first allowed kind in the order system, runtime, monitor; note
// that the system one sits at 21210 and the runtime one at 21310, the other
// way round from the editor's sections.
inline constexpr int kSelectApplication = 21110;
inline constexpr int kSelectSystemFirmware = 21210;
inline constexpr int kSelectRuntimeFirmware = 21310;
inline constexpr int kSelectMonitorFirmware = 21410;
inline constexpr int kSelectFile = 21510;
inline constexpr int kSelectFolder = 21610;
inline constexpr int kDevices = 30000;
inline constexpr int kDeviceEditor = 31000;
inline constexpr int kBookmarkEditor = 32000;
inline constexpr int kLogin = 40000;
inline constexpr int kImport = 41000;
inline constexpr int kExport = 42000;
inline constexpr int kHubStatus = 43000;

}  // namespace upl::model::help
