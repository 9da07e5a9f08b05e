#include "engine/DeviceSelection.h"

#include "library/DeviceTables.h"
#include "library/TDevice.h"

DeviceSelection MakeDeviceSelection(std::string_view vendor, const TDevice& device) {
  DeviceSelection s;
  // The lengths the selection's name fields hold.
  s.vendor = std::string(vendor.substr(0, 22));
  s.device = device.name.substr(0, 28);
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
  // The factory shows the device's note when it builds the group.
  std::string_view note = devtables::longNote(static_cast<int>(device.note));
  if (note.empty()) note = devtables::shortNote(static_cast<int>(device.note));
  s.noteText = std::string(note);
  return s;
}
