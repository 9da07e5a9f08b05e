// 27C64 / 27C128 / 27C256 / 27C512-class UV EPROM (after the ST M27C64A,
// M27C128A, M27C256B and M27C512 data sheets): 28-pin DIP, read with /CE
// and /OE low at VCC 5 V; programming with VPP = 12.75 V and VCC = 6.25 V by
// pulses of 100 us with /OE high: /CE pulses on the 27C256 and 27C512
// (27C512: VPP on /OE-VPP, pin 22), /PGM (pin 27) pulses with /CE low on
// the 27C64 and 27C128, whose outputs also need /PGM high. A pulse can only
// clear bits; the electronic signature (manufacturer at A0 = 0, device at
// A0 = 1) reads with A9 at 12 V (11.5 - 12.5 V). No electrical erase: erased
// cells are 0xFF only as delivered or after the scenario fills them. VPP or
// A9 above 14 V destroys the chip.
#include <iterator>

#include "emulator/chips/ParallelChip.h"

namespace emu {
namespace {

constexpr std::uint64_t kMinPulseNs = 50'000;  // a shorter pulse leaves the cells unchanged

enum class Size { k64, k128, k256, k512 };

class Eprom27C final : public ParallelChip {
 public:
  Eprom27C(std::string name, Size size, std::uint8_t deviceId)
      : ParallelChip(std::move(name), layoutFor(size), std::size_t{0x2000} << static_cast<int>(size), 0xFF),
        is512_(size == Size::k512),
        pgm_(size == Size::k64 || size == Size::k128 ? 27 : 0) {
    manufacturerId_ = 0x20;
    deviceId_ = deviceId;
  }

  static Layout layoutFor(Size size) {
    Layout l;
    l.pins = 28;
    // A0..A7 = pins 10..3, A8 25, A9 24, A10 21, A11 23, A12 2, A13 26, A14 27, A15 1
    static constexpr int kAddress[] = {10, 9, 8, 7, 6, 5, 4, 3, 25, 24, 21, 23, 2, 26, 27, 1};
    l.address.assign(std::begin(kAddress), std::begin(kAddress) + 13 + static_cast<int>(size));
    l.data = {11, 12, 13, 15, 16, 17, 18, 19};
    l.ce = 20;
    l.oe = 22;
    l.we = 0;
    l.vcc = 28;
    l.gnd = 14;
    // VPP on pin 1 (27C512: /OE-VPP, pin 22) and A9 (pin 24) take 12 V;
    // above 14 V the chip is destroyed.
    l.highVoltage = {{size == Size::k512 ? 22 : 1, 14000}, {24, 14000}};
    if (size == Size::k64 || size == Size::k128) l.moreInputs = {27};  // /PGM
    return l;
  }
  int vppPin() const { return is512_ ? 22 : 1; }
  bool programMode() const { return mv(vppPin()) >= 12000 && mv(vppPin()) <= 13500; }
  bool signatureMode() const { return mv(24) >= 11500 && mv(24) <= 12500; }

  std::unique_ptr<Chip> clone() const override { return std::make_unique<Eprom27C>(*this); }
  bool sameState(const Chip& o) const override {
    const auto* p = dynamic_cast<const Eprom27C*>(&o);
    return p && *this == *p;
  }
  bool operator==(const Eprom27C&) const = default;

 private:
  void extraPins(std::uint64_t, std::uint64_t now) override {
    bool ceLow = low(layout_.ce);
    // A program pulse: /CE low (27C64/128: and /PGM low) while VPP is
    // applied and (all but the 27C512) /OE is high.
    bool pulse = ceLow && programMode() && (is512_ || high(layout_.oe)) && (pgm_ == 0 || low(pgm_));
    if (pulse && !pulseActive_) pulseStart_ = now;
    if (!pulse && pulseActive_) {
      // The pulse ends: the cells take the data only if it lasted and VCC is
      // at its programming level (6.0 - 6.5 V).
      if (now - pulseStart_ >= kMinPulseNs && vccMv_ >= 5750 && vccMv_ <= 6750 && programAllowed()) {
        std::uint32_t a = pulseAddress_ % cells_.size();
        cells_[a] &= pulseData_;  // a pulse only turns ones into zeros
      }
    }
    if (pulse) {
      pulseAddress_ = address();
      pulseData_ = dataIn();
    }
    pulseActive_ = pulse;
  }

  bool outputsEnabled() const override {
    if (!powered_ || !low(layout_.ce)) return false;
    if (pgm_ != 0 && !high(pgm_)) return false;
    if (is512_) return low(layout_.oe) && !programMode();
    return low(layout_.oe);  // read, or program verify with VPP applied
  }

  int readByte(std::uint32_t a, std::uint64_t) override {
    if (signatureMode()) return (a & 1) ? deviceId_ : manufacturerId_;
    return cell(a % cells_.size());
  }

  bool is512_;
  int pgm_;  // device pin of /PGM, 0 = none
  bool pulseActive_ = false;
  std::uint64_t pulseStart_ = 0;
  std::uint32_t pulseAddress_ = 0;
  std::uint8_t pulseData_ = 0xFF;
};

}  // namespace

std::unique_ptr<Chip> makeEprom27C64() { return std::make_unique<Eprom27C>("27C64", Size::k64, 0x08); }
std::unique_ptr<Chip> makeEprom27C128() { return std::make_unique<Eprom27C>("27C128", Size::k128, 0x0A); }
std::unique_ptr<Chip> makeEprom27C256() { return std::make_unique<Eprom27C>("27C256", Size::k256, 0x8D); }
std::unique_ptr<Chip> makeEprom27C512() { return std::make_unique<Eprom27C>("27C512", Size::k512, 0x3D); }

}  // namespace emu
