#pragma once
#include <array>
#include <memory>
#include <vector>

#include "emulator/chips/Chip.h"

// Common pin handling of byte-wide parallel memories in DIP packages: power
// (VCC and GND pins, the supply window and the absolute maxima), address and
// data buses read from the socket's live masks through tables, /CE, /OE, /WE
// with edge-detected write cycles, the output buffers and the toggle that
// DQ6 status bits follow. Inputs nobody drives are undefined: each time the
// chip looks at them they read as the chip's noise gives.
namespace emu {

class ParallelChip : public Chip {
 public:
  struct Layout {
    int pins = 28;
    std::vector<int> address;  // device pin of A0, A1, ...
    std::array<int, 8> data{};  // device pin of D0..D7
    int ce = 0, oe = 0, we = 0;  // 0 = the chip has no such pin
    int vcc = 0, gnd = 0;
    // The chip works with VCC at or above minVccMv; above absMaxVccMv it is
    // destroyed. Other pins: absMaxInputMv, unless `highVoltage` names the pin
    // (VPP, A9, /OE of the chips that take 12 V there) with its own maximum.
    int minVccMv = 4500, absMaxVccMv = 7000, absMaxInputMv = 7000;
    std::vector<std::pair<int, int>> highVoltage;  // {device pin, absolute maximum mV}
    // How far a logic input may stand above VCC (the data sheet's "VCC +
    // 0.5 V"); -1 when the part rates its inputs against ground only. An
    // input above that while the part is unpowered feeds it through its
    // input protection: the chip records the stress.
    int inputOverVccMv = -1;
    std::vector<int> moreInputs;  // logic inputs beyond A, D, /CE, /OE, /WE (/PGM)
  };

  ParallelChip(std::string name, Layout layout, std::size_t bytes, std::uint8_t blank);

  std::string name() const override { return name_; }
  int pinCount() const override { return layout_.pins; }
  void pinsChanged(const PinView& pins, std::uint64_t changed, std::uint64_t now) override;
  ChipOutputs outputs(const PinView& pins, std::uint64_t now) override;
  void settle(std::uint64_t now) override {
    if (powered_) due(now);
  }
  std::span<std::uint8_t> cells() override { return cells_; }
  void setIds(std::uint8_t m, std::uint8_t d) override {
    manufacturerId_ = m;
    deviceId_ = d;
  }
  // Same state (the layout and its tables aside: fixed by the model).
  bool operator==(const ParallelChip& o) const;

 protected:
  static constexpr std::uint64_t kNever = ~0ull;

  // Hooks of the chip families.
  virtual void powerUp(std::uint64_t /*now*/) {}
  // Finishes the internal operations due by `now`; called only once a time
  // given to schedule() has come. It schedules what is still pending.
  virtual void advance(std::uint64_t /*now*/) {}
  virtual void writeCycle(std::uint32_t /*address*/, std::uint8_t /*data*/, std::uint64_t /*now*/) {}
  // After a change of a sensitive pin while powered (VPP, A9, pulses ...).
  virtual void extraPins(std::uint64_t /*changed*/, std::uint64_t /*now*/) {}
  // After any change, powered or not: rules on the order of the supplies.
  virtual void supplyOrder() {}
  // The byte the outputs show while enabled; -1 leaves them off.
  virtual int readByte(std::uint32_t address, std::uint64_t now) = 0;
  // Whether the outputs are enabled (default: powered, /CE and /OE low, /WE high).
  virtual bool outputsEnabled() const;

  void schedule(std::uint64_t t) {
    if (t < deadline_) deadline_ = t;
  }
  void due(std::uint64_t now) {
    if (now < deadline_) return;
    deadline_ = kNever;
    advance(now);
  }

  int mv(int pin) const { return pin > 0 ? mv_[pin] : kFloating; }
  bool high(int pin) const { return pin > 0 && ((level_ >> pin) & 1); }
  bool low(int pin) const { return pin > 0 && !high(pin); }
  std::uint32_t address() const { return decode(level_); }
  std::uint8_t dataIn() const;
  std::uint8_t cell(std::uint32_t a) const { return applyStuck(a, cells_[a % cells_.size()]); }
  std::uint32_t decode(std::uint64_t pinMask) const;

  std::string name_;
  Layout layout_;
  std::vector<std::uint8_t> cells_;
  std::array<int, 49> mv_;     // last voltages of the supply and high-voltage pins
  std::uint64_t level_ = 0;    // the inputs as the chip read them last (undefined ones drawn)
  std::uint64_t inputs_ = 0;   // bit p: a logic input
  std::uint64_t voltage_ = 0;  // bit p: a pin whose voltage the chip reads
  bool powered_ = false;
  int vccMv_ = 0;
  bool writeActive_ = false;
  std::uint32_t writeAddress_ = 0;
  std::uint64_t writeStartedAt_ = 0;  // the falling edge of the write cycle under way
  bool readActive_ = false;
  bool toggle_ = false;  // flips at every start of a read (DQ6 toggle bit)
  std::uint8_t manufacturerId_ = 0, deviceId_ = 0;
  std::uint64_t deadline_ = kNever;

 private:
  void look(const PinView& pins);  // level_ from the socket
  // While the part is unpowered: records an input driven above VCC beyond
  // the part's rating.
  void checkUnpoweredInputs(const PinView& pins);
  using AddressTable = std::array<std::array<std::uint32_t, 256>, 5>;
  std::shared_ptr<const AddressTable> table_;  // fixed by the layout, shared by copies
};

}  // namespace emu
