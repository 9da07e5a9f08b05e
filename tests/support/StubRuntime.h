#pragma once
// A family runtime for tests and benchmarks of the groups: the module
// services all succeed, every module is present and has power, buffer cells are kept by
// name (64 bytes, so a cell can run into the next as family code does).
// Derived classes say which functions are bound and what they do.
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "engine/TFamilyRuntime.h"

namespace testsupport {

class StubRuntime : public TFamilyRuntime {
 public:
  std::map<std::string, std::array<std::uint8_t, 64>> cells;

  bool ModuleControl(std::uint8_t, std::uint8_t) override { return true; }
  bool WriteModuleVariable(std::uint16_t, std::uint8_t) override { return true; }
  bool ReadPowerStatus(std::array<std::uint8_t, 8>& status) override {
    status.fill(0x29);  // present, power good
    return true;
  }
  std::string ErrorText() const override { return {}; }
  void ClearError() override {}
  std::uint8_t* Buffer(std::string_view name) override {
    auto it = cells.find(std::string(name));
    return it == cells.end() ? nullptr : it->second.data();
  }
};

}  // namespace testsupport
