#pragma once
#include <cstdint>

namespace platform {

// Milliseconds on a steady clock; wraps like a 32-bit tick counter, so
// callers compare differences, never absolute values.
std::uint32_t ticks();

void sleepMs(std::uint32_t ms);

}  // namespace platform
