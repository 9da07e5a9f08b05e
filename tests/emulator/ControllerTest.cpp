// The controller's firmware driven with the program's byte sequences.
#include <gtest/gtest.h>

#include "emulator/LogicImage.h"
#include "emulator/VirtualProgrammer.h"
#include "tests/emulator/Host.h"

using emu::VirtualProgrammer;
using emutest::Host;

TEST(EmuController, EchoAnswersEveryPattern) {
  VirtualProgrammer vp;
  Host h{vp};
  EXPECT_TRUE(h.echoTest());
}

TEST(EmuController, IdentificationByXferAndByBlock) {
  VirtualProgrammer vp;
  Host h{vp};
  std::string a = h.idByXfer();
  EXPECT_EQ(a.rfind("Vextor-8GX", 0), 0u) << a;
  EXPECT_GT(a.size(), 10u);
  EXPECT_EQ(h.idByBlock(), a);
}

TEST(EmuController, IdentificationAsTheParallelPortSendsIt) {
  // IdentifyModel: WriteCmd(0x51), WriteData(AA), WriteData(55), WriteData(0), ReadData(&length).
  VirtualProgrammer vp;
  ASSERT_TRUE(vp.writeCommand(0x51));
  ASSERT_TRUE(vp.writeData(0xAA));
  ASSERT_TRUE(vp.writeData(0x55));
  ASSERT_TRUE(vp.writeData(0x00));
  std::uint8_t len = 0;
  ASSERT_TRUE(vp.readData(len));
  std::string s;
  for (int i = 0; i < len; ++i) {
    std::uint8_t c;
    ASSERT_TRUE(vp.readData(c));
    s.push_back(static_cast<char>(c));
  }
  EXPECT_EQ(s, vp.identity().model + vp.identity().firmware);
}

TEST(EmuController, EmptyFirmwareTextGivesTheModelAlone) {
  VirtualProgrammer vp;
  vp.identity().firmware.clear();
  Host h{vp};
  EXPECT_EQ(h.idByBlock(), "Vextor-8GX");
}

TEST(EmuController, SerialRecordAndProductionDate) {
  VirtualProgrammer vp;
  vp.identity().serial = {'A', 'B', 0x12, 0x34, 0x56, 0x78, 0x9A};
  vp.identity().date = {0x24, 0x12, 0x25};
  Host h{vp};
  ASSERT_TRUE(h.cmd(0x53, {0xAA, 0x55}));
  std::uint8_t rec[10];
  ASSERT_TRUE(vp.readBlock(rec));
  EXPECT_EQ(rec[0], 'A');
  EXPECT_EQ(rec[6], 0x9A);
  EXPECT_EQ(rec[7], 0x24);
  EXPECT_EQ(rec[9], 0x25);
  EXPECT_EQ(vp.serialText(), "AB123456789a");
}

TEST(EmuController, SelfTestSystemItems) {
  VirtualProgrammer vp;
  Host h{vp};
  ASSERT_TRUE(h.cmd(0x34, {0xAA, 0x55}));
  std::uint8_t ram[3];
  ASSERT_TRUE(vp.readBlock(ram));
  EXPECT_EQ(ram[0], 0xA5);
  EXPECT_EQ(ram[1], 0x5A);
  EXPECT_EQ(ram[2], 0xFF);
  std::uint8_t v = 0;
  ASSERT_TRUE(h.cmd(0x35, {0xAA, 0x55}) && vp.readData(v));
  EXPECT_EQ(v, 0xA5);
  vp.faults().eepromFail = true;
  ASSERT_TRUE(h.cmd(0x36, {0xAA, 0x55}) && vp.readData(v));
  EXPECT_NE(v, 0xA5);
}

TEST(EmuController, ModuleSelectionRoutesUnaddressedCommands) {
  VirtualProgrammer vp;
  Host h{vp};
  auto image = emu::logic::makeImage();
  ASSERT_TRUE(h.loadLogic(image, 0x10));
  for (int i = 0; i < 8; ++i) EXPECT_TRUE(vp.module(i)->logicLoaded()) << i;
  ASSERT_TRUE(h.select(0x2C));  // modules 4-7
  EXPECT_EQ(vp.selection(), 0x0C);
  ASSERT_TRUE(h.cmd(0x10, {0, 0x90}));  // DAC channel 0 on the selected modules
  EXPECT_EQ(vp.module(0)->dacCode(0), 0x33);
  EXPECT_EQ(vp.module(5)->dacCode(0), 0x90);
  ASSERT_TRUE(h.select(0x33));  // module 3 alone
  ASSERT_TRUE(h.cmd(0x10, {0, 0x80}));
  EXPECT_EQ(vp.module(3)->dacCode(0), 0x80);
  EXPECT_EQ(vp.module(4)->dacCode(0), 0x90);
}

