// 39SF010A / 39SF020A / 39SF040-class NOR flash (after the SST data sheet
// S71147): 32-pin DIP, 5 V, 128 K / 256 K / 512 K x 8 in uniform 4 KiB
// sectors. Commands are write cycles with /CE and /WE low (address at the
// falling edge, data at the rising edge) behind the software data
// protection sequence AA/5555h, 55/2AAAh (only A14-A0 are decoded): A0
// byte program (typ. 14 us; only clears bits), 80 AA 55 then 30 at a sector
// address sector erase (typ. 18 ms), or 10 at 5555h chip erase (typ. 70 ms),
// 90 software ID entry (A0 = 0: BFh, A0 = 1: the device code), F0 (at any
// address, or after the unlock cycles) software ID exit. While the device
// is busy reads give DATA polling on DQ7 (the complement of the byte, 0
// while erasing) and a toggling DQ6 at the address being programmed or in
// the sector being erased (anywhere for a chip erase); reads elsewhere are
// undefined; writes are ignored. The software ID mode stays until its exit
// command: program and erase commands are refused there. The chip has no
// sector protection and no time-out bit; VDD above 7 V, A9 above 13.2 V
// destroy it. A worn-out sector (fault erase-fail) does not erase: the
// chip takes its erase time and reports it done (it has no error bit), the
// cells keep their data; only reading them back shows it.
#include <algorithm>
#include <vector>

#include "emulator/chips/ParallelChip.h"

namespace emu {
namespace {

constexpr std::uint64_t kProgramNs = 14'000;
constexpr std::uint64_t kSectorEraseNs = 18'000'000;
constexpr std::uint64_t kChipEraseNs = 70'000'000;
constexpr std::size_t kSectorBytes = 0x1000;

class Flash39SF final : public ParallelChip {
 public:
  Flash39SF(std::string name, std::size_t bytes, std::uint8_t deviceId)
      : ParallelChip(std::move(name), layoutFor(bytes), bytes, 0xFF) {
    manufacturerId_ = 0xBF;
    deviceId_ = deviceId;
  }
  bool addMemoryFault(const MemoryFault& f) override {
    if (f.kind != MemoryFault::Kind::EraseFail || f.address >= cells_.size()) return false;
    wornOut_.push_back(f.address / kSectorBytes);
    return true;
  }
  std::unique_ptr<Chip> clone() const override { return std::make_unique<Flash39SF>(*this); }
  bool sameState(const Chip& o) const override {
    const auto* p = dynamic_cast<const Flash39SF*>(&o);
    return p && *this == *p;
  }
  bool operator==(const Flash39SF&) const = default;

 private:
  enum class State { Read, Unlock1, Unlock2, SoftwareId, ProgramSetup, EraseSetup, Erase1, Erase2, Busy };
  enum class Op { None, Program, Erase };

  static Layout layoutFor(std::size_t bytes) {
    Layout l;
    l.pins = 32;
    // A0..A7 = pins 12..5, A8 27, A9 26, A10 23, A11 25, A12 4, A13 28, A14 29, A15 3, A16 2, A17 30, A18 1
    l.address = {12, 11, 10, 9, 8, 7, 6, 5, 27, 26, 23, 25, 4, 28, 29, 3, 2};
    if (bytes > 0x20000) l.address.push_back(30);
    if (bytes > 0x40000) l.address.push_back(1);
    l.data = {13, 14, 15, 17, 18, 19, 20, 21};
    l.ce = 22;
    l.oe = 24;
    l.we = 31;
    l.vcc = 32;
    l.gnd = 16;
    l.highVoltage = {{26, 13200}};  // A9
    l.inputOverVccMv = 500;         // "D.C. voltage on any pin to ground potential -0.5 V to VDD + 0.5 V"
    return l;
  }

  void powerUp(std::uint64_t) override {
    state_ = State::Read;  // the software ID mode does not survive a power cycle
    op_ = Op::None;
  }

  void advance(std::uint64_t now) override {
    if (state_ != State::Busy) return;
    if (now < busyUntil_) return schedule(busyUntil_);
    if (op_ == Op::Erase)
      for (std::size_t s = eraseFrom_; s < eraseTo_; s += kSectorBytes)
        if (std::find(wornOut_.begin(), wornOut_.end(), s / kSectorBytes) == wornOut_.end())
          std::fill(cells_.begin() + static_cast<std::ptrdiff_t>(s), cells_.begin() + static_cast<std::ptrdiff_t>(s + kSectorBytes), 0xFF);
    state_ = returnTo_;
    op_ = Op::None;
  }

