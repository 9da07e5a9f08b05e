// "Select Machine" on Qt's offscreen platform.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <memory>

#include "driver/ui/CSMachine.h"

namespace {

// One application for the whole run, gone before the program exits.
class QtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // Tests run without a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    app_ = std::make_unique<QApplication>(argc_, argv_);
  }
  void TearDown() override { app_.reset(); }

 private:
  int argc_ = 1;
  char name_[13] = "test_usb_gui";
  char* argv_[2] = {name_, nullptr};
  std::unique_ptr<QApplication> app_;
};
[[maybe_unused]] ::testing::Environment* const kQt = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

const std::vector<std::string> kMachines{"VX2026001201", "VX2026001202", "QR21070b0a5c"};

}  // namespace

TEST(SelectMachine, ListsTheMachinesWithTheFirstSelected) {
  CSMachine dialog(kMachines);
  EXPECT_EQ(dialog.windowTitle(), "Select Machine");
  ASSERT_EQ(dialog.list()->count(), 3);
  EXPECT_EQ(dialog.list()->item(2)->text(), "QR21070b0a5c");
  EXPECT_EQ(dialog.list()->currentRow(), 0);
}

TEST(SelectMachine, OkTakesTheSelectedRowAndEscapeDoesNothing) {
  CSMachine dialog(kMachines);
  QTimer::singleShot(0, &dialog, [&] {
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(&dialog, &escape);
    EXPECT_TRUE(dialog.isVisible()) << "the dialog cannot be cancelled";
    dialog.close();
    EXPECT_TRUE(dialog.isVisible()) << "nor closed without a choice";
    dialog.list()->setCurrentRow(2);
    dialog.okButton()->click();
  });
  EXPECT_EQ(dialog.exec(), QDialog::Accepted);
  EXPECT_EQ(dialog.chosenRow(), 2);
}

TEST(SelectMachine, DoubleClickTakesTheRow) {
  CSMachine dialog(kMachines);
  QTimer::singleShot(0, &dialog, [&] { emit dialog.list()->itemDoubleClicked(dialog.list()->item(1)); });
  dialog.exec();
  EXPECT_EQ(dialog.chosenRow(), 1);
}
