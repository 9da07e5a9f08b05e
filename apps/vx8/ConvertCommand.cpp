// vx8 convert IN OUT: the program's load and save paths without a device.
// The file and settings dialogs are filled from the options through the
// console Ui, so the conversion runs exactly as a load and a save do in the
// window. With --device, a logic device's fuse file (JEDEC or POF) is
// loaded into that device's layout and written as POF or JEDEC, through the
// logic group's own load and save (as the window loads a .jed and saves).
#include <CLI/CLI.hpp>

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <vector>
#include <memory>
#include <optional>
#include <string>

#include "apps/vx8/Commands.h"
#include "apps/vx8/ConsoleUi.h"
#include "apps/vx8/DeviceOperation.h"
#include "apps/vx8/DeviceRows.h"
#include "buffer/BlankPattern.h"
#include "buffer/FileDialogs.h"
#include "buffer/FileIO.h"
#include "buffer/TBuffer.h"
#include "buffer/formats/Formats.h"
#include "engine/Folders.h"
#include "engine/GroupClasses.h"
#include "engine/GroupFactory.h"
#include "engine/TPofGroup.h"
#include "library/TFamilyFile.h"
#include "platform/Messages.h"
#include "platform/RemoveOnSignal.h"

namespace vx8cli {

namespace {

struct ConvertOptions {
  std::string in;
  std::string out;
  std::string from;
  std::string to;
  std::uint32_t fromAddress = 0;
  std::uint32_t bufferAddress = 0;
  std::uint32_t count = kMaxBufferSize;
  std::string fileMode = "normal";
  std::string bufferMode = "normal";
  std::string saveMode;
  std::string clearMode = "disable";
  std::string device;
  bool verbose = false;
  bool quiet = false;
};

// The names of the split modes and clear choices.
const std::map<std::string, int>& SplitModeNames() {
  static const std::map<std::string, int> names = {{"normal", 0}, {"even", 1}, {"odd", 2}, {"1of4", 3},
                                                   {"2of4", 4},   {"3of4", 5}, {"4of4", 6}};
  return names;
}

const std::map<std::string, int>& ClearNames() {
  static const std::map<std::string, int> names = {{"disable", 0}, {"blank", 1}, {"zeros", 2}, {"ones", 3}};
  return names;
}

std::vector<std::string> Keys(const std::map<std::string, int>& m) {
  std::vector<std::string> out;
  for (const auto& [k, v] : m) out.push_back(k);
  return out;
}

// Fills the dialogs from the options: the open dialog answers IN, the save
// dialog OUT; the load dialog keeps the detected format unless --from.
class ConvertUi : public ConsoleUi {
 public:
  explicit ConvertUi(const ConvertOptions& o) : ConsoleUi(o.verbose), o_(o) { quiet = o.quiet; }

  std::optional<std::string> chooseFile(const platform::FileDialogRequest& request) override {
    return request.save ? o_.out : o_.in;
  }

  bool runDialog(platform::ModalDialog& dialog) override {
    if (dialog.id() == LoadFileDialogModel::kId) {
      auto& d = static_cast<LoadFileDialogModel&>(dialog);
      if (!o_.from.empty()) d.format = fileio::FindFormat(o_.from)->index;
      loadedFormat = d.format;
      d.fromFileMode = SplitModeNames().at(o_.fileMode);
      d.bufferMode = SplitModeNames().at(o_.bufferMode);
      d.fromFileAddress = FormatHexField(o_.fromAddress);
      d.bufferAddress = FormatHexField(o_.bufferAddress);
      d.bufferSize = FormatHexField(o_.count);
      d.clearMode = ClearNames().at(o_.clearMode);
    } else if (dialog.id() == SaveBufDialogModel::kId) {
      auto& d = static_cast<SaveBufDialogModel&>(dialog);
      d.format = o_.to.empty() ? loadedFormat : fileio::FindFormat(o_.to)->index;
      d.bufferMode = SplitModeNames().at(o_.saveMode.empty() ? o_.bufferMode : o_.saveMode);
      d.bufferAddress = FormatHexField(o_.bufferAddress);
      d.bufferSize = FormatHexField(o_.count);
    }
    return dialog.accept();
  }

  int loadedFormat = 0;

