#include "shell/CMsgLog.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>

#include "platform/Format.h"
#include "platform/RemoveOnSignal.h"

MsgLineStyle StyleForLevel(int level) {
  switch (level) {
    case 1: return {0, 0, 0, false};
    case 2: return {50, 0, 50, true};
    case 3: return {196, 0, 255, true};
    case 4: return {0, 0, 255, true};
    default: return {196, 0, 0, true};
  }
}

// The log whose lines must survive the end of the process, and the
// handlers that save them. Asynchronous signals are blocked while the held
// lines change, so a handler never sees a half-changed list.
struct MsgLogGuard {
  static inline CMsgLog* log = nullptr;
  static inline volatile sig_atomic_t written = 0;
  static inline bool installed = false;
  static inline std::terminate_handler previousTerminate = nullptr;

  static constexpr int kAsync[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT};
  static constexpr int kFatal[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

  // Only async-signal-safe calls from here on.
  static void writeAll() {
    CMsgLog* l = log;
    if (!l || written) return;
    written = 1;
    const int fd = ::open(l->m_LogPathC, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return;
    for (const CMsgLine& line : l->m_Lines) {
      writeFully(fd, line.m_Text.data(), line.m_Text.size());
      writeFully(fd, "\n", 1);
    }
    ::close(fd);
  }
  static void writeFully(int fd, const char* p, std::size_t n) {
    while (n > 0) {
      const ssize_t w = ::write(fd, p, n);
      if (w <= 0) return;
      p += w;
      n -= static_cast<std::size_t>(w);
    }
  }
  static void onSignal(int sig) {
    writeAll();
    // A save cut short by the signal leaves no temporary file behind.
    platform::RemoveRegisteredPaths();
    ::signal(sig, SIG_DFL);
    ::raise(sig);
  }
  static void onExit() {
    if (log) log->FlushAll();
  }
  static void onTerminate() {
    if (log) log->FlushAll();
    if (previousTerminate) previousTerminate();
    std::abort();
  }
  static void install() {
    if (installed) return;
    installed = true;
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESETHAND;
    for (int s : kAsync) {
      struct sigaction old {};
      // A signal the caller chose to ignore stays ignored.
      if (sigaction(s, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
      sigaction(s, &sa, nullptr);
    }
    for (int s : kFatal) sigaction(s, &sa, nullptr);
    std::atexit(onExit);
    previousTerminate = std::set_terminate(onTerminate);
  }
};

namespace {
class BlockAsyncSignals {
 public:
  BlockAsyncSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (int s : MsgLogGuard::kAsync) sigaddset(&set, s);
    pthread_sigmask(SIG_BLOCK, &set, &old_);
  }
  ~BlockAsyncSignals() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }

 private:
  sigset_t old_;
};
}  // namespace

CMsgLog::CMsgLog(std::filesystem::path userFolder) : m_UserFolder(std::move(userFolder)) {
  m_Lines.reserve(kHoldLimit + 1);
  setPath(m_UserFolder.empty() ? std::filesystem::path("Message8gx") : m_UserFolder / "Message8gx");
}

CMsgLog::~CMsgLog() {
  FlushAll();
  if (MsgLogGuard::log == this) MsgLogGuard::log = nullptr;
}

void CMsgLog::setPath(std::filesystem::path p) {
  BlockAsyncSignals block;
  m_LogPath = std::move(p);
  const std::string s = m_LogPath.string();
  const std::size_t n = std::min(s.size(), sizeof(m_LogPathC) - 1);
  std::memcpy(m_LogPathC, s.data(), n);
  m_LogPathC[n] = '\0';
}

void CMsgLog::AddLine(int level, std::string_view text) {
  if (text.size() > kMaxLineLength) text = text.substr(0, kMaxLineLength);
  BlockAsyncSignals block;
  m_Lines.emplace_back(level, std::string(text));
  if (m_Lines.size() > kHoldLimit) writeLines(m_Lines.size() - kKeepLines);
}

void CMsgLog::AddLineF(int level, const char* fmt, ...) {
  std::va_list args;
  va_start(args, fmt);
  const std::string text = platform::vformatLimited(kMaxLineLength, fmt, args);
  va_end(args);
  AddLine(level, text);
}

std::string CMsgLog::LogFileName(std::string_view name, const std::tm& when) {
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d%H%M%S", &when);
  return std::string(name) + "_" + stamp + ".log";
}

void CMsgLog::SetLogName(std::string_view name) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  SetLogName(name, local);
}

void CMsgLog::SetLogName(std::string_view name, const std::tm& when) {
  // The file is created exclusively: a second run started in the same
  // second (another vx8 on another programmer, a script's next call) gets
  // "_2", "_3" … instead of emptying this run's log.
  const std::string file = LogFileName(name, when);
  const std::string stem = file.substr(0, file.size() - 4);  // without ".log"
  std::filesystem::path path;
  for (int n = 1; n <= kMaxSameSecondLogs; ++n) {
    const std::string candidate = n == 1 ? file : stem + "_" + std::to_string(n) + ".log";
    path = m_UserFolder.empty() ? std::filesystem::path(candidate) : m_UserFolder / candidate;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) {
      ::close(fd);
      break;
    }
    // Only a name in use is worth another try; a folder that cannot take
    // the file keeps the first name (the lines then stay in memory).
    if (errno != EEXIST) {
      path = m_UserFolder.empty() ? std::filesystem::path(file) : m_UserFolder / file;
      break;
    }
  }
  setPath(path);
}

void CMsgLog::writeLines(std::size_t count) {
  // A file that cannot be opened loses these lines; they leave memory all
  // the same, so the log never grows without bound.
  {
    std::ofstream out(m_LogPath, std::ios::binary | std::ios::app);
    for (std::size_t i = 0; i < count && out; ++i) out << m_Lines[i].m_Text << '\n';
  }
  m_Lines.erase(m_Lines.begin(), m_Lines.begin() + static_cast<std::ptrdiff_t>(count));
}

void CMsgLog::FlushAll() {
  BlockAsyncSignals block;
  if (!m_Lines.empty()) writeLines(m_Lines.size());
}

void CMsgLog::AppendSummary(std::int32_t currentCount, std::int32_t currentFailure, std::int32_t targetCount,
                            std::int32_t maxFailure) {
  AddLine(0, std::string(32, '-'));
  AddLine(0, "\n");
  AddLineF(0, "Current Count: %d", currentCount);
  AddLineF(0, "Current Failure: %d", currentFailure);
  AddLineF(0, "Target Count: %d", targetCount);
  AddLineF(0, "Max Failure: %d", maxFailure);
}

std::string CMsgLog::DisplayText(std::size_t i) const {
  return (i + 1 == m_Lines.size() ? ">>" : "  ") + m_Lines[i].m_Text;
}

int CMsgLog::ScrollForLastLine(std::size_t lines, int lineHeight, int clientHeight, int current) {
  const long long total = static_cast<long long>(lines) * lineHeight;
  if (total <= static_cast<long long>(current) + clientHeight) return current;
  const long long target = total - clientHeight;
  return target < 0 ? 0 : static_cast<int>(target);
}

void CMsgLog::GuardAgainstLoss() {
  MsgLogGuard::install();
  BlockAsyncSignals block;
  MsgLogGuard::log = this;
  MsgLogGuard::written = 0;
}
