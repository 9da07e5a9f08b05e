/*
 * Builds the system panel once from nested layouts. The left side has three group boxes of label
 * and value rows. The right side has four boxes holding two module indicators each, plus the two
 * counts. The widget pointers kept in members are the only link between layout and data. Refresh
 * takes one PanelPaint snapshot from the model and writes every text, colour and indicator look
 * into those widgets. It runs at the end of construction and on every show, so the panel matches
 * the model whenever it appears.
 */
#include "shell/ui/CDevView.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "shell/PanelModel.h"

namespace {
// Each value gets an object name so Value() can find it with findChild, and mouse selection lets
// the user copy its text.
CColorStatic* value(QWidget* parent, const char* name) {
  auto* v = new CColorStatic(parent);
  v->setObjectName(name);
  v->setTextInteractionFlags(Qt::TextSelectableByMouse);
  v->setMinimumWidth(60);
  return v;
}
// Thin margins and zero row spacing keep each box's rows packed together.
void tight(QGridLayout* g) {
  g->setContentsMargins(6, 2, 6, 2);
  g->setVerticalSpacing(0);
}
QLabel* label(const QString& text, QWidget* parent) {
  auto* l = new QLabel(text, parent);
  l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  return l;
}
}  // namespace

CDevView::CDevView(PanelModel& model, QWidget* parent) : QWidget(parent), m_Model(model) {
  auto* outer = new QHBoxLayout(this);
  outer->setContentsMargins(6, 2, 6, 2);
  auto* left = new QVBoxLayout;
  left->setSpacing(2);
  // Stretch 3 against the right box's 1 gives the left column three quarters of any extra width.
  outer->addLayout(left, 3);

  auto* box1 = new QGroupBox(this);
  auto* g1 = new QGridLayout(box1);
  tight(g1);
  m_Device = value(box1, "device");
  m_Adapter = value(box1, "adapter");
  m_Type = value(box1, "type");
  m_Pins = value(box1, "pins");
  g1->addWidget(label("Device : ", box1), 0, 0);
  g1->addWidget(m_Device, 0, 1);
  g1->addWidget(label("Type : ", box1), 0, 2);
  g1->addWidget(m_Type, 0, 3);
  g1->addWidget(label("Adapter : ", box1), 1, 0);
  g1->addWidget(m_Adapter, 1, 1);
  g1->addWidget(label("Pin : ", box1), 1, 2);
  g1->addWidget(m_Pins, 1, 3);
  // The device and adapter column takes three times the extra width given to type and pins.
  g1->setColumnStretch(1, 3);
  g1->setColumnStretch(3, 1);
  left->addWidget(box1);

  auto* box2 = new QGroupBox(this);
  auto* g2 = new QGridLayout(box2);
  tight(g2);
  // These labels are kept in members because Refresh replaces their text from the model; the fixed
  // labels are not kept.
  m_SizeLabel = label("Size : ", box2);
  m_Size = value(box2, "size");
  m_Checksum = value(box2, "checksum");
  m_VccLabel = label("VCC : ", box2);
  m_Vcc = value(box2, "vcc");
  // Starts empty; its text comes only from the model's vpp label.
  m_VppLabel = label("", box2);
  m_Vpp = value(box2, "vpp");
  m_ManLabel = label("Manufacture Code : ", box2);
  m_Man = value(box2, "manufacturer");
  m_DevLabel = label("Device Code : ", box2);
  m_Dev = value(box2, "deviceCode");
  g2->addWidget(m_SizeLabel, 0, 0);
  g2->addWidget(m_Size, 0, 1);
  g2->addWidget(label("Check Sum : ", box2), 0, 2);
  g2->addWidget(m_Checksum, 0, 3);
  g2->addWidget(m_VccLabel, 1, 0);
  g2->addWidget(m_Vcc, 1, 1);
  g2->addWidget(m_VppLabel, 1, 2);
  g2->addWidget(m_Vpp, 1, 3);
  g2->addWidget(m_ManLabel, 2, 0);
  g2->addWidget(m_Man, 2, 1);
  g2->addWidget(m_DevLabel, 2, 2);
  g2->addWidget(m_Dev, 2, 3);
  left->addWidget(box2);

  auto* box3 = new QGroupBox(this);
  auto* g3 = new QGridLayout(box3);
  tight(g3);
  m_File = value(box3, "file");
  m_Note = value(box3, "note");
  g3->addWidget(label("File : ", box3), 0, 0);
  g3->addWidget(m_File, 0, 1);
  g3->addWidget(label("Note : ", box3), 1, 0);
  g3->addWidget(m_Note, 1, 1);
  g3->setColumnStretch(1, 1);
  left->addWidget(box3);

  auto* right = new QGroupBox(this);
  auto* rl = new QVBoxLayout(right);
  rl->setContentsMargins(6, 4, 6, 2);
  rl->setSpacing(2);
  auto* pairs = new QHBoxLayout;
  // Indicators are numbered in pairs: box 0 holds 0 and 1, and box 3 holds 6 and 7, so the index
  // is pair * 2 + k.
  for (int pair = 0; pair < 4; ++pair) {
    auto* box = new QGroupBox(right);
    auto* bl = new QVBoxLayout(box);
    bl->setContentsMargins(4, 2, 4, 2);
    bl->setSpacing(2);
    for (int k = 0; k < 2; ++k) {
      const int i = pair * 2 + k;
      auto* ind = new CColorStatic(box);
      // Names such as "module5" make the indicators reachable through Value() as well.
      ind->setObjectName(QString("module%1").arg(i));
      ind->setAlignment(Qt::AlignCenter);
      ind->setMinimumSize(28, 20);
      QFont f = ind->font();
      f.setBold(true);
      ind->setFont(f);
      m_Modules[static_cast<std::size_t>(i)] = ind;
      bl->addWidget(ind);
    }
    pairs->addWidget(box);
  }
  rl->addLayout(pairs);
  auto* counts = new QGridLayout;
  counts->setVerticalSpacing(0);
  m_Count = value(right, "currentCount");
  m_Failure = value(right, "currentFailure");
  counts->addWidget(new QLabel(" Current Count", right), 0, 0);
  counts->addWidget(m_Count, 0, 1);
  counts->addWidget(new QLabel("Current Failure", right), 1, 0);
  counts->addWidget(m_Failure, 1, 1);
  rl->addLayout(counts);
  rl->addStretch(1);
  outer->addWidget(right, 1);
  // Fills every widget before the panel is first shown.
  Refresh();
}

