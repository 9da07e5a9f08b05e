// vx8 program: Program a data file into the devices (the steps the device's operation options choose).
#include <CLI/CLI.hpp>

#include <memory>

#include "apps/vx8/Commands.h"
#include "apps/vx8/DeviceOperation.h"

namespace vx8cli {

void InstallProgram(CLI::App& sub, Action& action) {
  auto o = std::make_shared<DeviceOptions>();
  AddDeviceOptions(sub, *o, Operation::Program);
  sub.callback([o, &action] { action = [o] { return RunDeviceOperation(Operation::Program, *o); }; });
}

}  // namespace vx8cli
