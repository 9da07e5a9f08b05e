#include "emulator/LogicImage.h"

#include <cstring>

namespace emu::logic {
namespace {
constexpr char kMagic[12] = {'V', 'X', '8', 'G', 'X', '-', 'L', 'O', 'G', 'I', 'C', '\0'};
}

std::uint32_t crc32(std::span<const std::uint8_t> bytes) {
  std::uint32_t c = 0xFFFFFFFFu;
  for (std::uint8_t b : bytes) {
    c ^= b;
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
  }
  return ~c;
}

std::vector<std::uint8_t> makeImage() {
  std::vector<std::uint8_t> img(kImageSize, 0);
  std::memcpy(img.data(), kMagic, sizeof kMagic);
  img[12] = kVersion & 0xFF;
  img[13] = kVersion >> 8;
  img[14] = kPayloadSize & 0xFF;
  img[15] = kPayloadSize >> 8;
  // The payload stands for the logic configuration: a fixed xorshift stream.
  std::uint32_t x = 0x5658384Cu;  // "VX8L"
  for (std::size_t i = 0; i < kPayloadSize; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    img[16 + i] = static_cast<std::uint8_t>(x >> 24);
  }
  std::uint32_t c = crc32(std::span(img.data(), kImageSize - 4));
  for (int k = 0; k < 4; ++k) img[kImageSize - 4 + k] = static_cast<std::uint8_t>(c >> (8 * k));
  return img;
}

bool validImage(std::span<const std::uint8_t> img) {
  if (img.size() != kImageSize) return false;
  if (std::memcmp(img.data(), kMagic, sizeof kMagic) != 0) return false;
  if ((img[12] | (img[13] << 8)) != kVersion) return false;
  if ((img[14] | (img[15] << 8)) != kPayloadSize) return false;
  std::uint32_t c = 0;
  for (int k = 0; k < 4; ++k) c |= static_cast<std::uint32_t>(img[kImageSize - 4 + k]) << (8 * k);
  return c == crc32(img.first(kImageSize - 4));
}

}  // namespace emu::logic
