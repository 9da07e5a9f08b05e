#include "shell/ConsoleUi.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>
#include <ostream>

#include "shell/ProgressLine.h"

using platform::MsgButtons;
using platform::MsgIcon;
using platform::MsgResult;

namespace {

// The terminal's width (the live line must not wrap, or it cannot be
// redrawn in place); 80 when it cannot be asked.
int TerminalColumns() {
  winsize size{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  if (const char* columns = std::getenv("COLUMNS"); columns && std::atoi(columns) > 0) return std::atoi(columns);
  return 80;
}

// Plain output is read later, in a file or a log: room for every field.
constexpr int kPlainWidth = 160;

}  // namespace

ConsoleUi::ConsoleUi(const std::filesystem::path& userFolder, std::ostream& out, bool terminal)
    : ShellUi(userFolder), m_Out(out), m_Terminal(terminal) {}

const char* ConsoleUi::LevelName(int level) {
  switch (level) {
    case 1: return "info";
    case 2: return "progress";
    case 3: return "warning";
    case 4: return "file";
    default: return "error";
  }
}

void ConsoleUi::clearProgressLine() {
  if (m_ProgressLineOpen) {
    m_Out << "\r\x1b[K";
    m_ProgressLineOpen = false;
  }
}

double ConsoleUi::elapsedSeconds() const {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - m_Opened).count();
}

void ConsoleUi::drawProgressLine() {
  const ProgressModel* p = Progress();
  if (!p || !m_Terminal) return;
  // The line is overwritten from its start and the rest of the old one erased.
  m_Out << '\r' << FormatProgressLine(*p, {elapsedSeconds(), false}, TerminalColumns() - 1) << "\x1b[K" << std::flush;
  m_ProgressLineOpen = true;
}

void ConsoleUi::onLogLine(int level, std::string_view text) {
  // On a terminal the line goes above the live progress line, which is
  // drawn again below it.
  const bool redraw = m_ProgressLineOpen;
  clearProgressLine();
  m_Out << '[' << LevelName(level) << "] " << text << '\n' << std::flush;
  if (redraw) drawProgressLine();
}

MsgResult ConsoleUi::messageBox(MsgIcon icon, MsgButtons buttons, std::string_view text) {
  MsgResult answer = MsgResult::Ok;
  const char* name = "OK";
  switch (buttons) {
    case MsgButtons::YesNo:
    case MsgButtons::YesNoCancel:
      answer = MsgResult::Yes;
      name = "Yes";
      break;
    case MsgButtons::AbortRetryIgnore:
      answer = MsgResult::Abort;
      name = "Abort";
      break;
    default: break;
  }
  static const char* const kIcons[] = {"error", "warning", "information", "question"};
  const bool redraw = m_ProgressLineOpen;
  clearProgressLine();
  m_Out << '[' << kIcons[static_cast<int>(icon) & 3] << " box] " << text << " -> " << name << '\n' << std::flush;
  if (redraw) drawProgressLine();
  return answer;
}

bool ConsoleUi::onProgressOpened() {
  m_Opened = std::chrono::steady_clock::now();
  clearProgressLine();
  drawProgressLine();
  return true;
}

void ConsoleUi::onProgressChanged() { drawProgressLine(); }

void ConsoleUi::onProgressClosing() {
  const ProgressModel* p = Progress();
  if (!p) return;
  // The phase's line stays, in its final form: the time taken instead of the
  // time left. Plain output gets only this line.
  const ProgressTiming done{elapsedSeconds(), true};
  if (m_Terminal) {
    m_Out << '\r' << FormatProgressLine(*p, done, TerminalColumns() - 1) << "\x1b[K\n" << std::flush;
    m_ProgressLineOpen = false;
  } else {
    m_Out << FormatProgressLine(*p, done, kPlainWidth) << '\n' << std::flush;
  }
}
