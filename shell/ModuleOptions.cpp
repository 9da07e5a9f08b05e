/*
 * Copies the two module globals in on construction and back on Apply.
 */
#include "shell/ModuleOptions.h"

#include "engine/SystemState.h"

ModuleOptions::ModuleOptions() : m_Master(g_MasterModule), m_Active(g_ActiveModules) {}

void ModuleOptions::Apply() const {
  g_MasterModule = m_Master;
  g_ActiveModules = m_Active;
}
