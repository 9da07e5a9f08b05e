#pragma once
#include <cstdint>
#include <span>
#include <vector>

// The module logic image: the 8838-byte configuration the modules' logic
// takes before they start (docs/module-firmware.md, "The module logic
// image"). Layout: "VX8GX-LOGIC\0" (12 bytes), version (16-bit LE, 1),
// payload length (16-bit LE, 8818), the payload, CRC-32 (IEEE 802.3,
// little-endian) of every byte before it.
namespace emu::logic {

constexpr std::size_t kImageSize = 8838;
constexpr std::size_t kPayloadSize = 8818;
constexpr std::uint16_t kVersion = 1;

std::uint32_t crc32(std::span<const std::uint8_t> bytes);
// Our image, byte for byte the file data/module-logic.bin.
std::vector<std::uint8_t> makeImage();
// What a module checks before it takes an image.
bool validImage(std::span<const std::uint8_t> image);

}  // namespace emu::logic
