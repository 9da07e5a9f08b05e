#pragma once
// Compiled-in text tables that the numbers of a device record index: device
// type names, adapter names, short and long device notes, ID tables. The
// rows beyond the fixed ones are lookup data that belong to our device
// library (devlib/); an index without a row gives an empty text.
#include <cstdint>
#include <span>
#include <string_view>

namespace devtables {

inline constexpr int kDeviceTypeCount = 4;
inline constexpr int kAdapterCount = 214;
inline constexpr int kNoteCount = 238;
inline constexpr int kIdTableCount = 129;

// "Generic", "EPROM", "Flash", "MCU"; empty outside 0..3.
std::string_view deviceTypeName(int type);
// 0 "None", 1 "Customer Adapter", then the socket adapters.
std::string_view adapterName(int adapter);
// 0 "No Note" / empty.
std::string_view shortNote(int note);
std::string_view longNote(int note);

// A device that answers with more than one identification word.
struct IdTable {
  std::span<const std::uint16_t> values;
  std::span<const char* const> labels;
  std::span<const std::uint32_t> addresses;
  int count() const { return static_cast<int>(values.size()); }
};
// ID table n (1 to 129); null for 0, out of range or a table we do not have.
const IdTable* idTable(int n);

}  // namespace devtables
