// 29F010 / 29F040-class NOR flash (after the AMD Am29F010B and Am29F040B
// data sheets): 32-pin DIP, 5 V, eight uniform sectors (16 KiB / 64 KiB).
// Commands are written with /CE and /WE low (address at the falling edge,
// data at the rising edge); the unlock cycles AA/555, 55/2AA (A10..A0
// decoded) precede: 90 autoselect (A1 A0 = 00 manufacturer 01h, 01 device
// 20h / A4h, 10 at a sector address its protection status), A0 byte program
// (typ. 7 us; only clears bits, a 1 over a 0 fails with DQ5), 80 AA 55 10
// chip erase and 80 AA 55 30 sector erase (more sectors within the 50 us
// window; about 1 s per sector). F0 resets. While busy reads give DQ7
// (complement of the data, 0 while erasing), DQ6 toggling, DQ5 (time limit
// exceeded), DQ3 (erase started), DQ2 (toggling) - at the address being
// programmed, or in a sector being erased; reads elsewhere are undefined.
// Autoselect stays until the reset command: program and erase commands are
// refused there. Autoselect also reads with A9 at 12 V (11.5 - 12.5 V) and
// A6 low. A9 or /OE above 12.5 V, VCC above 7 V destroy the chip. Protected
// sectors (from the scenario) ignore program and erase. A worn-out sector
// (fault erase-fail) does not erase: the embedded erase runs out its time
// and ends with DQ5 (exceeded timing limits) high, DQ7 still 0, the cells
// as they were; the chip stays there until the reset command.
#include "emulator/chips/ParallelChip.h"

namespace emu {
namespace {

constexpr std::uint64_t kProgramNs = 7'000;
constexpr std::uint64_t kProgramFailNs = 300'000;  // DQ5 rises after the internal time limit
constexpr std::uint64_t kSectorEraseNs = 1'000'000'000;
constexpr std::uint64_t kEraseWindowNs = 50'000;
constexpr std::uint64_t kProtectedAbortNs = 100'000;

class Flash29F final : public ParallelChip {
 public:
  Flash29F(std::string name, bool is040)
      : ParallelChip(std::move(name), layoutFor(is040), is040 ? 0x80000 : 0x20000, 0xFF) {
    manufacturerId_ = 0x01;
    deviceId_ = is040 ? 0xA4 : 0x20;
    sectorSize_ = cells_.size() / 8;
  }
  bool addMemoryFault(const MemoryFault& f) override {
    if (f.kind != MemoryFault::Kind::EraseFail || f.address >= cells_.size()) return false;
    wornOut_[sectorOf(f.address)] = true;
    return true;
  }
  void setSectorProtected(int sector, bool on) override {
    if (sector >= 0 && sector < 8) protected_[sector] = on;
  }
  std::unique_ptr<Chip> clone() const override { return std::make_unique<Flash29F>(*this); }
  bool sameState(const Chip& o) const override {
    const auto* p = dynamic_cast<const Flash29F*>(&o);
    return p && *this == *p;
  }
  bool operator==(const Flash29F&) const = default;

 private:
  enum class State { Read, Unlock1, Unlock2, Autoselect, ProgramSetup, EraseSetup, Erase1, Erase2, EraseWindow, Busy, Failed };
  enum class Op { None, Program, Erase };

  static Layout layoutFor(bool is040) {
    Layout l;
    l.pins = 32;
    // A0..A7 = pins 12..5, A8 27, A9 26, A10 23, A11 25, A12 4, A13 28, A14 29, A15 3, A16 2, (A17 30, A18 1)
    l.address = {12, 11, 10, 9, 8, 7, 6, 5, 27, 26, 23, 25, 4, 28, 29, 3, 2};
    if (is040) {
      l.address.push_back(30);
      l.address.push_back(1);
    }
    l.data = {13, 14, 15, 17, 18, 19, 20, 21};
    l.ce = 22;
    l.oe = 24;
    l.we = 31;
    l.vcc = 32;
    l.gnd = 16;
    l.highVoltage = {{26, 12500}, {24, 12500}};  // A9 and /OE: 12 V for autoselect and protection
    l.inputOverVccMv = 500;  // "Maximum DC voltage on input and I/O pins is VCC + 0.5 V"
    return l;
  }

