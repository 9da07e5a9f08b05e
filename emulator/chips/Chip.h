#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

// A chip model in a module's socket, at pin level. The module tells the chip
// the voltage on each of its pins (device pins, 1-based) whenever it changes,
// and asks which pins the chip drives when it reads the socket. All time is
// the module's virtual clock in nanoseconds.
namespace emu {

constexpr int kFloating = -1;  // millivolts of a pin nobody drives

struct PinLevels {
  int count = 0;                 // device pins
  const int* mv = nullptr;       // mv[pin], pin 1..count; kFloating when undriven
  std::uint64_t highMask = 0;    // bit pin: high() of that pin, kept by the socket
  int volts(int pin) const { return mv[pin]; }
  // Logic input level as a 5 V TTL/CMOS input sees it (VIH 2.0 V); a
  // floating input reads high.
  bool high(int pin) const { return mv[pin] < 0 || mv[pin] >= 2000; }
};

struct ChipOutputs {
  std::uint64_t drive = 0;  // bit (pin - 1): the chip drives that pin
  std::uint64_t level = 0;  // bit (pin - 1): ... high
};

class Chip {
 public:
  virtual ~Chip() = default;
  virtual std::string name() const = 0;
  virtual int pinCount() const = 0;
  // The voltages on the chip's pins changed at time `now`.
  virtual void pinsChanged(const PinLevels& pins, std::uint64_t now) = 0;
  // What the chip drives at time `now` (time may have passed since the last
  // pinsChanged: internal operations finish on their own).
  virtual ChipOutputs outputs(std::uint64_t now) = 0;

  // Scenario and test access to the cell array (bytes, device address order).
  virtual std::span<std::uint8_t> cells() = 0;
  // Identification codes the chip answers (manufacturer, device); a scenario
  // may replace them (fault "wrong-id").
  virtual void setIds(std::uint8_t manufacturer, std::uint8_t device) = 0;
  // Faults: a bit stuck at a value at an address; writes that fail after
  // `n` successful program operations (-1 = never).
  void addStuckBit(std::uint32_t address, int bit, int value) { stuck_.push_back({address, bit, value}); }
  void setProgramFailAfter(long n) { programFailAfter_ = n; }
  // Sector protection (flash only; others ignore it).
  virtual void setSectorProtected(int /*sector*/, bool /*on*/) {}

  // Destroyed by a wrong voltage: answers 0x00 on every output from then on.
  bool damaged() const { return damaged_; }

 protected:
  struct Stuck {
    std::uint32_t address;
    int bit;
    int value;
  };
  std::uint8_t applyStuck(std::uint32_t address, std::uint8_t v) const {
    for (const auto& s : stuck_)
      if (s.address == address) v = s.value ? (v | (1u << s.bit)) : (v & ~(1u << s.bit));
    return v;
  }
  // Counts a program operation; false when the fault says this one fails.
  bool programAllowed() {
    if (programFailAfter_ < 0) return true;
    if (programsDone_ >= programFailAfter_) return false;
    ++programsDone_;
    return true;
  }
  std::vector<Stuck> stuck_;
  long programFailAfter_ = -1;
  long programsDone_ = 0;
  bool damaged_ = false;
};

// The chip-model table: one registration per chip family member.
struct ChipModelEntry {
  const char* name;         // as written in scenarios ("29F040")
  const char* description;  // one line for docs and listings
  std::unique_ptr<Chip> (*make)();
};
std::span<const ChipModelEntry> chipModels();
std::unique_ptr<Chip> makeChip(const std::string& name);  // null when unknown

}  // namespace emu
