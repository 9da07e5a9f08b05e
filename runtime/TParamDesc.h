#pragma once
// Run-time parameter descriptors: a family's voltages, times and counts,
// turned into the numbers the kernel sends (DAC codes, delays, counts).
#include <cstdint>
#include <span>

enum class ParamKind : std::int32_t { Voltage = 0, Time = 1, Count = 2 };

struct TParamDesc {
  std::int32_t kind = 0;
  std::uint16_t slot = 0;
  std::int32_t guard = 0;
  std::int16_t voltage = 0;     // kind 0: units of 10 mV
  std::uint16_t channel = 0;    // kind 0: DAC channel 0-3 (also picks the calibration row)
  std::int16_t codeOffset = 0;  // kind 0: added to the DAC code
  std::uint16_t timeUnit = 0;   // kind 1: 0 → ×1, 1 → ×100, 2 → ×100000
  std::uint32_t timeValue = 0;  // kind 1
  std::uint32_t count = 0;      // kind 2
  std::uint32_t value = 0;      // computed by computeParameterValue

  // Builds the run-time form of a 12-byte stored descriptor (little-endian).
  static TParamDesc fromStored(std::span<const std::uint8_t, 12> stored);
  // The 12-byte stored form (the inverse of fromStored for the fields a kind uses).
  void toStored(std::span<std::uint8_t, 12> stored) const;
};

inline constexpr int kCalibrationEntries = 36;

// The DAC code (0-255) for a voltage in units of 10 mV on a channel
// (channel 0 uses calibration row 0, every other channel row 1).
int dacCodeFor(int voltage, int channel);

// Computes the run-time value of a descriptor, stores it in the descriptor
// and returns it.
std::uint32_t computeParameterValue(TParamDesc& desc);

// The set-DAC instruction hands its voltage through single-precision volts
// and truncates: 330 (3.30 V) becomes 329, 500 stays 500.
int voltageThroughFloat(int voltage);
