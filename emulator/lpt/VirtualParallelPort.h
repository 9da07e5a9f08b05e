#pragma once
// A PC parallel port with the programmer on its cable, emulated at the
// level of the port's registers: the PC's port chip (data, status and
// control registers, the EPP address and data registers, the extended
// control register that chooses standard, byte or EPP mode) and the
// programmer's port interface, which turns the cycles it sees on the lines
// into cycles on the programmer's internal bus.
//
// What the programmer's interface decodes (the program's own sequences):
//  - EPP mode: an address cycle is a command byte, a data cycle a data byte
//    written or read; the port chip does the handshake and reports a cycle
//    that is not answered as an EPP time-out (status bit 0).
//  - byte mode: the PC latches the byte on the data lines and strobes
//    (control bit 0) with nSelectIn (bit 3) for a command or nAutoFd (bit 1)
//    for data; a read turns the data lines around (bit 5) and raises nAutoFd
//    without the strobe, and the programmer drives the byte.
//  - standard mode: a strobe alone is a command, a strobe with nInit (bit 2)
//    data; a read presents the byte as two nibbles on status bits 3-6, the
//    high nibble while nSelectIn and nInit are set (control 0x0C), the low
//    one after control 0x04.
//  - reset: nInit low with nAutoFd high (control bits 2..1 = 01).
//  - ready: status bit 5 (ack) and bit 7 (busy line) are set while the
//    programmer can take the next cycle.
// Models of the older family (their identification starts with
// "Vextor-1S", "Vextor-8S" or "Vextor-1C") answer only standard-mode cycles.
#include <cstdint>

#include "emulator/Bus.h"

namespace emu {

// Which modes the PC's port chip offers besides standard mode. A chip
// without both has no extended control register.
struct PcPortModes {
  bool epp = true;
  bool byte = true;
};

class VirtualParallelPort {
 public:
  // Register offsets from the port base.
  static constexpr std::uint16_t kData = 0, kStatus = 1, kControl = 2, kEppAddress = 3, kEppData = 4,
                                 kEcr = 0x402;
  // Status bits.
  static constexpr std::uint8_t kEppTimeout = 0x01, kAck = 0x20, kBusyLine = 0x80;

  struct Stats {
    std::uint64_t eppCycles = 0, byteCycles = 0, sppCycles = 0, resets = 0, timeouts = 0;
  };

  explicit VirtualParallelPort(PcPortModes modes = {}) : modes_(modes) {}

  // The programmer on the cable (null: nothing attached). `currentFamily`
  // is false for the older models that speak only standard mode.
  void attach(Bus* bus, bool currentFamily = true) {
    bus_ = bus;
    currentFamily_ = currentFamily;
    failed_ = false;
  }
  // After each bus cycle the programmer keeps its ready lines low for this
  // many status reads (a slow handshake; 0 = ready at once).
  void setBusyPolls(int polls) { busyPolls_ = polls; }

  // One register write or read. False for an EPP cycle that timed out (or an
  // EPP register used outside EPP mode) and for registers the chip does not
  // have; a read that fails gives 0xFF.
  bool write(std::uint16_t offset, std::uint8_t value);
  bool read(std::uint16_t offset, std::uint8_t& value);

  const PcPortModes& modes() const { return modes_; }
  // The mode bits (7..5) of the extended control register: 0 standard,
  // 1 byte, 4 EPP.
  int ecrMode() const { return ecr_ >> 5; }
  std::uint8_t control() const { return control_; }
  const Stats& stats() const { return stats_; }

 private:
  bool hasEcr() const { return modes_.epp || modes_.byte; }
  bool eppActive() const { return modes_.epp && ecrMode() == 4; }
  bool bidirectional() const { return modes_.byte && (ecrMode() == 1 || ecrMode() == 4) && (control_ & 0x20); }
  bool ready() const { return bus_ && !failed_ && busyLeft_ == 0; }
  std::uint8_t status();
  void controlChanged(std::uint8_t old, std::uint8_t now);
  // One programmer bus cycle; a failed one leaves the programmer silent
  // until it is reset.
  template <class F>
  bool cycle(F f) {
    if (!bus_ || failed_) return false;
    if (!f()) {
      failed_ = true;
      return false;
    }
    busyLeft_ = busyPolls_;
    return true;
  }
  bool eppCycle(bool address, bool write, std::uint8_t& value);

  PcPortModes modes_;
  Bus* bus_ = nullptr;
  bool currentFamily_ = true;
  bool failed_ = false;
  int busyPolls_ = 0;
  int busyLeft_ = 0;

  std::uint8_t dataLatch_ = 0;   // what the PC drives on the data lines
  std::uint8_t peripheral_ = 0xFF;  // what the programmer drives in a byte read
  std::uint8_t control_ = 0x0C;
  std::uint8_t ecr_ = 0x14;  // standard mode after power-up
  bool timeout_ = false;
  int nibblePhase_ = 0;  // standard-mode read: 1 high nibble shown, 2 low nibble
  std::uint8_t nibbleByte_ = 0xFF;
  Stats stats_;
};

}  // namespace emu
