// Scenario statements for the parallel port and the pin-electronics faults
// (what the faults do is tested through the self test, tests/selftest).
#include <gtest/gtest.h>

#include "emulator/Scenario.h"

namespace {

emu::Scenario Parse(const std::string& text) {
  emu::Scenario s;
  std::string error;
  EXPECT_TRUE(emu::parseScenario(text, s, error)) << error;
  return s;
}

}  // namespace

TEST(PinFaultScenario, StatementsReachTheMachineSetup) {
  const emu::Scenario s = Parse(
      "model \"Vextor-8S\"\nlpt-port spp byte\nmodule 2\n fault dead-driver 5 48\n fault ground-open 17\n"
      " fault dac-off 1 -70\n");
  const emu::MachineSetup& m = s.machines[0];
  EXPECT_EQ(m.identity.model, "Vextor-8S");
  EXPECT_FALSE(m.portModes.epp);
  EXPECT_TRUE(m.portModes.byte);
  const emu::ModuleFaults& f = m.modules[2].faults;
  EXPECT_EQ(f.deadDrivers, (std::set<int>{4, 47}));
  EXPECT_EQ(f.openGrounds, (std::set<int>{16}));
  EXPECT_EQ(f.dacErrorPercent[1], -70);
}

TEST(PinFaultScenario, BadStatementsNameTheirLine) {
  const struct {
    const char* text;
    const char* says;
  } cases[] = {{"module 1\n fault dead-driver 49\n", "line 2"},
               {"module 1\n fault ground-open\n", "socket pin"},
               {"module 1\n fault dac-off 4 10\n", "channel 4 is over 3"},
               {"lpt-port ecp\n", "lpt-port"},
               {"model Vextor\n", "quoted"}};
  for (const auto& c : cases) {
    emu::Scenario s;
    std::string error;
    EXPECT_FALSE(emu::parseScenario(c.text, s, error)) << c.text;
    EXPECT_NE(error.find(c.says), std::string::npos) << error;
  }
}
