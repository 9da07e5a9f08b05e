#pragma once
// The menu as data: popups of items, rebuilt from the current device's
// capabilities, with the two recent-file lists. The Qt main window renders
// it; tests read it directly.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct MenuItem {
  int id = 0;  // 0: separator
  std::string text;
  bool separator() const { return id == 0; }
};

struct MenuPopup {
  std::string title;
  std::vector<MenuItem> items;
  int indexOf(int id) const;
  bool has(int id) const { return indexOf(id) >= 0; }
};

// One recent list: entry 0 is the scratch entry (the path a load has just
// used), entries 1-4 are shown as commands firstId … firstId+3.
class RecentList {
 public:
  static constexpr int kEntries = 4;
  explicit RecentList(int firstId) : m_FirstId(firstId) {}

  std::string& Scratch() { return m_Entries[0]; }
  const std::string& Entry(int n) const { return m_Entries[static_cast<std::size_t>(n)]; }
  int Count() const { return m_Count; }
  int FirstId() const { return m_FirstId; }
  // The number of menu items shown (the count saturates at 5, shown as 4).
  int Shown() const { return m_Count < kEntries ? m_Count : kEntries; }

  // Adds the scratch entry: a path already listed (case-insensitive)
  // swaps places with entry 1; a new one goes to the front and the oldest
  // drops out. Returns the number of menu items to append (0 or 1, with a
  // separator before the first).
  bool Add();
  // Moves entry n (2-4) to the front by swapping it with entry 1.
  void MoveToFront(int n);
  void Clear();

 private:
  std::array<std::string, kEntries + 1> m_Entries;
  int m_Count = 0;
  int m_FirstId;
};

class MenuModel {
 public:
  // The menu as loaded at start-up and trimmed: "D&iagnostics" keeps only
  // "Self Test", the "View" popup is gone.
  MenuModel();

  // Rebuilds the menu for the current group: capabilities 0 = no group.
  void RebuildMenu(bool haveGroup, std::uint32_t capabilities, bool hasConfiguration);

  void AddRecentData();
  void AddRecentProject();
  void MoveRecentDataToFront(int n);
  void MoveRecentProjectToFront(int n);

  const std::vector<MenuPopup>& Popups() const { return m_Popups; }
  const MenuPopup* Popup(std::string_view title) const;
  bool Has(int id) const;
  // Whether the command is enabled now (also decides its key).
  bool IsEnabled(int id) const;
  std::uint32_t Capabilities() const { return m_Capabilities; }
  bool HasConfiguration() const { return m_HasConfiguration; }

  RecentList& RecentData() { return m_RecentData; }
  RecentList& RecentProjects() { return m_RecentProjects; }
  const RecentList& RecentData() const { return m_RecentData; }
  const RecentList& RecentProjects() const { return m_RecentProjects; }

  // Bumped whenever the menu changes, so a view knows to re-render.
  int Generation() const { return m_Generation; }

  // The menu as loaded, before any trimming (popups File, Project, Device,
  // Options, Diagnostics, View, Help).
  static std::vector<MenuPopup> Resource();

 private:
  MenuPopup& popup(std::string_view title);
  void addRecent(RecentList& list, std::string_view popupTitle);
  void refreshRecent(const RecentList& list, std::string_view popupTitle);

  std::vector<MenuPopup> m_Popups;
  std::uint32_t m_Capabilities = 0;
  bool m_HasConfiguration = false;
  RecentList m_RecentData{32811};
  RecentList m_RecentProjects{32815};
  int m_Generation = 0;
};
