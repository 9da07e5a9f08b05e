#pragma once
// The programmer's USB side, emulated: an FX2-family bridge that comes up
// without firmware, takes its firmware through vendor request 0xA0 while
// its CPU is held (CPU control register 0xE600), checks it when released,
// and then serves the bridge packet protocol on its bulk endpoints by
// running cycles on the programmer's bus.
//
// Endpoints at alternate setting 1: 0x01/0x81 (unused), 0x02 command out,
// 0x04 data out, 0x86 (unused), 0x88 response and data in. Alternate
// setting 0 has none.
#include <array>
#include <cstdint>
#include <deque>
#include <span>
#include <vector>

#include "emulator/Bus.h"

namespace emu {

struct UsbEndpoint {
  std::uint8_t address;
  std::uint16_t maxPacketSize;
};

class Fx2Bridge {
 public:
  static constexpr std::uint16_t kVendorId = 0x11B5;
  static constexpr std::uint16_t kProductId = 0x2005;
  static constexpr std::uint16_t kCpuControl = 0xE600;

  // Traffic counters: bulk packets as they would cross the wire (a transfer
  // of n bytes is ceil(n / max packet size) packets).
  struct Stats {
    std::uint64_t packetsOut = 0, packetsIn = 0;
    std::uint64_t bytesOut = 0, bytesIn = 0;
    std::uint64_t controlTransfers = 0;
    std::uint64_t commands = 0;
  };

  explicit Fx2Bridge(Bus& bus, bool highSpeed = true);

  // ---- the device as the host sees it ----
  std::array<std::uint8_t, 18> deviceDescriptor() const;
  bool present() const { return present_; }
  // Claims the interface for one program; another owner is refused until
  // the first releases it (a second running copy).
  bool claim(const void* owner);
  void release(const void* owner);
  bool setInterface(std::uint8_t alt);
  int altSetting() const { return present_ ? alt_ : -1; }
  std::vector<UsbEndpoint> endpoints() const;
  bool vendorOut(std::uint8_t request, std::uint16_t value, std::uint16_t index, std::span<const std::uint8_t> data);
  bool bulkOut(std::uint8_t endpoint, std::span<const std::uint8_t> data);
  bool bulkIn(std::uint8_t endpoint, std::span<std::uint8_t> data);

  // ---- the test bench's side ----
  // Pulls the cable / plugs it back (a fresh bridge: no firmware, setting 0).
  void unplug();
  void plug();
  // The link drops after this many more transfers (control or bulk).
  void dropLinkAfter(int transfers) { dropAfter_ = transfers; }
  bool running() const { return running_; }
  bool firmwareRejected() const { return rejected_; }
  int packetSize() const { return packetSize_; }
  std::uint8_t controlLines() const { return lines_; }
  std::uint16_t bridgeValue() const { return value_; }
  const Stats& stats() const { return stats_; }
  void resetStats() { stats_ = {}; }

 private:
  bool transfer();  // counts a transfer against a pending link drop
  void countPackets(std::size_t bytes, bool out);
  void powerOnReset();
  void checkFirmware();
  void command(std::span<const std::uint8_t> rq);
  void respond(const std::array<std::uint8_t, 512>& packet);
  void dataOut(std::span<const std::uint8_t> data);

  Bus& bus_;
  bool highSpeed_;
  bool present_ = true;
  const void* owner_ = nullptr;
  int dropAfter_ = -1;
  Stats stats_;

  // The microcontroller.
  std::vector<std::uint8_t> ram_;
  int topWritten_ = -1;
  bool cpuHeld_ = false;
  bool running_ = false;
  bool rejected_ = false;
  std::uint8_t alt_ = 0;

  // The bridge firmware's state.
  int packetSize_ = 64;
  std::uint8_t xferByte_ = 0;
  std::uint8_t lines_ = 0xF0;
  std::uint16_t value_ = 0;
  bool busFault_ = false;      // a block whose cycles failed: the next answer says so
  bool linkFailure_ = false;   // the status record's link-failure byte
  enum class Expect { None, Block, Program } expect_ = Expect::None;
  std::size_t expectLen_ = 0;
  std::vector<std::uint8_t> outData_;
  std::uint16_t programCount_ = 0, programSize_ = 0;
  std::uint8_t programOption_ = 0;
  std::deque<std::uint8_t> in_;  // what endpoint 0x88 delivers next
};

}  // namespace emu
