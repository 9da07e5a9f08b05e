#pragma once
// "Statistic Configuration" on screen: the four counters with their spin
// buttons, the "Statistic Alarm" box and "Reset"; only shows and fills
// engine/StatisticDialog.h's model.
#include <QDialog>

#include "engine/StatisticDialog.h"

class QLineEdit;
class QRadioButton;

class CSConfig : public QDialog {
  Q_OBJECT
 public:
  CSConfig(StatisticDialogModel& model, QWidget* parent = nullptr);
  QLineEdit* Edit(StatisticDialogModel::Field f) const;

 public slots:
  void accept() override;

 private:
  void refresh();
  StatisticDialogModel& m_Model;
  QRadioButton* m_Enable;
  QRadioButton* m_Disable;
};
