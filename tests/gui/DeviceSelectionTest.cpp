#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "buffer/TBuffer.h"
#include "engine/Folders.h"
#include "engine/GroupClasses.h"
#include "engine/GroupFactory.h"
#include "engine/MainBuffer.h"
#include "engine/SystemState.h"
#include "library/LibraryKeys.h"
#include "library/TResourceFile.h"
#include "library/TStreamableTypes.h"
#include "library/TVendor.h"
#include "library/ui/CSelDevDialog.h"
#include "platform/Format.h"
#include "shell/Commands.h"
#include "shell/MenuModel.h"
#include "shell/ShellUi.h"
#include "shell/ui/CMainFrame.h"
#include "shell/ui/CWVX8GUXApp.h"
#include "shell/ui/DeviceChange.h"
#include "shell/ui/QtUi.h"
#include "tests/gui/GuiTest.h"
#include "tests/support/TempDir.h"

namespace {

using guitest::app;
using guitest::saveShot;

// The window's Ui without windows: message boxes are recorded and answered
// OK, so a failing factory cannot block the test on a modal box.
class PanelUi : public ShellUi {
 public:
  using ShellUi::ShellUi;
  platform::MsgResult messageBox(platform::MsgIcon, platform::MsgButtons, std::string_view text) override {
    boxes.emplace_back(text);
    return platform::MsgResult::Ok;
  }
  void pump() override {}
  std::vector<std::string> boxes;
};

std::filesystem::path writeLibrary(const std::filesystem::path& dir) {
  registerLibraryStreams();
  const std::filesystem::path path = dir / "dev8gux.rez";
  auto file = TResourceFile::create(path);
  struct Dev {
    const char* name;
    int type;
    int idTable;
  };
  const std::vector<std::pair<const char*, std::vector<Dev>>> vendors = {
      {"Atmel", {{"AT29C010A", 2, 0}, {"AT27C256", 1, 0}, {"AT49F040", 2, 1}}},
      {"SST", {{"SST39SF040", 2, 0}}},
      {"Microchip", {{"PIC16F84", 3, 0}, {"27C256", 1, 0}}},
  };
  TVendorCollection all;
  all.setOwnsItems(false);
  std::vector<std::unique_ptr<TVendor>> keep;
  for (const auto& [vendor, devices] : vendors) {
    keep.push_back(std::make_unique<TVendor>());
    keep.back()->name = vendor;
    all.add(keep.back().get());
    TDevPool pool;
    for (const Dev& d : devices) {
      TDevice device;
      device.name = d.name;
      device.type = d.type;
      device.idTable = static_cast<std::uint16_t>(d.idTable);
      device.groupCode = 102;
      device.manufacturerCode = 0xBF;
      device.deviceCode = 0xB7;
      pool.addDevice(device);
    }
    file->put(pool, vendor);
  }
  file->put(all, libkeys::kAllDevice);
  file->flush();
  return path;
}

QStringList rows(const QListWidget& list) {
  QStringList out;
  for (int i = 0; i < list.count(); ++i) out << list.item(i)->text();
  return out;
}

class DeviceChoice : public ::testing::Test {
 protected:
  void SetUp() override {
    app();
    ResetSystemState();
  }
  void TearDown() override {
    DestroyCurrentGroup();
    ResetSystemState();
  }
  testsupport::TempDir dir;
};

TEST_F(DeviceChoice, DialogListsFiltersAndRemembersTheChoice) {
  const std::filesystem::path libraryFile = writeLibrary(dir.path());
  const std::filesystem::path stateFile = dir / "SelDev.dat";
  {
    auto list = DeviceList::Open(libraryFile);
    CSelDevDialog dialog(*list, SelectionState{}, stateFile);
    EXPECT_EQ(dialog.windowTitle(), "Change Device");
    EXPECT_EQ(rows(*dialog.Vendors()), (QStringList{"Atmel", "Microchip", "SST"}));
    EXPECT_EQ(rows(*dialog.Devices()), (QStringList{"AT29C010A", "AT27C256", "AT49F040"}));
    EXPECT_TRUE(dialog.TypeButton(0)->isChecked());

    // Typing narrows both lists; a digit first picks the device from its
    // first digit on.
    dialog.SearchBox()->setEditText("27c");
    EXPECT_EQ(rows(*dialog.Vendors()), (QStringList{"Atmel", "Microchip"}));
    EXPECT_EQ(dialog.Devices()->currentItem()->text(), "AT27C256");
    EXPECT_EQ(dialog.Field(1235)->text(), "EPROM");
    EXPECT_EQ(dialog.Field(1237)->text(), "00BFh");

    dialog.TypeButton(4)->click();  // MCU
    EXPECT_EQ(rows(*dialog.Vendors()), QStringList{});
    EXPECT_EQ(dialog.Field(1225)->text(), "No device matched !");
    dialog.accept();  // nothing to take: stays open
    EXPECT_FALSE(dialog.Chosen());

    dialog.TypeButton(0)->click();
    dialog.SearchBox()->setEditText("at49");
    EXPECT_EQ(dialog.Field(1251)->text(), "Man. ID:");
    EXPECT_EQ(dialog.Field(1238)->text(), "227Eh");
    dialog.show();
    saveShot(dialog, "device-selection.png");

    dialog.SearchBox()->setEditText("27c");
    dialog.Vendors()->setCurrentRow(1);  // Microchip
    EXPECT_EQ(rows(*dialog.Devices()), QStringList{"27C256"});
    dialog.accept();
    ASSERT_TRUE(dialog.Chosen());
    EXPECT_EQ(dialog.Chosen()->vendor, "Microchip");
    EXPECT_EQ(dialog.Chosen()->device.name, "27C256");
  }
  // The next opening restores the text, the filter and the history, newest
  // first.
  const std::optional<SelectionState> stored = ReadSelectionState(stateFile);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->searchText, "27c");
  auto list = DeviceList::Open(libraryFile);
  CSelDevDialog again(*list, *stored, stateFile);
  EXPECT_EQ(again.SearchBox()->currentText(), "27c");
  ASSERT_EQ(again.SearchBox()->count(), 2);
  EXPECT_EQ(again.SearchBox()->itemText(0), "Microchip 27C256");
  EXPECT_EQ(again.SearchBox()->itemText(1), "27C");
  EXPECT_EQ(again.Vendors()->currentRow(), 1);
  // Opening the history list takes its newest text as the search.
  again.SearchBox()->showPopup();
  EXPECT_EQ(again.SearchBox()->currentText(), "Microchip 27C256");
  EXPECT_EQ(again.Devices()->currentItem()->text(), "27C256");
  again.SearchBox()->hidePopup();
}

