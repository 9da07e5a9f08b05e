#pragma once
// The global operation state shared by every operation group, the shell and
// the dialogs: module roles and states, module masks, mass-production
// state, statistics and the operation flags.
#include <array>
#include <cstdint>

// Per-module result of the current operation.
enum ModuleStateCode : std::uint8_t {
  kStateWorking = 0,  // working / passed so far
  kStateFailed = 1,
  kStateOverCurrent = 2,
  kStateIdle = 3,     // not taking part (also waiting for a device)
  kStateNotUsed = 4,
  kStateNoDevice = 5,
};

// Role of a module: 0-3 master, 4-7 active, 8 not used; the low two bits
// are the last result shown on its LED (0 idle, 1 passed, 2 failed, 3 no device).
enum ModuleRoleCode : std::uint8_t {
  kRoleMaster = 0,
  kRoleActive = 4,
  kRoleNotUsed = 8,
};
enum RoleResult : std::uint8_t { kResultIdle = 0, kResultPassed = 1, kResultFailed = 2, kResultNoDevice = 3 };

inline constexpr int kModules = 8;

struct SystemState {
  int InterfaceEnabled = 1;
  int ConnectionState = 0;  // 6 = connected
  int ConfigKind = 1;
  int ConfigAvailable = 0;
  int FirstCycle = 1;
  int MassProductionActive = 0;
  int ConcurrentMode = 0;
  int WorkHalf = 1;
  int LoopMode = 0;
  int AutoStart = 0;
  int InsertionIgnored = 0;
  std::uint8_t ProcessMask = 0;
  std::uint8_t EnabledMask = 0xFF;
  std::uint8_t PresentMask = 0xFF;  // modules present at the last module scan
  std::uint8_t SilentMask = 0;      // modules that did not answer it
  std::array<std::uint8_t, kModules> ModuleRole{0, 4, 4, 4, 4, 4, 4, 4};
  std::uint16_t CurrentOpCode = 1;
  std::uint8_t MasterIndex = 0;
  std::uint8_t OkMask = 0xFF;
  std::uint8_t FailMask = 0;
  std::array<std::uint8_t, kModules> ModuleState{3, 3, 3, 3, 3, 3, 3, 3};
  std::array<std::uint8_t, kModules> ContactState{4, 4, 4, 4, 4, 4, 4, 4};
  std::array<std::uint8_t, kModules> InsertionCode{9, 9, 9, 9, 9, 9, 9, 9};
  // Mass production: modules whose finished device has not yet been seen
  // taken out (standard mode counts them as empty until it has), and the
  // empty and poor sockets of the idle half remembered for the next
  // insertion dialog (concurrent mode).
  std::uint8_t PickupMask = 0;
  std::uint8_t IdleEmptyMask = 0;
  std::uint8_t IdlePoorMask = 0;
  int Cycle = 0;  // cycles of the running mass production, from 1
};

struct Statistics {
  std::int32_t CurrentCount = 0;
  std::int32_t TargetCount = 1000;
  std::int32_t CurrentFailure = 0;
  std::int32_t MaxFailure = 5;
  std::int16_t StatisticAlarm = 0;  // 0 = disabled
};

extern SystemState g_SystemState;
extern Statistics g_Statistics;
extern int g_ModuleFailed;
extern int g_NoModuleLeft;
extern int g_UserAbort;
extern std::uint16_t g_MasterModule;
extern std::uint16_t g_ActiveModules;

// The state and statistics back to their defaults (at program load and on
// every device change); also clears the transfer time-out flag.
void ResetSystemState();
// The module roles from the operator's choice (g_MasterModule,
// g_ActiveModules), as the panel shows them until the next module scan.
void ShowModuleChoice();

// The module's display code in the per-module progress dialog:
// 5 working, 6 failed, 7 idle, 9 no device, 8 anything else.
int ProgressDisplayCode(std::uint8_t moduleState);

// The engine's summary flags from the module states.
void UpdateModuleFlags();

// Asked by running family functions (and any wait outside the block
// loops): dispatches one pending operator event through the progress
// dialog's pump; Esc, Cancel or Ctrl+C there set g_UserAbort. True when the
// operation is to stop.
bool OperatorStopRequested();
