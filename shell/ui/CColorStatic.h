#pragma once
// A static text with its own text and background colour; both start as the
// button-face colour.
#include <QLabel>

#include "shell/Colour.h"

class CColorStatic : public QLabel {
  Q_OBJECT
 public:
  explicit CColorStatic(QWidget* parent = nullptr);
  void SetTextColour(const Rgb& c);
  void SetBackColour(const Rgb& c);
  void SetBorder(bool on);
  Rgb TextColour() const { return m_TextColour; }
  Rgb BackColour() const { return m_BackColour; }

 private:
  void apply();
  Rgb m_TextColour = kButtonFace;
  Rgb m_BackColour = kButtonFace;
};
