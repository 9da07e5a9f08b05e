#pragma once
// One family function in stored form ("W" + number): kind 0 is compact
// source code that the runtime translates into kernel instructions; any
// other kind (4 in practice) is module code kept as it is.
#include <cstdint>
#include <vector>

#include "library/TObject.h"

class TWaveCode : public TObject, public TStreamable {
 public:
  enum Kind : std::int16_t { kSourceCode = 0, kModuleCode = 4 };
  std::int16_t kind = 0;
  std::vector<std::uint8_t> code;
  const char* streamName() const override { return "TWaveCode"; }
  void readFrom(ipstream& in) override;
  void writeTo(opstream& out) const override;
  void describe(TFieldPrinter& out) const override;
};
