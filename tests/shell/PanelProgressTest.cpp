#include <gtest/gtest.h>

#include <array>
#include <sstream>

#include "shell/ConsoleUi.h"
#include "shell/PanelModel.h"
#include "shell/ProgressLine.h"
#include "shell/ProgressModel.h"
#include "tests/support/TempDir.h"

using platform::PanelText;

class ShellModels : public ::testing::Test {
 protected:
  void SetUp() override { ResetSystemState(); }
  void TearDown() override { ResetSystemState(); }
};

TEST_F(ShellModels, ProgressPercentFollowsTheRange) {
  ProgressModel p("Program", 0);
  p.Initialise();
  EXPECT_EQ(p.Text(), "0%");
  p.SetRange(1000, 10);
  for (int i = 0; i < 25; ++i) p.Step();
  EXPECT_EQ(p.Text(), "25%");
  EXPECT_EQ(p.Bar(), 25);
  EXPECT_FALSE(p.Advance(5));  // still 25 %: nothing to redraw
  p.SetPosition(5000);
  EXPECT_EQ(p.Text(), "100%");
  EXPECT_EQ(p.Bar(), 100);
  p.SetRange(0, 1);  // a zero total does not divide by zero
  EXPECT_EQ(p.Text(), "0%");
}

TEST_F(ShellModels, PerModuleProgressByModuleState) {
  g_SystemState.ModuleState = {kStateWorking, kStateWorking, kStateFailed, kStateOverCurrent,
                               kStateIdle,    kStateNotUsed, kStateNoDevice, kStateWorking};
  ProgressModel p("Program", 28);
  EXPECT_EQ(p.Module(0).socket.leftPins, 0x3FFFu);  // 14 positions at the bottom
  p.Initialise();
  p.SetRange(100, 1);
  p.SetPosition(40);
  EXPECT_EQ(p.Module(0).text, "40%");
  EXPECT_EQ(p.Module(0).colour, kWorkGreen);
  EXPECT_EQ(p.Module(2).colour, kRed);
  EXPECT_TRUE(p.Module(2).enabled);
  EXPECT_FALSE(p.Module(4).enabled);
  EXPECT_TRUE(p.Module(4).socket.greyed);
  EXPECT_EQ(p.Module(5).socket.pinColour, kGrey);
  EXPECT_EQ(p.ShownState(5), 8);
  EXPECT_EQ(p.ShownState(6), 9);
  // Module 0 fails: it keeps its last percentage, now red, and only its socket is redrawn.
  g_SystemState.ModuleState[0] = kStateFailed;
  p.SetPosition(60);
  EXPECT_EQ(p.Module(0).text, "40%");
  EXPECT_EQ(p.Module(0).colour, kRed);
  EXPECT_EQ(p.Module(0).socket.pinColour, kRed);
  EXPECT_EQ(p.ChangedSockets(), 0x01);
  EXPECT_EQ(p.Module(1).text, "60%");
}

TEST_F(ShellModels, PanelRepaint) {
  PanelModel panel;
  PanelPaint paint = panel.Paint();
  EXPECT_EQ(paint.device.value, "None");
  EXPECT_EQ(paint.file.value, "No File");
  EXPECT_EQ(paint.vcc.label, "VCC : ");
  EXPECT_EQ(paint.vpp.label, "");
  EXPECT_EQ(paint.manufacturer.label, "Manufacture Code : ");
  EXPECT_EQ(paint.currentCount, ": 0");

  panel.SetVoltages(500, 0);
  paint = panel.Paint();
  EXPECT_EQ(paint.vcc.value, "5.00V");
  EXPECT_EQ(paint.vpp.value, "");  // no positive VPP: neither label nor value

  // Editing with no file loaded turns the file field into cyan "User Input".
  panel.ShowChecksum(0x1234);
  EXPECT_TRUE(panel.CheckModified());
  paint = panel.Paint();
  EXPECT_EQ(paint.file.value, "User Input");
  EXPECT_EQ(paint.file.colour, kCyan);
  EXPECT_EQ(paint.checksum.value, "00001234h");
  panel.SetFileText("/data/a.hex");
  panel.MarkChecksumSaved();
  paint = panel.Paint();
  EXPECT_EQ(paint.file.value, "/data/a.hex");
  EXPECT_EQ(paint.file.colour, kSlate);

  panel.SetDisplayMode(2);
  panel.SetVectorCount(17);
  paint = panel.Paint();
  EXPECT_EQ(paint.size.label, "DataSize : ");
  EXPECT_EQ(paint.manufacturer.label, "Vector : ");
  EXPECT_EQ(paint.manufacturer.value, "17");
  EXPECT_EQ(paint.vcc.label, "");
}

