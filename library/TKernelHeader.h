#pragma once
// The stream form of the kernel record ("Kernel"): one raw 486-byte header
// block under the stream name "TKernel". This class holds just the header,
// for tools that write and print family files without a runtime; the
// runtime's kernel registers its own class under the same name first, and
// registerKernelHeaderStream() then has no effect.
#include <array>
#include <cstdint>

#include "library/TObject.h"

class TKernelHeader : public TObject, public TStreamable {
 public:
  static constexpr std::size_t kSize = 486;
  static constexpr std::size_t kDeviceParamsOffset = 26;
  static constexpr std::size_t kDeviceParamsSize = 460;

  std::array<std::uint8_t, kSize> header{};

  std::uint16_t field(int index) const;  // 16-bit field at offset 2 * index
  void setField(int index, std::uint16_t v);
  std::uint16_t parameterCount() const { return field(0); }
  std::uint16_t cellCount() const { return field(1); }
  std::uint16_t pinGroupCount() const { return field(2); }
  std::uint16_t pinTableSize() const { return field(3); }
  std::uint16_t functionCount() const { return field(4); }

  const char* streamName() const override { return "TKernel"; }
  void readFrom(ipstream& in) override;
  void writeTo(opstream& out) const override;
  void describe(TFieldPrinter& out) const override;
};

// Registers TKernelHeader under "TKernel" unless a kernel class is there.
void registerKernelHeaderStream();
