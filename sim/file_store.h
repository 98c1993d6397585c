// The server's file store: a folder tree of application files, firmware files,
// other files and folders, either a folder on disk or a small built-in tree,
// and the three wire forms of its listings.
//
// What a file holds is read from its first line:
//   UPL-APPLICATION version=2.14 name=Pump Control
//   UPL-FIRMWARE target=202 system=1.23.4 runtime=2.3.0 monitor=1.1.0
// An application version is written "major.minor" (hundredths) or as a whole
// number of hundredths; a firmware version "major.minor.patch" (packed into
// bytes), "major.minor" (hundredths) or a whole number; a firmware field left
// out is 0. "name=" takes the rest of the line. Any other first line makes
// the file an other file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace upl::sim {

struct FileEntry {
  enum class Kind : uint8_t { Folder, Application, Firmware, Other };
  std::string name;
  Kind kind = Kind::Other;
  std::string appName;   // applications: at most 15 bytes
  int16_t appVersion = 0;  // applications: hundredths, 0 to 32767
  int16_t target = 0;    // firmware: target code
  int32_t system = 0, runtime = 0, monitor = 0;  // firmware versions
};

// Reads the header line of a file into entry (kind and fields); an unknown
// or malformed header leaves it an other file.
void parseFileHeader(std::string_view firstLine, FileEntry &entry);

// Listing types of the file list request.
namespace listing {
inline constexpr uint8_t kApplications = 0;  // folders and application files
inline constexpr uint8_t kFirmware = 1;      // folders and firmware files
inline constexpr uint8_t kFiles = 2;         // folders and every file (all sent as other files)
inline constexpr uint8_t kFolders = 3;       // folders only
inline constexpr std::size_t kMaxName = 64;  // longer names are left out of listings
}  // namespace listing

class FileStore {
 public:
  FileStore();  // the built-in demo tree
  explicit FileStore(std::filesystem::path root);

  // The entries of one folder (path with backslashes, empty = the root) for a
  // listing type: folders first, then files, each sorted by name. Nothing
  // when the folder does not exist or the path is not a plain relative path.
  std::optional<std::vector<FileEntry>> list(uint8_t type, std::string_view folder) const;
  // The file or folder at a backslash path ("Applications\\PUMP.VSX"; a
  // name in the root has no backslash), as a listing would show it; nothing
  // when it is not there, is left out of listings, or the path is not plain.
  std::optional<FileEntry> find(std::string_view path) const;

 private:
  std::optional<std::vector<FileEntry>> entries(std::string_view folder) const;
  std::optional<std::filesystem::path> root_;
};

// The built-in demo tree: relative paths with '/' (a folder ends with '/') and file contents.
struct DemoItem {
  std::string path;
  std::string content;
};
const std::vector<DemoItem> &demoTree();
// Writes the demo tree under dir (created when missing). Empty text on success, else the error.
std::string writeDemoTree(const std::filesystem::path &dir);

// One pushed message of a listing.
struct ListingMessage {
  uint16_t type = 0;
  std::vector<uint8_t> data;
};

// The messages of a listing in the form of the protocol version: type 82
// fixed entries for versions 1 and 2, type 81 fixed entries for version 3,
// and type 81 tagged entries for version 4 and above, ending with a message
// of kind 255 (no entries) that carries the number of entries.
std::vector<ListingMessage> encodeListing(int protocol, const std::vector<FileEntry> &entries);

}  // namespace upl::sim
