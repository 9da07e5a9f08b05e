// 29C256 / 29C512 / 29C010A / 29C020 / 29C040A-class page-write flash (after
// the Atmel AT29C256, AT29C512, AT29C010A, AT29C020 and AT29C040A data
// sheets): 5 V only, programmed a sector at a time (64 bytes on the 29C256,
// 128 on the 29C512 and 29C010A, 256 on the 29C020 and 29C040A). A byte load
// is a write cycle (/CE and /WE low, /OE high; address latched at the falling
// edge, data at the rising edge). Loads that follow within the byte load
// cycle time tBLC (150 us from the rising edge of the previous one) join the
// sector of the first; once tBLC passes without a load, the sector is erased
// and programmed in tWC (10 ms). Bytes of the sector that were not loaded are
// indeterminate afterwards. During the cycle, reads of the last byte loaded
// give DATA polling (DQ7 the complement of its bit 7) and a toggling DQ6;
// reads elsewhere are undefined and writes are ignored.
// Software data protection: AA/5555, 55/2AAA, A0/5555 turns it on and lets
// the sector loaded right after it through; with it on, loads without that
// prefix are not taken. AA 55 80 AA 55 20 turns it off, and the loads that
// follow form a sector. AA 55 80 AA 55 10 erases the whole chip (tEC 20 ms);
// AA 55 90 enters and AA 55 F0 leaves the product identification mode
// (address 0: manufacturer 1Fh, address 1: the device code), each after a
// 10 ms settling time during which reads are undefined. Only A14-A0 are
// decoded in the sequences. For 5 ms after VCC comes up no write is taken.
// The protection state is kept with the power off; the chips come with it
// off and every cell 0xFF. VCC or an input above 6.25 V destroys the chip.
// The 29EE parts (Winbond W29EE011, SST SST29EE010: 128-byte pages, 32-pin
// DIP) work the same way with their makers' codes and load windows; the
// W29EE011 enters its product identification only by AA 55 80 AA 55 60, the
// SST29EE010 by AA 55 90. The Winbond W29C020 (256 K x 8, 128-byte pages,
// ID DAh 45h) and W29C040 (512 K x 8, 256-byte pages, ID DAh 46h) take both
// entries and, as their data sheets say, erase the bytes of a page that were
// not loaded to FFh instead of leaving them undefined. The W29C040 takes no
// write for 10 ms after VCC comes up. Both have two boot blocks (the first and
// the last 8 KiB on the W29C020, 16 KiB on the W29C040) with a programming
// lockout: a locked block's pages are neither programmed nor erased, the chip
// erase does nothing while either is locked, and the identification mode shows
// each block's state at address 00002h (first block) and at 3FFF2h / 7FFF2h
// (last block): FFh locked, FEh not. The enable sequence is not modelled (no
// data sheet text at hand gives it); a scenario's `protect 0` / `protect 1` delivers a chip whose
// first / last boot block was locked elsewhere.
#include <algorithm>
#include <array>
#include <vector>

#include "emulator/chips/ParallelChip.h"

