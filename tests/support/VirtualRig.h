#pragma once
// A programmer for whole-stack tests: the first machine of a scenario behind
// the virtual USB bridge, a CDrvUSB connected to it through the start-up
// connection, installed as g_Driver; the program folder is the build's
// (library files, module logic image, bridge firmware).
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "driver/lpt/CDrvLPT.h"
#include "driver/usb/CDrvUSB.h"
#include "emulator/lpt/VirtualParallelPort.h"
#include "emulator/VirtualProgrammer.h"
#include "emulator/fx2/Fx2Bridge.h"
#include "engine/DeviceSelection.h"

namespace testsupport {

// How the rig reaches the machine: the virtual USB bridge, or the virtual
// parallel port (the machine on LPT1, CDrvLPT with its in-process plug-ins).
enum class RigTransport { Usb, ParallelPort };

class VirtualRig {
 public:
  // The scenario text as a scenario file holds it; a bad scenario or a
  // failed connection leaves connected() false with the reason in error().
  explicit VirtualRig(std::string_view scenarioText, RigTransport transport = RigTransport::Usb);
  ~VirtualRig();
  VirtualRig(const VirtualRig&) = delete;
  VirtualRig& operator=(const VirtualRig&) = delete;

  bool connected() const { return m_Connected; }
  const std::string& error() const { return m_Error; }
  emu::VirtualProgrammer& machine();
  CDrvUSB& driver() { return *m_Driver; }  // USB rigs
  CDrvLPT& lptDriver() { return *m_Lpt; }  // parallel-port rigs
  // The virtual bridge in front of the machine (traffic counters, link drops; USB rigs).
  emu::Fx2Bridge& bridge() { return *m_Bridge; }
  // The virtual parallel port the machine hangs on (parallel-port rigs).
  emu::VirtualParallelPort& port() { return *m_Port; }

  // The device "VENDOR" / "NAME" of the main device list, as the device
  // selection hands it to the group factory; nothing when it is not listed.
  static std::optional<DeviceSelection> FindDevice(std::string_view vendor, std::string_view name);
  // Registers the group classes and builds the group for the device into
  // g_CurrentGroup; false when the device is unknown or no group was built.
  bool SelectDevice(std::string_view vendor, std::string_view name);

 private:
  std::unique_ptr<CDrvUSB> m_Driver;
  std::unique_ptr<CDrvLPT> m_Lpt;
  emu::VirtualParallelPort* m_Port = nullptr;
  emu::VirtualProgrammer* m_Machine = nullptr;
  emu::Fx2Bridge* m_Bridge = nullptr;
  bool m_Connected = false;
  std::string m_Error;
  std::filesystem::path m_UserFolder;
};

}  // namespace testsupport
