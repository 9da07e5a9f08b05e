#include "engine/DeviceSelection.h"

#include "library/TDevice.h"

DeviceSelection MakeDeviceSelection(std::string_view vendor, const TDevice& device) {
  DeviceSelection s;
  s.vendor = std::string(vendor);
  s.device = device.name;
  s.groupCode = device.groupCode;
  s.deviceNumber = device.deviceNumber;
  s.manufacturerCode = device.manufacturerCode;
  s.deviceCode = device.deviceCode;
  s.idTable = device.idTable;
  s.deviceType = static_cast<std::uint32_t>(device.type);
  s.adapter = static_cast<std::uint32_t>(device.adapter);
  s.note = static_cast<std::int32_t>(device.note);
  s.spare = static_cast<std::uint32_t>(device.spare);
  s.value1 = device.value1;
  s.value2 = device.value2;
  return s;
}
