#pragma once
// "Programming Parameters" on screen: "Voltages", "Timmings" and
// "Constants", each shown when it has entries, two fields a row, labelled
// "&1.NAME" …; only shows and fills engine/ParameterSheet.h's model.
#include <QDialog>

#include "engine/ParameterSheet.h"

class QLineEdit;

class CParaDialog : public QDialog {
  Q_OBJECT
 public:
  CParaDialog(ParameterSheetModel& model, QWidget* parent = nullptr);
  // The edit of a control number (100 + j voltages, 200 + j times, 300 + j constants).
  QLineEdit* Edit(int control) const;

 public slots:
  void accept() override;

 private:
  ParameterSheetModel& m_Model;
};
