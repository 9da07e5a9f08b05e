#include "shell/ConsoleUi.h"

#include <ostream>

using platform::MsgButtons;
using platform::MsgIcon;
using platform::MsgResult;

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

void ConsoleUi::endProgressLine() {
  if (m_ProgressLineOpen) {
    m_Out << '\n';
    m_ProgressLineOpen = false;
  }
}

void ConsoleUi::onLogLine(int level, std::string_view text) {
  endProgressLine();
  m_Out << '[' << LevelName(level) << "] " << text << '\n' << std::flush;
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
  endProgressLine();
  m_Out << '[' << kIcons[static_cast<int>(icon) & 3] << " box] " << text << " -> " << name << '\n' << std::flush;
  return answer;
}

bool ConsoleUi::onProgressOpened() {
  m_LastPrinted = -1;
  onProgressChanged();
  return true;
}

void ConsoleUi::onProgressChanged() {
  const ProgressModel* p = Progress();
  if (!p) return;
  const int percent = p->Percent();
  if (m_Terminal) {
    m_Out << '\r' << p->Title() << ": " << percent << '%' << std::flush;
    m_ProgressLineOpen = true;
  } else if (m_LastPrinted < 0 || percent / 10 != m_LastPrinted / 10 || (percent == 100 && m_LastPrinted != 100)) {
    // Plain output gets a line every ten percent, not one per step.
    m_Out << p->Title() << ": " << percent << "%\n";
    m_LastPrinted = percent;
  }
}

void ConsoleUi::onProgressClosing() { endProgressLine(); }
