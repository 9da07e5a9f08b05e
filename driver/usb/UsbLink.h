#pragma once
// What the USB transport and the bridge controllers share: the request and
// response packets, the packet size and the bridge's state flags.
#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "driver/usb/BridgeFirmware.h"
#include "driver/usb/SerialRecord.h"

namespace usb {

inline constexpr int kMaxPacket = 512;
inline constexpr int kFullSpeedPacket = 64;
inline constexpr int kHighSpeedPacket = 512;
inline constexpr int kMachineSlots = 127;
inline constexpr std::uint8_t kNoDevice = 255;

struct MachineEntry {
  std::uint8_t deviceIndex = kNoDevice;
  SerialRecord serial;
};

struct UsbLink {
  std::array<std::uint8_t, kMaxPacket> request{};
  std::array<std::uint8_t, kMaxPacket> response{};
  int packetSize = kFullSpeedPacket;
  bool deviceOpen = false;
  std::uint8_t altSetting = 0;
  bool firmwareLoaded = false;
  bool highSpeed = false;

  // The bridge firmware, read from the program folder when first needed.
  std::vector<FirmwareRecord> firmware;
  std::filesystem::path firmwarePath;

  std::uint16_t status() const { return static_cast<std::uint16_t>(response[0] | (response[1] << 8)); }
  // Fills the start of the request packet; later bytes keep what the previous
  // command left (the bridge ignores them).
  void setRequest(std::initializer_list<std::uint8_t> bytes) {
    std::size_t i = 0;
    for (std::uint8_t b : bytes) request[i++] = b;
  }
};

}  // namespace usb
