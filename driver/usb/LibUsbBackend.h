#pragma once
// The real backend: libusb-1.0. Devices are those of the programmer's
// vendor, in bus order. Errors become failures with a reason; the first
// failure of each kind also leaves a log line telling the operator what to
// do.
#include <string>
#include <vector>

#include "driver/usb/UsbBackend.h"

struct libusb_context;
struct libusb_device;
struct libusb_device_handle;

namespace usb {

// The libusb the program runs with, "1.0.26.11724" (run-time version).
std::string LibUsbVersionText();

class LibUsbBackend : public UsbBackend {
 public:
  LibUsbBackend();
  ~LibUsbBackend() override;
  LibUsbBackend(const LibUsbBackend&) = delete;
  LibUsbBackend& operator=(const LibUsbBackend&) = delete;

  // False when libusb could not start (no USB on this system).
  bool available() const { return ctx_ != nullptr; }

  int deviceCount() override;
  bool descriptorAt(int index, DeviceDescriptor& out) override;
  bool open(int index) override;
  bool isOpen() const override { return handle_ != nullptr; }
  void close() override;
  bool deviceDescriptor(DeviceDescriptor& out) override;
  bool setAltSetting(std::uint8_t alt) override;
  int altSetting() override;
  std::vector<Endpoint> endpoints() override;
  bool vendorRequest(std::uint8_t request, std::uint16_t value, std::uint16_t index,
                     std::span<const std::uint8_t> data) override;
  bool bulkOut(std::uint8_t endpoint, std::span<const std::uint8_t> data, unsigned timeoutMs) override;
  bool bulkIn(std::uint8_t endpoint, std::span<std::uint8_t> data, unsigned timeoutMs) override;
  bool resetEndpoint(std::uint8_t endpoint) override;
  std::uint32_t driverVersion() override;

  // Why no machine was found, in words for the operator.
  std::string describeNoMachine() override;

 private:
  void refresh();
  void freeList();
  bool fail(int libusbError, const char* what);

  libusb_context* ctx_ = nullptr;
  std::string initError_;
  std::vector<libusb_device*> devices_;
  libusb_device_handle* handle_ = nullptr;
  int openIndex_ = -1;
  UsbError reported_ = UsbError::None;  // the last kind of error logged
  bool accessDenied_ = false;           // since the last successful open
};

}  // namespace usb
