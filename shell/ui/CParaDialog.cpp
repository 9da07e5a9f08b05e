#include "shell/ui/CParaDialog.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "shell/ui/DialogStyle.h"

CParaDialog::CParaDialog(ParameterSheetModel& model, QWidget* parent) : QDialog(parent), m_Model(model) {
  setWindowTitle("Programming Parameters");
  ApplyDialogFont(*this);
  auto* outer = new QVBoxLayout(this);
  for (int kind = 0; kind < 3; ++kind) {
    const auto section = model.Section(kind);
    if (section.empty()) continue;
    const std::string_view title = ParameterSheetModel::SectionTitle(kind);
    auto* box = new QGroupBox(QString::fromUtf8(title.data(), static_cast<int>(title.size())), this);
    auto* grid = new QGridLayout(box);
    for (std::size_t q = 0; q < section.size(); ++q) {
      const ParameterSheetModel::Field* f = section[q];
      auto* label = new QLabel(QString::fromStdString(f->label), box);
      auto* edit = new QLineEdit(QString::fromStdString(f->text), box);
      edit->setObjectName(QString("control%1").arg(ParameterSheetModel::Control(f->entry)));
      edit->setMinimumWidth(edit->fontMetrics().horizontalAdvance("88888.888ms") + 12);
      label->setBuddy(edit);
      auto* field = const_cast<ParameterSheetModel::Field*>(f);
      connect(edit, &QLineEdit::textEdited, this, [field](const QString& t) { field->text = t.toStdString(); });
      const int row = static_cast<int>(q / 2), col = static_cast<int>(q % 2) * 2;
      grid->addWidget(label, row, col);
      grid->addWidget(edit, row, col + 1);
    }
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);
    outer->addWidget(box);
  }
  if (model.Fields().empty()) outer->addWidget(new QLabel("This device has no parameters to set.", this));
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->setCenterButtons(true);
  connect(buttons, &QDialogButtonBox::accepted, this, &CParaDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  outer->addWidget(buttons);
}

QLineEdit* CParaDialog::Edit(int control) const { return findChild<QLineEdit*>(QString("control%1").arg(control)); }

void CParaDialog::accept() {
  if (m_Model.accept()) {
    QDialog::accept();
    return;
  }
  if (QLineEdit* e = Edit(m_Model.Focus())) {
    e->setFocus();
    e->selectAll();
  }
}
