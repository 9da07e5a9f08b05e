#include "shell/ui/CSConfig.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "shell/ui/DialogStyle.h"

CSConfig::CSConfig(StatisticDialogModel& model, QWidget* parent) : QDialog(parent), m_Model(model) {
  setWindowTitle("Statistic Configuration");
  ApplyDialogFont(*this);
  auto* outer = new QVBoxLayout(this);
  auto* grid = new QGridLayout;
  int row = 0;
  for (StatisticDialogModel::Field f : StatisticDialogModel::kFields) {
    const std::string_view label = StatisticDialogModel::Label(f);
    auto* l = new QLabel(QString::fromUtf8(label.data(), static_cast<int>(label.size())), this);
    auto* edit = new QLineEdit(QString::fromStdString(model.Text(f)), this);
    edit->setObjectName(QString("control%1").arg(static_cast<int>(f)));
    edit->setMinimumWidth(edit->fontMetrics().horizontalAdvance("8888888") + 12);
    connect(edit, &QLineEdit::textEdited, this, [this, f](const QString& t) { m_Model.Text(f) = t.toStdString(); });
    // The spin buttons step the number within 0 … 16959.
    auto* up = new QToolButton(this);
    up->setArrowType(Qt::UpArrow);
    auto* down = new QToolButton(this);
    down->setArrowType(Qt::DownArrow);
    connect(up, &QToolButton::clicked, this, [this, f] { m_Model.Spin(f, 1); refresh(); });
    connect(down, &QToolButton::clicked, this, [this, f] { m_Model.Spin(f, -1); refresh(); });
    grid->addWidget(l, row, 0);
    grid->addWidget(edit, row, 1);
    grid->addWidget(up, row, 2);
    grid->addWidget(down, row, 3);
    ++row;
  }
  auto* reset = new QPushButton("Reset", this);
  reset->setObjectName("control1034");
  connect(reset, &QPushButton::clicked, this, [this] { m_Model.Reset(); refresh(); });
  grid->addWidget(reset, 0, 4, 2, 1);
  outer->addLayout(grid);
  auto* alarm = new QGroupBox("Statistic Alarm", this);
  auto* h = new QHBoxLayout(alarm);
  m_Disable = new QRadioButton("Disable", alarm);
  m_Disable->setObjectName("control1048");
  m_Enable = new QRadioButton("Enable", alarm);
  m_Enable->setObjectName("control1025");
  (model.alarm ? m_Enable : m_Disable)->setChecked(true);
  connect(m_Enable, &QRadioButton::toggled, this, [this](bool on) { m_Model.alarm = on; });
  h->addWidget(m_Disable);
  h->addWidget(m_Enable);
  outer->addWidget(alarm);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->setCenterButtons(true);
  connect(buttons, &QDialogButtonBox::accepted, this, &CSConfig::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  outer->addWidget(buttons);
}

QLineEdit* CSConfig::Edit(StatisticDialogModel::Field f) const {
  return findChild<QLineEdit*>(QString("control%1").arg(static_cast<int>(f)));
}

void CSConfig::refresh() {
  for (StatisticDialogModel::Field f : StatisticDialogModel::kFields)
    if (QLineEdit* e = Edit(f)) e->setText(QString::fromStdString(m_Model.Text(f)));
}

void CSConfig::accept() {
  if (m_Model.accept()) {
    QDialog::accept();
    return;
  }
  if (QLineEdit* e = Edit(static_cast<StatisticDialogModel::Field>(m_Model.Focus()))) {
    e->setFocus();
    e->selectAll();
  }
}