namespace emu {
namespace {

// What differs between the makers' parts.
struct Maker {
  std::uint8_t manufacturer;
  std::uint64_t tblcNs;  // byte load cycle time, maximum
  bool idEntry3;         // AA 55 90 enters the product identification
  bool idEntry6;         // AA 55 80 AA 55 60 enters it
  bool unloadedErased = false;  // bytes of a page not loaded read FFh afterwards
  // Inputs above VCC: Atmel rates them against ground only (-0.6 V to
  // +6.25 V); Winbond "-0.5 to VDD + 1.0 V" (W29C020C), SST "VDD + 0.5 V".
  int inputOverVccMv = -1;
};
// What differs between one maker's parts.
struct Part {
  std::uint32_t bootBlockBytes = 0;                // 0: no boot blocks
  std::uint64_t powerOnDelayNs = 5'000'000;        // no write taken this long after VCC
};
constexpr Maker kAtmel{0x1F, 150'000, true, false};
constexpr Maker kWinbond{0xDA, 200'000, false, true, false, 1000};
constexpr Maker kSst{0xBF, 100'000, true, false, false, 500};
constexpr Maker kWinbondC{0xDA, 200'000, true, true, true, 1000};
constexpr std::uint64_t kTwcNs = 10'000'000;       // sector program cycle
constexpr std::uint64_t kTecNs = 20'000'000;       // chip erase
constexpr std::uint64_t kIdSettleNs = 10'000'000;  // product identification entry / exit

struct Load {
  std::uint32_t address;
  std::uint8_t data;
  bool operator==(const Load&) const = default;
};

class Flash29C final : public ParallelChip {
 public:
  Flash29C(std::string name, std::uint32_t bytes, std::uint32_t sectorBytes, std::uint8_t deviceId, Maker maker,
           Part part = {})
      : ParallelChip(std::move(name), layoutFor(bytes, maker), bytes, 0xFF), sector_(sectorBytes), page_(sectorBytes),
        valid_(sectorBytes, false), tblcNs_(maker.tblcNs), idEntry3_(maker.idEntry3), idEntry6_(maker.idEntry6),
        unloadedErased_(maker.unloadedErased), bootBlock_(part.bootBlockBytes), powerOnDelayNs_(part.powerOnDelayNs) {
    manufacturerId_ = maker.manufacturer;
    deviceId_ = deviceId;
  }
  std::unique_ptr<Chip> clone() const override { return std::make_unique<Flash29C>(*this); }
  bool sameState(const Chip& o) const override {
    const auto* p = dynamic_cast<const Flash29C*>(&o);
    return p && *this == *p;
  }
  bool operator==(const Flash29C&) const = default;

 private:
  enum class Busy { None, Program, Erase };

  static Layout layoutFor(std::uint32_t bytes, const Maker& maker) {
    Layout l;
    l.inputOverVccMv = maker.inputOverVccMv;
    if (bytes <= 0x8000) {  // 28-pin DIP, the 28C256 pinout
      l.pins = 28;
      l.address = {10, 9, 8, 7, 6, 5, 4, 3, 25, 24, 21, 23, 2, 26, 1};
      l.data = {11, 12, 13, 15, 16, 17, 18, 19};
      l.ce = 20;
      l.oe = 22;
      l.we = 27;
      l.vcc = 28;
      l.gnd = 14;
    } else {  // 32-pin DIP, JEDEC byte-wide
      l.pins = 32;
      l.address = {12, 11, 10, 9, 8, 7, 6, 5, 27, 26, 23, 25, 4, 28, 29, 3};
      if (bytes > 0x10000) l.address.push_back(2);
      if (bytes > 0x20000) l.address.push_back(30);
      if (bytes > 0x40000) l.address.push_back(1);
      l.data = {13, 14, 15, 17, 18, 19, 20, 21};
      l.ce = 22;
      l.oe = 24;
      l.we = 31;
      l.vcc = 32;
      l.gnd = 16;
    }
    l.absMaxVccMv = 6250;
    l.absMaxInputMv = 6250;
    return l;
  }

  void powerUp(std::uint64_t now) override {
    writableAt_ = now + powerOnDelayNs_;
    loading_ = false;
    busy_ = Busy::None;
    held_.clear();
    armed_ = false;
    idMode_ = false;  // the identification mode does not survive a power cycle
    idSettledAt_ = 0;
  }

  std::uint32_t mask() const { return static_cast<std::uint32_t>(cells_.size() - 1); }

  void setSectorProtected(int block, bool on) override {
    if (bootBlock_ != 0 && (block == 0 || block == 1)) bootLocked_[static_cast<std::size_t>(block)] = on;
  }
  bool lockedAt(std::uint32_t a) const {
    return (bootLocked_[0] && a < bootBlock_) || (bootLocked_[1] && a >= cells_.size() - bootBlock_);
  }

  void advance(std::uint64_t now) override {
    if (!held_.empty() && now >= lastLoadEnd_ + tblcNs_) {
      // A broken-off command prefix: its bytes were loads.
      std::vector<Load> loads;
      loads.swap(held_);
      for (const auto& l : loads) dataLoad(l);
    }
    if (armed_ && !loading_ && held_.empty() && now >= lastLoadEnd_ + tblcNs_) armed_ = false;
    if (loading_ && now >= lastLoadEnd_ + tblcNs_) {
      // tBLC passed: the sector's program cycle starts.
      loading_ = false;
      armed_ = false;
      busy_ = Busy::Program;
      busyUntil_ = lastLoadEnd_ + tblcNs_ + kTwcNs;
    }
    if (busy_ != Busy::None && now >= busyUntil_) {
      if (busy_ == Busy::Erase) {
        // Once a boot block is locked the chip erase is disabled.
        if (programAllowed() && !bootLocked_[0] && !bootLocked_[1])
          std::fill(cells_.begin(), cells_.end(), std::uint8_t{0xFF});
      } else {
        const bool allowed = programAllowed() && !lockedAt(pageBase_);
        for (std::size_t i = 0; i < sector_; ++i) {
          std::uint8_t& c = cells_[(pageBase_ + i) & mask()];
          // The sector is erased first; a byte not loaded is left undefined.
          if (!allowed) continue;
          c = valid_[i] ? page_[i] : unloadedErased_ ? std::uint8_t{0xFF} : static_cast<std::uint8_t>(random());
        }
        std::fill(valid_.begin(), valid_.end(), false);
      }
      busy_ = Busy::None;
    }
    plan();
  }

  void plan() {
    if (!held_.empty() || loading_ || armed_) schedule(lastLoadEnd_ + tblcNs_);
    if (busy_ != Busy::None) schedule(busyUntil_);
  }

  bool is(const Load& l, std::uint32_t a, std::uint8_t d) const { return (l.address & 0x7FFF) == a && l.data == d; }

  void writeCycle(std::uint32_t address, std::uint8_t data, std::uint64_t now) override {
    load(address & mask(), data, now);
    plan();
  }

  void load(std::uint32_t address, std::uint8_t data, std::uint64_t now) {
    if (busy_ != Busy::None || now < writableAt_) return;
    held_.push_back({address, data});
    lastLoadEnd_ = now;
    static constexpr Load kEnable[] = {{0x5555, 0xAA}, {0x2AAA, 0x55}, {0x5555, 0xA0}};
    static constexpr Load kSix[] = {{0x5555, 0xAA}, {0x2AAA, 0x55}, {0x5555, 0x80}, {0x5555, 0xAA}, {0x2AAA, 0x55}};
    static constexpr Load kIdEntry[] = {{0x5555, 0xAA}, {0x2AAA, 0x55}, {0x5555, 0x90}};
    static constexpr Load kIdExit[] = {{0x5555, 0xAA}, {0x2AAA, 0x55}, {0x5555, 0xF0}};
    // The loads held so far (at most n of them) begin the sequence.
    auto prefixOf = [&](const Load* seq, std::size_t n) {
      if (held_.size() > n) return false;
      for (std::size_t i = 0; i < held_.size(); ++i)
        if (!is(held_[i], seq[i].address, seq[i].data)) return false;
      return true;
    };
    // The first five loads held are the six-byte sequences' common start.
    auto sixStart = [&] {
      for (std::size_t i = 0; i < 5; ++i)
        if (!is(held_[i], kSix[i].address, kSix[i].data)) return false;
      return true;
    };
    auto complete = [&](const Load* seq, std::size_t n) { return held_.size() == n && prefixOf(seq, n); };
    if (!loading_) {
      // Sequences only count before the first byte of a sector.
      if (complete(kEnable, 3)) {
        held_.clear();
        protected_ = true;
        armed_ = true;
        return;
      }
      if ((idEntry3_ && complete(kIdEntry, 3)) || complete(kIdExit, 3)) {
        idMode_ = held_[2].data == 0x90;
        idSettledAt_ = now + kIdSettleNs;
        held_.clear();
        return;
      }
      if (held_.size() == 6 && sixStart()) {
        const std::uint8_t last = held_[5].data;
        const bool at5555 = (held_[5].address & 0x7FFF) == 0x5555;
        if (at5555 && last == 0x20) {
          held_.clear();
          protected_ = false;
          armed_ = true;
          return;
        }
        if (at5555 && last == 0x60 && idEntry6_) {
          held_.clear();
          idMode_ = true;
          idSettledAt_ = now + kIdSettleNs;
          return;
        }
        if (at5555 && last == 0x10) {
          held_.clear();
          busy_ = Busy::Erase;
          busyUntil_ = now + kTecNs;
          lastData_ = 0x00;  // DATA polling: DQ7 reads 0 until the erase is done
          return;
        }
      }
      if (prefixOf(kEnable, 3) || prefixOf(kIdEntry, 3) || prefixOf(kIdExit, 3) || prefixOf(kSix, 5)) return;
    }
    std::vector<Load> loads;
    loads.swap(held_);
    for (const auto& l : loads) dataLoad(l);
  }

  void dataLoad(const Load& l) {
    if (protected_ && !armed_) return;  // protected: a load without the prefix is not taken
    const std::uint32_t base = l.address & ~static_cast<std::uint32_t>(sector_ - 1);
    if (!loading_) {
      loading_ = true;
      pageBase_ = base;
      std::fill(valid_.begin(), valid_.end(), false);
    } else if (base != pageBase_) {
      return;  // a load outside the sector being loaded
    }
    page_[l.address & (sector_ - 1)] = l.data;
    valid_[l.address & (sector_ - 1)] = true;
    lastAddress_ = l.address;
    lastData_ = l.data;
  }

  int readByte(std::uint32_t a, std::uint64_t now) override {
    a &= mask();
    if (busy_ == Busy::Erase) {
      std::uint8_t v = static_cast<std::uint8_t>(random() & 0x3F);
      return toggle_ ? v | 0x40 : v;  // DQ7 = 0 until done
    }
    if (busy_ == Busy::Program || loading_) {
      if (a != lastAddress_) return static_cast<std::uint8_t>(random());
      std::uint8_t v = static_cast<std::uint8_t>(random() & 0x3F);
      v |= static_cast<std::uint8_t>(~lastData_ & 0x80);
      if (toggle_) v |= 0x40;
      return v;
    }
    if (now < idSettledAt_) return static_cast<std::uint8_t>(random());
    if (idMode_) {
      if (bootBlock_ != 0 && a == 2) return bootLocked_[0] ? 0xFF : 0xFE;
      if (bootBlock_ != 0 && a == mask() - 0xD) return bootLocked_[1] ? 0xFF : 0xFE;  // ...FFF2h
      return (a & 1) ? deviceId_ : manufacturerId_;
    }
    return cell(a);
  }

  std::uint32_t sector_;
  std::vector<std::uint8_t> page_;
  std::vector<bool> valid_;
  std::vector<Load> held_;
  bool protected_ = false;
  bool armed_ = false;
  bool loading_ = false;
  Busy busy_ = Busy::None;
  std::uint64_t lastLoadEnd_ = 0;
  std::uint64_t busyUntil_ = 0;
  std::uint64_t writableAt_ = 0;
  std::uint32_t pageBase_ = 0;
  std::uint32_t lastAddress_ = 0;
  std::uint8_t lastData_ = 0xFF;
  bool idMode_ = false;
  std::uint64_t idSettledAt_ = 0;
  std::uint64_t tblcNs_;
  bool idEntry3_;
  bool idEntry6_;
  bool unloadedErased_;
  std::uint32_t bootBlock_;
  std::uint64_t powerOnDelayNs_;
  std::array<bool, 2> bootLocked_{};
};

}  // namespace

std::unique_ptr<Chip> makeFlash29C256() { return std::make_unique<Flash29C>("29C256", 0x8000, 64, 0xDC, kAtmel); }
std::unique_ptr<Chip> makeFlash29C512() { return std::make_unique<Flash29C>("29C512", 0x10000, 128, 0x5D, kAtmel); }
std::unique_ptr<Chip> makeFlash29C010A() { return std::make_unique<Flash29C>("29C010A", 0x20000, 128, 0xD5, kAtmel); }
std::unique_ptr<Chip> makeFlash29C020() { return std::make_unique<Flash29C>("29C020", 0x40000, 256, 0xDA, kAtmel); }
std::unique_ptr<Chip> makeFlash29C040A() { return std::make_unique<Flash29C>("29C040A", 0x80000, 256, 0xA4, kAtmel); }
std::unique_ptr<Chip> makeFlashW29EE011() { return std::make_unique<Flash29C>("W29EE011", 0x20000, 128, 0xC1, kWinbond); }
std::unique_ptr<Chip> makeFlashW29C020() { return std::make_unique<Flash29C>("W29C020", 0x40000, 128, 0x45, kWinbondC, Part{0x2000}); }
std::unique_ptr<Chip> makeFlashW29C040() { return std::make_unique<Flash29C>("W29C040", 0x80000, 256, 0x46, kWinbondC, Part{0x4000, 10'000'000}); }
std::unique_ptr<Chip> makeFlash29EE010() { return std::make_unique<Flash29C>("29EE010", 0x20000, 128, 0x07, kSst); }

}  // namespace emu
