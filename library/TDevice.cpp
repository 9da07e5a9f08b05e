#include "library/TDevice.h"

#include "library/DeviceTables.h"
#include "library/TFieldPrinter.h"
#include "library/pstream.h"

void TDevice::readFrom(ipstream& in) {
  name = in.readName(kMaxStoredName, "device name");
  groupCode = in.get16();
  deviceNumber = in.get16();
  type = in.getI16();
  manufacturerCode = in.get16();
  deviceCode = in.get16();
  idTable = in.get16();
  adapter = in.getI16();
  note = in.get16();
  spare = in.getI16();
  value1 = in.get32();
  value2 = in.get32();
}

void TDevice::writeTo(opstream& out) const {
  if (name.size() > kMaxStoredName) out.fail(out.tellp(), "device name '" + name + "' is over its limit of 27 bytes");
  out.putString(name);
  out.put16(groupCode);
  out.put16(deviceNumber);
  out.put16(static_cast<std::uint16_t>(type));
  out.put16(manufacturerCode);
  out.put16(deviceCode);
  out.put16(idTable);
  out.put16(static_cast<std::uint16_t>(adapter));
  out.put16(static_cast<std::uint16_t>(note));
  out.put16(static_cast<std::uint16_t>(spare));
  out.put32(value1);
  out.put32(value2);
}

void TDevice::describe(TFieldPrinter& out) const {
  out.text("name", name);
  out.u16("group code", groupCode);
  out.u16("device number", deviceNumber);
  out.field("type", std::to_string(type) + " (" + std::string(devtables::deviceTypeName(type)) + ")");
  out.hex("manufacturer code", manufacturerCode);
  out.hex("device code", deviceCode);
  out.u16("ID table", idTable);
  out.field("adapter", std::to_string(adapter) + " (" + std::string(devtables::adapterName(adapter)) + ")");
  out.field("note", std::to_string(note) + " (" + TFieldPrinter::quote(devtables::shortNote(static_cast<int>(note))) + ")");
  out.i32("spare", spare);
  out.u32("value 1", value1);
  out.u32("value 2", value2);
}
