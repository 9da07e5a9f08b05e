#pragma once
// A virtual millisecond clock for platform::ticks(): every read moves it on
// by a step, so watchdogs expire after a known number of polls and no test
// waits in real time. It starts just below the 32-bit wrap, as a tick
// counter that has run for 49 days does.
#include <cstdint>

#include "platform/Clock.h"

namespace testsupport {

class VirtualTicks {
 public:
  explicit VirtualTicks(std::uint32_t stepMs = 1, std::uint32_t start = 0xFFFF0000u) {
    now_ = start;
    step_ = stepMs;
    previous_ = platform::setTickSource(&read);
  }
  ~VirtualTicks() { platform::setTickSource(previous_); }
  VirtualTicks(const VirtualTicks&) = delete;
  VirtualTicks& operator=(const VirtualTicks&) = delete;

  static std::uint32_t now() { return now_; }
  static void advance(std::uint32_t ms) { now_ += ms; }

 private:
  static std::uint32_t read() {
    const std::uint32_t t = now_;
    now_ += step_;
    return t;
  }
  static inline std::uint32_t now_ = 0;
  static inline std::uint32_t step_ = 1;
  platform::TickSource previous_;
};

}  // namespace testsupport
