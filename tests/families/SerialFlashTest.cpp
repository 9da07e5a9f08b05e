// The SPI NOR flash family (GAL____, group 1202) through the batched page
// group on the virtual programmer's 25-series models, in the serial memory
// adapter: whole operations, and what a wrong chip, adapter or supply does.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "buffer/TBuffer.h"
#include "emulator/SocketAdapters.h"
#include "engine/MainBuffer.h"
#include "engine/SystemState.h"
#include "engine/TProgramableDevGroup.h"
#include "library/DeviceTables.h"
#include "runtime/PinTables.h"
#include "runtime/SocketAdapters.h"
#include "tests/support/ScriptedUi.h"
#include "tests/support/VirtualRig.h"

namespace {

std::string eight(const std::string& model, const std::string& extra = "", int at = 3) {
  std::string s;
  for (int m = 0; m < 8; ++m) s += "module " + std::to_string(m) + " chip " + model + "\n" + (m == at ? extra : "");
  return s;
}

class SerialFlash : public ::testing::Test {
 protected:
  void Select(const std::string& scenario, const char* vendor, const char* device) {
    rig = std::make_unique<testsupport::VirtualRig>(scenario);
    ASSERT_TRUE(rig->connected()) << rig->error();
    ASSERT_TRUE(rig->SelectDevice(vendor, device));
    ASSERT_NE(g_CurrentGroup, nullptr);
    ASSERT_NE(g_MainBuffer, nullptr);
    for (const auto& box : ui.boxes) ADD_FAILURE() << "message while selecting: " << box.text;
  }
  void TearDown() override { rig.reset(); }

  emu::Chip& chipOf(int m) { return *rig->machine().module(m)->chip(); }
  std::uint8_t* chip(int m) { return chipOf(m).cells().data(); }
  void SetRange(std::uint32_t start, std::uint32_t end, std::uint32_t eraseStart, std::uint32_t eraseEnd) {
    auto params = g_CurrentGroup->Runtime().DeviceParams();
    const std::uint32_t v[] = {start, end, eraseStart, eraseEnd};
    std::memcpy(&params[268], v, sizeof v);
  }
  void FillBuffer(std::size_t bytes) {
    std::vector<std::uint8_t> image(bytes);
    for (std::size_t i = 0; i < bytes; ++i) image[i] = static_cast<std::uint8_t>((i * 29 + (i >> 8)) ^ 0xA5);
    g_MainBuffer->CopyIn(image.data(), 0, static_cast<int>(bytes));
    expected = image;
  }
  bool Logged(const std::string& text) const { return ui.logged(text); }
  std::string Log() const {
    std::string s;
    for (const auto& l : ui.lines) s += std::to_string(l.level) + " " + l.text + "\n";
    return s;
  }
  bool Same(int m, std::uint32_t from, std::uint32_t to) {
    return std::equal(expected.begin() + from, expected.begin() + to, chip(m) + from);
  }

  testsupport::ScriptedUi ui;
  std::unique_ptr<testsupport::VirtualRig> rig;
  std::vector<std::uint8_t> expected;
};

}  // namespace

TEST(SocketAdapter, ProgramAndVirtualProgrammerWireEveryAdapterAlike) {
  struct Case {
    int adapter, pins;
  };
  for (const Case c : {Case{5, 8}, Case{6, 24}}) {
    for (int pins = 1; pins <= c.pins; ++pins) {
      const auto program = socketAdapterWiring(c.adapter, pins);
      const auto machine = emu::adapterWiring(c.adapter, pins);
      ASSERT_TRUE(program && machine) << "adapter " << c.adapter << ", " << pins << " pins";
      for (int p = 0; p < pins; ++p)
        EXPECT_EQ((*program)[static_cast<std::size_t>(p)], (*machine)[static_cast<std::size_t>(p)])
            << "adapter " << c.adapter << ", pin " << p + 1;
    }
    EXPECT_FALSE(socketAdapterWiring(c.adapter, c.pins + 1)) << "a part with more pins than the adapter sits centred";
    EXPECT_FALSE(emu::adapterWiring(c.adapter, c.pins + 1));
  }
  EXPECT_FALSE(socketAdapterWiring(0, 8));
  EXPECT_FALSE(emu::adapterWiring(1, 8));
}

