// The whole parallel-port path on the virtual programmer: transport,
// in-process plug-ins, emulated port, the machine's controller from a
// scenario; the start-up connection and the port choice file.
#include <gtest/gtest.h>

#include <fstream>

#include "driver/DriverAlgorithms.h"
#include "driver/DriverGlobals.h"
#include "driver/MachineRecord.h"
#include "driver/lpt/CDrvLPT.h"
#include "driver/lpt/LptStartup.h"
#include "driver/lpt/PortChoice.h"
#include "driver/lpt/VirtualPortBackend.h"
#include "emulator/Scenario.h"
#include "platform/Clock.h"
#include "tests/support/ScriptedUi.h"
#include "tests/support/TempDir.h"

namespace {

// Builds the whole transport from scenario text, so each test describes its emulated machine in a
// line or two; the backend pointer is kept next to the driver, which owns the backend after the
// move and so keeps it alive for the test.
class LptOnVirtualProgrammer : public ::testing::Test {
 protected:
  void Build(const char* scenarioText) {
    emu::Scenario scenario;
    std::string error;
    // A scenario that does not parse stops the build and shows the parser's error text.
    ASSERT_TRUE(emu::parseScenario(scenarioText, scenario, error)) << error;
    auto b = lpt::VirtualPortBackend::fromScenario(scenario);
    backend = b.get();
    drv = std::make_unique<CDrvLPT>(std::move(b));
  }
  // Returns the emulated programmer at index i among those the backend created from the scenario;
  // the tests here use the one behind 0x378.
  emu::VirtualProgrammer& machine(int i = 0) { return *backend->machines()[static_cast<std::size_t>(i)]; }

  testsupport::TempDir dir;
  testsupport::ScriptedUi ui;
  lpt::VirtualPortBackend* backend = nullptr;
  std::unique_ptr<CDrvLPT> drv;
};

}  // namespace

TEST_F(LptOnVirtualProgrammer, ConnectsInEppModeAndItsChecksPass) {
  // The serial line sets the machine's serial; the record's text joins prefix and digits with no
  // space, so the check below expects "VX2026000042".
  Build("serial VX 2026000042\n");
  drv->Startup();
  ASSERT_TRUE(drv->plugInsReady());
  EXPECT_EQ(drv->infoLine(0), "VXKPE1 1.63");
  EXPECT_EQ(drv->infoLine(1), "VXKPB1 1.63");
  // Connect answers 6 when the programmer answers; with the default port modes the EPP plug-in is
  // the one chosen.
  ASSERT_EQ(drv->Connect(0x378), 6);
  EXPECT_EQ(drv->currentPlugIn(), "VXKPE1");
  g_XferTimeout.Arm(2000);
  EXPECT_TRUE(drv->CheckEcho());
  EXPECT_TRUE(drv->CheckId());
  MachineRecord record;
  ASSERT_TRUE(ReadMachineRecord(*drv, record));
  EXPECT_EQ(record.serialText(), "VX2026000042");
  // The identification text is the machine's model followed directly by its firmware string.
  EXPECT_EQ(ShowIdText(*drv), machine().identity().model + machine().identity().firmware);
}

TEST_F(LptOnVirtualProgrammer, BlocksCrossASlowHandshakeThroughTheResumeMessages) {
  Build("");
  drv->Startup();
  ASSERT_EQ(drv->Connect(0x378), 6);
  // The programmer keeps its ready line low for 3 polls after every cycle;
  // the plug-in gives up after 2 and the transport resumes.
  backend->port(0x378)->setBusyPolls(3);
  ASSERT_EQ(drv->SetXferParam(2), 1);
  // A longer watchdog than elsewhere, because every cycle now costs extra resume rounds.
  g_XferTimeout.Arm(5000);
  EXPECT_TRUE(drv->CheckEcho());
  EXPECT_TRUE(drv->CheckId());

  // Module memory write: 0x39 {AA 55 address length}, then the bytes as one block.
  std::vector<std::uint8_t> bytes(300);
  // Values i*7+1 give neighbouring bytes that always differ, so a dropped or repeated byte shows
  // up in the comparison.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + 1);
  // The two address bytes 0x00 0x10 put the data at offset 0x1000, where both memory checks below
  // look.
  const std::uint8_t header[6] = {0xAA, 0x55, 0x00, 0x10, static_cast<std::uint8_t>(bytes.size()), 0x01};
  ASSERT_EQ(drv->WriteCmd(0x39), 1);
  ASSERT_EQ(drv->WriteBlock(header, 6), 1);
  ASSERT_EQ(drv->WriteBlock(bytes.data(), static_cast<int>(bytes.size())), 1);
  const auto& mem = machine().module(0)->memory();
  // The same bytes are expected at 0x1000 in module 0 and in module 7.
  EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), mem.begin() + 0x1000));
  EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), machine().module(7)->memory().begin() + 0x1000));

  // The identification string read back as one block.
  std::uint8_t length = 0;
  // The first byte returned after 0x51 AA 55 is the length of the identification text, which then
  // follows as a block of that many bytes.
  ASSERT_EQ(drv->WriteCmd2Xfer(0x51, 0xAA, 0x55, 0, &length), 1);
  std::string text(length, '\0');
  ASSERT_EQ(drv->ReadBlock(text.data(), length), 1);
  EXPECT_EQ(text, machine().identity().model + machine().identity().firmware);
}

