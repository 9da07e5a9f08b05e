#include "library/TDevPool.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "library/DeviceTables.h"
#include "library/TDevice.h"
#include "library/TFieldPrinter.h"
#include "library/TVendor.h"
#include "library/pstream.h"

namespace {

std::string withoutSpaces(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (c != ' ') out += c;
  }
  return out;
}

}  // namespace

std::string_view TDevPool::nameAt(int i) const {
  if (i < 0 || i >= count()) return {};
  std::size_t offset = rows[static_cast<std::size_t>(i)].nameOffset;
  if (offset >= names.size()) return {};
  const char* start = names.data() + offset;
  const void* end = std::memchr(start, '\0', names.size() - offset);
  std::size_t len = end ? static_cast<std::size_t>(static_cast<const char*>(end) - start) : names.size() - offset;
  return {start, len};
}

std::unique_ptr<TDevice> TDevPool::makeDevice(int i) const {
  if (i < 0 || i >= count()) return nullptr;
  const Row& r = rows[static_cast<std::size_t>(i)];
  auto d = std::make_unique<TDevice>();
  d->name = std::string(nameAt(i).substr(0, TDevice::kNameField - 1));
  d->groupCode = r.groupCode;
  d->deviceNumber = r.deviceNumber;
  d->type = static_cast<std::int16_t>(r.type);
  d->manufacturerCode = r.manufacturerCode;
  d->deviceCode = r.deviceCode;
  d->idTable = r.idTable;
  d->adapter = static_cast<std::int16_t>(r.adapter);
  d->note = r.note;
  d->spare = static_cast<std::int16_t>(r.spare);
  d->value1 = r.value1;
  d->value2 = r.value2;
  return d;
}

std::unique_ptr<TDevice> TDevPool::findByName(std::string_view name) const {
  std::string wanted = withoutSpaces(name);
  for (int i = 0; i < count(); ++i) {
    if (withoutSpaces(nameAt(i)) == wanted) return makeDevice(i);
  }
  return nullptr;
}

bool TDevPool::rowMatches(int i, std::string_view pattern, int typeFilter) const {
  if (i < 0 || i >= count()) return false;
  if (typeFilter != 0 && static_cast<std::int16_t>(rows[static_cast<std::size_t>(i)].type) != typeFilter - 1) return false;
  std::size_t at = 0;
  for (char c : nameAt(i)) {
    if (at < pattern.size() && std::toupper(static_cast<unsigned char>(c)) == static_cast<unsigned char>(pattern[at])) ++at;
  }
  return at == pattern.size();
}

bool TDevPool::hasMatch(std::string_view pattern, int typeFilter) const {
  if (pattern.empty() && typeFilter == 0) return count() > 0;
  for (int i = 0; i < count(); ++i) {
    if (rowMatches(i, pattern, typeFilter)) return true;
  }
  return false;
}

void TDevPool::collect(std::string_view pattern, int typeFilter, TDeviceCollection& out) const {
  bool all = pattern.empty() && typeFilter == 0;
  for (int i = 0; i < count(); ++i) {
    if (!all && !rowMatches(i, pattern, typeFilter)) continue;
    TDevice* d = makeDevice(i).release();
    if (all) {
      out.append(d);
    } else {
      int before = out.count();
      out.add(d);
      if (out.count() == before) delete d;  // a name already listed
    }
  }
}

void TDevPool::addDevice(const TDevice& d) {
  Row r;
  r.nameOffset = static_cast<std::uint16_t>(names.size());
  r.groupCode = d.groupCode;
  r.deviceNumber = d.deviceNumber;
  r.type = static_cast<std::uint16_t>(d.type);
  r.manufacturerCode = d.manufacturerCode;
  r.deviceCode = d.deviceCode;
  r.idTable = d.idTable;
  r.adapter = static_cast<std::uint16_t>(d.adapter);
  r.note = static_cast<std::uint16_t>(d.note);
  r.spare = static_cast<std::uint16_t>(d.spare);
  r.value1 = d.value1;
  r.value2 = d.value2;
  rows.push_back(r);
  names.insert(names.end(), d.name.begin(), d.name.end());
  names.push_back('\0');
}

