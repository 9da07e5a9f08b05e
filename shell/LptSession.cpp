/*
 * Builds the parallel-port session and picks which session kind to open. The constructor installs
 * its driver as g_Driver, reads the saved port choice, lets a command-line port override it and
 * starts the driver. Connect runs the start-up connection and records the result in g_SystemState.
 * The destructor shuts the driver down, saves the choice when it should, and clears g_Driver.
 */
#include "shell/LptSession.h"

#include "driver/DriverGlobals.h"
#include "driver/ModelCode.h"
#include "driver/lpt/LptStartup.h"
#include "driver/lpt/PpdevBackend.h"
#include "driver/lpt/VirtualPortBackend.h"
#include "engine/SystemState.h"
#include "platform/Messages.h"

namespace shell {

LptSession::LptSession(std::unique_ptr<lpt::PortBackend> backend, bool isVirtual, std::filesystem::path userFolder,
                       int lptNumber, bool askRetry)
    : m_Driver(std::move(backend)), m_Virtual(isVirtual), m_ChoiceFile(userFolder / lpt::kPortChoiceFile),
      m_AskRetry(askRetry) {
  g_Driver = &m_Driver;
  lpt::ReadPortChoice(m_ChoiceFile, m_Choice);
  // A port number on the command line wins over the file: for example, 2 gives lptIndex 1 with
  // fixedPort set. The choice is then not written back, so the saved file keeps its own port
  // unless SetChoice later sets the flag again.
  if (lptNumber >= 1 && lptNumber <= 3) {
    m_Choice.lptIndex = lptNumber - 1;
    m_Choice.fixedPort = 1;
    m_SaveChoice = false;
  }
  m_Driver.Startup();
}

LptSession::~LptSession() {
  m_Driver.Shutdown();
  if (m_SaveChoice && !lpt::WritePortChoice(m_ChoiceFile, m_Choice))
    LogMessage(3, "Cannot write %s", m_ChoiceFile.string().c_str());
  // g_Driver is cleared only while it still points at this driver, so a driver installed after
  // this one stays in place.
  if (g_Driver == &m_Driver) g_Driver = nullptr;
}

int LptSession::Connect() {
  if (m_Virtual) LogMessage(3, "%s", kVirtualLogLine);
  int code = 0;
  // The serial is emptied first, so every path that does not reach the connected model leaves it
  // empty.
  m_Serial.clear();
  if (m_Driver.plugInsReady()) {
    const LptConnection c = LptStartupConnection(m_Driver, m_Choice, m_AskRetry);
    code = c.code;
    // The machine ID is kept only when the code is the connected-model code.
    if (code == static_cast<int>(kConnectedModel)) m_Serial = c.machineId;
  } else {
    LogMessage(5, "%s not found !", ProgrammerModelName().c_str());
    if (!m_Driver.portProblem().empty()) LogMessage(5, "%s", m_Driver.portProblem().c_str());
  }
  // When the plug-ins are not ready, the stored state and the returned code stay 0.
  g_SystemState.ConnectionState = code;
  return code;
}

std::unique_ptr<lpt::PortBackend> MakePortBackend(const ConnectionChoice& choice, std::string& error) {
  // A real port needs no scenario, so `error` is left untouched.
  if (!choice.isVirtual) return std::make_unique<lpt::PpdevBackend>();
  emu::Scenario scenario;
  if (!LoadChosenScenario(choice, scenario, error)) return nullptr;
  return lpt::VirtualPortBackend::fromScenario(scenario);
}

std::unique_ptr<ProgrammerSession> OpenSession(const ConnectionChoice& choice, const std::filesystem::path& userFolder,
                                               bool askRetry, std::string& error) {
  // The parallel-port flag picks the LPT session; every other choice gets a USB DriverSession.
  if (choice.parallelPort) {
    auto backend = MakePortBackend(choice, error);
    if (!backend) return nullptr;
    return std::make_unique<LptSession>(std::move(backend), choice.isVirtual, userFolder, choice.lptNumber, askRetry);
  }
  auto backend = MakeUsbBackend(choice, error);
  if (!backend) return nullptr;
  return std::make_unique<DriverSession>(std::move(backend), choice.isVirtual);
}

}  // namespace shell
