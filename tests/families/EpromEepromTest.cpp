// The UV EPROM family (GA_____) and the parallel EEPROM family (GAB____)
// from the built library, run through the memory group on the virtual
// programmer: every operation's family functions and module routines
// against the chip models of eight sockets.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <string>
#include <vector>

#include "buffer/TBuffer.h"
#include "engine/MainBuffer.h"
#include "engine/SystemState.h"
#include "engine/TProgramableDevGroup.h"
#include "tests/support/ScriptedUi.h"
#include "emulator/Scenario.h"
#include "tests/emulator/SocketRig.h"
#include "tests/support/VirtualRig.h"

namespace {

// Eight sockets with the same chip model; `extra` adds per-module lines
// (they must come in module order after the module they belong to).
std::string eightSockets(const std::string& model, const std::vector<std::string>& perModule = {}) {
  std::string s;
  for (int m = 0; m < 8; ++m) {
    s += "module " + std::to_string(m) + " chip " + model + "\n";
    if (m < static_cast<int>(perModule.size())) s += perModule[static_cast<std::size_t>(m)];
  }
  return s;
}

std::vector<std::uint8_t> pattern(std::size_t n) {
  std::vector<std::uint8_t> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>((i * 7 + (i >> 8)) ^ 0x5A);
  return v;
}

std::vector<std::uint8_t> bufferBytes() {
  std::vector<std::uint8_t> v(static_cast<std::size_t>(g_MainBuffer->Size()));
  g_MainBuffer->CopyOut(v, 0);
  return v;
}

std::vector<std::uint8_t> cells(emu::VirtualProgrammer& vp, int module) {
  auto c = vp.module(module)->chip()->cells();
  return {c.begin(), c.end()};
}

class Family : public ::testing::Test {
 protected:
  void Start(const std::string& scenario, const char* vendor, const char* device) {
    rig = std::make_unique<testsupport::VirtualRig>(scenario);
    ASSERT_TRUE(rig->connected()) << rig->error();
    ASSERT_TRUE(rig->SelectDevice(vendor, device)) << vendor << " " << device;
    ASSERT_NE(g_CurrentGroup, nullptr);
    ASSERT_NE(g_MainBuffer, nullptr);
  }
  emu::VirtualProgrammer& vp() { return rig->machine(); }
  int failedModules() const {
    int n = 0;
    for (int i = 0; i < 8; ++i) n += g_SystemState.ModuleState[static_cast<std::size_t>(i)] == 1;
    return n;
  }

