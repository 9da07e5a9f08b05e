// The NOR flash family (GAA____) on the virtual programmer: its functions,
// linked from the built library, run through the kernel and CDrvUSB against
// the emulator's 29F and 39SF chip models.
#include <gtest/gtest.h>

#include <cstdlib>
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
#include "tests/support/ScriptedUi.h"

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
    g_XferTimeout.timedOut = false;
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

std::string eight(const std::string& model, const std::string& extra = "") {
  std::string s;
  for (int m = 0; m < 8; ++m) s += "module " + std::to_string(m) + " chip " + model + "\n" + (m == 3 ? extra : "");
  return s;
}

TEST_F(FlashFamily, IdCheckReportsMatchPerModuleAndTheCodesEachModuleRead) {
  Open(eight("29F040", "  fault wrong-id 1F 13\n"), 2);
  Start();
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
  Start(0x04, 2);
  const auto got = ReadFromMaster(0x1FD00, 0x300);
  for (int i = 0; i < 0x300; ++i) ASSERT_EQ(got[static_cast<std::size_t>(i)], static_cast<std::uint8_t>(i * 7)) << i;
  EXPECT_EQ(kernel().callFunction(kPowerOff), 1);
}

}  // namespace
