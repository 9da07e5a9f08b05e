#pragma once
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

// A chip model in a module's socket, at pin level. The socket is bit masks by
// device pin (bit p = device pin p, 1-based): which pins read high, which
// nobody drives, and the voltage of each pin. The module calls the chip only
// when one of its sensitive pins changes (`sensitivePins()`: controls and
// supplies; address and data lines are read from the live masks when the
// chip needs them) and when it reads the socket. All time is the module's
// virtual clock in nanoseconds.
namespace emu {

constexpr int kFloating = -1;  // millivolts of a pin nobody drives

struct PinView {
  std::uint64_t high = 0;      // bit p: a 5 V input sees a high level (VIH 2.0 V)
  std::uint64_t floating = 0;  // bit p: nobody drives the pin; an input there is undefined
  const int* mv = nullptr;     // mv[p], p = 1..pins: millivolts, kFloating when undriven
};

struct ChipOutputs {
  std::uint64_t drive = 0;  // bit (pin - 1): the chip drives that pin
  std::uint64_t level = 0;  // bit (pin - 1): ... high
};

// Faults of a memory array that a scenario places by address (static RAMs,
// and worn-out sectors of flash; models refuse the kinds they cannot have). AddressLine: inside the chip address line
// `line` reads as `value` (cells differing only in that bit alias).
// Coupling: every write to `address` inverts bit `bit` of cell `other`.
// Intermittent: every `every`-th write to `address` leaves bit `bit`
// inverted (the write before and after it are good), so the fault shows in
// some passes of a test only. EraseFail (flash): the sector holding
// `address` no longer erases; its cells keep their data.
struct MemoryFault {
  enum class Kind { AddressLine, Coupling, Intermittent, EraseFail };
  Kind kind = Kind::AddressLine;
  std::uint32_t address = 0;  // AddressLine: the line number
  std::uint32_t other = 0;    // Coupling: the victim cell
  int bit = 0;
  int value = 0;  // AddressLine: 0 or 1; Intermittent: every how many writes
  bool operator==(const MemoryFault&) const = default;
};

class Chip {
 public:
  virtual ~Chip() = default;
  virtual std::string name() const = 0;
  virtual int pinCount() const = 0;
  // The socket adapter the part is normally put in (SocketAdapters.h; 0 =
  // the bare socket). A scenario may name another.
  virtual int adapter() const { return 0; }
  // Pins whose change the chip must hear at once (bit p). Others reach it
  // through the PinView of the next call.
  std::uint64_t sensitivePins() const { return sensitive_; }
  // The pins in `changed` (bit p) changed at time `now`; `pins` is the whole
  // socket after the change.
  virtual void pinsChanged(const PinView& pins, std::uint64_t changed, std::uint64_t now) = 0;
  // What the chip drives at time `now` with the socket as `pins` says (time
  // may have passed since the last call: internal operations finish on
  // their own).
  virtual ChipOutputs outputs(const PinView& pins, std::uint64_t now) = 0;
  // Finishes the internal operations due by `now`. Purely time based: calling
  // it early, late or twice changes nothing that a later call would not.
  virtual void settle(std::uint64_t now) = 0;

  // Identical modules share one simulation: a copy of this chip in its
  // present state, and whether another chip is in exactly this state.
  virtual std::unique_ptr<Chip> clone() const = 0;
  virtual bool sameState(const Chip& other) const = 0;

  // Scenario and test access to the cell array (bytes, device address order).
  virtual std::span<std::uint8_t> cells() = 0;
  // Identification codes the chip answers (manufacturer, device); a scenario
  // may replace them (fault "wrong-id").
  virtual void setIds(std::uint8_t manufacturer, std::uint8_t device) = 0;
  // Parts whose device code is wider than a byte (SPI flash: memory type
  // and capacity) take all of it here; the others take its low byte.
  virtual bool wideDeviceId() const { return false; }
  virtual void setWideIds(std::uint8_t manufacturer, std::uint16_t device) {
    setIds(manufacturer, static_cast<std::uint8_t>(device));
  }
  // Faults: a bit stuck at a value at an address; writes that fail after
  // `n` successful program operations (-1 = never); cells that need `n`
  // program pulses (EPROM; 0 = the part's own spread).
  void addStuckBit(std::uint32_t address, int bit, int value) { stuck_.push_back({address, bit, value}); }
  void setProgramFailAfter(long n) { programFailAfter_ = n; }
  virtual void setPulsesNeeded(int /*n*/) {}
  // A memory-array fault; false when the model has no such faults.
  virtual bool addMemoryFault(const MemoryFault& /*fault*/) { return false; }
  // Sector protection (flash only; others ignore it).
  virtual void setSectorProtected(int /*sector*/, bool /*on*/) {}
  // Sets the one-time lock of the part's OTP (security) register n, as the
  // part's own lock bit would; false when the model has no such register.
  virtual bool lockOtpRegister(int /*n*/) { return false; }
  // Sets the non-volatile status register bits (status register 1 in the
  // low byte, 2 in the high byte) as the part's own status write would
  // leave them; false when the model has no such register.
  virtual bool setStatusRegisters(std::uint16_t /*value*/) { return false; }
  // The status registers in the same layout (0 for a model without them).
  virtual std::uint16_t statusRegisters() const { return 0; }
  // Seed of the chip's noise: what undefined inputs and bus fights read.
  void seed(std::uint64_t s) { rng_ = s ? s : 0x9E3779B97F4A7C15ull; }

  // Destroyed by a wrong voltage: answers 0x00 on every output from then on.
  bool damaged() const { return damaged_; }
  // Why it was destroyed ("VCC above its absolute maximum" ...), empty when intact.
  const std::string& damage() const { return damage_; }
  // The first harm short of destruction the socket did to the part ("pin
  // 22 driven at 5.00 V while VCC is 0.00 V": an input feeding an unpowered
  // part through its input protection); empty when none. A programmer must
  // never do it.
  const std::string& stress() const { return stress_; }

 protected:
  struct Stuck {
    std::uint32_t address;
    int bit;
    int value;
    bool operator==(const Stuck&) const = default;
  };

 public:
  bool operator==(const Chip&) const = default;  // the common state; models compare their own

 protected:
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
  void overstress(const std::string& why) {
    if (stress_.empty()) stress_ = why;
  }
  void destroy(const char* why) {
    if (!damaged_) damage_ = why;
    damaged_ = true;
  }
  // xorshift64: the chip's reproducible noise.
  std::uint64_t random() {
    rng_ ^= rng_ << 13;
    rng_ ^= rng_ >> 7;
    rng_ ^= rng_ << 17;
    return rng_;
  }

  std::uint64_t sensitive_ = ~0ull;
  std::vector<Stuck> stuck_;
  long programFailAfter_ = -1;
  long programsDone_ = 0;
  bool damaged_ = false;
  std::string damage_;
  std::string stress_;
  std::uint64_t rng_ = 0x9E3779B97F4A7C15ull;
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
