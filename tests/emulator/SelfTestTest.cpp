// The hardware self test run on the virtual programmer with its exact
// command sequence: every sub-test of a present module passes on an empty
// socket, an absent module fails its ID check.
#include <gtest/gtest.h>

#include "emulator/Electrical.h"
#include "emulator/LogicImage.h"
#include "emulator/VirtualProgrammer.h"
#include "tests/emulator/Host.h"

using emutest::Host;

namespace {

// DAC routing rows and ground codes of the self test.
int routing(int k, int pin) { return emu::electrical::matrixCode(k, pin); }

struct SelfTest {
  emu::VirtualProgrammer& vp;
  Host h{vp};
  int m;
  std::uint8_t sel() const { return static_cast<std::uint8_t>(0xD0 | m); }
  bool group(int pin, bool& high) {
    std::uint8_t v = 0;
    if (!h.cmd(0x65, {static_cast<std::uint8_t>(0xE0 | m), static_cast<std::uint8_t>(0xF0 | (pin / 8))}) ||
        !vp.readData(v))
      return false;
    high = (v >> (pin % 8)) & 1;
    return true;
  }
  bool ramp(int k, bool up) {
    int lo = k == 0 ? 0x33 : 0x40, hi = k == 0 ? 0x69 : 0x46;
    int step = std::max(1, 20000 / (hi - lo));
    std::uint8_t b[6] = {std::uint8_t(k), std::uint8_t(up ? lo : hi), std::uint8_t(up ? hi : lo), 1,
                         std::uint8_t(step), std::uint8_t(step >> 8)};
    return vp.writeCommand(0x12) && vp.writeBlock(b);
  }
  // Returns the number of failed pins over all sub-tests; -1 on a transfer failure.
  int run() {
    int failed = 0;
    bool high = false;
    if (!h.power(std::uint8_t(0x30 | m), true)) return -1;
    for (int k = 0; k < 4; ++k)
      for (int p = 0; p < 48; ++p)
        if (routing(k, p) && !h.cmd(0x20, {std::uint8_t(routing(k, p))})) return -1;
    if (!h.cmd(0x1E, {std::uint8_t(0x20 | m), 64}) || !h.power(std::uint8_t(0x30 | m), false) ||
        !h.power(std::uint8_t(0x30 | m), true) || !h.control(sel(), 199) || !h.cmd(0x15, {175}) ||
        !h.control(sel(), 198) || !h.control(sel(), 223) || !h.control(sel(), 204))
      return -1;
    // TTL level
    for (int j = 0; j < 48; ++j) h.control(sel(), std::uint8_t(4 * j + 1));
    for (int k = 0; k < 48; ++k) {
      h.control(sel(), std::uint8_t(4 * k + 2));
      for (int g = 0; g < 6; ++g) {
        std::uint8_t v = 0;
        if (!h.cmd(0x65, {std::uint8_t(0xE0 | m), std::uint8_t(0xF0 | g)}) || !vp.readData(v)) return -1;
        std::uint8_t expect = g == k / 8 ? std::uint8_t(~(1 << (k % 8))) : 0xFF;
        if (v != expect) ++failed;
      }
      h.control(sel(), std::uint8_t(4 * k + 1));
    }
    for (int j = 0; j < 48; ++j) h.control(sel(), std::uint8_t(4 * j + 2));
    // DAC0..DAC3
    for (int k = 0; k < 4; ++k) {
      if (!ramp(k, true)) return -1;
      for (int p = 0; p < 48; ++p) {
        int c = routing(k, p);
        if (!c) continue;
        h.cmd(0x20, {std::uint8_t(c | 1)});
        if (!group(p, high)) return -1;
        if (!high) ++failed;
        h.cmd(0x20, {std::uint8_t(c)});
      }
      if (!ramp(k, false)) return -1;
    }
    h.control(sel(), 206);
    // Ground
    for (int p = 0; p < 48; ++p) {
      int g = emu::electrical::groundCode(p);
      if (g == 255) continue;
      h.cmd(0x1E, {std::uint8_t(0x20 | m), std::uint8_t(g | 0x80)});
      if (!group(p, high)) return -1;
      if (high) ++failed;
      h.cmd(0x1E, {std::uint8_t(0x20 | m), std::uint8_t(g)});
    }
    // Diode: every routed pin must switch at level 3.
    h.control(sel(), 198);
    for (int k = 0; k < 4; ++k) {
      ramp(k, true);
      for (int p = 0; p < 48; ++p) {
        int c = routing(k, p);
        if (!c) continue;
        h.cmd(0x20, {std::uint8_t(c | 1)});
        int at = -1;
        for (int j = 0; j <= 5 && at < 0; ++j) {
          h.cmd(0x15, {std::uint8_t(16 * j + 15)});
          if (!group(p, high)) return -1;
          if (high) at = j;
        }
        if (at != 3) ++failed;
        h.cmd(0x20, {std::uint8_t(c)});
      }
      ramp(k, false);
    }
    if (!h.control(sel(), 215) || !h.control(sel(), 207) || !h.power(std::uint8_t(0x30 | m), 0)) return -1;
    h.control(sel(), 199);
    h.control(sel(), 223);
    h.control(sel(), failed ? 200 : 201);
    h.control(sel(), 215);
    h.control(sel(), 207);
    return failed;
  }
};

}  // namespace

TEST(EmuSelfTest, EveryModuleTestPassesOnEmptySockets) {
  emu::VirtualProgrammer vp;
  vp.removeModule(6);
  Host h{vp};
  std::uint8_t ram[3];
  ASSERT_TRUE(h.cmd(0x34, {0xAA, 0x55}) && vp.readBlock(ram));
  ASSERT_TRUE(h.loadLogic(emu::logic::makeImage(), 16));
  ASSERT_TRUE(h.select(47));
  for (int m : {0, 5}) {
    SelfTest t{vp, Host{vp}, m};
    EXPECT_EQ(t.run(), 0) << "module " << m;
    EXPECT_EQ(vp.module(m)->led(), emu::LedColour::Green);
    EXPECT_FALSE(vp.module(m)->relay());
  }
  std::uint8_t s = 0;
  ASSERT_TRUE(h.status(6, s));
  EXPECT_NE(s & 0x0F, 9) << "absent module: IDCheck fails";
  ASSERT_TRUE(h.cmd(0x50, {0xAA, 0x55}));
  EXPECT_FALSE(vp.module(0)->logicLoaded());
}
