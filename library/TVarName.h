#pragma once
// The family's variable names ("VarName") and buffer names ("BVarName"),
// by index.
#include <string>
#include <vector>

#include "library/TObject.h"

class TVarName : public TObject, public TStreamable {
 public:
  static constexpr std::size_t kMaxName = 14;
  std::vector<std::string> names;
  const char* streamName() const override { return "TVarName"; }
  void readFrom(ipstream& in) override;
  void writeTo(opstream& out) const override;
  void describe(TFieldPrinter& out) const override;
};

class TBVarName : public TVarName {
 public:
  const char* streamName() const override { return "TBVarName"; }
};
