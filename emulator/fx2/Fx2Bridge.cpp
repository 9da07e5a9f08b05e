#include "emulator/fx2/Fx2Bridge.h"

#include <algorithm>
#include <string_view>

namespace emu {

namespace {
constexpr std::size_t kRamSize = 0x4000;  // program/data memory the loader may write
constexpr std::string_view kFirmwareId = "EPP USB2.0 Bridge";
constexpr std::uint8_t kKey1 = 0xAA, kKey2 = 0x55;
}  // namespace

Fx2Bridge::Fx2Bridge(Bus& bus, bool highSpeed) : bus_(bus), highSpeed_(highSpeed) {
  powerOnReset();
}

void Fx2Bridge::powerOnReset() {
  ram_.assign(kRamSize, 0);
  topWritten_ = -1;
  cpuHeld_ = false;
  running_ = false;
  rejected_ = false;
  alt_ = 0;
  packetSize_ = 64;
  xferByte_ = 0;
  lines_ = 0xF0;
  value_ = 0;
  busFault_ = linkFailure_ = false;
  expect_ = Expect::None;
  outData_.clear();
  in_.clear();
}

std::array<std::uint8_t, 18> Fx2Bridge::deviceDescriptor() const {
  return {18, 1, 0x00, 0x02, 0xFF, 0xFF, 0xFF, 64, kVendorId & 0xFF, kVendorId >> 8, kProductId & 0xFF,
          kProductId >> 8, 0x00, 0x01, 0, 0, 0, 1};
}

void Fx2Bridge::unplug() {
  present_ = false;
  owner_ = nullptr;
}

void Fx2Bridge::plug() {
  present_ = true;
  dropAfter_ = -1;
  owner_ = nullptr;
  powerOnReset();
}

bool Fx2Bridge::transfer() {
  if (!present_) return false;
  if (dropAfter_ == 0) {
    unplug();
    return false;
  }
  if (dropAfter_ > 0) --dropAfter_;
  return true;
}

void Fx2Bridge::countPackets(std::size_t bytes, bool out) {
  const std::size_t max = highSpeed_ ? 512 : 64;
  const std::uint64_t packets = bytes == 0 ? 1 : (bytes + max - 1) / max;
  (out ? stats_.packetsOut : stats_.packetsIn) += packets;
  (out ? stats_.bytesOut : stats_.bytesIn) += bytes;
}

bool Fx2Bridge::claim(const void* owner) {
  if (!present_ || (owner_ && owner_ != owner)) return false;
  owner_ = owner;
  return true;
}

void Fx2Bridge::release(const void* owner) {
  if (owner_ == owner) owner_ = nullptr;
}

bool Fx2Bridge::setInterface(std::uint8_t alt) {
  if (!transfer() || alt > 1) return false;
  ++stats_.controlTransfers;
  alt_ = alt;
  return true;
}

std::vector<UsbEndpoint> Fx2Bridge::endpoints() const {
  if (!present_ || alt_ != 1) return {};
  const std::uint16_t bulk = highSpeed_ ? 512 : 64;
  return {{0x01, 64}, {0x81, 64}, {0x02, bulk}, {0x04, bulk}, {0x86, bulk}, {0x88, bulk}};
}

bool Fx2Bridge::vendorOut(std::uint8_t request, std::uint16_t value, std::uint16_t, std::span<const std::uint8_t> data) {
  if (!transfer()) return false;
  ++stats_.controlTransfers;
  if (request != 0xA0) return false;  // the loader request is the only one without firmware
  if (value == kCpuControl) {
    if (data.size() != 1) return false;
    const bool hold = (data[0] & 1) != 0;
    if (hold && !cpuHeld_) running_ = false;
    if (!hold && cpuHeld_) checkFirmware();
    cpuHeld_ = hold;
    return true;
  }
  // Memory writes land only while the CPU is held, and only in memory.
  if (!cpuHeld_ || value + data.size() > ram_.size()) return false;
  std::copy(data.begin(), data.end(), ram_.begin() + value);
  if (!data.empty()) topWritten_ = std::max<int>(topWritten_, value + static_cast<int>(data.size()) - 1);
  return true;
}

// The firmware starts only when it is ours: the identification text is in
// it and its last two bytes hold the 16-bit sum of everything before them.
void Fx2Bridge::checkFirmware() {
  running_ = false;
  rejected_ = true;
  if (topWritten_ < 2) return;
  const auto top = static_cast<std::size_t>(topWritten_);
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i + 1 < top; ++i) sum += ram_[i];
  const std::uint16_t check = static_cast<std::uint16_t>(ram_[top - 1] | (ram_[top] << 8));
  const std::string_view image(reinterpret_cast<const char*>(ram_.data()), top + 1);
  if (check != static_cast<std::uint16_t>(sum) || image.find(kFirmwareId) == std::string_view::npos) return;
  rejected_ = false;
  running_ = true;
  packetSize_ = 64;
  expect_ = Expect::None;
  in_.clear();
}