// The logic device adapter puts a 24-pin part's supply and EDIT pins where
// the module can drive them: VCC (pin 24) on DAC channel 3, EDIT (pin 2) on
// channel 1, which reaches VPP, GND (pin 12) on a ground switch; no two pins
// share a position.
TEST(SocketAdapter, LogicDeviceAdapterPutsSupplyAndEditOnDrivablePositions) {
  const auto w = socketAdapterWiring(6, 24);
  ASSERT_TRUE(w);
  EXPECT_NE(dacConnectionCode(3, (*w)[23]), 0) << "VCC";
  EXPECT_NE(dacConnectionCode(1, (*w)[1]), 0) << "EDIT";
  EXPECT_NE(groundCode((*w)[11]), 255) << "GND";
  std::vector<int> sorted(w->begin(), w->end());
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
  EXPECT_EQ(devtables::adapterName(6), "PLD24-48 Logic Device Adapter");
  // Centred, the part could not be powered: that is why the adapter exists.
  EXPECT_EQ(dacConnectionCode(3, (48 - 24) / 2 + 23), 0);
}

TEST_F(SerialFlash, ProgramErasesProgramsAndVerifiesPagesOnEveryModuleAndReadsBack) {
  ASSERT_NO_FATAL_FAILURE(Select(eight("W25Q16"), "Winbond", "W25Q16"));
  FillBuffer(0x200000);
  for (int m = 0; m < 8; ++m) std::fill_n(chip(m) + 0x10000, 0x20000, 0x00);
  SetRange(0x10000, 0x10FFF, 0x10000, 0x1FFFF);
  ASSERT_EQ(g_CurrentGroup->Program(), 1) << Log();
  EXPECT_TRUE(Logged("Program completed !")) << Log();
  EXPECT_TRUE(Logged("Verifing at 3.3V")) << Log();
  for (int m = 0; m < 8; ++m) {
    SCOPED_TRACE(m);
    EXPECT_TRUE(Same(m, 0x10000, 0x11000));
    EXPECT_EQ(chip(m)[0x11000], 0xFF) << "erased with its block";
    EXPECT_EQ(chip(m)[0x20000], 0x00) << "the next block is outside the erase range";
    EXPECT_FALSE(chipOf(m).damaged()) << chipOf(m).damage();
  }
  std::vector<std::uint8_t> zero(0x1000, 0);
  g_MainBuffer->CopyIn(zero.data(), 0x10000, 0x1000);
  ASSERT_EQ(g_CurrentGroup->Read(), 1) << Log();
  std::vector<std::uint8_t> back(0x1000);
  g_MainBuffer->CopyOut(back.data(), 0x10000, 0x1000);
  EXPECT_TRUE(std::equal(back.begin(), back.end(), expected.begin() + 0x10000));
}

TEST_F(SerialFlash, BlankCheckNamesTheFirstProgrammedAddressOfItsModule) {
  ASSERT_NO_FATAL_FAILURE(Select(eight("M25P80", "  data 1234 00\n"), "ST", "M25P80"));
  SetRange(0, 0x1FFF, 0, 0xFFFF);
  ASSERT_EQ(g_CurrentGroup->BlankCheck(), 0);
  EXPECT_TRUE(Logged("Blank checking error on Module 3 Device Address 1234h")) << Log();
  EXPECT_EQ(g_SystemState.ModuleRole[3] & 3, kResultFailed);
  EXPECT_EQ(g_SystemState.ModuleRole[2] & 3, kResultPassed);
}

TEST_F(SerialFlash, AStuckBitFailsItsModuleWithThePageRangeAndTheOthersGoOn) {
  ASSERT_NO_FATAL_FAILURE(Select(eight("MX25L1605D", "  fault stuck-bit 4321 2 0\n"), "Macronix", "MX25L1605D"));
  FillBuffer(0x200000);
  expected[0x4321] |= 0x04;  // bit 2 set: module 3 cannot hold it
  g_MainBuffer->CopyIn(expected.data(), 0, 0x200000);
  SetRange(0x4000, 0x4FFF, 0, 0xFFFF);
  EXPECT_EQ(g_CurrentGroup->Program(), 0);
  EXPECT_TRUE(Logged("Programming error on Module 3 Address 4300 to 43ff")) << Log();
  for (int m = 0; m < 8; ++m) {
    SCOPED_TRACE(m);
    EXPECT_EQ(g_SystemState.ModuleRole[m] & 3, m == 3 ? kResultFailed : kResultPassed);
    if (m != 3) {
      EXPECT_TRUE(Same(m, 0x4000, 0x5000));
    }
  }
  EXPECT_EQ(chip(3)[0x4400], 0xFF) << "the failed module takes no further pages";
}

