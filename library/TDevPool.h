#pragma once
// The column table of one vendor's devices, stored in the main device list
// under the vendor's name.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "library/TObject.h"

class TDevice;
class TDeviceCollection;

class TDevPool : public TObject, public TStreamable {
 public:
  struct Row {
    std::uint16_t nameOffset = 0;
    std::uint16_t groupCode = 0;
    std::uint16_t deviceNumber = 0;
    std::uint16_t type = 0;
    std::uint16_t manufacturerCode = 0;
    std::uint16_t deviceCode = 0;
    std::uint16_t idTable = 0;
    std::uint16_t adapter = 0;
    std::uint16_t note = 0;
    std::uint16_t spare = 0;
    std::uint32_t value1 = 0;
    std::uint32_t value2 = 0;
  };

  std::vector<Row> rows;
  std::vector<char> names;  // NUL-terminated device names

  int count() const { return static_cast<int>(rows.size()); }
  // The name of row i (empty beyond the table).
  std::string_view nameAt(int i) const;
  // A new device filled from row i (name cut to 28 bytes), or null beyond
  // the table.
  std::unique_ptr<TDevice> makeDevice(int i) const;
  // The first row whose name equals `name` with spaces removed from both.
  std::unique_ptr<TDevice> findByName(std::string_view name) const;
  // Search matching for the device selection, under a type filter (0: any
  // type; t > 0: device type t − 1). A row matches when the pattern's
  // characters occur in its upper-cased name in order, not necessarily
  // adjacent. The pattern is upper case (the selection normalises it).
  bool rowMatches(int i, std::string_view pattern, int typeFilter) const;
  bool hasMatch(std::string_view pattern, int typeFilter) const;
  // Adds the matching devices to `out`: all rows in pool order when the
  // pattern is empty and the filter 0, otherwise sorted by name.
  void collect(std::string_view pattern, int typeFilter, TDeviceCollection& out) const;

  // Appends a row for `device` (for writers of the main list).
  void addDevice(const TDevice& device);

  const char* streamName() const override { return "TDevPool"; }
  void readFrom(ipstream& in) override;
  void writeTo(opstream& out) const override;
  void describe(TFieldPrinter& out) const override;
};
