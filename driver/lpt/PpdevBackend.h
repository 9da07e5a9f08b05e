#pragma once
// The real backend: a PC parallel port through Linux ppdev (/dev/parportN).
// The port is claimed exclusively (PPEXCL, PPCLAIM); the extended control
// register's mode bits become ppdev modes (standard = compatibility mode,
// byte, EPP), EPP address and data cycles are reads and writes in EPP mode,
// the data, status and control registers the ppdev register ioctls.
#include <string>

#include "driver/lpt/PortBackend.h"

namespace lpt {

class PpdevBackend : public PortBackend {
 public:
  // The folders are parameters so that tests can stand in for /dev and
  // /proc/sys/dev/parport.
  explicit PpdevBackend(std::string devFolder = "/dev", std::string procFolder = "/proc/sys/dev/parport");
  ~PpdevBackend() override { release(); }

  bool driverAvailable() override;
  bool claim(int base) override;
  void release() override;
  bool claimed() const override { return fd_ >= 0; }
  bool write(std::uint16_t offset, std::uint8_t value) override;
  bool read(std::uint16_t offset, std::uint8_t& value) override;
  std::string portName() const override { return node_; }

  // The device node that serves this base address: the port whose
  // base-addr in /proc says so, else LPT1-3 by the usual order
  // (parport0-2); empty when none fits.
  std::string nodeForBase(int base) const;
  // What the operator reads when opening or claiming failed with `err`
  // (an errno value), naming the fix.
  static std::string DescribeFailure(int err, const std::string& node);

 private:
  bool setMode(int mode);
  bool fail(PortError e, std::string text);

  std::string devFolder_, procFolder_;
  std::string node_;
  int fd_ = -1;
  unsigned capabilities_ = 0;
  int mode_ = -1;
  std::uint8_t ecr_ = 0x14;
  bool reverse_ = false;
};

}  // namespace lpt
