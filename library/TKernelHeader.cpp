#include "library/TKernelHeader.h"

#include <span>

#include "library/TFieldPrinter.h"
#include "library/TStreamableTypes.h"
#include "library/pstream.h"

std::uint16_t TKernelHeader::field(int index) const {
  auto i = static_cast<std::size_t>(index) * 2;
  return static_cast<std::uint16_t>(header[i] | header[i + 1] << 8);
}

void TKernelHeader::setField(int index, std::uint16_t v) {
  auto i = static_cast<std::size_t>(index) * 2;
  header[i] = static_cast<std::uint8_t>(v);
  header[i + 1] = static_cast<std::uint8_t>(v >> 8);
}

void TKernelHeader::readFrom(ipstream& in) { in.getBlock(header.data(), header.size()); }

void TKernelHeader::writeTo(opstream& out) const { out.putBlock(header.data(), header.size()); }

void TKernelHeader::describe(TFieldPrinter& out) const {
  out.u16("parameters", parameterCount());
  out.u16("buffer cells", cellCount());
  out.u16("pin groups", pinGroupCount());
  out.u16("pin table size", pinTableSize());
  out.u16("functions", functionCount());
  out.bytes("carried bytes", std::span<const std::uint8_t>(header.data() + 10, 16));
  out.bytes("device parameter block", std::span<const std::uint8_t>(header.data() + kDeviceParamsOffset, kDeviceParamsSize));
}

void registerKernelHeaderStream() { registerStreamable<TKernelHeader>("TKernel"); }
