#pragma once
#include <vector>

#include "driver/usb/CUsb8GX.h"

namespace usb {

// The bridge through the generic EZ-USB driver's style of access: device
// I/O control requests, pipes by number (2 command out, 3 bulk data out,
// 5 response and bulk data in). The requests are served over the backend.
class CUsb8GXEz : public CUsb8GX {
 public:
  // The generic driver's request codes.
  enum : std::uint32_t {
    kPipeInfo = 0x222000,
    kDeviceDescriptor = 0x222004,
    kVendorRequest = 0x222014,
    kSetInterface = 0x222040,
    kBulkRead = 0x22204E,
    kBulkWrite = 0x222051,
    kAnchorDownload = 0x22206D,
    kDriverVersion = 0x222074,
  };
  static constexpr std::uint32_t kCommandPipe = 2;
  static constexpr std::uint32_t kDataOutPipe = 3;
  static constexpr std::uint32_t kDataInPipe = 5;

  using CUsb8GX::CUsb8GX;

  bool OpenForWork(int index) override;
  bool OpenHandle(int index) override;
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
  bool Ioctl(IoctlRecord& record) override;

 protected:
  bool WriteFirmwareRecord(const FirmwareRecord& r) override;

 private:
  bool Pipe(std::uint32_t code, std::uint32_t pipe, std::uint8_t* data, int len);
  bool ReadPipeInfo(std::vector<std::uint8_t>& info);

  bool handleValid_ = false;
  std::vector<Endpoint> pipes_;
  std::uint16_t version_[3] = {};
};

}  // namespace usb
