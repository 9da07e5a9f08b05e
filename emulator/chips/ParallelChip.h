#pragma once
#include <array>
#include <vector>

#include "emulator/chips/Chip.h"

// Common pin handling of byte-wide parallel memories in DIP packages: power
// (VCC and GND pins), address and data buses, /CE, /OE, /WE with
// edge-detected write cycles, the output buffers and the toggle that DQ6
// status bits follow.
namespace emu {

class ParallelChip : public Chip {
 public:
  struct Layout {
    int pins = 28;
    std::vector<int> address;  // device pin of A0, A1, ...
    std::array<int, 8> data{};  // device pin of D0..D7
    int ce = 0, oe = 0, we = 0;  // 0 = the chip has no such pin
    int vcc = 0, gnd = 0;
    int minVccMv = 4500, maxVccMv = 5500, destroyVccMv = 7000;
  };

  ParallelChip(std::string name, Layout layout, std::size_t bytes, std::uint8_t blank);

  std::string name() const override { return name_; }
  int pinCount() const override { return layout_.pins; }
  void pinsChanged(const PinLevels& pins, std::uint64_t now) override;
  ChipOutputs outputs(std::uint64_t now) override;
  std::span<std::uint8_t> cells() override { return cells_; }
  void setIds(std::uint8_t m, std::uint8_t d) override {
    manufacturerId_ = m;
    deviceId_ = d;
  }

 protected:
  // Hooks of the chip families.
  virtual void powerUp(std::uint64_t /*now*/) {}
  virtual void advance(std::uint64_t /*now*/) {}  // finish internal operations due by now
  virtual void writeCycle(std::uint32_t /*address*/, std::uint8_t /*data*/, std::uint64_t /*now*/) {}
  virtual void extraPins(std::uint64_t /*now*/) {}  // after every change, powered (VPP, A9 ...)
  // The byte the outputs show while enabled; -1 leaves them off.
  virtual int readByte(std::uint32_t address, std::uint64_t now) = 0;
  // Whether the outputs are enabled (default: powered, /CE and /OE low, /WE high).
  virtual bool outputsEnabled() const;

  int mv(int pin) const { return pin > 0 ? mv_[pin] : kFloating; }
  bool high(int pin) const { return pin > 0 && ((high_ >> pin) & 1); }
  bool low(int pin) const { return pin > 0 && !high(pin); }
  std::uint32_t address() const { return address_; }
  std::uint8_t dataIn() const;
  std::uint8_t cell(std::uint32_t a) const { return applyStuck(a, cells_[a % cells_.size()]); }

  std::string name_;
  Layout layout_;
  std::vector<std::uint8_t> cells_;
  const int* mv_ = nullptr;  // the socket's voltages by device pin (owned by the module)
  std::vector<int> floating_;
  std::uint64_t high_ = 0;
  std::uint32_t address_ = 0;
  bool powered_ = false;
  int vccMv_ = 0;
  bool writeActive_ = false;
  std::uint32_t writeAddress_ = 0;
  bool readActive_ = false;
  bool toggle_ = false;  // flips at every start of a read (DQ6 toggle bit)
  std::uint8_t manufacturerId_ = 0, deviceId_ = 0;
};

}  // namespace emu
