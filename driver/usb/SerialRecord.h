#pragma once
#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace usb {

// The machine's serial record as the programmer reports it (7 bytes,
// little-endian): {s: 32-bit, w: 16-bit, c: 8-bit}.
struct SerialRecord {
  std::uint32_t s = 0;
  std::uint16_t w = 0;
  std::uint8_t c = 0;

  static SerialRecord fromBytes(std::span<const std::uint8_t, 7> b);
  std::array<std::uint8_t, 7> bytes() const;
  // The machine ID text: two characters, then five bytes in hex
  // ("%c%c%2.2x%2.2x%2.2x%2.2x%2.2x").
  std::string text() const;

  friend bool operator==(const SerialRecord&, const SerialRecord&) = default;
};

}  // namespace usb
