#include "driver/usb/ConnectionLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace usb {

bool ConnectionLock::acquire(const std::filesystem::path& file) {
  release(false);
  if (file.empty()) return false;
  // A holder deletes the file before unlocking; a lock won on a file that
  // was deleted meanwhile is worthless, so check that the path still names
  // the locked file, and try again if not.
  for (int attempt = 0; attempt < 8; ++attempt) {
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      ::close(fd);
      return false;
    }
    struct stat held {}, named {};
    if (::fstat(fd, &held) == 0 && ::stat(file.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
        held.st_ino == named.st_ino) {
      fd_ = fd;
      file_ = file;
      return true;
    }
    ::close(fd);
  }
  return false;
}

void ConnectionLock::release(bool remove) {
  if (fd_ < 0) return;
  if (remove) {
    std::error_code ec;
    std::filesystem::remove(file_, ec);
  }
  ::close(fd_);  // closing drops the lock
  fd_ = -1;
}

}  // namespace usb
