// The whole USB path on the virtual programmer: program transport, emulated
// bridge, the machine's controller from a scenario.
#include <gtest/gtest.h>

#include <cstdlib>

#include "driver/DriverGlobals.h"
#include "driver/usb/CDrvUSB.h"
#include "driver/usb/UsbStartup.h"
#include "driver/usb/VirtualUsbBackend.h"
#include "emulator/Scenario.h"
#include "emulator/fx2/VirtualUsbBus.h"
#include "tests/support/ScriptedUi.h"
#include "tests/support/TempDir.h"

namespace {

constexpr const char* kTwoMachines = R"(
machine Line 1
serial VX 2026000001
machine Line 2
serial VX 2026000002
)";

class UsbOnVirtualProgrammer : public ::testing::Test {
 protected:
  void SetUp() override {
    emu::Scenario scenario;
    std::string error;
    ASSERT_TRUE(emu::parseScenario(kTwoMachines, scenario, error)) << error;
    for (const emu::MachineSetup& setup : scenario.machines) {
      machines.push_back(emu::buildMachine(setup));
      bridges.push_back(&usbBus.add(*machines.back()));
    }
    drv = std::make_unique<CDrvUSB>(std::make_unique<usb::VirtualUsbBackend>(usbBus));
    const char* src = std::getenv("VX8_SOURCE_DIR");
    drv->SetProgramFolder(std::filesystem::path(src ? src : ".") / "data");
    drv->SetUserFolder(dir.path());
  }

  testsupport::TempDir dir;
  testsupport::ScriptedUi ui;
  std::vector<std::unique_ptr<emu::VirtualProgrammer>> machines;
  std::vector<emu::Fx2Bridge*> bridges;
  emu::VirtualUsbBus usbBus;
  std::unique_ptr<CDrvUSB> drv;
};

}  // namespace

TEST_F(UsbOnVirtualProgrammer, StartupChoosesAMachineAndItsChecksPass) {
  ui.chooseMachineRow(1);
  ASSERT_EQ(UsbStartupConnection(*drv), 6);
  ASSERT_EQ(ui.machineLists.size(), 1u);
  EXPECT_EQ(ui.machineLists[0], (std::vector<std::string>{"VX2026000001", "VX2026000002"}));
  EXPECT_EQ(drv->machineId(), machines[1]->serialText());
  EXPECT_EQ(ui.logNames, std::vector<std::string>{"VX2026000002"});
  EXPECT_TRUE(ui.logged("Found Vextor-8GX - VX2026000002"));
  EXPECT_TRUE(ui.logged("USB communication Spec : USB 2.00"));
  const std::string shown = machines[1]->identity().model + machines[1]->identity().firmware;
  EXPECT_TRUE(ui.logged(shown)) << shown;
  EXPECT_EQ(ui.systemInfo[2], shown);

  EXPECT_TRUE(drv->CheckEcho());
  EXPECT_TRUE(drv->CheckId());
  EXPECT_EQ(drv->ShowId(), 1);
  EXPECT_TRUE(drv->CheckConnection());
  EXPECT_GT(machines[1]->transfers(), 0);
  EXPECT_TRUE(bridges[1]->running());
  EXPECT_EQ(bridges[0]->altSetting(), 0);
}

TEST_F(UsbOnVirtualProgrammer, AMachineThatStopsAnsweringFailsTheOperationAndComesBack) {
  ui.chooseMachineRow(0);
  ASSERT_EQ(UsbStartupConnection(*drv), 6);
  machines[0]->faults().linkDropAfter = machines[0]->transfers() + 5;
  EXPECT_FALSE(drv->CheckEcho()) << "the link drops inside the four echo rounds";
  EXPECT_EQ(g_XferFailed, 1);
  EXPECT_FALSE(drv->CheckId());

  // The USB link itself goes and comes back: the re-check finds the machine.
  machines[0]->faults().linkDropAfter = -1;
  bridges[0]->dropLinkAfter(3);
  std::vector<std::uint8_t> block(2048);
  EXPECT_EQ(drv->ReadBlock(block.data(), 2048) && drv->ReadBlock(block.data(), 2048) && drv->WaitReady(), 0);
  EXPECT_FALSE(drv->CheckConnection());
  usbBus.plug(*bridges[0]);
  EXPECT_TRUE(drv->CheckConnection());
  EXPECT_EQ(drv->machineId(), "VX2026000001");
}

TEST(UsbOnVirtualProgrammerScenario, ABackendBuiltFromTheDefaultScenarioConnects) {
  testsupport::ScriptedUi ui;
  testsupport::TempDir dir;
  auto backend = usb::VirtualUsbBackend::fromScenario(emu::defaultScenario());
  ASSERT_EQ(backend->machines().size(), 1u);
  CDrvUSB drv(std::move(backend));
  const char* src = std::getenv("VX8_SOURCE_DIR");
  drv.SetProgramFolder(std::filesystem::path(src ? src : ".") / "data");
  drv.SetUserFolder(dir.path());
  EXPECT_EQ(UsbStartupConnection(drv), 6);
  EXPECT_TRUE(ui.logged("VIRTUAL programmer on a virtual USB bus: no hardware is used"));
  CDrvBase& asBase = drv;
  EXPECT_TRUE(ConnectionRecheck(asBase));
  usb::VirtualUsbBackend& virt = static_cast<usb::VirtualUsbBackend&>(drv.backend());
  virt.usbBus().unplug(*virt.usbBus().attached()[0]);
  EXPECT_FALSE(ConnectionRecheck(asBase));
}