  int sectorOf(std::uint32_t a) const { return static_cast<int>((a % cells_.size()) / sectorSize_); }
  bool highVoltageId() const { return mv(26) >= 11500 && mv(26) <= 12500; }

  void powerUp(std::uint64_t) override {
    state_ = State::Read;
    op_ = Op::None;
  }

  void advance(std::uint64_t now) override {
    if (state_ == State::EraseWindow && now >= windowEnd_) startErase(windowEnd_);
    if (state_ == State::Busy && now >= busyUntil_) {
      if (op_ == Op::Program && failing_) {
        state_ = State::Failed;  // DQ5: stays until reset
      } else {
        bool worn = false;
        if (op_ == Op::Erase)
          for (int s = 0; s < 8; ++s) {
            if (!eraseSectors_[s] || protected_[s]) continue;
            if (wornOut_[s]) worn = true;
            else std::fill(cells_.begin() + s * sectorSize_, cells_.begin() + (s + 1) * sectorSize_, 0xFF);
          }
        if (worn) {
          state_ = State::Failed;  // DQ5 with the erase: stays until reset
        } else {
          state_ = State::Read;
          op_ = Op::None;
        }
      }
    }
    plan();
  }

  void plan() {
    if (state_ == State::EraseWindow) schedule(windowEnd_);
    if (state_ == State::Busy) schedule(busyUntil_);
  }

  void startErase(std::uint64_t at) {
    int n = 0;
    for (int s = 0; s < 8; ++s)
      if (eraseSectors_[s] && !protected_[s]) ++n;
    state_ = State::Busy;
    op_ = Op::Erase;
    busyUntil_ = at + (n == 0 ? kProtectedAbortNs : n * kSectorEraseNs);
  }

  void writeCycle(std::uint32_t address, std::uint8_t data, std::uint64_t now) override {
    handle(address, data, now);
    plan();
  }

  void handle(std::uint32_t address, std::uint8_t data, std::uint64_t now) {
    std::uint32_t low = address & 0x7FF;
    bool u1 = low == 0x555 && data == 0xAA;
    bool u2 = low == 0x2AA && data == 0x55;
    bool at555 = low == 0x555;
    switch (state_) {
      case State::Busy:
        return;  // embedded operation running: writes are ignored
      case State::Failed:
      case State::Read:
      case State::Autoselect:
        if (data == 0xF0) {
          state_ = State::Read;
          op_ = Op::None;
        } else if (u1 && state_ != State::Failed) {
          returnTo_ = state_;
          state_ = State::Unlock1;
        }
        return;
      case State::Unlock1:
        state_ = u2 ? State::Unlock2 : returnTo_;
        return;
      case State::Unlock2:
        if (returnTo_ == State::Autoselect) {
          // Autoselect holds until the reset command: no program, no erase.
          state_ = at555 && data == 0xF0 ? State::Read : State::Autoselect;
          return;
        }
        if (at555 && data == 0x90) state_ = State::Autoselect;
        else if (at555 && data == 0xA0) state_ = State::ProgramSetup;
        else if (at555 && data == 0x80) state_ = State::EraseSetup;
        else state_ = State::Read;
        return;
      case State::ProgramSetup: {
        std::uint32_t a = address % cells_.size();
        programData_ = data;
        programAddress_ = a;
        state_ = State::Busy;
        op_ = Op::Program;
        failing_ = false;
        if (protected_[sectorOf(a)]) {
          busyUntil_ = now + 2'000;  // a protected sector: back to read, nothing written
          return;
        }
        if (!programAllowed()) {
          // Fault "program-fail-after": the cell does not take the data.
          failing_ = true;
          busyUntil_ = now + kProgramFailNs;
          return;
        }
        if (data & ~cells_[a]) {
          // A 1 over a 0: the zeros program, the ones never come; DQ5.
          cells_[a] &= data;
          failing_ = true;
          busyUntil_ = now + kProgramFailNs;
          return;
        }
        cells_[a] &= data;
        busyUntil_ = now + kProgramNs;
        return;
      }
      case State::EraseSetup:
        state_ = u1 ? State::Erase1 : State::Read;
        return;
      case State::Erase1:
        state_ = u2 ? State::Erase2 : State::Read;
        return;
      case State::Erase2:
        eraseSectors_.fill(false);
        if (at555 && data == 0x10) {
          eraseSectors_.fill(true);
          startErase(now);
        } else if (data == 0x30) {
          eraseSectors_[sectorOf(address)] = true;
          state_ = State::EraseWindow;
          windowEnd_ = now + kEraseWindowNs;
        } else {
          state_ = State::Read;
        }
        return;
      case State::EraseWindow:
        if (data == 0x30) {
          eraseSectors_[sectorOf(address)] = true;
          windowEnd_ = now + kEraseWindowNs;
        } else {
          state_ = State::Read;  // any other command ends the sector erase before it starts
        }
        return;
    }
  }

