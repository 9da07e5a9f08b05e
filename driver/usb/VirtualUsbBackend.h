#pragma once
// The virtual backend: the emulated bridges of a virtual USB bus stand
// where the physical devices would be. Waits pass at once (the bridge set-up
// delays count on a virtual clock).
#include <memory>
#include <vector>

#include "driver/usb/UsbBackend.h"
#include "emulator/Scenario.h"
#include "emulator/fx2/VirtualUsbBus.h"

namespace usb {

class VirtualUsbBackend : public UsbBackend {
 public:
  explicit VirtualUsbBackend(emu::VirtualUsbBus& bus) : bus_(bus) {}
  ~VirtualUsbBackend() override { close(); }

  // A backend that owns its virtual bus: one high-speed bridge in front of
  // each machine of the scenario, in the scenario's order.
  static std::unique_ptr<VirtualUsbBackend> fromScenario(const emu::Scenario& scenario);
  emu::VirtualUsbBus& usbBus() { return bus_; }
  // The machines built by fromScenario (empty otherwise).
  const std::vector<std::unique_ptr<emu::VirtualProgrammer>>& machines() const { return machines_; }

  bool isVirtual() const override { return true; }

  int deviceCount() override { return static_cast<int>(bus_.attached().size()); }
  bool descriptorAt(int index, DeviceDescriptor& out) override;
  bool open(int index) override;
  bool isOpen() const override { return device_ != nullptr; }
  void close() override;
  bool deviceDescriptor(DeviceDescriptor& out) override;
  bool setAltSetting(std::uint8_t alt) override;
  int altSetting() override;
  std::vector<Endpoint> endpoints() override;
  bool vendorRequest(std::uint8_t request, std::uint16_t value, std::uint16_t index,
                     std::span<const std::uint8_t> data) override;
  bool bulkOut(std::uint8_t endpoint, std::span<const std::uint8_t> data, unsigned timeoutMs) override;
  bool bulkIn(std::uint8_t endpoint, std::span<std::uint8_t> data, unsigned timeoutMs) override;
  bool resetEndpoint(std::uint8_t) override { return device_ && device_->present(); }
  std::uint32_t driverVersion() override { return 0x01000000; }  // the virtual bus's own "driver" 1.00.00.00
  std::string describeNoMachine() override;
  void sleepMs(std::uint32_t ms) override { virtualMs_ += ms; }

  std::uint64_t virtualMs() const { return virtualMs_; }

 private:
  bool gone();  // the open device went away: the call fails as a vanished device would

  std::unique_ptr<emu::VirtualUsbBus> ownBus_;
  std::vector<std::unique_ptr<emu::VirtualProgrammer>> machines_;
  emu::VirtualUsbBus& bus_;
  emu::Fx2Bridge* device_ = nullptr;
  std::uint64_t virtualMs_ = 0;
};

}  // namespace usb
