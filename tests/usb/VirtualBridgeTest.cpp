// The transport through the emulated bridge: firmware load, bridge set-up,
// the start-up connection and the connection re-check, faults on the link.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "driver/DriverGlobals.h"
#include "driver/usb/CDrvUSB.h"
#include "driver/usb/UsbStartup.h"
#include "driver/usb/VirtualUsbBackend.h"
#include "emulator/fx2/VirtualUsbBus.h"
#include "tests/support/ScriptedUi.h"
#include "tests/support/TempDir.h"
#include "tests/usb/FakeBus.h"

using usbtest::FakeBus;

namespace {

std::filesystem::path dataFolder() {
  const char* dir = std::getenv("VX8_SOURCE_DIR");
  return std::filesystem::path(dir ? dir : ".") / "data";
}

class VirtualBridge : public ::testing::Test {
 protected:
  // A program copy on the virtual bus.
  std::unique_ptr<CDrvUSB> program() {
    auto drv = std::make_unique<CDrvUSB>(std::make_unique<usb::VirtualUsbBackend>(usbBus));
    drv->SetProgramFolder(dataFolder());
    drv->SetUserFolder(dir.path());
    return drv;
  }
  void TearDown() override { g_XferMode = kXferDirect; }

  testsupport::TempDir dir;
  testsupport::ScriptedUi ui;
  void SetUp() override { machineB.serial[6] = 0x02; }

  FakeBus machineA, machineB;
  emu::VirtualUsbBus usbBus;
};

}  // namespace

TEST_F(VirtualBridge, StartupFindsTheMachineLoadsTheFirmwareAndLogsIt) {
  emu::Fx2Bridge& bridge = usbBus.add(machineA);
  auto drv = program();
  ASSERT_EQ(UsbStartupConnection(*drv), 6);

  EXPECT_TRUE(bridge.running()) << "the firmware was loaded and accepted";
  EXPECT_EQ(bridge.packetSize(), 512);
  EXPECT_EQ(bridge.bridgeValue(), 0x1234);
  EXPECT_EQ(bridge.altSetting(), 1);
  EXPECT_EQ(drv->machineId(), "VX2026001201");
  EXPECT_EQ(ui.logNames, std::vector<std::string>{"VX2026001201"});
  EXPECT_EQ(ui.lineTexts(), (std::vector<std::string>{"VIRTUAL programmer on a virtual USB bus: no hardware is used",
                                                      "USB driver version : 1.00.00.00",
                                                      "USB communication Spec : USB 2.00",
                                                      "Found Vextor-8GX - VX2026001201",
                                                      "Vextor-8GX FW 3.10 (fake)"}));
  EXPECT_EQ(ui.systemInfo[0], "USB driver version : 1.00.00.00");
  EXPECT_EQ(ui.systemInfo[1], "USB communication Spec : USB 2.00");
  EXPECT_EQ(ui.systemInfo[2], "Vextor-8GX FW 3.10 (fake)");
  EXPECT_TRUE(drv->CheckEcho());
  EXPECT_TRUE(drv->CheckId());
  EXPECT_TRUE(drv->CheckConnection());

  drv->ReleaseBridge();
  EXPECT_EQ(bridge.bridgeValue(), 0xFFFF);
  EXPECT_EQ(bridge.altSetting(), 0);
}

TEST_F(VirtualBridge, FullSpeedBusKeepsPacketsOf64) {
  emu::Fx2Bridge& bridge = usbBus.add(machineA, /*highSpeed=*/false);
  auto drv = program();
  ASSERT_EQ(UsbStartupConnection(*drv), 6);
  EXPECT_EQ(drv->link().packetSize, 64);
  EXPECT_EQ(bridge.packetSize(), 64);
  EXPECT_TRUE(ui.logged("USB communication Spec : USB 1.10"));
  // Blocks that are not a whole number of packets, both ways.
  std::vector<std::uint8_t> out(1000, 0x5A), in(1000);
  EXPECT_EQ(drv->WriteBlock(out.data(), 1000), 1);
  EXPECT_EQ(drv->ReadBlock(in.data(), 130), 1);
  EXPECT_EQ(machineA.blockWritten, out);
  EXPECT_EQ(in[129], 129);
}

