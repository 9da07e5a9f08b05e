// vx8 verify: Verify the devices against a data file.
#include <CLI/CLI.hpp>

#include <memory>

#include "apps/vx8/Commands.h"
#include "apps/vx8/DeviceOperation.h"

namespace vx8cli {

void InstallVerify(CLI::App& sub, Action& action) {
  auto o = std::make_shared<DeviceOptions>();
  AddDeviceOptions(sub, *o, Operation::Verify);
  sub.callback([o, &action] { action = [o] { return RunDeviceOperation(Operation::Verify, *o); }; });
}

}  // namespace vx8cli
