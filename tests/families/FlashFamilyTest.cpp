// The NOR flash family (GAA____) on the virtual programmer: its functions,
// linked from the built library, run through the kernel and CDrvUSB against
// the emulator's 29F and 39SF chip models.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "driver/DriverGlobals.h"
#include "driver/usb/CDrvUSB.h"
#include "driver/usb/UsbStartup.h"
#include "driver/usb/VirtualUsbBackend.h"
#include "emulator/Scenario.h"
#include "runtime/FamilyLink.h"
#include "runtime/RuntimeStreams.h"
#include "runtime/TKernel.h"
#include "engine/MainBuffer.h"
#include "engine/SystemState.h"
#include "engine/TProgramableDevGroup.h"
#include "tests/support/ScriptedUi.h"
#include "tests/support/VirtualRig.h"

namespace {

std::filesystem::path programDir() {
  const char* p = std::getenv("VX8_PROGRAM_DIR");
  return p ? p : ".";
}

// Family numbers used below (the family's own function table).
constexpr int kPowerOn = 0, kPowerOff = 1, kDevInit = 2, kDevReset = 3, kGetId = 4, kErase = 5;
// Buffer cells.
constexpr int kAddress = 0, kDataIn = 1, kMode = 3, kChipSize = 4, kManCode = 7, kDevCode = 8, kManDev = 10,
              kDevDev = 11;

// One machine of a scenario behind the virtual bridge, a device of the
// family linked into a kernel, and the operation start the group framework
// performs (module code, logic image, selection, power, relays, start).
class FlashFamily : public ::testing::Test {
 protected:
  void Open(const std::string& scenarioText, int deviceNumber) {
    registerRuntimeStreams();
    emu::Scenario scenario;
    std::string error;
    ASSERT_TRUE(emu::parseScenario(scenarioText, scenario, error)) << error;
    auto backend = usb::VirtualUsbBackend::fromScenario(scenario);
    machine = backend->machines().front().get();
    drv = std::make_unique<CDrvUSB>(std::move(backend));
    drv->SetProgramFolder(programDir());
    drv->SetUserFolder(programDir());
    g_Driver = drv.get();
    ASSERT_EQ(UsbStartupConnection(*drv), 6);
    linked = linkFamilyDevice(programDir() / "GAA____.rez", static_cast<std::uint16_t>(deviceNumber));
    ASSERT_TRUE(linked.kernel);
    ASSERT_TRUE(linked.complete);
    kernel().setContext(&context);
    for (const auto& box : ui.boxes) ADD_FAILURE() << "message while linking: " << box.text;
  }

  void TearDown() override {
    if (g_Driver == drv.get()) g_Driver = nullptr;
    g_XferTimeout.Clear();
  }

  TKernel& kernel() { return *linked.kernel; }

