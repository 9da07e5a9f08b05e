/*
 * Drives a PC parallel port through the Linux ppdev device nodes. claim() maps the I/O base to a
 * node with nodeForBase, opens it, takes it exclusively and reads the port's mode capabilities.
 * read() and write() then turn register offsets into ppdev ioctls, or into one-byte reads and
 * writes in EPP mode. The current ppdev mode, the data direction and the last ECR value are cached
 * in members, so repeated calls skip redundant ioctls and an ECR read needs no hardware access.
 * Failures go through setError, with text from DescribeFailure, and release() or the destructor
 * gives the port back.
 */
#include "driver/lpt/PpdevBackend.h"

#include <fcntl.h>
#include <linux/parport.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/Format.h"

namespace lpt {

namespace fs = std::filesystem;

PpdevBackend::PpdevBackend(std::string devFolder, std::string procFolder)
    : devFolder_(std::move(devFolder)), procFolder_(std::move(procFolder)) {}

bool PpdevBackend::driverAvailable() {
  std::error_code ec;
  // A folder that cannot be listed sets ec and yields an empty loop, so it counts as no driver
  // instead of throwing; rfind at position 0 is a prefix test that matches parport0, parport1 and
  // so on.
  for (const auto& entry : fs::directory_iterator(devFolder_, ec))
    if (entry.path().filename().string().rfind("parport", 0) == 0) return true;
  setError(PortError::NoDriver,
           "no parallel port device (" + devFolder_ +
               "/parport*): the port needs the ppdev driver (sudo modprobe ppdev) and a parallel port");
  return false;
}

std::string PpdevBackend::nodeForBase(int base) const {
  std::error_code ec;
  // Each parport* entry in the proc folder carries a base-addr file, and only its first number is
  // compared; the first entry that matches wins.
  for (const auto& entry : fs::directory_iterator(procFolder_, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("parport", 0) != 0) continue;
    std::ifstream f(entry.path() / "base-addr");
    long b = -1;
    // A missing or unreadable file makes the extraction fail and leaves b at -1, so that entry is
    // skipped.
    if (f >> b && b == base) return devFolder_ + "/" + name;
  }
  // If no proc entry matches, the base's position in kLptBases picks the node: kLptBases[1] gives
  // parport1 whether or not that node exists, and open() reports it later.
  for (int i = 0; i < 3; ++i)
    if (kLptBases[i] == base) return devFolder_ + "/parport" + std::to_string(i);
  return {};
}

// Turns an errno from open or the claiming ioctls into an operator message; any code not listed
// falls back to the strerror text.
std::string PpdevBackend::DescribeFailure(int err, const std::string& node) {
  switch (err) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
      return node + " does not exist: no parallel port there, or the ppdev driver is not loaded (sudo modprobe ppdev)";
    case EACCES:
    case EPERM:
      return "permission denied on " + node +
             ": add your user to the lp group (sudo usermod -aG lp $USER) and log in again";
    case EBUSY:
      return node + " is busy: another program or the printer driver holds the port (sudo rmmod lp)";
    case ENOTTY:
    case EINVAL:
      return node + " is not a parallel port device";
    default:
      return node + ": " + std::strerror(err);
  }
}

bool PpdevBackend::fail(PortError e, std::string text) {
  setError(e, std::move(text));
  return false;
}

bool PpdevBackend::claim(int base) {
  // Any port held before is given back first, so a failed claim leaves nothing claimed (fd_ stays
  // -1).
  release();
  node_ = nodeForBase(base);
  if (node_.empty())
    return fail(PortError::NoPort, platform::formatMessage("no parallel port at I/O port %Xh", base));
  const int fd = ::open(node_.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    const int err = errno;
    // Only permission errors count as Access; every other open failure is reported as NoPort.
    return fail(err == EACCES || err == EPERM ? PortError::Access : PortError::NoPort, DescribeFailure(err, node_));
  }
  // PPEXCL must come before PPCLAIM. The short-circuit skips PPCLAIM once PPEXCL fails, so errno
  // belongs to whichever call failed.
  if (::ioctl(fd, PPEXCL) != 0 || ::ioctl(fd, PPCLAIM) != 0) {
    const int err = errno;
    ::close(fd);
    // The descriptor is closed before the failure is reported. EBUSY means another holder; any
    // other error is taken to mean the node is not a parallel port.
    return fail(err == EBUSY ? PortError::Busy : PortError::NotAPort, DescribeFailure(err, node_));
  }
  fd_ = fd;
  // The PPGETMODES result is not checked. Zeroing first means a failing call leaves no capability
  // bits, so EPP and byte mode are refused later.
  capabilities_ = 0;
  ::ioctl(fd_, PPGETMODES, &capabilities_);
  // -1 matches no real mode, so the setMode below really issues PPSETMODE instead of returning
  // early on its cache check.
  mode_ = -1;
  reverse_ = false;
  // The ECR cache goes back to the same start value the member declaration gives.
  ecr_ = 0x14;
  setMode(IEEE1284_MODE_COMPAT);
  clearError();
  return true;
}

