#pragma once
// "Self Test": the modeless dialog the self test draws its progress in.
// The report file's name, one status field per item (RAM, BIOS, EEPROM,
// Module 0 to Module 7) in the status's text and colour, and the buttons
// Repeat, Next and Exit, disabled while a run is under way. The first time
// it is centred over its parent, afterwards it comes back where it was.
#include <QDialog>
#include <array>

#include "driver/SelfTestState.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QEventLoop;

class CSTestDlg : public QDialog, public selftest::View {
  Q_OBJECT
 public:
  explicit CSTestDlg(QWidget* parent = nullptr);

  // selftest::View
  void Open(const std::string& reportName) override;
  void Update(const selftest::State& state) override;
  void SetRunning(bool running) override;
  Button WaitForButton() override;
  void Close() override;

  QLabel* statusField(int item) const { return fields_[static_cast<std::size_t>(item)]; }
  QLineEdit* reportField() const { return report_; }
  QPushButton* repeatButton() const { return repeat_; }
  QPushButton* exitButton() const { return exit_; }

 public slots:
  // Escape is Exit, unless a run is under way.
  void reject() override;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void moveEvent(QMoveEvent* event) override;

 private:
  void press(Button b);

  QLineEdit* report_;
  std::array<QLabel*, selftest::kItems> fields_{};
  QPushButton* repeat_;
  QPushButton* next_;
  QPushButton* exit_;
  QEventLoop* waiting_ = nullptr;
  Button pressed_ = Button::Exit;
  bool placed_ = false;
  QPoint lastPos_;
};
