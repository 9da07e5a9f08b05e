#pragma once
// Device records of a family file ("D" + device number). Every class reads
// its base part first. Besides the stored fields a record holds the family
// code and pin code it names, fetched by linkResources() and owned by it.
#include <array>
#include <cstdint>
#include <memory>
#include <span>

#include "library/TFamCode.h"
#include "library/TObject.h"
#include "library/TPinCode.h"

class TResourceFile;
class TWaveCode;

// What linking a device does to the runtime: the kernel side implements it
// (the default does nothing, which is what the library tool needs).
class TDevLinkTarget {
 public:
  virtual ~TDevLinkTarget() = default;
  virtual void placePins(const TPinCode& /*pins*/) {}
  virtual void enterParameter(std::span<const std::uint8_t, TFamCode::kDescriptorSize> /*descriptor*/) {}
  virtual void installFunction(std::uint16_t /*number*/, const TWaveCode& /*code*/) {}
  virtual void setDeviceParams(std::span<const std::uint8_t, TFamCode::kDeviceParamsSize> /*block*/) {}
  virtual void selectConfigurationSet(std::uint16_t /*number*/) {}
};

class TDev : public TObject, public TStreamable {
 public:
  std::uint16_t familyCodeNumber = 0;  // key letter M
  std::uint16_t pinCodeNumber = 0;     // key letter P
  std::uint8_t option = 0;             // handed to the operation group

  // Run-time links (owned).
  std::unique_ptr<TFamCode> familyCode;
  std::unique_ptr<TPinCode> pinCode;

  void dispose() override;
  // Fetches P + pin-code number (placing the pins), M + family-code number
  // (entering its parameters, installing its W functions, copying its
  // device parameter block, selecting its configuration set), and what a
  // derived class needs. A missing or unreadable record throws StreamError
  // naming the file and the missing key; the record is then left unlinked.
  virtual void linkResources(TResourceFile& file, TDevLinkTarget& target);

  const char* streamName() const override { return "TDev"; }
  void readFrom(ipstream& in) override;
  void writeTo(opstream& out) const override;
  void describe(TFieldPrinter& out) const override;
};

// Memory layout shared by the memory devices.
struct TMemLayout {
  std::uint32_t size = 0;          // in words
  std::uint16_t width = 0;         // bits
  std::uint32_t sectorTable1 = 0;  // >= 0x60000000 names a compiled-in table
  std::uint32_t sectorTable2 = 0;
  std::uint32_t bufferSize = 0;  // bytes
  void read(ipstream& in);
  void write(opstream& out) const;
  void describe(TFieldPrinter& out) const;
};

class TMemDev : public TDev {
 public:
  TMemLayout mem;
  const char* streamName() const override { return "TMemDev"; }
  void readFrom(ipstream& in) override;
  void writeTo(opstream& out) const override;
  void describe(TFieldPrinter& out) const override;
};

class TDblBufMemDev : public TMemDev {
 public:
  std::uint32_t value32 = 0;
  std::uint16_t value16 = 0;
  const char* streamName() const override { return "TDblBufMemDev"; }
  void readFrom(ipstream& in) override;
  void writeTo(opstream& out) const override;
  void describe(TFieldPrinter& out) const override;
};

class TAddTabMemDev : public TMemDev {
 public:
  std::uint16_t addressMap = 0;  // the compiled-in address map walked by the address-table groups
  const char* streamName() const override { return "TAddTabMemDev"; }
  void readFrom(ipstream& in) override;
  void writeTo(opstream& out) const override;
  void describe(TFieldPrinter& out) const override;
};

class TExtraLoopDev : public TMemDev {
 public:
  // Stored as the two 32-bit values, then the 16-bit one.
  std::uint16_t value16 = 0;
  std::uint32_t value32a = 0;
  std::uint32_t value32b = 0;
  const char* streamName() const override { return "TExtraLoopDev"; }
  void readFrom(ipstream& in) override;
  void writeTo(opstream& out) const override;
  void describe(TFieldPrinter& out) const override;
};

class TMemDevTest : public TDev {
 public:
  std::uint8_t testOption = 0;
  TMemLayout mem;
  const char* streamName() const override { return "TMemDevTest"; }
  void readFrom(ipstream& in) override;
  void writeTo(opstream& out) const override;
  void describe(TFieldPrinter& out) const override;
};

class TPofDev : public TDev {
 public:
  std::uint16_t logicDeviceNumber = 0;  // key letter A
  std::unique_ptr<TStreamable> logicDevice;
  void dispose() override;
  void linkResources(TResourceFile& file, TDevLinkTarget& target) override;
  const char* streamName() const override { return "TPofDev"; }
  void readFrom(ipstream& in) override;
  void writeTo(opstream& out) const override;
  void describe(TFieldPrinter& out) const override;
};
