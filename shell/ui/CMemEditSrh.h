#pragma once
// "Buffer Search" (dialog 118): the pattern in a text grid (control 1204)
// and a hex grid (control 1205) over the same bytes, and the direction.
// Editing the pattern is MemEditSearchModel's; the grids draw it.
#include <QDialog>
#include <functional>

#include "buffer/MemEditSearchModel.h"
#include "shell/ui/CEditRect.h"

class QLabel;

// One of the two pattern grids: 28 bytes, two cells each, alternately black
// and yellow per byte on grey.
class CMemEditSrhGrid : public CEditRect {
  Q_OBJECT
 public:
  CMemEditSrhGrid(MemEditSearchModel& model, bool hex, QWidget* parent = nullptr);
  std::function<void()> changed;

 protected:
  void DrawCells(QPainter& painter) override;
  QPoint CaretCell() const override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;

 private:
  MemEditSearchModel& model_;
  bool hex_;
};

using CMemEditSrhText = CMemEditSrhGrid;
using CMemEditSrhHex = CMemEditSrhGrid;

class CMemEditSrh : public QDialog {
  Q_OBJECT
 public:
  explicit CMemEditSrh(MemEditSearchModel& model, QWidget* parent = nullptr);
  CMemEditSrhGrid* TextGrid() const { return text_; }
  CMemEditSrhGrid* HexGrid() const { return hex_; }

 private:
  void Refresh();

  MemEditSearchModel& model_;
  CMemEditSrhGrid* text_;
  CMemEditSrhGrid* hex_;
  QLabel* direction_;
};
