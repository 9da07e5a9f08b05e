/*
 * Builds a complete simulated bench from scenario text. It parses the scenario, makes a virtual
 * parallel-port or USB backend from it, wraps that backend in the real driver, installs the driver
 * as g_Driver and runs the real start-up connection. Any failure ends construction early, with a
 * reason in m_Error. Once the rig is built, FindDevice and SelectDevice look a device up in the
 * main list and create its group. The destructor then tears down the group, the globals and the
 * drivers, in that order.
 */
#include "tests/support/VirtualRig.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "driver/DriverGlobals.h"
#include "driver/lpt/LptStartup.h"
#include "driver/lpt/VirtualPortBackend.h"
#include "driver/usb/UsbStartup.h"
#include "driver/usb/VirtualUsbBackend.h"
#include "emulator/Scenario.h"
#include "emulator/fx2/VirtualUsbBus.h"
#include "engine/Folders.h"
#include "engine/GroupClasses.h"
#include "engine/GroupFactory.h"
#include "engine/SystemState.h"
#include "library/TDevPool.h"
#include "library/TDevice.h"
#include "library/TFamilyFile.h"
#include "library/TVendor.h"
#include "runtime/RuntimeStreams.h"

namespace testsupport {

VirtualRig::VirtualRig(std::string_view scenarioText, RigTransport transport) {
  const char* program = std::getenv("VX8_PROGRAM_DIR");
  // The program folder comes from VX8_PROGRAM_DIR, falling back to the current folder, and the
  // system state is reset before anything else uses it.
  engine::SetProgramFolder(program ? program : ".");
  ResetSystemState();
  emu::Scenario scenario;
  // On failure, parseScenario writes its own reason into m_Error.
  if (!emu::parseScenario(std::string(scenarioText), scenario, m_Error)) return;
  if (transport == RigTransport::ParallelPort) {
    auto backend = lpt::VirtualPortBackend::fromScenario(scenario);
    // A reference to the backend is taken before the backend is moved into the driver, so its
    // machines and ports stay reachable afterwards.
    lpt::VirtualPortBackend& raw = *backend;
    m_Lpt = std::make_unique<CDrvLPT>(std::move(backend));
    if (raw.machines().empty()) {
      m_Error = "the scenario has no machine";
      return;
    }
    m_Machine = raw.machines().front().get();
    m_Port = raw.port(lpt::kLptBases[0]);
    // The driver is installed as g_Driver before Startup and the connection run.
    g_Driver = m_Lpt.get();
    m_Lpt->Startup();
    lpt::PortChoice choice;
    choice.fixedPort = 1;
    // The rig counts as connected only when the plug-ins are ready and the start-up connection on
    // fixed port 1 returns code 6. ConnectionState then records 6 or 0 to match.
    m_Connected = m_Lpt->plugInsReady() && LptStartupConnection(*m_Lpt, choice, false).code == 6;
    g_SystemState.ConnectionState = m_Connected ? 6 : 0;
    if (!m_Connected) m_Error = "the start-up connection over the parallel port failed";
    return;
  }
  auto backend = usb::VirtualUsbBackend::fromScenario(scenario);
  usb::VirtualUsbBackend& raw = *backend;
  m_Driver = std::make_unique<CDrvUSB>(std::move(backend));
  if (raw.machines().empty()) {
    m_Error = "the scenario has no machine";
    return;
  }
  m_Machine = raw.machines().front().get();
  // The bridge is the first device attached to the virtual USB bus.
  m_Bridge = raw.usbBus().attached().front();
  m_Driver->SetProgramFolder(engine::ProgramFolder());
  // A user folder of its own: the connection lock there serialises
  // programs on one machine, and tests run side by side.
  char folder[] = "/tmp/vx8-rig-XXXXXX";
  // If mkdtemp fails, the program folder is used as the user folder instead, and nothing is
  // removed later.
  if (::mkdtemp(folder)) m_UserFolder = folder;
  m_Driver->SetUserFolder(m_UserFolder.empty() ? engine::ProgramFolder() : m_UserFolder);
  g_Driver = m_Driver.get();
  m_Connected = UsbStartupConnection(*m_Driver) == 6;
  g_SystemState.ConnectionState = m_Connected ? 6 : 0;
  if (!m_Connected) m_Error = "the start-up connection failed";
}

VirtualRig::~VirtualRig() {
  // The group is destroyed while g_Driver still points at this rig's driver.
  DestroyCurrentGroup();
  // g_Driver is cleared only if it still points at one of this rig's drivers, so any other driver
  // installed since then is left alone.
  if (g_Driver == m_Driver.get() || (m_Lpt && g_Driver == m_Lpt.get())) g_Driver = nullptr;
  ResetSystemState();  // clears the transfer time-out too
  m_Driver.reset();
  m_Lpt.reset();
  std::error_code ec;
  if (!m_UserFolder.empty()) std::filesystem::remove_all(m_UserFolder, ec);
}

emu::VirtualProgrammer& VirtualRig::machine() { return *m_Machine; }

std::optional<DeviceSelection> VirtualRig::FindDevice(std::string_view vendor, std::string_view name) {
  registerRuntimeStreams();
  TMainList list = openMainList(engine::InProgramFolder(kMainListName));
  for (int v = 0; v < list.vendors->count(); ++v) {
    TVendor& row = *list.vendors->vendorAt(v);
    if (row.name != vendor) continue;
    // Devices are loaded only for a vendor whose name matches exactly. The result of findByName is
    // checked against the name again, and the first vendor holding a device of exactly that name
    // wins.
    row.loadDevices(*list.file);
    if (!row.pool) continue;
    std::unique_ptr<TDevice> d = row.pool->findByName(name);
    if (!d || d->name != name) continue;
    return MakeDeviceSelection(row.name, *d);
  }
  return std::nullopt;
}

bool VirtualRig::SelectDevice(std::string_view vendor, std::string_view name) {
  RegisterBuiltGroupClasses();
  const auto device = FindDevice(vendor, name);
  // Group classes are registered before the search. The result is false when no device matches or
  // when CreateGroup fails.
  return device && CreateGroup(*device);
}

}  // namespace testsupport
