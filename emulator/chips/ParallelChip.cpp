#include "emulator/chips/ParallelChip.h"

#include <algorithm>
#include <cstdio>

namespace emu {

ParallelChip::ParallelChip(std::string name, Layout layout, std::size_t bytes, std::uint8_t blank)
    : name_(std::move(name)), layout_(std::move(layout)), cells_(bytes, blank) {
  mv_.fill(kFloating);
  auto bit = [](int pin) { return pin > 0 ? 1ull << pin : 0ull; };
  auto table = std::make_shared<AddressTable>();
  for (auto& row : *table) row.fill(0);
  for (std::size_t i = 0; i < layout_.address.size(); ++i) {
    const int p = layout_.address[i];
    inputs_ |= bit(p);
    for (int v = 0; v < 256; ++v)
      if ((v >> (p % 8)) & 1) (*table)[p / 8][v] |= 1u << i;
  }
  table_ = table;
  for (int p : layout_.data) inputs_ |= bit(p);
  for (int p : layout_.moreInputs) inputs_ |= bit(p);
  inputs_ |= bit(layout_.ce) | bit(layout_.oe) | bit(layout_.we);
  voltage_ = bit(layout_.vcc) | bit(layout_.gnd);
  for (auto [p, max] : layout_.highVoltage) voltage_ |= bit(p);
  // The chip hears its controls and supplies at once; address and data it
  // reads when a control asks for them.
  sensitive_ = voltage_ | bit(layout_.ce) | bit(layout_.oe) | bit(layout_.we);
  for (int p : layout_.moreInputs) sensitive_ |= bit(p);
  level_ = ~0ull;
}

bool ParallelChip::operator==(const ParallelChip& o) const {
  return Chip::operator==(o) && mv_ == o.mv_ && level_ == o.level_ && powered_ == o.powered_ &&
         vccMv_ == o.vccMv_ && writeActive_ == o.writeActive_ && writeAddress_ == o.writeAddress_ &&
         readActive_ == o.readActive_ && toggle_ == o.toggle_ && manufacturerId_ == o.manufacturerId_ &&
         deviceId_ == o.deviceId_ && deadline_ == o.deadline_ && cells_ == o.cells_;
}

std::uint32_t ParallelChip::decode(std::uint64_t m) const {
  const auto& t = *table_;
  return t[0][m & 0xFF] | t[1][(m >> 8) & 0xFF] | t[2][(m >> 16) & 0xFF] | t[3][(m >> 24) & 0xFF] |
         t[4][(m >> 32) & 0xFF];
}

std::uint8_t ParallelChip::dataIn() const {
  std::uint8_t v = 0;
  for (int b = 0; b < 8; ++b)
    if (high(layout_.data[b])) v |= static_cast<std::uint8_t>(1u << b);
  return v;
}

void ParallelChip::look(const PinView& pins) {
  const std::uint64_t undefined = pins.floating & inputs_;
  level_ = pins.high;
  if (undefined) level_ = (level_ & ~undefined) | (random() & undefined);
}

bool ParallelChip::outputsEnabled() const {
  return powered_ && low(layout_.ce) && low(layout_.oe) && (layout_.we == 0 || high(layout_.we));
}

void ParallelChip::pinsChanged(const PinView& pins, std::uint64_t changed, std::uint64_t now) {
  for (std::uint64_t v = changed & voltage_; v; v &= v - 1) {
    const int p = __builtin_ctzll(v);
    mv_[p] = pins.mv[p];
  }
  // Absolute maxima: a pin above its rating destroys the chip.
  for (std::uint64_t v = changed & ~1ull; v; v &= v - 1) {
    const int p = __builtin_ctzll(v);
    if (p > layout_.pins) break;
    const int volts = pins.mv[p];
    if (volts <= layout_.absMaxInputMv && p != layout_.vcc) continue;
    int max = p == layout_.vcc ? layout_.absMaxVccMv : layout_.absMaxInputMv;
    for (auto [hp, hmax] : layout_.highVoltage)
      if (hp == p) max = hmax;
    if (volts > max) destroy(p == layout_.vcc ? "VCC above its absolute maximum" : "a pin above its absolute maximum");
  }
  look(pins);
  supplyOrder();
  if (changed & voltage_) {
    const int vcc = mv(layout_.vcc);
    const bool grounded = mv(layout_.gnd) == 0;
    const bool nowPowered = grounded && vcc >= layout_.minVccMv && !damaged_;
    vccMv_ = vcc;
    if (nowPowered && !powered_) {
      powered_ = true;
      writeActive_ = false;
      readActive_ = false;
      powerUp(now);
    }
    powered_ = nowPowered;
  }
  if (!powered_) {
    checkUnpoweredInputs(pins);
    return;
  }
  due(now);
  extraPins(changed, now);

  const bool read = low(layout_.ce) && low(layout_.oe);
  if (read && !readActive_) toggle_ = !toggle_;
  readActive_ = read;

  if (layout_.we != 0) {
    const bool write = low(layout_.ce) && low(layout_.we) && high(layout_.oe);
    if (write && !writeActive_) {
      writeAddress_ = address();  // address latched at the falling edge
      writeStartedAt_ = now;
    }
    if (!write && writeActive_) writeCycle(writeAddress_, dataIn(), now);  // data at the rising edge
    writeActive_ = write;
  }
}

void ParallelChip::checkUnpoweredInputs(const PinView& pins) {
  if (layout_.inputOverVccMv < 0) return;
  const int vcc = std::max(mv(layout_.vcc), 0);
  for (std::uint64_t v = inputs_ & ~voltage_; v; v &= v - 1) {
    const int p = __builtin_ctzll(v);
    if (pins.mv[p] != kFloating && pins.mv[p] > vcc + layout_.inputOverVccMv) {
      char why[96];
      std::snprintf(why, sizeof why, "pin %d driven at %.2f V while VCC is %.2f V", p, pins.mv[p] / 1000.0,
                    vcc / 1000.0);
      overstress(why);
      return;
    }
  }
}

ChipOutputs ParallelChip::outputs(const PinView& pins, std::uint64_t now) {
  ChipOutputs out;
  if (damaged_) {
    for (int b = 0; b < 8; ++b) out.drive |= 1ull << (layout_.data[b] - 1);
    return out;
  }
  if (!powered_) return out;
  look(pins);
  due(now);
  if (!outputsEnabled()) return out;
  const int v = readByte(address(), now);
  if (v < 0) return out;
  for (int b = 0; b < 8; ++b) {
    const std::uint64_t bit = 1ull << (layout_.data[b] - 1);
    out.drive |= bit;
    if (v & (1 << b)) out.level |= bit;
  }
  return out;
}

}  // namespace emu
