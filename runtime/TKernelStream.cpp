// The kernel's stream form: the 486-byte header written and read as one block.
#include <span>

#include "library/TFieldPrinter.h"
#include "library/TStreamableTypes.h"
#include "library/pstream.h"
#include "runtime/TKernel.h"

void TKernel::readFrom(ipstream& in) {
  std::array<std::uint8_t, kHeaderSize> h{};
  in.getBlock(h.data(), h.size());
  setHeader(h);
}

void TKernel::writeTo(opstream& out) const { out.putBlock(header_.data(), header_.size()); }

void TKernel::describe(TFieldPrinter& out) const {
  auto field = [&](int at) { return static_cast<std::uint32_t>(header_[at] | (header_[at + 1] << 8)); };
  out.u16("parameters", field(0));
  out.u16("buffer cells", field(2));
  out.u16("pin groups", field(4));
  out.u16("pin table size", field(6));
  out.u16("functions", field(8));
  out.bytes("carried bytes", std::span<const std::uint8_t>(header_.data() + 10, 16));
  out.bytes("device parameter block", std::span<const std::uint8_t>(header_.data() + kDeviceParamsOffset, kDeviceParamsSize));
}

void registerKernelStream() { registerStreamable<TKernel>("TKernel"); }
