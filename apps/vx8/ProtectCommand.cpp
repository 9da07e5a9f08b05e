// vx8 protect: Protect the devices' memory or program their configuration.
#include <CLI/CLI.hpp>

#include <memory>

#include "apps/vx8/Commands.h"
#include "apps/vx8/DeviceOperation.h"

namespace vx8cli {

void InstallProtect(CLI::App& sub, Action& action) {
  auto o = std::make_shared<DeviceOptions>();
  AddDeviceOptions(sub, *o, Operation::Protect);
  sub.callback([o, &action] { action = [o] { return RunDeviceOperation(Operation::Protect, *o); }; });
}

}  // namespace vx8cli
