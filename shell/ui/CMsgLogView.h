#pragma once
// The message log pane: draws the held lines of a CMsgLog, coloured and
// weighted by level, the last one marked ">>", and keeps it in view.
#include <QAbstractScrollArea>
#include <QFont>

class CMsgLog;

class CMsgLogView : public QAbstractScrollArea {
  Q_OBJECT
 public:
  CMsgLogView(CMsgLog& log, QWidget* parent = nullptr);
  // A line was added: scroll to keep the last line visible and repaint now.
  void LineAdded();
  // The lines were flushed or replaced.
  void Reset();
  int LineHeight() const { return m_LineHeight; }
  const QFont& NormalFont() const { return m_NormalFont; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void updateScrollRange();

  CMsgLog& m_Log;
  QFont m_NormalFont;
  QFont m_BoldFont;
  int m_LineHeight = 16;
  int m_CharWidth = 8;
};
