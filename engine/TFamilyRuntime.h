#pragma once
// What an operation group needs from its family's runtime (the kernel with
// the bound family functions): run a named family function, the module
// controls, the module variables and the run-time error. The kernel-backed
// implementation wraps TKernel; tests give a scripted one.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

class TFamilyRuntime {
 public:
  virtual ~TFamilyRuntime() = default;
  virtual bool IsBound(std::string_view name) const = 0;
  // Runs a family function; `passMask` receives the modules that passed
  // when the function reports one. False when it could not run.
  virtual bool CallFunction(std::string_view name, int argument, std::optional<std::uint8_t>* passMask) = 0;
  // Module control (LED registers, relays) for the modules of `mask`.
  virtual bool ModuleControl(std::uint8_t mask, std::uint8_t code) = 0;
  virtual bool WriteModuleVariable(std::uint16_t id, std::uint8_t value) = 0;
  // One status byte per module; bit 5 = power good. False when the read failed.
  virtual bool ReadPowerStatus(std::array<std::uint8_t, 8>& status) = 0;
  // The pending run-time error text (empty when none); Clear forgets it.
  virtual std::string ErrorText() const = 0;
  virtual void ClearError() = 0;
  // Writes the operation mode into the family variables.
  virtual void SetOperationMode(int /*opCode*/, std::uint32_t /*address*/) {}
  // VCC in hundredths of a volt (the family variable "_VAR_VCC").
  virtual int Vcc() const { return 500; }
};
