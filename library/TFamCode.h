#pragma once
// The family's run-time set-up for a group of devices ("M" + number): which
// stored functions to install under which kernel function numbers, the
// parameter descriptors, the device parameter block and the configuration
// set.
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "library/TObject.h"

class TFamCode : public TObject, public TStreamable {
 public:
  static constexpr std::size_t kDescriptorSize = 12;
  static constexpr std::size_t kDeviceParamsSize = 460;

  struct CodeRef {
    std::uint16_t function = 0;  // index in the kernel's function table
    std::uint16_t code = 0;      // key letter W
  };
  // A stored parameter descriptor (12 bytes, little-endian): kind at 0
  // (0 voltage, 1 time, 2 count), slot at 2, guard at 4, then the kind's
  // value fields at 8 to 11.
  using Descriptor = std::array<std::uint8_t, kDescriptorSize>;

  std::vector<CodeRef> codes;
  std::vector<Descriptor> parameters;
  std::optional<std::array<std::uint8_t, kDeviceParamsSize>> deviceParams;
  std::uint16_t configurationSet = 0;  // 0 = none

  static std::uint16_t descriptorKind(const Descriptor& d) { return static_cast<std::uint16_t>(d[0] | d[1] << 8); }
  static std::uint16_t descriptorSlot(const Descriptor& d) { return static_cast<std::uint16_t>(d[2] | d[3] << 8); }

  const char* streamName() const override { return "TFamCode"; }
  void readFrom(ipstream& in) override;
  void writeTo(opstream& out) const override;
  void describe(TFieldPrinter& out) const override;
};
