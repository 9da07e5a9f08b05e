#pragma once
// A socket picture: a dual-in-line socket of two columns of 24 contacts,
// the used positions and the empty ones in their own colours, greyed with a
// white shadow for modules that take no part.
#include <QWidget>

#include "shell/ProgressModel.h"

class CSocketBmp : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kWidth = 33, kHeight = 103;
  explicit CSocketBmp(QWidget* parent = nullptr);
  void SetLook(const SocketLook& look);
  const SocketLook& Look() const { return m_Look; }
  QSize sizeHint() const override { return {kWidth, kHeight}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  SocketLook m_Look;
};
