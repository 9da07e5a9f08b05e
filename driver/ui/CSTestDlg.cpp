/*
 * Implements the self test's modeless view: a report field, one status label per item, and the
 * Repeat, Next and Exit buttons. The self test calls Open, Update and SetRunning to show progress,
 * and WaitForButton runs a local event loop until press() records a button and quits it.
 * closeEvent and reject follow the same rule: leaving counts as Exit only while Exit is enabled.
 * The window position is saved on Close and restored on the next Open.
 */
#include "driver/ui/CSTestDlg.h"

#include <QCloseEvent>
#include <QColor>
#include <QEventLoop>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The colour arrives with red in the low byte and blue in bits 16 to 23, so 0x0000FF becomes
// "#ff0000".
QString colourName(std::uint32_t bgr) {
  return QColor(static_cast<int>(bgr & 0xFF), static_cast<int>((bgr >> 8) & 0xFF), static_cast<int>((bgr >> 16) & 0xFF))
      .name();
}

}  // namespace

CSTestDlg::CSTestDlg(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("Self Test"));
  setModal(false);
  report_ = new QLineEdit(this);
  report_->setReadOnly(true);
  report_->setObjectName(QStringLiteral("report"));

  // Each label is stored at its item index, so statusField and Update find it by the same
  // numbering.
  auto makeField = [this](int item) {
    auto* f = new QLabel(this);
    f->setObjectName(QStringLiteral("status%1").arg(item));
    f->setMinimumWidth(70);
    f->setAlignment(Qt::AlignCenter);
    f->setFrameShape(QFrame::Panel);
    f->setFrameShadow(QFrame::Sunken);
    f->setAutoFillBackground(true);
    fields_[static_cast<std::size_t>(item)] = f;
    return f;
  };
  auto* system = new QGroupBox(QStringLiteral("System"), this);
  auto* sysGrid = new QGridLayout(system);
  const char* names[] = {"RAM", "BIOS", "EEPROM"};
  for (int i = 0; i < 3; ++i) {
    sysGrid->addWidget(new QLabel(QString::fromLatin1(names[i]), system), i, 0);
    sysGrid->addWidget(makeField(i), i, 1);
  }
  auto* modules = new QGroupBox(QStringLiteral("Modules"), this);
  auto* modGrid = new QGridLayout(modules);
  for (int m = 0; m < 8; ++m) {
    // Modules fill two columns of four: module 5 lands on row 1, with its label in column 2 and
    // its field in column 3.
    modGrid->addWidget(new QLabel(QStringLiteral("Module %1").arg(m), modules), m % 4, (m / 4) * 2);
    // Module fields are stored in fields_ from selftest::kFirstModule on.
    modGrid->addWidget(makeField(selftest::kFirstModule + m), m % 4, (m / 4) * 2 + 1);
  }
  repeat_ = new QPushButton(QStringLiteral("Repeat"), this);
  next_ = new QPushButton(QStringLiteral("Next"), this);
  exit_ = new QPushButton(QStringLiteral("Exit"), this);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(repeat_);
  buttons->addWidget(next_);
  buttons->addWidget(exit_);

  auto* reportRow = new QHBoxLayout;
  reportRow->addWidget(new QLabel(QStringLiteral("Report file:"), this));
  reportRow->addWidget(report_, 1);
  auto* tests = new QHBoxLayout;
  tests->addWidget(system);
  tests->addWidget(modules, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(reportRow);
  layout->addLayout(tests);
  layout->addLayout(buttons);

  connect(repeat_, &QPushButton::clicked, this, [this] { press(Button::Repeat); });
  connect(exit_, &QPushButton::clicked, this, [this] { press(Button::Exit); });
  // Next has nothing to do in this dialog.
  Update(selftest::State{});
}

void CSTestDlg::Open(const std::string& reportName) {
  report_->setText(QString::fromStdString(reportName));
  // After the first placement the saved position is applied before show(), so the window appears
  // where it was closed.
  if (placed_) move(lastPos_);
  show();
  // Centring happens after show(), when rect() holds the laid-out size, and only on the first
  // Open.
  if (!placed_ && parentWidget()) {
    const QRect p = parentWidget()->geometry();
    move(p.center() - rect().center());
  }
  placed_ = true;
  raise();
}

void CSTestDlg::Update(const selftest::State& state) {
  for (int i = 0; i < selftest::kItems; ++i) {
    const int status = state.item[static_cast<std::size_t>(i)];
    QLabel* f = fields_[static_cast<std::size_t>(i)];
    f->setText(QString::fromLatin1(selftest::DialogText(status).data(),
                                   static_cast<int>(selftest::DialogText(status).size())));
    // Items not yet tested keep the default style; every other status gets its colour, bold, on
    // black.
    f->setStyleSheet(status == selftest::kNotTested
                         ? QString()
                         : QStringLiteral("QLabel { color: %1; background: black; font-weight: bold; }")
                               .arg(colourName(selftest::DialogColour(status))));
  }
}

void CSTestDlg::SetRunning(bool running) {
  repeat_->setEnabled(!running);
  next_->setEnabled(!running);
  exit_->setEnabled(!running);
}

CSTestDlg::Button CSTestDlg::WaitForButton() {
  // A hidden dialog cannot be clicked, so it answers Exit at once instead of blocking.
  if (!isVisible()) return Button::Exit;
  QEventLoop loop;
  waiting_ = &loop;
  // pressed_ starts as Exit, so the loop reports Exit unless press() records another button.
  pressed_ = Button::Exit;
  loop.exec();
  waiting_ = nullptr;
  return pressed_;
}

void CSTestDlg::press(Button b) {
  pressed_ = b;
  // A click outside WaitForButton still sets pressed_, but it only quits a loop that is running.
  if (waiting_) waiting_->quit();
}

void CSTestDlg::Close() {
  // The position is saved before hiding so that the next Open can restore it.
  lastPos_ = pos();
  hide();
}

void CSTestDlg::closeEvent(QCloseEvent* event) {
  // Closing the dialog is Exit, unless a run is under way.
  if (!exit_->isEnabled()) {
    event->ignore();
    return;
  }
  lastPos_ = pos();
  press(Button::Exit);
  // After Exit is recorded, the default handler closes the window.
  QDialog::closeEvent(event);
}

void CSTestDlg::reject() {
  // Escape never hides the dialog. It only answers a waiting WaitForButton with Exit, and while a
  // run is under way it does nothing.
  if (exit_->isEnabled()) press(Button::Exit);
}

void CSTestDlg::moveEvent(QMoveEvent* event) {
  QDialog::moveEvent(event);
  if (parentWidget()) parentWidget()->update();  // moving the dialog repaints the main window
}
