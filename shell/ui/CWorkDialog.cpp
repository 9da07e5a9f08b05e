#include "shell/ui/CWorkDialog.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "shell/ProgressModel.h"
#include "shell/ui/CColorStatic.h"
#include "shell/ui/CSocketBmp.h"

namespace {
// Where the last per-module dialog stood; kept for the run only.
QRect g_LastWorkRect;

QLineEdit* numberField(const QString& name, int value, QWidget* parent) {
  auto* e = new QLineEdit(QString::number(value), parent);
  e->setObjectName(name);
  e->setReadOnly(true);
  e->setMaximumWidth(70);
  return e;
}
}  // namespace

CWorkDialog::CWorkDialog(ProgressModel& model, QWidget* parent) : QDialog(parent), m_Model(model) {
  setWindowTitle(QString::fromStdString(model.Title()));
  // The operation owns the event loop: other windows take no input meanwhile.
  setWindowModality(Qt::ApplicationModal);
  if (model.PerModule())
    buildPerModule();
  else
    buildSimple();
  m_Bar->setRange(0, 100);
  adjustSize();
  QRect centre(QPoint(0, 0), sizeHint().expandedTo(minimumSizeHint()));
  const QRect over = parent ? parent->frameGeometry() : (screen() ? screen()->availableGeometry() : QRect(0, 0, 800, 600));
  centre.moveCenter(over.center());
  if (model.PerModule()) {
    if (g_LastWorkRect.isEmpty()) g_LastWorkRect = centre;
    setGeometry(g_LastWorkRect);
  } else {
    move(centre.topLeft());
  }
  Update();
}

CWorkDialog::~CWorkDialog() {
  if (m_Model.PerModule()) g_LastWorkRect = geometry();
}

void CWorkDialog::buildPerModule() {
  auto* grid = new QGridLayout(this);
  for (int i = 0; i < 8; ++i) {
    auto* box = new QGroupBox(QString("Module %1").arg(i), this);
    auto* bl = new QVBoxLayout(box);
    bl->setContentsMargins(6, 4, 6, 6);
    auto* pct = new CColorStatic(box);
    pct->setObjectName(QString("percent%1").arg(i));
    pct->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    pct->setText("0%");
    auto* sock = new CSocketBmp(box);
    sock->setObjectName(QString("socket%1").arg(i));
    bl->addWidget(pct);
    bl->addWidget(sock, 0, Qt::AlignHCenter);
    m_Percents[static_cast<std::size_t>(i)] = pct;
    m_Sockets[static_cast<std::size_t>(i)] = sock;
    grid->addWidget(box, i % 2, i / 2);
  }
  auto* stats = new QGroupBox(this);
  auto* sl = new QGridLayout(stats);
  const Statistics& s = m_Model.Stats();
  sl->addWidget(new QLabel("Current Qty", stats), 0, 0);
  sl->addWidget(numberField("currentQty", s.CurrentCount, stats), 1, 0);
  sl->addWidget(new QLabel("Tartget Qty", stats), 2, 0);
  sl->addWidget(numberField("targetQty", s.TargetCount, stats), 3, 0);
  sl->addWidget(new QLabel("Total Fail", stats), 4, 0);
  sl->addWidget(numberField("totalFail", s.CurrentFailure, stats), 5, 0);
  sl->addWidget(new QLabel("Max. Fail", stats), 6, 0);
  sl->addWidget(numberField("maxFail", s.MaxFailure, stats), 7, 0);
  sl->setRowStretch(8, 1);
  grid->addWidget(stats, 0, 4, 2, 1);
  m_Bar = new QProgressBar(this);
  m_Bar->setTextVisible(false);
  grid->addWidget(m_Bar, 2, 0, 1, 5);
  auto* cancel = new QPushButton("Cancel", this);
  cancel->setObjectName("cancel");
  cancel->setAutoDefault(false);
  connect(cancel, &QPushButton::clicked, this, [this] { m_Model.SetAbort(); });
  grid->addWidget(cancel, 3, 0, 1, 5, Qt::AlignHCenter);
}

void CWorkDialog::buildSimple() {
  auto* outer = new QVBoxLayout(this);
  auto* box = new QGroupBox("Progress", this);
  auto* bl = new QHBoxLayout(box);
  m_Bar = new QProgressBar(box);
  m_Bar->setTextVisible(false);
  m_Bar->setMinimumWidth(260);
  auto* pct = new CColorStatic(box);
  pct->setObjectName("percent0");
  pct->setMinimumWidth(40);
  pct->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  pct->SetTextColour(Rgb{0, 0, 0});
  m_Percents[0] = pct;
  bl->addWidget(m_Bar, 1);
  bl->addWidget(pct);
  outer->addWidget(box);
}

void CWorkDialog::Update() {
  m_Bar->setValue(m_Model.Bar());
  if (!m_Model.PerModule()) {
    m_Percents[0]->setText(QString::fromStdString(m_Model.Text()));
    m_Percents[0]->repaint();
    m_Bar->repaint();
    return;
  }
  for (int i = 0; i < 8; ++i) {
    const ModuleProgress& m = m_Model.Module(i);
    CColorStatic* pct = m_Percents[static_cast<std::size_t>(i)];
    pct->setText(QString::fromStdString(m.text));
    pct->SetTextColour(m.colour);
    pct->setEnabled(m.enabled);
    CSocketBmp* sock = m_Sockets[static_cast<std::size_t>(i)];
    sock->SetLook(m.socket);
    sock->setEnabled(m.enabled);
  }
  repaint();
}

void CWorkDialog::reject() {
  // Esc: the per-module form aborts, the simple form ignores it; the dialog
  // stays until the operation closes it.
  if (m_Model.PerModule()) m_Model.SetAbort();
}

void CWorkDialog::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    reject();
    return;
  }
  QDialog::keyPressEvent(event);
}

void CWorkDialog::moveEvent(QMoveEvent* event) {
  QDialog::moveEvent(event);
  if (parentWidget()) parentWidget()->repaint();
}
