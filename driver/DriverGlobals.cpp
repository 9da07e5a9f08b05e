/*
 * Defines the shared transport state and the watchdog, timed by platform::ticks(). Expired
 * measures elapsed ticks by unsigned subtraction, so a tick counter that wraps still gives the
 * right difference.
 */
#include "driver/DriverGlobals.h"

#include "platform/Clock.h"

CDrvBase* g_Driver = nullptr;
std::uint16_t g_XferFailed = 0;
XferTimeout g_XferTimeout;
std::uint8_t g_XferMode = kXferDirect;

void XferTimeout::Arm(std::uint32_t limit) {
  limitMs = limit;
  startTick = platform::ticks();
  timedOut = false;
}

bool XferTimeout::Expired() {
  if (!timedOut && platform::ticks() - startTick >= limitMs) Trip();
  return timedOut;
}

void XferTimeout::Trip() {
  timedOut = true;
  tripped = true;
}

void XferTimeout::Clear() {
  timedOut = false;
  tripped = false;
}
