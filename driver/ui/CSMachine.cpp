/*
 * Builds a modal list of machine names with only an OK button. take() stores the current row and
 * accepts, and choose() runs the dialog and returns that row. The close button, Escape and close
 * events are all suppressed, so the dialog ends only through take().
 */
#include "driver/ui/CSMachine.h"

#include <QCloseEvent>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
constexpr int kMaxRows = 127;
}

CSMachine::CSMachine(const std::vector<std::string>& machines, QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("Select Machine"));
  setWindowFlag(Qt::WindowCloseButtonHint, false);
  list_ = new QListWidget(this);
  list_->setObjectName(QStringLiteral("machines"));
  // Rows past kMaxRows (127) are dropped.
  for (std::size_t i = 0; i < machines.size() && i < kMaxRows; ++i)
    list_->addItem(QString::fromStdString(machines[i]));
  if (list_->count() > 0) list_->setCurrentRow(0);
  ok_ = new QPushButton(QStringLiteral("OK"), this);
  ok_->setDefault(true);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(list_);
  layout->addWidget(ok_, 0, Qt::AlignHCenter);
  connect(ok_, &QPushButton::clicked, this, &CSMachine::take);
  connect(list_, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
    list_->setCurrentItem(item);
    take();
  });
}

void CSMachine::take() {
  // With no current row, as with an empty list, row 0 is returned.
  chosen_ = list_->currentRow() < 0 ? 0 : list_->currentRow();
  accept();
}

// Ignoring the event keeps the window open until OK or a double click.
void CSMachine::closeEvent(QCloseEvent* event) { event->ignore(); }

int CSMachine::choose(const std::vector<std::string>& machines, QWidget* parent) {
  CSMachine dialog(machines, parent);
  dialog.exec();
  return dialog.chosenRow();
}
