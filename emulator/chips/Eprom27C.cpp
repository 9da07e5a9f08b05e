// 27C64 / 27C128 / 27C256 / 27C512-class UV EPROM (after the ST M27C64A,
// M27C128A, M27C256B, M27C512 and the Atmel AT27C256R / AT27C512R data
// sheets): 28-pin DIP, read with /CE and /OE low at VCC 5 V. Programming:
// VPP and VCC inside the part's programming windows, data on the outputs,
// /OE high, program pulses of at least the part's minimum width: /CE pulses
// on the 27C256 and 27C512 (27C512: VPP on /OE-VPP, pin 22), /PGM (pin 27)
// pulses with /CE low on the 27C64 and 27C128, whose outputs also need /PGM
// high. A pulse can only clear bits, and a cell takes its data only after
// the pulses it needs (one for most cells, a few for some; the scenario
// fault "pulses-needed N" makes every cell need N). The electronic signature
// (manufacturer at A0 = 0, device at A0 = 1) reads with A9 at 11.5-12.5 V.
// VCC must come before VPP and leave after it; VCC, VPP or A9 above its
// absolute maximum destroys the chip. No electrical erase: erased cells are
// 0xFF only as delivered or after the scenario fills them.
#include <iterator>

#include "emulator/chips/ParallelChip.h"

