// wvx8gux: the main window over the USB programmer, or over the virtual
// programmer when started with --virtual[=SCENARIO] (always shown as
// VIRTUAL in the title, the panel and the log). --device "VENDOR DEVICE"
// selects a device of the library at start.
#include <QApplication>
#include <QMessageBox>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>

#include "driver/DriverGlobals.h"
#include "driver/usb/CDrvUSB.h"
#include "driver/usb/LibUsbBackend.h"
#include "driver/usb/UsbStartup.h"
#include "driver/usb/VirtualUsbBackend.h"
#include "emulator/Scenario.h"
#include "engine/Folders.h"
#include "engine/GroupFactory.h"
#if __has_include("engine/GroupClasses.h")
#include "engine/GroupClasses.h"
#define VX8_HAVE_GROUP_CLASSES 1
#endif
#include "engine/SystemState.h"
#include "platform/Messages.h"
#include "shell/Commands.h"
#include "shell/MenuModel.h"
#include "shell/StateFiles.h"
#include "shell/ui/CMainFrame.h"
#include "shell/ui/CModuleDlg.h"
#include "shell/ui/DeviceChange.h"
#include "shell/ui/QtUi.h"

namespace {

std::filesystem::path programFolder(const char* argv0) {
  if (const char* env = std::getenv("VX8_PROGRAM_DIR"); env && *env) return env;
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) exe = std::filesystem::absolute(argv0);
  const std::filesystem::path dir = exe.parent_path();
  // In the build tree the library and data files sit in programdir/.
  const std::filesystem::path built = dir / ".." / ".." / "programdir";
  if (!std::filesystem::exists(dir / "Ding.wav") && std::filesystem::exists(built / "Ding.wav"))
    return std::filesystem::weakly_canonical(built);
  return dir;
}

}  // namespace

int main(int argc, char** argv) {
  std::srand(static_cast<unsigned>(std::time(nullptr)));
  bool isVirtual = false;
  std::string scenarioFile;
  std::string projectArg;
  std::string deviceArg;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--virtual") {
      isVirtual = true;
    } else if (a.rfind("--virtual=", 0) == 0) {
      isVirtual = true;
      scenarioFile = a.substr(10);
    } else if (a == "--device" && i + 1 < argc) {
      deviceArg = argv[++i];
    } else if (a.rfind("--device=", 0) == 0) {
      deviceArg = a.substr(9);
    } else if (a == "--help" || a == "-h") {
      std::cout << "usage: wvx8gux [--virtual[=SCENARIO]] [--device \"VENDOR DEVICE\"] [PROJECT]\n";
      return 0;
    } else if (!a.empty() && a[0] != '-') {
      projectArg = a;
    }
  }

  QApplication app(argc, argv);
  engine::SetProgramFolder(programFolder(argv[0]));
  engine::ChooseUserFolder();
  ResetSystemState();
#ifdef VX8_HAVE_GROUP_CLASSES
  RegisterBuiltGroupClasses();
