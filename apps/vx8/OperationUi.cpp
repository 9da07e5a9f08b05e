#include "apps/vx8/OperationUi.h"

#include <atomic>
#include <signal.h>

#include <csignal>
#include <ostream>

#include "apps/vx8/JsonLines.h"
#include "platform/RemoveOnSignal.h"
#include "engine/SystemState.h"
#include "platform/InsertionDialog.h"

namespace vx8cli {

namespace {

// Lock-free, so the signal handler may touch it.
std::atomic<int> g_AbortSignals{0};

// What handled SIGINT and SIGTERM before (the message log's guard, which
// writes the held lines before the program ends).
constexpr int kAbortSignals[2] = {SIGINT, SIGTERM};
struct sigaction g_PreviousAction[2];

extern "C" void OnInterrupt(int signal) {
  if (g_AbortSignals.fetch_add(1) > 0) {
    // The second one ends the program: no temporary file outlives it, and
    // the handler before ours (the message log's guard) writes every line
    // logged so far to the log file.
    platform::RemoveRegisteredPaths();
    for (int i = 0; i < 2; ++i)
      if (kAbortSignals[i] == signal) ::sigaction(signal, &g_PreviousAction[i], nullptr);
    std::raise(signal);
  }
}

const char* IconName(platform::MsgIcon icon) {
  switch (icon) {
    case platform::MsgIcon::Stop: return "error";
    case platform::MsgIcon::Exclamation: return "warning";
    case platform::MsgIcon::Information: return "information";
    case platform::MsgIcon::Question: return "question";
  }
  return "information";
}

}  // namespace

// Ctrl+C and SIGTERM stop the operation as Esc does; the program then ends
// on its normal way out, which releases the programmer.
void InstallAbortHandler() {
  struct sigaction sa {};
  sa.sa_handler = OnInterrupt;
  sigemptyset(&sa.sa_mask);
  for (int i = 0; i < 2; ++i) ::sigaction(kAbortSignals[i], &sa, &g_PreviousAction[i]);
}
bool AbortRequested() { return g_AbortSignals.load() > 0; }

bool TextUi::runDialog(platform::ModalDialog& dialog) {
  if (m_Filler) m_Filler(dialog);
  return dialog.accept();
}

void TextUi::onLogLine(int level, std::string_view text) {
  if (observer) observer(level, text);
  ConsoleUi::onLogLine(level, text);
}

std::optional<std::string> TextUi::chooseFile(const platform::FileDialogRequest& request) {
  if (request.save || openFile.empty()) return std::nullopt;
  return openFile;
}

bool ProductionControl::stopRequested() const {
  return active && (AbortRequested() || (cycleLimit > 0 && g_SystemState.Cycle >= cycleLimit));
}

void ProductionControl::poll(platform::InsertionDialog& dialog) const {
  if (AbortRequested())
    dialog.press(platform::InsertionDialog::Button::Abort);
  else if (dialog.remaining == 0)
    dialog.press(platform::InsertionDialog::Button::Continue);
}

// Ctrl+C stops the running loop or family function, whether or not a
// progress dialog is open at that moment; in mass production it ends the run
// at the next cycle boundary instead.
bool TextUi::pumpProgress() {
  if (!AbortRequested() || production.active) return ConsoleUi::pumpProgress();
  if (Progress()) Progress()->SetAbort();
  ConsoleUi::pumpProgress();
  return true;
}

platform::MsgResult JsonUi::messageBox(platform::MsgIcon icon, platform::MsgButtons buttons, std::string_view text) {
  // The same answers the console gives: the window's default buttons.
  platform::MsgResult answer = platform::MsgResult::Ok;
  const char* name = "OK";
  if (buttons == platform::MsgButtons::YesNo || buttons == platform::MsgButtons::YesNoCancel) {
    answer = platform::MsgResult::Yes;
    name = "Yes";
  } else if (buttons == platform::MsgButtons::AbortRetryIgnore) {
    answer = platform::MsgResult::Abort;
    name = "Abort";
  }
  WriteJsonLine(m_Out, {{"event", "box"}, {"icon", IconName(icon)}, {"text", text}, {"answer", name}});
  return answer;
}

bool JsonUi::runDialog(platform::ModalDialog& dialog) {
  if (m_Filler) m_Filler(dialog);
  return dialog.accept();
}

std::optional<std::string> JsonUi::chooseFile(const platform::FileDialogRequest& request) {
  if (request.save || openFile.empty()) return std::nullopt;
  return openFile;
}

bool JsonUi::pumpProgress() {
  if (!AbortRequested() || production.active) return ShellUi::pumpProgress();
  if (Progress()) Progress()->SetAbort();
  ShellUi::pumpProgress();
  return true;
}

void JsonUi::onLogLine(int level, std::string_view text) {
  if (observer) observer(level, text);
  WriteJsonLine(m_Out, {{"event", "log"}, {"level", level}, {"text", text}});
}

bool JsonUi::onProgressOpened() {
  m_LastPercent = -1;
  onProgressChanged();
  return true;
}

void JsonUi::onProgressChanged() {
  const ProgressModel* p = Progress();
  if (!p || p->Percent() == m_LastPercent) return;
  m_LastPercent = p->Percent();
  WriteJsonLine(m_Out, {{"event", "progress"}, {"title", p->Title()}, {"done", p->Percent()}, {"total", 100}});
}

}  // namespace vx8cli
