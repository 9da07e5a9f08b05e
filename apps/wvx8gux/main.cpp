// wvx8gux: the main window over the USB programmer, or over the virtual
// programmer when started with --virtual[=SCENARIO] (always shown as
// VIRTUAL in the title, the panel and the log). --device "VENDOR DEVICE"
// selects a device of the library at start.
#include <QApplication>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <string>

#include "driver/DriverGlobals.h"
#include "driver/usb/CDrvUSB.h"
#include "driver/usb/LibUsbBackend.h"
#include "driver/usb/UsbStartup.h"
#include "driver/usb/VirtualUsbBackend.h"
#include "emulator/Scenario.h"
#include "engine/Folders.h"
#include "engine/GroupFactory.h"
#include "engine/GroupClasses.h"
#include "engine/SystemState.h"
#include "shell/MenuModel.h"
#include "shell/ui/CMainFrame.h"
#include "shell/ui/CWVX8GUXApp.h"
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
  RegisterBuiltGroupClasses();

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

  CWVX8GUXApp program(ui, menu, frame, isVirtual);
  program.connect = [&] {
    const int code = UsbStartupConnection(driver);
    g_SystemState.ConnectionState = code;
    return code == 6 ? driver.machineId() : std::string();
  };

  frame.RebuildMenu();
  frame.ShowFirstTime();
  program.GetConnection();
  program.LoadState();
  if (!deviceArg.empty()) program.SelectDevice(deviceArg);

  const int rc = app.exec();
  ui.SetMainFrame(nullptr);
  g_Driver = nullptr;
  return rc;
}