TEST_F(SerialFlash, AWrongChipFailsTheJedecIdCheckWithAllThreeBytes) {
  ASSERT_NO_FATAL_FAILURE(Select(eight("W25Q32", "  fault wrong-id EF 4015\n"), "Winbond", "W25Q32"));
  FillBuffer(0x400000);
  SetRange(0, 0xFF, 0, 0xFFFF);
  g_CurrentGroup->Program();
  EXPECT_TRUE(Logged("Device ID Code unmatched !")) << Log();
  EXPECT_NE(Log().find("Module 3 ManCode 00EF DevCode 4015"), std::string::npos) << Log();
  EXPECT_EQ(Log().find("Module 2 ManCode"), std::string::npos) << Log();
  EXPECT_EQ(chip(3)[0], 0xFF);
  EXPECT_EQ(chip(0)[0], expected[0]);
}

TEST_F(SerialFlash, TheBlockProtectBitsAreClearedBeforeTheErase) {
  // Module 5's chip has its top 64 KiB block protected (block protect bits).
  ASSERT_NO_FATAL_FAILURE(Select(eight("W25Q16", "  protect 0\n", 5), "Winbond", "W25Q16"));
  FillBuffer(0x200000);
  SetRange(0x1F0000, 0x1F00FF, 0x1F0000, 0x1FFFFF);
  for (int m = 0; m < 8; ++m) std::fill_n(chip(m) + 0x1F0000, 0x100, 0x00);
  ASSERT_EQ(g_CurrentGroup->Program(), 1) << Log();
  EXPECT_TRUE(Logged("UnProtecting .....")) << Log();
  for (int m = 0; m < 8; ++m) EXPECT_TRUE(Same(m, 0x1F0000, 0x1F0100)) << m;
}

TEST_F(SerialFlash, WithoutTheUnprotectStepProtectedBlocksFailEraseAndProgram) {
  ASSERT_NO_FATAL_FAILURE(Select(eight("W25Q16", "  protect 0\n", 5), "Winbond", "W25Q16"));
  auto params = g_CurrentGroup->Runtime().DeviceParams();
  params[148] &= static_cast<std::uint8_t>(~2);  // no unprotect before the erase
  FillBuffer(0x200000);
  SetRange(0x1F0000, 0x1F00FF, 0x1F0000, 0x1FFFFF);
  for (int m = 0; m < 8; ++m) std::fill_n(chip(m) + 0x1F0000, 0x100, 0x00);
  EXPECT_EQ(g_CurrentGroup->Program(), 0);
  EXPECT_TRUE(Logged("Erase error on Module 5 Device Address 1F0000h")) << Log();
  EXPECT_EQ(chip(5)[0x1F0000], 0x00) << "the protected block was left as it was";
  for (int m : {0, 1, 2, 3, 4, 6, 7}) EXPECT_TRUE(Same(m, 0x1F0000, 0x1F0100)) << m;
}

TEST_F(SerialFlash, AChipOutsideItsAdapterFailsTheIdCheckUnharmed) {
  // Module 2's chip sits in the bare socket: VCC pin 8 meets no supply.
  ASSERT_NO_FATAL_FAILURE(Select(eight("M25P32", "  adapter 0\n", 2), "ST", "M25P32"));
  SetRange(0, 0xFF, 0, 0xFFFF);
  EXPECT_EQ(g_CurrentGroup->Verify(), 0);
  EXPECT_TRUE(Logged("Device ID Code unmatched !")) << Log();
  EXPECT_NE(Log().find("Module 2 ManCode 0000 DevCode 0000"), std::string::npos) << Log();
  EXPECT_EQ(rig->machine().module(2)->adapter(), 0);
  EXPECT_FALSE(chipOf(2).damaged()) << chipOf(2).damage();
  EXPECT_EQ(g_SystemState.ModuleRole[2] & 3, kResultFailed);
}