  // The framework's operation start for the working modules `ok`.
  void Start(std::uint8_t ok = 0xFF, int master = 0) {
    context.OkMask = ok;
    context.FailMask = static_cast<std::uint8_t>(~ok);
    context.MasterIndex = static_cast<std::uint8_t>(master);
    ASSERT_TRUE(kernel().downloadModuleFunctions());
    std::ifstream f(programDir() / "module-logic.bin", std::ios::binary);
    const std::vector<std::uint8_t> image{std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
    ASSERT_EQ(image.size(), 8838u);
    ASSERT_TRUE(drv->WriteCmd3(0x38, 0xAA, 0x55, 0x10));
    ASSERT_TRUE(drv->WriteBlock(image.data(), static_cast<int>(image.size())));
    ASSERT_TRUE(drv->WriteCmd3(0x38, 0xAA, 0x55, 0x2F));
    const std::uint8_t vars[] = {context.FailMask, static_cast<std::uint8_t>(master),
                                 static_cast<std::uint8_t>(1u << master), 0x0F};
    ASSERT_TRUE(kernel().writeModuleMemory(0x487C, vars, 4));
    for (int m = 0; m < 8; ++m) {
      if (!((ok >> m) & 1)) continue;
      ASSERT_TRUE(drv->WriteCmd2(0x1F, m, 0x80));
      ASSERT_TRUE(drv->WriteCmd2(0x42, 0xD0 | m, 0xC7));  // relays closed
    }
    ASSERT_TRUE(drv->WriteCmd1(0x15, 0xAF));
    ASSERT_EQ(kernel().callFunction(kPowerOn), 1);
  }

  // A phase: operation code and address into the family's cells, then its
  // device-init function (which starts the phase's module routine).
  void Phase(int opCode, std::uint32_t address) {
    kernel().setCellU32(kMode, static_cast<std::uint32_t>(opCode));
    kernel().setCellU32(kAddress, address);
    kernel().setCellU32(kChipSize, 0);
    ASSERT_EQ(kernel().callFunction(kDevInit), 1);
  }
  void EndPhase() {
    ASSERT_TRUE(drv->WriteCmd(0));
    ASSERT_EQ(kernel().callFunction(kDevReset), 1);
  }

  std::vector<std::uint8_t> ReadFromMaster(std::uint32_t address, int count) {
    Phase(1, address);
    std::vector<std::uint8_t> out(static_cast<std::size_t>(count));
    EXPECT_TRUE(drv->ReadBlock(out.data(), count));
    EndPhase();
    return out;
  }

  // The pass mask of ID check: expected codes into ManCode and DevCode.
  std::uint8_t GetId(std::uint8_t man, std::uint8_t dev) {
    for (int c : {kManCode, kDevCode, kManDev, kDevDev}) std::fill_n(kernel().cell(c), 32, 0);
    kernel().setCellU32(kManCode, man);
    kernel().setCellU32(kDevCode, dev);
    EXPECT_EQ(kernel().callFunction(kGetId), 1);
    return kernel().cell(kDataIn)[0];
  }

  std::uint8_t EraseSector(std::uint32_t address) {
    kernel().setCellU32(kAddress, address);
    EXPECT_EQ(kernel().callFunction(kErase), 1);
    return kernel().cell(kDataIn)[0];
  }

  std::uint8_t* chip(int m) { return machine->module(m)->chip()->cells().data(); }

  testsupport::ScriptedUi ui;
  KernelContext context;
  std::unique_ptr<CDrvUSB> drv;
  emu::VirtualProgrammer* machine = nullptr;
  TLinkedDevice linked;
};

// Eight chips of a model; `extra` (scenario statements) applies to module `at`.
std::string eight(const std::string& model, const std::string& extra = "", int at = 3) {
  std::string s;
  for (int m = 0; m < 8; ++m) s += "module " + std::to_string(m) + " chip " + model + "\n" + (m == at ? extra : "");
  return s;
}

TEST_F(FlashFamily, IdCheckReportsMatchPerModuleAndTheCodesEachModuleRead) {
  Open(eight("29F040", "  fault wrong-id 1F 13\n"), 2);
  ASSERT_NO_FATAL_FAILURE(Start());
  EXPECT_EQ(GetId(0x01, 0xA4), 0xF7);
  EXPECT_EQ(kernel().cell(kManCode)[0], 0xF7);
  EXPECT_EQ(kernel().cell(kDevCode)[0], 0xF7);
  for (int m = 0; m < 8; ++m) {
    SCOPED_TRACE(m);
    EXPECT_EQ(kernel().cell(kManDev)[4 * m], m == 3 ? 0x1F : 0x01);
    EXPECT_EQ(kernel().cell(kDevDev)[4 * m], m == 3 ? 0x13 : 0xA4);
  }
  // The chips left autoselect: a read gives the array again.
  chip(0)[0x10] = 0x5A;
  EXPECT_EQ(ReadFromMaster(0x10, 1)[0], 0x5A);
}

TEST_F(FlashFamily, ReadStreamsTheMasterChipFromTheStartAddress) {
  Open(eight("29F010"), 1);
  for (int i = 0; i < 0x300; ++i) chip(2)[0x1FD00 + i] = static_cast<std::uint8_t>(i * 7);
  ASSERT_NO_FATAL_FAILURE(Start(0x04, 2));
  const auto got = ReadFromMaster(0x1FD00, 0x300);
  for (int i = 0; i < 0x300; ++i) ASSERT_EQ(got[static_cast<std::size_t>(i)], static_cast<std::uint8_t>(i * 7)) << i;
  EXPECT_EQ(kernel().callFunction(kPowerOff), 1);
}

}  // namespace

// ---- whole operations through the memory group ----

namespace {

class FlashOperations : public ::testing::Test {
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

