// The self test on the virtual programmer: a healthy machine passes every
// test; each hardware fault of a scenario is reported on its module and
// pin, in the report file's layout; Hardware Reset.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "driver/DriverGlobals.h"
#include "engine/Folders.h"
#include "engine/SelfTest.h"
#include "engine/SelfTestReport.h"
#include "tests/support/ScriptedUi.h"
#include "tests/support/TempDir.h"
#include "tests/support/VirtualRig.h"

namespace {

using testsupport::RigTransport;

// getline drops each newline, so a trailing newline adds no empty last line, while a blank line
// inside the text gives an empty string.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

// Matches whole lines only, so the trailing space after Pass or Fail must be part of line.
bool HasLine(const std::string& text, const std::string& line) {
  for (const auto& l : Lines(text))
    if (l == line) return true;
  return false;
}

// The eight lines of module m in the report.
std::vector<std::string> ModuleBlock(const std::string& text, int m) {
  // The space after the number keeps Module1 from matching a line that starts with Module10. The
  // first match wins, and it is copied with the seven lines after it. When no line matches, the
  // result is empty.
  const auto lines = Lines(text);
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (lines[i].rfind("Module" + std::to_string(m) + " ", 0) == 0)
      return std::vector<std::string>(lines.begin() + static_cast<long>(i), lines.begin() + static_cast<long>(i) + 8);
  return {};
}

// Each test gets its own temporary folder, scripted UI and virtual rig. The rig is held by pointer
// so that Run can replace it for each scenario.
class SelfTest : public ::testing::Test {
 protected:
  // Points the user folder at the temporary folder, where the report is written, then builds a rig
  // from the scenario text over the chosen transport. The old rig is destroyed before the new one
  // is built, so two never exist at once.
  selftest::Outcome Run(const std::string& scenario, RigTransport transport = RigTransport::Usb) {
    engine::SetUserFolder(dir.path());
    rig.reset();
    rig = std::make_unique<testsupport::VirtualRig>(scenario, transport);
    EXPECT_TRUE(rig->connected()) << rig->error();
    return selftest::RunSelfTest(nullptr, false);
  }
  // Joins every logged UI line with newlines, for use in failure messages.
  std::string Log() const {
    std::string s;
    for (const auto& t : ui.lineTexts()) s += t + "\n";
    return s;
  }

  testsupport::TempDir dir;
  testsupport::ScriptedUi ui;
  std::unique_ptr<testsupport::VirtualRig> rig;
};

// The status column is five characters wide: Pass and Fail carry a trailing space, and Abort fills
// it. The first line also holds the module's overall status before the IDCheck result.
const std::vector<std::string> kHealthyModule0 = {
    "Module0 Pass  IDCheck  Pass ",         "              TTLLevel Pass ", "              DAC0 Pass ",
    "              DAC1 Pass ",             "              DAC2 Pass ",     "              DAC3 Pass ",
    "              Ground Pass ",                 "              Diode Pass ",
};

}  // namespace