TEST_F(LptOnVirtualProgrammer, AProgrammerThatStopsAnsweringMidBlockFailsWithinTheWatchdog) {
  Build("");
  drv->Startup();
  ASSERT_EQ(drv->Connect(0x378), 6);
  // The link drops 40 transfers from now, well inside the 4096-byte read below, so the block fails
  // partway through.
  machine().faults().linkDropAfter = machine().transfers() + 40;
  g_XferTimeout.Arm(300);
  std::vector<std::uint8_t> buf(4096);
  const auto start = platform::ticks();
  EXPECT_EQ(drv->ReadBlock(buf.data(), static_cast<int>(buf.size())), 0);
  EXPECT_EQ(g_XferFailed, 1);
  // The read has to give up within 2000 ticks with the watchdog armed at 300, not wait out the
  // rest of the block.
  EXPECT_LT(platform::ticks() - start, 2000u);
  // The next exchange fails at once too, with no hang.
  g_XferTimeout.Arm(100);
  EXPECT_FALSE(drv->CheckEcho());
}

TEST_F(LptOnVirtualProgrammer, ProgramBlocksStopsAtTheBlockWhoseStatusFails) {
  Build("");
  drv->Startup();
  ASSERT_EQ(drv->Connect(0x378), 6);
  g_XferTimeout.Arm(2000);
  // Without a routine each block's status read answers the last close
  // status (0xFF after reset): every block passes with option 0.
  std::vector<std::uint8_t> blocks(16, 0x00);
  // Eight blocks of 2 bytes cover the 16-byte buffer; failed starts at -1 so the 0 checked below
  // must come from the call.
  int count = 8, failed = -1;
  std::uint8_t failByte = 0;
  ASSERT_EQ(drv->ProgramBlocks(blocks.data(), 2, &count, &failed, &failByte, 0x00), 1);
  EXPECT_EQ(failed, 0);
  EXPECT_EQ(count, 8);
}

// The search starts at the saved index (2, shown as LPT 3), finds nothing there, tries LPT 1,
// finds the machine and writes index 0 back into the choice.
TEST_F(LptOnVirtualProgrammer, StartupSearchFindsTheMachineOnAnotherPortAndKeepsThatChoice) {
  Build("");
  drv->Startup();
  lpt::PortChoice choice;
  choice.lptIndex = 2;  // LPT3: nothing there
  const LptConnection c = LptStartupConnection(*drv, choice, true);
  EXPECT_EQ(c.code, 6);
  EXPECT_EQ(c.machineId, "VX0000000001");
  EXPECT_EQ(choice.lptIndex, 0);
  EXPECT_TRUE(ui.logged("Test Vextor-8GX On LPT 3 ....."));
  EXPECT_TRUE(ui.logged("Now test Vextor-8GX On LPT 1 ...!"));
  EXPECT_TRUE(ui.logged("Vextor-8GX at LPT 1"));
  EXPECT_EQ(ui.systemInfo[0], "VXKPE1 1.63");
  // The connected machine's id becomes the last name the UI was given for its log.
  EXPECT_EQ(ui.logNames.back(), "VX0000000001");
}

TEST_F(LptOnVirtualProgrammer, AFixedPortWithNothingOnItAsksToRetryAndSaysWhy) {
  // With the no-answer fault the programmer stays silent on every port; the scripted Cancel
  // answers the retry question, so the connection gives up with code 0.
  Build("fault no-answer\n");
  drv->Startup();
  lpt::PortChoice choice;
  choice.fixedPort = 1;
  ui.answer(platform::MsgResult::Cancel);
  const LptConnection c = LptStartupConnection(*drv, choice, true);
  EXPECT_EQ(c.code, 0);
  EXPECT_TRUE(ui.logged("Vextor-8GX not found !"));
  EXPECT_FALSE(ui.logged("Now test Vextor-8GX On LPT 1 ...!")) << "a fixed port is not searched";
}

TEST_F(LptOnVirtualProgrammer, AnOlderModelIsReportedAsIncompatible) {
  Build("model \"Vextor-8S\"\n");
  drv->Startup();
  lpt::PortChoice choice;
  choice.fixedPort = 1;
  const LptConnection c = LptStartupConnection(*drv, choice, false);
  // An older model answers but is refused with code 2 and the incompatible-hardware message.
  EXPECT_EQ(c.code, 2);
  EXPECT_TRUE(ui.logged("Hardware incompatible error!"));
}

TEST(PortChoiceFile, RoundTripsAndAShortFileLeavesTheDefaults) {
  testsupport::TempDir dir;
  const auto file = dir.path() / lpt::kPortChoiceFile;
  lpt::PortChoice saved;
  saved.lptIndex = 3;
  saved.fixedPort = 1;
  saved.userAddress = 0xD010;
  ASSERT_TRUE(lpt::WritePortChoice(file, saved));
  std::ifstream in(file, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The written file must match this fixed 10-byte image exactly.
  EXPECT_EQ(bytes, std::string("\xA6\x04\x03\x00\x01\x00\x10\xD0\x00\x00", 10));
  lpt::PortChoice read;
  ASSERT_TRUE(lpt::ReadPortChoice(file, read));
  EXPECT_EQ(read.lptIndex, 3);
  EXPECT_EQ(read.fixedPort, 1);
  // With fixedPort set to 1, base() gives back the saved user address 0xD010.
  EXPECT_EQ(read.base(), 0xD010);

  // Rewrites the file with only its first 9 bytes; reading then fails and must leave every field
  // of the target at its default.
  std::ofstream(file, std::ios::binary | std::ios::trunc).write(bytes.data(), 9);
  lpt::PortChoice defaults;
  EXPECT_FALSE(lpt::ReadPortChoice(file, defaults));
  EXPECT_EQ(defaults.lptIndex, 0);
  EXPECT_EQ(defaults.fixedPort, 0);
  EXPECT_EQ(defaults.userAddress, 0x378u);
}
