#pragma once
#include "driver/usb/CUsb8GX.h"

namespace usb {

// The bridge through the vendor-library style of access: devices by index,
// endpoints by address (2 command out, 4 bulk data out, 8 response and bulk
// data in; 6 is recorded but not used).
class CUsb8GXCY : public CUsb8GX {
 public:
  using CUsb8GX::CUsb8GX;

  bool OpenIndex(int index) override;
  bool WriteCpuControl(std::uint8_t value) override;
  bool ConfigurePipes() override;
  void GetDriverVersion(std::uint32_t* out) override;
  bool ReadDriverVersion() override;
  bool ReadDeviceDescriptor() override;
  bool SendCommand() override;
  bool BulkWrite(const void* buf, int len) override;
  bool BulkRead(void* buf, int len) override;
  bool ReceiveResponse() override;
  bool IsAttached() override;
  bool IsProgrammerBridge() override;
  bool SetAltSetting(std::uint8_t alt) override;
  std::uint8_t GetAltSetting() override;
  void CloseDevice() override;

 private:
  // A failed transfer closes the link (the device-open flag) and resets the
  // endpoint.
  bool Out(std::uint8_t endpoint, const std::uint8_t* data, int len);
  bool In(std::uint8_t endpoint, std::uint8_t* data, int len);

  std::uint8_t commandOut_ = 0;
  std::uint8_t dataOut_ = 0;
  std::uint8_t dataIn_ = 0;
  std::uint8_t unusedIn_ = 0;
};

}  // namespace usb