 private:
  const ConvertOptions& o_;
};

// The logic-device conversion: the device's group (no programmer needed)
// loads IN as the window's Load File does and writes OUT as its Save.
int RunLogicConvert(const ConvertOptions& o) {
  ConsoleUi ui(o.verbose);
  ui.quiet = o.quiet;
  platform::ScopedUi installed(ui);
  SetUpProgram();
  auto fail = [](const std::string& text) {
    std::cerr << "vx8: " << text << '\n';
    return static_cast<int>(kExitSetup);
  };
  if (!o.to.empty() && o.to != "pof" && o.to != "jed") return fail("--device converts to pof or jed, not " + o.to);
  DeviceRows rows;
  std::string error;
  if (!rows.Load(engine::InProgramFolder(kMainListName), error)) return fail(error);
  const std::optional<DeviceSelection> device = rows.Find(o.device, error);
  if (!device) return fail(error);
  RegisterBuiltGroupClasses();
  struct GroupGuard {
    ~GroupGuard() { DestroyCurrentGroup(); }
  } guard;
  if (!CreateGroup(*device) || !g_CurrentGroup) return fail("no operation group for " + DeviceRows::FullName(*device));
  auto* logic = dynamic_cast<TPofGroup*>(g_CurrentGroup);
  if (!logic || !logic->LogicDevice())
    return fail(DeviceRows::FullName(*device) + " is no logic device: convert data files without --device");
  platform::InstallRemoveOnSignal();
  if (!logic->LoadFile(1, std::filesystem::absolute(o.in).string())) return 1;
  const LogicFileFormat format =
      o.to == "pof" ? LogicFileFormat::Pof : o.to == "jed" ? LogicFileFormat::Jedec : LogicFileFormat::ByName;
  if (!logic->SaveFileByName(std::filesystem::absolute(o.out).string(), format)) {
    LogMessage(5, "Cannot write %s", o.out.c_str());
    return 1;
  }
  return 0;
}

int RunConvert(const ConvertOptions& o) {
  if (!o.device.empty()) return RunLogicConvert(o);
  if (o.to == "pof" || o.to == "jed") {
    std::cerr << "vx8: --to " << o.to << " needs --device (the logic device whose fuse layout the file takes)\n";
    return kExitSetup;
  }
  // Ctrl+C or SIGTERM ends the conversion at once and takes the temporary
  // files with it (the load's private copies, the output's temporary name);
  // the output file stays as it was.
  platform::InstallRemoveOnSignal();
  ConvertUi ui(o);
  platform::ScopedUi installed(ui);
  FileSettings settings;
  TBuffer buffer(0, 8);
  {
    FileIO load(settings, buffer, true, 8);
    if (!load.Load(true)) return 1;
  }
  FileIO save(settings, buffer, true, 8);
  // Output that cannot hold everything loaded is a failure, not a box.
  save.shortWriteFails = true;
  if (!save.Save(true)) return save.LastShortWrite() ? 1 : 2;
  return 0;
}

// Addresses and counts: 0x… hexadecimal, otherwise decimal.
std::string ParseNumber(std::string& text) {
  try {
    std::size_t used = 0;
    const unsigned long long v = std::stoull(text, &used, 0);
    if (used != text.size() || v > 0xFFFFFFFFull) return "not a 32-bit number: " + text;
  } catch (const std::exception&) {
    return "not a number: " + text;
  }
  return {};
}

}  // namespace

void InstallConvert(CLI::App& sub, Action& action) {
  auto o = std::make_shared<ConvertOptions>();
  std::vector<std::string> names;
  for (const fileio::FormatEntry& e : fileio::FormatTable()) names.emplace_back(e.cliName);
  std::vector<std::string> toNames = names;
  toNames.emplace_back("pof");
  toNames.emplace_back("jed");
  sub.add_option("IN", o->in, "the file to load")->required()->check(CLI::ExistingFile);
  sub.add_option("OUT", o->out, "the file to write (overwritten)")->required();
  sub.add_option("--from", o->from, "format of IN (default: detected)")->check(CLI::IsMember(names));
  sub.add_option("--to", o->to, "format of OUT (default: the format of IN; with --device: pof or jed, default by the "
                                "name of OUT, .jed JEDEC, else POF)")
      ->check(CLI::IsMember(toNames));
  sub.add_option("-d,--device", o->device,
                 "a logic device (\"VENDOR NAME\" or NAME): IN is its JEDEC or POF fuse file, OUT its POF or JEDEC");
  sub.add_option("--from-address", o->fromAddress, "file address that goes to the buffer address (0x… for hex)")
      ->check(CLI::Validator(ParseNumber, "NUMBER"));
  sub.add_option("--buffer-address", o->bufferAddress, "buffer address of the load, first address of the save")
      ->check(CLI::Validator(ParseNumber, "NUMBER"));
  sub.add_option("--count", o->count, "most buffer bytes to fill and to write (default 1 GiB)")
      ->check(CLI::Validator(ParseNumber, "NUMBER"));
  sub.add_option("--file-mode", o->fileMode, "split mode of the file on load")
      ->check(CLI::IsMember(Keys(SplitModeNames())));
  sub.add_option("--buffer-mode", o->bufferMode, "split mode of the buffer, on load and save")
      ->check(CLI::IsMember(Keys(SplitModeNames())));
  sub.add_option("--save-mode", o->saveMode, "split mode of the buffer on save (default: --buffer-mode)")
      ->check(CLI::IsMember(Keys(SplitModeNames())));
  sub.add_option("--clear", o->clearMode, "clear the buffer before loading")
      ->check(CLI::IsMember(Keys(ClearNames())));
  sub.add_flag("-v,--verbose", o->verbose, "show every log line");
  sub.add_flag("-q,--quiet", o->quiet, "hide information boxes");
  sub.footer(
      "Exit status: 0 converted, 1 IN could not be loaded (with --device: refused) or OUT's format cannot hold "
      "everything loaded (with --device: OUT could not be written), 2 usage error or OUT could not be written; "
      "OUT stays as it was unless the status is 0.");
  sub.callback([o, &action] { action = [o] { return RunConvert(*o); }; });
}

}  // namespace vx8cli
