// The eight modules: power, relays, gate, LEDs, status, over-current, module
// memory and variables, the logic image, and the pin electronics on the
// virtual clock, driven with the group framework's and the self test's
// sequences.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "emulator/Electrical.h"
#include "emulator/LogicImage.h"
#include "emulator/Scenario.h"
#include "emulator/VirtualProgrammer.h"
#include "tests/emulator/Host.h"

using emu::LedColour;
using emu::VirtualProgrammer;
using emutest::Host;

namespace {

struct Rig {
  VirtualProgrammer vp;
  Host h{vp};
  Rig() {
    EXPECT_TRUE(h.loadLogic(emu::logic::makeImage(), 0x10));
    EXPECT_TRUE(h.select(0x2F));
  }
};

}  // namespace

TEST(EmuModule, StatusOfPresentAndAbsentModules) {
  VirtualProgrammer vp;
  vp.removeModule(6);
  Host h{vp};
  std::uint8_t s = 0;
  ASSERT_TRUE(h.status(2, s));
  EXPECT_EQ(s & 0x0F, 9);
  EXPECT_TRUE(s & 0x20) << "power good";
  ASSERT_TRUE(h.status(6, s));
  EXPECT_NE(s & 0x0F, 9);
}

TEST(EmuModule, BeginOperationSequenceSetsPowerRelaysLedsAndLevels) {
  Rig r;
  auto& h = r.h;
  // Step 8 of BeginOperation, all modules working (half code 15).
  ASSERT_TRUE(h.select(0x2F));
  ASSERT_TRUE(h.writeVariable(18556, 0x00));
  ASSERT_TRUE(h.writeVariable(18557, 0));
  ASSERT_TRUE(h.writeVariable(18558, 0x01));
  ASSERT_TRUE(h.writeVariable(18559, 15));
  for (int m = 0; m < 8; ++m) ASSERT_TRUE(h.control(std::uint8_t(0xD0 | m), 0xC7));
  for (int m = 0; m < 8; ++m) ASSERT_TRUE(h.control(std::uint8_t(0xD0 | m), 0xCA));
  for (int m = 0; m < 8; ++m) ASSERT_TRUE(h.control(std::uint8_t(0xD0 | m), 0xCF));
  for (int m = 0; m < 8; ++m) ASSERT_TRUE(h.power(std::uint8_t(0x30 | m), true));
  for (int m = 0; m < 8; ++m) ASSERT_TRUE(h.control(std::uint8_t(0xD0 | m), 0xC7));
  ASSERT_TRUE(h.cmd(0x15, {0x8F}));  // half code 15, 3.3 V class
  for (int m = 0; m < 8; ++m) {
    auto* mod = r.vp.module(m);
    EXPECT_TRUE(mod->powered());
    EXPECT_TRUE(mod->relay());
    EXPECT_EQ(mod->led(), LedColour::Yellow);
    EXPECT_EQ(mod->levelClass(), 8);
    EXPECT_TRUE(mod->started());
  }
  std::uint8_t s = 0;
  ASSERT_TRUE(h.status(4, s));
  EXPECT_EQ(s, 0x09 | 0x10 | 0x20 | 0x40 | 0x80);
  // EndOperation: gate off, relays off, stop sequence, LEDs by role.
  ASSERT_TRUE(h.control(0xD3, 0xD7));
  ASSERT_TRUE(h.control(0xD3, 0xCF));
  ASSERT_TRUE(h.cmd(0x1E, {0x2F, 0x40}));
  ASSERT_TRUE(h.power(0x3F, false));
  ASSERT_TRUE(h.control(0xD3, 0xC8));
  ASSERT_TRUE(h.control(0xD2, 0xC9));
  EXPECT_EQ(r.vp.module(3)->led(), LedColour::Red);
  EXPECT_EQ(r.vp.module(2)->led(), LedColour::Green);
  EXPECT_FALSE(r.vp.module(3)->powered());
  EXPECT_FALSE(r.vp.module(3)->gate());
}

