// 28C256-class parallel EEPROM (after the Atmel AT28C256 data sheet):
// 28-pin DIP, 32 K x 8, byte or page write (64-byte pages, A6-A14 select the
// page). A write cycle is /CE and /WE low with /OE high; the address is
// latched at the falling edge, the data at the rising edge. Loads that follow
// within tBLC (150 us) join the page; then the internal write of the page
// takes tWC (5 ms here; the data sheet's maximum is 10 ms). During it reads
// give DATA polling (DQ7 = complement of the last byte's bit 7) and the
// toggle bit DQ6; writes are ignored. Software data protection: AA/5555,
// 55/2AAA, A0/5555 before a page enables it and allows that page; with it
// enabled, pages without that prefix are not written; AA/5555, 55/2AAA,
// 80/5555, AA/5555, 55/2AAA, 20/5555 disables it. Delivered with protection
// off and all cells 0xFF.
#include <deque>

#include "emulator/chips/ParallelChip.h"

namespace emu {
namespace {

constexpr std::uint64_t kTblcNs = 150'000;
constexpr std::uint64_t kTwcNs = 5'000'000;
constexpr std::size_t kPage = 64;

struct Load {
  std::uint32_t address;
  std::uint8_t data;
};

class Eeprom28C final : public ParallelChip {
 public:
  Eeprom28C() : ParallelChip("28C256", layout(), 0x8000, 0xFF) {
    manufacturerId_ = 0x1F;
    deviceId_ = 0x5C;
  }

 private:
  static Layout layout() {
    Layout l;
    l.pins = 28;
    l.address = {10, 9, 8, 7, 6, 5, 4, 3, 25, 24, 21, 23, 2, 26, 1};
    l.data = {11, 12, 13, 15, 16, 17, 18, 19};
    l.ce = 20;
    l.oe = 22;
    l.we = 27;
    l.vcc = 28;
    l.gnd = 14;
    return l;
  }

  void powerUp(std::uint64_t) override {
    pageOpen_ = false;
    busy_ = false;
    held_.clear();
    armed_ = false;
  }

  void advance(std::uint64_t now) override {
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
  }

  static bool is(const Load& l, std::uint32_t a, std::uint8_t d) { return (l.address & 0x7FFF) == a && l.data == d; }

  void writeCycle(std::uint32_t address, std::uint8_t data, std::uint64_t now) override {
    advance(now);
    if (busy_) return;  // writes during the internal write are ignored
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
    std::uint32_t a = l.address & 0x7FFF;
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

  std::deque<Load> held_;
  bool protected_ = false;
  bool armed_ = false;
  bool pageOpen_ = false;
  bool busy_ = false;
  std::uint64_t lastLoadEnd_ = 0;
  std::uint64_t busyUntil_ = 0;
  std::uint32_t pageBase_ = 0;
  std::array<std::uint8_t, kPage> page_{};
  std::array<bool, kPage> pageValid_{};
  std::uint8_t lastData_ = 0xFF;
};

}  // namespace

std::unique_ptr<Chip> makeEeprom28C256() { return std::make_unique<Eeprom28C>(); }

}  // namespace emu
