/*
 * Implements the shared platform UI calls by passing each one to the held log, panel state or
 * progress model and then firing a protected hook, so a front end only has to redraw. Progress
 * calls do nothing while no model is open. openProgress replaces any earlier model. Position
 * changes reach onProgressChanged only when the model reports a visible change.
 */
#include "shell/ShellUi.h"

ShellUi::ShellUi(const std::filesystem::path& userFolder) : m_Log(userFolder) {}

ShellUi::~ShellUi() = default;

void ShellUi::logLine(int level, std::string_view text) {
  m_Log.AddLine(level, text);
  onLogLine(level, text);
}

void ShellUi::setLogName(std::string_view name) { m_Log.SetLogName(name); }

void ShellUi::flushLog() {
  m_Log.FlushAll();
  onLogFlushed();
}

void ShellUi::setSystemInfoLine(int index, std::string_view text) {
  // Indices outside 0 to 2 are dropped silently, while the header's getter wraps its index modulo
  // 3 instead.
  if (index >= 0 && index < 3) m_Info[static_cast<std::size_t>(index)] = std::string(text);
}

bool ShellUi::openProgress(std::string_view title, int socketPins) {
  // The old dialog goes through onProgressClosing before the new model replaces it, so the front
  // end can take down its window first.
  if (m_Progress) closeProgress();
  m_Progress = std::make_unique<ProgressModel>(std::string(title), socketPins);
  m_Progress->Initialise();
  return onProgressOpened();
}

void ShellUi::changed(bool visible) {
  if (visible) onProgressChanged();
}

void ShellUi::setProgressRange(std::uint32_t totalUnits, std::uint32_t stepUnits) {
  if (!m_Progress) return;
  m_Progress->SetRange(totalUnits, stepUnits);
  onProgressChanged();
}

void ShellUi::setProgressPosition(std::uint32_t position) {
  if (m_Progress) changed(m_Progress->SetPosition(position));
}

void ShellUi::stepProgress() {
  if (m_Progress) changed(m_Progress->Step());
}

void ShellUi::advanceProgress(std::uint32_t units) {
  if (m_Progress) changed(m_Progress->Advance(units));
}

bool ShellUi::pumpProgress() {
  onPumpProgress();
  // The pump hook runs even with no dialog open; without a model the result is false, meaning no
  // abort.
  return m_Progress && m_Progress->Abort();
}

void ShellUi::closeProgress() {
  if (!m_Progress) return;
  // The hook runs while the model still exists, so the front end can still read it before it is
  // freed.
  onProgressClosing();
  m_Progress.reset();
}
