#pragma once
// A bridge controller: finds the programmer's FX2-family bridge, loads its
// firmware, sets it up for the bus speed and moves the transport's command
// packets and bulk data. Two flavours exist, as two driver stacks may be
// bound to the device (CUsb8GXCY: endpoints by address; CUsb8GXEz: pipes by
// number); both sit on one UsbBackend.
//
// The find/load/start sequences are the same for both flavours and live
// here; the flavours override the primitives.
#include <array>
#include <cstdint>
#include <span>

#include "driver/usb/UsbBackend.h"
#include "driver/usb/UsbLink.h"

namespace usb {

// A device I/O control record (the generic driver's request form).
struct IoctlRecord {
  std::uint32_t code = 0;
  std::span<const std::uint8_t> in;
  std::span<std::uint8_t> out;
  std::uint32_t bytesReturned = 0;
  bool result = false;
};

// The bridge's CPU control register.
inline constexpr std::uint16_t kCpuControl = 0xE600;
inline constexpr std::uint8_t kFirmwareLoadRequest = 0xA0;
inline constexpr unsigned kTransferTimeoutMs = 100000;

class CUsb8GX {
 public:
  CUsb8GX(UsbBackend& backend, UsbLink& link) : backend_(backend), link_(link) {}
  virtual ~CUsb8GX() = default;
  CUsb8GX(const CUsb8GX&) = delete;
  CUsb8GX& operator=(const CUsb8GX&) = delete;

  // The operations in their slot order.
  virtual bool ProbeDevice(int index, SerialRecord* serial);
  // (index << 8) | found
  virtual int FindBySerial(const SerialRecord* serial);
  virtual bool OpenForWork(int index);
  virtual bool OpenHandle(int index);
  virtual bool OpenIndex(int index);
  virtual bool WriteCpuControl(std::uint8_t value);
  virtual void StartAndClose();
  virtual bool HoldCpu();
  virtual bool RunCpu();
  virtual bool OpenIndexForLoad(int index);
  virtual bool ConfigurePipes();
  virtual void GetDriverVersion(std::uint32_t* out);
  virtual bool ReadDriverVersion();
  virtual bool ReadDeviceDescriptor();
  virtual bool DownloadFirmware(std::span<const FirmwareRecord> records);
  virtual bool SendCommand();
  virtual bool BulkWrite(const void* buf, int len);
  virtual bool ReservedResponseOut();  // response through the bulk-out endpoint: not used
  virtual bool BulkRead(void* buf, int len);
  virtual bool ReceiveResponse();
  virtual bool IsAttached();
  virtual bool ReservedProductTest03C2();  // not used
  virtual bool IsProgrammerBridge();
  virtual bool ReservedProductTest2004();  // not used
  virtual bool SetAltSetting(std::uint8_t alt);
  virtual std::uint8_t GetAltSetting();
  virtual void CloseDevice();
  virtual bool Ioctl(IoctlRecord& record);

  // Closes the working machine's bridge in an orderly way (at the start of
  // Connect, after each candidate of FindBySerial, and at exit).
  bool ReleaseBridge();
  // Reads the machine's serial record and production date through the
  // running bridge.
  bool ReadSerialRecord(SerialRecord* serial, std::array<std::uint8_t, 3>* date = nullptr);

  // One exchange: the request packet out, the response packet in; true when
  // both moved and the status word is non-zero.
  bool Exchange(std::initializer_list<std::uint8_t> bytes);

  std::array<MachineEntry, kMachineSlots>& machineTable() { return machines_; }
  MachineEntry& selectedMachine() { return selected_; }
  UsbBackend& backend() { return backend_; }
  UsbLink& link() { return link_; }

 protected:
  // Set-up steps shared by the find/open sequences.
  bool SetPacketSize();
  bool AskBusSpeed();
  bool AskPacketSize();
  bool BridgeStartTail();  // packet size for the bus speed, the start value, the sync
  bool BridgeStart(bool settleBeforeSpeed);
  bool LoadAndStart(bool askPacketSize);
  // One firmware record into the bridge's memory.
  virtual bool WriteFirmwareRecord(const FirmwareRecord& r);
  // The bridge firmware records, read from the program folder on first use.
  std::span<const FirmwareRecord> Firmware();

  UsbBackend& backend_;
  UsbLink& link_;
  std::array<MachineEntry, kMachineSlots> machines_{};
  MachineEntry selected_{};
  std::uint32_t driverVersion_ = 0;
  DeviceDescriptor descriptor_{};
  int openIndex_ = -1;
};

}  // namespace usb
