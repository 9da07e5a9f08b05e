#pragma once
#include <cstdint>

class CDrvBase;

// The program's one driver object; owned by the application, which creates
// it first at start-up and deletes it last at exit.
extern CDrvBase* g_Driver;

// 1 after a transport operation failed, 0 after one succeeded.
extern std::uint16_t g_XferFailed;

// The transfer watchdog, armed by the caller before each exchange and
// polled by transports that wait on the programmer.
struct XferTimeout {
  bool timedOut = false;
  std::uint32_t startTick = 0;
  std::uint32_t limitMs = 0;

  void Arm(std::uint32_t limit);
  // Sets and returns timedOut once the limit has passed since Arm.
  bool Expired();
};
extern XferTimeout g_XferTimeout;

// USB batching mode: 2 and 3 select direct mode, any other value batched
// mode (set to 1 while a family function is interpreted on the PC).
inline constexpr std::uint8_t kXferDirect = 2;
inline constexpr std::uint8_t kXferBatched = 1;
extern std::uint8_t g_XferMode;

inline bool XferModeIsDirect(std::uint8_t mode) { return mode == 2 || mode == 3; }
