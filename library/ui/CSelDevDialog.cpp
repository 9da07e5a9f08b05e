#include "library/ui/CSelDevDialog.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QResizeEvent>
#include <QVBoxLayout>

#include "platform/Messages.h"

namespace {

QString qs(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<int>(s.size())); }

// The value fields' text colour on the dialog face.
QLabel* valueField(int id, QWidget* parent, bool coloured) {
  auto* label = new QLabel(parent);
  label->setObjectName(QStringLiteral("control%1").arg(id));
  if (coloured) {
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, QColor(90, 90, 110));
    label->setPalette(p);
  }
  label->setMinimumWidth(70);
  return label;
}

}  // namespace

void CSearchBox::showPopup() {
  if (count() > 0) setCurrentIndex(0);
  QComboBox::showPopup();
}

void CVendorList::ShowNames(const DeviceList& list) {
  clear();
  for (int i = 0; i < list.VendorCount(); ++i) addItem(qs(list.VendorName(i)));
  setCurrentRow(list.VendorIndex());
}

CDeviceList::CDeviceList(QWidget* parent) : QListWidget(parent) {
  setFlow(QListView::TopToBottom);
  setWrapping(true);
  setResizeMode(QListView::Adjust);
  setUniformItemSizes(true);
}

void CDeviceList::ShowNames(const DeviceList& list) {
  clear();
  for (int i = 0; i < list.DeviceCount(); ++i) addItem(qs(list.DeviceName(i)));
  setCurrentRow(list.DeviceIndex());
}

void CDeviceList::resizeEvent(QResizeEvent* event) {
  QListWidget::resizeEvent(event);
  setGridSize(QSize(viewport()->width() / 2, fontMetrics().height() + 2));
}

CSelDevDialog::CSelDevDialog(DeviceList& list, const SelectionState& state, std::filesystem::path stateFile,
                             QWidget* parent)
    : QDialog(parent), m_List(list), m_StateFile(std::move(stateFile)) {
  setWindowTitle("Change Device");
  setFont(QFont("Verdana", 10));

  m_Search = new CSearchBox(this);
  m_Search->setObjectName("control1007");
  m_Search->setEditable(true);
  m_Search->setInsertPolicy(QComboBox::NoInsert);
  m_Search->lineEdit()->setMaxLength(255);
  m_Vendors = new CVendorList(this);
  m_Vendors->setObjectName("control1004");
  m_Devices = new CDeviceList(this);
  m_Devices->setObjectName("control1005");

  auto* typeBox = new QGroupBox("&Type", this);
  auto* typeLayout = new QHBoxLayout(typeBox);
  auto* typeGroup = new QButtonGroup(this);
  const char* typeTexts[] = {"All", "Generic", "EPROM", "Flash", "MCU"};
  const int typeIds[] = {1009, 1014, 1010, 1011, 1013};
  for (int i = 0; i < 5; ++i) {
    auto* b = new QRadioButton(typeTexts[i], typeBox);
    b->setObjectName(QStringLiteral("control%1").arg(typeIds[i]));
    typeGroup->addButton(b, i);
    typeLayout->addWidget(b);
    m_Types[static_cast<std::size_t>(i)] = b;
  }

  auto* details = new QGridLayout;
  details->addWidget(new QLabel("Type:", this), 0, 0);
  details->addWidget(valueField(1235, this, true), 0, 1);
  details->addWidget(new QLabel("Adapter:", this), 0, 2);
  details->addWidget(valueField(1236, this, true), 0, 3);
  details->addWidget(valueField(1251, this, false), 1, 0);
  details->addWidget(valueField(1237, this, true), 1, 1);
  details->addWidget(valueField(1252, this, false), 1, 2);
  details->addWidget(valueField(1238, this, true), 1, 3);
  QLabel* note = valueField(1225, this, true);
  note->setWordWrap(true);
  details->addWidget(note, 2, 0, 1, 4);
  Field(1251)->setText("Man. Code:");
  Field(1252)->setText("Dev. Code :");

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Ok)->setDefault(true);
  connect(buttons, &QDialogButtonBox::accepted, this, &CSelDevDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  auto* searchLabel = new QLabel("&Search", this);
  searchLabel->setBuddy(m_Search);
  auto* vendorLabel = new QLabel("&Vendor", this);
  vendorLabel->setBuddy(m_Vendors);
  auto* deviceLabel = new QLabel("&Device", this);
  deviceLabel->setBuddy(m_Devices);

  auto* lists = new QGridLayout;
  lists->addWidget(vendorLabel, 0, 0);
  lists->addWidget(deviceLabel, 0, 1);
  lists->addWidget(m_Vendors, 1, 0);
  lists->addWidget(m_Devices, 1, 1);
  lists->setColumnStretch(0, 2);
  lists->setColumnStretch(1, 3);

  auto* layout = new QVBoxLayout(this);
  auto* searchRow = new QHBoxLayout;
  searchRow->addWidget(searchLabel);
  searchRow->addWidget(m_Search, 1);
  layout->addLayout(searchRow);
  layout->addLayout(lists, 1);
  layout->addWidget(typeBox);
  layout->addLayout(details);
  layout->addWidget(buttons);
  resize(560, 440);

  // Opening: the history newest first, the stored text and filter, the
  // stored rows.
  m_List.Restore(state);
  const auto& history = m_List.History();
  for (auto it = history.rbegin(); it != history.rend(); ++it) m_Search->addItem(QString::fromStdString(*it));
  m_Search->setCurrentIndex(-1);
  m_Search->setEditText(QString::fromStdString(state.searchText));
  m_Types[static_cast<std::size_t>(m_List.TypeFilter())]->setChecked(true);
  showLists();

  connect(m_Search, &QComboBox::editTextChanged, this, &CSelDevDialog::searchChanged);
  connect(typeGroup, &QButtonGroup::idClicked, this, [this](int radio) {
    m_List.SetTypeFilter(radio, m_Search->currentText().toStdString());
    showLists();
  });
  connect(m_Vendors, &QListWidget::currentRowChanged, this, [this](int row) {
    if (m_Showing || row < 0) return;
    m_List.SelectVendor(row);
    m_Showing = true;
    m_Devices->ShowNames(m_List);
    m_Showing = false;
    showDetails();
  });
  connect(m_Devices, &QListWidget::currentRowChanged, this, [this](int row) {
    if (m_Showing || row < 0) return;
    m_List.SelectDevice(row);
    showDetails();
  });
  connect(m_Devices, &QListWidget::itemDoubleClicked, this, [this] { accept(); });
}

