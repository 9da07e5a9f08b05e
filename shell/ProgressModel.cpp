/*
 * Tracks the progress dialog's state. SetRange fixes the units per percent, and SetPosition turns
 * a position into a percentage and reports whether the display changed. In per-module form,
 * SetPosition also updates each module's text, colour and socket look from g_SystemState.
 * m_ChangedSockets marks the sockets to redraw after each call.
 */
#include "shell/ProgressModel.h"

#include <algorithm>

ProgressModel::ProgressModel(std::string title, int socketPins)
    : m_Title(std::move(title)), m_SocketPins(socketPins), m_Stats(g_Statistics) {
  // Each side has half the socket's pins, at most 24. For example, 40 pins gives 20 bits
  // (0xFFFFF), and 48 or more sets all 24.
  const int used = std::clamp(socketPins / 2, 0, 24);
  const std::uint32_t mask = used >= 24 ? 0xFFFFFFu : ((1u << used) - 1u);
  for (ModuleProgress& m : m_Modules) {
    m.socket.leftPins = mask;
    m.socket.rightPins = mask;
  }
}

void ProgressModel::Initialise() {
  // A last percentage of 1 makes the position-0 call count as a change, so the first draw happens.
  m_LastPercent = 1;
  m_Step = 1;
  m_Total = 0;
  m_UnitsPerPercent = 1.0f;
  SetPosition(0);
}

void ProgressModel::SetRange(std::uint32_t totalUnits, std::uint32_t stepUnits) {
  m_Step = stepUnits;
  m_Total = totalUnits;
  // For example, a total of 2000 gives 20 units per percent, so position 500 is 25 %.
  m_UnitsPerPercent = static_cast<float>(totalUnits) / 100.0f;
  // A zero total would divide by zero: one unit per percent instead.
  if (!(m_UnitsPerPercent > 0.0f)) m_UnitsPerPercent = 1.0f;
  SetPosition(0);
}

bool ProgressModel::SetPosition(std::uint32_t position) {
  m_Position = position;
  // Single precision, as the percentage always was computed: 10 units of
  // 0.1 each make exactly 100 %.
  const float exact = static_cast<float>(position) / m_UnitsPerPercent;
  // The float is capped before conversion so that a huge quotient cannot overflow int.
  const int p = exact >= 1e9f ? 1000000000 : static_cast<int>(exact);
  // Cleared on every call, so it reports only the sockets changed by this call.
  m_ChangedSockets = 0;
  if (p == m_LastPercent) return false;
  // The text stays at 100 % or less and the bar within 0..100, while the comparison above uses the
  // uncapped value.
  m_LastPercent = std::min(p, 100);
  m_Text = std::to_string(m_LastPercent) + "%";
  m_Bar = std::clamp(p, 0, 100);
  if (!PerModule()) return true;
  for (int i = 0; i < kModules; ++i) {
    ModuleProgress& m = m_Modules[static_cast<std::size_t>(i)];
    const int code = ProgressDisplayCode(g_SystemState.ModuleState[static_cast<std::size_t>(i)]);
    // Code 5 (working) shows green with the percentage, and code 6 (failed) turns red and keeps
    // its last text. Any other code hides the module.
    if (code == 5) {
      m.text = m_Text;
      m.colour = kWorkGreen;
      m.enabled = true;
    } else if (code == 6) {
      m.colour = kRed;
      m.enabled = true;
    } else {
      m.enabled = false;
    }
    // A socket is restyled only when its state changes, or on the first draw, when every socket
    // gets a look.
    if (code != m_ShownState[static_cast<std::size_t>(i)] || m_FirstDraw) {
      SocketLook& s = m.socket;
      if (code == 5 || code == 6) {
        s.emptyColour = kWhite;
        s.pinColour = code == 5 ? kWorkGreen : kRed;
        s.greyed = false;
      } else {
        s.emptyColour = s.pinColour = kGrey;
        s.shadowEmptyColour = s.shadowPinColour = kWhite;
        s.greyed = true;
      }
      m_ShownState[static_cast<std::size_t>(i)] = code;
      m_ChangedSockets |= static_cast<std::uint8_t>(1u << i);
    }
  }
  m_FirstDraw = false;
  return true;
}
