#pragma once
// The bridge firmware: fixed 22-byte records (length, load address, type,
// 16 data bytes, one pad byte), ended by a record of length 0. The image
// ships as a data file in the program folder and is loaded unchanged into
// every bridge.
#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace usb {

inline constexpr std::size_t kFirmwareRecordSize = 22;
inline constexpr std::size_t kFirmwareRecordData = 16;
inline constexpr const char* kBridgeFirmwareFile = "usbbridge.rec";

struct FirmwareRecord {
  std::uint16_t length = 0;   // 1 to 16; 0 ends the image
  std::uint16_t address = 0;  // load address in the bridge's memory
  std::uint8_t type = 0;      // always 0, not used by the loader
  std::array<std::uint8_t, kFirmwareRecordData> data{};

  std::span<const std::uint8_t> bytes() const { return {data.data(), length}; }
};

// Parses an image; the result ends with the zero-length record. Records
// after it are ignored. A record longer than 16 bytes, a cut record or a
// missing end record makes the image bad: `error` says why and the result
// is empty.
std::vector<FirmwareRecord> ParseFirmwareRecords(std::span<const std::uint8_t> image, std::string& error);

std::vector<FirmwareRecord> LoadFirmwareRecords(const std::filesystem::path& file, std::string& error);

// The 22-byte form of one record.
std::array<std::uint8_t, kFirmwareRecordSize> EncodeFirmwareRecord(const FirmwareRecord& r);

}  // namespace usb
