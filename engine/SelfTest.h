#pragma once
// The programmer's self test and the Hardware Reset command: the tests of
// the controller (RAM, BIOS, EEPROM) and of the pin electronics of all
// eight modules (ID check, TTL levels, the four DAC channels, the ground
// switches, the diode levels), sent through the driver with the pin layer's
// codes; a report file in the user folder. The window and vx8 both run it
// from here.
#include <cstdint>
#include <span>
#include <string>

#include "driver/SelfTestState.h"

namespace selftest {

// One run of the test sequence on g_Driver; `logicImage` is the module
// logic image sent before the module tests. The result of the final step
// (1 when every test ran and the end command was taken).
int RunSequence(State& state, std::span<const std::uint8_t> logicImage, View* view);

struct Outcome {
  bool ran = false;        // the programmer answered and the tests ran
  int result = 0;          // RunSequence's result of the last run
  State state;
  std::string reportPath;  // empty when the report could not be written
  std::string reportText;
};

// The Self Test command: the connection re-check (asking to retry when
// `askRetry`), the report name from the machine's serial record, the run
// (and the dialog's repeats), the report file and its copy in the log.
Outcome RunSelfTest(View* view, bool askRetry);

// The Hardware Reset command: the connection re-check, then the
// programmer's reset; without an answer the log says so.
void RunHardwareReset();

}  // namespace selftest
