/*
 * Makes the first SIGTERM or SIGINT quit through the Qt event loop. The handler writes one byte
 * into a non-blocking pipe, and a QSocketNotifier on the read end calls quit on the GUI thread. A
 * second signal puts back the previous handler and raises the signal again. Later calls after the
 * first successful install do nothing.
 */
#include "shell/ui/QuitOnSignal.h"

#include <QObject>
#include <QSocketNotifier>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>

namespace {

int g_Pipe[2] = {-1, -1};
std::atomic<int> g_Signals{0};
struct sigaction g_Previous[2];
constexpr int kSignals[2] = {SIGTERM, SIGINT};

extern "C" void onQuitSignal(int sig) {
  // Only the first signal writes. fetch_add counts every signal, so later ones take the branch
  // below.
  if (g_Signals.fetch_add(1) == 0) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_Pipe[1], &byte, 1);
    return;
  }
  // The second signal: whatever handled it before (the log's guard, or the
  // default action) takes over.
  for (int i = 0; i < 2; ++i)
    if (kSignals[i] == sig) ::sigaction(sig, &g_Previous[i], nullptr);
  ::raise(sig);
}

}  // namespace

void QuitOnSignals(std::function<void()> quit) {
  // Returns without installing anything when already installed or when the pipe cannot be made.
  if (g_Pipe[0] >= 0 || ::pipe2(g_Pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  auto* notifier = new QSocketNotifier(g_Pipe[0], QSocketNotifier::Read);
  QObject::connect(notifier, &QSocketNotifier::activated, notifier, [quit = std::move(quit)] {
    char byte;
    // The pipe is emptied, so several bytes still lead to one quit call.
    while (::read(g_Pipe[0], &byte, 1) > 0) {
    }
    quit();
  });
  struct sigaction sa {};
  sa.sa_handler = onQuitSignal;
  sigemptyset(&sa.sa_mask);
  for (int i = 0; i < 2; ++i) ::sigaction(kSignals[i], &sa, &g_Previous[i]);
}
