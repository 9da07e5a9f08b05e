#pragma once
#include <array>
#include <cstdint>

// The module's pin electronics as tables: DAC calibration (code <-> voltage),
// the DAC connection matrix, the ground switches and the logic-level classes.
// These are the hardware's own numbers; the program carries its copy of the
// same tables in its pin layer, the emulator keeps this one independently.
namespace emu::electrical {

constexpr int kPositions = 48;
constexpr int kChannels = 4;

// DAC code of a voltage in 10 mV units on a channel (row 0 for channel 0,
// row 1 for the others).
int dacCodeFor(int v10mV, int channel);
// The voltage (millivolts) a DAC channel puts out for a code: the lowest
// voltage whose calibrated code is `code` (interpolated where no voltage maps
// to the code exactly).
int dacMillivolts(int channel, int code);

// The matrix code that connects socket position q to channel c (0 = none).
int matrixCode(int channel, int position);
// Decodes a matrix code (even, 2..0x44): channel and position; false if the
// code names no switch.
bool decodeMatrixCode(int code, int& channel, int& position);

// Ground switch code of a position (255 = none); position of a ground code
// (-1 = none).
int groundCode(int position);
int groundPosition(int code);

// Logic-level class (high nibble of command 0x15): the level pin drivers put
// out for a 1, and the comparator threshold for pin-state reads.
struct LevelClass {
  int driveMv;
  int thresholdMv;
};
LevelClass levelClass(int cls);

}  // namespace emu::electrical
