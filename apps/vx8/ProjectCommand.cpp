// vx8 project save FILE / vx8 project show FILE: a project file made from
// the command line (a device, or --project's environment, with options,
// parameters, modules, counters and a data file) and one shown readably.
// The options and parameters go through the device's own sheets, filled
// from NAME=VALUE pairs, so they are checked as the window checks them.
#include <CLI/CLI.hpp>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <iostream>
#include <memory>

#include "apps/vx8/Commands.h"
#include "apps/vx8/DeviceOperation.h"
#include "apps/vx8/DeviceRows.h"
#include "apps/vx8/JsonLines.h"
#include "apps/vx8/OperationUi.h"
#include "buffer/ByteSum.h"
#include "engine/Folders.h"
#include "engine/GroupClasses.h"
#include "engine/GroupFactory.h"
#include "engine/OptionDescriptions.h"
#include "engine/OptionSheet.h"
#include "engine/ParameterSheet.h"
#include "engine/SystemState.h"
#include "library/TFamilyFile.h"
#include "platform/Messages.h"
#include "shell/ProjectFile.h"

namespace vx8cli {

namespace fs = std::filesystem;

namespace {

// A value of -1 or an empty string means the option was not given, so RunSave keeps what the
// loaded project or the device's group already holds.
struct SaveOptions {
  std::string file;
  std::string device;
  std::string data;
  std::vector<std::string> options;     // "NAME=VALUE"
  std::vector<std::string> parameters;  // "NAME=VALUE"
  std::string description;
  std::string author;
  int master = -1;
  std::string modules;
  int target = -1;
  int maxFailure = -1;
};

// Splits "NAME=VALUE" at its last '='.
bool splitPair(const std::string& pair, std::string& name, std::string& value) {
  // Splitting at the last '=' lets a name contain '=': "A=B=C" gives name "A=B" and value "C"; a
  // leading '=' (empty name) is refused, while "NAME=" gives an empty value.
  const std::size_t eq = pair.rfind('=');
  if (eq == std::string::npos || eq == 0) return false;
  name = pair.substr(0, eq);
  value = pair.substr(eq + 1);
  return true;
}

// The console face of `project save`: each sheet is filled once from the
// command line; a sheet shown again (the group refused what was filled) is
// cancelled, as an operator would, and remembered as a failure.
class FillingUi : public TextUi {
 public:
  // Writes its log to standard error so standard output stays free; the filler is null because
  // runDialog is overridden and uses fill instead.
  FillingUi() : TextUi(engine::UserFolder(), std::cerr, false, nullptr) {}
  std::function<bool(platform::ModalDialog&)> fill;
  bool failed = false;
  // The id is recorded before filling, so if the group opens the same sheet again after refusing
  // the values, the second showing is cancelled instead of being filled in a loop; once failed is
  // set, every later dialog also returns false.
  bool runDialog(platform::ModalDialog& dialog) override {
    if (filled_.count(dialog.id())) {
      failed = true;
      return false;
    }
    filled_.insert(dialog.id());
    if (fill && !fill(dialog)) {
      failed = true;
      return false;
    }
    if (!dialog.accept()) failed = true;
    return !failed;
  }