bool Fx2Bridge::bulkOut(std::uint8_t endpoint, std::span<const std::uint8_t> data) {
  if (!transfer()) return false;
  // Without firmware nobody takes the data: the host's transfer times out.
  if (!running_ || alt_ != 1) return false;
  countPackets(data.size(), true);
  if (endpoint == 0x02) {
    if (data.empty()) return false;
    command(data);
    return true;
  }
  if (endpoint == 0x04) {
    if (expect_ == Expect::None || data.size() > expectLen_ - outData_.size()) return false;
    dataOut(data);
    return true;
  }
  return false;
}

bool Fx2Bridge::bulkIn(std::uint8_t endpoint, std::span<std::uint8_t> data) {
  if (!transfer()) return false;
  if (!running_ || alt_ != 1 || endpoint != 0x88) return false;
  // Nothing (or not enough) to send: the host's read times out.
  if (in_.size() < data.size()) return false;
  std::copy_n(in_.begin(), data.size(), data.begin());
  in_.erase(in_.begin(), in_.begin() + static_cast<std::ptrdiff_t>(data.size()));
  countPackets(data.size(), false);
  return true;
}

void Fx2Bridge::respond(const std::array<std::uint8_t, 512>& packet) {
  in_.insert(in_.end(), packet.begin(), packet.begin() + packetSize_);
}

