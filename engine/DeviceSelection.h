#pragma once
// The device the operator chose, as the shell holds it and the factory
// builds a group for.
#include <cstdint>
#include <string>
#include <string_view>

struct DeviceSelection {
  std::string vendor;
  std::string device;
  std::uint16_t groupCode = 0;
  std::uint16_t deviceNumber = 0;
  std::uint16_t manufacturerCode = 0;
  std::uint16_t deviceCode = 0;
  std::uint16_t idTable = 0;
  std::uint32_t deviceType = 0;
  std::uint32_t adapter = 0;
  std::int32_t note = 0;
  std::uint32_t spare = 0;
  std::uint32_t value1 = 0;
  std::uint32_t value2 = 0;
  // From the device's parameter record once linked.
  std::uint32_t capabilities = 0;
  std::string noteText;
};

class TDevice;
// The selection of a device row of the main device list under its vendor.
DeviceSelection MakeDeviceSelection(std::string_view vendor, const TDevice& device);
