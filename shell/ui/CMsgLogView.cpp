#include "shell/ui/CMsgLogView.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QPainter>
#include <QScrollBar>

#include "shell/CMsgLog.h"

namespace {
// "Courier New" where it exists, else the system's fixed-pitch font.
QFont logFont(bool bold) {
  QFont f("Courier New");
  f.setStyleHint(QFont::TypeWriter);
  f.setFixedPitch(true);
  if (!QFontInfo(f).fixedPitch()) f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  f.setPointSize(10);
  f.setWeight(bold ? QFont::Bold : QFont::Normal);
  return f;
}
}  // namespace

CMsgLogView::CMsgLogView(CMsgLog& log, QWidget* parent)
    : QAbstractScrollArea(parent), m_Log(log), m_NormalFont(logFont(false)), m_BoldFont(logFont(true)) {
  const QFontMetrics fm(m_BoldFont);
  m_LineHeight = fm.height() + fm.leading();
  m_CharWidth = fm.averageCharWidth();
  viewport()->setBackgroundRole(QPalette::Base);
  verticalScrollBar()->setSingleStep(m_LineHeight);
  horizontalScrollBar()->setSingleStep(m_CharWidth);
  setMinimumHeight(0);
}

void CMsgLogView::updateScrollRange() {
  const int total = static_cast<int>(m_Log.Lines().size()) * m_LineHeight;
  verticalScrollBar()->setPageStep(viewport()->height());
  verticalScrollBar()->setRange(0, std::max(0, total - viewport()->height()));
  const int width = 196 * m_CharWidth;
  horizontalScrollBar()->setPageStep(viewport()->width());
  horizontalScrollBar()->setRange(0, std::max(0, width - viewport()->width()));
}

void CMsgLogView::LineAdded() {
  updateScrollRange();
  const int target = CMsgLog::ScrollForLastLine(m_Log.Lines().size(), m_LineHeight, viewport()->height(),
                                                verticalScrollBar()->value());
  verticalScrollBar()->setValue(target);
  viewport()->repaint();
}

void CMsgLogView::Reset() {
  updateScrollRange();
  viewport()->update();
}

void CMsgLogView::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  updateScrollRange();
}

void CMsgLogView::paintEvent(QPaintEvent*) {
  QPainter p(viewport());
  const int dy = verticalScrollBar()->value();
  const int dx = horizontalScrollBar()->value();
  const auto& lines = m_Log.Lines();
  const int first = std::max(0, dy / m_LineHeight);
  const QFontMetrics fm(m_BoldFont);
  for (std::size_t i = static_cast<std::size_t>(first); i < lines.size(); ++i) {
    const int y = static_cast<int>(i) * m_LineHeight - dy;
    if (y > viewport()->height()) break;
    const MsgLineStyle style = StyleForLevel(lines[i].m_Level);
    p.setFont(style.bold ? m_BoldFont : m_NormalFont);
    p.setPen(QColor(style.red, style.green, style.blue));
    p.drawText(QPoint(2 - dx, y + fm.ascent()), QString::fromStdString(m_Log.DisplayText(i)));
  }
}