#endif

  std::unique_ptr<usb::UsbBackend> backend;
  if (isVirtual) {
    emu::Scenario scenario = emu::defaultScenario();
    if (!scenarioFile.empty()) {
      std::string error;
      if (!emu::loadScenarioFile(scenarioFile, scenario, error)) {
        std::cerr << "wvx8gux: " << scenarioFile << ": " << error << "\n";
        return 2;
      }
    }
    backend = usb::VirtualUsbBackend::fromScenario(scenario);
  } else {
    backend = std::make_unique<usb::LibUsbBackend>();
  }
  CDrvUSB driver(std::move(backend));
  // The bridge firmware records sit in the program folder, the connection
  // lock file in the user folder.
  driver.SetProgramFolder(engine::ProgramFolder());
  driver.SetUserFolder(engine::UserFolder());
  g_Driver = &driver;

  QtUi ui(engine::UserFolder());
  platform::ScopedUi installed(ui);
  ui.Log().GuardAgainstLoss();

  MenuModel menu;
  menu.RebuildMenu(false, 0, false);
  const QString settings = QString::fromStdString(engine::InUserFolder("wvx8gux.ini").string());
  CMainFrame frame(menu, ui.Log(), ui.Panel(), settings);
  ui.SetMainFrame(&frame);

  const std::string title = engine::kProductTitle;
  const std::string virtualMark = isVirtual ? " - VIRTUAL" : "";
  std::string serial;
  auto setCaption = [&] {
    const std::string caption = serial.empty() ? title + virtualMark : serial + " - " + title + virtualMark;
    frame.setWindowTitle(QString::fromStdString(caption));
  };
  LastFolders folders;

  auto getConnection = [&] {
    if (isVirtual) LogMessage(3, "VIRTUAL programmer: no hardware is used");
    const int code = UsbStartupConnection(driver);
    g_SystemState.ConnectionState = code;
    serial = code == 6 ? driver.machineId() : std::string();
    if (isVirtual) ui.setSystemInfoLine(1, "VIRTUAL programmer");
    if (g_CurrentGroup)
      ShowDeviceInfo(g_CurrentGroup->Device(), isVirtual);
    else
      ui.setPanelText(platform::PanelText::Note, isVirtual ? "VIRTUAL programmer" : "No Note");
    ui.refreshPanel();
    setCaption();
  };
  auto deviceCommand = [&](auto&& call) {
    if (!g_CurrentGroup) return;
    if (!CheckConnection()) {
      LogMessage(3, "Power on Vextor-8GX and check parallel port interface !");
      return;
    }
    call(*g_CurrentGroup);
    ui.refreshPanel();
  };

  // A data file the group has just loaded joins the recent list under the
  // name the panel shows for it.
  auto addLoadedFile = [&] {
    const std::string& shown = ui.Panel().Text(platform::PanelText::File);
    if (shown.empty() || shown == "No File" || shown == "User Input") return;
    menu.RecentData().Scratch() = shown;
    menu.AddRecentData();
  };
  auto loadRecent = [&](int n) {
    if (!g_CurrentGroup || n < 1 || n > menu.RecentData().Shown()) return;
    const std::string path = menu.RecentData().Entry(n);
    g_CurrentGroup->LoadFile(1, path);
    if (n > 1) menu.MoveRecentDataToFront(n);
    ui.refreshPanel();
  };

  frame.onCommand = [&](int id) {
    if (id >= cmd::RecentData1 && id <= cmd::RecentData4) {
      loadRecent(id - cmd::RecentData1 + 1);
      frame.RebuildMenu();
      return;
    }
    switch (id) {
      case cmd::ChangeDevice: RunChangeDevice(&frame, menu, serial, isVirtual); break;
      case cmd::LoadFile:
        if (g_CurrentGroup && g_CurrentGroup->LoadFile(0, menu.RecentData().Scratch())) addLoadedFile();
        ui.refreshPanel();
        break;
      case cmd::SaveFile:
        if (g_CurrentGroup) g_CurrentGroup->SaveFile();
        ui.refreshPanel();
        break;
      case cmd::Exit: frame.close(); break;
      case cmd::GetConnection: getConnection(); break;
      case cmd::ModuleOptions: RunModuleOptions(&frame); break;
      case cmd::Read: deviceCommand([](TProgramableDevGroup& g) { g.Read(); }); break;
      case cmd::BlankCheck: deviceCommand([](TProgramableDevGroup& g) { g.BlankCheck(); }); break;
      case cmd::Program: deviceCommand([](TProgramableDevGroup& g) { g.Program(); }); break;
      case cmd::Verify: deviceCommand([](TProgramableDevGroup& g) { g.Verify(); }); break;
      case cmd::Erase: deviceCommand([](TProgramableDevGroup& g) { g.Erase(); }); break;
      case cmd::MemoryProtect: deviceCommand([](TProgramableDevGroup& g) { g.MemoryProtect(); }); break;
      case cmd::About:
        QMessageBox::about(&frame, QString::fromStdString("About " + title),
                           QString::fromStdString(title + " for Linux Ver. 11.90.00\n" + ui.SystemInfoLine(0) + "\n" +
                                                  ui.SystemInfoLine(1) + "\n" + ui.SystemInfoLine(2)));
        break;
      default: break;
    }
    frame.RebuildMenu();
  };
  frame.onClose = [&] {
    ui.Log().AppendSummary(g_Statistics.CurrentCount, g_Statistics.CurrentFailure, g_Statistics.TargetCount,
                           g_Statistics.MaxFailure);
    ui.Log().FlushAll();
    if (!g_CurrentGroup) return;  // without a device nothing else is saved
    WriteFileDir(engine::InUserFolder("FileDir.dat"), folders);
    WriteRecentFiles(engine::InUserFolder("RecentFile.dat"), menu);
    DestroyCurrentGroup();
  };

  frame.RebuildMenu();
  setCaption();
  frame.ShowFirstTime();
  getConnection();
  if (auto f = ReadFileDir(engine::InUserFolder("FileDir.dat"))) folders = *f;
  ReadRecentFiles(engine::InUserFolder("RecentFile.dat"), menu);
  if (!deviceArg.empty()) {
    if (std::optional<DeviceSelection> device = FindLibraryDevice(deviceArg))
      ApplyDevice(*device, menu, isVirtual);
    else
      LogMessage(5, "Device not found in the device library : %s", deviceArg.c_str());
  }
  frame.RebuildMenu();

  const int rc = app.exec();
  ui.SetMainFrame(nullptr);
  g_Driver = nullptr;
  return rc;
}
