#pragma once
// The narrow interface both bridge controllers sit on. One device is open at
// a time (as with the bridge vendor's client objects); descriptors of other
// devices can be read without opening them. The real implementation wraps
// libusb-1.0, the virtual one the emulated bridge.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/Clock.h"

namespace usb {

// The programmer's bridge.
inline constexpr std::uint16_t kVendorId = 0x11B5;
inline constexpr std::uint16_t kProductId = 0x2005;

struct DeviceDescriptor {
  std::uint16_t vendorId = 0;
  std::uint16_t productId = 0;
  std::uint16_t release = 0;
  std::uint8_t raw[18] = {};
};

struct Endpoint {
  std::uint8_t address = 0;  // bit 7 set = IN
  std::uint16_t maxPacketSize = 0;
};

// Why the last call failed, so the transport can tell the operator what to do.
enum class UsbError { None, NoDevice, Access, Busy, Timeout, Pipe, NotSupported, Other };

class UsbBackend {
 public:
  virtual ~UsbBackend() = default;

  // Devices visible now; indices run from 0 to count-1 in enumeration order.
  virtual int deviceCount() = 0;
  // The device descriptor of device `index` without opening it.
  virtual bool descriptorAt(int index, DeviceDescriptor& out) = 0;

  // Opens device `index` (closing any open one) and claims interface 0.
  // Fails with Busy when another program holds it.
  virtual bool open(int index) = 0;
  virtual bool isOpen() const = 0;
  virtual void close() = 0;
  virtual bool deviceDescriptor(DeviceDescriptor& out) = 0;

  // Interface 0's alternate setting; altSetting() gives -1 on error.
  virtual bool setAltSetting(std::uint8_t alt) = 0;
  virtual int altSetting() = 0;
  // The endpoints of interface 0 at the current alternate setting, in
  // descriptor order.
  virtual std::vector<Endpoint> endpoints() = 0;

  // Vendor request, type vendor, recipient device, direction out.
  virtual bool vendorRequest(std::uint8_t request, std::uint16_t value, std::uint16_t index,
                             std::span<const std::uint8_t> data) = 0;
  // Bulk transfers of exactly data.size() bytes.
  virtual bool bulkOut(std::uint8_t endpoint, std::span<const std::uint8_t> data, unsigned timeoutMs) = 0;
  virtual bool bulkIn(std::uint8_t endpoint, std::span<std::uint8_t> data, unsigned timeoutMs) = 0;
  virtual bool resetEndpoint(std::uint8_t endpoint) = 0;

  // The USB stack's version, most significant byte first (major, minor,
  // micro, nano).
  virtual std::uint32_t driverVersion() = 0;

  // True for the emulated bridges of the virtual programmer.
  virtual bool isVirtual() const { return false; }

  // Why no machine was found, in words for the operator ("" when there is
  // nothing to add to "not found").
  virtual std::string describeNoMachine() { return {}; }

  // The bridge's set-up waits; the virtual backend lets them pass at once.
  virtual void sleepMs(std::uint32_t ms) { platform::sleepMs(ms); }

  UsbError lastError() const { return lastError_; }
  const std::string& lastErrorText() const { return lastErrorText_; }

 protected:
  void setError(UsbError e, std::string text = {}) {
    lastError_ = e;
    lastErrorText_ = std::move(text);
  }
  void clearError() { setError(UsbError::None); }

 private:
  UsbError lastError_ = UsbError::None;
  std::string lastErrorText_;
};

}  // namespace usb
