/*
 * Answers the engine's message boxes and log lines on the terminal, without ever waiting for
 * input.
 */
#include "apps/vx8/ConsoleUi.h"

#include <cstdio>
#include <string>

namespace vx8cli {

using platform::MsgButtons;
using platform::MsgIcon;
using platform::MsgResult;

MsgResult ConsoleUi::messageBox(MsgIcon icon, MsgButtons buttons, std::string_view text) {
  // Stop and Exclamation boxes print to stderr even when quiet is set.
  const bool important = icon == MsgIcon::Stop || icon == MsgIcon::Exclamation;
  // Kept so logLine can skip an error line that repeats this box.
  lastBox_ = std::string(text);
  if (important || !quiet) {
    std::FILE* out = important ? stderr : stdout;
    std::fprintf(out, "vx8: %.*s\n", static_cast<int>(text.size()), text.data());
  }
  // Questions take answerYes. AbortRetryIgnore always gets Abort, whatever answerYes says.
  switch (buttons) {
    case MsgButtons::Ok: return MsgResult::Ok;
    case MsgButtons::OkCancel: return answerYes ? MsgResult::Ok : MsgResult::Cancel;
    case MsgButtons::YesNo: return answerYes ? MsgResult::Yes : MsgResult::No;
    case MsgButtons::YesNoCancel: return answerYes ? MsgResult::Yes : MsgResult::Cancel;
    case MsgButtons::AbortRetryIgnore: return MsgResult::Abort;
  }
  // Reached only for a buttons value outside the listed cases.
  return MsgResult::Ok;
}

void ConsoleUi::logLine(int level, std::string_view text) {
  // An error box is often logged with the same text: say it once.
  if (level == platform::kLogError && text == lastBox_) return;
  if (level == platform::kLogWarning || level == platform::kLogError)
    std::fprintf(stderr, "vx8: %.*s\n", static_cast<int>(text.size()), text.data());
  else if (verbose_)
    std::fprintf(stdout, "%.*s\n", static_cast<int>(text.size()), text.data());
}

}  // namespace vx8cli