void PpdevBackend::release() {
  // Releasing twice, or before any claim, does nothing.
  if (fd_ < 0) return;
  ::ioctl(fd_, PPRELEASE);
  ::close(fd_);
  fd_ = -1;
}

bool PpdevBackend::setMode(int mode) {
  // The cache check makes a run of same-mode transfers cost one ioctl each instead of two.
  if (mode == mode_) return true;
  // On refusal mode_ keeps its old value, so the next call tries the ioctl again.
  if (::ioctl(fd_, PPSETMODE, &mode) != 0) return fail(PortError::Io, node_ + ": the port refused the mode");
  mode_ = mode;
  return true;
}

bool PpdevBackend::write(std::uint16_t offset, std::uint8_t value) {
  if (fd_ < 0) return fail(PortError::NoPort, "no port claimed");
  switch (offset) {
    case kRegData: return ::ioctl(fd_, PPWDATA, &value) == 0;
    case kRegStatus: return true;  // the kernel clears the EPP time-out itself
    case kRegControl: {
      // Bit 5 of the control value sets the data direction through PPDATADIR, and only when the
      // direction changes.
      const bool reverse = (value & 0x20) != 0;
      if (reverse != reverse_) {
        int dir = reverse ? 1 : 0;
        if (::ioctl(fd_, PPDATADIR, &dir) != 0) return false;
        reverse_ = reverse;
      }
      // Only the low four control lines go to PPWCONTROL: 0x2C switches to reverse and then writes
      // 0x0C.
      std::uint8_t lines = value & 0x0F;
      return ::ioctl(fd_, PPWCONTROL, &lines) == 0;
    }
    case kRegEppAddress:
    case kRegEppData: {
      if (!(capabilities_ & PARPORT_MODE_EPP)) return false;
      // Address and data cycles differ only by IEEE1284_ADDR in the mode, so alternating between
      // the two registers switches the mode each time.
      if (!setMode(IEEE1284_MODE_EPP | (offset == kRegEppAddress ? IEEE1284_ADDR : 0))) return false;
      return ::write(fd_, &value, 1) == 1;
    }
    case kRegEcr: {
      // The top three ECR bits choose the mode: 4 gives EPP, 1 gives byte mode, any other value
      // gives compatibility mode. For example 0x80 >> 5 = 4 and 0x20 >> 5 = 1.
      const int wanted = value >> 5;
      int mode = IEEE1284_MODE_COMPAT;
      if (wanted == 4) {
        if (!(capabilities_ & PARPORT_MODE_EPP)) return false;
        mode = IEEE1284_MODE_EPP;
      } else if (wanted == 1) {
        if (!(capabilities_ & PARPORT_MODE_TRISTATE)) return false;
        mode = IEEE1284_MODE_BYTE;
      }
      if (!setMode(mode)) return false;
      // ecr_ is stored only after the mode change succeeded, so reads return the last accepted
      // value.
      ecr_ = value;
      return true;
    }
    default: return false;
  }
}

bool PpdevBackend::read(std::uint16_t offset, std::uint8_t& value) {
  // The byte is set to 0xFF before any check, so a failed or unsupported read still leaves a
  // defined byte.
  value = 0xFF;
  if (fd_ < 0) return fail(PortError::NoPort, "no port claimed");
  switch (offset) {
    case kRegData: return ::ioctl(fd_, PPRDATA, &value) == 0;
    case kRegStatus: return ::ioctl(fd_, PPRSTATUS, &value) == 0;
    case kRegControl: return ::ioctl(fd_, PPRCONTROL, &value) == 0;
    case kRegEppData:
      // EPP data is read in EPP mode without the address flag. kRegEppAddress has no read case and
      // falls to false.
      if (!(capabilities_ & PARPORT_MODE_EPP) || !setMode(IEEE1284_MODE_EPP)) return false;
      return ::read(fd_, &value, 1) == 1;
    // ECR reads come from the cache, not from the hardware.
    case kRegEcr: value = ecr_; return true;
    default: return false;
  }
}

}  // namespace lpt
