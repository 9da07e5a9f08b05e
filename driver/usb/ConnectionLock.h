#pragma once
#include <filesystem>

namespace usb {

// The connection lock file: an exclusive lock between processes (flock) on a
// file in the user folder, held while a copy of the program probes or
// re-opens a machine, so that two copies never take one machine.
class ConnectionLock {
 public:
  ConnectionLock() = default;
  ~ConnectionLock() { release(false); }
  ConnectionLock(const ConnectionLock&) = delete;
  ConnectionLock& operator=(const ConnectionLock&) = delete;

  // Creates (or opens) the file and takes the lock without waiting; false
  // when another process holds it or the file cannot be made.
  bool acquire(const std::filesystem::path& file);
  // Drops the lock; with `remove` the file is deleted first (while still
  // locked, so nobody else takes a lock on a file about to vanish).
  void release(bool remove);
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
  std::filesystem::path file_;
};

}  // namespace usb
