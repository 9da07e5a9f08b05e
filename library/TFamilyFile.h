#pragma once
// Opening the library files the way the program uses them: the main device
// list for the selection, a family file for the selected device. Every
// failure (missing file, damaged data, missing record, wrong version) is a
// StreamError naming the file, the key and the byte offset; the *OrReport
// forms show it as an error message and return null, so that the device is
// abandoned without acting on half-read records.
#include <cstdint>
#include <filesystem>
#include <memory>

#include "library/TDev.h"
#include "library/TResourceFile.h"
#include "library/TVendor.h"

// The main device list "dev8gux.rez".
inline constexpr const char* kMainListName = "dev8gux.rez";

struct TMainList {
  std::unique_ptr<TResourceFile> file;
  std::unique_ptr<TVendorCollection> vendors;
};

// Opens the main list and reads "AllDevice".
TMainList openMainList(const std::filesystem::path& path);

// An open family file with its linked device record.
struct TFamilyDevice {
  std::unique_ptr<TResourceFile> file;
  std::unique_ptr<TDev> device;
};

// Opens a family file, checks its "Version" (1190), fetches "D" + device
// number and links it (pin code, family code, family functions, logic
// device) into `target`.
TFamilyDevice openFamilyDevice(const std::filesystem::path& path, std::uint16_t deviceNumber, TDevLinkTarget& target);

// The same, reporting a failure with ShowError and returning an empty result.
TFamilyDevice openFamilyDeviceOrReport(const std::filesystem::path& path, std::uint16_t deviceNumber,
                                       TDevLinkTarget& target);
