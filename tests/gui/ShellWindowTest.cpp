/*
 * Drives the shell's Qt front end on screen: the main window with its log, device panel and menu
 * keys, the progress dialog in its per-module and simple forms with Esc and Cancel, and the module
 * options dialog with OK and Cancel. The window and progress tests install a QtUi over a temp
 * folder through ScopedUi, so the log, panel and progress calls reach these widgets. The fixture
 * resets the global system state before and after each test. The window writes its size to an ini
 * file in that folder, which is read back once the frame is gone.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QSplitter>
#include <QTimer>
#include <cstdlib>
#include <filesystem>

#include "engine/SystemState.h"
#include "platform/Messages.h"
#include "shell/Commands.h"
#include "shell/MenuModel.h"
#include "shell/ui/CDevView.h"
#include "shell/ui/CMainFrame.h"
#include "shell/ui/CModuleDlg.h"
#include "shell/ui/CMsgLogView.h"
#include "shell/ui/CSocketBmp.h"
#include "shell/ui/CWorkDialog.h"
#include "shell/ui/QtUi.h"
#include "tests/gui/GuiTest.h"
#include "tests/support/TempDir.h"

namespace {

using guitest::app;
using guitest::saveShot;

class ShellWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    app();
    ResetSystemState();
  }
  void TearDown() override { ResetSystemState(); }
  testsupport::TempDir dir;
};

}  // namespace

TEST_F(ShellWindow, MainWindowShowsLogPanelAndStrippedMenu) {
  QtUi ui(dir.path());
  platform::ScopedUi installed(ui);
  MenuModel menu;
  menu.RebuildMenu(false, 0, false);
  const QString settings = QString::fromStdString((dir / "wvx8gux.ini").string());
  {
    CMainFrame frame(menu, ui.Log(), ui.Panel(), settings);
    ui.SetMainFrame(&frame);
    frame.setWindowTitle("Vextor-8GX");
    frame.ShowFirstTime();
    // The first show uses a fixed size of 725 by 540, with the upper splitter pane 249 high.
    EXPECT_EQ(frame.size(), QSize(725, 540));
    EXPECT_EQ(frame.Splitter()->sizes().value(0), 249) << frame.Splitter()->height() << " " << frame.DevView()->minimumSizeHint().height() << " " << frame.Splitter()->sizes().value(1);

    // Five log calls give five lines in the log view.
    LogMessage(1, "USB communication Spec : USB 2.00");
    LogMessage(2, "AT29C010A Atmel");
    LogMessage(3, "Power on Vextor-8GX and check parallel port interface !");
    LogMessage(4, "Reading file : %s ...", "/home/op/firmware.hex");
    LogMessage(5, "Program error on Module 3");
    ASSERT_EQ(ui.Log().Lines().size(), 5u);

    ui.setPanelText(platform::PanelText::Device, "Atmel AT29C010A");
    ui.setPanelText(platform::PanelText::Adapter, "DIP32");
    ui.setPanelText(platform::PanelText::Type, "Flash");
    ui.setPanelText(platform::PanelText::Pins, "32");
    ui.setPanelText(platform::PanelText::Size, "20000hX8");
    ui.setPanelText(platform::PanelText::ManufacturerCode, "001Fh");
    ui.setPanelText(platform::PanelText::DeviceCode, "00D5h");
    // Voltages are in hundredths of a volt: 500 reads 5.00V and 1200 reads 12.00V.
    ui.setPanelVoltages(500, 1200);
    ui.showChecksum(0x00FF0000);
    ui.setFileText("/home/op/firmware.hex");
    ui.markChecksumSaved();
    // The module roles set the indicators: module 7's is disabled, module 0 has a green background
    // and module 1 green text.
    g_SystemState.ModuleRole = {1, 5, 6, 7, 4, 2, 3, 8};
    g_Statistics.CurrentCount = 42;
    g_Statistics.CurrentFailure = 3;
    ui.refreshPanel();
    EXPECT_EQ(frame.DevView()->Value("vcc")->text(), "5.00V");
    EXPECT_EQ(frame.DevView()->Value("vpp")->text(), "12.00V");
    // Counts are shown after a colon, so 42 reads ": 42".
    EXPECT_EQ(frame.DevView()->Value("currentCount")->text(), ": 42");
    EXPECT_FALSE(frame.DevView()->Indicator(7)->isEnabled());
    EXPECT_EQ(frame.DevView()->Indicator(0)->BackColour(), kGreen);
    EXPECT_EQ(frame.DevView()->Indicator(1)->TextColour(), kGreen);

    // Stripped menu: Read is absent and its key disabled; Module Options' key acts.
    EXPECT_FALSE(frame.Action(cmd::Read)->isEnabled());
    EXPECT_TRUE(frame.Action(cmd::ModuleOptions)->isEnabled());
    // The stripped menu bar holds six top-level menus.
    EXPECT_EQ(frame.menuBar()->actions().size(), 6);
    std::vector<int> ran;
    // onCommand receives the id of each triggered action, so the test sees which command a key
    // runs.
    frame.onCommand = [&](int id) { ran.push_back(id); };
    frame.Action(cmd::GetConnection)->trigger();
    EXPECT_EQ(ran, std::vector<int>{cmd::GetConnection});

    saveShot(frame, "main-window.png");

    // A device with every capability: the menu grows and the keys follow.
    menu.RebuildMenu(true, 0xFFFF, true);
    // After the model is rebuilt, frame.RebuildMenu must run for the actions' enabled states to
    // follow it.
    frame.RebuildMenu();
    EXPECT_TRUE(frame.Action(cmd::Read)->isEnabled());
    EXPECT_TRUE(frame.Action(cmd::Configuration)->isEnabled());
    // NoHandler32775 stays disabled even with every capability.
    EXPECT_FALSE(frame.Action(cmd::NoHandler32775)->isEnabled());
    // The sizes are set before close, so closing writes a non-zero cyCur.
    frame.Splitter()->setSizes({300, 200});
    frame.close();
    ui.SetMainFrame(nullptr);
  }
  // The frame's block has ended, so the ini file is read only after the window is gone.
  QSettings s(settings, QSettings::IniFormat);
  EXPECT_EQ(s.value("Window size/max").toInt(), 0);
  EXPECT_EQ(s.value("Window size/icon").toInt(), 0);
  EXPECT_GT(s.value("Window size/cyCur").toInt(), 0);
}

TEST_F(ShellWindow, PerModuleProgressInEveryDisplayCode) {
  QtUi ui(dir.path());
  platform::ScopedUi installed(ui);
  g_Statistics.CurrentCount = 120;
  g_Statistics.CurrentFailure = 4;
  g_SystemState.ModuleState = {kStateWorking, kStateWorking, kStateFailed, kStateOverCurrent,
                               kStateIdle,    kStateNotUsed, kStateNoDevice, kStateWorking};
  ASSERT_TRUE(ui.openProgress("Program", 28));
  // The range is 1000 in steps of 10, so each stepProgress adds 1%: 30 steps give 30% and 65 give
  // 65%.
  ui.setProgressRange(1000, 10);
  for (int i = 0; i < 30; ++i) ui.stepProgress();
  g_SystemState.ModuleState[7] = kStateFailed;  // fails at 30 %: keeps "30%" in red
  for (int i = 0; i < 35; ++i) ui.stepProgress();
  CWorkDialog* dlg = ui.WorkDialog();
  ASSERT_NE(dlg, nullptr);
  EXPECT_EQ(dlg->Percent(0)->text(), "65%");
  EXPECT_EQ(dlg->Percent(7)->text(), "30%");
  EXPECT_EQ(dlg->Percent(7)->TextColour(), kRed);
  // Idle module 4 shows a disabled percent and a greyed socket, failed module 2 shows red pins,
  // and working module 0 shows left pins 0x3FFF.
  EXPECT_FALSE(dlg->Percent(4)->isEnabled());
  EXPECT_TRUE(dlg->Socket(4)->Look().greyed);
  EXPECT_EQ(dlg->Socket(2)->Look().pinColour, kRed);
  EXPECT_EQ(dlg->Socket(0)->Look().leftPins, 0x3FFFu);
  saveShot(*dlg, "progress-per-module.png");

  // pumpProgress returns the abort flag: false until Esc, true after it.
  EXPECT_FALSE(ui.pumpProgress());
  QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(dlg, &esc);
  EXPECT_TRUE(ui.pumpProgress());
  EXPECT_TRUE(dlg->isVisible());  // the operation closes it, not the key
  ui.closeProgress();
  EXPECT_EQ(ui.WorkDialog(), nullptr);

  // A new dialog starts without the abort flag; Cancel sets it.
  ASSERT_TRUE(ui.openProgress("Verify", 48));
  EXPECT_FALSE(ui.pumpProgress());
  ui.WorkDialog()->findChild<QPushButton*>("cancel")->click();
  EXPECT_TRUE(ui.pumpProgress());
  ui.closeProgress();
}

TEST_F(ShellWindow, SimpleProgressIgnoresEsc) {
  QtUi ui(dir.path());
  platform::ScopedUi installed(ui);
  ASSERT_TRUE(ui.openProgress("Reading file", 0));
  // The range is 200 in steps of 1, so advancing by 90 shows 45%.
  ui.setProgressRange(200, 1);
  ui.advanceProgress(90);
  CWorkDialog* dlg = ui.WorkDialog();
  EXPECT_EQ(dlg->Percent(0)->text(), "45%");
  QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(dlg, &esc);
  // A dialog opened with 0 ignores Esc, so the abort flag stays clear.
  EXPECT_FALSE(ui.pumpProgress());
  saveShot(*dlg, "progress-simple.png");
  ui.closeProgress();
}

TEST_F(ShellWindow, ModuleOptionsOkAndCancel) {
  g_MasterModule = 9;
  g_ActiveModules = 0x35;
  {
    CModuleDlg dlg;
    dlg.show();
    EXPECT_TRUE(dlg.MasterButton(0)->isChecked());  // 9 is out of range: module 0
    EXPECT_TRUE(dlg.ActiveBox(2)->isChecked());
    EXPECT_FALSE(dlg.ActiveBox(1)->isChecked());
    saveShot(dlg, "module-options.png");
    dlg.MasterButton(3)->click();
    // Clicking modules 0 and 1 turns mask 0x35 (modules 0, 2, 4, 5) into 0x36 (modules 1, 2, 4,
    // 5).
    dlg.ActiveBox(0)->click();
    dlg.ActiveBox(1)->click();
    EXPECT_EQ(dlg.Options().Master(), 3);
    EXPECT_EQ(dlg.Options().ActiveMask(), 0x36);
    // Cancel: nothing changes.
  }
  // The dialog was destroyed without accept, so the globals keep 9 and 0x35.
  EXPECT_EQ(g_MasterModule, 9);
  EXPECT_EQ(g_ActiveModules, 0x35);

  // RunModuleOptions blocks in its modal dialog; this zero-delay timer fires inside it, finds the
  // top-level CModuleDlg, picks master 6, clears module 0 (0x35 becomes 0x34) and accepts.
  QTimer::singleShot(0, [] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* d = qobject_cast<CModuleDlg*>(w)) {
        d->MasterButton(6)->click();
        d->ActiveBox(0)->click();
        d->accept();
      }
  });
  // On accept RunModuleOptions returns true and writes the master and mask into the globals.
  EXPECT_TRUE(RunModuleOptions(nullptr));
  EXPECT_EQ(g_MasterModule, 6);
  EXPECT_EQ(g_ActiveModules, 0x34);
}
