#pragma once
// Where each module failed in the current operation: the phase that was
// running and, when the failure names one, the device address. The first
// failure of a module is the one kept; the production log and the
// front ends' per-socket lines read it after the operation.
#include <array>
#include <cstdint>
#include <optional>
#include <string>

struct ModuleFailure {
  bool failed = false;
  std::string phase;                     // e.g. "Programming", "Verifying", "Power On"
  std::optional<std::uint32_t> address;  // device word address, when known
};

extern std::array<ModuleFailure, 8> g_ModuleFailures;

// Forgets the failures (an operation begins).
void ClearModuleFailures();
// The phase now running; failures without a phase of their own take it.
void SetCurrentPhase(std::string phase);
const std::string& CurrentPhase();
// Notes a failure of the modules of `mask` (only those without one yet).
void NoteModuleFailure(std::uint8_t mask, std::optional<std::uint32_t> address = std::nullopt,
                       const std::string& phase = {});