TEST_F(ShellModels, IndicatorLooksByRole) {
  g_SystemState.ModuleRole = {0, 1, 2, 3, 4, 5, 6, 8};
  const PanelPaint paint = PanelModel().Paint();
  EXPECT_EQ(paint.modules[0].background, kBlue);
  EXPECT_EQ(paint.modules[0].border, IndicatorLook::Border::Unchanged);
  EXPECT_EQ(paint.modules[1].background, kGreen);
  EXPECT_EQ(paint.modules[2].border, IndicatorLook::Border::On);
  EXPECT_EQ(paint.modules[3].background, kSlate);
  EXPECT_EQ(paint.modules[4].text, kBlue);
  EXPECT_TRUE(paint.modules[4].background.face);
  EXPECT_EQ(paint.modules[6].text, kRed);
  EXPECT_FALSE(paint.modules[7].enabled);
  EXPECT_FALSE(LookForRole(200).enabled);
}

TEST_F(ShellModels, ConsoleReportsLinesBoxesAndProgress) {
  testsupport::TempDir dir;
  std::ostringstream plain;
  {
    ConsoleUi ui(dir.path(), plain, false);
    platform::ScopedUi installed(ui);
    ui.logLine(3, "Program Aborted !");
    EXPECT_EQ(ui.messageBox(platform::MsgIcon::Question, platform::MsgButtons::YesNo, "Continue ?"),
              platform::MsgResult::Yes);
    ui.openProgress("Program", 0);
    ui.setProgressRange(100, 1);
    for (int i = 0; i < 100; ++i) ui.stepProgress();
    EXPECT_FALSE(ui.pumpProgress());
    ui.closeProgress();
    EXPECT_EQ(ui.Log().Lines().back().m_Text, "Program Aborted !");
  }
  // Plain output: no line per step, one line when the phase ends.
  const std::string out = plain.str();
  EXPECT_NE(out.find("[warning] Program Aborted !\n"), std::string::npos);
  EXPECT_NE(out.find("[question box] Continue ? -> Yes\n"), std::string::npos);
  EXPECT_NE(out.find("Program [" + std::string(30, '#') + "] 100%  0:00\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("50%"), std::string::npos) << out;
  EXPECT_EQ(out.find('\r'), std::string::npos) << out;

  // A terminal: the live line is redrawn in place, a log line goes above it
  // and the line is drawn again below; it stays, final, when the phase ends.
  std::ostringstream tty;
  ConsoleUi ui(dir.path(), tty, true);
  ui.openProgress("Read", 0);
  ui.setProgressRange(10, 1);
  for (int i = 0; i < 10; ++i) ui.stepProgress();
  ui.logLine(2, "Read completed !");
  ui.closeProgress();
  const std::string t = tty.str();
  const std::string full = "Read [" + std::string(30, '#') + "] 100%";
  EXPECT_NE(t.find("\rRead [###---"), std::string::npos) << t;  // 10 %
  EXPECT_NE(t.find(full + "  0:00 left\x1b[K\r\x1b[K[progress] Read completed !\n\r" + full), std::string::npos) << t;
  EXPECT_NE(t.find("\r" + full + "  0:00\x1b[K\n"), std::string::npos) << t;
  EXPECT_EQ(t.find("\n", t.find("Read completed !\n") + 17), t.size() - 1) << t;  // one line per phase
}

struct LineCase {
  const char* name;
  std::array<std::uint8_t, kModules> states;
  int socketPins;
  std::uint32_t total, step, position;
  ProgressTiming timing;
  int width;
  std::string expected;
};

class ProgressLineCases : public ::testing::TestWithParam<LineCase> {
 protected:
  void TearDown() override { ResetSystemState(); }
};

TEST_P(ProgressLineCases, Formats) {
  const LineCase& c = GetParam();
  g_SystemState.ModuleState = c.states;
  ProgressModel p("Programming", c.socketPins);
  p.Initialise();
  p.SetRange(c.total, c.step);
  p.SetPosition(c.position);
  const std::string line = FormatProgressLine(p, c.timing, c.width);
  EXPECT_EQ(line, c.expected);
  EXPECT_LE(static_cast<int>(line.size()), c.width);
}

constexpr std::array<std::uint8_t, kModules> kAllWorking{kStateWorking, kStateWorking, kStateWorking, kStateWorking,
                                                         kStateWorking, kStateWorking, kStateWorking, kStateWorking};
constexpr std::array<std::uint8_t, kModules> kFiveFailedSevenOut{kStateWorking, kStateWorking, kStateWorking,
                                                                 kStateWorking, kStateWorking, kStateFailed,
                                                                 kStateWorking, kStateNotUsed};

INSTANTIATE_TEST_SUITE_P(
    Console, ProgressLineCases,
    ::testing::Values(
        // 256 KiB of 512 KiB in 2 s: 128 KiB/s, 2 s left.
        LineCase{"HalfwayPerModule", kAllWorking, 32, 524288, 5240, 262144, {2.0, false}, 140,
                 "Programming [###############---------------]  50%  0:50% 1:50% 2:50% 3:50% 4:50% 5:50% 6:50% 7:50%"
                 "  128.0 KiB/s  0:02 left"},
        // A failed module keeps its place marked; a module left out is not listed.
        LineCase{"FailedAndLeftOut", kFiveFailedSevenOut, 32, 1000, 10, 250, {1.0, false}, 120,
                 "Programming [#######-----------------------]  25%  0:25% 1:25% 2:25% 3:25% 4:25% 5:fail 6:25%"
                 "  250 B/s  0:03 left"},
        // The end of a phase: the time taken.
        LineCase{"Finished", kAllWorking, 32, 2097152, 8192, 2097152, {1.5, true}, 200,
                 "Programming [##############################] 100%  0:100% 1:100% 2:100% 3:100% 4:100% 5:100% "
                 "6:100% 7:100%  1.33 MiB/s  0:02"},
        // Nothing done yet: no rate, the time left unknown.
        LineCase{"NotStarted", kAllWorking, 32, 1000, 10, 0, {0.0, false}, 120,
                 "Programming [------------------------------]   0%  0:0% 1:0% 2:0% 3:0% 4:0% 5:0% 6:0% 7:0%  --:-- left"},
        // A loop over sectors (erase) steps by one: its units are no bytes, so no rate.
        LineCase{"CountedInSectors", kAllWorking, 32, 128, 1, 64, {2.0, false}, 120,
                 "Programming [###############---------------]  50%  0:50% 1:50% 2:50% 3:50% 4:50% 5:50% 6:50% 7:50%"
                 "  0:02 left"},
        // The simple form (file conversion): no modules and no rate.
        LineCase{"SimpleForm", kAllWorking, 0, 1000, 1, 750, {3.0, false}, 80,
                 "Programming [######################--------]  75%  0:01 left"},
        // An 80-column terminal: the module list gives way first.
        LineCase{"NarrowTerminal", kAllWorking, 32, 524288, 5240, 262144, {2.0, false}, 79,
                 "Programming [###############---------------]  50%  128.0 KiB/s  0:02 left"},
        LineCase{"VeryNarrow", kAllWorking, 32, 100, 1, 50, {2.0, false}, 30,
                 "Programming [#####------]  50%"}),
    [](const ::testing::TestParamInfo<LineCase>& info) { return std::string(info.param.name); });

TEST(ProgressLineParts, DurationAndRate) {
  EXPECT_EQ(FormatDuration(0.4), "0:00");
  EXPECT_EQ(FormatDuration(65), "1:05");
  EXPECT_EQ(FormatDuration(3723), "1:02:03");
  EXPECT_EQ(FormatDuration(-1), "--:--");
  EXPECT_EQ(FormatRate(512), "512 B/s");
  EXPECT_EQ(FormatRate(1536), "1.5 KiB/s");
  EXPECT_EQ(FormatRate(3 * 1048576.0), "3.00 MiB/s");
}
