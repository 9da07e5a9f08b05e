#pragma once
// The progress dialog: the simple form (bar and percentage) or the
// per-module form (a percentage and a socket picture per module, the
// statistics, the bar and Cancel). Esc or Cancel in the per-module form
// sets the abort flag; the operation that opened it closes it.
#include <QDialog>
#include <array>

class ProgressModel;
class CColorStatic;
class CSocketBmp;
class QProgressBar;
class QLineEdit;

class CWorkDialog : public QDialog {
  Q_OBJECT
 public:
  CWorkDialog(ProgressModel& model, QWidget* parent);
  ~CWorkDialog() override;
  // Writes what the model shows; repaints the changed parts at once.
  void Update();
  CSocketBmp* Socket(int i) const { return m_Sockets[static_cast<std::size_t>(i)]; }
  CColorStatic* Percent(int i) const { return m_Percents[static_cast<std::size_t>(i)]; }

 public slots:
  void reject() override;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void moveEvent(QMoveEvent* event) override;

 private:
  void buildPerModule();
  void buildSimple();

  ProgressModel& m_Model;
  std::array<CSocketBmp*, 8> m_Sockets{};
  std::array<CColorStatic*, 8> m_Percents{};
  QProgressBar* m_Bar = nullptr;
};
