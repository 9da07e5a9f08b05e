#include "shell/ui/CMemEditTool.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

CMemEditTool::CMemEditTool(MemEditToolModel& model, QWidget* parent) : QDialog(parent), model_(model) {
  setWindowTitle(QString::fromStdString(std::string(model.caption())));
  auto* layout = new QVBoxLayout(this);
  auto* form = new QFormLayout;
  for (std::size_t i = 0; i < model.fields.size(); ++i) {
    auto* edit = new QLineEdit(QString::fromStdString(model.fields[i].text), this);
    edit->setMaxLength(31);
    edit->setObjectName(QStringLiteral("field%1").arg(i));
    auto* label = new QLabel(QString::fromStdString(model.fields[i].label), this);
    label->setBuddy(edit);
    form->addRow(label, edit);
    edits_.push_back(edit);
  }
  layout->addLayout(form);
  auto* note = new QLabel(model.radix == 16 ? tr("Numbers in hexadecimal") : tr("Numbers in decimal"), this);
  note->setEnabled(false);
  layout->addWidget(note);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &CMemEditTool::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
  if (!edits_.empty()) {
    edits_.front()->setFocus();
    edits_.front()->selectAll();
  }
}

void CMemEditTool::accept() {
  for (std::size_t i = 0; i < edits_.size(); ++i) model_.fields[i].text = edits_[i]->text().toStdString();
  if (model_.accept()) {
    QDialog::accept();
    return;
  }
  if (model_.focus >= 0 && static_cast<std::size_t>(model_.focus) < edits_.size()) {
    edits_[static_cast<std::size_t>(model_.focus)]->setFocus();
    edits_[static_cast<std::size_t>(model_.focus)]->selectAll();
  }
}
