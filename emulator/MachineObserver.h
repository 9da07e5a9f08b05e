#pragma once
// Something outside the machine that follows it on its virtual clock (the
// virtual operator): told of every bus transfer, every pin contact test and
// every front-panel LED frame, it may act on the sockets in between.
#include <array>
#include <cstdint>

namespace emu {

class MachineObserver {
 public:
  virtual ~MachineObserver() = default;
  // A bus transfer begins; `now` is the machine's virtual time in ns.
  virtual void busTransfer(std::uint64_t now) = 0;
  // The program measures a socket's contacts (command 0x2D): it is waiting
  // for devices.
  virtual void contactTest() = 0;
  // A front-panel LED frame closed: per module 0x10 passed, 0x08 failed, 0 off.
  virtual void frontPanel(const std::array<std::uint8_t, 8>& leds) = 0;
};

}  // namespace emu
