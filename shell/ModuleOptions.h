#pragma once
// The Module Options dialog's logic: the master module and the active set,
// independent of each other (a master that is not active and an empty
// active set are both accepted).
#include <cstdint>

class ModuleOptions {
 public:
  // Takes g_MasterModule and g_ActiveModules.
  ModuleOptions();
  // The module whose master button is checked (0 for any value outside 1-7).
  int CheckedMaster() const { return m_Master >= 1 && m_Master <= 7 ? m_Master : 0; }
  bool Active(int i) const { return (m_Active >> i) & 1; }
  void ToggleActive(int i) { m_Active = static_cast<std::uint16_t>(m_Active ^ (1u << i)); }
  void SetMaster(int i) { m_Master = static_cast<std::uint16_t>(i); }
  std::uint16_t Master() const { return m_Master; }
  std::uint16_t ActiveMask() const { return m_Active; }
  // OK: copies both back.
  void Apply() const;

 private:
  std::uint16_t m_Master;
  std::uint16_t m_Active;
};