TEST(EmuModule, OverCurrentAtPowerUpShowsInTheStatusByte) {
  Rig r;
  r.vp.module(5)->faults().overCurrentAtPowerUp = true;
  ASSERT_TRUE(r.h.power(0x3F, true));
  std::uint8_t s = 0;
  ASSERT_TRUE(r.h.status(5, s));
  EXPECT_EQ(s & 0x0F, 9);
  EXPECT_EQ(s & 0x20, 0) << "over-current: power not good";
  EXPECT_FALSE(r.vp.module(5)->powered());
  ASSERT_TRUE(r.h.status(4, s));
  EXPECT_EQ(s & 0x20, 0x20);
}

TEST(EmuModule, ShortToGroundTripsTheProtection) {
  Rig r;
  auto& h = r.h;
  ASSERT_TRUE(h.select(0x21));
  ASSERT_TRUE(h.power(0x31, true));
  ASSERT_TRUE(h.control(0xD1, 0xC7));
  // Position 23 has ground switch 5 and DAC channel 0 (matrix code 0x04).
  ASSERT_TRUE(h.cmd(0x10, {0, static_cast<std::uint8_t>(emu::electrical::dacCodeFor(500, 0))}));
  ASSERT_TRUE(h.cmd(0x20, {0x05}));
  EXPECT_TRUE(r.vp.module(1)->powered());
  ASSERT_TRUE(h.cmd(0x1E, {0x21, 0x85}));
  std::uint8_t s = 0;
  ASSERT_TRUE(h.status(1, s));
  EXPECT_EQ(s & 0x20, 0);
  EXPECT_TRUE(r.vp.module(1)->overCurrent());
}

TEST(EmuModule, WrongLogicImageIsRefused) {
  VirtualProgrammer vp;
  Host h{vp};
  auto image = emu::logic::makeImage();
  image[100] ^= 1;
  ASSERT_TRUE(h.loadLogic(image));
  EXPECT_FALSE(vp.module(0)->logicLoaded());
  std::uint8_t s = 0;
  ASSERT_TRUE(h.status(0, s));
  EXPECT_EQ(s & 0x40, 0);
  // Pin electronics stay dead without logic.
  ASSERT_TRUE(h.power(0x30, true));
  ASSERT_TRUE(h.control(0xD0, 0xDF));
  ASSERT_TRUE(h.control(0xD0, 4 * 7 + 1));
  EXPECT_EQ(vp.module(0)->pinMode(7), 0);
  // A short image (a command cuts it) is refused too.
  ASSERT_TRUE(h.cmd(0x38, {0xAA, 0x55, 0x10}));
  std::vector<std::uint8_t> part(image.begin(), image.begin() + 100);
  ASSERT_TRUE(vp.writeBlock(part));
  ASSERT_TRUE(h.echoTest());
  EXPECT_FALSE(vp.module(0)->logicLoaded());
  ASSERT_TRUE(h.loadLogic(emu::logic::makeImage()));
  EXPECT_TRUE(vp.module(0)->logicLoaded());
}

TEST(EmuModule, TheBuiltInImageHasItsHeaderAndCheckValue) {
  auto image = emu::logic::makeImage();
  ASSERT_EQ(image.size(), 8838u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(image.data())), "VX8GX-LOGIC");
  EXPECT_TRUE(emu::logic::validImage(image));
}

TEST(EmuModule, SelfTestTtlLevelPassesOnAnEmptySocket) {
  Rig r;
  auto& h = r.h;
  int m = 3;
  auto sel = std::uint8_t(0xD0 | m);
  ASSERT_TRUE(h.power(std::uint8_t(0x30 | m), true));
  ASSERT_TRUE(h.control(sel, 199));
  ASSERT_TRUE(h.cmd(0x15, {175}));
  ASSERT_TRUE(h.control(sel, 198));
  ASSERT_TRUE(h.control(sel, 223));
  for (int j = 0; j < 48; ++j) ASSERT_TRUE(h.control(sel, std::uint8_t(4 * j + 1)));
  for (int k = 0; k < 48; ++k) {
    ASSERT_TRUE(h.control(sel, std::uint8_t(4 * k + 2)));
    for (int g = 0; g < 6; ++g) {
      std::uint8_t v = 0;
      ASSERT_TRUE(h.pinGroup(m, g, v));
      std::uint8_t expect = g == k / 8 ? std::uint8_t(0xFF & ~(1 << (k % 8))) : 0xFF;
      ASSERT_EQ(v, expect) << "pin " << k << " group " << g;
    }
    ASSERT_TRUE(h.control(sel, std::uint8_t(4 * k + 1)));
  }
}

