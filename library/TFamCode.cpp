#include "library/TFamCode.h"

#include <cstdio>

#include "library/LibraryKeys.h"
#include "library/TFieldPrinter.h"
#include "library/pstream.h"

void TFamCode::readFrom(ipstream& in) {
  long at = in.tellg();
  std::int16_t w = in.getI16();
  std::int16_t p = in.getI16();
  if (w < 0 || p < 0) in.fail(at, "negative code reference or parameter count");
  codes.assign(static_cast<std::size_t>(w), {});
  for (auto& c : codes) {
    c.function = in.get16();
    c.code = in.get16();
  }
  parameters.assign(static_cast<std::size_t>(p), {});
  for (auto& d : parameters) in.getBlock(d.data(), d.size());
  std::uint16_t flag = in.get16();
  deviceParams.reset();
  if (flag != 0) {
    deviceParams.emplace();
    in.getBlock(deviceParams->data(), deviceParams->size());
  }
  configurationSet = in.get16();
}

void TFamCode::writeTo(opstream& out) const {
  if (codes.size() > 0x7FFF || parameters.size() > 0x7FFF) out.fail(out.tellp(), "too many code references or parameters");
  out.put16(static_cast<std::uint16_t>(codes.size()));
  out.put16(static_cast<std::uint16_t>(parameters.size()));
  for (const auto& c : codes) {
    out.put16(c.function);
    out.put16(c.code);
  }
  for (const auto& d : parameters) out.putBlock(d.data(), d.size());
  out.put16(deviceParams ? 1 : 0);
  if (deviceParams) out.putBlock(deviceParams->data(), deviceParams->size());
  out.put16(configurationSet);
}

namespace {

std::string describeDescriptor(const TFamCode::Descriptor& d) {
  auto u16 = [&](int o) { return static_cast<unsigned>(d[o] | d[o + 1] << 8); };
  unsigned kind = u16(0);
  char buf[160];
  switch (kind) {
    case 0:
      std::snprintf(buf, sizeof buf, "voltage: slot %u, guard %u, %u x 10 mV, table selector %u, code offset %u", u16(2),
                    u16(4), u16(8), d[10], d[11]);
      break;
    case 1:
      std::snprintf(buf, sizeof buf, "time: slot %u, guard %u, unit index %u, value %u", u16(2), u16(4), u16(8), u16(10));
      break;
    case 2:
      std::snprintf(buf, sizeof buf, "count: slot %u, guard %u, count %u", u16(2), u16(4), u16(8) | u16(10) << 16);
      break;
    default:
      std::snprintf(buf, sizeof buf, "kind %u: slot %u, guard %u", kind, u16(2), u16(4));
  }
  std::string s = buf;
  s += " [";
  for (std::size_t i = 0; i < d.size(); ++i) {
    std::snprintf(buf, sizeof buf, i ? " %02x" : "%02x", d[i]);
    s += buf;
  }
  return s + "]";
}

}  // namespace

void TFamCode::describe(TFieldPrinter& out) const {
  out.i16("code references", static_cast<std::int32_t>(codes.size()));
  out.i16("parameters", static_cast<std::int32_t>(parameters.size()));
  for (std::size_t i = 0; i < codes.size(); ++i) {
    out.field("code[" + std::to_string(i) + "]",
              "function " + std::to_string(codes[i].function) + ", code record " + std::to_string(codes[i].code) + " (key " + libkeys::waveCode(codes[i].code) + ")");
  }
  for (std::size_t i = 0; i < parameters.size(); ++i) {
    out.field("parameter[" + std::to_string(i) + "]", describeDescriptor(parameters[i]));
  }
  out.u16("device parameter block flag", deviceParams ? 1 : 0);
  if (deviceParams) out.bytes("device parameter block", *deviceParams);
  out.u16("configuration set", configurationSet);
}
