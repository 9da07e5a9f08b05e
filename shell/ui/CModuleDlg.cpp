#include "shell/ui/CModuleDlg.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QRadioButton>
#include <QVBoxLayout>

CModuleDlg::CModuleDlg(QWidget* parent) : QDialog(parent) {
  setWindowTitle("Module Options");
  QFont f("Verdana");
  f.setPointSize(10);
  setFont(f);
  auto* outer = new QVBoxLayout(this);
  auto* row = new QHBoxLayout;
  auto* master = new QGroupBox("Master", this);
  auto* active = new QGroupBox("Active", this);
  auto* ml = new QVBoxLayout(master);
  auto* al = new QVBoxLayout(active);
  auto* group = new QButtonGroup(this);
  for (int i = 0; i < 8; ++i) {
    auto* r = new QRadioButton(QString("Module %1").arg(i), master);
    r->setObjectName(QString("master%1").arg(i));
    group->addButton(r, i);
    ml->addWidget(r);
    m_Master[static_cast<std::size_t>(i)] = r;
    auto* c = new QCheckBox(QString("Module %1").arg(i), active);
    c->setObjectName(QString("active%1").arg(i));
    c->setChecked(m_Options.Active(i));
    al->addWidget(c);
    m_Active[static_cast<std::size_t>(i)] = c;
    connect(c, &QCheckBox::clicked, this, [this, i] { m_Options.ToggleActive(i); });
  }
  m_Master[static_cast<std::size_t>(m_Options.CheckedMaster())]->setChecked(true);
  connect(group, &QButtonGroup::idClicked, this, [this](int id) { m_Options.SetMaster(id); });
  row->addWidget(master);
  row->addWidget(active);
  outer->addLayout(row);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  outer->addWidget(buttons);
}

bool RunModuleOptions(QWidget* parent) {
  CModuleDlg dlg(parent);
  if (dlg.exec() != QDialog::Accepted) return false;
  dlg.Options().Apply();
  return true;
}