TEST_F(SerialFlash, AFiveVoltLogicLevelDestroysThePartsAndIsReported) {
  ASSERT_NO_FATAL_FAILURE(Select(eight("W25Q80"), "Winbond", "W25Q80"));
  std::uint32_t* vcc = g_CurrentGroup->Runtime().Variable("_VAR_VCC");
  ASSERT_NE(vcc, nullptr);
  EXPECT_EQ(*vcc, 330u) << "the family runs the 3.3 V parts at 3.3 V logic";
  *vcc = 500;  // the wrong algorithm: 5 V logic levels on a 3.3 V part
  SetRange(0, 0xFF, 0, 0xFFFF);
  EXPECT_EQ(g_CurrentGroup->Verify(), 0);
  EXPECT_TRUE(Logged("Device ID Code unmatched !")) << Log();
  for (int m = 0; m < 8; ++m) {
    EXPECT_TRUE(chipOf(m).damaged()) << m;
    EXPECT_EQ(chipOf(m).damage(), "an input above VCC + 0.4 V");
  }
}

TEST_F(SerialFlash, AnSpiEepromIsWrittenPageByPageAndVerifiedOnEveryModule) {
  ASSERT_NO_FATAL_FAILURE(Select(eight("25LC256", "  fault stuck-bit 1234 0 1\n", 6), "Microchip", "25LC256"));
  FillBuffer(0x8000);
  expected[0x1234] &= 0xFE;  // bit 0 clear: module 6 cannot hold it
  g_MainBuffer->CopyIn(expected.data(), 0, 0x8000);
  for (int m = 0; m < 8; ++m) std::fill_n(chip(m), 0x8000, 0x00);  // an EEPROM needs no erase
  EXPECT_EQ(g_CurrentGroup->Program(), 0);
  EXPECT_TRUE(Logged("Programming error on Module 6 Address 1200 to 123f")) << Log();
  EXPECT_FALSE(Logged("Device ID Code unmatched !")) << "the parts carry no signature";
  for (int m = 0; m < 8; ++m) {
    SCOPED_TRACE(m);
    EXPECT_FALSE(chipOf(m).damaged()) << chipOf(m).damage();
    if (m != 6) {
      EXPECT_TRUE(Same(m, 0, 0x8000));
    }
  }
}

TEST_F(SerialFlash, AnI2cEepromIsWrittenWithAcknowledgePollingAndReadBack) {
  ASSERT_NO_FATAL_FAILURE(Select(eight("24LC16B", "  fault stuck-bit 345 7 1\n", 1), "Microchip", "24LC16B"));
  FillBuffer(0x800);
  expected[0x345] &= 0x7F;  // bit 7 clear: module 1 cannot hold it
  g_MainBuffer->CopyIn(expected.data(), 0, 0x800);
  for (int m = 0; m < 8; ++m) std::fill_n(chip(m), 0x800, 0x00);
  EXPECT_EQ(g_CurrentGroup->Program(), 0);
  EXPECT_TRUE(Logged("Programming error on Module 1 Address 340 to 34f")) << Log();
  for (int m = 0; m < 8; ++m) {
    SCOPED_TRACE(m);
    if (m != 1) {
      EXPECT_TRUE(Same(m, 0, 0x800)) << "all eight blocks of the 24LC16B, through the block bits";
    }
  }
  std::vector<std::uint8_t> zero(0x800, 0);
  g_MainBuffer->CopyIn(zero.data(), 0, 0x800);
  ASSERT_EQ(g_CurrentGroup->Read(), 1) << Log();
  std::vector<std::uint8_t> back(0x800);
  g_MainBuffer->CopyOut(back.data(), 0, 0x800);
  EXPECT_TRUE(std::equal(back.begin(), back.end(), expected.begin()));
}

// Verify compares every byte the chip sends with the buffer: parts holding
// the data pass, the one byte that differs fails its module by its page.
struct I2cVerifyCase {
  const char* name;
  const char* device;
  std::size_t bytes;
  const char* failure;  // module 5's chip differs at 123h
};

class I2cVerify : public SerialFlash, public ::testing::WithParamInterface<I2cVerifyCase> {};

