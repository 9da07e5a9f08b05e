#pragma once
// Choosing a device, as the window does it: the library's row becomes the
// device selection, the operation group is built for it, the system panel
// shows the device and the menu follows the group's capabilities.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "engine/DeviceSelection.h"
#include "library/DeviceList.h"

class MenuModel;
class TProgramableDevGroup;
class QWidget;

// The selection record of a device of the main list.
DeviceSelection SelectionFromLibrary(const ChosenDevice& chosen);

// The system panel's device fields for `device` (size, pins and supply
// voltages from the current group when there is one). On the virtual
// programmer the note says so.
void ShowDeviceInfo(const DeviceSelection& device, bool isVirtual);

// The capability mask the menu follows: the group's own, else the first
// word of its device parameter record.
std::uint32_t GroupCapabilities(TProgramableDevGroup& group);

// Resets the system state, builds the group and, when one exists, shows
// the device; rebuilds the menu either way. Returns whether a group exists.
bool ApplyDevice(const DeviceSelection& device, MenuModel& menu, bool isVirtual);

// The selection dialog's state file for the connected machine (its ID text,
// empty when none answered), in the user folder.
std::filesystem::path SelectionStateFile(std::string_view machineId);

// "Change": the dialog over the program folder's device list; on OK the
// device is applied. False when nothing changed.
bool RunChangeDevice(QWidget* parent, MenuModel& menu, std::string_view machineId, bool isVirtual);

// The device named "VENDOR DEVICE" in the program folder's device list.
std::optional<DeviceSelection> FindLibraryDevice(std::string_view vendorAndDevice);
