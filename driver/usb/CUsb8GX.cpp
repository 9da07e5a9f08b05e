/*
 * Runs the bridge's find, load, start and release sequences through virtual primitives that each
 * flavour overrides; the base primitives succeed without doing anything. Every exchange stores a
 * request in the shared UsbLink, sends it with SendCommand and reads the answer with
 * ReceiveResponse. The link's packet size, response buffer and device-open and firmware-loaded
 * flags are therefore the state all sequences share. A bridge is opened by index and moved to
 * alternate setting 1. It then gets its firmware while its CPU is held, is told its packet size
 * and bus speed, and is finally returned to setting 0 and closed.
 */
#include "driver/usb/CUsb8GX.h"

#include "platform/Messages.h"

namespace usb {

namespace {
constexpr std::uint8_t kKey1 = 0xAA;
constexpr std::uint8_t kKey2 = 0x55;
}  // namespace

// The flavours override these; the base versions succeed and do nothing.
bool CUsb8GX::OpenHandle(int) { return true; }
bool CUsb8GX::OpenIndex(int) { return true; }
bool CUsb8GX::WriteCpuControl(std::uint8_t) { return true; }
bool CUsb8GX::ConfigurePipes() { return true; }
void CUsb8GX::GetDriverVersion(std::uint32_t* out) { *out = driverVersion_; }
bool CUsb8GX::ReadDriverVersion() { return true; }
bool CUsb8GX::ReadDeviceDescriptor() { return true; }
bool CUsb8GX::SendCommand() { return true; }
bool CUsb8GX::BulkWrite(const void*, int) { return true; }
bool CUsb8GX::ReservedResponseOut() { return true; }
bool CUsb8GX::BulkRead(void*, int) { return true; }
bool CUsb8GX::ReceiveResponse() { return true; }
bool CUsb8GX::IsAttached() { return true; }
bool CUsb8GX::ReservedProductTest03C2() { return true; }
bool CUsb8GX::IsProgrammerBridge() { return true; }
bool CUsb8GX::ReservedProductTest2004() { return true; }
bool CUsb8GX::SetAltSetting(std::uint8_t) { return true; }
std::uint8_t CUsb8GX::GetAltSetting() { return 255; }
void CUsb8GX::CloseDevice() {}
bool CUsb8GX::Ioctl(IoctlRecord&) { return true; }

// Lets the CPU run, drops to alternate setting 0 and closes, so the next user finds the bridge at
// setting 0 rather than at the in-use setting 1.
void CUsb8GX::StartAndClose() {
  WriteCpuControl(0);
  SetAltSetting(0);
  CloseDevice();
}

bool CUsb8GX::WriteFirmwareRecord(const FirmwareRecord& r) {
  return backend_.vendorRequest(kFirmwareLoadRequest, r.address, 0, r.bytes());
}

bool CUsb8GX::HoldCpu() { return WriteCpuControl(1); }
bool CUsb8GX::RunCpu() { return WriteCpuControl(0); }

bool CUsb8GX::OpenIndexForLoad(int index) { return OpenIndex(index) && SetAltSetting(1) && ConfigurePipes(); }

// Reads the records on the first call and caches them in the link. A failed read leaves the cache
// empty, so the next call reads the file again and logs again.
std::span<const FirmwareRecord> CUsb8GX::Firmware() {
  if (link_.firmware.empty()) {
    std::string error;
    link_.firmware = LoadFirmwareRecords(link_.firmwarePath, error);
    if (link_.firmware.empty())
      LogMessage(5, "USB bridge firmware cannot be loaded (%s); reinstall the program", error.c_str());
  }
  return link_.firmware;
}

// Records are written while the CPU is held. A zero-length record ends the list early, and the
// first failed write stops the loop and leaves the CPU held. The one-second pause runs whether or
// not the load succeeded.
bool CUsb8GX::DownloadFirmware(std::span<const FirmwareRecord> records) {
  if (records.empty()) return false;
  bool ok = HoldCpu();
  for (const FirmwareRecord& r : records) {
    if (!ok || r.length == 0) break;
    ok = WriteFirmwareRecord(r);
  }
  if (ok) ok = RunCpu();
  backend_.sleepMs(1000);
  return ok;
}

// The request goes into the link first because SendCommand takes the packet from there. A zero
// status word counts as failure even when both transfers moved.
bool CUsb8GX::Exchange(std::initializer_list<std::uint8_t> bytes) {
  link_.setRequest(bytes);
  return SendCommand() && ReceiveResponse() && link_.status() != 0;
}

bool CUsb8GX::SetPacketSize() {
  const auto size = static_cast<std::uint16_t>(link_.packetSize);
  // The size follows the two keys, little-endian: 512 gives the bytes 0x00, 0x02.
  return Exchange({0x11, kKey1, kKey2, 0x00, static_cast<std::uint8_t>(size), static_cast<std::uint8_t>(size >> 8)});
}

bool CUsb8GX::AskBusSpeed() {
  if (!Exchange({0x11, kKey1, kKey2, 0x01})) return false;
  // Bit 7 of the third response byte marks a high-speed bus.
  link_.highSpeed = (link_.response[2] & 0x80) != 0;
  return true;
}

bool CUsb8GX::AskPacketSize() {
  if (!Exchange({0x11, kKey1, kKey2, 0x02})) return false;
  const int size = link_.response[2] | (link_.response[3] << 8);
  // A size the transport cannot hold would overrun the packets: keep 64.
  link_.packetSize = (size == kHighSpeedPacket || size == kFullSpeedPacket) ? size : kFullSpeedPacket;
  return true;
}

bool CUsb8GX::BridgeStartTail() {
  link_.packetSize = link_.highSpeed ? kHighSpeedPacket : kFullSpeedPacket;
  return SetPacketSize() && Exchange({0x20, 0x34, 0x12}) && Exchange({0x2A, kKey1, kKey2, 0x02});
}

bool CUsb8GX::BridgeStart(bool settleBeforeSpeed) {
  // Starts from the full-speed size before the speed is asked; BridgeStartTail then switches to
  // the size for the speed that AskBusSpeed found.
  link_.packetSize = kFullSpeedPacket;
  if (!SetPacketSize()) return false;
  if (settleBeforeSpeed) backend_.sleepMs(100);
  return AskBusSpeed() && BridgeStartTail();
}

bool CUsb8GX::ReadSerialRecord(SerialRecord* serial, std::array<std::uint8_t, 3>* date) {
  // The machine's controller answers command 0x53 {0xAA, 0x55} with the
  // serial record (7 bytes) and the production date (3 bytes); the bridge
  // carries it as plain command, data and read packets.
  if (!Exchange({0x00, 0x53}) || !Exchange({0x01, kKey1}) || !Exchange({0x01, kKey2})) return false;
  std::array<std::uint8_t, 10> record{};
  // Each of the 10 bytes takes its own read exchange and arrives in response[2]. The first 7 bytes
  // form the serial record and the last 3 the date. Any failed exchange abandons the read and
  // leaves the outputs untouched.
  for (std::uint8_t& b : record) {
    if (!Exchange({0x02})) return false;
    b = link_.response[2];
  }
  if (serial) *serial = SerialRecord::fromBytes(std::span<const std::uint8_t, 7>(record.data(), 7));
  if (date) *date = {record[7], record[8], record[9]};
  return true;
}

// Leaves the device closed in every case. A failure after the open drops to setting 0 before
// closing, so the bridge is not left looking in use.
bool CUsb8GX::ProbeDevice(int index, SerialRecord* serial) {
  if (!OpenIndex(index)) return false;
  // A bridge at alternate setting 1 is in use by another running copy.
  if (!IsProgrammerBridge() || GetAltSetting() == 1) {
    CloseDevice();
    return false;
  }
  const bool ok = SetAltSetting(1) && ConfigurePipes() && DownloadFirmware(Firmware()) && BridgeStart(true) &&
                  ReadSerialRecord(serial);
  if (!ok) {
    SetAltSetting(0);
    CloseDevice();
    return false;
  }
  SetAltSetting(0);
  StartAndClose();
  return true;
}

// The result of ConfigurePipes is ignored here. AskPacketSize's answer is replaced by
// BridgeStartTail with the size for the bus speed.
bool CUsb8GX::LoadAndStart(bool askPacketSize) {
  if (!SetAltSetting(1)) return false;
  ConfigurePipes();
  if (!DownloadFirmware(Firmware())) return false;
  link_.packetSize = kFullSpeedPacket;
  if (!SetPacketSize()) return false;
  if (askPacketSize && !AskPacketSize()) return false;
  return AskBusSpeed() && BridgeStartTail();
}

// When firmwareLoaded is already set, the open and the identity check are skipped and only the
// load and start run on the handle already open. Any failure clears the flag and closes, so the
// next call starts again from the open.
bool CUsb8GX::OpenForWork(int index) {
  if (!link_.firmwareLoaded) {
    if (!OpenIndex(index)) return false;
    if (!IsProgrammerBridge()) {
      CloseDevice();
      return false;
    }
    if (!ConfigurePipes()) SetAltSetting(1);
    link_.firmwareLoaded = true;
  }
  if (!LoadAndStart(true)) {
    link_.firmwareLoaded = false;
    CloseDevice();
    return false;
  }
  backend_.sleepMs(500);
  return true;
}

// Answers with the slot in the high byte and 1 in bit 0: slot 3 gives 0x301, and no match gives 0.
int CUsb8GX::FindBySerial(const SerialRecord* serial) {
  for (int index = 0; index < kMachineSlots; ++index) {
    if (!OpenIndex(index)) continue;
    if (!IsProgrammerBridge()) continue;
    if (!ConfigurePipes()) {
      SetAltSetting(1);
      link_.firmwareLoaded = true;
    }
    ConfigurePipes();
    if (!DownloadFirmware(Firmware())) {
      CloseDevice();
      return 0;
    }
    SetPacketSize();
    AskBusSpeed();
    link_.setRequest({0x20, 0x34, 0x12});
    SendCommand();
    Exchange({0x2A, 0xAA, 0x55, 0x02});
    SerialRecord found;
    const bool read = ReadSerialRecord(&found);
    // The candidate is released whatever it is; the transport re-opens the
    // one that matches.
    selected_.deviceIndex = static_cast<std::uint8_t>(index);
    ReleaseBridge();
    if (read && serial && found == *serial) return (index << 8) | 1;
  }
  return 0;
}

// A bridge that is no longer attached is just closed. If its driver version cannot be read, the
// slots are searched, skipping any whose pipes already configure, and the first bridge that loads
// is used. When none loads, false is returned. With firmware loaded, the release exchanges run at
// the full-speed size.
bool CUsb8GX::ReleaseBridge() {
  bool ok = true;
  if (!IsAttached()) {
    link_.firmwareLoaded = false;
    CloseDevice();
  } else if (!ReadDriverVersion()) {
    link_.firmwareLoaded = false;
    bool reloaded = false;
    for (int index = 0; index < kMachineSlots && !reloaded; ++index) {
      if (!OpenIndex(index) || !IsProgrammerBridge() || ConfigurePipes()) continue;
      reloaded = LoadAndStart(false);
      if (reloaded) {
        backend_.sleepMs(500);
        link_.firmwareLoaded = true;
      }
    }
    if (!reloaded) return false;
  }
  if (link_.firmwareLoaded) {
    link_.packetSize = kFullSpeedPacket;
    ok = SetPacketSize() && Exchange({0x20, 0xFF, 0xFF});
    if (ok) {
      Exchange({0x2A, 0xAA, 0x55, 0x03});
      SetAltSetting(0);
      StartAndClose();
    } else {
      CloseDevice();  // a bridge that no longer answers is not left open
    }
  }
  link_.firmwareLoaded = false;
  return ok;
}

}  // namespace usb