namespace emu {
namespace {

enum class Size { k64, k128, k256, k512 };

// The programming conditions and ratings of one part (millivolts, ns).
struct EpromSpec {
  int vccMin, vccMax;  // VCC while programming
  int vppMin, vppMax;  // VPP while programming
  std::uint64_t minPulseNs;
  int absMaxVpp, absMaxA9;
};
// ST M27C64A, M27C256B, M27C512: VCC 6.25 V +-0.25, VPP 12.75 V +-0.25,
// 100 us pulses (95 us at least); VPP 14 V, A9 13.5 V absolute maximum.
constexpr EpromSpec kPresto{6000, 6500, 12500, 13000, 95'000, 14000, 13500};
// ST M27C128A: VCC 6.0 V +-0.25, VPP 12.5 V +-0.3, 1 ms pulses (0.95 ms).
constexpr EpromSpec kSlow{5750, 6250, 12200, 12800, 950'000, 14000, 13500};
// Atmel AT27C256R / AT27C512R (rapid programming): VCC 6.5 V +-0.25, VPP
// 13.0 V +-0.25, 100 us pulses; VPP and A9 14 V absolute maximum.
constexpr EpromSpec kRapid{6250, 6750, 12750, 13250, 95'000, 14000, 14000};

constexpr int kVppPresent = 6500;  // above this VPP counts as applied

class Eprom27C final : public ParallelChip {
 public:
  Eprom27C(std::string name, Size size, std::uint8_t manufacturer, std::uint8_t deviceId, EpromSpec rating)
      : ParallelChip(std::move(name), layoutFor(size, rating), std::size_t{0x2000} << static_cast<int>(size), 0xFF),
        spec_(rating),
        is512_(size == Size::k512),
        pgm_(size == Size::k64 || size == Size::k128 ? 27 : 0),
        pulsesGiven_(cells_.size(), 0) {
    manufacturerId_ = manufacturer;
    deviceId_ = deviceId;
  }

  std::unique_ptr<Chip> clone() const override { return std::make_unique<Eprom27C>(*this); }
  bool sameState(const Chip& o) const override {
    const auto* p = dynamic_cast<const Eprom27C*>(&o);
    return p && *this == *p;
  }
  bool operator==(const Eprom27C& o) const {
    return ParallelChip::operator==(o) && pulseActive_ == o.pulseActive_ && pulseStart_ == o.pulseStart_ &&
           pulsesNeeded_ == o.pulsesNeeded_ && pulsesGiven_ == o.pulsesGiven_;
  }
  void setPulsesNeeded(int n) override { pulsesNeeded_ = n; }

 private:
  static Layout layoutFor(Size size, const EpromSpec& rating) {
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
    l.absMaxVccMv = 7000;
    l.absMaxInputMv = 7000;
    // VPP on pin 1 (27C512: /OE-VPP, pin 22) and A9 (pin 24) take 12 V.
    l.highVoltage = {{size == Size::k512 ? 22 : 1, rating.absMaxVpp}, {24, rating.absMaxA9}};
    if (size == Size::k64 || size == Size::k128) {
      l.moreInputs = {27};  // /PGM
      l.highVoltage.push_back({27, 7000});
    }
    return l;
  }
  int vppPin() const { return is512_ ? 22 : 1; }
  bool vppApplied() const { return mv(vppPin()) > kVppPresent; }
  bool programMode() const { return mv(vppPin()) >= spec_.vppMin && mv(vppPin()) <= spec_.vppMax; }
  bool signatureMode() const { return mv(24) >= 11500 && mv(24) <= 12500; }
  // Cells that need more than one pulse: about one in sixteen, two to four.
  int pulsesNeeded(std::uint32_t a) const {
    if (pulsesNeeded_ > 0) return pulsesNeeded_;
    const std::uint32_t h = (a * 2654435761u) >> 16;
    return (h & 15) == 0 ? 2 + static_cast<int>((h >> 4) % 3) : 1;
  }

  // VCC before VPP, VPP gone before VCC (the data sheets' power sequence).
  void supplyOrder() override {
    if (vppApplied() && mv(layout_.vcc) < layout_.minVccMv) destroy("VPP without VCC");
  }

  void extraPins(std::uint64_t, std::uint64_t now) override {
    const bool ceLow = low(layout_.ce);
    // A program pulse: /CE low (27C64/128: and /PGM low) while VPP is
    // applied and (all but the 27C512) /OE is high.
    const bool pulse = ceLow && vppApplied() && (is512_ || high(layout_.oe)) && (pgm_ == 0 || low(pgm_));
    if (pulse && !pulseActive_) pulseStart_ = now;
    if (!pulse && pulseActive_) {
      // The pulse ends: it counts if it was long enough and VCC and VPP
      // stood in their programming windows.
      const bool good = now - pulseStart_ >= spec_.minPulseNs && vccMv_ >= spec_.vccMin &&
                        vccMv_ <= spec_.vccMax && programMode();
      if (good && programAllowed()) {
        const std::uint32_t a = address() % cells_.size();
        if (pulsesGiven_[a] < 255) ++pulsesGiven_[a];
        if (pulsesGiven_[a] >= pulsesNeeded(a)) cells_[a] &= dataIn();  // a pulse only turns ones into zeros
      }
    }
    pulseActive_ = pulse;
  }

  bool outputsEnabled() const override {
    if (!powered_ || !low(layout_.ce)) return false;
    if (pgm_ != 0 && !high(pgm_)) return false;
    if (is512_) return low(layout_.oe) && !vppApplied();
    return low(layout_.oe);  // read, or program verify with VPP applied
  }

  int readByte(std::uint32_t a, std::uint64_t) override {
    // Read mode wants VPP at VCC (or in its programming window to verify);
    // a VPP pin nobody drives leaves the outputs undefined.
    if (!is512_ && mv(vppPin()) < 0) return static_cast<std::uint8_t>(random());
    if (signatureMode()) return (a & 1) ? deviceId_ : manufacturerId_;
    return cell(a % cells_.size());
  }

  EpromSpec spec_;
  bool is512_;
  int pgm_;  // device pin of /PGM, 0 = none
  bool pulseActive_ = false;
  std::uint64_t pulseStart_ = 0;
  int pulsesNeeded_ = 0;  // 0: the part's own spread
  std::vector<std::uint8_t> pulsesGiven_;
};

}  // namespace

std::unique_ptr<Chip> makeEprom27C64() { return std::make_unique<Eprom27C>("27C64", Size::k64, 0x20, 0x08, kPresto); }
std::unique_ptr<Chip> makeEprom27C128() { return std::make_unique<Eprom27C>("27C128", Size::k128, 0x20, 0x0A, kSlow); }
std::unique_ptr<Chip> makeEprom27C256() { return std::make_unique<Eprom27C>("27C256", Size::k256, 0x20, 0x8D, kPresto); }
std::unique_ptr<Chip> makeEprom27C512() { return std::make_unique<Eprom27C>("27C512", Size::k512, 0x20, 0x3D, kPresto); }
std::unique_ptr<Chip> makeEpromAT27C256R() {
  return std::make_unique<Eprom27C>("AT27C256R", Size::k256, 0x1E, 0x8C, kRapid);
}
std::unique_ptr<Chip> makeEpromAT27C512R() {
  return std::make_unique<Eprom27C>("AT27C512R", Size::k512, 0x1E, 0x0D, kRapid);
}

}  // namespace emu
