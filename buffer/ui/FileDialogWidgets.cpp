/*
 * Builds the Qt widgets of the load and save dialogs from their models and copies the chosen
 * values into a copy of the model on OK. The model's accept then decides whether the dialog
 * closes: a refused copy leaves the caller's model untouched and moves focus to the edit field the
 * model names. RunBufferDialog picks the dialog by the model's id. RunFileDialog shows the
 * platform's file chooser with a filter converted from a '|'-separated list.
 */
#include "buffer/ui/FileDialogWidgets.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

// Items are added in array order and `current` is selected by index. The object name carries the
// control id, as in "control1206" for the load format list.
template <std::size_t N>
QComboBox* MakeList(const std::array<std::string_view, N>& items, int current, QWidget* parent, int id) {
  auto* box = new QComboBox(parent);
  for (std::string_view item : items) box->addItem(QString::fromUtf8(item.data(), static_cast<int>(item.size())));
  box->setCurrentIndex(current);
  box->setObjectName(QStringLiteral("control%1").arg(id));
  return box;
}

// The edit holds at most 31 characters, so longer text in the model is cut when shown.
QLineEdit* MakeEdit(const std::string& text, QWidget* parent, int id) {
  auto* edit = new QLineEdit(QString::fromStdString(text), parent);
  edit->setMaxLength(31);
  edit->setObjectName(QStringLiteral("control%1").arg(id));
  return edit;
}

// OK runs the overridden accept, which may keep the dialog open; Cancel closes it with Rejected
// and changes nothing.
QDialogButtonBox* MakeButtons(QDialog* dialog) {
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
  QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
  return buttons;
}

}  // namespace

// The background is the palette's button colour and the text is black; the path can be selected
// with the mouse but not edited.
QLabel* MakeColouredStatic(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setAutoFillBackground(true);
  QPalette p = label->palette();
  p.setColor(QPalette::Window, p.color(QPalette::Button));
  p.setColor(QPalette::WindowText, Qt::black);
  label->setPalette(p);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  return label;
}

// -- load --------------------------------------------------------------------

CLoadFileDialog::CLoadFileDialog(LoadFileDialogModel& model, QWidget* parent) : QDialog(parent), model_(model) {
  setWindowTitle(QString::fromUtf8(model.caption().data(), static_cast<int>(model.caption().size())));
  auto* layout = new QVBoxLayout(this);
  QLabel* name = MakeColouredStatic(QString::fromStdString(model.fileName), this);
  name->setObjectName(QStringLiteral("control1027"));
  layout->addWidget(name);
  auto* form = new QFormLayout;
  format_ = MakeList(LoadFileDialogModel::FormatItems(), model.format, this, 1206);
  fromFileMode_ = MakeList(SplitModeItems(), model.fromFileMode, this, 1207);
  bufferMode_ = MakeList(SplitModeItems(), model.bufferMode, this, 1208);
  fromFileAddress_ = MakeEdit(model.fromFileAddress, this, LoadFileDialogModel::kFromFileAddressField);
  bufferAddress_ = MakeEdit(model.bufferAddress, this, LoadFileDialogModel::kBufferAddressField);
  bufferSize_ = MakeEdit(model.bufferSize, this, LoadFileDialogModel::kBufferSizeField);
  form->addRow(tr("&Auto Format Detected"), format_);
  form->addRow(tr("F&rom File Mode"), fromFileMode_);
  form->addRow(tr("To B&uffer Mode"), bufferMode_);
  form->addRow(tr("&From File Address"), fromFileAddress_);
  form->addRow(tr("&To Buffer Address"), bufferAddress_);
  form->addRow(tr("&Buffer Size"), bufferSize_);
  layout->addLayout(form);
  auto* group = new QGroupBox(tr("&Clear Buffer Before Loading the file"), this);
  auto* groupLayout = new QVBoxLayout(group);
  clear_ = new QButtonGroup(this);
  // Ids name the radio buttons in the order of ClearItems. Each button's group id is its index,
  // which is the value clearMode holds.
  const int ids[] = {1296, 1054, 1055, 1056};
  for (std::size_t i = 0; i < LoadFileDialogModel::ClearItems().size(); ++i) {
    const std::string_view text = LoadFileDialogModel::ClearItems()[i];
    auto* radio = new QRadioButton(QString::fromUtf8(text.data(), static_cast<int>(text.size())), group);
    radio->setObjectName(QStringLiteral("control%1").arg(ids[i]));
    clear_->addButton(radio, static_cast<int>(i));
    groupLayout->addWidget(radio);
  }
  // A clearMode that matches no button leaves every button unchecked.
  if (QAbstractButton* b = clear_->button(model.clearMode)) b->setChecked(true);
  layout->addWidget(group);
  layout->addWidget(MakeButtons(this));
}

// Maps the model's field ids to their edit fields. Any other id gives null, so accept then moves
// the focus nowhere.
QLineEdit* CLoadFileDialog::field(int id) const {
  switch (id) {
    case LoadFileDialogModel::kFromFileAddressField: return fromFileAddress_;
    case LoadFileDialogModel::kBufferAddressField: return bufferAddress_;
    case LoadFileDialogModel::kBufferSizeField: return bufferSize_;
    default: return nullptr;
  }
}

