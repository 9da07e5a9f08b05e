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
#include "shell/ui/CMainFrame.h"
#include "shell/ui/CWVX8GUXApp.h"
#include "shell/ui/QtUi.h"
#include "shell/ui/QuitOnSignal.h"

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
      std::cout << "usage: wvx8gux [--virtual[=SCENARIO]] [--device \"VENDOR DEVICE\"] [PROJECT]\n";
      return 0;
    } else if (a.rfind("-", 0) != 0 && projectArg.empty()) {
      projectArg = a;
    }
  }

  QApplication app(argc, argv);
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
