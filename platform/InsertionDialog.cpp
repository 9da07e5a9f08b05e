#include "platform/InsertionDialog.h"

namespace platform {

namespace {
constexpr InsertionRgb kGreyRgb{127, 127, 127}, kWhiteRgb{255, 255, 255}, kReadyGreen{0, 255, 0},
    kLightRed{255, 128, 128}, kLightYellow{255, 255, 128}, kPassGreen{0, 128, 0}, kFailRed{255, 0, 0};
}  // namespace

InsertionDialog::InsertionDialog(std::string title, bool autoStart, int seconds, int pinCount)
    : remaining(seconds), m_Title(std::move(title)), m_AutoStart(autoStart), m_Seconds(seconds), m_PinCount(pinCount) {}

InsertionLook InsertionDialog::Look(std::uint8_t code, std::uint8_t result) {
  switch (code) {
    case kInsInserted: return {"Ready", false, kReadyGreen, kWhiteRgb, kReadyGreen, false};
    case kInsPoorPin: return {"Poor Pin", false, kLightRed, kLightRed, kLightRed, false};
    case kInsInsertPlease: return {"Insert Pls", false, kLightYellow, kWhiteRgb, kLightYellow, false};
    case kInsIdle: return {"Standby", true, {}, kGreyRgb, kGreyRgb, true};
    case kInsEmpty: {
      const InsertionRgb c = (result & 3) == 1 ? kPassGreen : (result & 3) == 2 ? kFailRed : kWhiteRgb;
      return {"PickUp Pls", false, c, kWhiteRgb, c, false};
    }
    default: return {"Disabled", true, {}, kGreyRgb, kGreyRgb, true};
  }
}

std::uint8_t InsertionDialog::takeChangedLabels() {
  std::uint8_t changed = 0;
  for (int i = 0; i < 8; ++i)
    if (m_FirstDraw || m_Drawn[static_cast<std::size_t>(i)] != codes[static_cast<std::size_t>(i)])
      changed |= static_cast<std::uint8_t>(1u << i);
  m_Drawn = codes;
  m_FirstDraw = false;
  return changed;
}

void InsertionDialog::press(Button b) {
  switch (b) {
    case Button::Continue: m_Continue = true; break;
    case Button::Ignore: m_Ignore = true; break;
    case Button::Abort: m_Abort = true; break;
  }
}

void InsertionDialog::keys(const Keys& held) {
  if (held.esc || held.a) press(Button::Abort);
  if (held.c) press(Button::Continue);
  if (held.i) press(Button::Ignore);
  if (held.enter) press(m_Focus);
  if (held.tab) {
    m_TabFlag = !m_TabFlag;
    if (m_TabFlag)
      m_Focus = m_Focus == Button::Continue ? Button::Ignore : m_Focus == Button::Ignore ? Button::Abort : Button::Continue;
  }
}

}  // namespace platform
