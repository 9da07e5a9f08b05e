#include "runtime/TParamDesc.h"

#include <algorithm>
#include <array>

namespace {

constexpr std::array<std::array<std::uint8_t, kCalibrationEntries>, 2> kBase = {{
    {51, 65, 68, 79, 90, 95, 105, 119, 133, 146, 157, 171, 184, 198, 212, 227, 241, 255,
     255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255},
    {64, 64, 64, 64, 64, 64, 70, 78, 85, 94, 102, 109, 118, 125, 134, 141, 148, 156,
     164, 171, 178, 186, 193, 200, 212, 219, 225, 229, 237, 244, 251, 255, 255, 255, 255, 255},
}};

constexpr std::array<std::array<std::uint8_t, kCalibrationEntries>, 2> kSlope = {{
    {37, 167, 46, 45, 50, 50, 36, 38, 38, 45, 36, 38, 36, 36, 33, 36, 56, 255,
     255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255},
    {255, 255, 255, 255, 255, 83, 63, 72, 56, 63, 72, 56, 72, 56, 72, 72, 63, 63,
     72, 72, 63, 72, 72, 42, 72, 83, 125, 63, 72, 72, 72, 255, 255, 255, 255, 255},
}};

std::uint16_t le16(std::span<const std::uint8_t, 12> s, int at) {
  return static_cast<std::uint16_t>(s[at] | (s[at + 1] << 8));
}

void put16(std::span<std::uint8_t, 12> s, int at, std::uint32_t v) {
  s[at] = static_cast<std::uint8_t>(v);
  s[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

}  // namespace

TParamDesc TParamDesc::fromStored(std::span<const std::uint8_t, 12> s) {
  TParamDesc d;
  d.kind = static_cast<std::int16_t>(le16(s, 0));
  d.slot = le16(s, 2);
  d.guard = static_cast<std::int16_t>(le16(s, 4));
  switch (d.kind) {
    case 0:
      d.voltage = static_cast<std::int16_t>(le16(s, 8));
      d.channel = static_cast<std::uint16_t>(static_cast<std::int8_t>(s[10]));
      d.codeOffset = static_cast<std::int8_t>(s[11]);
      break;
    case 1:
      d.timeUnit = le16(s, 8);
      d.timeValue = le16(s, 10);
      break;
    default:
      d.count = static_cast<std::uint32_t>(le16(s, 8)) | (static_cast<std::uint32_t>(le16(s, 10)) << 16);
      break;
  }
  return d;
}

void TParamDesc::toStored(std::span<std::uint8_t, 12> s) const {
  std::fill(s.begin(), s.end(), 0);
  put16(s, 0, static_cast<std::uint32_t>(kind));
  put16(s, 2, slot);
  put16(s, 4, static_cast<std::uint32_t>(guard));
  switch (kind) {
    case 0:
      put16(s, 8, static_cast<std::uint16_t>(voltage));
      s[10] = static_cast<std::uint8_t>(channel);
      s[11] = static_cast<std::uint8_t>(codeOffset);
      break;
    case 1:
      put16(s, 8, timeUnit);
      put16(s, 10, timeValue);
      break;
    default:
      put16(s, 8, count & 0xFFFF);
      put16(s, 10, count >> 16);
      break;
  }
}

int dacCodeFor(int voltage, int channel) {
  const int row = channel == 0 ? 0 : 1;
  if (voltage == 0) return kBase[row][0];
  // A negative voltage has no calibration entry; it is driven as 0 V.
  if (voltage < 0) return kBase[row][0];
  const int i = std::min(voltage / 50, kCalibrationEntries - 1);
  const int s = kSlope[row][i];
  const int code = kBase[row][i] + (10 * (voltage % 50) + s / 2) / s;
  return std::min(code, 255);
}

std::uint32_t computeParameterValue(TParamDesc& d) {
  switch (d.kind) {
    case 0:
      d.value = static_cast<std::uint32_t>(dacCodeFor(d.voltage, d.channel) + d.codeOffset);
      break;
    case 1: {
      static constexpr std::uint32_t kFactor[] = {1, 100, 100000};
      const std::uint32_t factor = d.timeUnit < 3 ? kFactor[d.timeUnit] : 1;
      d.value = (d.timeValue == 0 ? 1 : d.timeValue) * factor;
      break;
    }
    default:
      d.value = (d.count == 0 && d.guard != 0) ? 1 : d.count;
      break;
  }
  return d.value;
}

int voltageThroughFloat(int voltage) {
  const float volts = static_cast<float>(voltage / 100.0);
  return static_cast<int>(static_cast<double>(volts) * 100.0);
}
