#pragma once
// The options sheets on screen: "Device Operation Option" and
// "Configuration" (one page, or up to ten tabs "Page 1" …), each page built
// at run time from its model's option description: the "Number Settings"
// box (two fields a row), one box per check group (two items a row) and the
// radio groups alternately left and right. The widgets only show and fill
// engine/OptionSheet.h's models.
#include <QDialog>
#include <QWidget>
#include <vector>

#include "engine/OptionSheet.h"

class QTabWidget;

class COptionsPage : public QWidget {
  Q_OBJECT
 public:
  COptionsPage(OptionPageModel& model, QWidget* parent = nullptr);
  OptionPageModel& Model() { return m_Model; }
  // The widget of a control number (edit 100 + p + k …), or null.
  QWidget* Control(int id) const;

 private:
  OptionPageModel& m_Model;
};

class COptionsDialog : public QDialog {
  Q_OBJECT
 public:
  COptionsDialog(OptionSheetModel& model, QWidget* parent = nullptr);
  COptionsPage* Page(int i) const { return m_Pages.at(static_cast<std::size_t>(i)); }
  QTabWidget* Tabs() const { return m_Tabs; }

 public slots:
  void accept() override;

 private:
  OptionSheetModel& m_Model;
  std::vector<COptionsPage*> m_Pages;
  QTabWidget* m_Tabs = nullptr;
};
