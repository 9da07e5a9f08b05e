#pragma once
// The system panel: device, adapter, type, pins, size, checksum, supplies,
// ID codes, file and note on the left; the eight module indicators and the
// two counts on the right. Every repaint writes the model's texts.
#include <QWidget>
#include <array>

#include "shell/ui/CColorStatic.h"

class PanelModel;
class QLabel;

class CDevView : public QWidget {
  Q_OBJECT
 public:
  CDevView(PanelModel& model, QWidget* parent = nullptr);
  // Writes every text and look from the model and repaints at once.
  void Refresh();
  CColorStatic* Indicator(int i) const { return m_Modules[static_cast<std::size_t>(i)]; }
  CColorStatic* Value(const char* name) const;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  PanelModel& m_Model;
  QLabel *m_SizeLabel, *m_VccLabel, *m_VppLabel, *m_ManLabel, *m_DevLabel;
  CColorStatic *m_Device, *m_Adapter, *m_Type, *m_Pins, *m_Size, *m_Checksum, *m_Vcc, *m_Vpp, *m_Man, *m_Dev, *m_File,
      *m_Note, *m_Count, *m_Failure;
  std::array<CColorStatic*, 8> m_Modules{};
};
