#pragma once
// "Project Description" on screen: the project's path in the coloured
// static, "&Description" (69 characters) and "&Author" (29 characters).
#include <QDialog>
#include <optional>

#include "shell/ProjectDescription.h"

class QLineEdit;
class QPlainTextEdit;

class CPrjDescribeDlg : public QDialog {
  Q_OBJECT
 public:
  CPrjDescribeDlg(ProjectDescriptionModel& model, QWidget* parent = nullptr);
  QPlainTextEdit* Description() const { return m_Description; }
  QLineEdit* Author() const { return m_Author; }

 public slots:
  void accept() override;

 private:
  ProjectDescriptionModel& m_Model;
  QPlainTextEdit* m_Description;
  QLineEdit* m_Author;
};

// Runs the dialog of a shell model (options, parameters, statistics,
// project description) if it is one: the result, or nothing for a dialog
// of another subsystem.
std::optional<bool> RunShellDialog(platform::ModalDialog& dialog, QWidget* parent);
