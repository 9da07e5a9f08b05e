/*
 * Keeps the menu command table and answers queries about it: lookup by id, whether a command is
 * enabled for a capability mask and configuration flag, which command a key triggers, and the key
 * text shown in the menu. Every query scans the same constant array from the front, so if an id or
 * key appeared twice, the first entry would win. Entries with rule Never have no key and are
 * always disabled. The views returned point into static literals and stay valid for the whole run.
 */
#include "shell/Commands.h"

#include <array>

namespace {

// Key builders for the table: alt('S') is Alt+S, fn(3) is plain F3, and altFn(1) is Alt+F1.
constexpr Key alt(char c) { return Key{true, c, 0}; }
constexpr Key fn(int n) { return Key{false, 0, n}; }
constexpr Key altFn(int n) { return Key{true, 0, n}; }

using R = EnableRule;

// The key text after the tab in each menu text is what KeyText returns, and it is separate from
// the key field that CommandForKey matches, so nothing checks that the two agree. The prompt holds
// the status-bar text, then "\n", then the tool tip.
constexpr std::array kCommands = {
    Command{cmd::SaveFile, "&Save File\tAlt+S", alt('S'), R::MaskNonZero, 0, "Save the memory buffer to a file\nSave File"},
    Command{cmd::LoadFile, "&Load File\tAlt+L", alt('L'), R::MaskNonZero, 0, "Load a file into the memory buffer\nLoad File"},
    Command{cmd::Exit, "E&xit\tAlt+X", alt('X'), R::Always, 0, "Quit the application; prompts to save documents\nExit"},
    Command{cmd::SaveProject, "Save Project\tAlt+F1", altFn(1), R::Always, 0, "Save the working environment to a project file\nSave Project"},
    Command{cmd::LoadProject, "Load Project\tAlt+F2", altFn(2), R::Always, 0, "Load the working environment from a project file\nLoad Project"},
    Command{cmd::NoHandler32775, "", std::nullopt, R::Never, 0, "\n"},
    Command{cmd::ChangeDevice, "&Change\tAlt+C", alt('C'), R::Always, 0, "Select a device\nChange Device"},
    Command{cmd::MassProduction, "&Mass Production Mode\tAlt+M", alt('M'), R::MaskNonZero, 0, "Mass production mode\nMass Production"},
    Command{cmd::Edit, "Edit\tAlt+E", alt('E'), R::Bit, cap::Edit, "Edit the memory buffer\nEdit"},
    Command{32779, "", std::nullopt, R::Never, 0, "Fill the memory buffer\nFill"},
    Command{cmd::EditEncryption, "Edit Encryption Array", std::nullopt, R::Bit, cap::EditEncryption, "Edit the encryption array\nEncryption Array"},
    Command{cmd::NoHandler32781, "", std::nullopt, R::Never, 0, "Compare the memory buffer\nCompare"},
    Command{32782, "", std::nullopt, R::Never, 0, "Copy a block of the memory buffer\nCopy"},
    Command{32783, "", std::nullopt, R::Never, 0, "Swap bytes in the memory buffer\nSwap"},
    Command{cmd::EditExtra, "Edit Extra Buffer", std::nullopt, R::Always, 0, "Edit the extra buffer\nExtra Buffer"},
    Command{cmd::TestDataBuffer, "Test Data Buffer", std::nullopt, R::Bit, cap::TestData, "Edit the test data buffer\nTest Data"},
    Command{cmd::Read, "&Read\tAlt+R", alt('R'), R::Bit, cap::Read, "Read device data into the memory buffrer\nRead"},
    Command{cmd::BlankCheck, "&Blank Check\tAlt+B", alt('B'), R::Bit, cap::BlankCheck, "Check whether the device is blank\nBlank Check"},
    Command{cmd::Program, "&Program\tAlt+P", alt('P'), R::Bit, cap::Program, "Program device with the memory buffer\nProgram/Auto"},
    Command{cmd::FunctionTest, "&Test\tAlt+T", alt('T'), R::Bit, cap::FunctionTest, "Test the device function\nTest"},
    Command{cmd::Verify, "&Verify\tAlt+V", alt('V'), R::Bit, cap::Verify, "Verify device data with the memory buffer\nVerify"},
    Command{32791, "", std::nullopt, R::Never, 0, "Read the device ID\nID"},
    Command{cmd::MemoryProtect, "Memor&y Prot/Prog Config\tAlt+Y", alt('Y'), R::Bit, cap::MemoryProtect, "Protect the device memory or program its configuration\nProtect"},
    Command{cmd::Erase, "Erase\tAlt+K", alt('K'), R::Bit, cap::Erase, "Erase device\nErase"},
    Command{32794, "", std::nullopt, R::Never, 0, "Secure the device\nSecure"},
    Command{cmd::Configuration, "Config&uration\tAlt+U", alt('U'), R::HasConfiguration, 0, "Set the device configuration\nConfiguration"},
    Command{cmd::Parameters, "Parameters\tF3", fn(3), R::MaskNonZero, 0, "Set the programming parameters\nParameters"},
    Command{cmd::Operation, "Operation\tF4", fn(4), R::MaskNonZero, 0, "Set the operation options\nOperation"},
    Command{cmd::ModuleOptions, "Module Options\tF5", fn(5), R::Always, 0, "Choose the master and the active modules\nModule Options"},
    Command{cmd::GetConnection, "Get connection\tF6", fn(6), R::Always, 0, "Connect to the programmer\nGet connection"},
    Command{cmd::Statistic, "Statistic\tF7", fn(7), R::Always, 0, "Set the statistic counters\nStatistic"},
    Command{cmd::SelfTest, "Self Test\tF8", fn(8), R::Always, 0, "Test the programmer hardware\nSelf Test"},
    Command{cmd::HardwareReset, "Hardware Reset", std::nullopt, R::Always, 0, "Reset the programmer hardware\nHardware Reset"},
    Command{cmd::MassProductLoop, "Mass Product Loop", std::nullopt, R::MaskNonZero, 0, "Mass production until the target quantity\nMass Product Loop"},
    Command{32809, "", std::nullopt, R::Never, 0, "Get DAC information"},
    Command{32810, "", std::nullopt, R::Never, 0, "Transfer 256 bytes and check echo"},
    Command{32811, "", std::nullopt, R::Always, 0, "Load this data file\nRecent File"},
    Command{32812, "", std::nullopt, R::Always, 0, "Load this data file\nRecent File"},
    Command{32813, "", std::nullopt, R::Always, 0, "Load this data file\nRecent File"},
    Command{32814, "", std::nullopt, R::Always, 0, "Load this data file\nRecent File"},
    Command{32815, "", std::nullopt, R::Always, 0, "Load this project\nRecent Project"},
    Command{32816, "", std::nullopt, R::Always, 0, "Load this project\nRecent Project"},
    Command{32817, "", std::nullopt, R::Always, 0, "Load this project\nRecent Project"},
    Command{32818, "", std::nullopt, R::Always, 0, "Load this project\nRecent Project"},
    Command{cmd::About, "&About", std::nullopt, R::Always, 0, "Display program information, version number and copyright\nAbout"},
    Command{cmd::Help, "&Help\tF1", fn(1), R::Always, 0, "Open the manual\nHelp"},
    Command{cmd::ViewToolbar, "&Toolbar", std::nullopt, R::Always, 0, "Show or hide the toolbar\nToggle ToolBar"},
    Command{cmd::ViewStatusBar, "&Status Bar", std::nullopt, R::Always, 0, "Show or hide the status bar\nToggle StatusBar"},
};

}  // namespace