QLabel* CSelDevDialog::Field(int id) const { return findChild<QLabel*>(QStringLiteral("control%1").arg(id)); }

void CSelDevDialog::searchChanged(const QString& text) {
  m_List.ApplySearch(text.toStdString());
  showLists();
}

void CSelDevDialog::showLists() {
  m_Showing = true;
  m_Vendors->ShowNames(m_List);
  m_Devices->ShowNames(m_List);
  m_Showing = false;
  showDetails();
}

void CSelDevDialog::showDetails() {
  const DeviceDetails d = m_List.Details();
  Field(1235)->setText(qs(d.type));
  Field(1236)->setText(qs(d.adapter));
  Field(1251)->setText(qs(d.label1));
  Field(1252)->setText(qs(d.label2));
  Field(1237)->setText(qs(d.code1));
  Field(1238)->setText(qs(d.code2));
  Field(1225)->setText(qs(d.note));
}

void CSelDevDialog::accept() {
  const std::string typed = m_Search->currentText().toStdString();
  std::optional<ChosenDevice> chosen = m_List.Accept(typed);
  if (!chosen) return;  // nothing to take: the dialog stays open
  m_Chosen = std::move(chosen);
  QDialog::accept();
  if (!m_StateFile.empty()) WriteSelectionState(m_StateFile, m_List.StateAtAccept(typed));
}

std::optional<ChosenDevice> runDeviceSelection(QWidget* parent, const std::filesystem::path& mainList,
                                               const std::filesystem::path& stateFile) {
  std::error_code ec;
  if (!std::filesystem::exists(mainList, ec)) return std::nullopt;
  std::unique_ptr<DeviceList> list;
  try {
    list = DeviceList::Open(mainList);
  } catch (const StreamError& e) {
    ShowError("Damaged device library file: %s", e.what());
    return std::nullopt;
  }
  const SelectionState state = ReadSelectionState(stateFile).value_or(SelectionState{});
  CSelDevDialog dialog(*list, state, stateFile, parent);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.Chosen();
}
