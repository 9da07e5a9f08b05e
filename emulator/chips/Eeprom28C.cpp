// 28C64 / 28C256-class parallel EEPROM (after the Atmel AT28C64B and
// AT28C256 data sheets): 28-pin DIP, 8 K x 8 (A0-A12; pins 1 and 26 not
// connected) or 32 K x 8, byte or page write (64-byte pages, A6 and up
// select the page). A write cycle is /CE and /WE low with /OE high; the address is
// latched at the falling edge, the data at the rising edge. Loads that follow
// within tBLC (150 us) join the page; then the internal write of the page
// takes tWC (5 ms here; the data sheet's maximum is 10 ms). During it reads
// give DATA polling (DQ7 = complement of the last byte's bit 7) and the
// toggle bit DQ6; writes are ignored. Software data protection: AA/5555,
// 55/2AAA, A0/5555 before a page enables it and allows that page; with it
// enabled, pages without that prefix are not written; AA/5555, 55/2AAA,
// 80/5555, AA/5555, 55/2AAA, 20/5555 disables it (the 28C64 decodes these
// addresses on A0-A12: 1555, 0AAA). Chip clear: with /CE low and /OE at
// 12 V (11.5 - 12.5 V), a /WE low pulse of at least 10 ms sets every cell
// to 0xFF; such a pulse is no write cycle. Delivered with protection off and
// all cells 0xFF.
#include <algorithm>
#include <deque>

#include "emulator/chips/ParallelChip.h"

namespace emu {
namespace {

constexpr std::uint64_t kTblcNs = 150'000;
constexpr std::uint64_t kTwcNs = 5'000'000;
constexpr std::size_t kPage = 64;
constexpr std::uint64_t kClearPulseNs = 10'000'000;
constexpr std::uint64_t kPowerOnDelayNs = 5'000'000;  // after VCC comes up, writes are inhibited

struct Load {
  std::uint32_t address;
  std::uint8_t data;
  bool operator==(const Load&) const = default;
};

class Eeprom28C final : public ParallelChip {
 public:
  Eeprom28C(std::string name, std::uint32_t bytes)
      : ParallelChip(std::move(name), layout(bytes), bytes, 0xFF), mask_(bytes - 1) {
    manufacturerId_ = 0x1F;
    deviceId_ = 0x5C;
  }
  std::unique_ptr<Chip> clone() const override { return std::make_unique<Eeprom28C>(*this); }
  bool sameState(const Chip& o) const override {
    const auto* p = dynamic_cast<const Eeprom28C*>(&o);
    return p && *this == *p;
  }
  bool operator==(const Eeprom28C&) const = default;

 private:
  static Layout layout(std::uint32_t bytes) {
    Layout l;
    l.pins = 28;
    l.address = {10, 9, 8, 7, 6, 5, 4, 3, 25, 24, 21, 23, 2};
    if (bytes > 0x2000) l.address.insert(l.address.end(), {26, 1});
    l.data = {11, 12, 13, 15, 16, 17, 18, 19};
    l.ce = 20;
    l.oe = 22;
    l.we = 27;
    l.vcc = 28;
    l.gnd = 14;
    l.highVoltage = {{22, 14000}};  // /OE takes 12 V for the chip clear
    return l;
  }

  void powerUp(std::uint64_t now) override {
    writableAt_ = now + kPowerOnDelayNs;
    pageOpen_ = false;
    busy_ = false;
    held_.clear();
    armed_ = false;
  }

  void advance(std::uint64_t now) override {
    // The enable sequence lets the page loaded right after it through; with
    // no load inside the load window the part is simply protected.
    if (armed_ && !pageOpen_ && held_.empty() && now >= armedAt_ + kTblcNs) armed_ = false;
    if (!held_.empty() && now >= lastLoadEnd_ + kTblcNs) {
      // A broken-off command prefix: its bytes were ordinary data loads.
      std::deque<Load> loads;
      loads.swap(held_);
      std::uint64_t at = lastLoadEnd_;
      for (const auto& l : loads) dataLoad(l, at);
    }
    if (pageOpen_ && now >= lastLoadEnd_ + kTblcNs) {
      // The load window closed: the internal write cycle starts.
      pageOpen_ = false;
      busy_ = true;
      busyUntil_ = lastLoadEnd_ + kTblcNs + kTwcNs;
    }
    if (busy_ && now >= busyUntil_) {
      busy_ = false;
      bool allowed = programAllowed();
      for (std::size_t i = 0; i < kPage; ++i)
        if (pageValid_[i] && allowed) cells_[(pageBase_ + i) % cells_.size()] = page_[i];
      pageValid_.fill(false);
    }
    plan();
  }

  void plan() {
    if (armed_ && !pageOpen_ && held_.empty()) schedule(armedAt_ + kTblcNs);
    if (!held_.empty() || pageOpen_) schedule(lastLoadEnd_ + kTblcNs);
    if (busy_) schedule(busyUntil_);
  }

