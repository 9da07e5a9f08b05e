#include "runtime/OptionDescription.h"

namespace optblock {

std::uint32_t Word(std::span<const std::uint8_t> b, std::size_t at) {
  if (at + 4 > b.size()) return 0;
  return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
         static_cast<std::uint32_t>(b[at + 2]) << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

void SetWord(std::span<std::uint8_t> b, std::size_t at, std::uint32_t v) {
  if (at + 4 > b.size()) return;
  for (std::size_t i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::uint16_t Half(std::span<const std::uint8_t> b, std::size_t at) {
  if (at + 2 > b.size()) return 0;
  return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}

void SetHalf(std::span<std::uint8_t> b, std::size_t at, std::uint16_t v) {
  if (at + 2 > b.size()) return;
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

}  // namespace optblock