  std::uint8_t* chip(int m) { return rig->machine().module(m)->chip()->cells().data(); }
  std::size_t chipSize(int m) { return rig->machine().module(m)->chip()->cells().size(); }
  // The operation range and the erase range (device words) in the
  // parameter record, as the Operation dialog sets them.
  void SetRange(std::uint32_t start, std::uint32_t end, std::uint32_t eraseStart, std::uint32_t eraseEnd) {
    auto params = g_CurrentGroup->Runtime().DeviceParams();
    const std::uint32_t v[] = {start, end, eraseStart, eraseEnd};
    std::memcpy(&params[268], v, sizeof v);
  }
  void FillBuffer(std::size_t bytes) {
    std::vector<std::uint8_t> image(bytes);
    for (std::size_t i = 0; i < bytes; ++i) image[i] = static_cast<std::uint8_t>((i * 31 + (i >> 8)) ^ 0x5A);
    g_MainBuffer->CopyIn(image.data(), 0, static_cast<int>(bytes));
    expected = image;
  }
  bool Logged(const std::string& text) const { return ui.logged(text); }
  std::string Log() const {
    std::string s;
    for (const auto& l : ui.lines) s += std::to_string(l.level) + " " + l.text + "\n";
    return s;
  }

  testsupport::ScriptedUi ui;
  std::unique_ptr<testsupport::VirtualRig> rig;
  std::vector<std::uint8_t> expected;
};

}  // namespace

TEST_F(FlashOperations, ProgramErasesItsSectorsAndReadsBackTheBufferOnEveryModule) {
  ASSERT_NO_FATAL_FAILURE(Select(eight("29F010"), "AMD", "Am29F010B"));
  FillBuffer(0x20000);
  for (int m = 0; m < 8; ++m) std::fill_n(chip(m), 0x20000, 0x00);
  SetRange(0x3F00, 0x40FF, 0x0000, 0x7FFF);  // across the border of sectors 0 and 1
  ASSERT_EQ(g_CurrentGroup->Program(), 1) << Log();
  EXPECT_TRUE(Logged("Program completed !")) << Log();
  for (int m = 0; m < 8; ++m) {
    SCOPED_TRACE(m);
    EXPECT_TRUE(std::equal(expected.begin() + 0x3F00, expected.begin() + 0x4100, chip(m) + 0x3F00));
    EXPECT_EQ(chip(m)[0x3EFF], 0xFF) << "erased with its sector";
    EXPECT_EQ(chip(m)[0x7FFF], 0xFF);
    EXPECT_EQ(chip(m)[0x8000], 0x00) << "sector 2 is outside the erase range";
  }
  std::vector<std::uint8_t> zero(0x20000, 0);
  g_MainBuffer->CopyIn(zero.data(), 0, 0x20000);
  ASSERT_EQ(g_CurrentGroup->Read(), 1) << Log();
  std::vector<std::uint8_t> back(0x200);
  g_MainBuffer->CopyOut(back.data(), 0x3F00, 0x200);
  EXPECT_TRUE(std::equal(back.begin(), back.end(), expected.begin() + 0x3F00));
}

TEST_F(FlashOperations, BlankCheckPassesAfterEraseAndNamesTheFirstProgrammedAddress) {
  ASSERT_NO_FATAL_FAILURE(Select(eight("39SF010A", "  data 1234 00\n"), "SST", "SST39SF010A"));
  ASSERT_EQ(g_CurrentGroup->BlankCheck(), 0);
  EXPECT_TRUE(Logged("Blank checking error on Module 3 Device Address 1234h")) << Log();
  ui.lines.clear();
  ASSERT_EQ(g_CurrentGroup->Erase(), 1) << Log();
  EXPECT_FALSE(Logged("Protection function has been !")) << Log();
  EXPECT_EQ(chip(3)[0x1234], 0xFF);
  ASSERT_EQ(g_CurrentGroup->BlankCheck(), 1) << Log();
}

TEST_F(FlashOperations, VerifyFindsAStuckBitOnItsModuleWhileTheOthersPass) {
  ASSERT_NO_FATAL_FAILURE(Select(eight("39SF040", "  fault stuck-bit 4321 2 0\n"), "SST", "SST39SF040"));
  FillBuffer(0x80000);
  expected[0x4321] = 0xFF;  // bit 2 of module 3's cell reads 0
  g_MainBuffer->CopyIn(expected.data(), 0, 0x80000);
  for (int m = 0; m < 8; ++m) std::copy(expected.begin(), expected.end(), chip(m));
  SetRange(0x4000, 0x4FFF, 0, 0x7FFFF);
  EXPECT_EQ(g_CurrentGroup->Verify(), 0);
  for (const char* line : {"Buffer Address 4321h", "Device Address 4321h", "Expect Data FFh", "Module 3 Device Data FBh"})
    EXPECT_TRUE(Logged(line)) << line << "\n" << Log();
  EXPECT_EQ(g_SystemState.ModuleRole[3] & 3, kResultFailed);
  for (int m : {0, 1, 2, 4, 5, 6, 7}) EXPECT_EQ(g_SystemState.ModuleRole[m] & 3, kResultPassed) << m;
}

TEST_F(FlashOperations, AWrongChipFailsTheIdCheckAndIsLeftOut) {
  ASSERT_NO_FATAL_FAILURE(Select(eight("29F040", "  fault wrong-id 1F 13\n"), "AMD", "Am29F040B"));
  FillBuffer(0x100);
  SetRange(0, 0xFF, 0, 0xFFFF);
  g_CurrentGroup->Program();
  EXPECT_TRUE(Logged("Device ID Code unmatched !")) << Log();
  EXPECT_NE(Log().find("1 Module 3 ManCode 001F DevCode 0013"), std::string::npos) << Log();
  EXPECT_EQ(Log().find("Module 2 ManCode"), std::string::npos) << Log();
  EXPECT_EQ(chip(3)[0], 0xFF) << "the wrong chip is not programmed";
  EXPECT_EQ(chip(0)[0], expected[0]);
  EXPECT_EQ(g_SystemState.ModuleRole[3] & 3, kResultFailed);
}

TEST_F(FlashOperations, SectorEraseFollowsTheSectorTableAndProtectedSectorsFail) {
  // 29F040: eight 64 KiB sectors from the table; module 5's sector 1 is protected.
  ASSERT_NO_FATAL_FAILURE(Select(eight("29F040", "  protect 1\n", 5), "AMD", "Am29F040B"));
  for (int m = 0; m < 8; ++m) std::fill_n(chip(m), chipSize(m), 0x00);
  SetRange(0, 0x7FFFF, 0x10000, 0x2FFFF);  // erase sectors 1 and 2
  EXPECT_EQ(g_CurrentGroup->Erase(), 0);
  EXPECT_TRUE(Logged("Erase error on Module 5 Device Address 10000h")) << Log();
  EXPECT_TRUE(Logged("Protection function has been !")) << Log();
  for (int m = 0; m < 8; ++m) {
    SCOPED_TRACE(m);
    EXPECT_EQ(chip(m)[0xFFFF], 0x00);
    EXPECT_EQ(chip(m)[0x10000], m == 5 ? 0x00 : 0xFF);
    EXPECT_EQ(chip(m)[0x2FFFF], m == 5 ? 0x00 : 0xFF);
    EXPECT_EQ(chip(m)[0x30000], 0x00);
  }
}

TEST_F(FlashOperations, AFailingProgramStopsOnlyItsModuleAtTheFailingAddress) {
  ASSERT_NO_FATAL_FAILURE(Select(eight("39SF020A", "  fault program-fail-after 16\n"), "SST", "SST39SF020A"));
  FillBuffer(0x40000);
  SetRange(0x1000, 0x10FF, 0x1000, 0x1FFF);
  // Erased bytes take no program cycle: the 17th byte that does fails.
  std::uint32_t failing = 0x1000;
  for (int programmed = 0;; ++failing)
    if (expected[failing] != 0xFF && ++programmed == 17) break;
  EXPECT_EQ(g_CurrentGroup->Program(), 0);
  char line[80];
  std::snprintf(line, sizeof line, "Programming error on Module 3 Device Address %Xh", failing);
  EXPECT_TRUE(Logged(line)) << line << "\n" << Log();
  for (int m = 0; m < 8; ++m) {
    SCOPED_TRACE(m);
    EXPECT_EQ(g_SystemState.ModuleRole[m] & 3, m == 3 ? kResultFailed : kResultPassed);
    if (m != 3) {
      EXPECT_TRUE(std::equal(expected.begin() + 0x1000, expected.begin() + 0x1100, chip(m) + 0x1000));
    }
  }
  EXPECT_EQ(chip(3)[failing], 0xFF);
}