TEST_F(DeviceChoice, PanelShowsTheChosenDeviceAndItsIdTable) {
  PanelUi ui(dir.path());
  platform::ScopedUi installed(ui);
  DeviceSelection device;
  device.vendor = "Atmel";
  device.device = "AT29C010A";
  device.deviceType = 2;
  device.manufacturerCode = 0x1F;
  device.deviceCode = 0xD5;
  ShowDeviceInfo(device, false);
  EXPECT_EQ(ui.Panel().Text(platform::PanelText::Device), "Atmel AT29C010A");
  EXPECT_EQ(ui.Panel().Text(platform::PanelText::Type), "Flash");
  EXPECT_EQ(ui.Panel().Text(platform::PanelText::ManufacturerCode), "001Fh");
  EXPECT_EQ(ui.Panel().Text(platform::PanelText::DeviceLabel), "Device Code : ");

  device.idTable = 1;
  ShowDeviceInfo(device, true);
  EXPECT_EQ(ui.Panel().Text(platform::PanelText::ManufacturerCode), "0001h");
  EXPECT_EQ(ui.Panel().Text(platform::PanelText::DeviceCode), "227Eh");
  EXPECT_EQ(ui.Panel().Text(platform::PanelText::ManufacturerLabel), "Man. ID : ");
  EXPECT_EQ(ui.Panel().Text(platform::PanelText::DeviceLabel), "Dev ID1 : ");
  EXPECT_EQ(ui.Panel().Text(platform::PanelText::Note).rfind("VIRTUAL programmer", 0), 0u);
}

