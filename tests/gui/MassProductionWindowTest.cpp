// The insertion dialog as the operator sees it, and Device > Mass
// Production in the window, fed by the virtual operator.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include "engine/Folders.h"
#include "engine/GroupClasses.h"
#include "engine/GroupFactory.h"
#include "engine/MainBuffer.h"
#include "engine/ProductionLog.h"
#include "engine/SystemState.h"
#include "engine/TProgramableDevGroup.h"
#include "platform/InsertionDialog.h"
#include "shell/Commands.h"
#include "shell/MenuModel.h"
#include "shell/ui/CColorStatic.h"
#include "shell/ui/CMainFrame.h"
#include "shell/ui/CPoorDlg.h"
#include "shell/ui/CSocketBmp.h"
#include "shell/ui/CWVX8GUXApp.h"
#include "shell/ui/QtUi.h"
#include "tests/gui/GuiTest.h"
#include "tests/support/TempDir.h"
#include "tests/support/VirtualRig.h"

namespace {

using guitest::app;
using guitest::saveShot;
using platform::InsertionDialog;

TEST(InsertionDialogWidget, DrawsEachModuleByItsCode) {
  app();
  InsertionDialog model("Standard Mass Production Mode", true, 5, 28);
  model.codes = {6, 10, 10, 7, 8, 9, 5, 6};
  model.results = {1, 1, 2, 0, 0, 0, 0, 1};
  model.currentCount = 136;
  model.targetCount = 1000;
  model.currentFailure = 7;
  model.maxFailure = 20;
  model.timerText = "3";
  CPoorDlg dlg(model, nullptr);
  dlg.Update();
  dlg.show();
  const char* texts[] = {"Ready", "PickUp Pls", "PickUp Pls", "Poor Pin", "Insert Pls", "Standby", "Disabled", "Ready"};
  for (int i = 0; i < 8; ++i) {
    auto* label = dlg.findChild<CColorStatic*>(QString("status%1").arg(i));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text().toStdString(), texts[i]) << i;
  }
  auto colour = [&](int i) { return dlg.findChild<CColorStatic*>(QString("status%1").arg(i))->TextColour(); };
  EXPECT_EQ(colour(0), (Rgb{0, 255, 0}));
  EXPECT_EQ(colour(1), (Rgb{0, 128, 0})) << "picked up after a pass";
  EXPECT_EQ(colour(2), (Rgb{255, 0, 0})) << "picked up after a failure";
  EXPECT_EQ(colour(3), (Rgb{255, 128, 128}));
  EXPECT_FALSE(dlg.findChild<CColorStatic*>("status5")->isEnabled());
  EXPECT_FALSE(dlg.findChild<CSocketBmp*>("socket6")->isEnabled());
  EXPECT_EQ(dlg.findChild<QLineEdit*>("currentQty")->text(), "136");
  EXPECT_EQ(dlg.findChild<QLineEdit*>("insTimer")->text(), "3");
  EXPECT_EQ(dlg.findChild<CSocketBmp*>("socket0")->Look().leftPins, 0x3FFFu) << "14 pins a side for 28 pins";
  saveShot(dlg, "insertion-dialog.png");

  dlg.findChild<QPushButton*>("continue")->click();
  EXPECT_TRUE(model.continuePressed());
  QKeyEvent key(QEvent::KeyPress, Qt::Key_I, Qt::NoModifier, "i");
  QApplication::sendEvent(&dlg, &key);
  EXPECT_TRUE(model.ignorePressed());
  dlg.reject();
  EXPECT_TRUE(model.abortPressed()) << "Esc and the close box abort";
}

class MassProductionWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    app();
    ResetSystemState();
    g_MasterModule = 0;
    g_ActiveModules = 0xFF;
    engine::SetUserFolder(dir.path());
    RegisterBuiltGroupClasses();
    rig = std::make_unique<testsupport::VirtualRig>(
        "operator\n  batch 28C256 100 seed 2\n  chip 11 stuck-bit 10 0 1\n  pick 100\n  reload 400\n  look 20\n");
    ASSERT_TRUE(rig->connected()) << rig->error();
    ui = std::make_unique<QtUi>(dir.path());
    installed = std::make_unique<platform::ScopedUi>(*ui);
    menu.RebuildMenu(false, 0, false);
    frame = std::make_unique<CMainFrame>(menu, ui->Log(), ui->Panel(),
                                         QString::fromStdString((dir / "wvx8gux.ini").string()));
    ui->SetMainFrame(frame.get());
    program = std::make_unique<CWVX8GUXApp>(*ui, menu, *frame, true);
    program->connect = [this] {
      g_SystemState.ConnectionState = 6;
      return rig->driver().machineId();
    };
    program->GetConnection();
    frame->ShowFirstTime();
  }
  void TearDown() override {
    SetProductionLogPath({});
    if (frame) frame->close();
    if (ui) ui->SetMainFrame(nullptr);
    program.reset();
    frame.reset();
    installed.reset();
    ui.reset();
    DestroyCurrentGroup();
    rig.reset();
    ResetSystemState();
  }

  testsupport::TempDir dir;
  std::unique_ptr<testsupport::VirtualRig> rig;
  std::unique_ptr<QtUi> ui;
  std::unique_ptr<platform::ScopedUi> installed;
  MenuModel menu;
  std::unique_ptr<CMainFrame> frame;
  std::unique_ptr<CWVX8GUXApp> program;
};

TEST_F(MassProductionWindow, RunsCyclesAsTheOperatorReloadsUntilAbort) {
  QTimer boxes;
  boxes.setInterval(5);
  QObject::connect(&boxes, &QTimer::timeout, [] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) box->accept();
  });
  boxes.start();
  ASSERT_TRUE(program->SelectDevice("Atmel AT28C256"));
  boxes.stop();
  ASSERT_NE(g_CurrentGroup, nullptr);
  auto params = g_CurrentGroup->Runtime().DeviceParams();
  params[272] = 0xFF;  // the first 256 bytes: quick
  params[273] = params[274] = params[275] = 0;
  std::vector<std::uint8_t> data(256, 0x00);
  g_MainBuffer->CopyIn(std::span<const std::uint8_t>(data), 0);
  SetProductionLogPath(dir / "production.csv");

  // The third time the dialog waits for devices, the operator has seen
  // enough: a screenshot of the dialog as it stands, then Abort.
  int dialogs = 0;
  bool open = false, shot = false;
  QTimer watch;
  watch.setInterval(2);
  QObject::connect(&watch, &QTimer::timeout, [&] {
    CPoorDlg* dlg = ui->InsertionDialog();
    if (dlg && !open) ++dialogs;  // a dialog opened since the last look
    open = dlg != nullptr;
    if (dlg && dialogs >= 2 && !shot) {
      saveShot(*dlg, "insertion-dialog-run.png");
      shot = true;
    }
    if (dlg && dialogs >= 3) dlg->findChild<QPushButton*>("abort")->click();
  });
  watch.start();
  program->OnCommand(cmd::MassProduction);
  watch.stop();
  EXPECT_GE(dialogs, 3);
  EXPECT_EQ(g_SystemState.MassProductionActive, 0);
  // The first cycle ran on the preloaded chips without a wait, the next
  // two each after the operator had reloaded; chip 11 (in socket 2 in the
  // second round) has a bit stuck at 1 where 0 is programmed. The third
  // wait ended with Abort.
  EXPECT_EQ(g_Statistics.CurrentCount, 24);
  EXPECT_EQ(g_Statistics.CurrentFailure, 1);
  auto* count = frame->findChild<QLabel*>("currentCount");
  ASSERT_NE(count, nullptr);
  EXPECT_TRUE(count->text().contains("24")) << count->text().toStdString() << ": the panel shows the counters";
}

}  // namespace