  testsupport::ScriptedUi ui;
  std::unique_ptr<testsupport::VirtualRig> rig;
};

// ---- UV EPROM ----

TEST_F(Family, EpromReadBringsTheMasterChipIntoTheBuffer) {
  ASSERT_NO_FATAL_FAILURE(Start(eightSockets("27C256", {"  data 0 12 34\n  data 7FFF A5\n"}), "ST", "M27C256B"));
  ASSERT_EQ(g_CurrentGroup->Read(), 1) << ::testing::PrintToString(ui.lineTexts());
  EXPECT_EQ(bufferBytes(), cells(vp(), 0));
  EXPECT_EQ(bufferBytes()[1], 0x34);
  EXPECT_EQ(bufferBytes()[0x7FFF], 0xA5);
}

// Every device of the family: program (blank check, program, verify at
// 4.75 and 5.25 V), then a read gives the buffer back.
struct EpromCase {
  const char* vendor;
  const char* device;
  const char* model;
  std::size_t bytes;
  const char* signature;  // another maker's part of the model: its codes
};

class EpromDevices : public Family, public ::testing::WithParamInterface<EpromCase> {};

TEST_P(EpromDevices, ProgramThenReadGivesTheBufferBack) {
  const EpromCase& c = GetParam();
  const std::string id = *c.signature ? std::string("  fault wrong-id ") + c.signature + "\n" : "";
  ASSERT_NO_FATAL_FAILURE(Start(eightSockets(c.model, std::vector<std::string>(8, id)), c.vendor, c.device));
  ASSERT_EQ(static_cast<std::size_t>(g_MainBuffer->Size()), c.bytes);
  const auto data = pattern(c.bytes);
  g_MainBuffer->CopyIn(data, 0);
  ASSERT_EQ(g_CurrentGroup->Program(), 1) << ::testing::PrintToString(ui.lineTexts());
  EXPECT_TRUE(ui.logged("Verifying at 4.75V"));
  EXPECT_TRUE(ui.logged("Verifying at 5.25V"));
  for (int m = 0; m < 8; ++m) EXPECT_EQ(cells(vp(), m), data) << "module " << m;
  std::vector<std::uint8_t> zero(c.bytes, 0);
  g_MainBuffer->CopyIn(zero, 0);
  ASSERT_EQ(g_CurrentGroup->Read(), 1);
  EXPECT_EQ(bufferBytes(), data);
}

INSTANTIATE_TEST_SUITE_P(Family, EpromDevices,
                         ::testing::Values(EpromCase{"ST", "M27C64A", "27C64", 0x2000, ""},
                                           EpromCase{"ST", "M27C128A", "27C128", 0x4000, ""},
                                           EpromCase{"Microchip", "27C256", "AT27C256R", 0x8000, "29 8C"},
                                           EpromCase{"Atmel", "AT27C512R", "AT27C512R", 0x10000, ""}),
                         [](const auto& info) { return std::string("Model") + info.param.model; });

TEST_F(Family, EpromBlankCheckNamesTheModuleAndAddressOfTheFirstProgrammedByte) {
  ASSERT_NO_FATAL_FAILURE(Start(eightSockets("27C256", {"", "", "", "  data 1234 FE\n"}), "ST", "M27C256B"));
  EXPECT_EQ(g_CurrentGroup->BlankCheck(), 0);
  EXPECT_TRUE(ui.logged("Blank checking error on Module 3 Device Address 1234h"))
      << ::testing::PrintToString(ui.lineTexts());
  EXPECT_EQ(failedModules(), 1);
  EXPECT_EQ(g_SystemState.ModuleState[3], 1);
}

TEST_F(Family, EpromBlankCheckPassesOnBlankChips) {
  ASSERT_NO_FATAL_FAILURE(Start(eightSockets("27C512"), "ST", "M27C512"));
  EXPECT_EQ(g_CurrentGroup->BlankCheck(), 1) << ::testing::PrintToString(ui.lineTexts());
  EXPECT_EQ(failedModules(), 0);
}

TEST_F(Family, EpromVerifyFindsAStuckBitOnItsModuleAndTheOthersPass) {
  // Every chip holds 0x0F at 100h; module 5's bit 3 there reads 0.
  std::vector<std::string> lines(8, "  data 100 0F\n");
  lines[5] += "  fault stuck-bit 100 3 0\n";
  ASSERT_NO_FATAL_FAILURE(Start(eightSockets("27C256", lines), "ST", "M27C256B"));
  std::vector<std::uint8_t> data(0x8000, 0xFF);
  data[0x100] = 0x0F;
  g_MainBuffer->CopyIn(data, 0);
  EXPECT_EQ(g_CurrentGroup->Verify(), 0);
  for (const char* line : {"Buffer Address 100h", "Device Address 100h", "Expect Data 0Fh", "Module 5 Device Data 07h"})
    EXPECT_TRUE(ui.logged(line)) << line << "\n" << ::testing::PrintToString(ui.lineTexts());
  EXPECT_EQ(failedModules(), 1);
  EXPECT_EQ(g_SystemState.ModuleState[5], 1);
}

// At 4.50 V the supply must not drop below the part's minimum.
TEST_F(Family, EpromVerifiesAtTheTenPerCentMarginsOrAtNominalOnly) {
  for (auto [mode, passes] : {std::pair{1, 2}, std::pair{2, 1}}) {
    SCOPED_TRACE(mode);
    ASSERT_NO_FATAL_FAILURE(Start(eightSockets("27C256", {"  data 10 3C\n"}), "ST", "M27C256B"));
    g_CurrentGroup->Runtime().DeviceParams()[396] = static_cast<std::uint8_t>(mode);
    std::vector<std::uint8_t> data(0x8000, 0xFF);
    data[0x10] = 0x3C;
    g_MainBuffer->CopyIn(data, 0);
    EXPECT_EQ(g_CurrentGroup->Verify(), 0) << "modules 1-7 hold FFh at 10h";
    const auto texts = ui.lineTexts();
    EXPECT_EQ(std::count_if(texts.begin(), texts.end(), [](const std::string& t) { return t.rfind("Verifying at ", 0) == 0; }),
              passes);
    EXPECT_EQ(failedModules(), 7);
    EXPECT_EQ(g_SystemState.ModuleState[0], 0) << "the chip powers and reads at every margin";
    ui.lines.clear();
    rig.reset();
  }
}

TEST_F(Family, EpromProgramGivesUpOnABitThatPulsesCannotClear) {
  std::vector<std::string> lines(8);
  lines[6] = "  fault stuck-bit 20 0 1\n";
  ASSERT_NO_FATAL_FAILURE(Start(eightSockets("27C256", lines), "ST", "M27C256B"));
  std::vector<std::uint8_t> data(0x8000, 0xFF);
  data[0x20] = 0x00;
  g_MainBuffer->CopyIn(data, 0);
  EXPECT_EQ(g_CurrentGroup->Program(), 0);
  EXPECT_TRUE(ui.logged("Programming error on Module 6 Device Address 20h")) << ::testing::PrintToString(ui.lineTexts());
  EXPECT_EQ(failedModules(), 1);
  EXPECT_EQ(cells(vp(), 0)[0x20], 0x00);
  EXPECT_EQ(cells(vp(), 7)[0x20], 0x00);
}

TEST_F(Family, EpromRetriesCellsThatNeedSeveralPulsesAndGivesUpAtItsLimit) {
  std::vector<std::string> lines(8);
  lines[1] = "  fault pulses-needed 5\n";   // the retry loop gets there
  lines[3] = "  fault pulses-needed 26\n";  // beyond the 25 pulses the algorithm allows
  ASSERT_NO_FATAL_FAILURE(Start(eightSockets("27C256", lines), "ST", "M27C256B"));
  const auto data = pattern(0x8000);
  g_MainBuffer->CopyIn(data, 0);
  EXPECT_EQ(g_CurrentGroup->Program(), 0);
  EXPECT_EQ(g_SystemState.ModuleState[3], 1) << ::testing::PrintToString(ui.lineTexts());
  EXPECT_EQ(failedModules(), 1);
  EXPECT_EQ(cells(vp(), 1), data);
  EXPECT_EQ(cells(vp(), 0), data);
}

TEST_F(Family, EpromWrongSignatureFailsOnlyThatModule) {
  std::vector<std::string> lines(8);
  lines[2] = "  fault wrong-id 1E 8C\n";
  ASSERT_NO_FATAL_FAILURE(Start(eightSockets("27C256", lines), "ST", "M27C256B"));
  EXPECT_EQ(g_CurrentGroup->BlankCheck(), 0);
  EXPECT_TRUE(ui.logged("Device ID Code unmatched !")) << ::testing::PrintToString(ui.lineTexts());
  EXPECT_TRUE(ui.logged("Module 2 ManCode 001E DevCode 008C"));
  EXPECT_TRUE(ui.logged("Blank Checking ....."));
  EXPECT_EQ(failedModules(), 1);
  EXPECT_EQ(g_SystemState.ModuleState[2], 1);
}

// ---- parallel EEPROM ----

TEST_F(Family, EepromProgramThenReadGivesTheBufferBack) {
  for (auto [device, model, bytes] : {std::tuple{"AT28C64B", "28C64", 0x2000}, std::tuple{"AT28C256", "28C256", 0x8000}}) {
    SCOPED_TRACE(device);
    ASSERT_NO_FATAL_FAILURE(Start(eightSockets(model, {"  data 0 00 00\n"}), "Atmel", device));
    const auto data = pattern(static_cast<std::size_t>(bytes));
    g_MainBuffer->CopyIn(data, 0);
    ASSERT_EQ(g_CurrentGroup->Program(), 1) << ::testing::PrintToString(ui.lineTexts());
    for (int m = 0; m < 8; ++m) EXPECT_EQ(cells(vp(), m), data) << "module " << m;
    std::vector<std::uint8_t> zero(data.size(), 0);
    g_MainBuffer->CopyIn(zero, 0);
    ASSERT_EQ(g_CurrentGroup->Read(), 1);
    EXPECT_EQ(bufferBytes(), data);
    rig.reset();
  }
}

TEST_F(Family, EepromEraseClearsEveryCellAndTheBlankCheckConfirmsIt) {
  ASSERT_NO_FATAL_FAILURE(Start(eightSockets("X28C256", {"  fill 00\n", "  data 4000 12\n"}), "Xicor", "X28C256"));
  EXPECT_EQ(g_CurrentGroup->BlankCheck(), 0);
  ASSERT_EQ(g_CurrentGroup->Erase(), 1) << ::testing::PrintToString(ui.lineTexts());
  EXPECT_TRUE(ui.logged("Blank Checking ....."));
  for (int m = 0; m < 8; ++m) {
    const auto c = cells(vp(), m);
    EXPECT_EQ(std::count(c.begin(), c.end(), 0xFF), 0x8000) << "module " << m;
  }
}

// A plain byte write at the socket of module m, as a system would write the
// part after it left the programmer: true when the byte landed.
bool plainWriteLands(emu::VirtualProgrammer& vp, int m, std::uint32_t address, std::uint8_t data) {
  const std::vector<int> a = {10, 9, 8, 7, 6, 5, 4, 3, 25, 24, 21, 23, 2, 26, 1};
  constexpr int kWe = 27;
  emutest::SocketRig r{vp, m, 28};
  if (!r.powerUp(emutest::Dip28::VCC, emutest::Dip28::GND)) return false;
  r.set(emutest::Dip28::CE, true);
  r.set(emutest::Dip28::OE, true);
  r.set(kWe, true);
  r.delayUs(5000);  // the power-on delay before the first write
  r.bus(a, address);
  r.bus(emutest::Dip28::D, data);
  r.set(emutest::Dip28::CE, false);
  r.set(kWe, false);
  r.set(kWe, true);
  r.set(emutest::Dip28::CE, true);
  r.delayUs(20'000);
  r.release(emutest::Dip28::D);
  r.set(emutest::Dip28::CE, false);
  r.set(emutest::Dip28::OE, false);
  const auto read = r.read(emutest::Dip28::D);  // the part finishes its write cycle by now
  r.set(emutest::Dip28::OE, true);
  r.set(emutest::Dip28::CE, true);
  return read == data;
}

TEST_F(Family, EepromProtectLeavesDataProtectionOnAndProgramStillWrites) {
  ASSERT_NO_FATAL_FAILURE(Start(eightSockets("28C256"), "Atmel", "AT28C256"));
  ASSERT_EQ(g_CurrentGroup->MemoryProtect(), 1) << ::testing::PrintToString(ui.lineTexts());
  EXPECT_TRUE(ui.logged("Writing configured protection option ..."));
  EXPECT_FALSE(plainWriteLands(vp(), 1, 0x0200, 0x42)) << "protected: a plain write is refused";

  const auto data = pattern(0x8000);
  g_MainBuffer->CopyIn(data, 0);
  ASSERT_EQ(g_CurrentGroup->Program(), 1) << ::testing::PrintToString(ui.lineTexts());
  for (int m = 0; m < 8; ++m) EXPECT_EQ(cells(vp(), m), data) << "module " << m;
  EXPECT_TRUE(plainWriteLands(vp(), 2, 0x0200, 0x42)) << "programming left the protection off";
}

TEST_F(Family, EepromVerifyFindsAStuckBitAndProgramReportsTheUnwrittenPage) {
  std::vector<std::string> lines(8, "  data 40 A5\n");
  lines[4] += "  fault stuck-bit 40 7 0\n";
  ASSERT_NO_FATAL_FAILURE(Start(eightSockets("28C64", lines), "Atmel", "AT28C64B"));
  std::vector<std::uint8_t> data(0x2000, 0xFF);
  data[0x40] = 0xA5;
  g_MainBuffer->CopyIn(data, 0);
  EXPECT_EQ(g_CurrentGroup->Verify(), 0);
  for (const char* line : {"Buffer Address 40h", "Device Address 40h", "Expect Data A5h", "Module 4 Device Data 25h"})
    EXPECT_TRUE(ui.logged(line)) << line << "\n" << ::testing::PrintToString(ui.lineTexts());
  EXPECT_EQ(failedModules(), 1);
  rig.reset();

  // The fourth page of module 7 is not written: the page's last byte reports it.
  std::vector<std::string> failing(8);
  failing[7] = "  fault program-fail-after 3\n";
  ASSERT_NO_FATAL_FAILURE(Start(eightSockets("X28C64", failing), "Xicor", "X28C64"));
  g_MainBuffer->CopyIn(pattern(0x2000), 0);
  EXPECT_EQ(g_CurrentGroup->Program(), 0);
  EXPECT_TRUE(ui.logged("Programming error on Module 7 Device Address FFh")) << ::testing::PrintToString(ui.lineTexts());
  EXPECT_EQ(failedModules(), 1);
  EXPECT_EQ(cells(vp(), 6), pattern(0x2000));
}

}  // namespace
