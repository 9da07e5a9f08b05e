#pragma once
// "Module Options": the master module (radio buttons) and the active
// modules (check boxes), two independent groups.
#include <QDialog>
#include <array>

#include "shell/ModuleOptions.h"

class QRadioButton;
class QCheckBox;

class CModuleDlg : public QDialog {
  Q_OBJECT
 public:
  explicit CModuleDlg(QWidget* parent = nullptr);
  ModuleOptions& Options() { return m_Options; }
  QRadioButton* MasterButton(int i) const { return m_Master[static_cast<std::size_t>(i)]; }
  QCheckBox* ActiveBox(int i) const { return m_Active[static_cast<std::size_t>(i)]; }

 private:
  ModuleOptions m_Options;
  std::array<QRadioButton*, 8> m_Master{};
  std::array<QCheckBox*, 8> m_Active{};
};

// Runs the dialog; on OK copies master and active modules back and returns true.
bool RunModuleOptions(QWidget* parent);
