#pragma once
#include <cstdint>

class CDrvBase;

// The program's one driver object; owned by the application, which creates
// it first at start-up and deletes it last at exit.
extern CDrvBase* g_Driver;

// 1 after a transport operation failed, 0 after one succeeded.
extern std::uint16_t g_XferFailed;

// The transfer watchdog, armed by the caller before each exchange and
// polled on the millisecond tick: by the block loops after each exchange and
// by the kernel at every backward jump of a family function.
struct XferTimeout {
  bool timedOut = false;
  std::uint32_t startTick = 0;
  std::uint32_t limitMs = 0;
  // Stays set once a watchdog expired, until Clear(): the operation that
  // timed out ends as timed out even when later exchanges re-arm it.
  bool tripped = false;

  // Starts the watchdog (clears timedOut, not tripped).
  void Arm(std::uint32_t limit);
  // Sets and returns timedOut once the limit has passed since Arm.
  bool Expired();
  // The watchdog expired (the kernel's own function watch ran out).
  void Trip();
  // A new operation or connection check: forgets every time-out.
  void Clear();
};
extern XferTimeout g_XferTimeout;

// USB batching mode: 2 and 3 select direct mode, any other value batched
// mode (set to 1 while a family function is interpreted on the PC).
inline constexpr std::uint8_t kXferDirect = 2;
inline constexpr std::uint8_t kXferBatched = 1;
extern std::uint8_t g_XferMode;

inline bool XferModeIsDirect(std::uint8_t mode) { return mode == 2 || mode == 3; }
