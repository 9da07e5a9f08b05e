#include "driver/usb/SerialRecord.h"

#include <cstdio>

namespace usb {

SerialRecord SerialRecord::fromBytes(std::span<const std::uint8_t, 7> b) {
  SerialRecord r;
  r.s = static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
        (static_cast<std::uint32_t>(b[2]) << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
  r.w = static_cast<std::uint16_t>(b[4] | (b[5] << 8));
  r.c = b[6];
  return r;
}

std::array<std::uint8_t, 7> SerialRecord::bytes() const {
  return {static_cast<std::uint8_t>(s), static_cast<std::uint8_t>(s >> 8), static_cast<std::uint8_t>(s >> 16),
          static_cast<std::uint8_t>(s >> 24), static_cast<std::uint8_t>(w), static_cast<std::uint8_t>(w >> 8), c};
}

std::string SerialRecord::text() const {
  const auto b = bytes();
  // A record with control characters in its first two bytes still gives a
  // printable ID (it names files): such characters become '_'.
  auto printable = [](std::uint8_t ch) { return (ch >= 0x20 && ch < 0x7F && ch != '/' && ch != '\\') ? char(ch) : '_'; };
  char text[32];
  std::snprintf(text, sizeof text, "%c%c%2.2x%2.2x%2.2x%2.2x%2.2x", printable(b[0]), printable(b[1]), b[2], b[3],
                b[4], b[5], b[6]);
  return text;
}

}  // namespace usb
