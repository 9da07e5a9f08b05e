/*
 * Remembers the folders used by the data-file chooser and builds its request. Formats and parses
 * the hexadecimal edit fields. Holds the models of the load and save dialogs. Each model follows
 * one cycle: LoadSettings turns FileSettings into texts and list indexes, RunModal shows it,
 * accept refuses the first field that is not a hex number, and StoreSettings parses the texts
 * back.
 */
#include "buffer/FileDialogs.h"

#include <system_error>

#include "buffer/BlankPattern.h"
#include "buffer/formats/Formats.h"
#include "platform/Messages.h"

// A function-local static, so it starts empty and lasts for the whole program.
std::string& LastDataFolder() {
  static std::string folder;
  return folder;
}

namespace {
std::filesystem::path& ResolvedProgramFolder() {
  static std::filesystem::path folder;
  return folder;
}
}  // namespace

void SetDialogProgramFolder(std::filesystem::path folder) { ResolvedProgramFolder() = std::move(folder); }

// The folder the shell set comes first. Otherwise the folder of the executable is read through the
// /proc/self/exe link. If that fails, the current directory is used, which is an empty path if it
// fails too.
std::filesystem::path ProgramFolder() {
  if (!ResolvedProgramFolder().empty()) return ResolvedProgramFolder();
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::filesystem::current_path(ec);
  return exe.parent_path();
}

platform::FileDialogRequest DataFileRequest(bool save) {
  platform::FileDialogRequest r;
  r.save = save;
  r.title = std::string(save ? kSaveFileTitle : kLoadFileTitle);
  r.filter = std::string(kDataFileFilter);
  r.fileMustExist = !save;
  r.pathMustExist = true;
  std::error_code ec;
  const std::string& last = LastDataFolder();
  // The last folder is used only while it still exists as a directory.
  r.folder = (!last.empty() && std::filesystem::is_directory(last, ec)) ? last : ProgramFolder().string();
  return r;
}

void RememberDataFolder(const std::string& path) {
  // A bare file name has no parent, so the remembered folder stays as it was.
  const std::filesystem::path folder = std::filesystem::path(path).parent_path();
  if (!folder.empty()) LastDataFolder() = folder.string();
}

std::optional<std::string> ChooseDataFile(bool save) {
  platform::Ui* ui = platform::currentUi();
  if (!ui) return std::nullopt;
  std::optional<std::string> path = ui->chooseFile(DataFileRequest(save));
  if (path) RememberDataFolder(*path);
  return path;
}

bool RunModal(platform::ModalDialog& dialog) {
  if (platform::Ui* ui = platform::currentUi()) return ui->runDialog(dialog);
  // With no Ui, the dialog's own accept validates the fields exactly as they were filled.
  return dialog.accept();
}

std::string FormatHexField(std::uint32_t value) {
  char text[16];
  // A 32-bit value needs at most 8 hex digits, so 16 characters leave room.
  std::snprintf(text, sizeof text, "%X", static_cast<unsigned>(value));
  return text;
}

bool ParseHexField(std::string_view text, std::uint32_t& value) {
  // Past 31 characters the text is cut off. An empty or all-blank field reads as 0 and is
  // accepted.
  if (text.size() > 31) text = text.substr(0, 31);
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  std::uint32_t v = 0;
  bool tooLarge = false;
  for (; i < text.size(); ++i) {
    char c = text[i];
    // Lower case is mapped first, so either case reads.
    if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
    const int d = fileio::HexDigit(c);
    if (d < 0) break;
    // A number past 32 bits is refused, never wrapped ("100000000" is not 0).
    if (v >> 28) tooLarge = true;
    v = v << 4 | static_cast<std::uint32_t>(d);
  }
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  // Anything other than blanks after the digits refuses the field; value is then left untouched.
  if (i != text.size() || tooLarge) return false;
  value = v;
  return true;
}

namespace {

// The warning is shown, focus moves to the bad field, and false keeps the dialog open.
bool Refuse(int field, int& focus) {
  ShowWarning("%s", std::string(kInvalidCharacters).c_str());
  focus = field;
  return false;
}

template <std::size_t N>
std::array<std::string_view, N> Texts(bool load) {
  std::array<std::string_view, N> out{};
  for (std::size_t i = 0; i < N; ++i) {
    // Takes the first N entries of the format table, with either the load or the save wording.
    const fileio::FormatEntry& e = fileio::FormatAt(static_cast<int>(i));
    out[i] = load ? e.loadText : e.saveText;
  }
  return out;
}

// An out-of-range stored index falls back to the first item. Example: format 9 with 7 items gives
// 0.
int Index(int value, int count) { return value >= 0 && value < count ? value : 0; }

}  // namespace

