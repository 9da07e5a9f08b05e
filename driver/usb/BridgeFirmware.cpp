/*
 * Reads, checks and re-encodes the bridge firmware image of fixed 22-byte records.
 * LoadFirmwareRecords reads the whole file and hands it to ParseFirmwareRecords, which walks it
 * one record at a time until a zero-length record. EncodeFirmwareRecord writes a record back in
 * the same little-endian layout.
 */
#include "driver/usb/BridgeFirmware.h"

#include <fstream>
#include <iterator>

namespace usb {

std::vector<FirmwareRecord> ParseFirmwareRecords(std::span<const std::uint8_t> image, std::string& error) {
  std::vector<FirmwareRecord> records;
  error.clear();
  for (std::size_t at = 0;; at += kFirmwareRecordSize) {
    // A cut final record and running off the end both mean no end record was seen.
    if (at + kFirmwareRecordSize > image.size()) {
      error = "the image has no end record";
      return {};
    }
    const auto rec = image.subspan(at, kFirmwareRecordSize);
    FirmwareRecord r;
    // Length and address are little-endian, so the bytes 0x10 0x00 give 16.
    r.length = static_cast<std::uint16_t>(rec[0] | (rec[1] << 8));
    r.address = static_cast<std::uint16_t>(rec[2] | (rec[3] << 8));
    r.type = rec[4];
    // The length is checked before the record is kept, so bytes() never reaches past the data
    // array.
    if (r.length > kFirmwareRecordData) {
      error = "record " + std::to_string(records.size()) + " claims " + std::to_string(r.length) + " data bytes";
      return {};
    }
    // All 16 data bytes are copied whatever the length; byte 21, the pad, is not read.
    std::copy(rec.begin() + 5, rec.begin() + 5 + kFirmwareRecordData, r.data.begin());
    records.push_back(r);
    // The end record is kept in the result, and bytes after it are never read.
    if (r.length == 0) return records;
  }
}

std::vector<FirmwareRecord> LoadFirmwareRecords(const std::filesystem::path& file, std::string& error) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    error = "cannot open " + file.string();
    return {};
  }
  const std::vector<std::uint8_t> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto records = ParseFirmwareRecords(image, error);
  // Only parse errors get the file name added here, because the open failure already names the
  // file.
  if (!error.empty()) error = file.string() + ": " + error;
  return records;
}

std::array<std::uint8_t, kFirmwareRecordSize> EncodeFirmwareRecord(const FirmwareRecord& r) {
  std::array<std::uint8_t, kFirmwareRecordSize> out{};
  out[0] = static_cast<std::uint8_t>(r.length);
  out[1] = static_cast<std::uint8_t>(r.length >> 8);
  out[2] = static_cast<std::uint8_t>(r.address);
  out[3] = static_cast<std::uint8_t>(r.address >> 8);
  out[4] = r.type;
  // The trailing pad byte stays zero from the value-initialised array.
  std::copy(r.data.begin(), r.data.end(), out.begin() + 5);
  return out;
}

}  // namespace usb