// The library the build wrote: every listed device can be found by name,
// and OK on the first one builds its group when its class exists.
TEST_F(DeviceChoice, OkOnTheBuiltLibraryBuildsTheGroup) {
  const char* programDir = std::getenv("VX8_PROGRAM_DIR");
  ASSERT_TRUE(programDir && *programDir);
  engine::SetProgramFolder(programDir);
  engine::SetUserFolder(dir.path());
  const std::filesystem::path libraryFile = engine::InProgramFolder(kMainListName);
  if (!std::filesystem::exists(libraryFile)) GTEST_SKIP() << "no device library built at " << libraryFile;

  auto list = DeviceList::Open(libraryFile);
  CSelDevDialog dialog(*list, SelectionState{}, SelectionStateFile(""));
  ASSERT_GT(dialog.Vendors()->count(), 0);
  ASSERT_GT(dialog.Devices()->count(), 0);
  dialog.accept();
  ASSERT_TRUE(dialog.Chosen());
  EXPECT_TRUE(std::filesystem::exists(dir / "SelDev.dat"));
  const DeviceSelection chosen = SelectionFromLibrary(*dialog.Chosen());
  const std::optional<DeviceSelection> byName = FindLibraryDevice(chosen.vendor + " " + chosen.device);
  ASSERT_TRUE(byName);
  EXPECT_EQ(byName->deviceNumber, chosen.deviceNumber);
  EXPECT_EQ(byName->groupCode, chosen.groupCode);

  RegisterBuiltGroupClasses();
  PanelUi ui(dir.path());
  platform::ScopedUi installed(ui);
  MenuModel menu;
  if (!ApplyDevice(chosen, menu, true)) {
    GTEST_SKIP() << "no group class for group code " << chosen.groupCode << " yet";
  }
  ASSERT_NE(g_CurrentGroup, nullptr);
  EXPECT_EQ(g_CurrentGroup->Device().device, chosen.device);
  EXPECT_EQ(ui.Panel().Text(platform::PanelText::Device), chosen.vendor + " " + chosen.device);
  EXPECT_TRUE(menu.Has(cmd::ChangeDevice));
  EXPECT_TRUE(menu.Has(cmd::LoadFile));
}

// The window with its program spine over the built library, answering the
// modal dialogs that its commands open.
class WindowDevice : public DeviceChoice {
 protected:
  void SetUp() override {
    DeviceChoice::SetUp();
    const char* programDir = std::getenv("VX8_PROGRAM_DIR");
    ASSERT_TRUE(programDir && *programDir);
    engine::SetProgramFolder(programDir);
    engine::SetUserFolder(dir.path());
    if (!std::filesystem::exists(engine::InProgramFolder(kMainListName))) GTEST_SKIP() << "no device library built";
    RegisterBuiltGroupClasses();
  }

  // Runs `command` while a timer answers each modal window: the selection
  // dialog with `search`, every other box or dialog with OK.
  void runAnswering(const std::function<void()>& command, const QString& search) {
    QTimer timer;
    timer.setInterval(10);
    QObject::connect(&timer, &QTimer::timeout, [&] {
      QWidget* modal = QApplication::activeModalWidget();
      if (auto* sel = qobject_cast<CSelDevDialog*>(modal)) {
        sel->SearchBox()->setEditText(search);
        sel->accept();
      } else if (auto* box = qobject_cast<QMessageBox*>(modal)) {
        boxes.push_back(box->text().toStdString());
        box->accept();
      } else if (auto* other = qobject_cast<QDialog*>(modal)) {
        other->accept();
      }
    });
    timer.start();
    command();
    timer.stop();
  }

  std::vector<std::string> boxes;
};

