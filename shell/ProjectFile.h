#pragma once
// Project files (".prj") and the last-status file: the whole working
// environment (device, operation and configuration blocks, file settings,
// parameter records, modules, statistics, buffer range and the group's
// payload, the buffer image) in one little-endian record, written through
// a temporary name and renamed. Files of every older layout are read.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/DeviceSelection.h"
#include "engine/SystemState.h"
#include "engine/TProgramableDevGroup.h"

namespace project {

inline constexpr std::uint16_t kVersion = 1190;  // shown as 11.90
inline constexpr std::size_t kSignatureBytes = 20, kDescriptionBytes = 70, kAuthorBytes = 30;
inline constexpr std::size_t kVendorBytes = 23, kDeviceBytes = 29;
inline constexpr std::size_t kMaxDescription = kDescriptionBytes - 1, kMaxAuthor = kAuthorBytes - 1;
inline constexpr const char* kSignature = "Project File";
inline constexpr const char* kLastStatusDescription = "Last status !";
inline constexpr const char* kLastStatusAuthor = "System";

// Everything a project file holds, decoded.
struct ProjectImage {
  std::string description;
  std::string author;
  std::uint16_t version = kVersion;
  std::string vendor;  // as stored (before the vendor-name mapping)
  std::string device;
  // The selection fields of files before 391 (overwritten by the library's).
  DeviceSelection oldFields;
  ProjectSettings settings;
  std::uint16_t master = 0;
  std::uint16_t active = 0xFF;
  Statistics statistics;
  std::optional<BufferRangeSel> range;  // versions above 520
  std::vector<std::uint8_t> payload;
};

// The bytes of a project file (the current layout).
std::string Encode(const ProjectImage& image);
// Reads a project file's bytes of any layout. False with `error` saying
// what is wrong (cut short, wrong signature, a version from the future,
// a text without its end, counts that run past the file).
bool Decode(std::span<const std::uint8_t> bytes, ProjectImage& out, std::string& error);
// Only the description and author of a file that begins with the
// signature (what Save Project proposes when it overwrites one).
std::optional<std::pair<std::string, std::string>> ReadDescription(const std::filesystem::path& path);

// Vendor names of old files as the current device list has them.
std::string MapVendorName(std::string_view vendor);

// The version as the operator reads it: 1190 → 11.90.
inline double VersionNumber(std::uint16_t version) { return version / 100.0; }

// The working environment of the current group and the global state.
std::optional<ProjectImage> Capture(std::string_view description, std::string_view author);

// The last-status file: the programmer's ID text + ".dat" when one is
// connected, else "laststat.dat".
std::string LastStatusFileName(std::string_view serial);

// A project named on the command line: the name as given when that file
// exists, else the program folder + the name with ".prj", else the last
// project folder + the name with ".prj" (the last try is returned even when
// it does not exist either, so that the loader names it).
std::filesystem::path ResolveCommandLineProject(std::string_view argument, const std::filesystem::path& programFolder,
                                                const std::filesystem::path& lastProjectFolder);
// The name with its extension replaced by ".prj" (a '.' among the last five
// characters, not the first one, starts the extension).
std::string ForcePrjExtension(std::string_view name);

}  // namespace project

// Writes the working environment to `path` (through a temporary name).
// "Cannot not open file : %s !" when it cannot be written.
bool SaveEnvironment(const std::filesystem::path& path, std::string_view description, std::string_view author);
// Reads `path`, selects its device, rebuilds the group and applies
// everything. A file that cannot be used is reported and changes nothing;
// once the group is rebuilt, later problems keep the device's defaults.
// `descriptionOut` and `authorOut` receive the file's texts.
bool LoadEnvironment(const std::filesystem::path& path, std::string* descriptionOut = nullptr,
                     std::string* authorOut = nullptr);