TEST(EmuModule, SelfTestDacAndDiodeLevels) {
  Rig r;
  auto& h = r.h;
  int m = 0;
  auto sel = std::uint8_t(0xD0 | m);
  ASSERT_TRUE(h.power(0x30, true));
  ASSERT_TRUE(h.control(sel, 199));
  ASSERT_TRUE(h.cmd(0x15, {175}));
  ASSERT_TRUE(h.control(sel, 198));
  ASSERT_TRUE(h.control(sel, 223));
  for (int j = 0; j < 48; ++j) ASSERT_TRUE(h.control(sel, std::uint8_t(4 * j + 2)));
  // Channel 2, pin 10 (matrix code 0x2A), ramp 0x40 -> 0x46.
  std::uint8_t up[6] = {2, 0x40, 0x46, 1, std::uint8_t(20000 / 6), std::uint8_t((20000 / 6) >> 8)};
  auto t0 = r.vp.now();
  ASSERT_TRUE(r.vp.writeCommand(0x12) && r.vp.writeBlock(up));
  EXPECT_GE(r.vp.now() - t0, 9'000'000u) << "the ramp takes about 10 ms";
  ASSERT_TRUE(h.cmd(0x20, {0x2B}));
  std::uint8_t v = 0;
  ASSERT_TRUE(h.pinGroup(m, 1, v));
  EXPECT_TRUE(v & (1 << 2)) << "pin 10 follows the DAC";
  // Diode test: the pin switches at threshold level 3.
  int first = -1;
  for (int j = 0; j <= 5 && first < 0; ++j) {
    ASSERT_TRUE(h.cmd(0x15, {std::uint8_t(16 * j + 15)}));
    ASSERT_TRUE(h.pinGroup(m, 1, v));
    if (v & (1 << 2)) first = j;
  }
  EXPECT_EQ(first, 3);
  ASSERT_TRUE(h.cmd(0x20, {0x2A}));
  // Ground test: pin 13 (code 0) reads low while grounded.
  ASSERT_TRUE(h.cmd(0x15, {175}));
  ASSERT_TRUE(h.control(sel, std::uint8_t(4 * 13 + 1)));
  ASSERT_TRUE(h.pinGroup(m, 1, v));
  EXPECT_TRUE(v & (1 << 5));
  ASSERT_TRUE(h.cmd(0x1E, {0x20, 0x80}));
  ASSERT_TRUE(h.pinGroup(m, 1, v));
  EXPECT_FALSE(v & (1 << 5));
  ASSERT_TRUE(h.cmd(0x1E, {0x20, 0x00}));
  ASSERT_TRUE(h.pinGroup(m, 1, v));
  EXPECT_TRUE(v & (1 << 5));
}

