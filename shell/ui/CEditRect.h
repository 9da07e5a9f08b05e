#pragma once
// A fixed grid of character cells in "Courier New" 10 points (the system's
// fixed-pitch font where it is missing), each cell the size of the letter
// W, the grid centred in the widget. The caret is a bar one cell wide and a
// third of a cell high that blinks every 300 ms while the widget has the
// focus. The buffer editor's panes and the search dialog's grids draw on it.
#include <QColor>
#include <QFont>
#include <QPoint>
#include <QTimer>
#include <QWidget>

class QPainter;

class CEditRect : public QWidget {
  Q_OBJECT
 public:
  CEditRect(int columns, int rows, QWidget* parent = nullptr);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }
  int Columns() const { return columns_; }
  void SetColumns(int columns);
  QSize CellSize() const { return cell_; }

  static QColor Face() { return {0xD4, 0xD0, 0xC8}; }  // the light grey behind the cells

 protected:
  // Draws the cells; the grid's origin is already applied to the painter.
  virtual void DrawCells(QPainter& painter) = 0;
  // The caret's cell, or (-1, -1) for none.
  virtual QPoint CaretCell() const { return {-1, -1}; }
  // The cell under a point of the widget, or (-1, -1).
  QPoint CellAt(QPoint pos) const;
  // Text from cell (column, row) on, one character per cell.
  void DrawText(QPainter& painter, int column, int row, const QString& text, QColor fg, QColor bg, bool bold = false);

  void paintEvent(QPaintEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  QPoint Origin() const;

  int columns_;
  int rows_;
  QFont normal_;
  QFont bold_;
  QSize cell_;
  int ascent_ = 0;
  QTimer blink_;
  bool caretOn_ = true;
};
