/*
 * Implements the bridge primitives by packing each request into a device I/O control record and
 * serving it in Ioctl over the backend. Each primitive fills an input or output buffer that Ioctl
 * then unpacks. Bulk pipes are addressed by their position in the table that ConfigurePipes builds
 * from the pipe-information record. handleValid_ gates every request, and link_.deviceOpen
 * additionally gates pipe transfers.
 */
#include "driver/usb/CUsb8GXEz.h"

#include <cstring>

namespace usb {

namespace {
// le32 yields 0 for fewer than four bytes, which a bulk request then takes as pipe 0.
std::uint16_t le16(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}
std::uint32_t le32(std::span<const std::uint8_t> b) {
  return b.size() < 4 ? 0 : static_cast<std::uint32_t>(b[0] | (b[1] << 8) | (b[2] << 16) | (b[3] << 24));
}
}  // namespace

// The generic driver's side of each request, served over the backend.
bool CUsb8GXEz::Ioctl(IoctlRecord& r) {
  // The results are cleared first, so a failed request reports nothing returned.
  r.bytesReturned = 0;
  r.result = false;
  if (!handleValid_) return false;
  switch (r.code) {
    case kPipeInfo: {
      // {length 16, interface 8, alternate setting 8, pipe count 32,
      //  then per pipe {max packet 16, address 8, pad 5}}
      if (r.out.size() < 8) return false;
      // With three endpoints, entries sit at 8, 16 and 24, so the length field and bytesReturned
      // are 32. Entries that do not fit the buffer are dropped, though the count byte still counts
      // them.
      const int alt = backend_.altSetting();
      if (alt < 0) return false;
      const auto eps = backend_.endpoints();
      std::fill(r.out.begin(), r.out.end(), 0);
      r.out[3] = static_cast<std::uint8_t>(alt);
      r.out[4] = static_cast<std::uint8_t>(eps.size());
      std::size_t at = 8;
      for (const Endpoint& ep : eps) {
        if (at + 8 > r.out.size()) break;
        r.out[at] = static_cast<std::uint8_t>(ep.maxPacketSize);
        r.out[at + 1] = static_cast<std::uint8_t>(ep.maxPacketSize >> 8);
        r.out[at + 2] = ep.address;
        at += 8;
      }
      r.out[0] = static_cast<std::uint8_t>(at);
      r.out[1] = static_cast<std::uint8_t>(at >> 8);
      r.bytesReturned = static_cast<std::uint32_t>(at);
      break;
    }
    case kDeviceDescriptor: {
      DeviceDescriptor d;
      if (r.out.size() < 18 || !backend_.deviceDescriptor(d)) return false;
      std::memcpy(r.out.data(), d.raw, 18);
      r.bytesReturned = 18;
      break;
    }
    case kVendorRequest: {
      // Layout read here: request in byte 0, value in bytes 2-3, index in 4-5, length in 6-7 (byte
      // 7 must be zero), data in byte 9. A length of 0 sends no data; any larger length sends that
      // one byte.
      if (r.in.size() < 10 || r.in[7] != 0) return false;  // direction out only
      const std::uint8_t data[1] = {r.in[9]};
      if (!backend_.vendorRequest(r.in[0], le16(r.in, 2), le16(r.in, 4), {data, std::min<std::size_t>(1, le16(r.in, 6))}))
        return false;
      break;
    }
    case kSetInterface:
      if (r.in.size() < 2 || !backend_.setAltSetting(r.in[1])) return false;
      break;
    case kBulkRead:
    case kBulkWrite: {
      // The pipe number is a position in pipes_, not an endpoint address, and the whole out span
      // is moved in either direction.
      const std::uint32_t pipe = le32(r.in);
      if (pipe >= pipes_.size()) return false;
      const std::uint8_t ep = pipes_[pipe].address;
      const bool ok = r.code == kBulkRead ? backend_.bulkIn(ep, r.out, kTransferTimeoutMs)
                                          : backend_.bulkOut(ep, r.out, kTransferTimeoutMs);
      if (!ok) return false;
      r.bytesReturned = static_cast<std::uint32_t>(r.out.size());
      break;
    }
    case kAnchorDownload:
      // The input holds the load address; the record's data comes through the out span.
      if (r.in.size() < 2 || !backend_.vendorRequest(kFirmwareLoadRequest, le16(r.in, 0), 0, r.out)) return false;
      break;
    case kDriverVersion: {
      if (r.out.size() < 6) return false;
      const std::uint32_t v = backend_.driverVersion();
      // Version 0x01020304 becomes the parts 1, 2 and 0x0304, which GetDriverVersion shifts back
      // together.
      const std::uint16_t parts[3] = {static_cast<std::uint16_t>(v >> 24), static_cast<std::uint16_t>((v >> 16) & 0xFF),
                                      static_cast<std::uint16_t>(v & 0xFFFF)};
      std::memcpy(r.out.data(), parts, 6);
      r.bytesReturned = 6;
      break;
    }
    default: return false;
  }
  r.result = true;
  return true;
}

bool CUsb8GXEz::OpenForWork(int index) {
  // With no device index and no firmware loaded, it waits half a second and fails without trying
  // an open.
  if (index == kNoDevice && !link_.firmwareLoaded) {
    backend_.sleepMs(500);
    return false;
  }
  return CUsb8GX::OpenForWork(index);
}

bool CUsb8GXEz::OpenHandle(int index) {
  handleValid_ = backend_.open(index);
  return handleValid_;
}

bool CUsb8GXEz::OpenIndex(int index) {
  if (!OpenHandle(index)) {
    link_.deviceOpen = false;
    return false;
  }
  openIndex_ = index;
  link_.deviceOpen = true;
  // Every successful open marks the firmware as loaded; CloseDevice clears the flag again.
  link_.firmwareLoaded = true;
  ReadDeviceDescriptor();
  return true;
}

bool CUsb8GXEz::WriteCpuControl(std::uint8_t value) {
  // Read by Ioctl's vendor-request case as value 0xE600 (kCpuControl) from bytes 2-3, length 1,
  // and the value from byte 9.
  std::uint8_t in[10] = {kFirmwareLoadRequest, 0, 0x00, 0xE6, 0, 0, 1, 0, 0, value};
  IoctlRecord r{kVendorRequest, in, {}, 0, false};
  return Ioctl(r);
}

bool CUsb8GXEz::WriteFirmwareRecord(const FirmwareRecord& rec) {
  std::uint8_t in[2] = {static_cast<std::uint8_t>(rec.address), static_cast<std::uint8_t>(rec.address >> 8)};
  // The data is copied because the out span of the record must be writable.
  std::array<std::uint8_t, kFirmwareRecordData> data = rec.data;
  IoctlRecord r{kAnchorDownload, in, {data.data(), rec.length}, 0, false};
  return Ioctl(r);
}

bool CUsb8GXEz::ReadPipeInfo(std::vector<std::uint8_t>& info) {
  info.assign(1024, 0);
  IoctlRecord r{kPipeInfo, {}, info, 0, false};
  return Ioctl(r);
}

bool CUsb8GXEz::ConfigurePipes() {
  std::vector<std::uint8_t> info;
  pipes_.clear();
  if (!ReadPipeInfo(info)) return false;
  // The count is byte 4, and the 8-byte entries start at offset 8, with the max packet size at +0
  // and the address at +2. Success needs at least one pipe.
  const std::size_t count = info[4];
  for (std::size_t i = 0; i < count && 8 + i * 8 + 8 <= info.size(); ++i)
    pipes_.push_back({info[8 + i * 8 + 2], le16(info, 8 + i * 8)});
  return !pipes_.empty();
}

void CUsb8GXEz::GetDriverVersion(std::uint32_t* out) {
  *out = (static_cast<std::uint32_t>(version_[0]) << 24) | (static_cast<std::uint32_t>(version_[1]) << 16) | version_[2];
}

bool CUsb8GXEz::ReadDriverVersion() {
  std::uint8_t out[6] = {};
  IoctlRecord r{kDriverVersion, {}, out, 0, false};
  if (!Ioctl(r)) return false;
  std::memcpy(version_, out, 6);
  return true;
}

bool CUsb8GXEz::ReadDeviceDescriptor() {
  std::uint8_t out[18] = {};
  IoctlRecord r{kDeviceDescriptor, {}, out, 0, false};
  if (!Ioctl(r)) return false;
  std::memcpy(descriptor_.raw, out, 18);
  descriptor_.vendorId = le16(out, 8);
  descriptor_.productId = le16(out, 10);
  return true;
}

bool CUsb8GXEz::Pipe(std::uint32_t code, std::uint32_t pipe, std::uint8_t* data, int len) {
  if (!link_.deviceOpen) return false;
  std::uint8_t in[4] = {static_cast<std::uint8_t>(pipe), 0, 0, 0};
  IoctlRecord r{code, in, {data, static_cast<std::size_t>(len)}, 0, false};
  if (Ioctl(r)) return true;
  link_.deviceOpen = false;
  return false;
}

bool CUsb8GXEz::SendCommand() { return Pipe(kBulkWrite, kCommandPipe, link_.request.data(), link_.packetSize); }

bool CUsb8GXEz::BulkWrite(const void* buf, int len) {
  // The driver takes the data through its output buffer; it only reads it.
  return Pipe(kBulkWrite, kDataOutPipe, const_cast<std::uint8_t*>(static_cast<const std::uint8_t*>(buf)), len);
}

bool CUsb8GXEz::BulkRead(void* buf, int len) { return Pipe(kBulkRead, kDataInPipe, static_cast<std::uint8_t*>(buf), len); }

bool CUsb8GXEz::ReceiveResponse() {
  if (Pipe(kBulkRead, kDataInPipe, link_.response.data(), link_.packetSize)) return true;
  link_.response[0] = link_.response[1] = 0;
  return false;
}

bool CUsb8GXEz::IsAttached() {
  DeviceDescriptor again;
  // The descriptor is read again at the open index. A device that no longer shows the product ID
  // is closed, which also clears firmwareLoaded and the pipe table.
  if (handleValid_ && descriptor_.productId == kProductId && openIndex_ >= 0 &&
      backend_.descriptorAt(openIndex_, again) && again.productId == kProductId)
    return true;
  CloseDevice();
  return false;
}

bool CUsb8GXEz::IsProgrammerBridge() {
  return handleValid_ && descriptor_.vendorId == kVendorId && descriptor_.productId == kProductId;
}

bool CUsb8GXEz::SetAltSetting(std::uint8_t alt) {
  std::uint8_t in[2] = {0, alt};
  IoctlRecord r{kSetInterface, in, {}, 0, false};
  if (!Ioctl(r)) return false;
  link_.altSetting = alt;
  return true;
}

std::uint8_t CUsb8GXEz::GetAltSetting() {
  std::vector<std::uint8_t> info;
  // Byte 3 of the pipe-information record is the current setting; when the record cannot be read,
  // 255 is returned, which never matches setting 1.
  return ReadPipeInfo(info) ? info[3] : 255;
}

void CUsb8GXEz::CloseDevice() {
  // The backend is closed only while the handle is valid, but the flags, the pipe table and the
  // index are reset in every case.
  if (handleValid_) backend_.close();
  handleValid_ = false;
  link_.deviceOpen = false;
  link_.firmwareLoaded = false;
  pipes_.clear();
  openIndex_ = -1;
}

}  // namespace usb
