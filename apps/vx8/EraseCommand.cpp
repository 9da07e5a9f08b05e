// vx8 erase: Erase the devices.
#include <CLI/CLI.hpp>

#include <memory>

#include "apps/vx8/Commands.h"
#include "apps/vx8/DeviceOperation.h"

namespace vx8cli {

void InstallErase(CLI::App& sub, Action& action) {
  // The options are shared with the deferred action, so the parsed values outlive parsing. The
  // erase itself runs only when the action is called.
  auto o = std::make_shared<DeviceOptions>();
  AddDeviceOptions(sub, *o, Operation::Erase);
  sub.callback([o, &action] { action = [o] { return RunDeviceOperation(Operation::Erase, *o); }; });
}

}  // namespace vx8cli
