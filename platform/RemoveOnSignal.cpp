#include "platform/RemoveOnSignal.h"

#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstring>

namespace platform {

namespace {

// A fixed table, so the signal handler reads it without allocating or
// locking. A slot is free, being written, or holds a file or a folder.
enum SlotState : int { kFree = 0, kWriting = 1, kFile = 2, kFolder = 3 };

struct Slot {
  std::atomic<int> state{kFree};
  char path[PATH_MAX];
};

std::array<Slot, 16> g_Slots;

static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void RemoveAndEnd(int signal) {
  RemoveRegisteredPaths();
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

}  // namespace

RemoveOnSignal::RemoveOnSignal(const std::filesystem::path& path, bool folder) {
  const std::string& text = path.native();
  if (text.size() >= PATH_MAX) return;
  for (std::size_t i = 0; i < g_Slots.size(); ++i) {
    int expected = kFree;
    if (!g_Slots[i].state.compare_exchange_strong(expected, kWriting)) continue;
    std::memcpy(g_Slots[i].path, text.c_str(), text.size() + 1);
    g_Slots[i].state.store(folder ? kFolder : kFile);
    slot_ = static_cast<int>(i);
    return;
  }
}

RemoveOnSignal::~RemoveOnSignal() { Release(); }

RemoveOnSignal::RemoveOnSignal(RemoveOnSignal&& other) noexcept : slot_(other.slot_) { other.slot_ = -1; }

RemoveOnSignal& RemoveOnSignal::operator=(RemoveOnSignal&& other) noexcept {
  if (this != &other) {
    Release();
    slot_ = other.slot_;
    other.slot_ = -1;
  }
  return *this;
}

void RemoveOnSignal::Release() {
  if (slot_ < 0) return;
  g_Slots[static_cast<std::size_t>(slot_)].state.store(kFree);
  slot_ = -1;
}

void RemoveRegisteredPaths() noexcept {
  for (Slot& s : g_Slots)
    if (s.state.load() == kFile) ::unlink(s.path);
  for (Slot& s : g_Slots)
    if (s.state.load() == kFolder) ::rmdir(s.path);
}

void InstallRemoveOnSignal() {
  struct sigaction sa {};
  sa.sa_handler = RemoveAndEnd;
  sigemptyset(&sa.sa_mask);
  for (int s : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction old {};
    // A signal the caller chose to ignore stays ignored.
    if (::sigaction(s, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    ::sigaction(s, &sa, nullptr);
  }
}

}  // namespace platform