void CLoadFileDialog::accept() {
  // Works on a copy, so a refused entry leaves model_ as it was; the copy is stored only after
  // filled.accept() succeeds.
  LoadFileDialogModel filled = model_;
  filled.format = format_->currentIndex();
  filled.fromFileMode = fromFileMode_->currentIndex();
  filled.bufferMode = bufferMode_->currentIndex();
  filled.fromFileAddress = fromFileAddress_->text().toStdString();
  filled.bufferAddress = bufferAddress_->text().toStdString();
  filled.bufferSize = bufferSize_->text().toStdString();
  // checkedId is -1 when no button is checked; that is stored as 0, the first item.
  filled.clearMode = std::max(clear_->checkedId(), 0);
  if (!filled.accept()) {
    if (QLineEdit* f = field(filled.focus)) f->setFocus();
    return;  // the dialog stays open
  }
  model_ = filled;
  QDialog::accept();
}

// -- save --------------------------------------------------------------------

CSaveBufDialog::CSaveBufDialog(SaveBufDialogModel& model, QWidget* parent) : QDialog(parent), model_(model) {
  setWindowTitle(QString::fromUtf8(model.caption().data(), static_cast<int>(model.caption().size())));
  auto* layout = new QVBoxLayout(this);
  QLabel* name = MakeColouredStatic(QString::fromStdString(model.fileName), this);
  name->setObjectName(QStringLiteral("control1064"));
  layout->addWidget(name);
  auto* form = new QFormLayout;
  format_ = MakeList(SaveBufDialogModel::FormatItems(), model.format, this, 1221);
  bufferMode_ = MakeList(SplitModeItems(), model.bufferMode, this, 1222);
  bufferAddress_ = MakeEdit(model.bufferAddress, this, SaveBufDialogModel::kBufferAddressField);
  bufferSize_ = MakeEdit(model.bufferSize, this, SaveBufDialogModel::kBufferSizeField);
  form->addRow(tr("File For&mat"), format_);
  form->addRow(tr("&Buffer Mode"), bufferMode_);
  form->addRow(tr("From &Buffer Address"), bufferAddress_);
  form->addRow(tr("Buffer &Size"), bufferSize_);
  layout->addLayout(form);
  layout->addWidget(MakeButtons(this));
}

QLineEdit* CSaveBufDialog::field(int id) const {
  switch (id) {
    case SaveBufDialogModel::kBufferAddressField: return bufferAddress_;
    case SaveBufDialogModel::kBufferSizeField: return bufferSize_;
    default: return nullptr;
  }
}

void CSaveBufDialog::accept() {
  // Same pattern as the load dialog, but without a file address or a clear mode.
  SaveBufDialogModel filled = model_;
  filled.format = format_->currentIndex();
  filled.bufferMode = bufferMode_->currentIndex();
  filled.bufferAddress = bufferAddress_->text().toStdString();
  filled.bufferSize = bufferSize_->text().toStdString();
  if (!filled.accept()) {
    if (QLineEdit* f = field(filled.focus)) f->setFocus();
    return;
  }
  model_ = filled;
  QDialog::accept();
}

// -- dispatch ------------------------------------------------------------------

std::optional<bool> RunBufferDialog(platform::ModalDialog& dialog, QWidget* parent) {
  // The static_cast relies on the id telling which model type the dialog is.
  if (dialog.id() == LoadFileDialogModel::kId) {
    CLoadFileDialog d(static_cast<LoadFileDialogModel&>(dialog), parent);
    // true only for Accepted, which the overridden accept reaches only after the model accepted
    // its values.
    return d.exec() == QDialog::Accepted;
  }
  if (dialog.id() == SaveBufDialogModel::kId) {
    CSaveBufDialog d(static_cast<SaveBufDialogModel&>(dialog), parent);
    return d.exec() == QDialog::Accepted;
  }
  // An id of neither model gives no result rather than false, so the caller can tell "not ours"
  // from Cancel.
  return std::nullopt;
}

// Takes the pieces in pairs, description then pattern. For "A (*.a)|*.a|B|*.b;*.c|" the split
// gives five pieces, and the trailing empty one has no partner. "A (*.a)" already holds "(" and is
// kept as it is. "B" gets its pattern with ';' turned into blanks: "B (*.b *.c)". Result: "A
// (*.a);;B (*.b *.c)". A pair with an empty description is dropped.
QString QtFilter(const std::string& filter) {
  const QStringList parts = QString::fromStdString(filter).split(QLatin1Char('|'));
  QStringList out;
  for (int i = 0; i + 1 < parts.size(); i += 2) {
    if (parts[i].isEmpty()) continue;
    QString pattern = parts[i + 1];
    pattern.replace(QLatin1Char(';'), QLatin1Char(' '));
    out << (parts[i].contains(QLatin1Char('(')) ? parts[i] : parts[i] + QStringLiteral(" (") + pattern + QStringLiteral(")"));
  }
  return out.join(QStringLiteral(";;"));
}

std::optional<std::string> RunFileDialog(const platform::FileDialogRequest& request, QWidget* parent) {
  QFileDialog dialog(parent, QString::fromStdString(request.title), QString::fromStdString(request.folder),
                     QtFilter(request.filter));
  dialog.setAcceptMode(request.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  // Saving accepts a name that does not exist yet, while opening needs an existing file.
  dialog.setFileMode(request.save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  dialog.setOption(QFileDialog::DontConfirmOverwrite, true);  // FileIO asks itself
  // Cancel and an empty selection both give nothing; otherwise the first selected path is
  // returned.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return dialog.selectedFiles().front().toStdString();
}