TEST_F(VirtualBridge, TwoMachinesAskWhichOneAndUseTheChosenSerial) {
  emu::Fx2Bridge& a = usbBus.add(machineA);
  emu::Fx2Bridge& b = usbBus.add(machineB);
  machineB.id = "Vextor-8GX FW 3.10 (machine B)";
  ui.chooseMachineRow(1);
  auto drv = program();
  ASSERT_EQ(UsbStartupConnection(*drv), 6);
  ASSERT_EQ(ui.machineLists.size(), 1u);
  EXPECT_EQ(ui.machineLists[0], (std::vector<std::string>{"VX2026001201", "VX2026001202"}));
  EXPECT_EQ(drv->machineId(), "VX2026001202");
  EXPECT_TRUE(ui.logged("Vextor-8GX FW 3.10 (machine B)"));
  EXPECT_EQ(a.altSetting(), 0) << "the machine not chosen is left idle";
  EXPECT_EQ(b.altSetting(), 1);
}

TEST_F(VirtualBridge, ASecondCopyOfTheProgramTakesTheOtherMachine) {
  usbBus.add(machineA);
  usbBus.add(machineB);
  ui.chooseMachineRow(0);
  auto first = program();
  ASSERT_EQ(UsbStartupConnection(*first), 6);
  auto second = program();
  ASSERT_EQ(UsbStartupConnection(*second), 6);
  EXPECT_EQ(ui.machineLists.size(), 1u) << "the second copy sees one free machine: no dialog";
  EXPECT_EQ(first->machineId(), "VX2026001201");
  EXPECT_EQ(second->machineId(), "VX2026001202");
  EXPECT_TRUE(first->CheckEcho());
  EXPECT_TRUE(second->CheckEcho());
}

TEST_F(VirtualBridge, ALinkThatDropsMidOperationFailsTheOperation) {
  emu::Fx2Bridge& bridge = usbBus.add(machineA);
  auto drv = program();
  ASSERT_EQ(UsbStartupConnection(*drv), 6);

  struct Case {
    const char* name;
    int transfersLeft;
  };
  for (const Case& c : {Case{"before the request", 0}, Case{"between request and data", 1}, Case{"before the answer", 2}}) {
    bridge.dropLinkAfter(c.transfersLeft);
    std::vector<std::uint8_t> data(4 * 256, 0x11);
    int count = 4, failed = 0;
    std::uint8_t failByte = 0;
    EXPECT_EQ(drv->ProgramBlocks(data.data(), 256, &count, &failed, &failByte, 0), 0) << c.name;
    EXPECT_EQ(g_XferFailed, 1) << c.name;
    EXPECT_FALSE(bridge.present());
    EXPECT_FALSE(drv->CheckConnection()) << c.name << ": the machine is gone";
    usbBus.plug(bridge);
    ASSERT_TRUE(drv->CheckConnection()) << c.name << ": the re-check re-opens it";
  }
  // Batched bytes lost with the link.
  g_XferMode = kXferBatched;
  bridge.dropLinkAfter(0);
  EXPECT_EQ(drv->WriteCmd(0x4C), 1) << "queued, nothing sent yet";
  std::uint8_t b = 0;
  EXPECT_EQ(drv->ReadData(&b), 0);
  EXPECT_EQ(g_XferFailed, 1);
}

TEST_F(VirtualBridge, TheRecheckReopensAMachineThatCameBackElsewhere) {
  emu::Fx2Bridge& a = usbBus.add(machineA);
  usbBus.add(machineB);
  ui.chooseMachineRow(0);
  auto drv = program();
  ASSERT_EQ(UsbStartupConnection(*drv), 6);
  ASSERT_EQ(drv->bridge()->selectedMachine().deviceIndex, 0);

  usbBus.unplug(a);
  EXPECT_FALSE(drv->CheckConnection());
  usbBus.plug(a);  // now enumerated after machine B
  EXPECT_TRUE(drv->CheckConnection());
  EXPECT_EQ(drv->bridge()->selectedMachine().deviceIndex, 1);
  EXPECT_TRUE(a.running());
  EXPECT_EQ(drv->machineId(), "VX2026001201");
  EXPECT_TRUE(drv->CheckId());
}

