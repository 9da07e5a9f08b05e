/*
 * Builds the device rows from the main device list and resolves the user's device text against
 * them. Load walks each vendor of the list, loads that vendor's devices from the list file and
 * turns each device into a DeviceSelection. Matching and Find compare upper-cased text against the
 * rows Load kept, so both see nothing until Load has succeeded. Find prefers an exact "VENDOR
 * NAME" and accepts a bare device name only when a single row carries it.
 */
#include "apps/vx8/DeviceRows.h"

#include <algorithm>
#include <cctype>

#include "library/TDevPool.h"
#include "library/TFamilyFile.h"
#include "library/TVendor.h"

namespace vx8cli {

namespace {

// The byte goes through unsigned char so that characters above 0x7F never reach toupper as
// negative values, which the C library does not accept.
std::string Upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

std::string DeviceRows::TypeName(std::uint32_t type) {
  switch (type) {
    case 0: return "Generic";
    case 1: return "EPROM";
    case 2: return "Flash";
    case 3: return "MCU";
    // Codes outside the four known ones keep their number, e.g. 7 gives "type 7".
    default: return "type " + std::to_string(type);
  }
}

bool DeviceRows::Load(const std::filesystem::path& mainList, std::string& error) {
  // Cleared first so that loading again replaces the rows rather than appending to them.
  m_Rows.clear();
  try {
    TMainList list = openMainList(mainList);
    for (int v = 0; v < list.vendors->count(); ++v) {
      TVendor* vendor = list.vendors->vendorAt(v);
      vendor->loadDevices(*list.file);
      const TDevPool& pool = *vendor->pool;
      for (int i = 0; i < pool.count(); ++i) {
        // Each device object lives only long enough for its selection to be copied and is freed at
        // the end of the iteration.
        const std::unique_ptr<TDevice> d = pool.makeDevice(i);
        m_Rows.push_back(MakeDeviceSelection(vendor->name, *d));
      }
    }
  } catch (const std::exception& e) {
    error = std::string("cannot read the device list: ") + e.what();
    // Rows gathered before the exception are dropped, so a failed Load leaves no rows.
    m_Rows.clear();
    return false;
  }
  return true;
}

std::vector<const DeviceSelection*> DeviceRows::Matching(std::string_view text) const {
  const std::string wanted = Upper(text);
  std::vector<const DeviceSelection*> out;
  for (const DeviceSelection& d : m_Rows)
    if (Upper(FullName(d)).find(wanted) != std::string::npos) out.push_back(&d);
  return out;
}

std::optional<DeviceSelection> DeviceRows::Find(std::string_view text, std::string& error) const {
  const std::string wanted = Upper(text);
  std::vector<const DeviceSelection*> byName;
  for (const DeviceSelection& d : m_Rows) {
    // An exact full name returns at once, even when earlier rows already matched by device name
    // alone.
    if (Upper(FullName(d)) == wanted) return d;
    if (Upper(d.device) == wanted) byName.push_back(&d);
  }
  // Example: "X1" offered by two vendors leaves two entries here, so the error lists both full
  // names.
  if (byName.size() == 1) return *byName.front();
  if (byName.empty()) {
    error = "unknown device \"" + std::string(text) + "\" (see vx8 devices)";
  } else {
    error = "device name \"" + std::string(text) + "\" is made by several vendors; give \"VENDOR NAME\":";
    for (const DeviceSelection* d : byName) error += " \"" + FullName(*d) + "\"";
  }
  return std::nullopt;
}

}  // namespace vx8cli
