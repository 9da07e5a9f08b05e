#include "library/TPinCode.h"

#include "library/TFieldPrinter.h"
#include "library/pstream.h"

void TPinCode::readFrom(ipstream& in) {
  packagePins = in.getByte();
  devicePins = in.getByte();
  long at = in.tellg();
  auto g = static_cast<std::int8_t>(in.getByte());
  auto m = static_cast<std::int8_t>(in.getByte());
  if (g < 0 || m < 0) in.fail(at, "negative pin group or assignment count");
  groups.assign(static_cast<std::size_t>(g), {});
  for (auto& group : groups) {
    group.index = in.get16();
    std::uint16_t k = in.get16();
    group.pins.assign(k, 0);
    in.getBlock(group.pins.data(), k);
  }
  assignments.assign(static_cast<std::size_t>(m), {});
  for (auto& a : assignments) {
    a.variable = in.get16();
    a.pin = in.get16();
  }
}

void TPinCode::writeTo(opstream& out) const {
  if (groups.size() > 127 || assignments.size() > 127) out.fail(out.tellp(), "more than 127 pin groups or assignments");
  out.putByte(packagePins);
  out.putByte(devicePins);
  out.putByte(static_cast<std::uint8_t>(groups.size()));
  out.putByte(static_cast<std::uint8_t>(assignments.size()));
  for (const auto& group : groups) {
    out.put16(group.index);
    out.put16(static_cast<std::uint16_t>(group.pins.size()));
    out.putBlock(group.pins.data(), group.pins.size());
  }
  for (const auto& a : assignments) {
    out.put16(a.variable);
    out.put16(a.pin);
  }
}

void TPinCode::describe(TFieldPrinter& out) const {
  out.u8("package pins", packagePins);
  out.u8("device pins", devicePins);
  out.i16("pin groups", static_cast<std::int32_t>(groups.size()));
  out.i16("pin assignments", static_cast<std::int32_t>(assignments.size()));
  for (std::size_t i = 0; i < groups.size(); ++i) {
    out.begin("group[" + std::to_string(i) + "]");
    out.u16("index", groups[i].index);
    out.bytes("pins", groups[i].pins);
    out.end();
  }
  for (std::size_t i = 0; i < assignments.size(); ++i) {
    out.field("assignment[" + std::to_string(i) + "]",
              "variable " + std::to_string(assignments[i].variable) + ", pin " + std::to_string(assignments[i].pin));
  }
}