TEST_F(SelfTest, AHealthyMachinePassesEveryTestAndTheReportSaysSo) {
  // The scenario gives a serial and a production date. The serial names the report file, and the
  // date reappears with slashes and a four-digit year.
  const selftest::Outcome out = Run("serial VX 2026121301\ndate 13 12 26\n");
  ASSERT_TRUE(out.ran);
  EXPECT_EQ(out.result, 1);
  EXPECT_FALSE(out.state.faultFound()) << out.reportText;
  EXPECT_EQ(out.reportPath, (dir / "VX2026121301.rep").string());
  std::ifstream file(dir / "VX2026121301.rep");
  std::stringstream onDisk;
  onDisk << file.rdbuf();
  // The file on disk must match the returned report text byte for byte.
  EXPECT_EQ(onDisk.str(), out.reportText);

  const auto lines = Lines(out.reportText);
  ASSERT_GT(lines.size(), 20u);
  EXPECT_EQ(lines[0].rfind("Vextor-8GX self test report on ", 0), 0u) << lines[0];
  EXPECT_EQ(lines[1], "");
  EXPECT_EQ(lines[2], "Vextor-8GX software version 11.90.00 (For Linux)");
  EXPECT_EQ(lines[3], rig->machine().identity().model + rig->machine().identity().firmware);
  EXPECT_TRUE(HasLine(out.reportText, "Serial number    > VX2026121301"));
  EXPECT_TRUE(HasLine(out.reportText, "Production date  > 13/12/2026"));
  EXPECT_TRUE(HasLine(out.reportText, "1>RAM    Pass "));
  EXPECT_TRUE(HasLine(out.reportText, "2>BIOS   Pass "));
  EXPECT_TRUE(HasLine(out.reportText, "3>EEPROM Pass "));
  EXPECT_EQ(ModuleBlock(out.reportText, 0), kHealthyModule0);
  // Checks the heading of every module 0 to 7; only module 0 was compared in full above.
  for (int m = 0; m < 8; ++m)
    EXPECT_EQ(ModuleBlock(out.reportText, m)[0], "Module" + std::to_string(m) + " Pass  IDCheck  Pass ");
  EXPECT_TRUE(HasLine(out.reportText, "              Diode Pass "));

  // The log holds the report up to its closing line, then where it is.
  EXPECT_TRUE(ui.logged("1>RAM    Pass ")) << Log();
  // The report's closing line stays out of the log, and the report file's name is logged in its
  // place.
  EXPECT_FALSE(ui.logged(selftest::kClosingLine));
  EXPECT_TRUE(ui.logged("Report file: VX2026121301.rep"));
  // The removal notice may go to the log or to a message box; either one passes.
  EXPECT_TRUE(ui.logged("Please remove all the devices from the modules !") ||
              std::any_of(ui.boxes.begin(), ui.boxes.end(),
                          [](const auto& b) { return b.text == "Please remove all the devices from the modules !"; }));
  // Every module is left switched off.
  for (int m = 0; m < 8; ++m) EXPECT_FALSE(rig->machine().module(m)->powered()) << m;
}

// A scenario names a module and one fault on it. expected holds lines of that module's block,
// checked in any order.
struct FaultCase {
  const char* name;
  const char* scenario;
  int module;
  std::vector<std::string> expected;  // lines of the module's block that must appear
};

class SelfTestFaults : public SelfTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(SelfTestFaults, AreReportedOnTheirModuleAndPin) {
  const FaultCase& c = GetParam();
  const selftest::Outcome out = Run(c.scenario);
  ASSERT_TRUE(out.ran);
  EXPECT_TRUE(out.state.faultFound());
  const auto block = ModuleBlock(out.reportText, c.module);
  // std::find compares whole lines, so a pin list must match up to its trailing comma.
  for (const auto& line : c.expected)
    EXPECT_NE(std::find(block.begin(), block.end(), line), block.end()) << line << "\n" << out.reportText;
  // Only that module fails.
  for (int m = 0; m < 8; ++m) {
    if (m == c.module) continue;
    EXPECT_EQ(out.state.module(m), selftest::kPass) << "module " << m << "\n" << out.reportText;
  }
}

// A DAC fault need not show on its own DAC test: with dac-off 0 30, DAC0 passes and Diode fails. A
// module that does not answer, or is absent, fails IDCheck, and its later tests read Abort.
INSTANTIATE_TEST_SUITE_P(
    Scenario, SelfTestFaults,
    ::testing::Values(
        FaultCase{"DeadPinDriver", "module 2\n fault dead-driver 5\n", 2,
                  {"Module2 Fail  IDCheck  Pass ", "              TTLLevel Fail Pin 5,"}},
        FaultCase{"DacFarBelowItsCalibration", "module 3\n fault dac-off 1 -70\n", 3,
                  {"Module3 Fail  IDCheck  Pass ", "              TTLLevel Pass ", "              DAC0 Pass ",
                   "              DAC1 Fail Pin 1,3,9,16,19,32,35,41,", "              DAC2 Pass ",
                   "              Ground Pass "}},
        FaultCase{"DacAboveItsCalibration", "module 4\n fault dac-off 0 30\n", 4,
                  {"              DAC0 Pass ", "              Diode Fail Pin 12,24,25,29,30,38,40,44,46,48,"}},
        FaultCase{"GroundThatDoesNotClose", "module 5\n fault ground-open 17\n", 5,
                  {"Module5 Fail  IDCheck  Pass ", "              Ground Fail Pin 17,"}},
        FaultCase{"ModuleThatDoesNotAnswer", "module 6\n fault no-answer\n", 6,
                  {"Module6 Fail  IDCheck  Fail ", "              TTLLevel Abort", "              Diode Abort"}},
        FaultCase{"AbsentModule", "module 1 absent\n", 1,
                  {"Module1 Fail  IDCheck  Fail ", "              DAC3 Abort"}}),
    [](const auto& info) { return std::string(info.param.name); });

