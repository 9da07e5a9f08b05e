#pragma once
// What the progress dialog shows: the percentage, the bar, and in the
// per-module form one percentage and one socket picture per module, drawn
// from the module states. The Qt dialog renders it; tests read it.
#include <array>
#include <cstdint>
#include <string>

#include "engine/SystemState.h"
#include "shell/Colour.h"

// A socket picture: two columns of 24 contacts; bit 23 is the top one.
struct SocketLook {
  std::uint32_t leftPins = 0xFFFFFF;
  std::uint32_t rightPins = 0xFFFFFF;
  Rgb emptyColour = kWhite;
  Rgb pinColour = kWhite;
  Rgb shadowEmptyColour = kWhite;
  Rgb shadowPinColour = kWhite;
  bool greyed = false;
};

struct ModuleProgress {
  std::string text = "0%";
  Rgb colour = kWorkGreen;
  bool enabled = true;
  SocketLook socket;
};

class ProgressModel {
 public:
  // Takes copies of the statistics; socketPins 0 = the simple form.
  ProgressModel(std::string title, int socketPins);

  const std::string& Title() const { return m_Title; }
  bool PerModule() const { return m_SocketPins != 0; }
  int SocketPins() const { return m_SocketPins; }

  // Done when the dialog's window is created: draws "0%".
  void Initialise();
  void SetRange(std::uint32_t totalUnits, std::uint32_t stepUnits);
  // Returns true when something visible changed.
  bool SetPosition(std::uint32_t position);
  bool Step() { return SetPosition(m_Position + m_Step); }
  bool Advance(std::uint32_t units) { return SetPosition(m_Position + units); }

  bool Abort() const { return m_Abort; }
  void SetAbort() { m_Abort = true; }

  int Percent() const { return m_LastPercent; }
  // The units done and the range (the device loops count bytes per module).
  std::uint32_t Position() const { return m_Position; }
  std::uint32_t TotalUnits() const { return m_Total; }
  std::uint32_t StepUnits() const { return m_Step; }
  int Bar() const { return m_Bar; }
  const std::string& Text() const { return m_Text; }  // simple form's field
  const ModuleProgress& Module(int i) const { return m_Modules[static_cast<std::size_t>(i)]; }
  int ShownState(int i) const { return m_ShownState[static_cast<std::size_t>(i)]; }
  // Modules whose socket picture changed at the last update (bit i).
  std::uint8_t ChangedSockets() const { return m_ChangedSockets; }

  const Statistics& Stats() const { return m_Stats; }

 private:
  std::string m_Title;
  int m_SocketPins;
  bool m_Abort = false;
  int m_LastPercent = 1;
  std::uint32_t m_Position = 0;
  std::uint32_t m_Step = 1;
  std::uint32_t m_Total = 0;
  float m_UnitsPerPercent = 1.0f;
  int m_Bar = 0;
  std::string m_Text = "0%";
  Statistics m_Stats;
  std::array<int, kModules> m_ShownState{8, 8, 8, 8, 8, 8, 8, 8};
  bool m_FirstDraw = true;
  std::array<ModuleProgress, kModules> m_Modules;
  std::uint8_t m_ChangedSockets = 0;
};
