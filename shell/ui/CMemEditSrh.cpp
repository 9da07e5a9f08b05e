#include "shell/ui/CMemEditSrh.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "buffer/HexDump.h"

CMemEditSrhGrid::CMemEditSrhGrid(MemEditSearchModel& model, bool hex, QWidget* parent)
    : CEditRect(2 * MemEditSearchModel::kShownBytes, 1, parent), model_(model), hex_(hex) {
  setFocusPolicy(Qt::StrongFocus);
  setObjectName(hex ? QStringLiteral("control1205") : QStringLiteral("control1204"));
}

void CMemEditSrhGrid::DrawCells(QPainter& painter) {
  const std::string text = hex_ ? model_.HexGrid() : model_.TextGrid();
  for (int i = 0; 2 * i + 1 < static_cast<int>(text.size()); ++i) {
    const QString cells = QString::fromLatin1(text.data() + 2 * i, 2);
    const int index = model_.Scroll() + i;
    DrawText(painter, 2 * i, 0, cells, index % 2 ? QColor(0xB0, 0x80, 0x00) : Qt::black, Face(), true);
  }
}

QPoint CMemEditSrhGrid::CaretCell() const {
  const int column = 2 * (model_.Cursor() - model_.Scroll()) + (hex_ && model_.LowNibble() ? 1 : 0);
  return {column, 0};
}

void CMemEditSrhGrid::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Left: model_.Left(); break;
    case Qt::Key_Right: model_.Right(); break;
    case Qt::Key_Home: model_.Home(); break;
    case Qt::Key_End: model_.End(); break;
    case Qt::Key_Delete: model_.Delete(); break;
    case Qt::Key_Backspace: model_.Backspace(); break;
    default: {
      const QString t = event->text();
      const bool plain = !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) && t.size() == 1 &&
                         t[0].unicode() >= 32 && t[0].unicode() < 256;
      const auto c = plain ? static_cast<unsigned char>(t[0].unicode()) : 0;
      if (!plain || !(hex_ ? model_.TypeHex(c) : model_.TypeText(c))) {
        CEditRect::keyPressEvent(event);
        return;
      }
    }
  }
  if (changed) changed();
}

void CMemEditSrhGrid::mousePressEvent(QMouseEvent* event) {
  setFocus(Qt::MouseFocusReason);
  const QPoint cell = CellAt(event->position().toPoint());
  if (cell.x() >= 0) model_.Place(model_.Scroll() + cell.x() / 2);
  if (changed) changed();
}

void CMemEditSrhGrid::focusInEvent(QFocusEvent* event) {
  CEditRect::focusInEvent(event);
  if (changed) changed();
}

CMemEditSrh::CMemEditSrh(MemEditSearchModel& model, QWidget* parent) : QDialog(parent), model_(model) {
  setWindowTitle(QString::fromStdString(std::string(model.caption())));
  text_ = new CMemEditSrhGrid(model, false, this);
  hex_ = new CMemEditSrhGrid(model, true, this);
  for (CMemEditSrhGrid* g : {text_, hex_}) g->changed = [this] { Refresh(); };
  auto* layout = new QVBoxLayout(this);
  auto* grid = new QGridLayout;
  auto* textLabel = new QLabel(tr("&Text Code"), this);
  auto* hexLabel = new QLabel(tr("&Hex Code"), this);
  textLabel->setBuddy(text_);
  hexLabel->setBuddy(hex_);
  grid->addWidget(textLabel, 0, 0);
  grid->addWidget(text_, 0, 1);
  grid->addWidget(hexLabel, 1, 0);
  grid->addWidget(hex_, 1, 1);
  layout->addLayout(grid);
  auto* row = new QHBoxLayout;
  auto* direction = new QPushButton(tr("&Direction"), this);
  direction->setAutoDefault(false);
  direction_ = new QLabel(this);
  connect(direction, &QPushButton::clicked, this, [this] {
    model_.SetForward(!model_.Forward());
    Refresh();
  });
  row->addWidget(direction);
  row->addWidget(direction_);
  row->addStretch();
  layout->addLayout(row);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
  Refresh();
  hex_->setFocus();
}

void CMemEditSrh::Refresh() {
  direction_->setText(model_.Forward() ? tr("Forward") : tr("Backward"));
  text_->update();
  hex_->update();
}
