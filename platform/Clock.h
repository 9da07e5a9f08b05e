#pragma once
#include <cstdint>

namespace platform {

// Milliseconds on a steady clock; wraps like a 32-bit tick counter, so
// callers compare differences, never absolute values.
std::uint32_t ticks();

void sleepMs(std::uint32_t ms);

// Where ticks() reads its time. Tests install a virtual clock so that the
// transfer watchdog and the busy waits run without real time passing; null
// restores the steady clock. Returns the source that was installed before.
using TickSource = std::uint32_t (*)();
TickSource setTickSource(TickSource source);

}  // namespace platform
