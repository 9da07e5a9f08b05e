#pragma once
// A UsbBackend for tests that records every packet and vendor request and
// answers command packets from a script. Its devices behave like the
// programmer's bridge closely enough for the find/load/start sequences;
// what a command packet gets back is decided by `answer`.
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "driver/usb/SerialRecord.h"
#include "driver/usb/UsbBackend.h"

namespace usbtest {

struct FakeDevice {
  std::uint16_t vendorId = usb::kVendorId;
  std::uint16_t productId = usb::kProductId;
  usb::SerialRecord serial;
  bool highSpeed = false;
  std::uint8_t alt = 0;
  bool heldElsewhere = false;  // another program has it claimed
};

class RecordingBackend : public usb::UsbBackend {
 public:
  struct Packet {
    std::uint8_t endpoint;
    std::vector<std::uint8_t> bytes;
  };
  struct VendorWrite {
    std::uint16_t address;
    std::vector<std::uint8_t> bytes;
  };

  std::vector<FakeDevice> devices;
  std::vector<Packet> packets;        // bulk transfers both ways, in order
  std::vector<VendorWrite> vendorWrites;
  std::vector<std::uint32_t> sleeps;
  int opens = 0;

  // Fills the response to a command packet (512 bytes, zeroed before);
  // returns false to send no response at all. The default plays a bridge
  // with a tiny machine behind it (see RecordingBackend.cpp).
  std::function<bool(const std::vector<std::uint8_t>& request, std::vector<std::uint8_t>& response)> answer;
  // Bytes answered by bulk reads of block data.
  std::deque<std::uint8_t> blockData;
  // Cuts the link: every transfer after this many more bulk transfers fails.
  int transfersUntilDrop = -1;

  RecordingBackend();

  // The command packets sent (endpoint 2), each cut to `length` bytes.
  std::vector<std::vector<std::uint8_t>> commands(std::size_t length = 8) const;
  // Command packets as hex text, each cut after its own length guess
  // (`length` bytes), e.g. "2C 02 55 02 AA 00".
  std::vector<std::string> commandTexts(std::size_t length) const;
  void clearRecord() {
    packets.clear();
    vendorWrites.clear();
    sleeps.clear();
  }

  int deviceCount() override { return static_cast<int>(devices.size()); }
  bool descriptorAt(int index, usb::DeviceDescriptor& out) override;
  bool open(int index) override;
  bool isOpen() const override { return open_ >= 0; }
  void close() override { open_ = -1; }
  bool deviceDescriptor(usb::DeviceDescriptor& out) override { return open_ >= 0 && descriptorAt(open_, out); }
  bool setAltSetting(std::uint8_t alt) override;
  int altSetting() override { return open_ >= 0 ? devices[static_cast<std::size_t>(open_)].alt : -1; }
  std::vector<usb::Endpoint> endpoints() override;
  bool vendorRequest(std::uint8_t request, std::uint16_t value, std::uint16_t index,
                     std::span<const std::uint8_t> data) override;
  bool bulkOut(std::uint8_t endpoint, std::span<const std::uint8_t> data, unsigned timeoutMs) override;
  bool bulkIn(std::uint8_t endpoint, std::span<std::uint8_t> data, unsigned timeoutMs) override;
  bool resetEndpoint(std::uint8_t) override { return true; }
  std::uint32_t driverVersion() override { return 0x01001A00; }
  void sleepMs(std::uint32_t ms) override { sleeps.push_back(ms); }

  // The tiny machine of the default answer: echo and identification.
  std::string identification = "Vextor-8GX FW 2.05";

 private:
  bool linkUp();
  bool defaultAnswer(const std::vector<std::uint8_t>& request, std::vector<std::uint8_t>& response);

  int open_ = -1;
  int packetSize_ = 64;
  std::vector<std::uint8_t> pendingResponse_;
  bool responsePending_ = false;
  // The tiny machine.
  std::uint8_t lastCommand_ = 0;
  std::vector<std::uint8_t> params_;
  std::uint8_t xferByte_ = 0;
  std::deque<std::uint8_t> machineOut_;
};

}  // namespace usbtest