void Fx2Bridge::command(std::span<const std::uint8_t> rq) {
  ++stats_.commands;
  // A new command discards an answer the host never fetched, and ends any
  // data phase the host abandoned.
  in_.clear();
  expect_ = Expect::None;
  auto at = [&](std::size_t i) -> std::uint8_t { return i < rq.size() ? rq[i] : 0; };
  std::array<std::uint8_t, 512> rs{};
  bool ok = true;
  const bool keyed = at(1) == kKey1 && at(2) == kKey2;

  switch (at(0)) {
    case 0x00: ok = bus_.writeCommand(at(1)); break;
    case 0x01: ok = bus_.writeData(at(1)); break;
    case 0x02: ok = bus_.readData(rs[2]); break;
    case 0x03: break;  // ready: the bus cycles above are synchronous
    case 0x06:
    case 0x0E: {
      // Write the byte set by 0x29 (as data or as a command), read the answer;
      // no status word, so a failed cycle sends nothing.
      std::uint8_t b = 0;
      const bool written = at(0) == 0x06 ? bus_.writeData(xferByte_) : bus_.writeCommand(xferByte_);
      if (!written || !bus_.readData(b)) return;
      rs[0] = b;
      respond(rs);
      return;
    }
    case 0x29:
      if (!keyed) ok = false;
      else if (at(3) == 0x00) xferByte_ = at(4);
      else if (at(3) == 0xFF) {
        rs[16] = linkFailure_ ? 1 : 0;  // the status record's link-failure byte
        linkFailure_ = false;
      } else ok = false;
      break;
    case 0x2A:
      if (!keyed) ok = false;
      else if (at(3) == 0x01) {
        const std::uint8_t before = lines_;
        lines_ = at(4);
        // The reset line (0x40) rising ends the programmer's reset.
        if (!(before & 0x40) && (lines_ & 0x40)) ok = bus_.reset();
      } else if (at(3) > 0x03) ok = false;
      break;
    case 0x2C: {
      std::uint8_t last = 0;
      for (std::size_t i = 1; ok && i + 1 < rq.size() && rq[i] != 0; i += 2) {
        switch (rq[i]) {
          case 1: ok = bus_.writeCommand(rq[i + 1]); break;
          case 2: ok = bus_.writeData(rq[i + 1]); break;
          case 3:
          case 4: ok = bus_.readData(last); break;
          default: ok = false; break;
        }
      }
      rs[2] = last;
      break;
    }
    case 0x43: {
      const std::size_t len = static_cast<std::size_t>(at(1) | (at(2) << 8)) * static_cast<std::size_t>(packetSize_) +
                              static_cast<std::size_t>(at(3) | (at(4) << 8));
      std::vector<std::uint8_t> data(len);
      // A failed read sends nothing: the host's read fails by itself.
      if (len && bus_.readBlock(data)) in_.insert(in_.end(), data.begin(), data.end());
      return;
    }
    case 0x44:
      expectLen_ = static_cast<std::size_t>(at(1) | (at(2) << 8)) * static_cast<std::size_t>(packetSize_) +
                   static_cast<std::size_t>(at(3) | (at(4) << 8));
      outData_.clear();
      expect_ = expectLen_ ? Expect::Block : Expect::None;
      return;
    case 0x49:
      programCount_ = static_cast<std::uint16_t>(at(1) | (at(2) << 8));
      programOption_ = at(3);
      programSize_ = static_cast<std::uint16_t>(at(4) | (at(5) << 8));
      expectLen_ = static_cast<std::size_t>(programCount_) * programSize_;
      outData_.clear();
      expect_ = Expect::Program;
      if (expectLen_ == 0) dataOut({});
      return;
    case 0x11:
      if (!keyed) ok = false;
      else if (at(3) == 0x00) {
        const int size = at(4) | (at(5) << 8);
        ok = size == 64 || (size == 512 && highSpeed_);
        if (ok) packetSize_ = size;
      } else if (at(3) == 0x01) rs[2] = highSpeed_ ? 0x80 : 0x00;
      else if (at(3) == 0x02) {
        rs[2] = static_cast<std::uint8_t>(packetSize_);
        rs[3] = static_cast<std::uint8_t>(packetSize_ >> 8);
      } else ok = false;
      break;
    case 0x20: value_ = static_cast<std::uint16_t>(at(1) | (at(2) << 8)); break;
    default: ok = false; break;
  }
  if (busFault_) {
    ok = false;  // the block before this command failed on the bus
    busFault_ = false;
  }
  rs[0] = ok ? 1 : 0;
  rs[1] = 0;
  respond(rs);
}

void Fx2Bridge::dataOut(std::span<const std::uint8_t> data) {
  outData_.insert(outData_.end(), data.begin(), data.end());
  if (outData_.size() < expectLen_) return;
  const Expect what = expect_;
  expect_ = Expect::None;
  if (what == Expect::Block) {
    if (!bus_.writeBlock(outData_)) busFault_ = true;
    return;
  }
  std::array<std::uint8_t, 512> rs{};
  Bus::ProgramResult result;
  const bool moved = programCount_ == 0 ||
                     bus_.programBlocks(outData_, programSize_, programCount_, programOption_, result);
  if (!moved) {
    linkFailure_ = true;
    rs[2] = static_cast<std::uint8_t>(programCount_);
    rs[3] = static_cast<std::uint8_t>(programCount_ >> 8);
  } else if (result.failed) {
    const int downCounter = result.blocksLeft + 1;  // the failing block included
    rs[2] = static_cast<std::uint8_t>(downCounter);
    rs[3] = static_cast<std::uint8_t>(downCounter >> 8);
    rs[6] = result.failByte;
  } else {
    rs[0] = 1;
  }
  respond(rs);
}

}  // namespace emu
