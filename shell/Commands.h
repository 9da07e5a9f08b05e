#pragma once
// The command table: every menu command with its id, menu text, key,
// status-bar prompt and the rule that enables it.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace cmd {
enum : int {
  SaveFile = 32771,
  LoadFile = 32772,
  SaveProject = 32773,
  LoadProject = 32774,
  NoHandler32775 = 32775,
  ChangeDevice = 32776,
  MassProduction = 32777,
  Edit = 32778,
  EditEncryption = 32780,
  NoHandler32781 = 32781,
  EditExtra = 32784,
  TestDataBuffer = 32785,
  Read = 32786,
  BlankCheck = 32787,
  Program = 32788,
  FunctionTest = 32789,
  Verify = 32790,
  MemoryProtect = 32792,
  Erase = 32793,
  Configuration = 32795,
  Parameters = 32797,
  Operation = 32798,
  ModuleOptions = 32799,
  GetConnection = 32800,
  Statistic = 32801,
  SelfTest = 32802,
  HardwareReset = 32803,
  MassProductLoop = 32804,
  RecentData1 = 32811,
  RecentData4 = 32814,
  RecentProject1 = 32815,
  RecentProject4 = 32818,
  About = 57664,
  Exit = 57665,
  Help = 57667,
  ViewToolbar = 59392,
  ViewStatusBar = 59393,
};
}  // namespace cmd

// Capability bits of the device parameter block, as the menu uses them.
namespace cap {
inline constexpr std::uint32_t Edit = 0x0001, EditEncryption = 0x0002, EditExtra = 0x0004, TestData = 0x0008,
                               Read = 0x0200, BlankCheck = 0x0400, Program = 0x0800, Verify = 0x1000,
                               MemoryProtect = 0x2000, Erase = 0x4000, FunctionTest = 0x8000;
}

enum class EnableRule {
  Always,
  MaskNonZero,       // any device group
  Bit,               // the capability bit `bit`
  HasConfiguration,  // the device has a configuration block
  Never,             // no handler: always shown disabled
};

// A key: Alt+letter or a function key.
struct Key {
  bool alt = false;
  char letter = 0;  // 'A'..'Z' with alt
  int function = 0; // 1..12 (F1 with alt for Alt+F1)
  bool operator==(const Key&) const = default;
};

struct Command {
  int id;
  std::string_view text;    // menu text as the running menu shows it; "" for items without text
  std::optional<Key> key;
  EnableRule rule;
  std::uint32_t bit;        // for EnableRule::Bit
  std::string_view prompt;  // status-bar prompt "\n" tool tip
};

std::span<const Command> CommandTable();
const Command* FindCommand(int id);
// Whether the command is enabled for a capability mask (0 = no group) and
// the configuration flag.
bool CommandEnabled(int id, std::uint32_t capabilities, bool hasConfiguration);
// The command a key stands for, whether enabled or not.
std::optional<int> CommandForKey(const Key& key);
// "Alt+R", "F5", "Alt+F1".
std::string_view KeyText(int id);
