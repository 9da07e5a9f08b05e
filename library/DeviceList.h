#pragma once
// What the device selection dialog does, without the widgets: the vendors
// and devices of the main device list narrowed by a typed search text and a
// type filter, the details line of the current device, the choice at OK
// with its history, and the small state file that remembers the dialog
// between runs.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "library/TDevice.h"
#include "library/TFamilyFile.h"

// The search state holds at most this many characters.
inline constexpr std::size_t kMaxSearchText = 55;
// The history keeps this many texts when the dialog opens.
inline constexpr std::size_t kMaxHistory = 20;

// Upper case, every space removed, cut at kMaxSearchText.
std::string NormaliseSearch(std::string_view text);

// What the dialog remembers between runs.
struct SelectionState {
  int typeRadio = 0;  // 0 all, 1 Generic, 2 EPROM, 3 Flash, 4 MCU
  int vendorIndex = 0;
  int deviceIndex = 0;
  std::string searchText;  // as typed
  std::vector<std::string> history;  // oldest first
  bool operator==(const SelectionState&) const = default;
};

// "SelDev.dat" without a programmer, else the machine ID text + ".sdev"
// (characters that would leave the user folder become '_').
std::string SelectionStateFileName(std::string_view machineId);
// Nothing when the file is missing, is not a selection state file of our
// version, or ends early.
std::optional<SelectionState> ReadSelectionState(const std::filesystem::path& file);
// Writes through a temporary name; false when the file cannot be written.
bool WriteSelectionState(const std::filesystem::path& file, const SelectionState& state);
// The file's bytes (little-endian archive form).
std::string EncodeSelectionState(const SelectionState& state);
std::optional<SelectionState> DecodeSelectionState(std::string_view bytes);

// The details line of the current device.
struct DeviceDetails {
  std::string type;
  std::string adapter;
  std::string label1 = "Man. Code:";
  std::string label2 = "Dev. Code:";
  std::string code1;
  std::string code2;
  std::string note;
};
DeviceDetails DetailsOf(const TDevice& device);

// The device the operator took.
struct ChosenDevice {
  std::string vendor;  // at most 22 characters
  TDevice device;      // name at most 28 characters
};

class DeviceList {
 public:
  // Takes the opened main list ("AllDevice" read).
  explicit DeviceList(TMainList mainList);
  ~DeviceList();
  DeviceList(const DeviceList&) = delete;
  DeviceList& operator=(const DeviceList&) = delete;

  // Opens the main device list; throws StreamError when it cannot be read.
  static std::unique_ptr<DeviceList> Open(const std::filesystem::path& mainList);

  // Opening the dialog: the history (trimmed to its newest 20 texts), the
  // type filter, the search, then the stored list positions.
  void Restore(const SelectionState& state);

  // Runs the search for a typed text under the current type filter and
  // chooses the initial vendor and device.
  void ApplySearch(std::string_view typed);
  // A type radio button (0 to 4): sets the filter and searches again.
  void SetTypeFilter(int radio, std::string_view typed);
  // Selecting a vendor refills the device list with its matching devices
  // (first one selected); selecting a row that does not exist leaves the
  // list without a selection.
  void SelectVendor(int index);
  void SelectDevice(int index);

  int TypeFilter() const { return m_TypeFilter; }
  const std::string& SearchText() const { return m_SearchText; }
  int VendorCount() const { return static_cast<int>(m_Vendors.size()); }
  std::string_view VendorName(int index) const;
  int DeviceCount() const { return static_cast<int>(m_Devices.size()); }
  std::string_view DeviceName(int index) const;
  const TDevice* Device(int index) const;
  int VendorIndex() const { return m_VendorIndex; }
  int DeviceIndex() const { return m_DeviceIndex; }
  const std::vector<std::string>& History() const { return m_History; }
  int AllVendorCount() const;

  // The details of the selected device; "No device matched !" when the
  // device list is empty.
  DeviceDetails Details() const;

  // OK: nothing while no vendor or device is selected. Otherwise the
  // chosen device, and the history gains the normalised typed text (when
  // not empty) and "vendor device".
  std::optional<ChosenDevice> Accept(std::string_view typed);
  // What OK writes to the state file.
  SelectionState StateAtAccept(std::string_view typed) const;

  // The device named "VENDOR DEVICE" (vendor name, one space, device name;
  // case and spaces in the device name do not matter), for choosing a
  // device from the command line.
  std::optional<ChosenDevice> Find(std::string_view vendorAndDevice);

 private:
  TVendor* vendorAt(int index) const;
  bool refresh(TVendor& vendor);
  bool hasMatch(TVendor& vendor);
  bool ensureDevices(TVendor& vendor);
  bool findPrefixMatch(TVendor& vendor, int mode, int& index);
  void showVendorDevices(TVendor& vendor);

  TMainList m_Main;
  std::vector<TVendor*> m_Vendors;  // the filtered vendors (owned by m_Main)
  std::vector<TDevice> m_Devices;   // a copy of the chosen vendor's matches
  std::vector<std::string> m_History;
  std::string m_SearchText;
  int m_TypeFilter = 0;
  int m_VendorIndex = -1;
  int m_DeviceIndex = -1;
};
