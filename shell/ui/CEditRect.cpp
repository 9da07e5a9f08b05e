/*
 * A fixed-size grid of monospaced character cells, centred in the widget, with cell size measured
 * from the bold font. paintEvent fills the face colour, shifts to the grid origin and lets
 * DrawCells draw the cells. While the widget has focus it then overlays a blinking underline caret
 * at CaretCell. CellAt maps a widget point back to a cell.
 */
#include "shell/ui/CEditRect.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QPainter>

CEditRect::CEditRect(int columns, int rows, QWidget* parent) : QWidget(parent), columns_(columns), rows_(rows) {
  normal_ = QFont(QStringLiteral("Courier New"), 10);
  // If Courier New is not installed the substitute may be proportional, so the system fixed font
  // is used at the same size.
  if (!QFontInfo(normal_).fixedPitch()) {
    normal_ = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    normal_.setPointSize(10);
  }
  bold_ = normal_;
  bold_.setBold(true);
  const QFontMetrics m(bold_);
  // Cells are sized from the bold 'W' so that bold text fits its cell.
  cell_ = QSize(m.horizontalAdvance(QLatin1Char('W')), m.height());
  ascent_ = m.ascent();
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  setAutoFillBackground(true);
  QPalette p = palette();
  p.setColor(QPalette::Window, Face());
  setPalette(p);
  blink_.setInterval(300);
  connect(&blink_, &QTimer::timeout, this, [this] {
    caretOn_ = !caretOn_;
    update();
  });
}

// Two pixels go to the border; for example, 16 columns of 8-pixel cells ask for a width of 132.
QSize CEditRect::sizeHint() const { return {columns_ * cell_.width() + 4, rows_ * cell_.height() + 4}; }

void CEditRect::SetColumns(int columns) {
  if (columns == columns_) return;
  columns_ = columns;
  updateGeometry();
  update();
}

QPoint CEditRect::Origin() const {
  // Spare space is split evenly so the grid sits centred; paintEvent translates to this point, so
  // DrawText works in grid coordinates.
  return {(width() - columns_ * cell_.width()) / 2, (height() - rows_ * cell_.height()) / 2};
}

QPoint CEditRect::CellAt(QPoint pos) const {
  const QPoint p = pos - Origin();
  // Points left of or above the grid, or past its last column or row, give (-1, -1).
  if (p.x() < 0 || p.y() < 0) return {-1, -1};
  const int column = p.x() / cell_.width(), row = p.y() / cell_.height();
  if (column >= columns_ || row >= rows_) return {-1, -1};
  return {column, row};
}

void CEditRect::DrawText(QPainter& painter, int column, int row, const QString& text, QColor fg, QColor bg,
                         bool bold) {
  const QRect area(column * cell_.width(), row * cell_.height(), static_cast<int>(text.size()) * cell_.width(),
                   cell_.height());
  painter.fillRect(area, bg);
  painter.setFont(bold ? bold_ : normal_);
  painter.setPen(fg);
  for (qsizetype i = 0; i < text.size(); ++i)
    painter.drawText(QPoint(area.left() + static_cast<int>(i) * cell_.width(), area.top() + ascent_), QString(text[i]));
}

void CEditRect::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), Face());
  painter.translate(Origin());
  DrawCells(painter);
  const QPoint caret = CaretCell();
  if (hasFocus() && caretOn_ && caret.x() >= 0) {
    // The caret is a third of a cell high, at least 2 pixels, along the bottom of the cell.
    const int h = std::max(cell_.height() / 3, 2);
    // Inverted, so the caret shows on the dark cursor row as on the grey.
    painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    painter.fillRect(QRect(caret.x() * cell_.width(), (caret.y() + 1) * cell_.height() - h, cell_.width(), h),
                     Qt::white);
  }
}

void CEditRect::focusInEvent(QFocusEvent* event) {
  // The caret shows at once on focus instead of waiting for the first blink.
  caretOn_ = true;
  blink_.start();
  QWidget::focusInEvent(event);
  update();
}

void CEditRect::focusOutEvent(QFocusEvent* event) {
  // Once focus is lost, paintEvent draws no caret because hasFocus is false, whatever caretOn_
  // holds.
  blink_.stop();
  QWidget::focusOutEvent(event);
  update();
}
