#include "library/TFamilyFile.h"

#include "library/LibraryKeys.h"
#include "library/TVersion.h"
#include "platform/Messages.h"

TMainList openMainList(const std::filesystem::path& path) {
  TMainList list;
  list.file = TResourceFile::openForReading(path);
  list.vendors = list.file->fetchAs<TVendorCollection>(libkeys::kAllDevice);
  if (!list.vendors) {
    throw StreamError(path.string(), libkeys::kAllDevice, 0, "the vendor list is missing (not a device list)");
  }
  return list;
}

TFamilyDevice openFamilyDevice(const std::filesystem::path& path, std::uint16_t deviceNumber, TDevLinkTarget& target) {
  TFamilyDevice result;
  result.file = TResourceFile::openForReading(path);
  auto version = result.file->fetchAs<TVersion>(libkeys::kVersion);
  if (!version) throw StreamError(path.string(), libkeys::kVersion, 0, "the family file has no version record");
  if (version->version != libkeys::kFamilyVersion) {
    throw StreamError(path.string(), libkeys::kVersion, 0,
                      "Data file version unmatched ! (version " + std::to_string(version->version) + ", 1190 expected)");
  }
  std::string key = libkeys::device(deviceNumber);
  result.device = result.file->fetchAs<TDev>(key);
  if (!result.device) throw StreamError(path.string(), key, 0, "the device record is missing (damaged family file)");
  result.device->linkResources(*result.file, target);
  return result;
}

TFamilyDevice openFamilyDeviceOrReport(const std::filesystem::path& path, std::uint16_t deviceNumber,
                                       TDevLinkTarget& target) {
  try {
    return openFamilyDevice(path, deviceNumber, target);
  } catch (const StreamError& e) {
    ShowError("Damaged device library file: %s", e.what());
    return {};
  }
}
