/*
 * Keeps the menu as popups of items. Resource builds the full menu and the constructor trims it.
 * RebuildMenu strips the menu to a skeleton when no device group is loaded and restores and
 * rebuilds it when one is. The two recent lists append numbered items and rewrite their texts.
 * Popups are found by their exact title, ampersand included. Every change bumps m_Generation so a
 * view can tell that it must re-render.
 */
#include "shell/MenuModel.h"

#include <algorithm>
#include <cctype>

#include "shell/Commands.h"

namespace {

// An id with no command gives an item with empty text.
MenuItem item(int id) {
  const Command* c = FindCommand(id);
  return MenuItem{id, c ? std::string(c->text) : std::string()};
}
MenuItem separator() { return MenuItem{}; }

// Compares byte by byte with tolower on unsigned char, so "C:\A.BIN" equals "c:\a.bin". Strings of
// different lengths never match.
bool sameText(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// One id range that covers the first data entry through the last project entry, so recent items of
// either list are kept when the File popup is stripped.
bool isRecent(int id) { return id >= cmd::RecentData1 && id <= cmd::RecentProject4; }

}  // namespace

int MenuPopup::indexOf(int id) const {
  for (std::size_t i = 0; i < items.size(); ++i)
    if (items[i].id == id) return static_cast<int>(i);
  return -1;
}

// When the scratch path is already listed, it swaps with entry 1 and nothing is appended.
// Otherwise the list rotates. The count stops at 5, so true comes back only for the first four
// distinct paths: a count of 3 goes to 4 and returns true, 4 goes to 5 and returns false, and 5
// stays 5 and returns false.
bool RecentList::Add() {
  for (int n = 1; n <= kEntries; ++n) {
    if (!m_Entries[static_cast<std::size_t>(n)].empty() && sameText(m_Entries[static_cast<std::size_t>(n)], m_Entries[0])) {
      std::swap(m_Entries[1], m_Entries[static_cast<std::size_t>(n)]);
      return false;
    }
  }
  // Rotate: entries move down one place, the new path becomes entry 1 and
  // the oldest buffer becomes the next scratch entry.
  std::string oldest = std::move(m_Entries[kEntries]);
  for (int n = kEntries; n > 1; --n) m_Entries[static_cast<std::size_t>(n)] = std::move(m_Entries[static_cast<std::size_t>(n - 1)]);
  m_Entries[1] = std::move(m_Entries[0]);
  m_Entries[0] = std::move(oldest);
  // The count saturates at 5 rather than 4, so that Add can tell that a fifth path came in after
  // the four items already exist.
  if (m_Count < kEntries + 1) ++m_Count;
  return m_Count <= kEntries;
}

void RecentList::MoveToFront(int n) {
  // Entry 1 is already at the front, and numbers outside 2-4 are ignored.
  if (n < 2 || n > kEntries) return;
  std::swap(m_Entries[1], m_Entries[static_cast<std::size_t>(n)]);
}

void RecentList::Clear() {
  for (auto& e : m_Entries) e.clear();
  m_Count = 0;
}

// Edit and Function Test take their accelerator text here instead of the command table's text.
std::vector<MenuPopup> MenuModel::Resource() {
  MenuItem edit = item(cmd::Edit);
  edit.text = "&Edit\tAlt+E";
  MenuItem test = item(cmd::FunctionTest);
  test.text = "Function &Test\tAlt+T";
  return {
      {"&File", {item(cmd::SaveFile), item(cmd::LoadFile), separator(), item(cmd::Exit)}},
      {"Pro&ject", {item(cmd::SaveProject), item(cmd::LoadProject)}},
      {"&Device",
       {item(cmd::ChangeDevice), item(cmd::MassProduction), separator(), edit, separator(), item(cmd::Read),
        item(cmd::BlankCheck), item(cmd::Program), item(cmd::Verify), item(cmd::MemoryProtect), item(cmd::Erase), test}},
      {"&Options",
       {item(cmd::Parameters), item(cmd::Operation), item(cmd::ModuleOptions), separator(), item(cmd::GetConnection),
        item(cmd::Statistic)}},
      {"D&iagnostics", {item(cmd::HardwareReset), item(cmd::MassProductLoop), separator(), item(cmd::SelfTest)}},
      {"&View", {item(cmd::ViewToolbar), item(cmd::ViewStatusBar)}},
      {"&Help", {item(cmd::Help), separator(), item(cmd::About)}},
  };
}

MenuModel::MenuModel() : m_Popups(Resource()) {
  // popup() appends an empty popup when no title matches; here the title always exists in
  // Resource's list.
  MenuPopup& diag = popup("D&iagnostics");
  diag.items = {item(cmd::SelfTest)};
  m_Popups.erase(m_Popups.begin() + 5);  // "View", the sixth popup
}

// The lookup never fails: a missing title is appended as an empty popup and returned, unlike the
// const Popup, which returns null.
MenuPopup& MenuModel::popup(std::string_view title) {
  for (MenuPopup& p : m_Popups)
    if (p.title == title) return p;
  m_Popups.push_back({std::string(title), {}});
  return m_Popups.back();
}

const MenuPopup* MenuModel::Popup(std::string_view title) const {
  for (const MenuPopup& p : m_Popups)
    if (p.title == title) return &p;
  return nullptr;
}

bool MenuModel::Has(int id) const {
  return std::any_of(m_Popups.begin(), m_Popups.end(), [id](const MenuPopup& p) { return p.has(id); });
}

bool MenuModel::IsEnabled(int id) const { return CommandEnabled(id, m_Capabilities, m_HasConfiguration); }

void MenuModel::RebuildMenu(bool haveGroup, std::uint32_t capabilities, bool hasConfiguration) {
  ++m_Generation;
  if (!haveGroup) {
    // Exit stays, and so do the recent files with their separator: the
    // recent lists keep their entries across a failed device change.
    auto& file = popup("&File").items;
    // Separators after Exit belong to the recent list, so they are kept. For example, [Save, Load,
    // sep, Exit, sep, R1, R2] becomes [Exit, sep, R1, R2].
    const int exitAt = popup("&File").indexOf(cmd::Exit);
    std::vector<MenuItem> kept;
    for (std::size_t i = 0; i < file.size(); ++i) {
      const bool afterExit = exitAt >= 0 && static_cast<int>(i) > exitAt;
      if (file[i].id == cmd::Exit || isRecent(file[i].id) || (afterExit && file[i].separator())) kept.push_back(file[i]);
    }
    file = kept;
    auto& project = popup("Pro&ject");
    // Only Save Project goes; Load Project and the recent projects stay.
    if (int i = project.indexOf(cmd::SaveProject); i >= 0) project.items.erase(project.items.begin() + i);
    auto& device = popup("&Device");
    device.items = {item(cmd::ChangeDevice)};
    auto& options = popup("&Options");
    options.items = {item(cmd::GetConnection)};
    // No group: no capabilities, so the next group counts as the first.
    m_Capabilities = 0;
    m_HasConfiguration = false;
    return;
  }
  // The first group after none adds the file, project and option items
  // (they are not there yet, unless the menu was never stripped).
  if (m_Capabilities == 0 && !popup("&File").has(cmd::SaveFile)) {
    // Inserting each item at the front in reverse order gives Save, Load, separator ahead of Exit.
    // Options becomes Parameters, Operation, Module Options, separator, Get Connection, Statistic.
    auto& file = popup("&File").items;
    file.insert(file.begin(), separator());
    file.insert(file.begin(), item(cmd::LoadFile));
    file.insert(file.begin(), item(cmd::SaveFile));
    auto& project = popup("Pro&ject").items;
    project.insert(project.begin(), item(cmd::SaveProject));
    auto& options = popup("&Options").items;
    options.insert(options.begin(), separator());
    options.insert(options.begin(), item(cmd::ModuleOptions));
    options.insert(options.begin(), item(cmd::Operation));
    options.insert(options.begin(), item(cmd::Parameters));
    options.push_back(item(cmd::Statistic));
  }
  m_Capabilities = capabilities;
  m_HasConfiguration = hasConfiguration;
  // Device is rebuilt from scratch in the fixed order of the two tables. For example, Edit plus
  // Read gives Change Device, Mass Production, separator, Edit, separator, Read. Items come from
  // item(), so Edit and Function Test carry the command table's text, not the text Resource set.
  auto& device = popup("&Device").items;
  device = {item(cmd::ChangeDevice), item(cmd::MassProduction), separator()};
  const std::pair<std::uint32_t, int> edits[] = {
      {cap::Edit, cmd::Edit}, {cap::EditEncryption, cmd::EditEncryption}, {cap::EditExtra, cmd::EditExtra}, {cap::TestData, cmd::TestDataBuffer}};
  for (auto [bit, id] : edits)
    if (capabilities & bit) device.push_back(item(id));
  device.push_back(separator());
  const std::pair<std::uint32_t, int> operations[] = {
      {cap::Read, cmd::Read},     {cap::BlankCheck, cmd::BlankCheck},       {cap::Program, cmd::Program},
      {cap::Verify, cmd::Verify}, {cap::MemoryProtect, cmd::MemoryProtect}, {cap::Erase, cmd::Erase},
      {cap::FunctionTest, cmd::FunctionTest}};
  for (auto [bit, id] : operations)
    if (capabilities & bit) device.push_back(item(id));
  if (hasConfiguration) {
    device.push_back(separator());
    device.push_back(item(cmd::Configuration));
  }
}

// A new item's id is FirstId + Count - 1: the third distinct data path gives 32811 + 3 - 1 =
// 32813. The first one also gets a separator before it. Texts are then refreshed in all cases,
// since a swap or rotation shifts every entry.
void MenuModel::addRecent(RecentList& list, std::string_view popupTitle) {
  ++m_Generation;
  if (list.Add()) {
    auto& items = popup(popupTitle).items;
    if (list.Count() == 1) items.push_back(separator());
    items.push_back(MenuItem{list.FirstId() + list.Count() - 1, ""});
  }
  refreshRecent(list, popupTitle);
}

void MenuModel::refreshRecent(const RecentList& list, std::string_view popupTitle) {
  for (MenuItem& it : popup(popupTitle).items) {
    // The entry number comes from the item's id: with FirstId 32811, id 32812 maps to entry 2.
    // Items of other lists, and separators, fall outside 1..Shown and are left alone.
    const int n = it.id - list.FirstId() + 1;
    if (n >= 1 && n <= list.Shown()) it.text = list.Entry(n);
  }
}

void MenuModel::AddRecentData() { addRecent(m_RecentData, "&File"); }
void MenuModel::AddRecentProject() { addRecent(m_RecentProjects, "Pro&ject"); }

// The generation is bumped even when n is out of range and nothing moves.
void MenuModel::MoveRecentDataToFront(int n) {
  ++m_Generation;
  m_RecentData.MoveToFront(n);
  refreshRecent(m_RecentData, "&File");
}

void MenuModel::MoveRecentProjectToFront(int n) {
  ++m_Generation;
  m_RecentProjects.MoveToFront(n);
  refreshRecent(m_RecentProjects, "Pro&ject");
}
