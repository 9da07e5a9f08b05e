// The "Self Test" dialog over a run on the virtual programmer, and the
// "Set Parallel Port" dialog.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <functional>

#include "driver/ui/CSTestDlg.h"
#include "driver/ui/CSetIOPort.h"
#include "engine/Folders.h"
#include "engine/SelfTest.h"
#include "tests/gui/GuiTest.h"
#include "tests/support/ScriptedUi.h"
#include "tests/support/TempDir.h"
#include "tests/support/VirtualRig.h"

using guitest::app;
using guitest::saveShot;

// The virtual rig reports a serial and has module 5 absent, so a run should fail module 5 and pass
// module 4. RunSelfTest blocks while the dialog is up, so every check and click below runs from
// timers that fire inside that run.
TEST(SelfTestDialog, ShowsEachItemInItsColourAndRepeatRunsAgain) {
  app();
  testsupport::TempDir dir;
  testsupport::ScriptedUi ui;
  engine::SetUserFolder(dir.path());
  testsupport::VirtualRig rig("serial VX 2026121302\nmodule 5 absent\n");
  ASSERT_TRUE(rig.connected()) << rig.error();
  CSTestDlg dialog;
  EXPECT_EQ(dialog.windowTitle(), "Self Test");

  // waits counts how often Exit was found enabled, which the test takes as a finished run; it must
  // reach 2 for Repeat to have run the tests again.
  int waits = 0;
  // After the first run: look at it, then Repeat; after the second: Exit.
  std::function<void()> press = [&] {
    // Exit stays disabled while the tests run, so press re-arms itself every 5 ms until Exit is
    // enabled.
    if (!dialog.exitButton()->isEnabled()) {
      QTimer::singleShot(5, press);
      return;
    }
    ++waits;
    if (waits == 1) {
      // The report name is the serial with its space dropped, plus ".rep".
      EXPECT_EQ(dialog.reportField()->text(), "VX2026121302.rep");
      EXPECT_EQ(dialog.statusField(selftest::kRam)->text(), "Pass");
      EXPECT_EQ(dialog.statusField(selftest::kFirstModule + 5)->text(), "Fail");
      EXPECT_EQ(dialog.statusField(selftest::kFirstModule + 4)->text(), "Pass");
      // Fail is coloured red (#ff0000) and Pass green (#008000) through each field's style sheet.
      EXPECT_TRUE(dialog.statusField(selftest::kFirstModule + 5)->styleSheet().contains("#ff0000"));
      EXPECT_TRUE(dialog.statusField(selftest::kFirstModule + 4)->styleSheet().contains("#008000"));
      saveShot(dialog, "self-test-dialog.png");
      dialog.repeatButton()->click();
      QTimer::singleShot(0, press);
    } else {
      dialog.exitButton()->click();
    }
  };
  QTimer::singleShot(0, press);
  const selftest::Outcome out = selftest::RunSelfTest(&dialog, true);
  EXPECT_EQ(waits, 2) << "Repeat ran the tests again";
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_TRUE(out.ran);
  EXPECT_EQ(out.state.module(5), selftest::kFail);
}

// The choice holds lptIndex 1, and the dialog opens with radio 2 checked, so radio n stands for
// lptIndex n−1; picking radio 4 later gives lptIndex 3.
TEST(SetParallelPortDialog, OpensOnTheChoiceAndRefusesAnAddressOutOfRange) {
  app();
  testsupport::ScriptedUi ui;
  lpt::PortChoice choice;
  choice.fixedPort = 1;
  choice.lptIndex = 1;
  lpt::SetIOPortModel model(choice);
  CSetIOPort dialog(model);
  EXPECT_EQ(dialog.windowTitle(), "Set Parallel Port");
  EXPECT_TRUE(dialog.radio(2)->isChecked()) << "LPT2";
  dialog.show();
  saveShot(dialog, "set-parallel-port-dialog.png");
  dialog.radio(4)->setChecked(true);
  // 1000000 hex is 16777216, one above FFFFFF, so accept refuses it, ScriptedUi records the range
  // message and the result stays Rejected.
  dialog.addressField()->setText("1000000");
  dialog.accept();
  EXPECT_EQ(dialog.result(), QDialog::Rejected) << "stays open";
  ASSERT_FALSE(ui.boxes.empty());
  EXPECT_EQ(ui.boxes.back().text, "Value must be in the range 0h(0) to FFFFFFh(16777215).");
  // D010 is in range, so this accept succeeds and writes the radio and the address into the model,
  // leaving fixedPort at 1.
  dialog.addressField()->setText("D010");
  dialog.accept();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(model.choice().lptIndex, 3);
  EXPECT_EQ(model.choice().fixedPort, 1);
  EXPECT_EQ(model.choice().base(), 0xD010);
}