void TDevPool::readFrom(ipstream& in) {
  std::uint16_t n = in.get16();
  std::uint16_t s = in.get16();
  rows.assign(n, {});
  names.clear();
  if (n == 0) return;
  auto column = [&](auto member) {
    for (auto& r : rows) r.*member = in.get16();
  };
  long offsetsAt = in.tellg();
  column(&Row::nameOffset);
  column(&Row::groupCode);
  column(&Row::deviceNumber);
  column(&Row::type);
  column(&Row::manufacturerCode);
  column(&Row::deviceCode);
  column(&Row::idTable);
  column(&Row::adapter);
  column(&Row::note);
  column(&Row::spare);
  for (auto& r : rows) r.value1 = in.get32();
  for (auto& r : rows) r.value2 = in.get32();
  names.assign(s, '\0');
  in.getBlock(names.data(), names.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    std::size_t offset = rows[i].nameOffset;
    if (offset >= names.size() || std::memchr(names.data() + offset, '\0', names.size() - offset) == nullptr) {
      in.fail(offsetsAt + static_cast<long>(2 * i),
              "name offset " + std::to_string(offset) + " of device " + std::to_string(i) + " lies outside the name pool");
    }
  }
}

void TDevPool::writeTo(opstream& out) const {
  if (rows.size() > 0xFFFF || names.size() > 0xFFFF) out.fail(out.tellp(), "device table over 65535 rows or name bytes");
  out.put16(static_cast<std::uint16_t>(rows.size()));
  out.put16(static_cast<std::uint16_t>(names.size()));
  if (rows.empty()) return;
  auto column = [&](auto member) {
    for (const auto& r : rows) out.put16(r.*member);
  };
  column(&Row::nameOffset);
  column(&Row::groupCode);
  column(&Row::deviceNumber);
  column(&Row::type);
  column(&Row::manufacturerCode);
  column(&Row::deviceCode);
  column(&Row::idTable);
  column(&Row::adapter);
  column(&Row::note);
  column(&Row::spare);
  for (const auto& r : rows) out.put32(r.value1);
  for (const auto& r : rows) out.put32(r.value2);
  out.putBlock(names.data(), names.size());
}

void TDevPool::describe(TFieldPrinter& out) const {
  out.u16("devices", static_cast<std::uint32_t>(rows.size()));
  out.u16("name pool size", static_cast<std::uint32_t>(names.size()));
  for (int i = 0; i < count(); ++i) {
    const Row& r = rows[static_cast<std::size_t>(i)];
    out.begin("row[" + std::to_string(i) + "]");
    out.field("name", std::to_string(r.nameOffset) + " " + TFieldPrinter::quote(nameAt(i)));
    out.u16("group code", r.groupCode);
    out.u16("device number", r.deviceNumber);
    out.field("type", std::to_string(static_cast<std::int16_t>(r.type)) + " (" +
                          std::string(devtables::deviceTypeName(static_cast<std::int16_t>(r.type))) + ")");
    out.hex("manufacturer code", r.manufacturerCode);
    out.hex("device code", r.deviceCode);
    out.u16("ID table", r.idTable);
    out.field("adapter", std::to_string(static_cast<std::int16_t>(r.adapter)) + " (" +
                             std::string(devtables::adapterName(static_cast<std::int16_t>(r.adapter))) + ")");
    out.field("note", std::to_string(r.note) + " (" + TFieldPrinter::quote(devtables::shortNote(r.note)) + ")");
    out.i16("spare", static_cast<std::int16_t>(r.spare));
    out.u32("value 1", r.value1);
    out.u32("value 2", r.value2);
    out.end();
  }
}
