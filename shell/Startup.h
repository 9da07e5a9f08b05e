#pragma once
// What every front end does the same way at start-up, without Qt: find the
// program folder, choose the USB backend (the real bus or the virtual
// programmer of a scenario) and hold the one driver object while the
// program runs.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "driver/usb/CDrvUSB.h"
#include "driver/usb/UsbBackend.h"
#include "emulator/Scenario.h"
#include "shell/ProgrammerSession.h"

namespace shell {

// Every front end marks the virtual programmer in its log with this line.
inline constexpr const char* kVirtualLogLine = "VIRTUAL programmer: no hardware is used";

// Where the program folder was found.
enum class ProgramFolderOrigin {
  Environment,       // $VX8_PROGRAM_DIR
  BesideExecutable,  // the library sits beside the executable
  BuildTree,         // build/apps/<name>/<name> -> build/programdir
  Installed,         // <prefix>/bin/<name> -> <prefix>/share/vextor8gx (FHS)
  NotFound,          // no library anywhere: the executable's folder
};

struct ProgramFolderChoice {
  std::filesystem::path folder;
  ProgramFolderOrigin origin = ProgramFolderOrigin::NotFound;
};

// The program folder's place below the installation prefix, and the
// executables' (the same names the install rules use).
inline constexpr const char* kInstalledProgramFolder = "share/vextor8gx";
inline constexpr const char* kInstalledBinFolder = "bin";

// The program folder for an executable at `executable`: `environment`
// ($VX8_PROGRAM_DIR) when set and not empty; else the first of the
// executable's own folder, the build tree's programdir/ two levels up and
// the installed <prefix>/share/vextor8gx that holds the device library; else
// the executable's folder (the library is then reported missing).
ProgramFolderChoice LocateProgramFolder(const std::filesystem::path& executable, const char* environment);

// The running program's choice (the executable from /proc/self/exe, else
// argv0).
ProgramFolderChoice ChooseProgramFolder(const char* argv0);
std::filesystem::path FindProgramFolder(const char* argv0);

// "installed", "build tree", ...: how --version names the origin.
const char* OriginText(ProgramFolderOrigin origin);

// What the command line asked to connect to.
struct ConnectionChoice {
  bool isVirtual = false;
  std::string scenarioFile;  // empty: the default scenario (empty sockets)
  bool parallelPort = false; // the parallel port instead of USB
  int lptNumber = 0;         // 1-3: that LPT only; 0: the saved choice ("LptNum.dat")
};

// Reads "--virtual" and "--virtual=SCENARIO"; false for any other argument.
bool ParseVirtualArgument(const std::string& argument, ConnectionChoice& choice);

// Takes the connection arguments out of `args` (in command-line order):
// --virtual[=SCENARIO], --virtual-lpt[=SCENARIO] (the virtual programmer on
// a virtual parallel port), --port usb | lpt | lpt:N (also --port=...).
// False with `error` set for a --port value it does not know.
bool TakeConnectionArguments(std::vector<std::string>& args, ConnectionChoice& choice, std::string& error);

// The scenario the choice names (the default one when it names none); false
// with `error` set when it cannot be read.
bool LoadChosenScenario(const ConnectionChoice& choice, emu::Scenario& scenario, std::string& error);

// libusb for real hardware, or the virtual programmer built from the
// scenario. Null with `error` set when the scenario cannot be read.
std::unique_ptr<usb::UsbBackend> MakeUsbBackend(const ConnectionChoice& choice, std::string& error);

// The one driver object: created over the backend, given the program and
// user folders (bridge firmware records, connection lock file) and
// installed as g_Driver for its lifetime.
class DriverSession : public ProgrammerSession {
 public:
  DriverSession(std::unique_ptr<usb::UsbBackend> backend, bool isVirtual);
  ~DriverSession() override;
  DriverSession(const DriverSession&) = delete;
  DriverSession& operator=(const DriverSession&) = delete;

  CDrvUSB& Driver() { return m_Driver; }
  CDrvBase& Base() override { return m_Driver; }
  bool IsVirtual() const override { return m_Virtual; }

  // Get connection: logs the virtual mark first when virtual, connects,
  // stores the connection state in g_SystemState and returns the model code
  // (6 = connected).
  int Connect() override;
  // The connected machine's ID text (empty when none answered).
  const std::string& Serial() const override { return m_Serial; }

 private:
  CDrvUSB m_Driver;
  bool m_Virtual;
  std::string m_Serial;
};

}  // namespace shell