// Returns a span over the static array, so it never dangles and is in table order.
std::span<const Command> CommandTable() { return kCommands; }

// Linear search over the table; an id not listed, such as 32796, gives null.
const Command* FindCommand(int id) {
  for (const Command& c : kCommands)
    if (c.id == id) return &c;
  return nullptr;
}

// An unknown id counts as disabled. For example, with capabilities 0x0600, Read (bit 0x0200) gives
// 0x0600 & 0x0200 = 0x0200, so it is enabled, while Erase (bit 0x4000) gives 0 and is disabled.
// MaskNonZero commands are enabled by any nonzero mask, even 0x0001.
bool CommandEnabled(int id, std::uint32_t capabilities, bool hasConfiguration) {
  const Command* c = FindCommand(id);
  if (!c) return false;
  switch (c->rule) {
    case EnableRule::Always: return true;
    case EnableRule::MaskNonZero: return capabilities != 0;
    case EnableRule::Bit: return (capabilities & c->bit) != 0;
    case EnableRule::HasConfiguration: return hasConfiguration;
    case EnableRule::Never: return false;
  }
  // Reached only when rule holds a value outside the enumerators.
  return false;
}

// Entries without a key are skipped. The match compares all three Key fields exactly, so Key{true,
// 's', 0} does not match the entry built with alt('S').
std::optional<int> CommandForKey(const Key& key) {
  for (const Command& c : kCommands)
    if (c.key && *c.key == key) return c.id;
  return std::nullopt;
}

// Takes everything after the first tab in the menu text. For example, "&Read\tAlt+R" gives
// "Alt+R". A text without a tab, such as "Edit Extra Buffer", gives an empty view, and so does an
// unknown id.
std::string_view KeyText(int id) {
  const Command* c = FindCommand(id);
  if (!c) return {};
  const std::size_t tab = c->text.find('\t');
  return tab == std::string_view::npos ? std::string_view{} : c->text.substr(tab + 1);
}
