/*
 * Serves the backend interface from an emulated USB bus. open() claims an Fx2Bridge with this
 * backend as owner, so a second backend on the same device gets Busy. Each per-device call first
 * asks gone(), which records NoDevice when nothing is open or the device has left the bus. A
 * refused transfer counts as Timeout while the device is present and NoDevice once it is gone.
 * Transfer timeouts are ignored.
 */
#include "driver/usb/VirtualUsbBackend.h"

#include <algorithm>
#include <cstring>

namespace usb {

// The bus keeps references to the machines, so both are moved into the backend, which keeps them
// alive as long as it uses bus_.
std::unique_ptr<VirtualUsbBackend> VirtualUsbBackend::fromScenario(const emu::Scenario& scenario) {
  auto bus = std::make_unique<emu::VirtualUsbBus>();
  std::vector<std::unique_ptr<emu::VirtualProgrammer>> machines;
  for (const emu::MachineSetup& setup : scenario.machines) {
    machines.push_back(emu::buildMachine(setup));
    bus->add(*machines.back());
  }
  auto backend = std::make_unique<VirtualUsbBackend>(*bus);
  backend->ownBus_ = std::move(bus);
  backend->machines_ = std::move(machines);
  return backend;
}

bool VirtualUsbBackend::descriptorAt(int index, DeviceDescriptor& out) {
  const auto devices = bus_.attached();
  if (index < 0 || index >= static_cast<int>(devices.size())) return false;
  const auto raw = devices[static_cast<std::size_t>(index)]->deviceDescriptor();
  out = {};
  std::memcpy(out.raw, raw.data(), raw.size());
  // Multi-byte fields are little-endian in the raw descriptor: bytes B5 11 at offsets 8 and 9 give
  // vendor 0x11B5.
  out.vendorId = static_cast<std::uint16_t>(raw[8] | (raw[9] << 8));
  out.productId = static_cast<std::uint16_t>(raw[10] | (raw[11] << 8));
  out.release = static_cast<std::uint16_t>(raw[12] | (raw[13] << 8));
  return true;
}

bool VirtualUsbBackend::open(int index) {
  // Closing first releases any earlier claim before a new device is claimed.
  close();
  const auto devices = bus_.attached();
  if (index < 0 || index >= static_cast<int>(devices.size())) {
    setError(UsbError::NoDevice);
    return false;
  }
  emu::Fx2Bridge* d = devices[static_cast<std::size_t>(index)];
  if (!d->claim(this)) {
    setError(UsbError::Busy, "in use by another program");
    return false;
  }
  device_ = d;
  clearError();
  return true;
}

void VirtualUsbBackend::close() {
  if (device_) device_->release(this);
  device_ = nullptr;
}

bool VirtualUsbBackend::gone() {
  // Also true when no device is open, so callers need no separate null check.
  if (device_ && device_->present()) return false;
  setError(UsbError::NoDevice, "the device went away");
  return true;
}

bool VirtualUsbBackend::deviceDescriptor(DeviceDescriptor& out) {
  if (gone()) return false;
  // The index is looked up again, because devices may have joined or left the bus since open().
  const auto devices = bus_.attached();
  const auto at = std::find(devices.begin(), devices.end(), device_);
  return descriptorAt(static_cast<int>(at - devices.begin()), out);
}

bool VirtualUsbBackend::setAltSetting(std::uint8_t alt) { return !gone() && device_->setInterface(alt); }

int VirtualUsbBackend::altSetting() { return gone() ? -1 : device_->altSetting(); }

std::vector<Endpoint> VirtualUsbBackend::endpoints() {
  std::vector<Endpoint> out;
  if (gone()) return out;
  for (const emu::UsbEndpoint& e : device_->endpoints()) out.push_back({e.address, e.maxPacketSize});
  return out;
}

bool VirtualUsbBackend::vendorRequest(std::uint8_t request, std::uint16_t value, std::uint16_t index,
                                      std::span<const std::uint8_t> data) {
  if (gone()) return false;
  if (device_->vendorOut(request, value, index, data)) return true;
  // A refusal from a device still on the bus is recorded as Pipe; one from a device that has left
  // is recorded as NoDevice.
  if (!device_->present()) setError(UsbError::NoDevice, "the device went away");
  else setError(UsbError::Pipe, "request refused");
  return false;
}

bool VirtualUsbBackend::bulkOut(std::uint8_t endpoint, std::span<const std::uint8_t> data, unsigned) {
  if (gone()) return false;
  if (device_->bulkOut(endpoint, data)) return true;
  setError(device_->present() ? UsbError::Timeout : UsbError::NoDevice, "bulk write");
  return false;
}

bool VirtualUsbBackend::bulkIn(std::uint8_t endpoint, std::span<std::uint8_t> data, unsigned) {
  if (gone()) return false;
  if (device_->bulkIn(endpoint, data)) return true;
  setError(device_->present() ? UsbError::Timeout : UsbError::NoDevice, "bulk read");
  return false;
}

std::string VirtualUsbBackend::describeNoMachine() {
  // An empty string when devices are attached means nothing is added to "not found".
  return bus_.attached().empty() ? "No VIRTUAL Vextor-8GX is on the virtual USB bus" : std::string();
}

}  // namespace usb
