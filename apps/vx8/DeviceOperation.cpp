#include "apps/vx8/DeviceOperation.h"

#include <CLI/CLI.hpp>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>

#include "apps/vx8/Commands.h"
#include "apps/vx8/DeviceRows.h"
#include "apps/vx8/JsonLines.h"
#include "apps/vx8/ModuleReport.h"
#include "apps/vx8/OperationUi.h"
#include "buffer/FileDialogs.h"
#include "buffer/FileIO.h"
#include "buffer/TBuffer.h"
#include "buffer/formats/Formats.h"
#include "driver/DriverGlobals.h"
#include "engine/DeviceCommand.h"
#include "engine/Folders.h"
#include "engine/GroupClasses.h"
#include "engine/GroupFactory.h"
#include "engine/MainBuffer.h"
#include "engine/ModuleFailures.h"
#include "engine/SystemState.h"
#include "engine/TEncMCUMemGroup.h"
#include "engine/TExtraLoopGroup.h"
#include "engine/TNewMemTestGroup.h"
#include "engine/TPofGroup.h"
#include "library/TFamilyFile.h"
#include "platform/Messages.h"
#include "runtime/RuntimeStreams.h"
#include "shell/LptSession.h"
#include "shell/ProjectFile.h"
#include "shell/Startup.h"

