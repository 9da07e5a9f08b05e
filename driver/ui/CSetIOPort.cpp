/*
 * Shows the model's five radio buttons and the address field, copying the radio and text in at
 * construction and back out on OK. The model does the checking, and the dialog closes only when it
 * accepts, so a bad address keeps it open with the user's input.
 */
#include "driver/ui/CSetIOPort.h"

#include <QDialogButtonBox>
#include <QEvent>
#include <QGridLayout>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>

CSetIOPort::CSetIOPort(lpt::SetIOPortModel& model, QWidget* parent) : QDialog(parent), model_(model) {
  setWindowTitle(QString::fromLatin1(model.caption().data(), static_cast<int>(model.caption().size())));
  // The fifth radio has no label; the address field beside it in row 4 stands in for one.
  const char* labels[] = {"Auto Search", "LPT1", "LPT2", "LPT3", ""};
  auto* grid = new QGridLayout;
  for (int i = 0; i < 5; ++i) {
    radios_[static_cast<std::size_t>(i)] = new QRadioButton(QString::fromLatin1(labels[i]), this);
    grid->addWidget(radios_[static_cast<std::size_t>(i)], i, 0);
  }
  address_ = new QLineEdit(QString::fromStdString(model.addressText), this);
  address_->setObjectName(QStringLiteral("address"));
  address_->installEventFilter(this);
  grid->addWidget(address_, 4, 1);
  // An out-of-range radio in the model falls back to Auto Search.
  radios_[static_cast<std::size_t>(model.radio >= 0 && model.radio < 5 ? model.radio : 0)]->setChecked(true);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &CSetIOPort::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &CSetIOPort::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(grid);
  layout->addWidget(buttons);
}

bool CSetIOPort::eventFilter(QObject* watched, QEvent* event) {
  // Clicking or tabbing into the field selects the address radio, so typing an address implies
  // that choice.
  if (watched == address_ && (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::FocusIn))
    radios_[4]->setChecked(true);
  // The event is passed on, not consumed, so the field still gets the click and the focus.
  return QDialog::eventFilter(watched, event);
}

void CSetIOPort::accept() {
  // Radio buttons in one parent are auto-exclusive, so at most one index is written; if none is
  // checked, model_.radio keeps its old value.
  for (int i = 0; i < 5; ++i)
    if (radios_[static_cast<std::size_t>(i)]->isChecked()) model_.radio = i;
  // Spaces around the address are trimmed before the model parses it.
  model_.addressText = address_->text().trimmed().toStdString();
  if (model_.accept()) QDialog::accept();
}
