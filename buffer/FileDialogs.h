#pragma once
// The logic of the load and save dialogs and of the standard file dialog:
// fields, validation and what is stored. The Qt widgets in buffer/ui/ only
// show these models; tests and the console front end fill them directly
// through platform::Ui::runDialog.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "buffer/FileSettings.h"
#include "platform/Ui.h"

// -- the standard file dialog (CMyFileDlg) ----------------------------------

inline constexpr std::string_view kDataFileFilter =
    "All Files (*.*)|*.*|HEX Files (*.hex)|*.hex|Motorola S (*.s)|*.s|Binary (*.bin)|*.bin|ROM (*.rom)|*.rom|"
    "Object (*.obj)|*.obj|";
inline constexpr std::string_view kLoadFileTitle = "Load a file to buffer";
inline constexpr std::string_view kSaveFileTitle = "Save buffer to a file";

// The folder of the last data file loaded or saved (the shell keeps it from
// one run to the next); empty when none.
std::string& LastDataFolder();
// The program folder (where the demo files lie): the one the shell resolved
// at start-up, else the executable's folder.
std::filesystem::path ProgramFolder();
void SetDialogProgramFolder(std::filesystem::path folder);

// The open or save dialog of a data file: the filter and title above, the
// open dialog requiring an existing file, both an existing path, starting
// in the last data folder when it exists, else in the program's folder.
platform::FileDialogRequest DataFileRequest(bool save);
// Runs it through the Ui; remembers the chosen folder. Nothing on Cancel.
std::optional<std::string> ChooseDataFile(bool save);
void RememberDataFolder(const std::string& path);

// Runs a modal dialog through the installed Ui (without one: accepted as filled).
bool RunModal(platform::ModalDialog& dialog);

// -- hexadecimal edit fields -------------------------------------------------

// Upper-case hex without prefix or leading zeros ("0" for zero).
std::string FormatHexField(std::uint32_t value);
// Reads the field as a hexadecimal number (at most 31 characters; blanks
// around it allowed). False when characters remain after the number or the
// number does not fit in 32 bits.
bool ParseHexField(std::string_view text, std::uint32_t& value);

inline constexpr std::string_view kInvalidCharacters = "Invalid characters found: ";

// -- "Load A File To Buffer" (dialog 107) -------------------------------------

class LoadFileDialogModel : public platform::ModalDialog {
 public:
  static constexpr int kId = 107;
  // Control ids of the edit fields (InvalidField, focus).
  static constexpr int kFromFileAddressField = 1210;
  static constexpr int kBufferAddressField = 1211;
  static constexpr int kBufferSizeField = 1220;

  int id() const override { return kId; }
  std::string_view caption() const override { return "Load A File To Buffer"; }
  bool accept() override;

  void LoadSettings(const FileSettings& settings);
  void StoreSettings(FileSettings& settings) const;
  // The first edit field that does not hold a hex number, or 0.
  int InvalidField() const;

  static const std::array<std::string_view, 7>& FormatItems();  // "Binary " …
  static const std::array<std::string_view, 4>& ClearItems();

  std::string fileName;  // shown only
  int format = 0;
  int fromFileMode = 0;
  int bufferMode = 0;
  std::string fromFileAddress;
  std::string bufferAddress;
  std::string bufferSize;
  int clearMode = 0;
  int focus = 0;  // the field that keeps the focus after a refused OK
};

// -- "Save Buffer To A File" (dialog 111) --------------------------------------

class SaveBufDialogModel : public platform::ModalDialog {
 public:
  static constexpr int kId = 111;
  static constexpr int kBufferAddressField = 1223;
  static constexpr int kBufferSizeField = 1058;

  int id() const override { return kId; }
  std::string_view caption() const override { return "Save Buffer To A File"; }
  bool accept() override;

  void LoadSettings(const FileSettings& settings);
  void StoreSettings(FileSettings& settings) const;
  int InvalidField() const;

  static const std::array<std::string_view, 7>& FormatItems();  // "Binary" …

  std::string fileName;
  int format = 0;
  int bufferMode = 0;
  std::string bufferAddress;
  std::string bufferSize;
  int focus = 0;
};

// The seven split-mode texts, in mode order (both dialogs).
const std::array<std::string_view, 7>& SplitModeItems();