namespace vx8cli {

namespace fs = std::filesystem;

namespace {

bool TakesFile(Operation op) {
  return op == Operation::Program || op == Operation::Verify || op == Operation::Produce;
}

int Run(Operation op, TProgramableDevGroup& group) {
  switch (op) {
    case Operation::Read: return group.Read();
    case Operation::BlankCheck: return group.BlankCheck();
    case Operation::Program: return group.Program();
    case Operation::Verify: return group.Verify();
    case Operation::Erase: return group.Erase();
    case Operation::Protect: return group.MemoryProtect();
    case Operation::Produce: return 0;  // RunProduction
    case Operation::Test: return group.FunctionTest();
  }
  return 0;
}

// Writes the buffer's device range to `path`. The save writes under a
// unique temporary name beside the file and renames it only when complete,
// so a failed write, Ctrl+C or a second run writing the same file never
// leaves a cut or mixed file; a format that cannot hold the whole range
// fails too.
bool WriteOut(const std::string& path, int format, std::uint32_t bytes) {
  if (!g_MainBuffer) return false;
  const fs::path target = fs::absolute(path);
  FileSettings settings;
  settings.format = static_cast<std::uint16_t>(format);
  settings.count = bytes;
  RecentFileIn save(target.string(), settings, *g_MainBuffer, true, 8);
  save.shortWriteFails = true;
  save.confirmOverwrite = false;
  // Ctrl+C or SIGTERM while the file is written: the old file stays.
  save.stopRequested = AbortRequested;
  if (save.Save(false)) return true;
  LogMessage(5, "Cannot write %s", target.string().c_str());
  return false;
}

}  // namespace

const char* OperationName(Operation op) {
  switch (op) {
    case Operation::Read: return "read";
    case Operation::BlankCheck: return "blank";
    case Operation::Program: return "program";
    case Operation::Verify: return "verify";
    case Operation::Erase: return "erase";
    case Operation::Protect: return "protect";
    case Operation::Produce: return "produce";
    case Operation::Test: return "test";
  }
  return "";
}

std::uint32_t CapabilityOf(Operation op) {
  switch (op) {
    case Operation::Read: return 0x0200;
    case Operation::BlankCheck: return 0x0400;
    case Operation::Program:
    case Operation::Produce: return 0x0800;
    case Operation::Verify: return 0x1000;
    case Operation::Protect: return 0x2000;
    case Operation::Erase: return 0x4000;
    case Operation::Test: return 0x8000;
  }
  return 0;
}

void SetUpProgram() {
  registerRuntimeStreams();
  engine::SetProgramFolder(shell::FindProgramFolder(Globals().argv0.c_str()));
  engine::ChooseUserFolder();
  ResetSystemState();
}

std::optional<std::uint8_t> ParseModuleList(std::string_view text, std::string& error) {
  std::uint8_t mask = 0;
  std::size_t at = 0;
  auto number = [&](int& out) {
    if (at >= text.size() || text[at] < '0' || text[at] > '7') return false;
    out = text[at++] - '0';
    return at >= text.size() || text[at] == ',' || text[at] == '-';
  };
  while (at < text.size()) {
    int first = 0, last = 0;
    if (!number(first)) break;
    last = first;
    if (at < text.size() && text[at] == '-') {
      ++at;
      if (!number(last) || last < first) break;
    }
    for (int i = first; i <= last; ++i) mask |= static_cast<std::uint8_t>(1u << i);
    if (at == text.size()) return mask;
    ++at;  // the comma
    if (at == text.size()) break;
  }
  error = "bad module list \"" + std::string(text) + "\" (modules 0-7, e.g. 0-3,5)";
  return std::nullopt;
}

int OutputFormat(const std::string& path, const std::string& format) {
  if (!format.empty()) {
    const fileio::FormatEntry* e = fileio::FindFormat(format);
    return e ? e->index : kFormatBinary;
  }
  std::string ext = fs::path(path).extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (ext == ".hex" || ext == ".ihx") return kFormatIntelHex;
  if (ext == ".s" || ext == ".s19" || ext == ".s28" || ext == ".s37" || ext == ".srec" || ext == ".mot")
    return kFormatMotorola;
  return kFormatBinary;
}

void AddDeviceOptions(CLI::App& sub, DeviceOptions& o, Operation op) {
  std::vector<std::string> formats;
  for (const fileio::FormatEntry& e : fileio::FormatTable()) formats.emplace_back(e.cliName);
  sub.add_option("-d,--device", o.device,
                 "the device: \"VENDOR NAME\", or NAME when one vendor has it (required without --project)");
  if (TakesFile(op)) {
    sub.add_option("-f,--file", o.file, op == Operation::Produce ? "the data file loaded into the buffer first (required without --project, except for "
                                             "tested memories, whose cycle is their test)"
                                           : "the data file loaded into the buffer first (required without --project)")
        ->check(CLI::ExistingFile);
  }
  if (op == Operation::Test || op == Operation::Produce) {
    sub.add_option("--loops", o.loops, "test loops, one row of the test data each (default: the device's own)")
        ->check(CLI::Range(1, 16));
    sub.add_option("--unstable-loops", o.unstableLoops,
                   "loops run again to find modules whose failures change (at most --loops; default: the device's own)")
        ->check(CLI::Range(0, 16));
    sub.add_option("--test-file", o.testFile,
                   "a file loaded into the test data buffer first (format detected; one row per device word)")
        ->check(CLI::ExistingFile);
  }
  if (op == Operation::Program || op == Operation::Verify || op == Operation::Read)
    sub.add_option("--key-file", o.keyFile,
                   "a file loaded into the device's encryption array first (format detected; devices with one)")
        ->check(CLI::ExistingFile);
  if (op == Operation::Program || op == Operation::Produce) {
    sub.add_option("--extra-file", o.extraFile,
                   "a file loaded into the device's extra buffer first, one row per extra pass (format detected; "
                   "devices with extra passes)")
        ->check(CLI::ExistingFile);
    sub.add_option("--extra-loops", o.extraLoops,
                   "extra passes after the program sequence, at most the extra buffer's rows (default: the device's own)")
        ->check(CLI::Range(1, 999));
  }
  if (op != Operation::Produce && op != Operation::Test)
    sub.add_option("-o,--out", o.out,
                 op == Operation::Read ? "write the data read to this file (overwritten; logic devices: JEDEC for "
                                         "a name ending in .jed, else POF)"
                                       : "afterwards read the master module's device back into this file (overwritten)");
  // A test writes no file and loads its test file by detection: no --format.
  if (op != Operation::Test)
    sub.add_option("--format", o.format,
                   TakesFile(op) ? "format of --file (default: detected)" : "format of --out (default: by extension)")
        ->check(CLI::IsMember(formats));
  sub.add_option("--master", o.master, "the master module (it serves reads; default 0)")->check(CLI::Range(0, 7));
  sub.add_option("--modules", o.modules, "the modules taking part, e.g. 0-3,5 (default: all)");
  if (op == Operation::Produce) return;  // its own exit statuses
  sub.footer(
      "Exit status: 0 every module taking part passed, 1 some module failed or the operation did not complete "
      "(or --out could not be written), 2 usage or set-up error (nothing was done on a device), 3 aborted "
      "(Ctrl+C, SIGTERM) or timed out.");
}

int RunDeviceOperation(Operation op, const DeviceOptions& o) {
  SetUpProgram();
  const GlobalOptions& globals = Globals();
  // The load dialog takes --format; everything else as the group filled it.
  DialogFiller filler = [&o, op](platform::ModalDialog& dialog) {
    if (!TakesFile(op) || o.format.empty() || dialog.id() != LoadFileDialogModel::kId) return;
    if (const fileio::FormatEntry* e = fileio::FindFormat(o.format))
      static_cast<LoadFileDialogModel&>(dialog).format = e->index;
  };
  ModuleReport report(globals.json, std::cout);
  LineObserver observe = [&report](int, std::string_view text) { report.Observe(text); };
  std::unique_ptr<ShellUi> ui;
  if (globals.json) {
    auto json = std::make_unique<JsonUi>(engine::UserFolder(), std::cout, filler);
    json->observer = observe;
    json->openFile = o.file.empty() ? std::string() : fs::absolute(o.file).string();
    ui = std::move(json);
  } else {
    auto text = std::make_unique<TextUi>(engine::UserFolder(), std::cout, isatty(STDOUT_FILENO) != 0, filler);
    text->observer = observe;
    text->openFile = o.file.empty() ? std::string() : fs::absolute(o.file).string();
    ui = std::move(text);
  }
  platform::ScopedUi installed(*ui);
  // Whatever ends the run (a second Ctrl+C or SIGTERM, a crash), the lines
  // logged so far reach the log file; then Ctrl+C and SIGTERM stop the
  // operation first.
  ui->Log().GuardAgainstLoss();
  InstallAbortHandler();

  // Usage and set-up errors go to standard error, so that standard output
  // stays the operation's log (or only JSON); what the engine logged on the
  // way is said there too.
  auto setupError = [&](const std::string& text) {
    std::cerr << "vx8: " << text << '\n';
    return kExitSetup;
  };

  const std::string& projectFile = globals.project;
  if (projectFile.empty() && o.device.empty()) return setupError("--device is required (or --project)");
  // Production of a tested memory takes no data file (it tests the parts):
  // that is known once the device's group exists.
  if (projectFile.empty() && TakesFile(op) && op != Operation::Produce && o.file.empty())
    return setupError("--file is required (or --project)");
  std::uint8_t active = 0xFF;
  if (!o.modules.empty()) {
    std::string error;
    const auto mask = ParseModuleList(o.modules, error);
    if (!mask) return setupError(error);
    active = *mask;
  }
  const int wantedMaster = o.master < 0 ? 0 : o.master;
  if (!o.modules.empty() || o.master >= 0)
    if (!((active >> wantedMaster) & 1))
      return setupError("the master module " + std::to_string(wantedMaster) + " is not among --modules " + o.modules);

  std::optional<DeviceSelection> device;
  std::string error;
  if (projectFile.empty()) {
    DeviceRows rows;
    if (!rows.Load(engine::InProgramFolder(kMainListName), error)) return setupError(error);
    device = rows.Find(o.device, error);
    if (!device) return setupError(error);
  }

  std::unique_ptr<shell::ProgrammerSession> session =
      shell::OpenSession(globals.connection, engine::UserFolder(), false, error);
  if (!session) return setupError("cannot build the virtual programmer: " + error);
  if (session->Connect() != 6) {
    LogMessage(3, "Power on Vextor-8GX and check parallel port interface !");
    return setupError("no programmer answers");
  }

  RegisterBuiltGroupClasses();
  // The group goes with the session: closed and deleted before the driver.
  struct GroupGuard {
    ~GroupGuard() { DestroyCurrentGroup(); }
  } groupGuard;
  if (!projectFile.empty()) {
    // The project's whole environment, as the window's Load Project gives it.
    const int connection = g_SystemState.ConnectionState;
    if (!LoadEnvironment(fs::absolute(projectFile)) || !g_CurrentGroup)
      return setupError("cannot use the project " + projectFile);
    g_SystemState.ConnectionState = connection;
    device = g_CurrentGroup->Device();
    if (!o.device.empty()) {
      DeviceRows rows;
      const std::optional<DeviceSelection> named =
          rows.Load(engine::InProgramFolder(kMainListName), error) ? rows.Find(o.device, error) : std::nullopt;
      if (!named || named->vendor != device->vendor || named->device != device->device)
        return setupError("--device " + o.device + " is not the project's device " + DeviceRows::FullName(*device));
    }
    LogMessage(1, "Project %s: %s", projectFile.c_str(), DeviceRows::FullName(*device).c_str());
  } else if (!CreateGroup(*device) || !g_CurrentGroup) {
    // The factory reports a missing or wrong family file itself; a code
    // without a built class it passes over in silence.
    const fs::path family = engine::InProgramFolder(std::string(FamilyBaseName(device->groupCode)) + ".rez");
    if (ReadFamilyVersion(family))
      LogMessage(5, "No operation group for %s (group code %u)", DeviceRows::FullName(*device).c_str(),
                 static_cast<unsigned>(device->groupCode));
    return setupError("no operation group for " + DeviceRows::FullName(*device));
  }
  if (dynamic_cast<TPofGroup*>(g_CurrentGroup) && !o.format.empty())
    return setupError("--format does not apply to a logic device: its files are JEDEC or POF, told apart by their "
                      "contents (and --out by its name: .jed for JEDEC)");
  auto* tested = dynamic_cast<TNewMemTestGroup*>(g_CurrentGroup);
  if (op == Operation::Produce && !tested && projectFile.empty() && o.file.empty())
    return setupError("--file is required (or --project)");
  // A tested memory's production cycle is its test.
  const std::uint32_t capability = op == Operation::Produce && tested ? CapabilityOf(Operation::Test) : CapabilityOf(op);
  if (!(g_CurrentGroup->Capabilities() & capability))
    return setupError(DeviceRows::FullName(*device) + " does not offer " + OperationName(op) +
                      " (vx8 info lists what it offers)");
  // What the Module Options dialog sets (or the project kept); the module
  // scan before the operation limits it to the modules present, as in the
  // window.
  if (!tested && (o.loops > 0 || o.unstableLoops >= 0))
    return setupError(DeviceRows::FullName(*device) + " is no tested memory: --loops and --unstable-loops do not apply");
  if (auto* test = tested; test && (op == Operation::Test || op == Operation::Produce)) {
    const std::uint32_t loops = o.loops > 0 ? static_cast<std::uint32_t>(o.loops) : test->TestLoops();
    const std::uint32_t unstable = o.unstableLoops >= 0 ? static_cast<std::uint32_t>(o.unstableLoops) : test->UnstableLoops();
    if (unstable > loops) return setupError("Unstable Loop must less than Test Loop!");
    test->SetLoops(loops, unstable);
  }
  if (projectFile.empty() || o.master >= 0) g_MasterModule = static_cast<std::uint16_t>(wantedMaster);
  if (projectFile.empty() || !o.modules.empty()) g_ActiveModules = active;

  // A file loads by name with its format detected; --format goes through
  // the load dialogs, filled from the command line, as the window's Load
  // File does.
  // An empty file (a build that wrote nothing) would load as nothing and
  // leave a blank buffer to program: a script's mistake, refused.
  if (TakesFile(op) && !o.file.empty()) {
    std::error_code ec;
    if (fs::is_regular_file(o.file, ec) && fs::file_size(o.file, ec) == 0 && !ec)
      return setupError(o.file + " is empty: there is no data to load");
  }
  if (TakesFile(op) && !o.file.empty() &&
      !g_CurrentGroup->LoadFile(o.format.empty() ? 1 : 0, fs::absolute(o.file).string())) {
    LogMessage(5, "Cannot load %s", o.file.c_str());
    return setupError("cannot load " + o.file);
  }
  if (!o.keyFile.empty()) {
    auto* enc = dynamic_cast<TEncMCUMemGroup*>(g_CurrentGroup);
    if (!enc || !enc->HasSideBuffer())
      return setupError(DeviceRows::FullName(*device) + " has no encryption array for --key-file");
    if (!enc->LoadKeyFile(fs::absolute(o.keyFile).string())) {
      LogMessage(5, "Cannot load %s", o.keyFile.c_str());
      return setupError("cannot load " + o.keyFile);
    }
  }
  if (!o.testFile.empty()) {
    auto* test = dynamic_cast<TNewMemTestGroup*>(g_CurrentGroup);
    if (!test) return setupError(DeviceRows::FullName(*device) + " has no test data buffer for --test-file");
    if (!test->LoadTestFile(fs::absolute(o.testFile).string())) {
      LogMessage(5, "Cannot load %s", o.testFile.c_str());
      return setupError("cannot load " + o.testFile);
    }
  }
  if (!o.extraFile.empty() || o.extraLoops > 0) {
    auto* extra = dynamic_cast<TExtraLoopGroup*>(g_CurrentGroup);
    if (!extra || !extra->HasExtraBuffer())
      return setupError(DeviceRows::FullName(*device) + " has no extra buffer for --extra-file or --extra-loops");
    if (o.extraLoops > 0) {
      if (static_cast<std::uint32_t>(o.extraLoops) > extra->ExtraRows())
        return setupError("--extra-loops " + std::to_string(o.extraLoops) + " is more than the " +
                          std::to_string(extra->ExtraRows()) + " rows of the extra buffer");
      extra->SetExtraLoops(static_cast<std::uint32_t>(o.extraLoops));
    }
    if (!o.extraFile.empty() && !extra->LoadExtraFile(fs::absolute(o.extraFile).string())) {
      LogMessage(5, "Cannot load %s", o.extraFile.c_str());
      return setupError("cannot load " + o.extraFile);
    }
  }
  const int requested = g_MasterModule & 7;
  if (!PrepareDeviceCommand())
    return setupError(g_SystemState.EnabledMask == 0 ? "no programming module found" : "no programmer answers");
  const int master = g_MasterModule & 7;
  if (master != requested) LogMessage(3, "Module %d is absent: Module %d is the master", requested, master);
  if (op == Operation::Produce) {
    auto* text = dynamic_cast<TextUi*>(ui.get());
    auto* json = dynamic_cast<JsonUi*>(ui.get());
    return RunProduction(o, *g_CurrentGroup, text ? text->production : json->production);
  }

  const int result = Run(op, *g_CurrentGroup);
  const OperationOutcome outcome = g_CurrentGroup->LastOutcome();
  bool aborted = outcome.aborted;
  // The operation's own results: a read-back afterwards starts a new
  // operation on the modules.
  const std::array<std::uint8_t, kModules> states = g_SystemState.ModuleState;
  const std::uint8_t present = g_SystemState.PresentMask;
  const std::uint8_t silent = g_SystemState.SilentMask;
  report.Recorded(g_ModuleFailures);
  bool outOk = true;
  // Ctrl+C or SIGTERM after the operation's end (the engine saw none) still
  // stops the run: nothing more is read or written.
  aborted = aborted || AbortRequested();
  if (!o.out.empty() && !aborted && outcome.completed) {
    bool haveData = op == Operation::Read && result != 0;
    if (op != Operation::Read) {
      // After program or verify the master module's device is read back,
      // when that module came through.
      if (states[static_cast<std::size_t>(master)] == kStateWorking) {
        LogMessage(2, "Reading back Module %d into %s", master, o.out.c_str());
        haveData = g_CurrentGroup->Read() != 0;
        aborted = g_UserAbort || g_XferTimeout.tripped || AbortRequested();
      } else {
        LogMessage(3, "Module %d failed: nothing is read back into %s", master, o.out.c_str());
      }
    }
    outOk = haveData && !aborted;
    if (auto* logic = dynamic_cast<TPofGroup*>(g_CurrentGroup); outOk && logic) {
      // A logic device's fuses go out as the window's Save writes them:
      // JEDEC for a name ending in .jed, else POF.
      outOk = logic->SaveFileByName(fs::absolute(o.out).string()) != 0;
      if (!outOk) LogMessage(5, "Cannot write %s", o.out.c_str());
    } else if (outOk) {
      const MemoryDeviceInfo mem = g_CurrentGroup->Runtime().Memory();
      const std::uint32_t bytes = mem.words * static_cast<std::uint32_t>((mem.widthBits + 7) / 8);
      // --format names --file's format where there is one, else --out's.
      outOk = WriteOut(o.out, OutputFormat(o.out, TakesFile(op) ? std::string() : o.format), bytes);
    }
    aborted = aborted || AbortRequested();
  } else if (!o.out.empty()) {
    outOk = false;
    LogMessage(3, aborted ? "The operation was stopped: nothing is written to %s"
                          : "The operation did not complete: nothing is written to %s",
               o.out.c_str());
  }
  if (auto* test = dynamic_cast<TNewMemTestGroup*>(g_CurrentGroup); test && op == Operation::Test && globals.json) {
    // The result table (the text output has it in the log).
    const memtest::ResultTable& table = test->LastResults();
    nlohmann::json rows = nlohmann::json::array();
    for (const memtest::ResultRow& r : table.rows)
      rows.push_back({{"module", r.module},
                      {"rs", r.rs},
                      {"segments", std::string(r.marks.begin(), r.marks.begin() + std::clamp(table.segments, 0, 16))},
                      {"manufacturer", r.manufacturer},
                      {"device", r.device}});
    WriteJsonLine(std::cout, {{"event", "results"}, {"segments", table.segments}, {"modules", rows}});
  }
  const ModuleCounts counts = report.Report(states, present, silent, outcome);
  int status = kExitPassed;
  if (aborted)
    status = kExitAborted;
  else if (!result || !outcome.completed || counts.failed > 0 || counts.noAnswer > 0 || counts.passed == 0 || !outOk)
    status = kExitFailed;
  report.Summary(OperationName(op), counts, outcome.completed, status);
  return status;
}

}  // namespace vx8cli
