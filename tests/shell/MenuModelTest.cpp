/*
 * Checks how MenuModel builds its popups from the three inputs to RebuildMenu (whether a group is
 * present, a capability mask and a configuration flag), and which commands stay enabled or bound
 * to keys. The first rebuild with a group inserts the file, project and option items, and a
 * rebuild without one strips them along with the capabilities. MenuModel keeps recent data and
 * project lists and shows them as File and Project items. StateFiles writes these lists to a
 * binary file and reads them back. In item id lists, 0 marks a separator.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "shell/Commands.h"
#include "shell/MenuModel.h"
#include "shell/StateFiles.h"
#include "tests/support/TempDir.h"

namespace {

// Ids of the named popup's items, in order. The popup must exist, because the result of Popup is
// dereferenced.
std::vector<int> ids(const MenuModel& m, std::string_view popup) {
  std::vector<int> out;
  for (const MenuItem& i : m.Popup(popup)->items) out.push_back(i.id);
  return out;
}

std::vector<std::string> titles(const MenuModel& m) {
  std::vector<std::string> out;
  for (const MenuPopup& p : m.Popups()) out.push_back(p.title);
  return out;
}

// The path goes into the list's scratch entry first, and AddRecentData then takes it from there.
void addData(MenuModel& m, const std::string& path) {
  m.RecentData().Scratch() = path;
  m.AddRecentData();
}

// Texts of File items with ids 32811 to 32814, the four slots where recent data paths are shown,
// newest first.
std::vector<std::string> shownData(const MenuModel& m) {
  std::vector<std::string> out;
  for (const MenuItem& i : m.Popup("&File")->items)
    if (i.id >= 32811 && i.id <= 32814) out.push_back(i.text);
  return out;
}

}  // namespace

// Without a group, each popup keeps a single item.
TEST(MenuModel, WithoutAGroupTheMenuIsStripped) {
  MenuModel m;
  m.RebuildMenu(false, 0, false);
  EXPECT_EQ(titles(m), (std::vector<std::string>{"&File", "Pro&ject", "&Device", "&Options", "D&iagnostics", "&Help"}));
  EXPECT_EQ(ids(m, "&File"), (std::vector<int>{cmd::Exit}));
  EXPECT_EQ(ids(m, "Pro&ject"), (std::vector<int>{cmd::LoadProject}));
  EXPECT_EQ(ids(m, "&Device"), (std::vector<int>{cmd::ChangeDevice}));
  EXPECT_EQ(ids(m, "&Options"), (std::vector<int>{cmd::GetConnection}));
  EXPECT_EQ(ids(m, "D&iagnostics"), (std::vector<int>{cmd::SelfTest}));
  // Keys of commands without a menu item still act where always enabled.
  EXPECT_TRUE(m.IsEnabled(cmd::ModuleOptions));
  EXPECT_TRUE(m.IsEnabled(cmd::Statistic));
  EXPECT_TRUE(m.IsEnabled(cmd::SelfTest));
  EXPECT_FALSE(m.IsEnabled(cmd::LoadFile));
  EXPECT_FALSE(m.IsEnabled(cmd::Parameters));
}

TEST(MenuModel, FirstGroupInsertsFileProjectAndOptionItemsOnce) {
  MenuModel m;
  m.RebuildMenu(false, 0, false);
  addData(m, "/data/a.hex");
  // The path added before any group shows up once the group arrives, as id 32811 after a
  // separator.
  m.RebuildMenu(true, cap::Read | cap::Program, false);
  m.RebuildMenu(true, cap::Read | cap::Program, false);  // a second group adds nothing more
  EXPECT_EQ(ids(m, "&File"), (std::vector<int>{cmd::SaveFile, cmd::LoadFile, 0, cmd::Exit, 0, 32811}));
  EXPECT_EQ(ids(m, "Pro&ject"), (std::vector<int>{cmd::SaveProject, cmd::LoadProject}));
  EXPECT_EQ(ids(m, "&Options"), (std::vector<int>{cmd::Parameters, cmd::Operation, cmd::ModuleOptions, 0,
                                                 cmd::GetConnection, cmd::Statistic}));
  // Item text carries its key after a tab.
  EXPECT_EQ(m.Popup("&File")->items[0].text, "&Save File\tAlt+S");
}

TEST(MenuModel, DeviceMenuFollowsTheCapabilityBits) {
  struct Row {
    std::uint32_t mask;
    bool configuration;
    std::vector<int> device;
  };
  // Each row pairs a mask and a configuration flag with the expected Device ids. With only
  // FunctionTest, the empty edit and read groups leave two separators back to back. Only the row
  // with the flag ends in Configuration.
  const int C = cmd::ChangeDevice, M = cmd::MassProduction;
  const Row rows[] = {
      {cap::Edit | cap::Read | cap::BlankCheck | cap::Program | cap::Verify | cap::Erase, false,
       {C, M, 0, cmd::Edit, 0, cmd::Read, cmd::BlankCheck, cmd::Program, cmd::Verify, cmd::Erase}},
      {0xFFFF, true,
       {C, M, 0, cmd::Edit, cmd::EditEncryption, cmd::EditExtra, cmd::TestDataBuffer, 0, cmd::Read, cmd::BlankCheck,
        cmd::Program, cmd::Verify, cmd::MemoryProtect, cmd::Erase, cmd::FunctionTest, 0, cmd::Configuration}},
      {cap::FunctionTest, false, {C, M, 0, 0, cmd::FunctionTest}},
  };
  for (const Row& r : rows) {
    MenuModel m;
    m.RebuildMenu(true, r.mask, r.configuration);
    EXPECT_EQ(ids(m, "&Device"), r.device) << std::hex << r.mask;
  }
  MenuModel m;
  m.RebuildMenu(true, 0xFFFF, true);
  const MenuPopup* device = m.Popup("&Device");
  EXPECT_EQ(device->items[static_cast<std::size_t>(device->indexOf(cmd::Edit))].text, "Edit\tAlt+E");
  EXPECT_EQ(device->items[static_cast<std::size_t>(device->indexOf(cmd::FunctionTest))].text, "&Test\tAlt+T");
}

TEST(MenuModel, EnableRulesAndKeys) {
  MenuModel m;
  m.RebuildMenu(true, cap::Program | cap::BlankCheck, false);
  // No Read bit: no Read item and Alt+R is disabled.
  EXPECT_FALSE(m.Has(cmd::Read));
  // The key binding exists whatever the menu holds; only IsEnabled reflects the missing Read bit.
  ASSERT_EQ(CommandForKey(Key{true, 'R', 0}), cmd::Read);
  EXPECT_FALSE(m.IsEnabled(cmd::Read));
  EXPECT_TRUE(m.IsEnabled(*CommandForKey(Key{true, 'P', 0})));
  EXPECT_TRUE(m.IsEnabled(cmd::SaveFile));
  EXPECT_TRUE(m.IsEnabled(cmd::Operation));
  EXPECT_FALSE(m.IsEnabled(cmd::Configuration));
  EXPECT_TRUE(m.IsEnabled(cmd::EditExtra));  // enabled always, shown only with its bit
  EXPECT_FALSE(m.Has(cmd::EditExtra));
  EXPECT_FALSE(m.IsEnabled(cmd::NoHandler32775));
  EXPECT_EQ(CommandForKey(Key{false, 0, 5}), cmd::ModuleOptions);
  EXPECT_EQ(CommandForKey(Key{true, 0, 1}), cmd::SaveProject);
  EXPECT_EQ(KeyText(cmd::Erase), "Alt+K");
  EXPECT_EQ(FindCommand(cmd::Read)->prompt, "Read device data into the memory buffrer\nRead");
  // Losing the group takes the capabilities with it; the next group is a first one again.
  m.RebuildMenu(false, 0, false);
  EXPECT_FALSE(m.IsEnabled(cmd::SaveFile));
  // A group arriving after one was lost inserts the file and option items again.
  m.RebuildMenu(true, cap::Read, false);
  EXPECT_TRUE(m.Has(cmd::SaveFile));
  EXPECT_TRUE(m.Has(cmd::Parameters));
}

TEST(MenuModel, RecentListsMoveToFrontAndRotate) {
  MenuModel m;
  m.RebuildMenu(true, cap::Read, false);
  for (const char* p : {"/d/1.bin", "/d/2.bin", "/d/3.bin"}) addData(m, p);
  // New entries go to the front, so adding 1, 2, 3 shows 3, 2, 1.
  EXPECT_EQ(shownData(m), (std::vector<std::string>{"/d/3.bin", "/d/2.bin", "/d/1.bin"}));
  // The third entry loaded again (in another case) swaps with the first.
  addData(m, "/D/1.BIN");
  // Matching ignores case, and a repeated entry swaps with the first rather than moving up. So 3,
  // 2, 1 becomes 1, 2, 3, not 1, 3, 2.
  EXPECT_EQ(shownData(m), (std::vector<std::string>{"/d/1.bin", "/d/2.bin", "/d/3.bin"}));
  EXPECT_EQ(m.RecentData().Count(), 3);
  addData(m, "/d/4.bin");
  addData(m, "/d/5.bin");  // the oldest drops out
  // There are four slots: adding 4 gave 4, 1, 2, 3, and adding 5 dropped 3.
  EXPECT_EQ(shownData(m), (std::vector<std::string>{"/d/5.bin", "/d/4.bin", "/d/1.bin", "/d/2.bin"}));
  addData(m, "/d/6.bin");
  EXPECT_EQ(shownData(m), (std::vector<std::string>{"/d/6.bin", "/d/5.bin", "/d/4.bin", "/d/1.bin"}));
  const auto file = ids(m, "&File");
  EXPECT_EQ(std::count(file.begin(), file.end(), 0), 2);  // one separator before the recent items
  // Swaps entry 3, counted from 1, with the first, so 6, 5, 4, 1 becomes 4, 5, 6, 1.
  m.MoveRecentDataToFront(3);
  EXPECT_EQ(shownData(m), (std::vector<std::string>{"/d/4.bin", "/d/5.bin", "/d/6.bin", "/d/1.bin"}));

  m.RecentProjects().Scratch() = "/p/a.prj";
  m.AddRecentProject();
  // The first recent project shows as id 32815 after a separator.
  EXPECT_EQ(ids(m, "Pro&ject"), (std::vector<int>{cmd::SaveProject, cmd::LoadProject, 0, 32815}));
  EXPECT_EQ(m.Popup("Pro&ject")->items.back().text, "/p/a.prj");
}

TEST(StateFiles, RecentFileIsWrittenOldestFirstAndReadBackInOrder) {
  testsupport::TempDir dir;
  MenuModel m;
  for (const char* p : {"/d/1.bin", "/d/2.bin", "/d/3.bin"}) addData(m, p);
  m.RecentProjects().Scratch() = "/p/x.prj";
  m.AddRecentProject();
  ASSERT_TRUE(WriteRecentFiles(dir / "RecentFile.dat", m));

  std::ifstream in(dir / "RecentFile.dat", std::ios::binary);
  const std::string bytes(std::istreambuf_iterator<char>(in), {});
  // The file is a 12-byte header ending in a zero, then four data entries and four project
  // entries. Each entry is a two-byte little-endian length followed by the text, so 0x08 0x00
  // gives 8, the length of /d/1.bin. Slots are written last to first, so the empty fourth slot
  // comes before the oldest path.
  std::string expected("Recent File\0", 12);
  expected += std::string("\0\0", 2);  // entry 4 empty
  expected += std::string("\x08\0", 2) + "/d/1.bin" + std::string("\x08\0", 2) + "/d/2.bin" +
              std::string("\x08\0", 2) + "/d/3.bin";
  // Three empty project slots, each two zero bytes, come before the single project.
  expected += std::string(6, '\0') + std::string("\x08\0", 2) + "/p/x.prj";
  EXPECT_EQ(bytes, expected);

  MenuModel back;
  back.RebuildMenu(true, cap::Read, false);
  ASSERT_TRUE(ReadRecentFiles(dir / "RecentFile.dat", back));
  // Reading restores the order shown before writing, newest first.
  EXPECT_EQ(shownData(back), (std::vector<std::string>{"/d/3.bin", "/d/2.bin", "/d/1.bin"}));
  EXPECT_EQ(back.RecentProjects().Entry(1), "/p/x.prj");
  EXPECT_EQ(back.RecentProjects().Count(), 1);
}

TEST(StateFiles, BadFilesAreIgnored) {
  testsupport::TempDir dir;
  MenuModel m;
  EXPECT_FALSE(ReadRecentFiles(dir / "missing.dat", m));
  std::ofstream(dir / "bad.dat") << "Recent Fil!xxxxxxxx";
  // A header that differs makes the read fail.
  EXPECT_FALSE(ReadRecentFiles(dir / "bad.dat", m));
  // A length running past the end stops the reading without harm.
  std::ofstream(dir / "short.dat", std::ios::binary) << std::string("Recent File\0\xFF\x7F/x", 16);
  EXPECT_TRUE(ReadRecentFiles(dir / "short.dat", m));
  EXPECT_EQ(m.RecentData().Count(), 0);
  EXPECT_FALSE(ReadFileDir(dir / "missing.dat"));
}

TEST(StateFiles, FileDirHoldsTwoFolders) {
  testsupport::TempDir dir;
  ASSERT_TRUE(WriteFileDir(dir / "FileDir.dat", {"/home/op/data", "/home/op/projects"}));
  // The file is exactly 520 bytes for these two folders.
  EXPECT_EQ(std::filesystem::file_size(dir / "FileDir.dat"), 520u);
  const auto back = ReadFileDir(dir / "FileDir.dat");
  ASSERT_TRUE(back);
  EXPECT_EQ(back->data, "/home/op/data");
  EXPECT_EQ(back->project, "/home/op/projects");
}
