#include "platform/Ui.h"

namespace platform {

namespace {
Ui* g_Ui = nullptr;
}

MessageStyle decodeStyle(int style) {
  MessageStyle s{static_cast<MsgIcon>(style & 3), MsgButtons::Ok};
  switch ((style >> 8) & 0xFF) {
    case 0x03: s.buttons = MsgButtons::YesNo; break;
    case 0x0B: s.buttons = MsgButtons::YesNoCancel; break;
    case 0x0C: s.buttons = MsgButtons::OkCancel; break;
    case 0x70: s.buttons = MsgButtons::AbortRetryIgnore; break;
    default: break;
  }
  return s;
}

Ui* currentUi() { return g_Ui; }
void setUi(Ui* ui) { g_Ui = ui; }

}  // namespace platform