  bool is(const Load& l, std::uint32_t a, std::uint8_t d) const { return (l.address & mask_) == (a & mask_) && l.data == d; }

  bool clearMode() const { return mv(layout_.oe) >= 11500 && mv(layout_.oe) <= 12500; }

  // Chip clear: the length of a /WE low pulse with /CE low and /OE at 12 V.
  void extraPins(std::uint64_t, std::uint64_t now) override {
    const bool clearing = clearMode() && low(layout_.ce) && low(layout_.we);
    if (clearing && !clearActive_) clearStart_ = now;
    if (!clearing && clearActive_ && now - clearStart_ >= kClearPulseNs && !busy_ && programAllowed())
      std::fill(cells_.begin(), cells_.end(), std::uint8_t{0xFF});
    clearActive_ = clearing;
    if (clearing) clearPulseSeen_ = true;
    if (high(layout_.ce)) clearPulseSeen_ = false;  // no write cycle can follow
  }

  void writeCycle(std::uint32_t address, std::uint8_t data, std::uint64_t now) override {
    load(address, data, now);
    plan();
  }

  void load(std::uint32_t address, std::uint8_t data, std::uint64_t now) {
    if (clearPulseSeen_) {
      clearPulseSeen_ = false;  // the clear pulse's /WE edge loads nothing
      return;
    }
    if (busy_) return;  // writes during the internal write are ignored
    if (now < writableAt_) return;  // power-on delay: no write yet
    held_.push_back({address, data});
    // Software data protection command sequences are held back until they
    // complete or break.
    static constexpr Load kEnable[] = {{0x5555, 0xAA}, {0x2AAA, 0x55}, {0x5555, 0xA0}};
    static constexpr Load kDisable[] = {{0x5555, 0xAA}, {0x2AAA, 0x55}, {0x5555, 0x80},
                                        {0x5555, 0xAA}, {0x2AAA, 0x55}, {0x5555, 0x20}};
    auto prefixOf = [&](const Load* seq, std::size_t n) {
      if (held_.size() > n) return false;
      for (std::size_t i = 0; i < held_.size(); ++i)
        if (!is(held_[i], seq[i].address, seq[i].data)) return false;
      return true;
    };
    bool enablePrefix = prefixOf(kEnable, 3);
    bool disablePrefix = prefixOf(kDisable, 6);
    if (enablePrefix && held_.size() == 3) {
      held_.clear();
      protected_ = true;
      armed_ = true;
      armedAt_ = now;
      return;
    }
    if (disablePrefix && held_.size() == 6) {
      held_.clear();
      protected_ = false;
      return;
    }
    if (enablePrefix || disablePrefix) {
      lastLoadEnd_ = now;  // a held command byte keeps an open page's window alive
      return;
    }
    std::deque<Load> loads;
    loads.swap(held_);
    for (const auto& l : loads) dataLoad(l, now);
  }

  void dataLoad(const Load& l, std::uint64_t now) {
    if (protected_ && !armed_) return;  // protected: this write is not taken
    std::uint32_t a = l.address & mask_;
    if (!pageOpen_) {
      pageOpen_ = true;
      pageBase_ = a & ~std::uint32_t(kPage - 1);
      pageValid_.fill(false);
      armed_ = false;  // the prefix allows this one page
    } else if ((a & ~std::uint32_t(kPage - 1)) != pageBase_) {
      return;  // outside the page being loaded
    }
    page_[a & (kPage - 1)] = l.data;
    pageValid_[a & (kPage - 1)] = true;
    lastData_ = l.data;
    lastLoadEnd_ = now;
  }

  int readByte(std::uint32_t a, std::uint64_t) override {
    if (busy_ || pageOpen_) {
      std::uint8_t v = cell(a % cells_.size()) & 0x3F;
      v |= static_cast<std::uint8_t>(~lastData_ & 0x80);
      if (toggle_) v |= 0x40;
      return v;
    }
    return cell(a % cells_.size());
  }

  std::uint32_t mask_;
  bool clearActive_ = false;
  bool clearPulseSeen_ = false;
  std::uint64_t clearStart_ = 0;
  std::deque<Load> held_;
  bool protected_ = false;
  bool armed_ = false;
  std::uint64_t armedAt_ = 0;
  bool pageOpen_ = false;
  bool busy_ = false;
  std::uint64_t lastLoadEnd_ = 0;
  std::uint64_t busyUntil_ = 0;
  std::uint32_t pageBase_ = 0;
  std::array<std::uint8_t, kPage> page_{};
  std::array<bool, kPage> pageValid_{};
  std::uint8_t lastData_ = 0xFF;
  std::uint64_t writableAt_ = 0;
};

}  // namespace

std::unique_ptr<Chip> makeEeprom28C64() { return std::make_unique<Eeprom28C>("28C64", 0x2000); }
std::unique_ptr<Chip> makeEeprom28C256() { return std::make_unique<Eeprom28C>("28C256", 0x8000); }

}  // namespace emu
