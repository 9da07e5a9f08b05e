/*
 * Fake USB backend that records the traffic of CDrvUSB and answers it from a small machine model.
 * Devices come from the FakeDevice list; open picks one, and transfers fail while none is open or
 * once transfersUntilDrop has run down to 0. Each bulk-out to endpoint 0x02 is a command whose
 * 512-byte response answer fills, and the next bulk-in from 0x88 hands it out. Block reads fill
 * blockData instead, which bulk-in drains. commands and commandTexts pick the command packets out
 * of the record for tests.
 */
#include "tests/usb/RecordingBackend.h"

#include <cstdio>

namespace usbtest {

RecordingBackend::RecordingBackend() {
  answer = [this](const std::vector<std::uint8_t>& rq, std::vector<std::uint8_t>& rs) { return defaultAnswer(rq, rs); };
}

bool RecordingBackend::descriptorAt(int index, usb::DeviceDescriptor& out) {
  if (index < 0 || index >= deviceCount()) return false;
  const FakeDevice& d = devices[static_cast<std::size_t>(index)];
  out = {};
  out.vendorId = d.vendorId;
  out.productId = d.productId;
  // 18 and 1 are the length and type of a standard USB device descriptor; the vendor and product
  // IDs sit at offsets 8 and 10, low byte first.
  out.raw[0] = 18;
  out.raw[1] = 1;
  out.raw[8] = static_cast<std::uint8_t>(d.vendorId);
  out.raw[9] = static_cast<std::uint8_t>(d.vendorId >> 8);
  out.raw[10] = static_cast<std::uint8_t>(d.productId);
  out.raw[11] = static_cast<std::uint8_t>(d.productId >> 8);
  return true;
}

bool RecordingBackend::open(int index) {
  // Cleared first so a failed open leaves no device open.
  open_ = -1;
  if (index < 0 || index >= deviceCount()) {
    setError(usb::UsbError::NoDevice);
    return false;
  }
  // A device held by another copy fails as busy and is not counted in opens.
  if (devices[static_cast<std::size_t>(index)].heldElsewhere) {
    setError(usb::UsbError::Busy);
    return false;
  }
  ++opens;
  open_ = index;
  return true;
}

bool RecordingBackend::setAltSetting(std::uint8_t alt) {
  if (open_ < 0 || alt > 1) return false;
  devices[static_cast<std::size_t>(open_)].alt = alt;
  return true;
}

std::vector<usb::Endpoint> RecordingBackend::endpoints() {
  if (open_ < 0 || devices[static_cast<std::size_t>(open_)].alt != 1) return {};
  // Endpoints exist only in alt 1. The data endpoints take 512 bytes at high speed and 64 at full
  // speed.
  const std::uint16_t size = devices[static_cast<std::size_t>(open_)].highSpeed ? 512 : 64;
  return {{0x01, 64}, {0x81, 64}, {0x02, size}, {0x04, size}, {0x86, size}, {0x88, size}};
}

bool RecordingBackend::vendorRequest(std::uint8_t request, std::uint16_t value, std::uint16_t,
                                     std::span<const std::uint8_t> data) {
  if (open_ < 0 || request != 0xA0) return false;
  vendorWrites.push_back({value, {data.begin(), data.end()}});
  return true;
}

bool RecordingBackend::linkUp() {
  // A negative count never drops. A positive one lets that many transfers through and then 0 fails
  // each one after, so 1 lets a block request go and stops its data.
  if (transfersUntilDrop == 0) return false;
  if (transfersUntilDrop > 0) --transfersUntilDrop;
  return true;
}

bool RecordingBackend::bulkOut(std::uint8_t endpoint, std::span<const std::uint8_t> data, unsigned) {
  if (open_ < 0 || !linkUp()) {
    setError(usb::UsbError::NoDevice);
    return false;
  }
  packets.push_back({endpoint, {data.begin(), data.end()}});
  if (endpoint == 0x02) {
    std::vector<std::uint8_t> rq(data.begin(), data.end());
    // Zero-filled so any byte the answer leaves alone reads as 0, status included.
    pendingResponse_.assign(512, 0);
    // Block commands answer false, so no response is pending and the next bulk-in reads block
    // data.
    responsePending_ = answer(rq, pendingResponse_);
    // Sub-command 0 of 0x11 sets the packet size from bytes 4 and 5, low byte first: 00 02 gives
    // 512.
    if (rq[0] == 0x11 && rq[3] == 0x00) packetSize_ = rq[4] | (rq[5] << 8);
  }
  return true;
}

bool RecordingBackend::bulkIn(std::uint8_t endpoint, std::span<std::uint8_t> data, unsigned) {
  if (open_ < 0 || endpoint != 0x88 || !linkUp()) {
    setError(usb::UsbError::NoDevice);
    return false;
  }
  if (responsePending_) {
    std::copy_n(pendingResponse_.begin(), std::min(data.size(), pendingResponse_.size()), data.begin());
    responsePending_ = false;
  } else {
    if (blockData.size() < data.size()) {
      setError(usb::UsbError::Timeout);
      return false;
    }
    for (auto& b : data) {
      b = blockData.front();
      blockData.pop_front();
    }
  }
  // Recorded after filling, so a read's packet holds the bytes handed out.
  packets.push_back({endpoint, {data.begin(), data.end()}});
  return true;
}

bool RecordingBackend::defaultAnswer(const std::vector<std::uint8_t>& rq, std::vector<std::uint8_t>& rs) {
  const FakeDevice& dev = devices[static_cast<std::size_t>(open_)];
  rs[0] = 1;  // status word: success
  auto machineRead = [&]() -> std::uint8_t {
    if (machineOut_.empty()) return 0xFF;
    const std::uint8_t b = machineOut_.front();
    machineOut_.pop_front();
    return b;
  };
  auto machineWrite = [&](std::uint8_t d) {
    params_.push_back(d);
    if (lastCommand_ == 0x4C && params_.size() == 2) machineOut_.push_back(params_[0]);
    if (lastCommand_ == 0x53 && params_.size() == 2) {
      const auto b = dev.serial.bytes();
      machineOut_.insert(machineOut_.end(), b.begin(), b.end());
      machineOut_.insert(machineOut_.end(), {0x13, 0x12, 0x26});
    }
    if (lastCommand_ == 0x51 && params_.size() == 3) {
      machineOut_.push_back(static_cast<std::uint8_t>(identification.size()));
      for (char c : identification) machineOut_.push_back(static_cast<std::uint8_t>(c));
    }
  };
  // 00 starts a machine command, 01 writes and 02 reads into rs[2]. 06 and 0E answer with the byte
  // alone in rs[0] and a zero rs[1].
  switch (rq[0]) {
    case 0x00:
      lastCommand_ = rq[1];
      params_.clear();
      machineOut_.clear();
      break;
    case 0x01: machineWrite(rq[1]); break;
    case 0x02: rs[2] = machineRead(); break;
    case 0x06:
      machineWrite(xferByte_);
      rs[0] = machineRead();
      rs[1] = 0;
      break;
    case 0x0E:
      lastCommand_ = xferByte_;
      params_.clear();
      rs[0] = machineRead();
      rs[1] = 0;
      break;
    case 0x29:
      // Sub-command 0 of 0x29 stores the byte that the next 06 writes or 0E sends as a command.
      if (rq[3] == 0x00) xferByte_ = rq[4];
      break;
    case 0x2C:
      // Batched packet: pairs of kind and byte up to the 0 end mark, where kind 1 is a command, 2
      // a write and 3 a read into rs[2].
      for (std::size_t i = 1; i + 1 < rq.size() && rq[i] != 0; i += 2) {
        if (rq[i] == 1) {
          lastCommand_ = rq[i + 1];
          params_.clear();
          machineOut_.clear();
        } else if (rq[i] == 2) {
          machineWrite(rq[i + 1]);
        } else if (rq[i] == 3) {
          rs[2] = machineRead();
        }
      }
      break;
    case 0x11:
      // Sub-command 1 reports the speed as 0x80 for high speed; sub-command 2 returns the packet
      // size, low byte first.
      if (rq[3] == 0x01) rs[2] = dev.highSpeed ? 0x80 : 0x00;
      if (rq[3] == 0x02) {
        rs[2] = static_cast<std::uint8_t>(packetSize_);
        rs[3] = static_cast<std::uint8_t>(packetSize_ >> 8);
      }
      break;
    // The read length is full packets times packetSize_ plus the remainder, so 01 00 24 00 at 64
    // gives 100 bytes. Returning false keeps the data in blockData for the bulk-in.
    case 0x43:
      // A block read takes what the machine has to say, then a count pattern.
      for (int i = 0; i < (rq[1] | (rq[2] << 8)) * packetSize_ + (rq[3] | (rq[4] << 8)); ++i)
        blockData.push_back(machineOut_.empty() ? static_cast<std::uint8_t>(i) : machineRead());
      return false;  // block commands have no response packet
    case 0x44: return false;
    default: break;
  }
  return true;
}

std::vector<std::vector<std::uint8_t>> RecordingBackend::commands(std::size_t length) const {
  std::vector<std::vector<std::uint8_t>> out;
  // Only command packets on 0x02, each cut to length bytes; shorter ones stay whole.
  for (const Packet& p : packets)
    if (p.endpoint == 0x02) out.emplace_back(p.bytes.begin(), p.bytes.begin() + std::min(length, p.bytes.size()));
  return out;
}

std::vector<std::string> RecordingBackend::commandTexts(std::size_t length) const {
  std::vector<std::string> out;
  for (const auto& c : commands(length)) {
    std::string s;
    for (std::uint8_t b : c) {
      char hex[4];
      // Upper-case hex with a space between bytes, so {0x2C, 0x01} gives "2C 01". hex holds a
      // space, two digits and the terminator.
      std::snprintf(hex, sizeof hex, "%s%02X", s.empty() ? "" : " ", b);
      s += hex;
    }
    out.push_back(s);
  }
  return out;
}

}  // namespace usbtest