// A BIOS failure stops the sequence. EEPROM reads Abort, module 7's IDCheck reads Not tested, and
// the result is 0, not the 1 of a healthy run.
TEST_F(SelfTest, AFailedBiosStopsTheSequenceAndTheRestIsAborted) {
  const selftest::Outcome out = Run("fault bios\n");
  EXPECT_TRUE(HasLine(out.reportText, "1>RAM    Pass "));
  EXPECT_TRUE(HasLine(out.reportText, "2>BIOS   Fail "));
  EXPECT_TRUE(HasLine(out.reportText, "3>EEPROM Abort"));
  EXPECT_EQ(ModuleBlock(out.reportText, 7)[0], "Module7 Abort IDCheck  Not tested");
  EXPECT_EQ(out.result, 0);
}

// The same dead driver is found on its pin over the parallel port, and the neighbouring module 3
// keeps a fully passing block.
TEST_F(SelfTest, OverTheParallelPortTheFaultsAreFoundTheSameWay) {
  const selftest::Outcome out = Run("module 2\n fault dead-driver 40\n", RigTransport::ParallelPort);
  ASSERT_TRUE(out.ran);
  const auto block = ModuleBlock(out.reportText, 2);
  EXPECT_EQ(block[1], "              TTLLevel Fail Pin 40,") << out.reportText;
  EXPECT_EQ(ModuleBlock(out.reportText, 3), std::vector<std::string>({
                                                  "Module3 Pass  IDCheck  Pass ",
                                                  "              TTLLevel Pass ",
                                                  "              DAC0 Pass ",
                                                  "              DAC1 Pass ",
                                                  "              DAC2 Pass ",
                                                  "              DAC3 Pass ",
                                                  "              Ground Pass ",
                                                  "              Diode Pass ",
                                              }));
}

TEST_F(SelfTest, WithoutAnAnswerNothingRunsAndNoReportIsWritten) {
  engine::SetUserFolder(dir.path());
  rig = std::make_unique<testsupport::VirtualRig>("");
  ASSERT_TRUE(rig->connected());
  // noAnswer is set after connecting, so the connection succeeds but the self test gets no answer.
  // It must neither run nor leave a report file.
  rig->machine().faults().noAnswer = true;
  const selftest::Outcome out = selftest::RunSelfTest(nullptr, false);
  EXPECT_FALSE(out.ran);
  EXPECT_FALSE(std::filesystem::exists(dir / "selftest.rep"));
}

TEST_F(SelfTest, HardwareResetResetsTheMachineOnlyWhenItAnswers) {
  // The log is cleared on each pass, so the second transport cannot pass on a message logged by
  // the first.
  for (RigTransport t : {RigTransport::Usb, RigTransport::ParallelPort}) {
    ui.lines.clear();
    rig.reset();
    rig = std::make_unique<testsupport::VirtualRig>("", t);
    ASSERT_TRUE(rig->connected());
    // Module 0 is switched on first so that the reset has something to switch off.
    rig->machine().module(0)->setPower(true);
    selftest::RunHardwareReset();
    EXPECT_FALSE(rig->machine().module(0)->powered()) << "the reset switched the module off";
    rig->machine().module(0)->setPower(true);
    // With the machine silent, the reset logs the power-on prompt and leaves module 0 on.
    rig->machine().faults().noAnswer = true;
    selftest::RunHardwareReset();
    EXPECT_TRUE(ui.logged("Power on Vextor-8GX and check parallel port interface !"));
    EXPECT_TRUE(rig->machine().module(0)->powered());
  }
}
