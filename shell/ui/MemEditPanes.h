#pragma once
// The panes of "Buffer Edit": character grids bound to the editor's model.
// CMemEditRect takes the keys and clicks of a pane and hands them to the
// model; the dialog redraws every pane after each change.
#include <functional>

#include "buffer/CMemEditData.h"
#include "buffer/MemEditDialogModel.h"
#include "shell/ui/CEditRect.h"

class CMemEditRect : public CEditRect {
  Q_OBJECT
 public:
  CMemEditRect(MemEditDialogModel& model, EditPane pane, int columns, int rows, QWidget* parent = nullptr);
  // Called after every key, click or wheel step that reached the model.
  std::function<void()> changed;

 protected:
  CMemEditData& Data() { return model_.Data(); }
  const CMemEditData& Data() const { return model_.Data(); }
  // A click on a cell: where the cursor goes.
  virtual void Click(QPoint cell) = 0;

  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

  MemEditDialogModel& model_;
  EditPane pane_;
};

// The address column (control 1200): the offset of each row in the radix.
class CMemEditAddress : public CMemEditRect {
  Q_OBJECT
 public:
  explicit CMemEditAddress(MemEditDialogModel& model, QWidget* parent = nullptr);

 protected:
  void DrawCells(QPainter& painter) override;
  QPoint CaretCell() const override;
  void Click(QPoint cell) override;
};

// The hex pane (control 1201): 47 columns.
class CMemEditHexData : public CMemEditRect {
  Q_OBJECT
 public:
  explicit CMemEditHexData(MemEditDialogModel& model, QWidget* parent = nullptr);

 protected:
  void DrawCells(QPainter& painter) override;
  QPoint CaretCell() const override;
  void Click(QPoint cell) override;
};

// The character pane (control 1202).
class CMemEditText : public CMemEditRect {
  Q_OBJECT
 public:
  explicit CMemEditText(MemEditDialogModel& model, QWidget* parent = nullptr);

 protected:
  void DrawCells(QPainter& painter) override;
  QPoint CaretCell() const override;
  void Click(QPoint cell) override;
};

// The current-address field (control 1203): top + cursor, yellow on grey.
class CMemEditCurAddr : public CEditRect {
  Q_OBJECT
 public:
  explicit CMemEditCurAddr(const MemEditDialogModel& model, QWidget* parent = nullptr);

 protected:
  void DrawCells(QPainter& painter) override;

 private:
  const MemEditDialogModel& model_;
};