TEST_P(I2cVerify, ComparesTheDataTheChipHolds) {
  const I2cVerifyCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(Select(eight(c.device), "Microchip", c.device));
  FillBuffer(c.bytes);
  for (int m = 0; m < 8; ++m) std::copy(expected.begin(), expected.end(), chip(m));
  chip(5)[0x123] ^= 0x40;
  EXPECT_EQ(g_CurrentGroup->Verify(), 0) << Log();
  EXPECT_TRUE(Logged(c.failure)) << c.failure << "\n" << Log();
  for (int m = 0; m < 8; ++m) {
    SCOPED_TRACE(m);
    EXPECT_EQ(g_SystemState.ModuleState[static_cast<std::size_t>(m)], m == 5 ? kStateFailed : kStateWorking) << Log();
  }
}

INSTANTIATE_TEST_SUITE_P(Parts, I2cVerify,
                         ::testing::Values(I2cVerifyCase{"BlockBits", "24LC16B", 0x800,
                                                         "Verifying error on Module 5 Address 120 to 12f"},
                                           I2cVerifyCase{"TwoAddressBytes", "24LC256", 0x8000,
                                                         "Verifying error on Module 5 Address 100 to 13f"}),
                         [](const auto& info) { return std::string(info.param.name); });

struct MicrowireCase {
  const char* name;
  const char* device;
  bool x16;
};

class MicrowireFamily : public SerialFlash, public ::testing::WithParamInterface<MicrowireCase> {};

TEST_P(MicrowireFamily, EveryWordIsWrittenWithReadyBusyAndReadBackInItsOrganisation) {
  const std::string scenario = eight("93C66", std::string("  fault stuck-bit 1F0 6 1\n"), 4);
  ASSERT_NO_FATAL_FAILURE(Select(scenario, "ST", GetParam().device));
  FillBuffer(0x200);
  expected[0x1F0] &= 0xBF;  // bit 6 clear: module 4 cannot hold it
  g_MainBuffer->CopyIn(expected.data(), 0, 0x200);
  for (int m = 0; m < 8; ++m) std::fill_n(chip(m), 0x200, 0x00);
  EXPECT_EQ(g_CurrentGroup->Program(), 0);
  const char* line = GetParam().x16 ? "Programming error on Module 4 Address f8 to f8" : "Programming error on Module 4 Address 1f0 to 1f0";
  EXPECT_TRUE(Logged(line)) << line << "\n" << Log();
  for (int m = 0; m < 8; ++m) {
    SCOPED_TRACE(m);
    if (m != 4) {
      EXPECT_TRUE(Same(m, 0, 0x200));
    }
  }
  std::vector<std::uint8_t> zero(0x200, 0);
  g_MainBuffer->CopyIn(zero.data(), 0, 0x200);
  ASSERT_EQ(g_CurrentGroup->Read(), 1) << Log();
  std::vector<std::uint8_t> back(0x200);
  g_MainBuffer->CopyOut(back.data(), 0, 0x200);
  EXPECT_TRUE(std::equal(back.begin(), back.end(), expected.begin()));
}

