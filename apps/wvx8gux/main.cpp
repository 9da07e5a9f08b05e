// wvx8gux: the main window over the USB programmer, or over the virtual
// programmer when started with --virtual[=SCENARIO] (always shown as
// VIRTUAL in the title, the panel and the log). --device "VENDOR DEVICE"
// selects a device of the library at start; a PROJECT file named on the
// command line is loaded instead of the last status.
#include <QApplication>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <string>

#include "buffer/FileDialogs.h"
#include "engine/Folders.h"
#include "engine/GroupClasses.h"
#include "engine/SystemState.h"
#include "shell/MenuModel.h"
#include "shell/Startup.h"
#include "shell/VersionText.h"
#include "shell/ui/CMainFrame.h"
#include "shell/ui/CWVX8GUXApp.h"
#include "shell/ui/HelpWindow.h"
#include "shell/ui/QtUi.h"
#include "shell/ui/QuitOnSignal.h"

namespace {

// The help, also the source of the wvx8gux(1) manual page.
constexpr const char* kHelp =
    "wvx8gux - the Vextor-8GX control program (window)\n"
    "Usage: wvx8gux [OPTIONS] [PROJECT]\n"
    "\n"
    "Chooses a device from the library, loads data files into the buffer and runs the device\n"
    "operations on the eight programming modules of a Vextor-8GX connected over USB.\n"
    "\n"
    "PROJECT, when given, is a project file loaded at start (device, options, modules,\n"
    "counters and buffer) instead of the last status.\n"
    "\n"
    "Options:\n"
    "  --virtual[=SCENARIO]     use the virtual programmer instead of USB hardware: the machines\n"
    "                           and chips of SCENARIO (a scenario file), without it one machine\n"
    "                           with empty sockets; the window says VIRTUAL\n"
    "  --device \"VENDOR NAME\"   choose this device of the library at start\n"
    "  -h, --help               print this help and exit\n"
    "  --version                print the version, the device library, the build and the program\n"
    "                           folder used, then exit\n"
    "Qt's own options (-platform, -style, ...) are accepted as well.\n"
    "\n"
    "Press F1 in the window or in a dialog for the manual.\n";

}  // namespace

int main(int argc, char** argv) {
  std::srand(static_cast<unsigned>(std::time(nullptr)));
  shell::ConnectionChoice connection;
  std::string deviceArg;
  std::string projectArg;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (shell::ParseVirtualArgument(a, connection)) continue;
    if (a == "--device" && i + 1 < argc) {
      deviceArg = argv[++i];
    } else if (a.rfind("--device=", 0) == 0) {
      deviceArg = a.substr(9);
    } else if (a == "--help" || a == "-h") {
      std::cout << kHelp;
      return 0;
    } else if (a == "--version") {
      const std::string qt = std::string(qVersion()) + " (built with " + QT_VERSION_STR + ")";
      std::cout << shell::VersionText("wvx8gux", shell::ChooseProgramFolder(argv[0]), qt);
      return 0;
    } else if (a.rfind("-", 0) != 0 && projectArg.empty()) {
      projectArg = a;
    }
  }

  QApplication app(argc, argv);
  InstallHelpKey(app);
  engine::SetProgramFolder(shell::FindProgramFolder(argv[0]));
  SetDialogProgramFolder(engine::ProgramFolder());
  engine::ChooseUserFolder();
  ResetSystemState();
  RegisterBuiltGroupClasses();

  std::string error;
  std::unique_ptr<usb::UsbBackend> backend = shell::MakeUsbBackend(connection, error);
  if (!backend) {
    std::cerr << "wvx8gux: " << error << "\n";
    return 2;
  }
  // The driver, installed as g_Driver while the window runs.
  shell::DriverSession session(std::move(backend), connection.isVirtual);

  QtUi ui(engine::UserFolder());
  platform::ScopedUi installed(ui);
  ui.Log().GuardAgainstLoss();

  MenuModel menu;
  menu.RebuildMenu(false, 0, false);
  const QString settings = QString::fromStdString(engine::InUserFolder("wvx8gux.ini").string());
  CMainFrame frame(menu, ui.Log(), ui.Panel(), settings);
  ui.SetMainFrame(&frame);

  CWVX8GUXApp program(ui, menu, frame, connection.isVirtual);
  // SIGTERM and SIGINT close the window as the operator would, so the state
  // files are saved and the programmer is released on the way out.
  QuitOnSignals([&frame] { frame.close(); });
  program.connect = [&session] {
    session.Connect();
    return session.Serial();
  };

  frame.RebuildMenu();
  frame.ShowFirstTime();
  program.GetConnection();
  program.LoadState(projectArg);
  if (!deviceArg.empty()) program.SelectDevice(deviceArg);

  const int rc = app.exec();
  ui.SetMainFrame(nullptr);
  return rc;
}
