#pragma once
// The font the program's dialogs share.
#include <QFont>
#include <QWidget>

inline void ApplyDialogFont(QWidget& w) {
  QFont f("Verdana");
  f.setPointSize(10);
  w.setFont(f);
}
