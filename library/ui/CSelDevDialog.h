#pragma once
// "Change Device": the search box with its history, the vendor list, the
// device list, the type filter and the details of the current device. The
// narrowing and the choice are DeviceList's; the dialog shows them.
#include <QComboBox>
#include <QDialog>
#include <QListWidget>
#include <array>
#include <filesystem>
#include <optional>

#include "library/DeviceList.h"

class QLabel;
class QRadioButton;

// The search box: opening its history list makes the newest text current.
class CSearchBox : public QComboBox {
  Q_OBJECT
 public:
  using QComboBox::QComboBox;
  void showPopup() override;
};

// A list box that shows the names of the items handed to it, in order.
class CVendorList : public QListWidget {
  Q_OBJECT
 public:
  using QListWidget::QListWidget;
  void ShowNames(const DeviceList& list);
};

// The devices in columns, each half the list's width.
class CDeviceList : public QListWidget {
  Q_OBJECT
 public:
  explicit CDeviceList(QWidget* parent = nullptr);
  void ShowNames(const DeviceList& list);

 protected:
  void resizeEvent(QResizeEvent* event) override;
};

class CSelDevDialog : public QDialog {
  Q_OBJECT
 public:
  // Opens over `list` as `state` left it; OK writes the state to
  // `stateFile` (nothing is written when it is empty).
  CSelDevDialog(DeviceList& list, const SelectionState& state, std::filesystem::path stateFile,
                QWidget* parent = nullptr);

  const std::optional<ChosenDevice>& Chosen() const { return m_Chosen; }

  CSearchBox* SearchBox() const { return m_Search; }
  CVendorList* Vendors() const { return m_Vendors; }
  CDeviceList* Devices() const { return m_Devices; }
  QRadioButton* TypeButton(int radio) const { return m_Types[static_cast<std::size_t>(radio)]; }
  // A value or label field by its control id (1225, 1235-1238, 1251, 1252).
  QLabel* Field(int id) const;

  void accept() override;

 private:
  void showLists();
  void showDetails();
  void searchChanged(const QString& text);

  DeviceList& m_List;
  std::filesystem::path m_StateFile;
  std::optional<ChosenDevice> m_Chosen;
  CSearchBox* m_Search;
  CVendorList* m_Vendors;
  CDeviceList* m_Devices;
  std::array<QRadioButton*, 5> m_Types{};
  bool m_Showing = false;
};

// Runs "Change Device" over the main device list: nothing when the list
// file does not exist (nothing shown) or cannot be read (reported), or on
// Cancel; the chosen device on OK.
std::optional<ChosenDevice> runDeviceSelection(QWidget* parent, const std::filesystem::path& mainList,
                                               const std::filesystem::path& stateFile);
