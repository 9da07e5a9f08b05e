#pragma once
// Pin-level access to one module's socket through the bus, with the commands
// a PC-interpreted family function sends (0x42 pin codes, 0x20 matrix, 0x10
// DAC, 0x1E grounds, 0x65 pin-state reads, 0x19/0x1A pulses, 0x4E/0x4F
// delays).
#include <array>
#include <vector>

#include "emulator/Electrical.h"
#include "emulator/LogicImage.h"
#include "emulator/VirtualProgrammer.h"
#include "tests/emulator/Host.h"

namespace emutest {

struct SocketRig {
  emu::VirtualProgrammer& vp;
  int m;
  int pins;
  Host h{vp};
  int offset = (48 - pins) / 2;
  std::array<int, 48> driven{};  // last pin code sent per position (0 = none yet)

  std::uint8_t sel() const { return static_cast<std::uint8_t>(0xD0 | m); }
  int pos(int devicePin) const { return offset + devicePin - 1; }

  // PowerOn: logic, select, power, relays, level class, VCC on ch0, ground, gate.
  bool powerUp(int vccPin, int gndPin, int vcc10mV = 500) {
    bool ok = h.loadLogic(emu::logic::makeImage(), 0x10) && h.select(static_cast<std::uint8_t>(0x20 | m)) &&
              h.power(static_cast<std::uint8_t>(0x30 | m), true) && h.control(sel(), 0xC7) &&
              h.cmd(0x15, {static_cast<std::uint8_t>(0xA0 | m)});
    ok = ok && volts(vccPin, 0, vcc10mV);
    ok = ok && h.cmd(0x1E, {static_cast<std::uint8_t>(0x20 | m),
                            static_cast<std::uint8_t>(0x80 | emu::electrical::groundCode(pos(gndPin)))});
    return ok && h.control(sel(), 0xDF);
  }
  bool volts(int devicePin, int channel, int v10mV) {
    int code = emu::electrical::matrixCode(channel, pos(devicePin));
    if (!code) return false;
    return h.cmd(0x10, {static_cast<std::uint8_t>(channel),
                        static_cast<std::uint8_t>(emu::electrical::dacCodeFor(v10mV, channel))}) &&
           h.cmd(0x20, {static_cast<std::uint8_t>(code | 1)});
  }
  bool unvolt(int devicePin, int channel) {
    return h.cmd(0x20, {static_cast<std::uint8_t>(emu::electrical::matrixCode(channel, pos(devicePin)))});
  }
  bool pin(int devicePin, int mode) {
    int q = pos(devicePin);
    int code = 4 * q + mode;
    if (driven[q] == code + 1) return true;
    driven[q] = code + 1;
    return h.control(sel(), static_cast<std::uint8_t>(code));
  }
  bool set(int devicePin, bool high) { return pin(devicePin, high ? 3 : 2); }
  bool bus(const std::vector<int>& devicePins, std::uint32_t value) {
    for (std::size_t i = 0; i < devicePins.size(); ++i)
      if (!set(devicePins[i], (value >> i) & 1)) return false;
    return true;
  }
  bool release(const std::vector<int>& devicePins) {
    for (int p : devicePins)
      if (!pin(p, 0)) return false;
    return true;
  }
  std::uint32_t read(const std::vector<int>& devicePins) {
    std::array<int, 6> group;
    group.fill(-1);
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < devicePins.size(); ++i) {
      int q = pos(devicePins[i]);
      int g = q / 8;
      if (group[g] < 0) {
        std::uint8_t b = 0;
        h.pinGroup(m, g, b);
        group[g] = b;
      }
      if ((group[g] >> (q % 8)) & 1) v |= 1u << i;
    }
    return v;
  }
  bool pulseLow(int devicePin, int us) {
    int q = pos(devicePin);
    if (us <= 255)
      return h.cmd(0x19, {sel(), static_cast<std::uint8_t>(4 * q + 2), static_cast<std::uint8_t>(us)});
    int n = us / 100;
    return h.cmd(0x1A, {sel(), static_cast<std::uint8_t>(4 * q + 2), static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8)});
  }
  bool delayUs(long us) {
    while (us > 0) {
      if (us < 256) return h.cmd(0x4E, {static_cast<std::uint8_t>(us)});
      long n = std::min(us / 100, 0xFFFFL);
      if (!h.cmd(0x4F, {static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8)})) return false;
      us -= n * 100;
    }
    return true;
  }
};

// Pin maps of the chips in the tests (device pins).
struct Dip28 {
  static inline const std::vector<int> A = {10, 9, 8, 7, 6, 5, 4, 3, 25, 24, 21, 23, 2, 26, 27};
  static inline const std::vector<int> D = {11, 12, 13, 15, 16, 17, 18, 19};
  static constexpr int CE = 20, OE = 22, VCC = 28, GND = 14;
};
struct Dip32 {
  static inline const std::vector<int> A = {12, 11, 10, 9, 8, 7, 6, 5, 27, 26, 23, 25, 4, 28, 29, 3, 2, 30, 1};
  static inline const std::vector<int> D = {13, 14, 15, 17, 18, 19, 20, 21};
  static constexpr int CE = 22, OE = 24, WE = 31, VCC = 32, GND = 16;
};

}  // namespace emutest
