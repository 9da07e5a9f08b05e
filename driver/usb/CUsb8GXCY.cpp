/*
 * Implements the bridge primitives with direct backend calls: devices by index, a vendor request
 * for the CPU register, and bulk transfers on the endpoint addresses that ConfigurePipes records.
 * link_.deviceOpen gates every operation. A failed transfer clears it, so all later transfers fail
 * until OpenIndex succeeds again.
 */
#include "driver/usb/CUsb8GXCY.h"

namespace usb {

bool CUsb8GXCY::OpenIndex(int index) {
  if (!backend_.open(index)) {
    link_.deviceOpen = false;
    return false;
  }
  openIndex_ = index;
  link_.deviceOpen = true;
  backend_.deviceDescriptor(descriptor_);
  const int alt = backend_.altSetting();
  // A negative answer from the backend is recorded as setting 0.
  link_.altSetting = alt < 0 ? 0 : static_cast<std::uint8_t>(alt);
  return true;
}

bool CUsb8GXCY::WriteCpuControl(std::uint8_t value) {
  if (!link_.deviceOpen) return false;
  const std::uint8_t data[1] = {value};
  return backend_.vendorRequest(kFirmwareLoadRequest, kCpuControl, 0, data);
}

bool CUsb8GXCY::ConfigurePipes() {
  // Endpoints are looked for only at alternate setting 1; the 255 that GetAltSetting gives for an
  // unknown setting also fails here.
  if (!link_.deviceOpen || GetAltSetting() != 1) return false;
  commandOut_ = dataOut_ = dataIn_ = unusedIn_ = 0;
  for (const Endpoint& ep : backend_.endpoints()) {
    switch (ep.address) {
      case 0x02:
        commandOut_ = ep.address;
        // The link's packet size follows the command endpoint, capped at kMaxPacket.
        link_.packetSize = ep.maxPacketSize > kMaxPacket ? kMaxPacket : ep.maxPacketSize;
        break;
      case 0x04: dataOut_ = ep.address; break;
      case 0x86: unusedIn_ = ep.address; break;
      case 0x88: dataIn_ = ep.address; break;
      default: break;
    }
  }
  // Endpoint 0x86 is recorded but not required.
  return commandOut_ != 0 && dataOut_ != 0 && dataIn_ != 0;
}

void CUsb8GXCY::GetDriverVersion(std::uint32_t* out) { *out = driverVersion_; }

bool CUsb8GXCY::ReadDriverVersion() {
  driverVersion_ = backend_.driverVersion();
  return true;
}

bool CUsb8GXCY::ReadDeviceDescriptor() { return true; }

bool CUsb8GXCY::Out(std::uint8_t endpoint, const std::uint8_t* data, int len) {
  // An endpoint still at 0, never configured or cleared by CloseDevice, fails without any
  // transfer.
  if (!link_.deviceOpen || endpoint == 0) return false;
  if (backend_.bulkOut(endpoint, {data, static_cast<std::size_t>(len)}, kTransferTimeoutMs)) return true;
  link_.deviceOpen = false;
  backend_.resetEndpoint(endpoint);
  return false;
}

bool CUsb8GXCY::In(std::uint8_t endpoint, std::uint8_t* data, int len) {
  if (!link_.deviceOpen || endpoint == 0) return false;
  if (backend_.bulkIn(endpoint, {data, static_cast<std::size_t>(len)}, kTransferTimeoutMs)) return true;
  link_.deviceOpen = false;
  backend_.resetEndpoint(endpoint);
  return false;
}

bool CUsb8GXCY::SendCommand() { return Out(commandOut_, link_.request.data(), link_.packetSize); }

bool CUsb8GXCY::BulkWrite(const void* buf, int len) {
  return Out(dataOut_, static_cast<const std::uint8_t*>(buf), len);
}

bool CUsb8GXCY::BulkRead(void* buf, int len) { return In(dataIn_, static_cast<std::uint8_t*>(buf), len); }

bool CUsb8GXCY::ReceiveResponse() {
  if (In(dataIn_, link_.response.data(), link_.packetSize)) return true;
  // On failure the first two response bytes are zeroed so they do not hold the previous answer.
  link_.response[0] = link_.response[1] = 0;
  return false;
}

bool CUsb8GXCY::IsAttached() {
  // Besides the flags, a CPU-control write of 0 (run) must succeed; that write is the final
  // liveness test.
  return selected_.deviceIndex != kNoDevice && link_.deviceOpen && backend_.isOpen() && WriteCpuControl(0);
}

bool CUsb8GXCY::IsProgrammerBridge() {
  return link_.deviceOpen && descriptor_.vendorId == kVendorId && descriptor_.productId == kProductId;
}

bool CUsb8GXCY::SetAltSetting(std::uint8_t alt) {
  if (!link_.deviceOpen || !backend_.setAltSetting(alt)) return false;
  link_.altSetting = alt;
  return true;
}

std::uint8_t CUsb8GXCY::GetAltSetting() {
  if (!link_.deviceOpen) return 255;
  const int alt = backend_.altSetting();
  return alt < 0 ? 255 : static_cast<std::uint8_t>(alt);
}

void CUsb8GXCY::CloseDevice() {
  backend_.close();
  link_.deviceOpen = false;
  link_.firmwareLoaded = false;
  // Clearing the endpoints makes every transfer fail until ConfigurePipes runs again.
  commandOut_ = dataOut_ = dataIn_ = unusedIn_ = 0;
  openIndex_ = -1;
}

}  // namespace usb
