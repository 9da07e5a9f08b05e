#include <gtest/gtest.h>

#include <sstream>

#include "shell/ConsoleUi.h"
#include "shell/PanelModel.h"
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
  const std::string out = plain.str();
  EXPECT_NE(out.find("[warning] Program Aborted !\n"), std::string::npos);
  EXPECT_NE(out.find("[question box] Continue ? -> Yes\n"), std::string::npos);
  EXPECT_NE(out.find("Program: 50%\n"), std::string::npos);
  EXPECT_NE(out.find("Program: 100%\n"), std::string::npos);
  EXPECT_EQ(out.find("Program: 51%"), std::string::npos);

  std::ostringstream tty;
  ConsoleUi ui(dir.path(), tty, true);
  ui.openProgress("Read", 0);
  ui.setProgressRange(10, 1);
  for (int i = 0; i < 10; ++i) ui.stepProgress();
  ui.logLine(2, "Read completed !");
  EXPECT_NE(tty.str().find("\rRead: 90%\rRead: 100%\n[progress] Read completed !\n"), std::string::npos) << tty.str();
}
