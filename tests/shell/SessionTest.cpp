// The connection arguments of the front ends and the parallel-port session:
// the port choice read at start and saved at the end.
#include <gtest/gtest.h>

#include <fstream>

#include "driver/DriverGlobals.h"
#include "driver/lpt/PortChoice.h"
#include "driver/lpt/VirtualPortBackend.h"
#include "emulator/Scenario.h"
#include "shell/LptSession.h"
#include "shell/Startup.h"
#include "tests/support/ScriptedUi.h"
#include "tests/support/TempDir.h"

TEST(ConnectionArguments, AreTakenOutOfTheLineWhereverTheyStand) {
  const struct {
    std::vector<std::string> in;
    bool parallel, isVirtual;
    int lpt;
    std::string scenario;
    std::vector<std::string> rest;
  } cases[] = {
      {{"read", "--port", "lpt:2", "--device", "X"}, true, false, 2, "", {"read", "--device", "X"}},
      {{"--port=lpt", "selftest"}, true, false, 0, "", {"selftest"}},
      {{"--virtual-lpt=a.scn", "selftest"}, true, true, 0, "a.scn", {"selftest"}},
      {{"--virtual-lpt", "selftest"}, true, true, 0, "", {"selftest"}},
      {{"--virtual=b.scn", "--port", "usb"}, false, true, 0, "b.scn", {}},
  };
  for (const auto& c : cases) {
    shell::ConnectionChoice choice;
    std::vector<std::string> args = c.in;
    std::string error;
    ASSERT_TRUE(shell::TakeConnectionArguments(args, choice, error)) << error;
    EXPECT_EQ(choice.parallelPort, c.parallel);
    EXPECT_EQ(choice.isVirtual, c.isVirtual);
    EXPECT_EQ(choice.lptNumber, c.lpt);
    EXPECT_EQ(choice.scenarioFile, c.scenario);
    EXPECT_EQ(args, c.rest);
  }
  shell::ConnectionChoice choice;
  std::vector<std::string> args{"--port", "lpt:9"};
  std::string error;
  EXPECT_FALSE(shell::TakeConnectionArguments(args, choice, error));
  EXPECT_NE(error.find("lpt:9"), std::string::npos);
}

namespace {
std::unique_ptr<lpt::PortBackend> VirtualPorts(const char* scenarioText) {
  emu::Scenario s;
  std::string error;
  EXPECT_TRUE(emu::parseScenario(scenarioText, s, error)) << error;
  return lpt::VirtualPortBackend::fromScenario(s);
}
}  // namespace

TEST(LptSession, ConnectsOnTheSavedPortAndSavesTheChoiceItEndsWith) {
  testsupport::TempDir dir;
  testsupport::ScriptedUi ui;
  lpt::PortChoice saved;
  saved.lptIndex = 1;  // LPT2: the second machine
  saved.fixedPort = 1;
  ASSERT_TRUE(lpt::WritePortChoice(dir / lpt::kPortChoiceFile, saved));
  {
    shell::LptSession session(VirtualPorts("machine\nserial VX 0000000011\nmachine\nserial VX 0000000022\n"), true,
                              dir.path(), 0, false);
    EXPECT_EQ(g_Driver, &session.Base());
    EXPECT_EQ(session.Connect(), 6);
    EXPECT_EQ(session.Serial(), "VX0000000022");
    lpt::PortChoice next = session.Choice();
    next.lptIndex = 0;
    session.SetChoice(next);
    EXPECT_EQ(session.Connect(), 6);
    EXPECT_EQ(session.Serial(), "VX0000000011");
  }
  EXPECT_EQ(g_Driver, nullptr);
  lpt::PortChoice read;
  ASSERT_TRUE(lpt::ReadPortChoice(dir / lpt::kPortChoiceFile, read));
  EXPECT_EQ(read.lptIndex, 0);
}

TEST(LptSession, APortGivenOnTheCommandLineIsNotSaved) {
  testsupport::TempDir dir;
  testsupport::ScriptedUi ui;
  {
    shell::LptSession session(VirtualPorts("machine\nmachine\nmachine\n"), true, dir.path(), 3, false);
    EXPECT_EQ(session.Connect(), 6);
    EXPECT_EQ(session.Driver().portBase(), 0x278);
  }
  EXPECT_FALSE(std::filesystem::exists(dir / lpt::kPortChoiceFile));
}
