#pragma once
// The narrow interface the parallel-port transport sits on: one claimed
// port, reached register by register (offsets from the port base as on a
// PC's port chip). The real implementation drives Linux ppdev, the virtual
// one the emulated port with the virtual programmer on its cable.
#include <cstdint>
#include <string>

#include "platform/Clock.h"

namespace lpt {

// Register offsets from the port base.
inline constexpr std::uint16_t kRegData = 0;
inline constexpr std::uint16_t kRegStatus = 1;
inline constexpr std::uint16_t kRegControl = 2;
inline constexpr std::uint16_t kRegEppAddress = 3;
inline constexpr std::uint16_t kRegEppData = 4;
inline constexpr std::uint16_t kRegEcr = 0x402;

// Status bits the transport polls.
inline constexpr std::uint8_t kLineEppTimeout = 0x01;
inline constexpr std::uint8_t kLineAck = 0x20;
inline constexpr std::uint8_t kLineBusy = 0x80;

// Why the last call failed, so the operator can be told what to do.
enum class PortError { None, NoDriver, NoPort, Access, Busy, NotAPort, Io };

class PortBackend {
 public:
  virtual ~PortBackend() = default;

  // Is the port driver there at all (Linux: the ppdev device nodes)?
  virtual bool driverAvailable() = 0;
  // Claims the port at this base address for this program alone (releasing
  // any port claimed before). False with lastError()/lastErrorText().
  virtual bool claim(int base) = 0;
  virtual void release() = 0;
  virtual bool claimed() const = 0;

  // One register transfer. False when the port refused it: an EPP cycle
  // the programmer did not answer (time-out), a register the port does not
  // have, an I/O error.
  virtual bool write(std::uint16_t offset, std::uint8_t value) = 0;
  virtual bool read(std::uint16_t offset, std::uint8_t& value) = 0;

  // The waits of the reset sequences; the virtual port lets them pass on
  // its own clock.
  virtual void sleepMs(std::uint32_t ms) { platform::sleepMs(ms); }

  virtual bool isVirtual() const { return false; }
  // The claimed port in words ("/dev/parport0", "virtual parallel port 378h").
  virtual std::string portName() const = 0;

  PortError lastError() const { return lastError_; }
  const std::string& lastErrorText() const { return lastErrorText_; }

 protected:
  void setError(PortError e, std::string text = {}) {
    lastError_ = e;
    lastErrorText_ = std::move(text);
  }
  void clearError() { setError(PortError::None); }

 private:
  PortError lastError_ = PortError::None;
  std::string lastErrorText_;
};

// The conventional base addresses of LPT1 to LPT3.
inline constexpr int kLptBases[3] = {0x378, 0x3BC, 0x278};

}  // namespace lpt
