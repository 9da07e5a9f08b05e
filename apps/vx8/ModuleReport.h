#pragma once
// The end of a device command: one result per module from the module
// states the operation left, with what the log said about a failure (the
// phase and the device address), and the total.
#include <array>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>

#include "engine/ModuleFailures.h"

struct OperationOutcome;

namespace vx8cli {

struct ModuleCounts {
  int passed = 0;
  int failed = 0;  // failed or over-current
  int idle = 0;
  int notUsed = 0;
  int noDevice = 0;
  int absent = 0;   // no module in the slot at the module scan
  int noAnswer = 0; // the module did not answer the module scan
  int notRun = 0;   // the operation stopped on its own error before it ended on the module
  int aborted = 0;  // the operator stopped it (or a transfer timed out) while the module was working
};

class ModuleReport {
 public:
  ModuleReport(bool json, std::ostream& out) : m_Json(json), m_Out(out) {}

  // Every log line of the operation passes here: a module's error line
  // names the phase, the mismatch lines before it the device address.
  void Observe(std::string_view text);

  // One line (or JSON event) per module from the module states an
  // operation left, the modules present at its module scan and how it
  // ended; the counts. A module is passed only when the operation ran to
  // its end on it.
  // `silent`: the modules that did not answer the scan.
  ModuleCounts Report(const std::array<std::uint8_t, 8>& states, std::uint8_t present, std::uint8_t silent,
                      const OperationOutcome& outcome);
  // `completed`: the operation ran to its end (a group that stopped on an
  // error of its own leaves the modules' states as they were).
  void Summary(const char* operation, const ModuleCounts& counts, bool completed, int status);

  // What the engine recorded of each module's failure (phase, address):
  // the part of a failure the log lines did not name is taken from it. Set
  // before anything else runs on the modules (the read-back of --out).
  void Recorded(const std::array<ModuleFailure, 8>& failures) { m_Recorded = failures; }

  // What the log said about module i's failure ("" when nothing).
  std::string Detail(int module) const;

 private:
  bool m_Json;
  std::ostream& m_Out;
  std::array<std::string, 8> m_Phase;
  std::array<std::string, 8> m_Address;
  std::string m_LastAddress;
  std::array<ModuleFailure, 8> m_Recorded{};
  bool m_IdMismatch = false;  // the ID lines that follow name the modules' codes
};

}  // namespace vx8cli
