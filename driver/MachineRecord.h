#pragma once
// The machine's serial record and production date, as the controller
// answers command 0x53 {0xAA, 0x55}: 7 serial bytes, then day, month, year.
#include <array>
#include <cstdint>
#include <string>

class CDrvBase;

struct MachineRecord {
  std::array<std::uint8_t, 7> serial{};
  std::array<std::uint8_t, 3> date{};
  // "%c%c%02x%02x%02x%02x%02x" of the serial bytes: the machine ID text.
  std::string serialText() const;
  // "%02x/%02x/20%02x" of the date bytes.
  std::string dateText() const;
};

inline constexpr int kCmdMachineRecord = 0x53;

// Asks the programmer; false when the exchange failed.
bool ReadMachineRecord(CDrvBase& drv, MachineRecord& out);
