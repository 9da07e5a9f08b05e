#pragma once
#include <cstdint>

#include "library/TObject.h"

// A family file's version ("Version"); the program accepts 1190.
class TVersion : public TObject, public TStreamable {
 public:
  std::uint16_t version = 0;
  const char* streamName() const override { return "TVersion"; }
  void readFrom(ipstream& in) override;
  void writeTo(opstream& out) const override;
  void describe(TFieldPrinter& out) const override;
};