TEST_F(VirtualBridge, ProgramBlocksReportsTheFailingBlock) {
  usbBus.add(machineA);
  auto drv = program();
  ASSERT_EQ(UsbStartupConnection(*drv), 6);
  machineA.failAtBlock = 5;
  std::vector<std::uint8_t> data(8 * 2, 0);
  int count = 8, failed = 0;
  std::uint8_t failByte = 0;
  EXPECT_EQ(drv->ProgramBlocks(data.data(), 2, &count, &failed, &failByte, 0xF0), 1);
  EXPECT_EQ(failed, 1);
  EXPECT_EQ(count, 2) << "blocks after the failing one";
  EXPECT_EQ(failByte, 0xFE);
  EXPECT_EQ(g_XferFailed, 0) << "a device failure, not a transport failure";
}

TEST_F(VirtualBridge, ResetAndBatchedBytesReachTheMachine) {
  emu::Fx2Bridge& bridge = usbBus.add(machineA);
  auto drv = program();
  ASSERT_EQ(UsbStartupConnection(*drv), 6);
  drv->ResetHardware();
  EXPECT_EQ(machineA.resets, 1);
  EXPECT_EQ(bridge.controlLines(), 0xF0);

  g_XferMode = kXferBatched;
  std::uint8_t echo = 0;
  ASSERT_EQ(drv->WriteCmd(0x4C), 1);
  ASSERT_EQ(drv->WriteData(0x3C), 1);
  ASSERT_EQ(drv->WriteData(0x00), 1);
  ASSERT_EQ(drv->ReadData(&echo), 1);
  EXPECT_EQ(echo, 0x3C);
}

TEST_F(VirtualBridge, FirmwareThatIsNotOursDoesNotStart) {
  emu::Fx2Bridge& bridge = usbBus.add(machineA);
  auto drv = program();
  std::string error;
  drv->link().firmware = usb::LoadFirmwareRecords(dataFolder() / usb::kBridgeFirmwareFile, error);
  ASSERT_FALSE(drv->link().firmware.empty()) << error;
  drv->link().firmware[40].data[3] ^= 0x01;
  EXPECT_EQ(UsbStartupConnection(*drv), 0);
  EXPECT_TRUE(bridge.firmwareRejected());
  EXPECT_TRUE(ui.logged("Vextor-8GX not found !"));
  EXPECT_EQ(ui.logNames, std::vector<std::string>{"Message"});
}

TEST_F(VirtualBridge, AMissingFirmwareFileIsReportedAndNothingIsFound) {
  usbBus.add(machineA);
  auto drv = program();
  drv->SetProgramFolder(dir.path());
  EXPECT_EQ(UsbStartupConnection(*drv), 0);
  bool told = false;
  for (const auto& l : ui.lines) told |= l.text.find("USB bridge firmware cannot be loaded") != std::string::npos;
  EXPECT_TRUE(told);
}

TEST_F(VirtualBridge, ADeadMachineBehindAWorkingBridgeIsNotConnected) {
  usbBus.add(machineA);
  machineA.dead = true;
  auto drv = program();
  EXPECT_EQ(UsbStartupConnection(*drv), 0);
  EXPECT_TRUE(ui.logged("Vextor-8GX not found !"));
}

TEST(Fx2Bridge, LoaderRulesOfTheEmulatedChip) {
  FakeBus bus;
  emu::Fx2Bridge bridge(bus);
  const auto d = bridge.deviceDescriptor();
  EXPECT_EQ(d[8] | (d[9] << 8), 0x11B5);
  EXPECT_EQ(d[10] | (d[11] << 8), 0x2005);
  const std::uint8_t code[2] = {1, 2};
  EXPECT_FALSE(bridge.vendorOut(0xA0, 0x0000, 0, code)) << "memory is written only while the CPU is held";
  const std::uint8_t hold[1] = {1}, run[1] = {0};
  ASSERT_TRUE(bridge.vendorOut(0xA0, 0xE600, 0, hold));
  EXPECT_TRUE(bridge.vendorOut(0xA0, 0x0000, 0, code));
  EXPECT_TRUE(bridge.endpoints().empty()) << "alternate setting 0 has no endpoints";
  ASSERT_TRUE(bridge.setInterface(1));
  EXPECT_EQ(bridge.endpoints().size(), 6u);
  ASSERT_TRUE(bridge.vendorOut(0xA0, 0xE600, 0, run));
  EXPECT_TRUE(bridge.firmwareRejected());
  const std::uint8_t packet[64] = {0x03};
  EXPECT_FALSE(bridge.bulkOut(0x02, packet)) << "without firmware nothing takes the packet";
}
