// vx8 selftest and the parallel-port arguments, run as the operator runs
// them.
#include <nlohmann/json.hpp>

#include "tests/vx8/Vx8Runner.h"

namespace {

using vx8test::Outcome;
using vx8test::Vx8Command;

// Uses the default virtual programmer with no scenario file, so every test is expected to pass.
TEST_F(Vx8Command, SelfTestPrintsTheReportAndExitsWithZeroWhenAllPasses) {
  const Outcome o = Run({"--virtual", "selftest"});
  EXPECT_EQ(o.status, 0) << o.out << o.err;
  EXPECT_NE(o.out.find("1>RAM    Pass \n"), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("Module7 Pass  IDCheck  Pass \n"), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("Report file: "), std::string::npos);
  // Searches again from just past the first heading; finding a second one would mean the report
  // was printed twice.
  EXPECT_EQ(o.out.find("self test report on", o.out.find("self test report on") + 1), std::string::npos)
      << "the report is printed once";
}

TEST_F(Vx8Command, SelfTestFindsAFaultOverEitherTransportAndExitsWithOne) {
  // The scenario gives module 3 a dead driver on pin 7 and leaves module 6 out, so both the
  // TTLLevel and IDCheck tests should fail.
  const std::string scenario = Write("faults.scn", "module 3\n  fault dead-driver 7\nmodule 6 absent\n").string();
  const Outcome text = Run({"--virtual=" + scenario, "selftest"});
  EXPECT_EQ(text.status, 1) << text.out << text.err;
  EXPECT_NE(text.out.find("              TTLLevel Fail Pin 7,\n"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("Module6 Fail  IDCheck  Fail \n"), std::string::npos) << text.out;

  // The same faults over the virtual parallel port, with JSON output: a single line holding one
  // event.
  const Outcome json = Run({"--json", "--virtual-lpt=" + scenario, "selftest"});
  EXPECT_EQ(json.status, 1) << json.out << json.err;
  const auto lines = json.lines();
  ASSERT_EQ(lines.size(), 1u) << json.out;
  const auto event = nlohmann::json::parse(lines[0]);
  EXPECT_EQ(event["passed"], false);
  // The modules are indexed by number, and the failing pins are listed as an array.
  EXPECT_EQ(event["modules"][3]["tests"]["TTLLevel"]["pins"], nlohmann::json::array({7}));
  EXPECT_EQ(event["modules"][6]["tests"]["IDCheck"]["status"], "Fail");
  EXPECT_EQ(event["modules"][2]["status"], "Pass");
}

TEST_F(Vx8Command, DeviceCommandsReachTheVirtualParallelPort) {
  // Replacing the first 9 characters ("--virtual") with "--virtual-lpt" keeps the "=path" of the
  // good scenario.
  const Outcome o = Run({GoodBench().replace(0, 9, "--virtual-lpt"), "read", "--device", kDevice, "--out",
                         (dir_ / "read.bin").string()});
  EXPECT_EQ(o.status, 0) << o.out << o.err;
  EXPECT_NE(o.out.find("Vextor-8GX at LPT 1"), std::string::npos) << o.out;
  // Chips on the good bench read back as all FFh bytes, the whole 128 KiB.
  EXPECT_EQ(vx8test::ReadAll(dir_ / "read.bin"), std::string(kDeviceBytes, '\xFF'));
}

TEST_F(Vx8Command, APortThatIsNoLptIsAUsageError) {
  // Each of these spellings must be refused as a usage error with exit status 2, even for a
  // command that does not touch the device.
  for (const char* bad : {"lpt:0", "lpt:4", "parallel", "lpt:"}) {
    const Outcome o = Run({"--port", bad, "devices"});
    EXPECT_EQ(o.status, 2) << bad;
    EXPECT_NE(o.err.find("--port wants usb, lpt or lpt:N"), std::string::npos) << o.err;
  }
}

}  // namespace
