#include "buffer/ByteSum.h"

#include <cstring>

// Eight bytes at a time: even and odd bytes are added into four 16-bit
// lanes, which hold 128 rounds (128 × 2 × 255 < 65536) before they are
// folded into the total.
std::uint32_t byteSum(std::span<const std::uint8_t> bytes) {
  constexpr std::uint64_t kLow = 0x00FF00FF00FF00FFull;
  const std::uint8_t* p = bytes.data();
  std::size_t n = bytes.size();
  std::uint64_t total = 0;
  while (n >= 16) {
    const std::size_t rounds = std::min<std::size_t>(n / 16, 64);
    std::uint64_t a = 0, b = 0;
    for (std::size_t r = 0; r < rounds; ++r) {
      std::uint64_t w0, w1;
      std::memcpy(&w0, p, 8);
      std::memcpy(&w1, p + 8, 8);
      a += (w0 & kLow) + ((w0 >> 8) & kLow);
      b += (w1 & kLow) + ((w1 >> 8) & kLow);
      p += 16;
    }
    n -= rounds * 16;
    for (std::uint64_t lanes : {a, b}) {
      const std::uint64_t pairs = (lanes & 0x0000FFFF0000FFFFull) + ((lanes >> 16) & 0x0000FFFF0000FFFFull);
      total += (pairs & 0xFFFFFFFFull) + (pairs >> 32);
    }
  }
  while (n--) total += *p++;
  return static_cast<std::uint32_t>(total);
}