 private:
  // Dialog ids seen over the whole save, across the options and parameter sheets alike.
  std::set<int> filled_;
};

// Declared here because RunSave's master-module message uses it before its definition below.
std::string moduleList(std::uint16_t mask);

// Each error returns kExitSetup before SaveEnvironment is reached, so a refused device, option,
// parameter, module list or length leaves no file written.
int RunSave(const SaveOptions& o) {
  SetUpProgram();
  FillingUi ui;
  platform::ScopedUi installed(ui);
  auto setupError = [](const std::string& text) {
    std::cerr << "vx8: " << text << '\n';
    return kExitSetup;
  };
  RegisterBuiltGroupClasses();
  // Destroys the current group on every return path, including the setup errors after CreateGroup
  // or LoadEnvironment.
  struct GroupGuard {
    ~GroupGuard() { DestroyCurrentGroup(); }
  } guard;
  // A --project environment, when given, replaces the device lookup, and --device is then ignored.
  const std::string& base = Globals().project;
  std::string error;
  if (!base.empty()) {
    if (!LoadEnvironment(fs::absolute(base)) || !g_CurrentGroup) return setupError("cannot use the project " + base);
  } else {
    if (o.device.empty()) return setupError("--device is required (or --project)");
    DeviceRows rows;
    if (!rows.Load(engine::InProgramFolder(kMainListName), error)) return setupError(error);
    const std::optional<DeviceSelection> device = rows.Find(o.device, error);
    if (!device) return setupError(error);
    if (!CreateGroup(*device) || !g_CurrentGroup) return setupError("no operation group for " + DeviceRows::FullName(*device));
  }
  // The data file is loaded only after a group exists, since the group's LoadFile reads it.
  if (!o.data.empty() && !g_CurrentGroup->LoadFile(1, fs::absolute(o.data).string()))
    return setupError("cannot load " + o.data);

  // The filler must be set before OperationOptions opens the sheet; dialogs that are not option
  // sheets are accepted as they are, and the first bad pair stops filling and cancels.
  if (!o.options.empty()) {
    ui.fill = [&](platform::ModalDialog& d) {
      auto* sheet = dynamic_cast<OptionSheetModel*>(&d);
      if (!sheet) return true;
      for (const std::string& pair : o.options) {
        std::string name, value, why;
        if (!splitPair(pair, name, value)) {
          std::cerr << "vx8: --option " << pair << ": NAME=VALUE expected\n";
          return false;
        }
        if (!sheet->SetByName(name, value, why)) {
          std::cerr << "vx8: --option " << pair << ": " << why << '\n';
          return false;
        }
      }
      return true;
    };
    // failed is set by FillingUi::runDialog when a pair is bad, accept refuses, or the sheet is
    // shown a second time.
    g_CurrentGroup->OperationOptions();
    if (ui.failed) return setupError("the options were refused; nothing is saved");
  }
  if (!o.parameters.empty()) {
    ui.fill = [&](platform::ModalDialog& d) {
      auto* sheet = dynamic_cast<ParameterSheetModel*>(&d);
      if (!sheet) return true;
      for (const std::string& pair : o.parameters) {
        std::string name, value;
        // A malformed pair and an unknown name both end with a null field and the same message; a
        // found field takes the text as given, and accepting the sheet decides whether it is
        // valid.
        ParameterSheetModel::Field* field = splitPair(pair, name, value) ? sheet->Find(name) : nullptr;
        if (!field) {
          std::cerr << "vx8: --parameter " << pair << ": no such parameter is shown for this device\n";
          return false;
        }
        field->text = value;
      }
      return true;
    };
    g_CurrentGroup->ProgrammingParameters();
    if (ui.failed) return setupError("the parameters were refused; nothing is saved");
  }
  if (!o.modules.empty()) {
    const auto mask = ParseModuleList(o.modules, error);
    if (!mask) return setupError(error);
    g_ActiveModules = *mask;
  }
  // The master is checked only after both the module list and the master are set: with modules
  // 0-3,5 (bits 0-3 and 5, mask 0x2F) and master 4, (0x2F >> 4) & 1 is 0, so the save is refused
  // naming modules 0,1,2,3,5.
  if (o.master >= 0) g_MasterModule = static_cast<std::uint16_t>(o.master);
  // The master serves the reads: a project whose master takes no part would
  // bring it back into every run (the device commands refuse the same).
  if (!((g_ActiveModules >> (g_MasterModule & 7)) & 1))
    return setupError("the master module " + std::to_string(g_MasterModule & 7) + " is not among the modules " +
                      moduleList(g_ActiveModules) + "; nothing is saved");
  // The counters change only when given; the current count and failure count stay as they are.
  if (o.target >= 0) g_Statistics.TargetCount = o.target;
  if (o.maxFailure >= 0) g_Statistics.MaxFailure = o.maxFailure;
  // The lengths are checked before anything is written, so an over-long text leaves no file
  // behind.
  if (o.description.size() > project::kMaxDescription || o.author.size() > project::kMaxAuthor)
    return setupError("the description holds at most 69 characters and the author 29");
  if (!SaveEnvironment(fs::absolute(o.file), o.description, o.author)) return setupError("cannot write " + o.file);
  std::cerr << "vx8: saved " << DeviceRows::FullName(g_CurrentGroup->Device()) << " to " << o.file << '\n';
  return kExitPassed;
}

// Uppercase hex with an h suffix: 0x7FFF gives "7FFFh"; the buffer fits eight digits, the h and
// the terminator.
std::string hex(std::uint32_t v) {
  char t[16];
  std::snprintf(t, sizeof t, "%Xh", v);
  return t;
}

// Lists the set bits in ascending order: 0x2F gives "0,1,2,3,5" and an empty mask gives "none".
std::string moduleList(std::uint16_t mask) {
  std::string s;
  for (int i = 0; i < 8; ++i)
    if ((mask >> i) & 1) s += (s.empty() ? "" : ",") + std::to_string(i);
  return s.empty() ? "none" : s;
}

// One option the file's block shows: its label, its value as the sheet
// shows it, and whether the device's group acts on it.
struct OptionLine {
  // available is false when the device's group does not act on the option; show marks such lines
  // rather than leaving them out.
  std::string name, value;
  bool available = true;
};

// The options the file's block shows, as the device's options sheet would
// show them (its group's description: memory, tested memory or logic).
std::vector<OptionLine> optionLines(const std::array<std::uint8_t, 456>& block, const OptionDescription& description,
                                    const UnavailableOptions& unavailable) {
  // The page model applies the description to the raw block, so values read exactly as the sheet
  // would show them; numbers come first, then check items named "Group/Item", then radio groups.
  std::vector<OptionLine> out;
  OptionPageModel page(description, block);
  page.SetUnavailable(unavailable);
  const OptionDescription& d = page.Description();
  for (int k : page.ShownNumbers())
    out.push_back({d.numbers[static_cast<std::size_t>(k)].name, page.NumberText(k), page.NumberAvailable(k)});
  for (int j : page.ShownCheckGroups())
    for (int i : page.ShownItems(j))
      out.push_back({d.checks[static_cast<std::size_t>(j)].name + "/" + d.checks[static_cast<std::size_t>(j)].items[static_cast<std::size_t>(i)],
                     page.Checked(j, i) ? "on" : "off", page.ItemAvailable(j, i)});
  for (int j : page.ShownRadioGroups()) {
    const RadioGroupDesc& g = d.radios[static_cast<std::size_t>(j)];
    // A stored selection outside the group's items is shown as "item N" instead of indexing past
    // the list: selection 5 of 3 items gives "item 5".
    const int sel = page.Selected(j);
    out.push_back({g.name,
                   sel >= 0 && sel < static_cast<int>(g.items.size()) ? g.items[static_cast<std::size_t>(sel)]
                                                                       : "item " + std::to_string(sel),
                   page.RadioAvailable(j)});
  }
  return out;
}

// Each 16-bit field is read low byte first from the 20-byte record: kind 0 formats bytes 8-9 as a
// voltage, kind 1 prints bytes 6-7 as a raw time, and any other kind joins bytes 12-13 (low) with
// 14-15 (high), so 10 27 00 00 reads as 10000.
std::string recordText(const std::array<std::uint8_t, 20>& r) {
  auto u16 = [&](std::size_t at) { return static_cast<std::uint32_t>(r[at] | r[at + 1] << 8); };
  const std::uint32_t kind = u16(0);
  if (kind == 0) return ParameterSheetModel::FormatVoltage(u16(8));
  if (kind == 1) return std::to_string(u16(6)) + " (time value in the entry's unit)";
  return std::to_string(u16(12) | u16(14) << 16);
}

// Only reads: it decodes the file, borrows a temporary group for the parameter names and option
// description, destroys it, and prints one JSON object or labelled text lines.
int RunShow(const std::string& file) {
  if (!Globals().project.empty()) {
    std::cerr << "vx8: --project does not apply to project show (name the file after show)\n";
    return kExitSetup;
  }
  SetUpProgram();
  const bool json = Globals().json;
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    std::cerr << "vx8: cannot open " << file << '\n';
    return kExitSetup;
  }
  // The file is read whole and unformatted, in binary mode, so Decode sees every byte as stored.
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  project::ProjectImage img;
  std::string error;
  if (!project::Decode(bytes, img, error)) {
    std::cerr << "vx8: " << file << ": Wrong file format or file is corrupt ! (" << error << ")\n";
    return kExitSetup;
  }
  // The parameters are named by the device's family when the library has it.
  std::vector<std::string> names;
  // A device the library no longer has is shown with the memory description.
  OptionDescription description = MemoryOptionDescription();
  UnavailableOptions unavailable;
  {
    DeviceRows rows;
    std::string why;
    // Any failed lookup is silent: the memory description stays in use and the parameters are
    // named P0, P1 and so on.
    if (rows.Load(engine::InProgramFolder(kMainListName), why))
      if (auto d = rows.Find(project::MapVendorName(img.vendor) + " " + img.device, why)) {
        RegisterBuiltGroupClasses();
        if (CreateGroup(*d) && g_CurrentGroup) {
          names = g_CurrentGroup->Runtime().VariableNames();
          if (const OptionDescription* own = g_CurrentGroup->OptionsDescription()) description = *own;
          unavailable = g_CurrentGroup->OptionsUnavailable();
        }
        // The group is destroyed as soon as its names and option description are copied, so show
        // leaves no group behind.
        DestroyCurrentGroup();
      }
  }
  // Inside this function the local fs hides the filesystem namespace alias of the same name.
  const FileSettings& fs = img.settings.settings;
  const std::uint32_t sum = byteSum(img.payload);
  char version[16];
  // Two decimals: a version number of 3.1 prints as "3.10".
  std::snprintf(version, sizeof version, "%1.2f", project::VersionNumber(img.version));
  const auto options = optionLines(img.settings.params, description, unavailable);
  if (json) {
    nlohmann::json j = {{"event", "project"},
                        {"file", file},
                        {"description", img.description},
                        {"author", img.author},
                        {"version", version},
                        {"vendor", project::MapVendorName(img.vendor)},
                        {"device", img.device},
                        {"master", img.master},
                        {"active_modules", img.active},
                        {"current_count", img.statistics.CurrentCount},
                        {"target_count", img.statistics.TargetCount},
                        {"current_failure", img.statistics.CurrentFailure},
                        {"max_failure", img.statistics.MaxFailure},
                        {"statistic_alarm", img.statistics.StatisticAlarm},
                        {"data_file", fs.FileName()},
                        {"buffer_bytes", img.payload.size()},
                        {"buffer_checksum", sum}};
    // The range appears only when the file holds one; the text output says so explicitly in that
    // case.
    if (img.range) j["range"] = {{"start", img.range->start}, {"end", img.range->end}, {"flags", img.range->flags}};
    // A list: a number field and a radio group may share a label.
    nlohmann::json o = nlohmann::json::array();
    for (const OptionLine& line : options) {
      nlohmann::json entry = {{"name", line.name}, {"value", line.value}};
      if (!line.available) entry["available"] = false;
      o.push_back(entry);
    }
    j["options"] = o;
    nlohmann::json p = nlohmann::json::array();
    for (std::size_t i = 0; i < img.settings.variables.size(); ++i)
      p.push_back({{"name", i < names.size() ? names[i] : "P" + std::to_string(i)}, {"value", recordText(img.settings.variables[i])}});
    j["parameters"] = p;
    WriteJsonLine(std::cout, j);
    return OutputWritten(kExitPassed);
  }
  std::vector<std::pair<std::string, std::string>> lines = {
      {"Description", img.description},
      {"Author", img.author},
      {"Version", version},
      {"Device", project::MapVendorName(img.vendor) + " " + img.device},
      {"Master", "Module " + std::to_string(img.master)},
      {"Modules", moduleList(img.active)},
      {"Counters", "current " + std::to_string(img.statistics.CurrentCount) + ", target " +
                       std::to_string(img.statistics.TargetCount) + ", failures " +
                       std::to_string(img.statistics.CurrentFailure) + " of at most " +
                       std::to_string(img.statistics.MaxFailure) + ", alarm " +
                       (img.statistics.StatisticAlarm ? "enabled" : "disabled")},
      {"Range", img.range ? hex(img.range->start) + " - " + hex(img.range->end) + ((img.range->flags & 1) ? " (active)" : "")
                          : "(not kept by this version)"},
      {"Data file", fs.FileName().empty() ? "(none)" : fs.FileName()},
      {"Buffer", std::to_string(img.payload.size()) + " bytes, checksum " + hex(sum)},
  };
  for (const auto& [label, text] : lines) {
    // Labels are padded to 13 columns: "Data file:" (10 characters) gets 3 spaces and
    // "Description:" (12) gets 1.
    std::string padded = label + ":";
    padded.resize(13, ' ');
    std::cout << padded << text << '\n';
  }
  std::cout << "Options:\n";
  for (const OptionLine& line : options)
    std::cout << "  " << line.name << " = " << line.value << (line.available ? "" : " (not available for this device)")
              << '\n';
  std::cout << "Parameters:\n";
  for (std::size_t i = 0; i < img.settings.variables.size(); ++i)
    std::cout << "  " << (i < names.size() ? names[i] : "P" + std::to_string(i)) << " = "
              << recordText(img.settings.variables[i]) << '\n';
  return OutputWritten(kExitPassed);
}

}  // namespace

