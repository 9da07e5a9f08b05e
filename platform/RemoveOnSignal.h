#pragma once
// Temporary files that must not outlive a process ended by a signal: each
// is registered while it exists, and the handlers of SIGINT and SIGTERM
// remove what is registered before the process ends.
#include <filesystem>

namespace platform {

class RemoveOnSignal {
 public:
  RemoveOnSignal() = default;
  // Registers `path` (a file, or an empty folder removed after the files).
  explicit RemoveOnSignal(const std::filesystem::path& path, bool folder = false);
  ~RemoveOnSignal();
  RemoveOnSignal(const RemoveOnSignal&) = delete;
  RemoveOnSignal& operator=(const RemoveOnSignal&) = delete;
  RemoveOnSignal(RemoveOnSignal&& other) noexcept;
  RemoveOnSignal& operator=(RemoveOnSignal&& other) noexcept;

  // The path is no longer removed by a signal.
  void Release();
  bool Registered() const { return slot_ >= 0; }

 private:
  int slot_ = -1;
};

// Removes every registered path: registered files first, then folders.
// Async-signal-safe (unlink and rmdir only); for signal handlers.
void RemoveRegisteredPaths() noexcept;

// SIGINT, SIGTERM and SIGHUP remove the registered paths and then end the
// process as the signal would have. For programs that have no use of their
// own for these signals (vx8 convert).
void InstallRemoveOnSignal();

}  // namespace platform
