#include "shell/ui/CSocketBmp.h"

#include <QPainter>

#include "shell/ui/QtColours.h"

CSocketBmp::CSocketBmp(QWidget* parent) : QWidget(parent) { setFixedSize(kWidth, kHeight); }

void CSocketBmp::SetLook(const SocketLook& look) {
  m_Look = look;
  update();
}

void CSocketBmp::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // The socket itself: a dark body with a lever at the top and a notch.
  p.fillRect(0, 0, kWidth, kHeight, QColor(40, 40, 48));
  p.setPen(QColor(110, 110, 120));
  p.drawRect(0, 0, kWidth - 1, kHeight - 1);
  p.fillRect(15, 2, 3, 99, QColor(70, 70, 80));
  p.setBrush(QColor(70, 70, 80));
  p.drawEllipse(QPoint(16, 2), 3, 2);
  const QPalette& pal = palette();
  auto column = [&](int x0, int x1, int y0, std::uint32_t mask, const Rgb& used, const Rgb& empty) {
    for (int k = 0; k < 24; ++k) {
      const bool set = (mask >> (23 - k)) & 1;
      p.fillRect(QRect(QPoint(x0, y0 + 4 * k), QPoint(x1, y0 + 2 + 4 * k)), toQColor(set ? used : empty, pal));
    }
  };
  if (m_Look.greyed) {
    column(5, 14, 6, m_Look.leftPins, m_Look.shadowPinColour, m_Look.shadowEmptyColour);
    column(21, 30, 6, m_Look.rightPins, m_Look.shadowPinColour, m_Look.shadowEmptyColour);
  }
  column(4, 13, 5, m_Look.leftPins, m_Look.pinColour, m_Look.emptyColour);
  column(20, 29, 5, m_Look.rightPins, m_Look.pinColour, m_Look.emptyColour);
}
