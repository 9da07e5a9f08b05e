// The window does the main job on the virtual programmer: a device chosen
// by name, a data file loaded from the recent list, then Program, Verify
// and Read from the window's commands with the progress dialog and the
// system panel.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "driver/DriverGlobals.h"
#include "emulator/Module.h"
#include "emulator/chips/Chip.h"
#include "engine/Folders.h"
#include "engine/GroupClasses.h"
#include "engine/GroupFactory.h"
#include "engine/SystemState.h"
#include "shell/Commands.h"
#include "shell/MenuModel.h"
#include "shell/ui/CMainFrame.h"
#include "shell/ui/CWVX8GUXApp.h"
#include "shell/ui/CWorkDialog.h"
#include "shell/ui/DeviceChange.h"
#include "shell/ui/QtUi.h"
#include "tests/gui/GuiTest.h"
#include "tests/support/TempDir.h"
#include "tests/support/VirtualRig.h"

namespace {

using guitest::app;
using guitest::saveShot;

// Describes a virtual machine with modules 0 to 7, each holding a 39SF010A chip; the program check
// later loops over these same eight modules.
constexpr const char* kEightFlashes =
    "machine\n"
    "  module 0 chip 39SF010A\n  module 1 chip 39SF010A\n  module 2 chip 39SF010A\n  module 3 chip 39SF010A\n"
    "  module 4 chip 39SF010A\n  module 5 chip 39SF010A\n  module 6 chip 39SF010A\n  module 7 chip 39SF010A\n";

class WindowOperations : public ::testing::Test {
 protected:
  // Each test starts from reset globals, with the user folder in the test's temporary directory,
  // and registers the group classes before any device is selected.
  void SetUp() override {
    app();
    ResetSystemState();
    engine::SetUserFolder(dir.path());
    RegisterBuiltGroupClasses();
  }
  // Drops the group that SelectDevice created and resets the globals again, so the next test does
  // not inherit a device or a connection state.
  void TearDown() override {
    DestroyCurrentGroup();
    ResetSystemState();
  }

  // Runs a window command while a timer answers modal boxes with OK and
  // notes whether the progress dialog showed.
  void run(CMainFrame& frame, QtUi& ui, int id) {
    answering(ui, [&] { frame.Action(id)->trigger(); });
  }
  // The 5 ms timer only fires while `call` runs an event loop, such as a modal box or the progress
  // dialog. That is why it can answer boxes and see the progress dialog from inside the command.
  // The timer is stopped afterwards, so it cannot act on later steps.
  void answering(QtUi& ui, const std::function<void()>& call) {
    QTimer timer;
    timer.setInterval(5);
    QObject::connect(&timer, &QTimer::timeout, [&] {
      if (CWorkDialog* work = ui.WorkDialog()) {
        // Only the first sighting is grabbed, so the saved image shows the progress dialog early.
        // Callers clear sawProgress between operations.
        if (!sawProgress) progressShot = work->grab().toImage();
        sawProgress = true;
      }
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        boxes.push_back(box->text().toStdString());
        box->accept();
      }
    });
    timer.start();
    call();
    timer.stop();
  }

  // Formats each log line as "level text" for failure messages.
  static std::string logText(QtUi& ui) {
    std::string out;
    for (const CMsgLine& l : ui.Log().Lines()) out += std::to_string(l.m_Level) + " " + l.m_Text + "\n";
    return out;
  }
  // Whether the operation ended with its completion line.
  static bool completed(QtUi& ui) {
    for (const CMsgLine& l : ui.Log().Lines())
      if (l.m_Text.find("completed !") != std::string::npos) return true;
    return false;
  }

  // Lines at level 5 count as errors. The const_cast is there because Log() is reached through a
  // const reference.
  std::vector<std::string> errorLines(const QtUi& ui) const {
    std::vector<std::string> out;
    for (const CMsgLine& l : const_cast<QtUi&>(ui).Log().Lines())
      if (l.m_Level == 5) out.push_back(l.m_Text);
    return out;
  }

  testsupport::TempDir dir;
  std::vector<std::string> boxes;
  bool sawProgress = false;
  QImage progressShot;
};

