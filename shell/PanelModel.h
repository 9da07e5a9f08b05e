#pragma once
// The system panel's held state and what a repaint writes into its
// controls: fourteen texts, the checksum and its saved value, the display
// mode, supply voltages, the counts and the eight module indicators.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/SystemState.h"
#include "platform/Ui.h"
#include "shell/Colour.h"

struct IndicatorLook {
  Rgb background = kButtonFace;
  Rgb text = kButtonFace;
  bool enabled = true;
  enum class Border { Unchanged, On, Off } border = Border::Off;
};
IndicatorLook LookForRole(std::uint8_t role);

// Everything one repaint writes.
struct PanelPaint {
  struct Field {
    std::string label;
    std::string value;
    Rgb colour = kSlate;
  };
  Field device, adapter, type, pins, size, checksum, vcc, vpp, manufacturer, deviceCode, file, note;
  std::string currentCount, currentFailure;
  std::array<IndicatorLook, kModules> modules;
};

class PanelModel {
 public:
  PanelModel();

  void SetText(platform::PanelText which, std::string_view text);
  const std::string& Text(platform::PanelText which) const { return m_Texts[static_cast<std::size_t>(which)]; }
  void SetFileText(std::string_view text) { SetText(platform::PanelText::File, text); }
  void ShowChecksum(std::uint32_t sum);
  bool CheckModified();
  void MarkChecksumSaved();
  void SetVectorCount(std::uint32_t n) { m_VectorCount = n; }
  void SetDisplayMode(int mode) { m_DisplayMode = mode; }
  void SetVoltages(int vcc, int vpp) {
    m_Vcc = vcc;
    m_Vpp = vpp;
  }
  bool Modified() const { return m_Modified; }

  // The repaint: updates the held texts that a repaint changes ("User
  // Input", VCC, VPP) and returns what the controls show.
  PanelPaint Paint();

 private:
  std::array<std::string, static_cast<std::size_t>(platform::PanelText::Count)> m_Texts;
  std::uint32_t m_Checksum = 0;
  std::uint32_t m_SavedChecksum = 0;
  bool m_Modified = false;
  int m_DisplayMode = 0;
  std::uint32_t m_VectorCount = 0;
  int m_Vcc = -1;
  int m_Vpp = -1;
};
