#pragma once
#include <cstdint>
#include <span>

// Sum of bytes as unsigned 8-bit values, wrapping modulo 2^32.
std::uint32_t byteSum(std::span<const std::uint8_t> bytes);