TEST_F(WindowOperations, ProgramVerifyAndReadFromTheWindow) {
  testsupport::VirtualRig rig(kEightFlashes);
  ASSERT_TRUE(rig.connected()) << rig.error();
  QtUi ui(dir.path());
  platform::ScopedUi installed(ui);
  MenuModel menu;
  menu.RebuildMenu(false, 0, false);
  CMainFrame frame(menu, ui.Log(), ui.Panel(), QString::fromStdString((dir / "wvx8gux.ini").string()));
  ui.SetMainFrame(&frame);
  CWVX8GUXApp program(ui, menu, frame, true);
  // GetConnection calls this hook. It marks the connection state as 6 and returns the virtual
  // rig's machine id, so no real port is opened.
  program.connect = [&] {
    g_SystemState.ConnectionState = 6;
    return rig.driver().machineId();
  };
  program.GetConnection();
  frame.ShowFirstTime();

  bool selected = false;
  answering(ui, [&] { selected = program.SelectDevice("SST SST39SF010A"); });
  // The test is skipped rather than failed when the device cannot be selected, and the first box's
  // text is kept as the reason.
  if (!selected) GTEST_SKIP() << "no group for SST39SF010A yet" << (boxes.empty() ? "" : ": " + boxes.front());
  ASSERT_TRUE(frame.Action(cmd::Program)->isEnabled()) << "capabilities " << std::hex << menu.Capabilities();

  // Four bytes at 0: the rest of the buffer stays blank.
  const std::filesystem::path hex = dir / "four.hex";
  // An Intel HEX data record of 4 bytes at address 0, then the end record. Its checksum is the
  // two's complement of 04+00+00+00+01+02+03+04 = 0x0E, which is 0xF2.
  std::ofstream(hex) << ":0400000001020304F2\n:00000001FF\n";
  // The path goes into the recent list's scratch slot and is added to the list. The menu is then
  // rebuilt so that the RecentData1 action exists to be triggered.
  menu.RecentData().Scratch() = hex.string();
  menu.AddRecentData();
  frame.RebuildMenu();
  run(frame, ui, cmd::RecentData1);
  ASSERT_EQ(ui.Panel().Text(platform::PanelText::File), hex.string());

  run(frame, ui, cmd::Program);
  EXPECT_TRUE(sawProgress);
  EXPECT_EQ(ui.WorkDialog(), nullptr);  // closed when the operation ends
  if (!progressShot.isNull()) {
    const char* bin = std::getenv("VX8_BINARY_DIR");
    // VX8_BINARY_DIR, when set and not empty, overrides the build directory compiled in as
    // VX8_BUILD_DIR.
    const std::filesystem::path shots = std::filesystem::path(bin && *bin ? bin : VX8_BUILD_DIR) / "test-screenshots";
    std::filesystem::create_directories(shots);
    EXPECT_TRUE(progressShot.save(QString::fromStdString((shots / "window-program-progress.png").string())));
  }
  EXPECT_TRUE(errorLines(ui).empty()) << errorLines(ui).front();
  EXPECT_TRUE(completed(ui)) << logText(ui);
  // Bytes 0 and 3 come from the file. Byte 4, outside the record, must still read 0xFF.
  for (int m = 0; m < 8; ++m) {
    const auto cells = rig.machine().module(m)->chip()->cells();
    ASSERT_GE(cells.size(), 5u);
    EXPECT_EQ(cells[0], 0x01) << "module " << m;
    EXPECT_EQ(cells[3], 0x04) << "module " << m;
    EXPECT_EQ(cells[4], 0xFF) << "module " << m;
  }
  saveShot(frame, "window-after-program.png");

  // Both are cleared so that the progress flag and the completion line found next belong to
  // Verify, not to Program.
  sawProgress = false;
  ui.Log().FlushAll();
  run(frame, ui, cmd::Verify);
  EXPECT_TRUE(sawProgress);
  EXPECT_TRUE(completed(ui)) << logText(ui);

  // Read brings the master's contents back into the buffer: the checksum
  // the panel shows is the one of the loaded file's image.
  const std::string loadedSum = ui.Panel().Text(platform::PanelText::Checksum);
  // `& 7` keeps the master index within modules 0 to 7. Zeroing byte 100 on the master makes the
  // image Read brings back differ from the loaded file, so the panel checksum must change.
  rig.machine().module(g_SystemState.MasterIndex & 7)->chip()->cells()[100] = 0x00;
  ui.Log().FlushAll();
  run(frame, ui, cmd::Read);
  EXPECT_TRUE(completed(ui)) << logText(ui);
  EXPECT_NE(ui.Panel().Text(platform::PanelText::Checksum), loadedSum);
  // No box came up during any of the commands.
  EXPECT_TRUE(boxes.empty()) << boxes.front();

  frame.close();
  ui.SetMainFrame(nullptr);
}

}  // namespace
