#pragma once
// The virtual backend: emulated parallel ports with the virtual programmer
// on their cables stand where the PC's ports would be. The machines of a
// scenario hang on LPT1, LPT2 and LPT3 in the scenario's order; a base with
// no port behind it cannot be claimed. Every register transfer can be
// recorded, so tests can pin the exact cycles of each port mode.
#include <map>
#include <memory>
#include <vector>

#include "driver/lpt/PortBackend.h"
#include "emulator/Scenario.h"
#include "emulator/VirtualProgrammer.h"
#include "emulator/lpt/VirtualParallelPort.h"

namespace lpt {

class VirtualPortBackend : public PortBackend {
 public:
  struct Transfer {
    bool write;
    std::uint16_t offset;
    std::uint8_t value;  // written, or read back
    bool ok;
    bool operator==(const Transfer&) const = default;
  };

  VirtualPortBackend() = default;
  // One port per machine of the scenario (at most three).
  static std::unique_ptr<VirtualPortBackend> fromScenario(const emu::Scenario& scenario);

  // Puts a port at `base` (the backend does not own it).
  void addPort(int base, emu::VirtualParallelPort& port) { ports_[base] = &port; }
  emu::VirtualParallelPort* port(int base) const;
  const std::vector<std::unique_ptr<emu::VirtualProgrammer>>& machines() const { return machines_; }

  bool driverAvailable() override { return true; }
  bool claim(int base) override;
  void release() override { claimed_ = nullptr; }
  bool claimed() const override { return claimed_ != nullptr; }
  bool write(std::uint16_t offset, std::uint8_t value) override;
  bool read(std::uint16_t offset, std::uint8_t& value) override;
  void sleepMs(std::uint32_t ms) override { virtualMs_ += ms; }
  bool isVirtual() const override { return true; }
  std::string portName() const override;

  std::uint64_t virtualMs() const { return virtualMs_; }
  // Register transfers made so far (what a real port pays for, each one an
  // I/O access or an ioctl).
  std::uint64_t transferCount = 0;
  // Recording of the register transfers (off until asked for).
  bool recording = false;
  std::vector<Transfer> transfers;

 private:
  std::map<int, emu::VirtualParallelPort*> ports_;
  std::vector<std::unique_ptr<emu::VirtualProgrammer>> machines_;
  std::vector<std::unique_ptr<emu::VirtualParallelPort>> ownPorts_;
  emu::VirtualParallelPort* claimed_ = nullptr;
  int claimedBase_ = 0;
  std::uint64_t virtualMs_ = 0;
};

// The older models speak only standard mode; the port's programmer side
// needs to know which family is on the cable.
bool IsCurrentFamily(const std::string& model);

}  // namespace lpt
