#include "platform/Messages.h"

#include "platform/Format.h"

using platform::MsgButtons;
using platform::MsgIcon;
using platform::MsgResult;

namespace {

MsgResult firstButton(MsgButtons b) {
  switch (b) {
    case MsgButtons::YesNo:
    case MsgButtons::YesNoCancel: return MsgResult::Yes;
    case MsgButtons::AbortRetryIgnore: return MsgResult::Abort;
    default: return MsgResult::Ok;
  }
}

MsgResult box(MsgIcon icon, MsgButtons buttons, const std::string& text) {
  if (platform::Ui* ui = platform::currentUi()) return ui->messageBox(icon, buttons, text);
  return firstButton(buttons);
}

#define VX8_FORMAT_ARGS(text, fmt)                                          \
  std::va_list args;                                                        \
  va_start(args, fmt);                                                      \
  const std::string text = platform::vformatLimited(platform::kMaxMessageLength, fmt, args); \
  va_end(args)

}  // namespace

void LogMessage(int level, const char* fmt, ...) {
  platform::Ui* ui = platform::currentUi();
  if (!ui) return;
  VX8_FORMAT_ARGS(text, fmt);
  ui->logLine(level, text);
}

void ShowError(const char* fmt, ...) {
  VX8_FORMAT_ARGS(text, fmt);
  box(MsgIcon::Stop, MsgButtons::Ok, text);
}

void ShowWarning(const char* fmt, ...) {
  VX8_FORMAT_ARGS(text, fmt);
  box(MsgIcon::Exclamation, MsgButtons::Ok, text);
}

void ShowInfo(const char* fmt, ...) {
  VX8_FORMAT_ARGS(text, fmt);
  box(MsgIcon::Information, MsgButtons::Ok, text);
}

MsgResult ShowMessage(int style, const char* fmt, ...) {
  VX8_FORMAT_ARGS(text, fmt);
  const platform::MessageStyle s = platform::decodeStyle(style);
  return box(s.icon, s.buttons, text);
}

bool AskOkCancel(const char* fmt, ...) {
  VX8_FORMAT_ARGS(text, fmt);
  return box(MsgIcon::Question, MsgButtons::OkCancel, text) == MsgResult::Ok;
}
