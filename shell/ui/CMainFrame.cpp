#include "shell/ui/CMainFrame.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QMenuBar>
#include <QPainter>
#include <QScreen>
#include <QSettings>
#include <QSplitter>
#include <QStatusBar>
#include <QToolBar>

#include "shell/Commands.h"
#include "shell/MenuModel.h"
#include "shell/ui/CDevView.h"
#include "shell/ui/CMsgLogView.h"

namespace {

QKeySequence keyOf(const Key& k) {
  int code = 0;
  if (k.function) code = Qt::Key_F1 + (k.function - 1);
  else code = Qt::Key_A + (k.letter - 'A');
  return QKeySequence(k.alt ? (Qt::ALT | Qt::Key(code)) : QKeyCombination(Qt::Key(code)));
}

// A toolbar picture: a rounded tile with a short mark, coloured by group.
QIcon toolIcon(const QString& mark, const QColor& colour) {
  QPixmap pm(32, 32);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.setBrush(colour);
  p.setPen(colour.darker(150));
  p.drawRoundedRect(QRectF(2, 2, 28, 28), 5, 5);
  p.setPen(Qt::white);
  QFont f;
  f.setBold(true);
  f.setPixelSize(mark.size() > 2 ? 10 : 13);
  p.setFont(f);
  p.drawText(QRect(2, 2, 28, 28), Qt::AlignCenter, mark);
  return QIcon(pm);
}

QString visibleText(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<int>(text.size())); }

}  // namespace

CMainFrame::CMainFrame(MenuModel& menu, CMsgLog& log, PanelModel& panel, const QString& settingsFile)
    : m_Menu(menu), m_SettingsFile(settingsFile) {
  m_Splitter = new QSplitter(Qt::Vertical, this);
  m_LogView = new CMsgLogView(log, m_Splitter);
  m_DevView = new CDevView(panel, m_Splitter);
  m_Splitter->addWidget(m_LogView);
  m_Splitter->addWidget(m_DevView);
  m_Splitter->setStretchFactor(0, 1);
  m_Splitter->setStretchFactor(1, 0);
  m_Splitter->setChildrenCollapsible(true);
  setCentralWidget(m_Splitter);

  // Every command with a key is an action of the window, so its key acts
  // whether or not the menu shows it.
  for (const Command& c : CommandTable())
    if (c.key) addAction(action(c.id));
  buildToolBar();

  auto* bar = statusBar();
  for (const char* pane : {"CAP", "NUM", "SCRL"}) {
    auto* l = new QLabel(pane, bar);
    l->setEnabled(false);
    l->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    bar->addPermanentWidget(l);
  }
  bar->showMessage("Ready");
  RebuildMenu();
}

CMainFrame::~CMainFrame() = default;

QAction* CMainFrame::Action(int id) const {
  auto it = m_Actions.find(id);
  return it == m_Actions.end() ? nullptr : it->second;
}

QAction* CMainFrame::action(int id) {
  if (QAction* a = Action(id)) return a;
  auto* a = new QAction(this);
  const Command* c = FindCommand(id);
  if (c) {
    const QString text = visibleText(c->text);
    a->setText(text.section('\t', 0, 0));
    if (c->key) a->setShortcut(keyOf(*c->key));
    const QString prompt = visibleText(c->prompt);
    a->setStatusTip(prompt.section('\n', 0, 0));
    a->setToolTip(prompt.section('\n', 1, 1));
    // A command without a handler (its toolbar button is always disabled)
    // says so instead of naming what it would do.
    if (c->rule == EnableRule::Never) {
      const QString name = prompt.section('\n', 1, 1);
      const QString text = (name.isEmpty() ? QString("This command") : name) + " is not available in this version";
      a->setToolTip(text);
      a->setStatusTip(text);
    }
  }
  connect(a, &QAction::triggered, this, [this, id] {
    if (onCommand) onCommand(id);
  });
  m_Actions[id] = a;
  return a;
}

