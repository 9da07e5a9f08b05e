/*
 * Turns an Rgb into a QColor; face takes the palette's button colour.
 */
#pragma once
#include <QColor>
#include <QPalette>

#include "shell/Colour.h"

inline QColor toQColor(const Rgb& c, const QPalette& palette) {
  return c.face ? palette.color(QPalette::Button) : QColor(c.r, c.g, c.b);
}
