#include "emulator/Module.h"

#include <algorithm>

#include "emulator/Electrical.h"
#include "emulator/LogicImage.h"

namespace emu {

using namespace electrical;

Module::Module(int index) : index_(index) {
  memory_[modvar::kFailMask] = 0;
  posMv_.fill(kFloating);
}

void Module::insert(std::unique_ptr<Chip> chip) {
  chip_ = std::move(chip);
  chipOffset_ = chip_ ? (kPositions - chip_->pinCount()) / 2 : 0;
  chipMv_.assign(chip_ ? chip_->pinCount() + 1 : 0, kFloating);
  refreshChip();
}


bool Module::chipPin(int q, int& devicePin) const {
  if (!((seated_ >> q) & 1)) return false;
  devicePin = q - chipOffset() + 1;
  return true;
}

LedColour Module::led() const {
  switch (ledCode_ & 0x0F) {
    case 0x8: return LedColour::Red;
    case 0x9: return LedColour::Green;
    case 0xA:
    case 0xB: return LedColour::Yellow;
    case 0xC:
    case 0xD: return LedColour::Orange;
    case 0xE: return LedColour::Blue;
    default: return LedColour::Off;
  }
}

std::uint8_t Module::status() const {
  std::uint8_t s = 0x09;
  if (powered_) s |= 0x10;
  if (!overCurrent_) s |= 0x20;
  if (logicLoaded_) s |= 0x40;
  if (relay_) s |= 0x80;
  return s;
}

int Module::computeMv(int q) const {
  if (!powered_) return kFloating;
  if (relay_ && logicLoaded_) {
    if (ground_[q] && !faults_.openGrounds.count(q)) return 0;
    if (dacConn_[q]) {
      int v = 0;
      for (int ch = 0; ch < 4; ++ch)
        if (dacConn_[q] & (1 << ch))
          v = std::max(v, dacMillivolts(ch, dacCode_[ch]) * (100 + faults_.dacErrorPercent[ch]) / 100);
      if (diodePath_) v = std::max(0, v - 650);
      return v;
    }
  }
  if (gate_ && logicLoaded_) {
    if (mode_[q] != 0 && faults_.deadDrivers.count(q)) return driveMv_;  // only the pull-up is left
    switch (mode_[q]) {
      case 2: return 0;
      case 1:
      case 3: return driveMv_;
      default: break;
    }
  }
  return kFloating;
}

void Module::refreshChip() {
  recomputeAll();
  seated_ = 0;
  if (!chip_) return;
  int off = chipOffset();
  int n = chip_->pinCount();
  chipHigh_ = 0;
  for (int p = 1; p <= n; ++p) {
    bool poor = faults_.poorPins.count(p) != 0;
    if (!poor) seated_ |= 1ull << (off + p - 1);
    int v = poor ? kFloating : socketMillivolts(off + p - 1);
    chipMv_[p] = v;
    if (v < 0 || v >= 2000) chipHigh_ |= 1ull << p;
  }
  chip_->pinsChanged(PinLevels{n, chipMv_.data(), chipHigh_}, now_);
}

void Module::refreshPositions(const std::uint8_t* pos, int n) {
  if (!chip_) {
    for (int i = 0; i < n; ++i) recompute(pos[i]);
    return;
  }
  int off = chipOffset();
  for (int i = 0; i < n; ++i) {
    int q = pos[i];
    recompute(q);
    if ((seated_ >> q) & 1) {
      int p = q - off + 1;
      int v = posMv_[q];
      chipMv_[p] = v;
      if (v < 0 || v >= 2000) chipHigh_ |= 1ull << p;
      else chipHigh_ &= ~(1ull << p);
    }
  }
  chip_->pinsChanged(PinLevels{static_cast<int>(chipMv_.size()) - 1, chipMv_.data(), chipHigh_}, now_);
}

void Module::trip() {
  overCurrent_ = true;
  powered_ = false;  // the protection cuts the module's supply
  refreshChip();
}

void Module::checkShort(int q) {
  if (!powered_ || !relay_ || !logicLoaded_ || !ground_[q]) return;
  bool source = gate_ && mode_[q] == 3;
  for (int ch = 0; ch < 4; ++ch)
    if ((dacConn_[q] & (1 << ch)) && dacMillivolts(ch, dacCode_[ch]) > 500) source = true;
  if (source) trip();
}

void Module::setPower(bool on) {
  if (on) {
    overCurrent_ = false;
    powered_ = true;
    if (faults_.overCurrentAtPowerUp) {
      trip();
      return;
    }
    for (int q = 0; q < kPositions; ++q) checkShort(q);
  } else {
    powered_ = false;
  }
  refreshChip();
}

void Module::controlCode(std::uint8_t code) {
  if (code < 0xC0) return pinCode(code);
  if (code < 0xD0) {
    if (code == 0xC6 || code == 0xC7) {
      relay_ = true;
      diodePath_ = code == 0xC6;
    } else if (code == 0xCF) {
      relay_ = false;
      diodePath_ = false;
    } else {
      ledCode_ = code;
      return;
    }
  } else if (code < 0xE0) {
    gate_ = (code & 0x08) != 0;
    if (code == 0xD6) mode_.fill(0);
  } else {
    return;
  }
  for (int q = 0; q < kPositions; ++q) checkShort(q);
  refreshChip();
}

void Module::pinCode(std::uint8_t code) {
  if (code >= 0xC0) return controlCode(code);
  if (!logicLoaded_) return;
  int q = code >> 2;
  mode_[q] = code & 3;
  checkShort(q);
  if (!powered_) return refreshChip();
  std::uint8_t p = static_cast<std::uint8_t>(q);
  refreshPositions(&p, 1);
}

void Module::setDac(int channel, int code) {
  if (!logicLoaded_) return;
  dacCode_[channel & 3] = code & 0xFF;
  for (int q = 0; q < kPositions; ++q)
    if (dacConn_[q] & (1 << (channel & 3))) checkShort(q);
  refreshChip();
}

void Module::ramp(int channel, int from, int to, int stepHalfUs) {
  if (!logicLoaded_) return;
  int dir = to >= from ? 1 : -1;
  for (int c = from;; c += dir) {
    setDac(channel, c);
    if (c == to) break;
    now_ += std::uint64_t(std::max(stepHalfUs, 1)) * 500;
  }
}

void Module::connect(int code) {
  if (!logicLoaded_) return;
  int ch, q;
  if (!decodeMatrixCode(code, ch, q)) return;
  if (code & 1) dacConn_[q] |= static_cast<std::uint8_t>(1 << ch);
  else dacConn_[q] &= static_cast<std::uint8_t>(~(1 << ch));
  checkShort(q);
  refreshChip();
}

void Module::ground(int code) {
  if (!logicLoaded_) return;
  if (code == 0x40) return release();
  int q = groundPosition(code & 0x0F);
  if (q < 0) return;
  ground_[q] = (code & 0x80) != 0;
  checkShort(q);
  refreshChip();
}

void Module::release() {
  mode_.fill(0);
  ground_.fill(false);
  dacConn_.fill(0);
  dacCode_ = {0x33, 0x40, 0x40, 0x40};
  refreshChip();
}

void Module::start(int cls) {
  if (!logicLoaded_) return;
  levelClass_ = cls & 15;
  driveMv_ = electrical::levelClass(levelClass_).driveMv;
  started_ = true;
  refreshChip();
}

void Module::pulse(std::uint8_t code, std::uint64_t ns) {
  if (code >= 0xC0 || !logicLoaded_) return;
  int q = code >> 2;
  int before = mode_[q];
  pinCode(code);
  now_ += ns;
  pinCode(static_cast<std::uint8_t>(q * 4 + before));
}

bool Module::pinHigh(int q, const ChipOutputs& co) {
  if (!strong_[q] && ((seated_ >> q) & 1)) {
    int dp = q - chipOffset() + 1;
    if ((co.drive >> (dp - 1)) & 1) return (co.level >> (dp - 1)) & 1;
  }
  int v = posMv_[q];
  return v >= 0 && v >= threshold_;
}

std::uint8_t Module::pinGroup(int g) {
  if (!powered_ || !logicLoaded_ || g < 0 || g > 5) return 0x00;
  ChipOutputs co = chip_ ? chip_->outputs(now_) : ChipOutputs{};
  std::uint8_t v = 0;
  for (int i = 0; i < 8; ++i)
    if (pinHigh(8 * g + i, co)) v |= static_cast<std::uint8_t>(1 << i);
  return v;
}

void Module::busOut(const std::uint8_t* pos, int n, std::uint32_t value) {
  if (!logicLoaded_) return;
  // Only the pins whose drive changes reach the socket (an address bus that
  // counts up changes two pins on average).
  std::uint8_t changed[64];
  int k = 0;
  for (int i = 0; i < n && i < 64; ++i) {
    int q = pos[i];
    std::uint8_t m = ((value >> i) & 1) ? 3 : 2;
    if (mode_[q] == m) continue;
    mode_[q] = m;
    changed[k++] = static_cast<std::uint8_t>(q);
  }
  if (k == 0) return;
  if (relay_)
    for (int i = 0; i < k; ++i)
      if (ground_[changed[i]]) checkShort(changed[i]);
  if (powered_) refreshPositions(changed, k);
  else refreshChip();
}

std::uint32_t Module::busIn(const std::uint8_t* pos, int n) {
  if (!powered_ || !logicLoaded_) return 0;
  ChipOutputs co = chip_ ? chip_->outputs(now_) : ChipOutputs{};
  std::uint32_t v = 0;
  for (int i = 0; i < n; ++i)
    if (pinHigh(pos[i], co)) v |= 1u << i;
  return v;
}

void Module::busMode(const std::uint8_t* pos, int n, int mode) {
  if (!logicLoaded_) return;
  for (int i = 0; i < n; ++i) mode_[pos[i]] = static_cast<std::uint8_t>(mode & 3);
  if (powered_) refreshPositions(pos, n);
  else refreshChip();
}

std::uint8_t Module::readRegister(std::uint8_t reg) {
  if (reg >= 0xF0 && reg <= 0xF5) return pinGroup(reg & 0x0F);
  if (reg == 0xF6) return status();
  if (reg == 0xF7) return ledCode_;
  if (reg < 0xE0) return memory_[modvar::kRegisterWindow + reg];
  return 0x00;
}

void Module::writeRegister(std::uint8_t reg, std::uint8_t value) {
  if (reg < 0xE0) {
    memory_[modvar::kRegisterWindow + reg] = value;
    return;
  }
  if (!logicLoaded_) return;
  int g = reg & 0x0F;
  if (g > 5) return;
  bool drive = reg >= 0xF0;
  for (int i = 0; i < 8; ++i) {
    bool bit = (value >> i) & 1;
    mode_[8 * g + i] = drive ? (bit ? 3 : 2) : (bit ? 1 : 0);
    checkShort(8 * g + i);
  }
  refreshChip();
}

bool Module::loadLogic(std::span<const std::uint8_t> image) {
  started_ = false;
  logicLoaded_ = logic::validImage(image);
  refreshChip();
  return logicLoaded_;
}

bool Module::contactCheck(int kind) {
  if (!logicLoaded_ || !chip_) return false;
  const std::uint8_t* m = &memory_[modvar::kSocketMasks];
  auto mask = [&](int k) { return std::uint32_t(m[3 * k]) | std::uint32_t(m[3 * k + 1]) << 8 | std::uint32_t(m[3 * k + 2]) << 16; };
  std::uint32_t gl = mask(0), gh = mask(1), pl = mask(2), ph = mask(3);
  int contact = m[12];
  int dp;
  if (kind == 0) {
    // Every ground position of the device must touch a seated chip pin.
    for (int q = 0; q < kPositions; ++q) {
      bool bit = q < 24 ? (gl >> q) & 1 : (gh >> (q - 24)) & 1;
      if (bit && !chipPin(q, dp)) return false;
    }
    return true;
  }
  // The device's placement (unused positions at both ends of the power masks)
  // must match the chip, and every power position inside the chip must
  // touch a seated pin. The contact-test byte (18534) is kept for the
  // routines; these checks do not depend on it.
  (void)contact;
  int low = 0, high = 0;
  while (low < 24 && ((pl >> low) & 1)) ++low;
  while (high < 24 && ((ph >> (23 - high)) & 1)) ++high;
  int expected = std::min(low, high);
  if (expected != chipOffset()) return false;
  int off = chipOffset();
  for (int q = off; q < off + chip_->pinCount(); ++q) {
    bool bit = q < 24 ? (pl >> q) & 1 : (ph >> (q - 24)) & 1;
    if (bit && !chipPin(q, dp)) return false;
  }
  return true;
}

void Module::resetAll() {
  vm_.stop();
  powered_ = relay_ = gate_ = diodePath_ = false;
  logicLoaded_ = started_ = overCurrent_ = false;
  ledCode_ = 0xC0;
  levelClass_ = 0xA;
  driveMv_ = 5000;
  parameter_ = 0;
  release();
}

bool Module::startRoutine(std::uint16_t address, std::uint8_t argument) {
  if (!logicLoaded_ || inFailMask()) return false;
  vm_.start(address, argument);
  return true;
}

}  // namespace emu
