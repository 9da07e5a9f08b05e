#include "shell/ui/COptionsDialog.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "shell/ui/DialogStyle.h"

namespace {

// A shown option the device's group does nothing with: greyed, and its
// label says why.
constexpr const char* kSuffixText = " (not available)";
QString Suffix() { return QString::fromLatin1(kSuffixText); }

void MarkNotAvailable(QWidget& labelled, QWidget& control) {
  const QString why = QString::fromUtf8(kNotAvailableText.data(), static_cast<int>(kNotAvailableText.size()));
  if (auto* label = qobject_cast<QLabel*>(&labelled)) label->setText(label->text() + Suffix());
  if (auto* check = qobject_cast<QCheckBox*>(&labelled)) check->setText(check->text() + Suffix());
  labelled.setToolTip(why.at(0).toUpper() + why.mid(1));
  control.setToolTip(labelled.toolTip());
  labelled.setEnabled(false);
  control.setEnabled(false);
}

}  // namespace

COptionsPage::COptionsPage(OptionPageModel& model, QWidget* parent) : QWidget(parent), m_Model(model) {
  auto* outer = new QVBoxLayout(this);
  const OptionDescription& d = model.Description();

  // "Number Settings": the shown fields two a row.
  if (const std::vector<int> numbers = model.ShownNumbers(); !numbers.empty()) {
    auto* box = new QGroupBox("Number Settings", this);
    auto* grid = new QGridLayout(box);
    for (std::size_t q = 0; q < numbers.size(); ++q) {
      const int k = numbers[q];
      const NumberFieldDesc& f = d.numbers[static_cast<std::size_t>(k)];
      auto* label = new QLabel(QString::fromStdString(f.name), box);
      auto* edit = new QLineEdit(QString::fromStdString(model.NumberText(k)), box);
      edit->setObjectName(QString("control%1").arg(model.NumberControl(k)));
      edit->setReadOnly(f.readOnly);
      if (!model.NumberAvailable(k)) MarkNotAvailable(*label, *edit);
      edit->setMaxLength(31);
      edit->setMinimumWidth(edit->fontMetrics().horizontalAdvance("8888888888") + 12);
      label->setBuddy(edit);
      connect(edit, &QLineEdit::textEdited, this, [this, k](const QString& t) { m_Model.NumberText(k) = t.toStdString(); });
      const int row = static_cast<int>(q / 2), col = static_cast<int>(q % 2) * 2;
      grid->addWidget(label, row, col);
      grid->addWidget(edit, row, col + 1);
    }
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);
    outer->addWidget(box);
  }

  // One box per check group that shows items, two items a row.
  int checkId = model.FirstCheckControl();
  for (int j : model.ShownCheckGroups()) {
    const CheckGroupDesc& g = d.checks[static_cast<std::size_t>(j)];
    auto* box = new QGroupBox(QString::fromStdString(g.name), this);
    auto* grid = new QGridLayout(box);
    int q = 0;
    for (int i : model.ShownItems(j)) {
      auto* check = new QCheckBox(QString::fromStdString(g.items[static_cast<std::size_t>(i)]), box);
      check->setObjectName(QString("control%1").arg(checkId++));
      check->setChecked(model.Checked(j, i));
      if (!model.ItemAvailable(j, i)) MarkNotAvailable(*check, *check);
      connect(check, &QCheckBox::toggled, this, [this, j, i](bool on) { m_Model.SetChecked(j, i, on); });
      grid->addWidget(check, q / 2, q % 2);
      ++q;
    }
    outer->addWidget(box);
  }

  // The radio groups, alternately in the left and the right column.
  if (const std::vector<int> radios = model.ShownRadioGroups(); !radios.empty()) {
    auto* columns = new QHBoxLayout;
    auto* left = new QVBoxLayout;
    auto* right = new QVBoxLayout;
    for (std::size_t q = 0; q < radios.size(); ++q) {
      const int j = radios[q];
      const RadioGroupDesc& g = d.radios[static_cast<std::size_t>(j)];
      auto* box = new QGroupBox(QString::fromStdString(g.name), this);
      box->setObjectName(QString("control%1").arg(model.RadioControl(j)));
      auto* v = new QVBoxLayout(box);
      auto* group = new QButtonGroup(box);
      for (std::size_t i = 0; i < g.items.size(); ++i) {
        auto* r = new QRadioButton(QString::fromStdString(g.items[i]), box);
        r->setObjectName(QString("control%1_%2").arg(model.RadioControl(j)).arg(i));
        group->addButton(r, static_cast<int>(i));
        r->setChecked(model.Selected(j) == static_cast<int>(i));
        v->addWidget(r);
      }
      connect(group, &QButtonGroup::idClicked, this, [this, j](int id) { m_Model.Select(j, id); });
      if (!model.RadioAvailable(j)) {
        box->setTitle(box->title() + Suffix());
        MarkNotAvailable(*box, *box);
      }
      (q % 2 == 0 ? left : right)->addWidget(box);
    }
    left->addStretch();
    right->addStretch();
    columns->addLayout(left, 1);
    columns->addLayout(right, 1);
    outer->addLayout(columns);
  }
  outer->addStretch();
}

QWidget* COptionsPage::Control(int id) const { return findChild<QWidget*>(QString("control%1").arg(id)); }

COptionsDialog::COptionsDialog(OptionSheetModel& model, QWidget* parent) : QDialog(parent), m_Model(model) {
  setWindowTitle(QString::fromUtf8(model.caption().data(), static_cast<int>(model.caption().size())));
  ApplyDialogFont(*this);
  auto* outer = new QVBoxLayout(this);
  if (model.Pages().size() == 1) {
    auto* page = new COptionsPage(model.Page(0), this);
    m_Pages.push_back(page);
    outer->addWidget(page);
  } else {
    m_Tabs = new QTabWidget(this);
    for (OptionPageModel& p : model.Pages()) {
      auto* page = new COptionsPage(p, m_Tabs);
      m_Pages.push_back(page);
      m_Tabs->addTab(page, QString::fromStdString(p.Caption()));
    }
    outer->addWidget(m_Tabs);
  }
  // OK and Cancel only, centred (no Apply, no Help).
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->setCenterButtons(true);
  connect(buttons, &QDialogButtonBox::accepted, this, &COptionsDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  outer->addWidget(buttons);
}

void COptionsDialog::accept() {
  if (m_Model.accept()) {
    QDialog::accept();
    return;
  }
  // The page that refused comes to the front with the focus on its field.
  const int p = m_Model.CurrentPage();
  if (m_Tabs) m_Tabs->setCurrentIndex(p);
  if (QWidget* w = m_Pages.at(static_cast<std::size_t>(p))->Control(m_Model.Page(p).Focus())) {
    w->setFocus();
    if (auto* e = qobject_cast<QLineEdit*>(w)) e->selectAll();
  }
}
