/*
 * Defines the operation globals shared across the program, plus helpers over them.
 * ResetSystemState restores the defaults. ShowModuleChoice derives module roles from the master
 * and active masks. UpdateModuleFlags sums the module states into two flags, and
 * OperatorStopRequested polls the UI for a stop.
 */
#include "engine/SystemState.h"

#include "driver/DriverGlobals.h"
#include "platform/Ui.h"

SystemState g_SystemState;
Statistics g_Statistics;
int g_ModuleFailed = 0;
int g_NoModuleLeft = 0;
int g_UserAbort = 0;
std::uint16_t g_MasterModule = 0;
std::uint16_t g_ActiveModules = 0xFF;

void ResetSystemState() {
  g_SystemState = SystemState{};
  g_Statistics = Statistics{};
  g_XferTimeout.Clear();
}

void ShowModuleChoice() {
  for (int i = 0; i < kModules; ++i) {
    const bool active = (g_ActiveModules >> i) & 1;
    // The master is module g_MasterModule & 7, and only when it is active, so a value of 9 makes
    // module 1 master. An inactive master is shown as not used.
    g_SystemState.ModuleRole[static_cast<std::size_t>(i)] =
        i == (g_MasterModule & 7) && active ? kRoleMaster : active ? kRoleActive : kRoleNotUsed;
  }
}

int ProgressDisplayCode(std::uint8_t moduleState) {
  switch (moduleState) {
    case kStateWorking: return 5;
    case kStateFailed:
    case kStateOverCurrent: return 6;
    case kStateIdle: return 7;
    case kStateNoDevice: return 9;
    default: return 8;
  }
}

void UpdateModuleFlags() {
  bool allNonZero = true, failed = false;
  for (std::uint8_t s : g_SystemState.ModuleState) {
    // g_NoModuleLeft becomes 1 when no module is still working.
    if (s == kStateWorking) allNonZero = false;
    if (s == kStateFailed || s == kStateOverCurrent) failed = true;
  }
  g_NoModuleLeft = allNonZero ? 1 : 0;
  g_ModuleFailed = failed ? 1 : 0;
}

bool OperatorStopRequested() {
  // This function only ever sets g_UserAbort; once set, it keeps returning true.
  if (platform::Ui* ui = platform::currentUi(); ui && ui->pumpProgress()) g_UserAbort = 1;
  return g_UserAbort != 0;
}
