// The scenario parser: any text is a scenario or a "line N: …" message;
// the machines of an accepted scenario are built.
#include <cstdint>
#include <string>

#include "emulator/Scenario.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  emu::Scenario scenario;
  std::string error;
  if (!emu::parseScenario(text, scenario, error)) return 0;
  // Building is the costly part; a handful of machines shows the faults.
  for (std::size_t i = 0; i < scenario.machines.size() && i < 4; ++i) (void)emu::buildMachine(scenario.machines[i]);
  return 0;
}
