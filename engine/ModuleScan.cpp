#include "engine/ModuleScan.h"

#include <array>
#include <cstdint>

#include "engine/SystemState.h"
#include "engine/TProgramableDevGroup.h"
#include "platform/Messages.h"
#include "platform/Ui.h"

namespace {

constexpr std::uint8_t kRelaysOn = 0xC7, kRelaysOff = 0xCF, kLedGreen = 0xC9, kLedOff = 0xC0;

}  // namespace

bool ScanModules() {
  if (!g_CurrentGroup) return false;
  TFamilyRuntime& runtime = g_CurrentGroup->Runtime();
  // Module by module, from module 7 down: a module that does not answer is
  // named and left out like an absent one. When none answers, the
  // programmer itself is silent: nothing changes (the operator's choice of
  // modules must not be lost to a programmer that is switched off) and the
  // command does not run.
  std::uint8_t present = 0, silent = 0;
  for (int i = kModules - 1; i >= 0; --i) {
    std::uint8_t status = 0;
    if (!runtime.ReadModuleStatus(i, status))
      silent |= static_cast<std::uint8_t>(1u << i);
    else if ((status & 0x0F) == 9)
      present |= static_cast<std::uint8_t>(1u << i);
  }
  if (silent == 0xFF) return false;
  for (int i = 0; i < kModules; ++i)
    if ((silent >> i) & 1) LogMessage(5, "Module %d does not answer !", i);
  g_SystemState.PresentMask = present;
  g_SystemState.SilentMask = silent;

  std::uint8_t active = static_cast<std::uint8_t>(g_ActiveModules & present);
  int master = g_MasterModule & 7;
  if (!((active >> master) & 1)) {
    if ((present >> master) & 1) {
      active |= static_cast<std::uint8_t>(1u << master);
    } else {
      // The lowest present module serves reads; it takes part as the
      // master whether or not it was ticked.
      for (int i = 0; i < kModules; ++i)
        if ((present >> i) & 1) {
          master = i;
          break;
        }
    }
  }
  g_ActiveModules = active;
  g_MasterModule = static_cast<std::uint16_t>(master);
  g_SystemState.OkMask = active;
  g_SystemState.FailMask = static_cast<std::uint8_t>(~active);
  g_SystemState.MasterIndex = static_cast<std::uint8_t>(master);

  bool ok = runtime.ModuleControl(0xFF, kRelaysOn);
  if (active) ok = ok && runtime.ModuleControl(active, kLedGreen);
  if (active != 0xFF) ok = ok && runtime.ModuleControl(static_cast<std::uint8_t>(~active), kLedOff);
  ok = ok && runtime.ModuleControl(0xFF, kRelaysOff);

  std::uint8_t enabled = 0;
  for (int i = 0; i < kModules; ++i) {
    std::uint8_t& role = g_SystemState.ModuleRole[static_cast<std::size_t>(i)];
    if (i == master && active)
      role = kRoleMaster;
    else
      role = ((active >> i) & 1) ? kRoleActive : kRoleNotUsed;
    if (role != kRoleNotUsed) enabled |= static_cast<std::uint8_t>(1u << i);
  }
  g_SystemState.EnabledMask = enabled;
  if (platform::Ui* ui = platform::currentUi()) ui->refreshPanel();
  return ok;
}