// Each subcommand's callback only stores its action; the options live in shared pointers held by
// those callbacks until the action runs.
void InstallProject(CLI::App& sub, Action& action) {
  sub.require_subcommand(1);
  sub.footer("Exit status: 0 saved or shown, 2 usage error or a project that cannot be made or read (each "
             "subcommand's --help says more).");
  CLI::App* save = sub.add_subcommand("save", "Save a project file (through a temporary name)");
  auto o = std::make_shared<SaveOptions>();
  save->add_option("FILE", o->file, "the project file to write")->required();
  save->add_option("-d,--device", o->device, "the device: \"VENDOR NAME\" (required without --project)");
  save->add_option("-f,--file", o->data, "a data file loaded into the buffer")->check(CLI::ExistingFile);
  save->add_option("--option", o->options,
                   "an operation option as \"Device Operation Option\" names it: \"End Address=7FFF\", "
                   "\"Program Option/Blank Check=off\", \"Verify Option=Once\" (repeatable)");
  save->add_option("--parameter", o->parameters,
                   "a programming parameter in its unit: \"VPP=12.5V\", \"TPROG=250us\" (repeatable)");
  save->add_option("--description", o->description, "the project's description (at most 69 characters)");
  save->add_option("--author", o->author, "the project's author (at most 29 characters)");
  // The ranges keep given values at 0 or more, so the -1 default can only mean the option was
  // absent.
  save->add_option("--master", o->master, "the master module")->check(CLI::Range(0, 7));
  save->add_option("--modules", o->modules, "the active modules, e.g. 0-3,5");
  save->add_option("--target", o->target, "the target count")->check(CLI::Range(0, 500000));
  save->add_option("--max-failure", o->maxFailure, "the failure limit")->check(CLI::Range(0, 500000));
  save->footer("Exit status: 0 saved, 2 usage error, unknown device, refused option or parameter, or the file "
               "cannot be written (nothing is written then).");
  save->callback([o, &action] { action = [o] { return RunSave(*o); }; });

  CLI::App* show = sub.add_subcommand("show", "Show what a project file holds (--json: one JSON object)");
  auto file = std::make_shared<std::string>();
  show->add_option("FILE", *file, "the project file")->required();
  show->footer("Exit status: 0 shown, 1 the output could not be written, 2 the file cannot be read or is not a "
               "project file.");
  show->callback([file, &action] { action = [file] { return RunShow(*file); }; });
}

}  // namespace vx8cli
