#include "engine/DeviceCommand.h"

#include "engine/ModuleScan.h"
#include "engine/SystemState.h"
#include "engine/TProgramableDevGroup.h"
#include "platform/Messages.h"

namespace {
constexpr const char* kNoAnswer = "Power on Vextor-8GX and check parallel port interface !";
}

bool PrepareDeviceCommand(bool scanModules) {
  if (!g_CurrentGroup) return false;
  if (!CheckConnection()) {
    LogMessage(3, "%s", kNoAnswer);
    return false;
  }
  if (!scanModules) return true;
  if (!ScanModules()) {
    LogMessage(3, "%s", kNoAnswer);
    return false;
  }
  // An operation on no module would end "completed" having done nothing.
  if (g_SystemState.EnabledMask == 0) {
    LogMessage(5, "No programming module found !");
    return false;
  }
  return true;
}