  int readByte(std::uint32_t a, std::uint64_t) override {
    const bool hvId = highVoltageId() && ((a >> 6) & 1) == 0;
    if (highVoltageId() && !hvId) return static_cast<std::uint8_t>(random());  // A6 must be low
    if (hvId || state_ == State::Autoselect) {
      switch (a & 3) {
        case 0: return manufacturerId_;
        case 1: return deviceId_;
        case 2: return protected_[sectorOf(a)] ? 0x01 : 0x00;
        default: return 0x00;
      }
    }
    a %= static_cast<std::uint32_t>(cells_.size());
    if (state_ != State::Busy && state_ != State::EraseWindow && state_ != State::Failed) return cell(a);
    const std::uint8_t t = toggle_ ? 0x40 : 0x00;
    const std::uint8_t noise = static_cast<std::uint8_t>(random());
    const bool erasing = eraseSectors_[sectorOf(a)];
    switch (state_) {
      case State::Busy:
        if (op_ == Op::Erase) return erasing ? 0x08 | t | 0x04 * toggle_ : noise;
        return a == programAddress_ ? (~programData_ & 0x80) | t | (noise & 0x1F) : noise;
      case State::EraseWindow:
        return erasing ? t | 0x04 * toggle_ | (noise & 0x03) : noise;  // DQ7 = 0, DQ3 = 0 while the window is open
      case State::Failed:
        if (op_ == Op::Erase) return erasing ? 0x20 | 0x08 | t | 0x04 * toggle_ : noise;
        return a == programAddress_ ? (~programData_ & 0x80) | t | 0x20 | (noise & 0x1F) : noise;
      default:
        return cell(a);
    }
  }

  State state_ = State::Read;
  State returnTo_ = State::Read;
  Op op_ = Op::None;
  bool failing_ = false;
  std::uint64_t busyUntil_ = 0;
  std::uint64_t windowEnd_ = 0;
  std::uint8_t programData_ = 0xFF;
  std::uint32_t programAddress_ = 0;
  std::size_t sectorSize_;
  std::array<bool, 8> protected_{};
  std::array<bool, 8> eraseSectors_{};
  std::array<bool, 8> wornOut_{};
};

}  // namespace

std::unique_ptr<Chip> makeFlash29F010() { return std::make_unique<Flash29F>("29F010", false); }
std::unique_ptr<Chip> makeFlash29F040() { return std::make_unique<Flash29F>("29F040", true); }

}  // namespace emu
