#pragma once
// The message calls every subsystem uses: log lines and message boxes.
// Texts are printf-style and cut to 255 characters.
#include "platform/Ui.h"

[[gnu::format(printf, 2, 3)]] void LogMessage(int level, const char* fmt, ...);

[[gnu::format(printf, 1, 2)]] void ShowError(const char* fmt, ...);
[[gnu::format(printf, 1, 2)]] void ShowWarning(const char* fmt, ...);
[[gnu::format(printf, 1, 2)]] void ShowInfo(const char* fmt, ...);

// Returns the button pressed; see platform::decodeStyle for `style`.
[[gnu::format(printf, 2, 3)]] platform::MsgResult ShowMessage(int style, const char* fmt, ...);

// ShowMessage(0x0C03, …): true when the operator pressed OK.
[[gnu::format(printf, 1, 2)]] bool AskOkCancel(const char* fmt, ...);
