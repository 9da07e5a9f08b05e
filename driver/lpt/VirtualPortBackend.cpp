/*
 * Stands emulated ports in for the PC's ports. fromScenario builds one virtual programmer per
 * scenario machine, wires each to its own port and maps the ports to the LPT bases in order.
 * claim() picks a port by base, and read() and write() forward to it while counting, and
 * optionally recording, every transfer.
 */
#include "driver/lpt/VirtualPortBackend.h"

#include "platform/Format.h"

namespace lpt {

bool IsCurrentFamily(const std::string& model) {
  // A model belongs to the older family when its name starts with one of these prefixes.
  for (const char* old : {"Vextor-1S", "Vextor-8S", "Vextor-1C"})
    if (model.rfind(old, 0) == 0) return false;
  return true;
}

std::unique_ptr<VirtualPortBackend> VirtualPortBackend::fromScenario(const emu::Scenario& scenario) {
  auto backend = std::make_unique<VirtualPortBackend>();
  // Only the first three machines are used; later ones get no port.
  for (std::size_t i = 0; i < scenario.machines.size() && i < 3; ++i) {
    const emu::MachineSetup& setup = scenario.machines[i];
    backend->machines_.push_back(emu::buildMachine(setup));
    auto port = std::make_unique<emu::VirtualParallelPort>(setup.portModes);
    port->attach(backend->machines_.back().get(), IsCurrentFamily(setup.identity.model));
    backend->addPort(kLptBases[i], *port);
    // ownPorts_ keeps the ports built here alive, while ports_ only points at them.
    backend->ownPorts_.push_back(std::move(port));
  }
  return backend;
}

emu::VirtualParallelPort* VirtualPortBackend::port(int base) const {
  auto it = ports_.find(base);
  return it == ports_.end() ? nullptr : it->second;
}

bool VirtualPortBackend::claim(int base) {
  // claimedBase_ is stored even when the claim fails, so portName names the base last asked for.
  claimed_ = port(base);
  claimedBase_ = base;
  if (!claimed_) {
    setError(PortError::NoPort, platform::formatMessage("no virtual parallel port at %Xh", base));
    return false;
  }
  clearError();
  return true;
}

bool VirtualPortBackend::write(std::uint16_t offset, std::uint8_t value) {
  // Transfers are counted even when nothing is claimed and the access fails.
  ++transferCount;
  const bool ok = claimed_ && claimed_->write(offset, value);
  if (recording) transfers.push_back({true, offset, value, ok});
  return ok;
}

bool VirtualPortBackend::read(std::uint16_t offset, std::uint8_t& value) {
  // With no port claimed the recorded read value stays 0xFF.
  value = 0xFF;
  ++transferCount;
  const bool ok = claimed_ && claimed_->read(offset, value);
  if (recording) transfers.push_back({false, offset, value, ok});
  return ok;
}

std::string VirtualPortBackend::portName() const {
  return platform::formatMessage("virtual parallel port %Xh", claimedBase_);
}

}  // namespace lpt
