/*
 * A label that keeps its text and background colours as Rgb values and copies them into its
 * palette whenever either one changes.
 */
#include "shell/ui/CColorStatic.h"

#include "shell/ui/QtColours.h"

CColorStatic::CColorStatic(QWidget* parent) : QLabel(parent) {
  // Without auto-fill, the Window colour set in apply would not be painted behind the text.
  setAutoFillBackground(true);
  apply();
}

void CColorStatic::SetTextColour(const Rgb& c) {
  m_TextColour = c;
  apply();
}

void CColorStatic::SetBackColour(const Rgb& c) {
  m_BackColour = c;
  apply();
}

void CColorStatic::SetBorder(bool on) { setFrameStyle(on ? (QFrame::Box | QFrame::Plain) : QFrame::NoFrame); }

void CColorStatic::apply() {
  QPalette p = palette();
  const QPalette base = QWidget::palette();
  p.setColor(QPalette::WindowText, toQColor(m_TextColour, base));
  p.setColor(QPalette::Window, toQColor(m_BackColour, base));
  setPalette(p);
  // update() schedules a repaint so the new colours show without waiting for some other change.
  update();
}