INSTANTIATE_TEST_SUITE_P(Organisations, MicrowireFamily,
                         ::testing::Values(MicrowireCase{"Bytes", "M93C66-8", false},
                                           MicrowireCase{"Words", "M93C66-16", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The W25Q's TB, SEC and CMP bits on module 5, with the unprotect and erase
// steps switched off: the chip silently refuses the pages of its protected
// run, Program names the page on that module, and so does Verify; the other
// modules pass.
struct ProtectRun {
  const char* name;
  std::uint16_t status;           // status register 2 (high byte) and 1
  std::uint32_t first;            // a page inside the protected run
  const char* programLine;
  const char* verifyLine;
};

class SerialFlashProtectRun : public SerialFlash, public ::testing::WithParamInterface<ProtectRun> {};

TEST_P(SerialFlashProtectRun, AProtectedPageFailsProgramAndVerifyOnItsModuleOnly) {
  const ProtectRun& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(Select(eight("W25Q16"), "Winbond", "W25Q16"));
  ASSERT_TRUE(chipOf(5).setStatusRegisters(c.status));
  auto params = g_CurrentGroup->Runtime().DeviceParams();
  params[144] = 0x0C;                               // program and verify: no erase
  params[148] &= static_cast<std::uint8_t>(~2);     // no unprotect
  FillBuffer(0x200000);
  SetRange(c.first, c.first + 0x1FF, 0, 0xFFFF);
  EXPECT_EQ(g_CurrentGroup->Program(), 0);
  EXPECT_TRUE(Logged(c.programLine)) << Log();
  EXPECT_EQ(chip(5)[c.first], 0xFF) << "the protected page was left as it was";
  for (int m : {0, 1, 2, 3, 4, 6, 7}) EXPECT_TRUE(Same(m, c.first, c.first + 0x200)) << m;
  EXPECT_EQ(g_CurrentGroup->Verify(), 0);
  EXPECT_TRUE(Logged(c.verifyLine)) << Log();
  EXPECT_EQ(g_SystemState.ModuleState[4], 0);
}

INSTANTIATE_TEST_SUITE_P(
    W25Q16, SerialFlashProtectRun,
    ::testing::Values(
        // TB, BP = 001: the bottom 64 KiB block; the range's second page lies above it.
        ProtectRun{"BottomBlock", 0x0024, 0xFF00, "Programming error on Module 5 Address ff00 to ffff",
                   "Verifying error on Module 5 Address ff00 to ffff"},
        // SEC, BP = 001: the top 4 KiB sector.
        ProtectRun{"TopSector", 0x0044, 0x1FF000, "Programming error on Module 5 Address 1ff000 to 1ff0ff",
                   "Verifying error on Module 5 Address 1ff000 to 1ff0ff"},
        // CMP with BP = 001: everything but the top block.
        ProtectRun{"AllButTheTopBlock", 0x4004, 0x1EFF00, "Programming error on Module 5 Address 1eff00 to 1effff",
                   "Verifying error on Module 5 Address 1eff00 to 1effff"}),
    [](const auto& info) { return std::string(info.param.name); });

// The unprotect step clears TB, SEC and the block protect bits, and on a
// W25Q also CMP, which lives in status register 2: with CMP set and the block
// protect bits 0 a part is protected everywhere, so leaving CMP would turn
// "nothing protected" (module 5: CMP with all block protect bits) into
// "everything" and fail the erase, as on a part protected everywhere from the
// start (module 6). Register 2's other bits stay: QE (module 3; a board may
// boot the part in quad mode) and a one-time lock bit (module 7).
TEST_F(SerialFlash, TheUnprotectStepClearsTbSecAndCmpAndKeepsQe) {
  ASSERT_NO_FATAL_FAILURE(Select(eight("W25Q16"), "Winbond", "W25Q16"));
  ASSERT_TRUE(chipOf(2).setStatusRegisters(0x0064));  // SEC, TB: the bottom 4 KiB
  ASSERT_TRUE(chipOf(3).setStatusRegisters(0x0200));  // QE
  ASSERT_TRUE(chipOf(5).setStatusRegisters(0x401C));  // CMP with everything: nothing protected
  ASSERT_TRUE(chipOf(6).setStatusRegisters(0x4000));  // CMP with nothing: everything protected
  ASSERT_TRUE(chipOf(7).lockOtpRegister(1));
  ASSERT_TRUE(chipOf(7).setStatusRegisters(0x4000));
  FillBuffer(0x200000);
  SetRange(0, 0xFFF, 0, 0xFFFF);
  EXPECT_EQ(g_CurrentGroup->Program(), 1) << Log();
  for (int m = 0; m < 8; ++m) EXPECT_TRUE(Same(m, 0, 0x1000)) << m;
  EXPECT_EQ(chipOf(3).statusRegisters(), 0x0200);
  EXPECT_EQ(chipOf(5).statusRegisters(), 0x0000);
  EXPECT_EQ(chipOf(6).statusRegisters(), 0x0000);
  EXPECT_EQ(chipOf(7).statusRegisters(), 0x0800) << "the lock bit LB1 stays";
}

// A part that does not take the two-byte status write (ST, Macronix) gets
// the one-byte write as before: its protect bits go and Program passes.
TEST_F(SerialFlash, TheUnprotectStepWritesOneStatusByteToOtherMakers) {
  ASSERT_NO_FATAL_FAILURE(Select(eight("M25P16"), "ST", "M25P16"));
  for (int m = 0; m < 8; ++m) ASSERT_TRUE(chipOf(m).setStatusRegisters(0x001C));
  FillBuffer(0x200000);
  SetRange(0, 0xFFF, 0, 0xFFFF);
  EXPECT_EQ(g_CurrentGroup->Program(), 1) << Log();
  for (int m = 0; m < 8; ++m) {
    EXPECT_TRUE(Same(m, 0, 0x1000)) << m;
    EXPECT_EQ(chipOf(m).statusRegisters() & 0x9C, 0) << m;
  }
}
