#pragma once
// One device of a vendor, as the device selection shows it and as it names
// its family file (group code) and device record (device number).
#include <cstdint>
#include <string>

#include "library/TObject.h"

class TDevice : public TObject, public TStreamable {
 public:
  static constexpr std::size_t kMaxStoredName = 27;  // on the stream
  static constexpr std::size_t kNameField = 29;      // in memory, with the terminator

  std::string name;
  std::uint16_t groupCode = 0;     // selects the family file and the operation group
  std::uint16_t deviceNumber = 0;  // key letter D in the family file
  std::int32_t type = 0;           // 0 Generic, 1 EPROM, 2 Flash, 3 MCU
  std::uint16_t manufacturerCode = 0;
  std::uint16_t deviceCode = 0;
  std::uint16_t idTable = 0;  // 0 = plain codes; n > 0 = ID table n
  std::int32_t adapter = 0;
  std::uint32_t note = 0;
  std::int32_t spare = 0;
  std::uint32_t value1 = 0;
  std::uint32_t value2 = 0;

  const char* streamName() const override { return "TDevice"; }
  void readFrom(ipstream& in) override;
  void writeTo(opstream& out) const override;
  void describe(TFieldPrinter& out) const override;
};
