#include "engine/ModuleScan.h"

#include <array>
#include <cstdint>

#include "engine/SystemState.h"
#include "engine/TProgramableDevGroup.h"
#include "platform/Ui.h"

namespace {

constexpr std::uint8_t kRelaysOn = 0xC7, kRelaysOff = 0xCF, kLedGreen = 0xC9, kLedOff = 0xC0;

}  // namespace

bool ScanModules() {
  if (!g_CurrentGroup) return false;
  TFamilyRuntime& runtime = g_CurrentGroup->Runtime();
  std::array<std::uint8_t, kModules> status{};
  // A failed read changes nothing: the operator's choice of modules must not
  // be lost to a programmer that is switched off; the command does not run.
  if (!runtime.ReadPowerStatus(status)) return false;
  std::uint8_t present = 0;
  for (int i = 0; i < kModules; ++i)
    if ((status[static_cast<std::size_t>(i)] & 0x0F) == 9) present |= static_cast<std::uint8_t>(1u << i);
  g_SystemState.PresentMask = present;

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
