#include "engine/ModuleFailures.h"

std::array<ModuleFailure, 8> g_ModuleFailures;

namespace {
std::string g_Phase;
}

void ClearModuleFailures() {
  g_ModuleFailures = {};
  g_Phase.clear();
}

void SetCurrentPhase(std::string phase) {
  // "Programming ....." → "Programming"
  while (!phase.empty() && (phase.back() == '.' || phase.back() == ' ')) phase.pop_back();
  g_Phase = std::move(phase);
}

const std::string& CurrentPhase() { return g_Phase; }

void NoteModuleFailure(std::uint8_t mask, std::optional<std::uint32_t> address, const std::string& phase) {
  for (int i = 0; i < 8; ++i) {
    if (!((mask >> i) & 1)) continue;
    ModuleFailure& f = g_ModuleFailures[static_cast<std::size_t>(i)];
    if (f.failed) continue;
    f.failed = true;
    f.phase = phase.empty() ? g_Phase : phase;
    f.address = address;
  }
}
