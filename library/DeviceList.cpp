#include "library/DeviceList.h"

#include "platform/AtomicFile.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>

#include "library/DeviceTables.h"
#include "library/TVendor.h"
#include "platform/Messages.h"

namespace {

constexpr std::string_view kStateSignature = "Select Device Dialog ID String";
constexpr std::uint16_t kStateVersion = 1190;
constexpr std::size_t kCandidateLimit = 50;

std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

std::string hex4(std::uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04Xh", v);
  return buf;
}

// The archive's little-endian writer and a reader that reports running
// out of bytes instead of reading past them.
class ArchiveOut {
 public:
  void bytes(std::string_view s) { m_Data.append(s); }
  void u8(std::uint8_t v) { m_Data.push_back(static_cast<char>(v)); }
  void u16(std::uint16_t v) {
    u8(static_cast<std::uint8_t>(v));
    u8(static_cast<std::uint8_t>(v >> 8));
  }
  void i32(std::int32_t v) {
    const auto u = static_cast<std::uint32_t>(v);
    u16(static_cast<std::uint16_t>(u));
    u16(static_cast<std::uint16_t>(u >> 16));
  }
  // The framework's string form: a byte length below 255, else 0xFF and a
  // 16-bit length (texts of 0xFFFF bytes and more are cut).
  void string(std::string_view s) {
    if (s.size() >= 0xFFFF) s = s.substr(0, 0xFFFE);
    if (s.size() < 0xFF) {
      u8(static_cast<std::uint8_t>(s.size()));
    } else {
      u8(0xFF);
      u16(static_cast<std::uint16_t>(s.size()));
    }
    bytes(s);
  }
  std::string take() { return std::move(m_Data); }

 private:
  std::string m_Data;
};

class ArchiveIn {
 public:
  explicit ArchiveIn(std::string_view data) : m_Data(data) {}
  bool ok() const { return m_Ok; }
  std::string_view bytes(std::size_t n) {
    if (!m_Ok || m_Data.size() - m_At < n) {
      m_Ok = false;
      return {};
    }
    std::string_view s = m_Data.substr(m_At, n);
    m_At += n;
    return s;
  }
  std::uint8_t u8() {
    std::string_view b = bytes(1);
    return b.empty() ? 0 : static_cast<std::uint8_t>(b[0]);
  }
  std::uint16_t u16() {
    const std::uint16_t lo = u8();
    return static_cast<std::uint16_t>(lo | (u8() << 8));
  }
  std::int32_t i32() {
    const std::uint32_t lo = u16();
    return static_cast<std::int32_t>(lo | (static_cast<std::uint32_t>(u16()) << 16));
  }
  std::string string() {
    std::size_t n = u8();
    if (n == 0xFF) {
      n = u16();
      // 0xFFFE marks a wide-character string, 0xFFFF a 32-bit length:
      // neither is written by this dialog.
      if (n >= 0xFFFE) m_Ok = false;
    }
    return std::string(bytes(n));
  }

 private:
  std::string_view m_Data;
  std::size_t m_At = 0;
  bool m_Ok = true;
};

}  // namespace

std::string NormaliseSearch(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == ' ') continue;
    if (out.size() == kMaxSearchText) break;
    out.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
  }
  return out;
}

// ---- state file

std::string SelectionStateFileName(std::string_view machineId) {
  if (machineId.empty()) return "SelDev.dat";
  std::string name(machineId);
  for (char& c : name)
    if (c == '/' || c == '\0') c = '_';
  if (name == "." || name == "..") name = "_";
  return name + ".sdev";
}

std::string EncodeSelectionState(const SelectionState& state) {
  ArchiveOut out;
  out.bytes(kStateSignature);
  out.u16(kStateVersion);
  out.i32(state.typeRadio);
  out.i32(state.vendorIndex);
  out.i32(state.deviceIndex);
  out.string(state.searchText);
  // The history as a string array object of a class new to the archive.
  out.u16(0xFFFF);
  out.u16(0);
  out.u16(12);
  out.bytes("CStringArray");
  const std::size_t count = std::min<std::size_t>(state.history.size(), 0xFFFE);
  out.u16(static_cast<std::uint16_t>(count));
  for (std::size_t i = 0; i < count; ++i) out.string(state.history[i]);
  return out.take();
}

std::optional<SelectionState> DecodeSelectionState(std::string_view bytes) {
  ArchiveIn in(bytes);
  if (in.bytes(kStateSignature.size()) != kStateSignature) return std::nullopt;
  if (in.u16() != kStateVersion) return std::nullopt;
  SelectionState s;
  s.typeRadio = in.i32();
  s.vendorIndex = in.i32();
  s.deviceIndex = in.i32();
  s.searchText = in.string();
  if (in.u16() != 0xFFFF || in.u16() != 0 || in.u16() != 12 || in.bytes(12) != "CStringArray") return std::nullopt;
  const std::uint16_t count = in.u16();
  for (std::uint16_t i = 0; i < count && in.ok(); ++i) s.history.push_back(in.string());
  if (!in.ok()) return std::nullopt;
  if (s.typeRadio < 0 || s.typeRadio > 4) s.typeRadio = 0;
  return s;
}