  void writeCycle(std::uint32_t address, std::uint8_t data, std::uint64_t now) override {
    const std::uint32_t low = address & 0x7FFF;
    const bool u1 = low == 0x5555 && data == 0xAA;
    const bool u2 = low == 0x2AAA && data == 0x55;
    const bool at5555 = low == 0x5555;
    switch (state_) {
      case State::Busy:
        return;
      case State::Read:
      case State::SoftwareId:
        if (data == 0xF0) {
          state_ = State::Read;
        } else if (u1) {
          returnTo_ = state_;
          state_ = State::Unlock1;
        }
        return;
      case State::Unlock1:
        state_ = u2 ? State::Unlock2 : returnTo_;
        return;
      case State::Unlock2:
        if (returnTo_ == State::SoftwareId) {
          // Only the exit (or the entry again) while the ID shows.
          state_ = at5555 && data == 0xF0 ? State::Read : State::SoftwareId;
          return;
        }
        if (at5555 && data == 0x90) state_ = State::SoftwareId;
        else if (at5555 && data == 0xF0) state_ = State::Read;
        else if (at5555 && data == 0xA0) state_ = State::ProgramSetup;
        else if (at5555 && data == 0x80) state_ = State::EraseSetup;
        else state_ = returnTo_;
        return;
      case State::ProgramSetup: {
        const std::uint32_t a = address % cells_.size();
        programData_ = data;
        programAddress_ = a;
        // A faulty cell ("program-fail-after") keeps its old value; the
        // chip still reports the operation done after its program time.
        if (programAllowed()) cells_[a] &= data;
        start(Op::Program, now + kProgramNs);
        return;
      }
      case State::EraseSetup:
        state_ = u1 ? State::Erase1 : State::Read;
        return;
      case State::Erase1:
        state_ = u2 ? State::Erase2 : State::Read;
        return;
      case State::Erase2:
        if (data == 0x30) {
          eraseFrom_ = (address % cells_.size()) / kSectorBytes * kSectorBytes;
          eraseTo_ = eraseFrom_ + kSectorBytes;
          start(Op::Erase, now + kSectorEraseNs);
        } else if (at5555 && data == 0x10) {
          eraseFrom_ = 0;
          eraseTo_ = cells_.size();
          start(Op::Erase, now + kChipEraseNs);
        } else {
          state_ = State::Read;
        }
        return;
    }
  }

  void start(Op op, std::uint64_t until) {
    returnTo_ = State::Read;
    state_ = State::Busy;
    op_ = op;
    busyUntil_ = until;
    schedule(until);
  }

  int readByte(std::uint32_t a, std::uint64_t) override {
    if (state_ == State::Busy) {
      const std::uint8_t t = toggle_ ? 0x40 : 0x00;
      const std::uint8_t noise = static_cast<std::uint8_t>(random());
      a %= static_cast<std::uint32_t>(cells_.size());
      if (op_ == Op::Erase) return a >= eraseFrom_ && a < eraseTo_ ? t | (noise & 0x3F) : noise;
      return a == programAddress_ ? (~programData_ & 0x80) | t | (noise & 0x3F) : noise;
    }
    if (state_ == State::SoftwareId) return (a & 1) ? deviceId_ : manufacturerId_;
    return cell(a % cells_.size());
  }

  State state_ = State::Read;
  State returnTo_ = State::Read;
  Op op_ = Op::None;
  std::uint64_t busyUntil_ = 0;
  std::size_t eraseFrom_ = 0, eraseTo_ = 0;
  std::uint8_t programData_ = 0xFF;
  std::uint32_t programAddress_ = 0;
  std::vector<std::size_t> wornOut_;  // sectors that no longer erase
};

}  // namespace

std::unique_ptr<Chip> makeFlash39SF010A() { return std::make_unique<Flash39SF>("39SF010A", 0x20000, 0xB5); }
std::unique_ptr<Chip> makeFlash39SF020A() { return std::make_unique<Flash39SF>("39SF020A", 0x40000, 0xB6); }
std::unique_ptr<Chip> makeFlash39SF040() { return std::make_unique<Flash39SF>("39SF040", 0x80000, 0xB7); }

}  // namespace emu
