#pragma once
// The Qt faces of the data-file dialogs: "Load A File To Buffer" (107),
// "Save Buffer To A File" (111) and the standard open/save dialog
// (CMyFileDlg). They only show and fill the models of buffer/FileDialogs.h;
// validation and what is stored stay in the models.
#include <QDialog>
#include <optional>
#include <string>

#include "buffer/FileDialogs.h"

class QButtonGroup;
class QComboBox;
class QLabel;
class QLineEdit;

class CLoadFileDialog : public QDialog {
  Q_OBJECT
 public:
  CLoadFileDialog(LoadFileDialogModel& model, QWidget* parent = nullptr);
  // The edit field of a control id (1210, 1211, 1220).
  QLineEdit* field(int id) const;

 public slots:
  void accept() override;

 private:
  LoadFileDialogModel& model_;
  QComboBox* format_;
  QComboBox* fromFileMode_;
  QComboBox* bufferMode_;
  QLineEdit* fromFileAddress_;
  QLineEdit* bufferAddress_;
  QLineEdit* bufferSize_;
  QButtonGroup* clear_;
};

class CSaveBufDialog : public QDialog {
  Q_OBJECT
 public:
  CSaveBufDialog(SaveBufDialogModel& model, QWidget* parent = nullptr);
  QLineEdit* field(int id) const;  // 1223, 1058

 public slots:
  void accept() override;

 private:
  SaveBufDialogModel& model_;
  QComboBox* format_;
  QComboBox* bufferMode_;
  QLineEdit* bufferAddress_;
  QLineEdit* bufferSize_;
};

// The coloured static: a label with its own text colour on the button-face
// background, showing a path.
QLabel* MakeColouredStatic(const QString& text, QWidget* parent);

// Runs the dialog of a model of buffer/ if it is one: the result (true for
// OK), or nothing when the dialog belongs to another subsystem. For the
// GUI's platform::Ui::runDialog.
std::optional<bool> RunBufferDialog(platform::ModalDialog& dialog, QWidget* parent);

// CMyFileDlg: the platform's open or save dialog for a request; the chosen
// path or nothing on Cancel. For the GUI's platform::Ui::chooseFile.
std::optional<std::string> RunFileDialog(const platform::FileDialogRequest& request, QWidget* parent);
// "A (*.a)|*.a|B (*.b)|*.b|" → "A (*.a);;B (*.b)".
QString QtFilter(const std::string& filter);
