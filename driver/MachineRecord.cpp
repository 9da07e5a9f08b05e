/*
 * Fetches the 10-byte serial-and-date answer with one command and one block read, and formats its
 * parts as text.
 */
#include "driver/MachineRecord.h"

#include "driver/CDrvBase.h"
#include "platform/Format.h"

std::string MachineRecord::serialText() const {
  const auto& s = serial;
  // The first two serial bytes print as characters and the other five as two hex digits each,
  // giving 12 characters.
  return platform::formatMessage("%c%c%02x%02x%02x%02x%02x", s[0], s[1], s[2], s[3], s[4], s[5], s[6]);
}

std::string MachineRecord::dateText() const {
  return platform::formatMessage("%02x/%02x/20%02x", date[0], date[1], date[2]);
}

bool ReadMachineRecord(CDrvBase& drv, MachineRecord& out) {
  std::array<std::uint8_t, 10> bytes{};
  if (!drv.WriteCmd2(kCmdMachineRecord, 0xAA, 0x55) || !drv.ReadBlock(bytes.data(), static_cast<int>(bytes.size())))
    return false;
  // out is filled only after both the command and the read succeeded, so a failed exchange leaves
  // the caller's record unchanged.
  for (std::size_t i = 0; i < 7; ++i) out.serial[i] = bytes[i];
  for (std::size_t i = 0; i < 3; ++i) out.date[i] = bytes[7 + i];
  return true;
}
