#include "library/TDev.h"

#include "library/LibraryKeys.h"
#include "library/TFieldPrinter.h"
#include "library/TResourceFile.h"
#include "library/TWaveCode.h"
#include "library/pstream.h"

namespace {

// Fetches a record a device names; a missing key means a damaged family file.
template <class T>
std::unique_ptr<T> fetchNamed(TResourceFile& file, const std::string& key, const char* what) {
  std::unique_ptr<T> record = file.fetchAs<T>(key);
  if (!record) {
    throw StreamError(file.fileName(), key, 0, std::string(what) + " '" + key + "' named by the device record is missing (damaged family file)");
  }
  return record;
}

void describeNumber(TFieldPrinter& out, const char* name, std::uint16_t n, const std::string& key) {
  out.field(name, std::to_string(n) + " (key " + key + ")");
}

}  // namespace

// ---- TDev

void TDev::dispose() {
  familyCode.reset();
  pinCode.reset();
}

void TDev::linkResources(TResourceFile& file, TDevLinkTarget& target) {
  auto pins = fetchNamed<TPinCode>(file, libkeys::pinCode(pinCodeNumber), "pin code");
  auto fam = fetchNamed<TFamCode>(file, libkeys::familyCode(familyCodeNumber), "family code");
  // Every function is fetched before anything reaches the runtime, so a
  // damaged file leaves the kernel untouched.
  std::vector<std::unique_ptr<TWaveCode>> functions;
  for (const auto& ref : fam->codes) {
    functions.push_back(fetchNamed<TWaveCode>(file, libkeys::waveCode(ref.code), "family function"));
  }
  target.placePins(*pins);
  for (const auto& d : fam->parameters) target.enterParameter(d);
  for (std::size_t i = 0; i < functions.size(); ++i) target.installFunction(fam->codes[i].function, *functions[i]);
  if (fam->deviceParams) target.setDeviceParams(*fam->deviceParams);
  if (fam->configurationSet != 0) target.selectConfigurationSet(fam->configurationSet);
  pinCode = std::move(pins);
  familyCode = std::move(fam);
}

void TDev::readFrom(ipstream& in) {
  familyCodeNumber = in.get16();
  pinCodeNumber = in.get16();
  option = in.getByte();
}

void TDev::writeTo(opstream& out) const {
  out.put16(familyCodeNumber);
  out.put16(pinCodeNumber);
  out.putByte(option);
}

void TDev::describe(TFieldPrinter& out) const {
  describeNumber(out, "family code", familyCodeNumber, libkeys::familyCode(familyCodeNumber));
  describeNumber(out, "pin code", pinCodeNumber, libkeys::pinCode(pinCodeNumber));
  out.u8("device option", option);
}

// ---- memory layout

void TMemLayout::read(ipstream& in) {
  size = in.get32();
  width = in.get16();
  sectorTable1 = in.get32();
  sectorTable2 = in.get32();
  bufferSize = in.get32();
}

void TMemLayout::write(opstream& out) const {
  out.put32(size);
  out.put16(width);
  out.put32(sectorTable1);
  out.put32(sectorTable2);
  out.put32(bufferSize);
}

void TMemLayout::describe(TFieldPrinter& out) const {
  out.u32("size in words", size);
  out.u16("data width", width);
  out.hex("sector table 1", sectorTable1);
  out.hex("sector table 2", sectorTable2);
  out.u32("buffer size", bufferSize);
}

// ---- derived records

void TMemDev::readFrom(ipstream& in) {
  TDev::readFrom(in);
  mem.read(in);
}
void TMemDev::writeTo(opstream& out) const {
  TDev::writeTo(out);
  mem.write(out);
}
void TMemDev::describe(TFieldPrinter& out) const {
  TDev::describe(out);
  mem.describe(out);
}

void TDblBufMemDev::readFrom(ipstream& in) {
  TMemDev::readFrom(in);
  value32 = in.get32();
  value16 = in.get16();
}
void TDblBufMemDev::writeTo(opstream& out) const {
  TMemDev::writeTo(out);
  out.put32(value32);
  out.put16(value16);
}
void TDblBufMemDev::describe(TFieldPrinter& out) const {
  TMemDev::describe(out);
  out.u32("value (32-bit)", value32);
  out.u16("value (16-bit)", value16);
}

void TAddTabMemDev::readFrom(ipstream& in) {
  TMemDev::readFrom(in);
  addressMap = in.get16();
}
void TAddTabMemDev::writeTo(opstream& out) const {
  TMemDev::writeTo(out);
  out.put16(addressMap);
}
void TAddTabMemDev::describe(TFieldPrinter& out) const {
  TMemDev::describe(out);
  out.u16("address map", addressMap);
}

void TExtraLoopDev::readFrom(ipstream& in) {
  TMemDev::readFrom(in);
  value32a = in.get32();
  value32b = in.get32();
  value16 = in.get16();
}
void TExtraLoopDev::writeTo(opstream& out) const {
  TMemDev::writeTo(out);
  out.put32(value32a);
  out.put32(value32b);
  out.put16(value16);
}
void TExtraLoopDev::describe(TFieldPrinter& out) const {
  TMemDev::describe(out);
  out.u32("first value (32-bit)", value32a);
  out.u32("second value (32-bit)", value32b);
  out.u16("value (16-bit)", value16);
}

void TMemDevTest::readFrom(ipstream& in) {
  TDev::readFrom(in);
  testOption = in.getByte();
  mem.read(in);
}
void TMemDevTest::writeTo(opstream& out) const {
  TDev::writeTo(out);
  out.putByte(testOption);
  mem.write(out);
}
void TMemDevTest::describe(TFieldPrinter& out) const {
  TDev::describe(out);
  out.u8("test option", testOption);
  mem.describe(out);
}

void TPofDev::dispose() {
  TDev::dispose();
  logicDevice.reset();
}

void TPofDev::linkResources(TResourceFile& file, TDevLinkTarget& target) {
  std::string key = libkeys::logicDevice(logicDeviceNumber);
  std::unique_ptr<TStreamable> logic(file.fetch(key));
  if (!logic) {
    throw StreamError(file.fileName(), key, 0, "logic device '" + key + "' named by the device record is missing (damaged family file)");
  }
  TDev::linkResources(file, target);
  logicDevice = std::move(logic);
}

void TPofDev::readFrom(ipstream& in) {
  TDev::readFrom(in);
  logicDeviceNumber = in.get16();
}
void TPofDev::writeTo(opstream& out) const {
  TDev::writeTo(out);
  out.put16(logicDeviceNumber);
}
void TPofDev::describe(TFieldPrinter& out) const {
  TDev::describe(out);
  describeNumber(out, "logic device", logicDeviceNumber, libkeys::logicDevice(logicDeviceNumber));
}
