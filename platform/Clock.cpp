#include "platform/Clock.h"

#include <chrono>
#include <thread>

namespace platform {

namespace {

std::uint32_t steadyTicks() {
  using namespace std::chrono;
  return static_cast<std::uint32_t>(
      duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

TickSource g_TickSource = nullptr;

}  // namespace

std::uint32_t ticks() { return g_TickSource ? g_TickSource() : steadyTicks(); }

void sleepMs(std::uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

TickSource setTickSource(TickSource source) {
  const TickSource previous = g_TickSource;
  g_TickSource = source;
  return previous;
}

}  // namespace platform
