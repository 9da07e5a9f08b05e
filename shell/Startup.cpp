/*
 * Settles start-up matters shared by every front end: where the program folder is, which
 * connection the command line asked for, which USB backend serves it, and the driver object for
 * the run. The folder search tries the environment variable, then beside the executable, then the
 * build tree, then the install prefix, accepting a folder only when it holds the device library
 * file. TakeConnectionArguments fills a ConnectionChoice first. MakeUsbBackend reads it and loads
 * a scenario only for the virtual programmer. DriverSession wraps the backend and publishes its
 * driver through g_Driver until it is destroyed.
 */
#include "shell/Startup.h"

#include <cstdlib>

#include "driver/DriverGlobals.h"
#include "driver/usb/LibUsbBackend.h"
#include "driver/usb/UsbStartup.h"
#include "driver/usb/VirtualUsbBackend.h"
#include "emulator/Scenario.h"
#include "engine/Folders.h"
#include "engine/SystemState.h"
#include "platform/Messages.h"

namespace shell {

namespace fs = std::filesystem;

ProgramFolderChoice LocateProgramFolder(const fs::path& executable, const char* environment) {
  // An empty variable counts as unset; a set value is taken without checking it for the library
  // file.
  if (environment && *environment) return {environment, ProgramFolderOrigin::Environment};
  const fs::path dir = executable.parent_path();
  std::error_code ec;
  // Errors are caught in ec, so a missing or unreadable folder simply counts as not holding the
  // library.
  auto holdsLibrary = [&ec](const fs::path& folder) { return fs::is_regular_file(folder / "dev8gux.rez", ec); };
  if (holdsLibrary(dir)) return {dir, ProgramFolderOrigin::BesideExecutable};
  // In the build tree the executables sit in apps/<name>/ and the library
  // and data files in programdir/.
  const fs::path built = dir / ".." / ".." / "programdir";
  // For example, /x/build/apps/wvx8gux/ leads to /x/build/programdir, with the ".." parts resolved
  // away.
  if (holdsLibrary(built)) return {fs::weakly_canonical(built, ec), ProgramFolderOrigin::BuildTree};
  // Installed: <prefix>/bin/<name> with the data in <prefix>/share/vextor8gx.
  if (dir.filename() == kInstalledBinFolder) {
    const fs::path installed = dir.parent_path() / kInstalledProgramFolder;
    if (holdsLibrary(installed)) return {installed, ProgramFolderOrigin::Installed};
  }
  // Falls back to the executable's folder so callers still get a path; the origin tells them the
  // library was not found.
  return {dir, ProgramFolderOrigin::NotFound};
}

ProgramFolderChoice ChooseProgramFolder(const char* argv0) {
  std::error_code ec;
  // The link names the real executable even when it was started through PATH or a symlink; where
  // it cannot be read, argv0 is made absolute against the current directory.
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) exe = fs::absolute(argv0 ? argv0 : "", ec);
  return LocateProgramFolder(exe, std::getenv("VX8_PROGRAM_DIR"));
}

fs::path FindProgramFolder(const char* argv0) { return ChooseProgramFolder(argv0).folder; }

const char* OriginText(ProgramFolderOrigin origin) {
  switch (origin) {
    case ProgramFolderOrigin::Environment: return "from $VX8_PROGRAM_DIR";
    case ProgramFolderOrigin::BesideExecutable: return "beside the executable";
    case ProgramFolderOrigin::BuildTree: return "build tree";
    case ProgramFolderOrigin::Installed: return "installed";
    case ProgramFolderOrigin::NotFound: return "no device library found";
  }
  return "";
}

bool ParseVirtualArgument(const std::string& argument, ConnectionChoice& choice) {
  if (argument == "--virtual") {
    choice.isVirtual = true;
    return true;
  }
  // rfind at position 0 only tests the prefix. The 10 characters of "--virtual=" are cut off, so
  // "--virtual=a.scn" gives "a.scn" and a bare "--virtual=" gives an empty name, meaning the
  // default scenario.
  if (argument.rfind("--virtual=", 0) == 0) {
    choice.isVirtual = true;
    choice.scenarioFile = argument.substr(10);
    return true;
  }
  return false;
}

