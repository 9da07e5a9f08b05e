#pragma once
// The devices of the main device list, as rows the command line lists and
// chooses from by "VENDOR NAME" (or by NAME when only one vendor has it).
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/DeviceSelection.h"

namespace vx8cli {

class DeviceRows {
 public:
  // Reads every vendor's table of the main list; false with `error` set
  // when the list cannot be read.
  bool Load(const std::filesystem::path& mainList, std::string& error);

  const std::vector<DeviceSelection>& Rows() const { return m_Rows; }

  // The rows whose "VENDOR NAME" contains `text`, case-insensitively (all
  // rows for an empty text).
  std::vector<const DeviceSelection*> Matching(std::string_view text) const;

  // The row named "VENDOR NAME", or "NAME" when exactly one vendor has it
  // (case-insensitive). Nothing with `error` set otherwise.
  std::optional<DeviceSelection> Find(std::string_view text, std::string& error) const;

  static std::string FullName(const DeviceSelection& d) { return d.vendor + " " + d.device; }
  // The library's device type names (0 Generic, 1 EPROM, 2 Flash, 3 MCU).
  static std::string TypeName(std::uint32_t type);

 private:
  std::vector<DeviceSelection> m_Rows;
};

}  // namespace vx8cli
