#pragma once
// "Set Parallel Port" (the widget over lpt::SetIOPortModel): Auto Search,
// LPT1-LPT3 and a fifth button for the I/O address typed into the field;
// clicking into the field checks that button. OK keeps the dialog open
// when the model refuses the address.
#include <QDialog>
#include <array>

#include "driver/lpt/SetIOPortModel.h"

class QLineEdit;
class QRadioButton;

class CSetIOPort : public QDialog {
  Q_OBJECT
 public:
  CSetIOPort(lpt::SetIOPortModel& model, QWidget* parent = nullptr);

  QRadioButton* radio(int i) const { return radios_[static_cast<std::size_t>(i)]; }
  QLineEdit* addressField() const { return address_; }

 public slots:
  void accept() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  lpt::SetIOPortModel& model_;
  std::array<QRadioButton*, 5> radios_{};
  QLineEdit* address_;
};
