// vx8 read: Read the device in the master module into the buffer and optionally a file.
#include <CLI/CLI.hpp>

#include <memory>

#include "apps/vx8/Commands.h"
#include "apps/vx8/DeviceOperation.h"

namespace vx8cli {

void InstallRead(CLI::App& sub, Action& action) {
  auto o = std::make_shared<DeviceOptions>();
  AddDeviceOptions(sub, *o, Operation::Read);
  sub.callback([o, &action] { action = [o] { return RunDeviceOperation(Operation::Read, *o); }; });
}

}  // namespace vx8cli
