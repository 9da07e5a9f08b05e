#include "emulator/lpt/VirtualParallelPort.h"

namespace emu {

std::uint8_t VirtualParallelPort::status() {
  const bool isReady = ready();
  if (busyLeft_ > 0) --busyLeft_;
  if (!bus_) return static_cast<std::uint8_t>(timeout_ ? kEppTimeout : 0);
  std::uint8_t s = 0x58;  // select, paper and the spare line sit high
  if (nibblePhase_ == 1) s = static_cast<std::uint8_t>(((nibbleByte_ >> 4) & 0x0F) << 3);
  if (nibblePhase_ == 2) s = static_cast<std::uint8_t>((nibbleByte_ & 0x0F) << 3);
  if (isReady) s |= nibblePhase_ ? kBusyLine : static_cast<std::uint8_t>(kBusyLine | kAck);
  if (timeout_) s |= kEppTimeout;
  return s;
}

bool VirtualParallelPort::eppCycle(bool address, bool isWrite, std::uint8_t& value) {
  // A programmer that is still busy lets the port chip's wait run out; the
  // attempt takes that time.
  const bool busy = busyLeft_ > 0;
  if (busy) --busyLeft_;
  const bool ok = !busy && eppActive() && ready() && currentFamily_ && cycle([&] {
                    if (!isWrite) return bus_->readData(value);
                    return address ? bus_->writeCommand(value) : bus_->writeData(value);
                  });
  if (!ok) {
    timeout_ = true;
    ++stats_.timeouts;
    if (!isWrite) value = 0xFF;
    return false;
  }
  ++stats_.eppCycles;
  return true;
}

bool VirtualParallelPort::write(std::uint16_t offset, std::uint8_t value) {
  switch (offset) {
    case kData: dataLatch_ = value; return true;
    case kStatus: timeout_ = false; return true;  // writing the status register clears the EPP time-out
    case kControl: {
      const std::uint8_t old = control_;
      control_ = value;
      controlChanged(old, value);
      return true;
    }
    case kEppAddress: return eppCycle(true, true, value);
    case kEppData: return eppCycle(false, true, value);
    case kEcr:
      if (!hasEcr()) return false;
      ecr_ = value;
      return true;
    default: return false;
  }
}

bool VirtualParallelPort::read(std::uint16_t offset, std::uint8_t& value) {
  switch (offset) {
    case kData: value = bidirectional() ? peripheral_ : dataLatch_; return true;
    case kStatus: value = status(); return true;
    case kControl: value = control_; return true;
    case kEppData: return eppCycle(false, false, value);
    case kEcr:
      if (!hasEcr()) {
        value = 0xFF;
        return false;
      }
      value = ecr_;
      return true;
    default: value = 0xFF; return false;
  }
}

void VirtualParallelPort::controlChanged(std::uint8_t old, std::uint8_t now) {
  // Reset: nInit low while nAutoFd is high.
  if ((now & 0x06) == 0x02 && (old & 0x06) != 0x02) {
    nibblePhase_ = 0;
    if (bus_) {
      failed_ = !bus_->reset();
      busyLeft_ = 0;
      ++stats_.resets;
    }
    return;
  }
  // Standard-mode read: the byte's high nibble, then its low nibble.
  if ((now & 0x0F) == 0x0C && (old & 0x08) == 0) {
    nibbleByte_ = 0xFF;
    std::uint8_t b = 0xFF;
    if (cycle([&] { return bus_->readData(b); })) {
      nibbleByte_ = b;
      ++stats_.sppCycles;
    }
    nibblePhase_ = 1;
    return;
  }
  if ((now & 0x0F) == 0x04 && nibblePhase_ == 1) {
    nibblePhase_ = 2;
    return;
  }
  nibblePhase_ = 0;
  // Byte-mode read: nAutoFd raised with the data lines turned around.
  if ((now & 0x23) == 0x22 && (old & 0x02) == 0) {
    peripheral_ = 0xFF;
    if (!currentFamily_) return;  // the older models cannot drive the data lines
    std::uint8_t b = 0xFF;
    if (cycle([&] { return bus_->readData(b); })) {
      peripheral_ = b;
      ++stats_.byteCycles;
    }
    return;
  }
  // A strobe: which other line goes with it says what the byte is.
  if ((now & 0x01) && !(old & 0x01)) {
    const bool byteMode = (now & 0x0A) != 0;
    if (byteMode && !currentFamily_) return;
    const bool command = (now & 0x08) || !(now & 0x06);
    const std::uint8_t b = dataLatch_;
    if (cycle([&] { return command ? bus_->writeCommand(b) : bus_->writeData(b); })) {
      if (byteMode) ++stats_.byteCycles;
      else ++stats_.sppCycles;
    }
  }
}

}  // namespace emu