bool TakeConnectionArguments(std::vector<std::string>& args, ConnectionChoice& choice, std::string& error) {
  std::vector<std::string> rest;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Virtual options are consumed before --port is looked at, so they never reach the leftover
    // list.
    if (ParseVirtualArgument(a, choice)) continue;
    if (a == "--virtual-lpt" || a.rfind("--virtual-lpt=", 0) == 0) {
      choice.isVirtual = true;
      choice.parallelPort = true;
      // "--virtual-lpt" alone is 13 characters, so any longer argument matched the "=" prefix and
      // its scenario name starts at index 14.
      if (a.size() > 13) choice.scenarioFile = a.substr(14);
      continue;
    }
    std::string port;
    // A trailing "--port" with no value after it falls through to the leftover list as an ordinary
    // argument.
    if (a == "--port" && i + 1 < args.size()) {
      port = args[++i];
    } else if (a.rfind("--port=", 0) == 0) {
      port = a.substr(7);
    } else {
      rest.push_back(a);
      continue;
    }
    if (port == "usb") {
      choice.parallelPort = false;
    } else if (port == "lpt") {
      choice.parallelPort = true;
      choice.lptNumber = 0;
    } else if (port.size() == 5 && port.rfind("lpt:", 0) == 0 && port[4] >= '1' && port[4] <= '3') {
      choice.parallelPort = true;
      choice.lptNumber = port[4] - '0';
    } else {
      // On this early return args is left as it was, because the leftover list is only moved in at
      // the end.
      error = "--port wants usb, lpt or lpt:N with N from 1 to 3 (LPT1 is /dev/parport0), not " + port;
      return false;
    }
  }
  // Arguments not handled here keep their command-line order for the caller's own parsing.
  args = std::move(rest);
  return true;
}

bool LoadChosenScenario(const ConnectionChoice& choice, emu::Scenario& scenario, std::string& error) {
  scenario = emu::defaultScenario();
  if (choice.scenarioFile.empty()) return true;
  std::error_code ec;
  if (!fs::is_regular_file(choice.scenarioFile, ec)) {
    error = "no scenario file " + choice.scenarioFile;
    return false;
  }
  std::string why;
  if (!emu::loadScenarioFile(choice.scenarioFile, scenario, why)) {
    error = choice.scenarioFile + ": " + why;
    return false;
  }
  // A file that loads without error but defines no machine is refused too.
  if (scenario.machines.empty()) {
    error = choice.scenarioFile + ": no machine";
    return false;
  }
  return true;
}

std::unique_ptr<usb::UsbBackend> MakeUsbBackend(const ConnectionChoice& choice, std::string& error) {
  if (!choice.isVirtual) return std::make_unique<usb::LibUsbBackend>();
  emu::Scenario scenario;
  if (!LoadChosenScenario(choice, scenario, error)) return nullptr;
  return usb::VirtualUsbBackend::fromScenario(scenario);
}

DriverSession::DriverSession(std::unique_ptr<usb::UsbBackend> backend, bool isVirtual)
    : m_Driver(std::move(backend)), m_Virtual(isVirtual) {
  m_Driver.SetProgramFolder(engine::ProgramFolder());
  m_Driver.SetUserFolder(engine::UserFolder());
  g_Driver = &m_Driver;
}

DriverSession::~DriverSession() {
  // The machine is handed back in an orderly way (release packets, the
  // bridge back to its idle setting) whenever the program ends through its
  // own exit path, signals included.
  if (m_Driver.machineSelected()) m_Driver.Release();
  // The global is cleared only if it still points here, so a session that has since replaced it is
  // left alone.
  if (g_Driver == &m_Driver) g_Driver = nullptr;
}

int DriverSession::Connect() {
  if (m_Virtual) LogMessage(3, "%s", kVirtualLogLine);
  const int code = UsbStartupConnection(m_Driver);
  g_SystemState.ConnectionState = code;
  // The serial is read only for code 6; any other code leaves it empty.
  m_Serial = code == 6 ? m_Driver.machineId() : std::string();
  return code;
}

}  // namespace shell