const std::array<std::string_view, 7>& SplitModeItems() {
  static const std::array<std::string_view, 7> items = [] {
    std::array<std::string_view, 7> a{};
    for (std::size_t i = 0; i < a.size(); ++i) a[i] = kSplitModes[i].text;
    return a;
  }();
  return items;
}

// -- load dialog ---------------------------------------------------------------

const std::array<std::string_view, 7>& LoadFileDialogModel::FormatItems() {
  static const auto items = Texts<7>(true);
  return items;
}

const std::array<std::string_view, 4>& LoadFileDialogModel::ClearItems() {
  static const std::array<std::string_view, 4> items{kClearChoices[0].text, kClearChoices[1].text,
                                                     kClearChoices[2].text, kClearChoices[3].text};
  return items;
}

void LoadFileDialogModel::LoadSettings(const FileSettings& s) {
  fileName = s.FileName();
  format = Index(s.format, 7);
  fromFileMode = Index(s.fromFileMode, 7);
  bufferMode = Index(s.bufferMode, 7);
  fromFileAddress = FormatHexField(s.fromFileAddress);
  bufferAddress = FormatHexField(s.bufferAddress);
  bufferSize = FormatHexField(s.count);
  clearMode = Index(s.clearMode, 4);
}

// Fields are checked in screen order, and the control id of the first bad one is returned; control
// ids are nonzero, so 0 means all are valid.
int LoadFileDialogModel::InvalidField() const {
  std::uint32_t v = 0;
  if (!ParseHexField(fromFileAddress, v)) return kFromFileAddressField;
  if (!ParseHexField(bufferAddress, v)) return kBufferAddressField;
  if (!ParseHexField(bufferSize, v)) return kBufferSizeField;
  return 0;
}

bool LoadFileDialogModel::accept() {
  const int bad = InvalidField();
  return bad ? Refuse(bad, focus) : true;
}

void LoadFileDialogModel::StoreSettings(FileSettings& s) const {
  s.format = static_cast<std::uint16_t>(Index(format, 7));
  s.fromFileMode = static_cast<std::uint16_t>(Index(fromFileMode, 7));
  s.bufferMode = static_cast<std::uint16_t>(Index(bufferMode, 7));
  s.clearMode = static_cast<std::uint16_t>(Index(clearMode, 4));
  // A field that does not parse leaves its setting as it was; accept has normally refused such
  // text already.
  ParseHexField(fromFileAddress, s.fromFileAddress);
  ParseHexField(bufferAddress, s.bufferAddress);
  ParseHexField(bufferSize, s.count);
}

// -- save dialog ---------------------------------------------------------------

const std::array<std::string_view, 7>& SaveBufDialogModel::FormatItems() {
  static const auto items = Texts<7>(false);
  return items;
}

void SaveBufDialogModel::LoadSettings(const FileSettings& s) {
  fileName = s.FileName();
  format = Index(s.format, 7);
  bufferMode = Index(s.bufferMode, 7);
  bufferAddress = FormatHexField(s.bufferAddress);
  bufferSize = FormatHexField(s.count);
}

// Only the two numeric fields are checked; the file name is shown only.
int SaveBufDialogModel::InvalidField() const {
  std::uint32_t v = 0;
  if (!ParseHexField(bufferAddress, v)) return kBufferAddressField;
  if (!ParseHexField(bufferSize, v)) return kBufferSizeField;
  return 0;
}

bool SaveBufDialogModel::accept() {
  const int bad = InvalidField();
  return bad ? Refuse(bad, focus) : true;
}

void SaveBufDialogModel::StoreSettings(FileSettings& s) const {
  s.format = static_cast<std::uint16_t>(Index(format, 7));
  s.bufferMode = static_cast<std::uint16_t>(Index(bufferMode, 7));
  ParseHexField(bufferAddress, s.bufferAddress);
  ParseHexField(bufferSize, s.count);
}