std::optional<SelectionState> ReadSelectionState(const std::filesystem::path& file) {
  // Twenty-two texts of at most 64 KiB each fit well below this; anything
  // larger is not a state file of ours.
  constexpr std::uintmax_t kLargestStateFile = 4u << 20;
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(file, ec);
  if (ec || size > kLargestStateFile) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes(static_cast<std::size_t>(size), '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(size));
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  return DecodeSelectionState(bytes);
}

bool WriteSelectionState(const std::filesystem::path& file, const SelectionState& state) {
  const std::string bytes = EncodeSelectionState(state);
  return platform::WriteFileAtomically(file, bytes);
}

// ---- details

DeviceDetails DetailsOf(const TDevice& d) {
  DeviceDetails out;
  out.type = std::string(devtables::deviceTypeName(d.type));
  out.adapter = std::string(devtables::adapterName(d.adapter));
  const devtables::IdTable* table = d.idTable ? devtables::idTable(d.idTable) : nullptr;
  if (table) {
    auto value = [&](int i) { return i < table->count() ? hex4(table->values[static_cast<std::size_t>(i)]) : std::string(); };
    auto label = [&](int i) {
      return i < static_cast<int>(table->labels.size()) && table->labels[static_cast<std::size_t>(i)]
                 ? std::string(table->labels[static_cast<std::size_t>(i)]) + ":"
                 : std::string(":");
    };
    out.code1 = value(0);
    out.code2 = value(1);
    out.label1 = label(0);
    out.label2 = label(1);
  } else {
    out.code1 = hex4(d.manufacturerCode);
    out.code2 = hex4(d.deviceCode);
  }
  out.note = std::string(devtables::shortNote(static_cast<int>(d.note)));
  return out;
}

// ---- the list

DeviceList::DeviceList(TMainList mainList) : m_Main(std::move(mainList)) {}

DeviceList::~DeviceList() = default;

std::unique_ptr<DeviceList> DeviceList::Open(const std::filesystem::path& mainList) {
  return std::make_unique<DeviceList>(openMainList(mainList));
}

int DeviceList::AllVendorCount() const { return m_Main.vendors ? m_Main.vendors->count() : 0; }

TVendor* DeviceList::vendorAt(int index) const {
  if (index < 0 || index >= VendorCount()) return nullptr;
  return m_Vendors[static_cast<std::size_t>(index)];
}

std::string_view DeviceList::VendorName(int index) const {
  const TVendor* v = vendorAt(index);
  return v ? std::string_view(v->name) : std::string_view();
}

const TDevice* DeviceList::Device(int index) const {
  if (index < 0 || index >= DeviceCount()) return nullptr;
  return &m_Devices[static_cast<std::size_t>(index)];
}

std::string_view DeviceList::DeviceName(int index) const {
  const TDevice* d = Device(index);
  return d ? std::string_view(d->name) : std::string_view();
}

bool DeviceList::ensureDevices(TVendor& vendor) {
  if (vendor.poolLoaded) return vendor.pool != nullptr;
  try {
    vendor.loadDevices(*m_Main.file);
  } catch (const StreamError& e) {
    // A damaged table hides its vendor's devices and is reported once.
    vendor.pool = std::make_unique<TDevPool>();
    vendor.poolLoaded = true;
    ShowError("Damaged device library file: %s", e.what());
  }
  return true;
}

bool DeviceList::refresh(TVendor& vendor) {
  if (vendor.lastSearch == m_SearchText && vendor.typeFilter == m_TypeFilter) return vendor.devices.count() > 0;
  vendor.lastSearch = m_SearchText;
  vendor.typeFilter = m_TypeFilter;
  ensureDevices(vendor);
  vendor.devices.freeAll();
  vendor.pool->collect(vendor.devicePattern(m_SearchText), m_TypeFilter, vendor.devices);
  return vendor.devices.count() > 0;
}

bool DeviceList::hasMatch(TVendor& vendor) {
  if (vendor.lastSearch == m_SearchText && vendor.typeFilter == m_TypeFilter) return vendor.devices.count() > 0;
  ensureDevices(vendor);
  // Answered without collecting: the cached devices no longer belong to
  // the current search.
  vendor.typeFilter = -1;
  return vendor.pool->hasMatch(vendor.devicePattern(m_SearchText), m_TypeFilter);
}

bool DeviceList::findPrefixMatch(TVendor& vendor, int mode, int& index) {
  refresh(vendor);
  const std::string vendorUpper = upper(vendor.name);
  for (int i = 0; i < vendor.devices.count(); ++i) {
    const std::string name = upper(vendor.devices.deviceAt(i)->name);
    std::string candidate;
    if (mode == 0) {
      candidate = (vendorUpper + name).substr(0, kCandidateLimit);
    } else if (mode == 1) {
      const auto digit = std::find_if(name.begin(), name.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
      candidate = digit == name.end() ? name : std::string(digit, name.end());
    } else {
      candidate = name;
    }
    if (candidate.compare(0, m_SearchText.size(), m_SearchText) == 0) {
      index = i;
      return true;
    }
  }
  return false;
}

void DeviceList::showVendorDevices(TVendor& vendor) {
  m_Devices.clear();
  for (int i = 0; i < vendor.devices.count(); ++i) m_Devices.push_back(*vendor.devices.deviceAt(i));
}

void DeviceList::ApplySearch(std::string_view typed) {
  m_SearchText = NormaliseSearch(typed);
  m_Vendors.clear();
  bool matched = false;
  for (int i = 0; i < AllVendorCount(); ++i) {
    TVendor* v = m_Main.vendors->vendorAt(i);
    if (!v) continue;
    if (matched ? hasMatch(*v) : refresh(*v)) {
      m_Vendors.push_back(v);
      matched = true;
    }
  }
  m_Devices.clear();
  m_VendorIndex = m_Vendors.empty() ? -1 : 0;
  m_DeviceIndex = -1;
  if (m_Vendors.empty()) return;

  int vendor = 0;
  int device = 0;
  auto firstWith = [&](int mode) {
    for (int i = 0; i < VendorCount(); ++i) {
      int at = 0;
      if (findPrefixMatch(*m_Vendors[static_cast<std::size_t>(i)], mode, at)) {
        vendor = i;
        device = at;
        return true;
      }
    }
    return false;
  };
  if (!m_SearchText.empty()) {
    if (std::isdigit(static_cast<unsigned char>(m_SearchText[0])))
      firstWith(1);
    else if (!firstWith(0))
      firstWith(2);
  }
  TVendor& chosen = *m_Vendors[static_cast<std::size_t>(vendor)];
  refresh(chosen);
  showVendorDevices(chosen);
  m_VendorIndex = vendor;
  m_DeviceIndex = device < DeviceCount() ? device : -1;
}

void DeviceList::SetTypeFilter(int radio, std::string_view typed) {
  m_TypeFilter = radio >= 0 && radio <= 4 ? radio : 0;
  ApplySearch(typed);
}

void DeviceList::SelectVendor(int index) {
  TVendor* v = vendorAt(index);
  if (!v) {
    m_VendorIndex = -1;
    return;
  }
  m_VendorIndex = index;
  refresh(*v);
  showVendorDevices(*v);
  m_DeviceIndex = m_Devices.empty() ? -1 : 0;
}

void DeviceList::SelectDevice(int index) { m_DeviceIndex = index >= 0 && index < DeviceCount() ? index : -1; }

void DeviceList::Restore(const SelectionState& state) {
  m_History = state.history;
  if (m_History.size() > kMaxHistory)
    m_History.erase(m_History.begin(), m_History.begin() + static_cast<long>(m_History.size() - kMaxHistory));
  m_TypeFilter = state.typeRadio >= 0 && state.typeRadio <= 4 ? state.typeRadio : 0;
  ApplySearch(state.searchText);
  if (vendorAt(state.vendorIndex)) {
    SelectVendor(state.vendorIndex);
    SelectDevice(state.deviceIndex);
  } else {
    m_VendorIndex = -1;
  }
}

DeviceDetails DeviceList::Details() const {
  if (m_Devices.empty()) {
    DeviceDetails none;
    none.note = "No device matched !";
    return none;
  }
  const TDevice* d = Device(m_DeviceIndex);
  if (!d) return DeviceDetails{};
  return DetailsOf(*d);
}

std::optional<ChosenDevice> DeviceList::Accept(std::string_view typed) {
  const TVendor* v = vendorAt(m_VendorIndex);
  const TDevice* d = Device(m_DeviceIndex);
  if (!v || !d) return std::nullopt;
  ChosenDevice chosen{v->name.substr(0, 22), *d};
  chosen.device.name = chosen.device.name.substr(0, 28);
  const std::string normalised = NormaliseSearch(typed);
  if (!normalised.empty()) m_History.push_back(normalised);
  m_History.push_back(v->name + " " + d->name);
  return chosen;
}

SelectionState DeviceList::StateAtAccept(std::string_view typed) const {
  return SelectionState{m_TypeFilter, m_VendorIndex, m_DeviceIndex, std::string(typed), m_History};
}

std::optional<ChosenDevice> DeviceList::Find(std::string_view vendorAndDevice) {
  const std::string wanted = upper(vendorAndDevice);
  for (int i = 0; i < AllVendorCount(); ++i) {
    TVendor* v = m_Main.vendors->vendorAt(i);
    if (!v) continue;
    const std::string prefix = upper(v->name) + " ";
    if (wanted.compare(0, prefix.size(), prefix) != 0) continue;
    ensureDevices(*v);
    const std::string_view rest = vendorAndDevice.substr(prefix.size());
    const std::string wantedName = NormaliseSearch(rest);
    for (int row = 0; row < v->pool->count(); ++row) {
      if (NormaliseSearch(v->pool->nameAt(row)) == wantedName) {
        std::unique_ptr<TDevice> d = v->pool->makeDevice(row);
        ChosenDevice chosen{v->name.substr(0, 22), *d};
        return chosen;
      }
    }
  }
  return std::nullopt;
}