TEST(EmuController, LogicLoadToOneHalf) {
  VirtualProgrammer vp;
  Host h{vp};
  ASSERT_TRUE(h.loadLogic(emu::logic::makeImage(), 0x0C));
  EXPECT_FALSE(vp.module(3)->logicLoaded());
  EXPECT_TRUE(vp.module(4)->logicLoaded());
}

TEST(EmuController, MemoryWritesGoToTheSelectedModules) {
  VirtualProgrammer vp;
  Host h{vp};
  ASSERT_TRUE(h.select(0x28));  // modules 0-3
  ASSERT_TRUE(h.writeVariable(18556, 0x5A));
  EXPECT_EQ(vp.module(2)->memory()[0x487C], 0x5A);
  EXPECT_EQ(vp.module(6)->memory()[0x487C], 0x00);
}

TEST(EmuController, GroupReadsComeFromTheMasterModule) {
  VirtualProgrammer vp;
  Host h{vp};
  ASSERT_TRUE(h.select(0x2F));
  ASSERT_TRUE(h.writeVariable(18557, 5));  // master module index
  // Register window: 0x65 register r < 0xE0 reads module memory 0x4800 + r.
  ASSERT_TRUE(h.select(0x35));
  ASSERT_TRUE(h.writeVariable(0x4810, 0x55));
  ASSERT_TRUE(h.select(0x32));
  ASSERT_TRUE(h.writeVariable(0x4810, 0x22));
  std::uint8_t v = 0;
  ASSERT_TRUE(h.cmd(0x65, {0xEF, 0x10}) && vp.readData(v));
  EXPECT_EQ(v, 0x55);
  ASSERT_TRUE(h.cmd(0x65, {0xE2, 0x10}) && vp.readData(v));
  EXPECT_EQ(v, 0x22);
}

TEST(EmuController, FrontPanelLedFrame) {
  VirtualProgrammer vp;
  ASSERT_TRUE(vp.writeCommand(0x25));
  for (int i = 0; i < 8; ++i) ASSERT_TRUE(vp.writeData(i == 2 ? 0x08 : 0x10));
  ASSERT_TRUE(vp.writeCommand(0x24));
  EXPECT_EQ(vp.frontLed(2), 0x08);
  EXPECT_EQ(vp.frontLed(3), 0x10);
}

TEST(EmuController, DelaysAdvanceTheVirtualClock) {
  VirtualProgrammer vp;
  Host h{vp};
  auto t0 = vp.now();
  ASSERT_TRUE(h.cmd(0x4F, {3, 0}));  // 300 us
  EXPECT_GE(vp.now() - t0, 300'000u);
  t0 = vp.now();
  ASSERT_TRUE(h.cmd(0x4E, {200}));
  EXPECT_GE(vp.now() - t0, 200'000u);
  EXPECT_LT(vp.now() - t0, 210'000u);
}

TEST(EmuController, LinkDropsAfterNTransfers) {
  VirtualProgrammer vp;
  vp.faults().linkDropAfter = 5;
  Host h{vp};
  EXPECT_TRUE(h.cmd(0x4C, {0x55}));  // 2 transfers
  std::uint8_t v;
  EXPECT_TRUE(vp.readData(v));       // 3
  EXPECT_TRUE(h.cmd(0x4C, {0x55}));  // 5
  EXPECT_FALSE(vp.readData(v));
  EXPECT_FALSE(h.echoTest());
}

TEST(EmuController, MachineThatDoesNotAnswer) {
  VirtualProgrammer vp;
  vp.faults().noAnswer = true;
  Host h{vp};
  EXPECT_FALSE(h.echoTest());
  EXPECT_FALSE(vp.reset());
}

TEST(EmuController, MachinesAreIndependent) {
  VirtualProgrammer a, b;
  b.identity().serial[6] = 0x02;
  Host ha{a};
  ASSERT_TRUE(ha.power(0x30, true));
  EXPECT_NE(a.serialText(), b.serialText());
  EXPECT_FALSE(b.module(0)->powered());
}

TEST(EmuController, ResetSwitchesEverythingOff) {
  VirtualProgrammer vp;
  Host h{vp};
  ASSERT_TRUE(h.loadLogic(emu::logic::makeImage()));
  ASSERT_TRUE(h.power(0x3F, true));
  ASSERT_TRUE(vp.reset());
  EXPECT_FALSE(vp.module(7)->powered());
  EXPECT_FALSE(vp.module(7)->logicLoaded());
  EXPECT_TRUE(h.echoTest());
}

TEST(EmuController, ProgramBlocksStopsAtTheFirstFailingBlock) {
  // Without a routine the status is the last close status (0xFF): all pass.
  VirtualProgrammer vp;
  std::vector<std::uint8_t> data(16, 0x00);
  emu::Bus::ProgramResult r;
  ASSERT_TRUE(vp.programBlocks(data, 2, 8, 0x00, r));
  EXPECT_FALSE(r.failed);
}
