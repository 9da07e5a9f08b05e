// wvx8gx: the main window over a programmer on a PC parallel port (Linux
// ppdev), or over the virtual programmer on a virtual parallel port when
// started with --virtual[=SCENARIO] (always shown as VIRTUAL). The port
// comes from "LptNum.dat" in the user folder, or from --port lpt:N for this
// run; F6 ("Get connection") asks for the port and connects again.
// Everything above the driver is the USB program's.
#include <QApplication>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <string>
#include <vector>

#include "buffer/FileDialogs.h"
#include "driver/lpt/SetIOPortModel.h"
#include "driver/ui/CSetIOPort.h"
#include "engine/Folders.h"
#include "engine/GroupClasses.h"
#include "engine/SystemState.h"
#include "platform/Messages.h"
#include "shell/LptSession.h"
#include "shell/MenuModel.h"
#include "shell/Startup.h"
#include "shell/VersionText.h"
#include "shell/ui/CMainFrame.h"
#include "shell/ui/CWVX8GUXApp.h"
#include "shell/ui/QtUi.h"
#include "shell/ui/QuitOnSignal.h"

namespace {

constexpr const char* kHelp =
    "wvx8gx - the Vextor-8GX control program (window, parallel port)\n"
    "Usage: wvx8gx [OPTIONS]\n"
    "\n"
    "Chooses a device from the library, loads data files into the buffer and runs the device\n"
    "operations on the eight programming modules of a Vextor-8GX connected to a PC parallel\n"
    "port (Linux ppdev: /dev/parportN, the group lp). The port is the one chosen with F6 and\n"
    "kept in LptNum.dat.\n"
    "\n"
    "Options:\n"
    "  --virtual[=SCENARIO]     use the virtual programmer on a virtual parallel port: the\n"
    "                           machines and chips of SCENARIO (a scenario file), without it one\n"
    "                           machine with empty sockets; the window says VIRTUAL\n"
    "  --port lpt:N             use LPT N (1-3) for this run, without saving the choice\n"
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
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  std::string error;
  if (!shell::TakeConnectionArguments(args, connection, error)) {
    std::cerr << "wvx8gx: " << error << "\n";
    return 2;
  }
  connection.parallelPort = true;  // this program knows no other way
  std::string deviceArg;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--device" && i + 1 < args.size()) {
      deviceArg = args[++i];
    } else if (a.rfind("--device=", 0) == 0) {
      deviceArg = a.substr(9);
    } else if (a == "--help" || a == "-h") {
      std::cout << kHelp;
      return 0;
    } else if (a == "--version") {
      const std::string qt = std::string(qVersion()) + " (built with " + QT_VERSION_STR + ")";
      std::cout << shell::VersionText("wvx8gx", shell::ChooseProgramFolder(argv[0]), qt);
      return 0;
    }
  }

  QApplication app(argc, argv);
  engine::SetProgramFolder(shell::FindProgramFolder(argv[0]));
  SetDialogProgramFolder(engine::ProgramFolder());
  engine::ChooseUserFolder();
  ResetSystemState();
  RegisterBuiltGroupClasses();

  QtUi ui(engine::UserFolder());
  platform::ScopedUi installed(ui);
  ui.Log().GuardAgainstLoss();

  std::unique_ptr<lpt::PortBackend> backend = shell::MakePortBackend(connection, error);
  if (!backend) {
    std::cerr << "wvx8gx: " << error << "\n";
    return 2;
  }
  MenuModel menu;
  menu.RebuildMenu(false, 0, false);
  const QString settings = QString::fromStdString(engine::InUserFolder("wvx8gx.ini").string());
  CMainFrame frame(menu, ui.Log(), ui.Panel(), settings);
  ui.SetMainFrame(&frame);

  // The driver, installed as g_Driver while the window runs; it reads the
  // port choice and opens the port before the state is restored.
  shell::LptSession session(std::move(backend), connection.isVirtual, engine::UserFolder(), connection.lptNumber,
                            true);
  CWVX8GUXApp program(ui, menu, frame, connection.isVirtual);
  QuitOnSignals([&frame] { frame.close(); });
  program.connect = [&session] {
    session.Connect();
    return session.Serial();
  };
  program.choosePort = [&session, &frame] {
    if (!session.Driver().plugInsReady()) {
      LogMessage(3, "VXKP Driver Error!!Please call the programmer vendor!!");
      if (!session.Driver().portProblem().empty()) LogMessage(3, "%s", session.Driver().portProblem().c_str());
      return false;
    }
    lpt::SetIOPortModel model(session.Choice());
    CSetIOPort dialog(model, &frame);
    if (dialog.exec() != QDialog::Accepted) return false;
    session.SetChoice(model.choice());
    return true;
  };

  frame.RebuildMenu();
  frame.ShowFirstTime();
  program.GetConnection();
  program.LoadState();
  if (!deviceArg.empty()) program.SelectDevice(deviceArg);

  const int rc = app.exec();
  ui.SetMainFrame(nullptr);
  return rc;
}