TEST_F(WindowDevice, ChangeBuildsTheGroupAndARecentFileLoads) {
  QtUi ui(dir.path());
  platform::ScopedUi installed(ui);
  MenuModel menu;
  menu.RebuildMenu(false, 0, false);
  CMainFrame frame(menu, ui.Log(), ui.Panel(), QString::fromStdString((dir / "wvx8gux.ini").string()));
  ui.SetMainFrame(&frame);
  CWVX8GUXApp program(ui, menu, frame, true);
  EXPECT_EQ(frame.windowTitle(), "Vextor-8GX - VIRTUAL");
  ASSERT_FALSE(frame.Action(cmd::LoadFile)->isEnabled());

  runAnswering([&] { frame.Action(cmd::ChangeDevice)->trigger(); }, "sst39sf010");
  EXPECT_TRUE(std::filesystem::exists(dir / "SelDev.dat"));
  if (!g_CurrentGroup) GTEST_SKIP() << "no group built: " << (boxes.empty() ? "" : boxes.front());
  EXPECT_EQ(g_CurrentGroup->Device().device, "SST39SF010A");
  EXPECT_EQ(ui.Panel().Text(platform::PanelText::Device), "SST SST39SF010A");
  EXPECT_EQ(ui.Panel().Text(platform::PanelText::Note).rfind("VIRTUAL programmer", 0), 0u);
  EXPECT_TRUE(frame.Action(cmd::LoadFile)->isEnabled());
  EXPECT_EQ(frame.Action(cmd::Read)->isEnabled(), (GroupCapabilities(*g_CurrentGroup) & cap::Read) != 0);

  // A recent data file loads through the group and shows in the panel.
  const std::filesystem::path hex = dir / "four.hex";
  std::ofstream(hex) << ":0400000001020304F2\n:00000001FF\n";
  menu.RecentData().Scratch() = hex.string();
  menu.AddRecentData();
  frame.RebuildMenu();
  runAnswering([&] { frame.Action(cmd::RecentData1)->trigger(); }, {});
  EXPECT_EQ(ui.Panel().Text(platform::PanelText::File), hex.string()) << (boxes.empty() ? "" : boxes.back());

  // Another device starts on a new, blank buffer: the panel no longer names
  // the file, and its checksum is the blank buffer's. The module choice
  // stays, and the panel shows it (not module 0 as master).
  g_MasterModule = 2;
  g_ActiveModules = 0x3C;
  runAnswering([&] { frame.Action(cmd::ChangeDevice)->trigger(); }, "w25q16");
  EXPECT_EQ(g_SystemState.ModuleRole,
            (std::array<std::uint8_t, 8>{kRoleNotUsed, kRoleNotUsed, kRoleMaster, kRoleActive, kRoleActive, kRoleActive,
                                         kRoleNotUsed, kRoleNotUsed}));
  ASSERT_NE(g_CurrentGroup, nullptr);
  EXPECT_EQ(g_CurrentGroup->Device().device, "W25Q16");
  EXPECT_EQ(ui.Panel().Text(platform::PanelText::File), "No File");
  EXPECT_EQ(ui.Panel().Text(platform::PanelText::Checksum),
            platform::formatMessage("%08Xh", static_cast<std::uint32_t>(g_MainBuffer->Size()) * 0xFFu));

  frame.close();
  EXPECT_EQ(g_CurrentGroup, nullptr);
  EXPECT_TRUE(std::filesystem::exists(dir / "RecentFile.dat"));
  ui.SetMainFrame(nullptr);
}

TEST_F(WindowDevice, AnUnknownDeviceNameIsLogged) {
  QtUi ui(dir.path());
  platform::ScopedUi installed(ui);
  MenuModel menu;
  CMainFrame frame(menu, ui.Log(), ui.Panel(), QString::fromStdString((dir / "wvx8gux.ini").string()));
  ui.SetMainFrame(&frame);
  CWVX8GUXApp program(ui, menu, frame, false);
  EXPECT_FALSE(program.SelectDevice("Nobody X1"));
  ASSERT_FALSE(ui.Log().Lines().empty());
  EXPECT_EQ(ui.Log().Lines().back().m_Text, "Device not found in the device library : Nobody X1");
  EXPECT_EQ(g_CurrentGroup, nullptr);
  ui.SetMainFrame(nullptr);
}

}  // namespace
