// vx8 blank: Blank check the devices on the modules taking part.
#include <CLI/CLI.hpp>

#include <memory>

#include "apps/vx8/Commands.h"
#include "apps/vx8/DeviceOperation.h"

namespace vx8cli {

void InstallBlank(CLI::App& sub, Action& action) {
  auto o = std::make_shared<DeviceOptions>();
  AddDeviceOptions(sub, *o, Operation::BlankCheck);
  sub.callback([o, &action] { action = [o] { return RunDeviceOperation(Operation::BlankCheck, *o); }; });
}

}  // namespace vx8cli
