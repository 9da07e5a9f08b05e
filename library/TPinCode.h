#pragma once
// How a device sits in the 48-pin socket ("P" + number): pin counts, pin
// groups and pin assignments.
#include <cstdint>
#include <vector>

#include "library/TObject.h"

class TPinCode : public TObject, public TStreamable {
 public:
  struct Group {
    std::uint16_t index = 0;
    std::vector<std::uint8_t> pins;
  };
  struct Assignment {
    std::uint16_t variable = 0;
    std::uint16_t pin = 0;
  };
  std::uint8_t packagePins = 0;  // shown on the system panel
  std::uint8_t devicePins = 0;   // for socket placement
  std::vector<Group> groups;
  std::vector<Assignment> assignments;

  const char* streamName() const override { return "TPinCode"; }
  void readFrom(ipstream& in) override;
  void writeTo(opstream& out) const override;
  void describe(TFieldPrinter& out) const override;
};