// Returns null when no child has that name; valid names are those passed to value() and the
// indicators' "moduleN".
CColorStatic* CDevView::Value(const char* name) const { return findChild<CColorStatic*>(name); }

void CDevView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Refreshing on show brings a panel that was hidden while the model changed up to date.
  Refresh();
}

void CDevView::Refresh() {
  const PanelPaint p = m_Model.Paint();
  // Each field carries its own colour, so text and colour are always set together.
  auto put = [](CColorStatic* w, const PanelPaint::Field& f) {
    w->setText(QString::fromStdString(f.value));
    w->SetTextColour(f.colour);
  };
  put(m_Device, p.device);
  put(m_Adapter, p.adapter);
  put(m_File, p.file);
  put(m_Note, p.note);
  put(m_Type, p.type);
  put(m_Pins, p.pins);
  put(m_Checksum, p.checksum);
  m_SizeLabel->setText(QString::fromStdString(p.size.label));
  put(m_Size, p.size);
  m_VccLabel->setText(QString::fromStdString(p.vcc.label));
  put(m_Vcc, p.vcc);
  m_VppLabel->setText(QString::fromStdString(p.vpp.label));
  put(m_Vpp, p.vpp);
  m_ManLabel->setText(QString::fromStdString(p.manufacturer.label));
  put(m_Man, p.manufacturer);
  m_DevLabel->setText(QString::fromStdString(p.deviceCode.label));
  put(m_Dev, p.deviceCode);
  m_Count->setText(QString::fromStdString(p.currentCount));
  // The counts are plain strings in the paint, so they always get the fixed slate colour.
  m_Count->SetTextColour(kSlate);
  m_Failure->setText(QString::fromStdString(p.currentFailure));
  m_Failure->SetTextColour(kSlate);
  for (int i = 0; i < 8; ++i) {
    CColorStatic* ind = m_Modules[static_cast<std::size_t>(i)];
    const IndicatorLook& look = p.modules[static_cast<std::size_t>(i)];
    // An indicator's text is always its own index; only its colours, enabled state and frame
    // change.
    ind->setText(QString::number(i));
    ind->SetBackColour(look.background);
    ind->SetTextColour(look.text);
    ind->setEnabled(look.enabled);
    // Unchanged keeps whatever frame an earlier refresh set.
    if (look.border != IndicatorLook::Border::Unchanged) ind->SetBorder(look.border == IndicatorLook::Border::On);
  }
  // repaint() paints right away rather than waiting for the event loop as update() would.
  repaint();
}
