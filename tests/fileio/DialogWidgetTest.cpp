// The Qt dialogs on the offscreen platform: they show the model's fields
// and leave validation and storage to it.
#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <cstdlib>

#include "buffer/ui/FileDialogWidgets.h"
#include "tests/fileio/FileTestSupport.h"

using namespace fileiotest;

namespace {

// One QApplication for the whole process, built on the first call. argc and argv are static
// because QApplication keeps referring to them for as long as it lives.
QApplication& App() {
  static int argc = 1;
  static char name[] = "test";
  static char* argv[] = {name, nullptr};
  static QApplication app(argc, argv);
  return app;
}

// Finds a child widget by the object name "control" followed by the id. The tests dereference the
// result directly, so a missing id ends the test with a crash rather than a failure.
template <typename T>
T* Control(QWidget& w, int id) {
  return w.findChild<T*>(QStringLiteral("control%1").arg(id));
}

}  // namespace

TEST(DialogWidgets, LoadDialogShowsTheSettingsAndStoresOnlyValidFields) {
  App();
  Ui ui;
  FileSettings s = loadSettings(0x10, 0, 0x40000);
  s.SetFileName("/data/f.hex");
  s.format = kFormatIntelHex;
  s.clearMode = 3;
  LoadFileDialogModel model;
  model.LoadSettings(s);
  CLoadFileDialog dialog(model);
  EXPECT_EQ(dialog.windowTitle(), "Load A File To Buffer");
  EXPECT_EQ(Control<QLabel>(dialog, 1027)->text(), "/data/f.hex");
  EXPECT_EQ(Control<QComboBox>(dialog, 1206)->currentText(), "Intel HEX");
  // Seven entries in the load dialog's format list.
  EXPECT_EQ(Control<QComboBox>(dialog, 1206)->count(), 7);
  EXPECT_EQ(Control<QComboBox>(dialog, 1207)->itemText(6), "4th byte of 4");
  EXPECT_EQ(Control<QLineEdit>(dialog, 1210)->text(), "10");
  EXPECT_EQ(Control<QLineEdit>(dialog, 1220)->text(), "40000");
  // Radio button 1056 is the one checked for clear mode 3.
  EXPECT_TRUE(Control<QRadioButton>(dialog, 1056)->isChecked());
  // VX8_SCREENSHOTS=folder keeps a picture of the dialog for a person to look at.
  if (const char* folder = std::getenv("VX8_SCREENSHOTS")) dialog.grab().save(QString(folder) + "/load-dialog.png");

  // An invalid entry is refused at accept: the dialog is not accepted, a box appears, and the
  // model keeps its earlier text.
  Control<QLineEdit>(dialog, 1220)->setText("1FFFFh");
  dialog.accept();
  EXPECT_NE(dialog.result(), QDialog::Accepted);
  EXPECT_TRUE(ui.boxShown("Invalid characters found: "));
  EXPECT_EQ(model.bufferSize, "40000");  // nothing stored yet

  Control<QLineEdit>(dialog, 1220)->setText("1FFFF");
  // Combo 1208 at index 2 and radio 1296 become buffer mode 2 and clear mode 0, as the stored
  // settings below show.
  Control<QComboBox>(dialog, 1208)->setCurrentIndex(2);
  Control<QRadioButton>(dialog, 1296)->setChecked(true);
  dialog.accept();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  model.StoreSettings(s);
  EXPECT_EQ(s.count, 0x1FFFFu);
  EXPECT_EQ(s.bufferMode, 2);
  EXPECT_EQ(s.clearMode, 0);
}

TEST(DialogWidgets, SaveDialogAndTheFileDialogFilter) {
  App();
  Ui ui;
  FileSettings s = loadSettings(0, 0x100, 0x200);
  s.format = kFormatMotorola;
  SaveBufDialogModel model;
  model.LoadSettings(s);
  CSaveBufDialog dialog(model);
  EXPECT_EQ(dialog.windowTitle(), "Save Buffer To A File");
  EXPECT_EQ(Control<QComboBox>(dialog, 1221)->itemText(0), "Binary");
  EXPECT_EQ(Control<QComboBox>(dialog, 1221)->currentText(), "Motorola S");
  EXPECT_EQ(Control<QLineEdit>(dialog, 1223)->text(), "100");
  EXPECT_EQ(Control<QLineEdit>(dialog, 1058)->text(), "200");
  if (const char* folder = std::getenv("VX8_SCREENSHOTS")) dialog.grab().save(QString(folder) + "/save-dialog.png");
  // The combo is indexed by the format constant, so the list order must match the constants.
  Control<QComboBox>(dialog, 1221)->setCurrentIndex(kFormatTektronix);
  dialog.accept();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(model.format, kFormatTektronix);

  // QtFilter gives Qt's form of a filter list, with entries separated by double semicolons and
  // each description kept.
  EXPECT_EQ(QtFilter(std::string(kDataFileFilter)),
            "All Files (*.*);;HEX Files (*.hex);;Motorola S (*.s);;Binary (*.bin);;ROM (*.rom);;Object (*.obj)");
}
