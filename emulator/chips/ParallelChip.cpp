#include "emulator/chips/ParallelChip.h"

namespace emu {

ParallelChip::ParallelChip(std::string name, Layout layout, std::size_t bytes, std::uint8_t blank)
    : name_(std::move(name)), layout_(std::move(layout)), cells_(bytes, blank), floating_(layout_.pins + 1, kFloating) {
  mv_ = floating_.data();
  high_ = ~0ull;
}

std::uint8_t ParallelChip::dataIn() const {
  std::uint8_t v = 0;
  for (int b = 0; b < 8; ++b)
    if (high(layout_.data[b])) v |= static_cast<std::uint8_t>(1u << b);
  return v;
}

bool ParallelChip::outputsEnabled() const {
  return powered_ && low(layout_.ce) && low(layout_.oe) && (layout_.we == 0 || high(layout_.we));
}

void ParallelChip::pinsChanged(const PinLevels& pins, std::uint64_t now) {
  if (pins.count < layout_.pins) return;
  mv_ = pins.mv;
  std::uint64_t hi = high_ = pins.highMask;
  std::uint32_t a = 0;
  const int* ap = layout_.address.data();
  for (std::size_t i = 0, n = layout_.address.size(); i < n; ++i) a |= static_cast<std::uint32_t>((hi >> ap[i]) & 1) << i;
  address_ = a;

  int vcc = mv(layout_.vcc);
  bool grounded = mv(layout_.gnd) == 0;
  if (vcc > layout_.destroyVccMv) damaged_ = true;
  bool nowPowered = grounded && vcc >= layout_.minVccMv && !damaged_;
  vccMv_ = vcc;
  if (nowPowered && !powered_) {
    powered_ = true;
    writeActive_ = false;
    readActive_ = false;
    powerUp(now);
  }
  powered_ = nowPowered;
  if (!powered_) return;
  advance(now);
  extraPins(now);

  bool read = low(layout_.ce) && low(layout_.oe);
  if (read && !readActive_) toggle_ = !toggle_;
  readActive_ = read;

  if (layout_.we != 0) {
    bool write = low(layout_.ce) && low(layout_.we) && high(layout_.oe);
    if (write && !writeActive_) writeAddress_ = address_;  // address latched at the falling edge
    if (!write && writeActive_) writeCycle(writeAddress_, dataIn(), now);  // data at the rising edge
    writeActive_ = write;
  }
}

ChipOutputs ParallelChip::outputs(std::uint64_t now) {
  ChipOutputs out;
  if (damaged_) {
    for (int b = 0; b < 8; ++b) out.drive |= 1ull << (layout_.data[b] - 1);
    return out;
  }
  if (!powered_) return out;
  advance(now);
  if (!outputsEnabled()) return out;
  int v = readByte(address_, now);
  if (v < 0) return out;
  for (int b = 0; b < 8; ++b) {
    std::uint64_t bit = 1ull << (layout_.data[b] - 1);
    out.drive |= bit;
    if (v & (1 << b)) out.level |= bit;
  }
  return out;
}

}  // namespace emu