void CMainFrame::buildToolBar() {
  auto* tb = addToolBar("Standard");
  tb->setObjectName("toolbar");
  tb->setIconSize(QSize(32, 32));
  const QColor file(40, 110, 180), device(120, 70, 150), op(30, 130, 60), opt(150, 110, 30);
  struct Button {
    int id;
    const char* mark;
    QColor colour;
  };
  const std::vector<std::vector<Button>> groups = {
      {{cmd::SaveFile, "Sv", file}, {cmd::LoadFile, "Ld", file}},
      {{cmd::ChangeDevice, "Dev", device}, {cmd::NoHandler32775, "?", device}},
      {{cmd::Edit, "Ed", device}, {cmd::NoHandler32781, "Cmp", device}},
      {{cmd::MassProduction, "MP", op},
       {cmd::Read, "R", op},
       {cmd::BlankCheck, "B", op},
       {cmd::Program, "P", op},
       {cmd::Verify, "V", op},
       {cmd::Erase, "E", op},
       {cmd::MemoryProtect, "Y", op}},
      {{cmd::Configuration, "Cfg", opt}, {cmd::Operation, "Op", opt}},
  };
  for (std::size_t g = 0; g < groups.size(); ++g) {
    if (g) tb->addSeparator();
    for (const Button& b : groups[g]) {
      QAction* a = action(b.id);
      a->setIcon(toolIcon(b.mark, b.colour));
      tb->addAction(a);
    }
  }
}

void CMainFrame::RebuildMenu() {
  QMenuBar* bar = menuBar();
  bar->clear();
  for (const MenuPopup& popup : m_Menu.Popups()) {
    QMenu* menu = bar->addMenu(QString::fromStdString(popup.title));
    connect(menu, &QMenu::aboutToShow, this, &CMainFrame::UpdateCommandStates);
    for (const MenuItem& item : popup.items) {
      if (item.separator()) {
        menu->addSeparator();
        continue;
      }
      QAction* a = action(item.id);
      const QString text = QString::fromStdString(item.text);
      a->setText(text.section('\t', 0, 0));
      menu->addAction(a);
    }
  }
  UpdateCommandStates();
}

void CMainFrame::UpdateCommandStates() {
  for (auto& [id, a] : m_Actions) a->setEnabled(!m_Busy && m_Menu.IsEnabled(id));
}

void CMainFrame::SetBusy(bool busy) {
  m_Busy = busy;
  UpdateCommandStates();
}

void CMainFrame::ShowFirstTime() {
  QSettings s(m_SettingsFile, QSettings::IniFormat);
  s.beginGroup("Window size");
  const bool icon = s.value("icon", 0).toInt() != 0;
  const bool max = s.value("max", 0).toInt() != 0;
  const int cyCur = s.value("cyCur", 249).toInt();
  const int cyMin = s.value("cyMin", 0).toInt();
  const QByteArray geometry = s.value("geometry").toByteArray();
  s.endGroup();
  const QRect desk = screen() ? screen()->availableGeometry() : QRect(0, 0, 1024, 768);
  if (geometry.isEmpty() || !restoreGeometry(geometry)) {
    if (desk.width() <= 724)
      setGeometry(desk);
    else
      setGeometry(desk.x() + (desk.width() - 725) / 2, desk.y() + (desk.height() - 540) / 2, 725, 540);
  }
  restoreState(s.value("toolbar").toByteArray());
  m_LogView->setMinimumHeight(cyMin);
  const int total = m_Splitter->height() > 0 ? m_Splitter->height() : height();
  m_Splitter->setSizes({cyCur, std::max(1, total - cyCur)});
  if (icon) {
    setAttribute(Qt::WA_ShowWithoutActivating);
    setWindowState(max ? (Qt::WindowMinimized | Qt::WindowMaximized) : Qt::WindowMinimized);
    show();
  } else if (max) {
    showMaximized();
  } else {
    show();
  }
  m_Splitter->setSizes({cyCur, std::max(1, m_Splitter->height() - m_Splitter->handleWidth() - cyCur)});
}

void CMainFrame::savePlacement() {
  if (m_PlacementSaved) return;
  m_PlacementSaved = true;
  QSettings s(m_SettingsFile, QSettings::IniFormat);
  s.beginGroup("Window size");
  const Qt::WindowStates st = windowState();
  const bool minimised = st & Qt::WindowMinimized;
  s.setValue("icon", minimised ? 1 : 0);
  s.setValue("max", (st & Qt::WindowMaximized) ? 1 : 0);
  s.setValue("geometry", saveGeometry());
  s.setValue("cyCur", m_Splitter->sizes().value(0));
  s.setValue("cyMin", m_LogView->minimumHeight());
  s.endGroup();
  s.setValue("toolbar", saveState());
}

void CMainFrame::closeEvent(QCloseEvent* event) {
  if (canClose && !canClose()) {
    event->ignore();
    return;
  }
  if (onClose) onClose();
  savePlacement();
  event->accept();
}