TEST(EmuModule, PulsesRunOnTheVirtualClock) {
  Rig r;
  auto& h = r.h;
  ASSERT_TRUE(h.power(0x30, true));
  ASSERT_TRUE(h.control(0xD0, 0xDF));
  ASSERT_TRUE(h.control(0xD0, 4 * 20 + 3));
  auto t0 = r.vp.now();
  ASSERT_TRUE(h.cmd(0x19, {0xD0, 4 * 20 + 2, 100}));  // 100 us low
  EXPECT_GE(r.vp.now() - t0, 100'000u);
  EXPECT_EQ(r.vp.module(0)->pinMode(20), 3) << "back to its level after the pulse";
  t0 = r.vp.now();
  ASSERT_TRUE(h.cmd(0x1A, {0xD0, 4 * 20 + 2, 0x10, 0x00}));  // 16 x 100 us
  EXPECT_GE(r.vp.now() - t0, 1'600'000u);
}

TEST(EmuModule, ContactTestOnAnEmptySocket) {
  Rig r;
  auto& h = r.h;
  std::uint8_t masks[13] = {};
  masks[0] = 0x00; masks[1] = 0x00; masks[2] = 0x80;  // ground at position 23
  ASSERT_TRUE(h.writeMemory(18522, masks));
  ASSERT_TRUE(h.writeVariable(18534, 1));
  ASSERT_TRUE(h.cmd(0x2D, {0xAA, 0x55, 2}));
  ASSERT_TRUE(h.cmd(0x2D, {0xAA, 0x55, 2 + 16}));
  std::uint8_t a = 0, b = 0;
  ASSERT_TRUE(r.vp.readData(a) && r.vp.readData(b));
  EXPECT_EQ((a >> 2) & 1, 0);
  EXPECT_EQ((b >> 2) & 1, 0);
}

TEST(EmuModule, HandshakeAnswersPerModule) {
  VirtualProgrammer vp;
  vp.removeModule(4);
  Host h{vp};
  ASSERT_TRUE(h.loadLogic(emu::logic::makeImage()));
  ASSERT_TRUE(h.select(0x2F));
  std::uint8_t v = 0;
  ASSERT_TRUE(h.cmd(0x66, {0xAA, 0x55}) && vp.readData(v));
  EXPECT_EQ(v, 0xEF);
}

TEST(EmuModule, SilentModuleMakesItsReadsFail) {
  VirtualProgrammer vp;
  vp.module(3)->faults().noAnswer = true;
  Host h{vp};
  std::uint8_t s = 0;
  EXPECT_FALSE(h.status(3, s));
  EXPECT_TRUE(h.status(2, s));
}

TEST(EmuModule, TheDataFileIsTheBuiltInImage) {
  const char* dir = VX8_SOURCE_ROOT;
  std::FILE* f = std::fopen((std::string(dir) + "/data/module-logic.bin").c_str(), "rb");
  ASSERT_NE(f, nullptr);
  std::vector<std::uint8_t> bytes(9000);
  bytes.resize(std::fread(bytes.data(), 1, bytes.size(), f));
  std::fclose(f);
  EXPECT_EQ(bytes, emu::logic::makeImage());
}

// ---- identical modules simulated once ----

TEST(EmuGroups, IdenticalModulesFormOneGroupThatComesApartWhenTreatedDifferently) {
  emu::Scenario s;
  std::string err;
  ASSERT_TRUE(emu::parseScenario("module 0 chip 29F040\nmodule 1 chip 29F040\nmodule 2 chip 29F040\n"
                                 "module 3 chip 29F040\n  data 0 00\nmodule 4 chip 29F040\n  fault stuck-bit 0 0 0\n",
                                 s, err))
      << err;
  auto vp = emu::buildMachine(s.machines.at(0));
  EXPECT_EQ(vp->groupMask(0), 0x07) << "same chip, contents and faults";
  EXPECT_EQ(vp->groupMask(3), 0x08) << "other contents";
  EXPECT_EQ(vp->groupMask(4), 0x10) << "another fault";
  EXPECT_EQ(vp->groupMask(5), 0xE0) << "the empty sockets";
  emutest::Host h{*vp};
  ASSERT_TRUE(h.loadLogic(emu::logic::makeImage(), 0x10));
  ASSERT_TRUE(h.power(0x3F, true));
  EXPECT_EQ(vp->groupMask(0), 0x07) << "a command for all keeps the group";
  ASSERT_TRUE(h.control(0xD1, 0xC7));  // relays of module 1 only
  EXPECT_EQ(vp->groupMask(0), 0x05);
  EXPECT_EQ(vp->groupMask(1), 0x02);
  ASSERT_TRUE(h.control(0xD0, 0xC7));
  ASSERT_TRUE(h.control(0xD2, 0xC7));
  vp->regroup();
  EXPECT_EQ(vp->groupMask(0), 0x07) << "equal again: one group";
  EXPECT_TRUE(vp->module(1)->relay());
  EXPECT_EQ(vp->groupMask(0), 0x05) << "a look from outside takes the module out";
}

TEST(EmuGroups, TheShadowMachineSeesAModuleThatWasChangedBehindItsBack) {
  emu::Scenario s;
  std::string err;
  ASSERT_TRUE(emu::parseScenario("module 0 chip 29F040\nmodule 1 chip 29F040\n", s, err)) << err;
  auto vp = emu::buildMachine(s.machines.at(0));
  vp->startShadow();
  emutest::Host h{*vp};
  ASSERT_TRUE(h.loadLogic(emu::logic::makeImage(), 0x10));
  std::string difference;
  EXPECT_TRUE(vp->shadowCompare(difference)) << difference;
  vp->module(1)->memory()[0x4900] = 0x42;  // the shadow machine does not get this
  EXPECT_FALSE(vp->shadowCompare(difference));
  EXPECT_EQ(difference, "module 1 differs");
}
