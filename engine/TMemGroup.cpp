#include "engine/TMemGroup.h"

#include <algorithm>
#include <cstring>

#include "buffer/FileIO.h"
#include "buffer/MemEditDialogModel.h"
#include "buffer/SelectBufferModel.h"
#include "buffer/TBuffer.h"
#include "driver/CDrvBase.h"
#include "driver/DriverGlobals.h"
#include "engine/LoopProgress.h"
#include "engine/MainBuffer.h"
#include "engine/ModuleFailures.h"
#include "engine/OptionDescriptions.h"
#include "engine/OptionSheet.h"
#include "engine/SystemState.h"
#include "library/DeviceTables.h"
#include "platform/Clock.h"
#include "platform/Format.h"
#include "platform/Messages.h"
#include "runtime/ConfigSets.h"
#include "runtime/engsect.h"

namespace {

constexpr std::uint16_t kVarFailMask = 18556;
constexpr std::uint8_t kLedClose = 0xCF, kLedFailed = 0xC8;
constexpr std::uint32_t kMaxChunk = 8192;

// Watchdogs of the exchanges, in milliseconds.
constexpr std::uint32_t kReadWatch = 2000, kBlankWatch = 10000, kTransferWatch = 60000, kSectorWatch = 30000,
                        kItemWatch = 20000, kMismatchWatch = 3000;

// The family's names.
constexpr const char* kFunGetId = "_FUN_GETID";
constexpr const char* kFunReadCfg = "_FUN_READCFG";
constexpr const char* kFunBlankCheckCfg = "_FUN_BLKCHKCFG";
constexpr const char* kFunVerifyCfg = "_FUN_VERIFYCFG";
constexpr const char* kFunErase = "_FUN_ERASE";
constexpr const char* kFunProtect = "_FUN_PROTECT";
constexpr const char* kFunPreUnprotect = "_FUN_PREUNPROTECT";
constexpr const char* kFunUnprotect = "_FUN_UNPROTECT";
constexpr const char* kFunUnlock = "_FUN_UNLOCK";
constexpr const char* kFunPreEditBuf = "_FUN_PREEDITBUF";
constexpr const char* kFunPostEditBuf = "_FUN_POSTEDITBUF";
constexpr const char* kFunDnldRead = "_FUN_DNLDREAD";
constexpr const char* kFunDnldBlankCheck = "_FUN_DNLDBLKCHK";
constexpr const char* kFunDnldProg = "_FUN_DNLDPROG";
constexpr const char* kFunDnldProgVer = "_FUN_DNLDPROGVER";
constexpr const char* kFunDnldVerify = "_FUN_DNLDVERIFY";
constexpr const char* kFunDnldPreErase = "_FUN_DNLDPREERASE";

constexpr std::uint8_t bit(int module) { return static_cast<std::uint8_t>(1u << module); }

std::string hex(std::uint32_t value) { return platform::formatMessage("%X", value); }

void logUserBreak(const char* text, std::uint32_t address) { LogMessage(1, "%s%sh", text, hex(address).c_str()); }

}  // namespace

// ---------------------------------------------------------------------------
// Construction

TMemGroup::TMemGroup(const DeviceSelection& device, std::unique_ptr<TFamilyRuntime> runtime)
    : TProgramableDevGroup(device, std::move(runtime)) {
  const MemoryDeviceInfo mem = Runtime().Memory();
  m_DeviceWords = mem.words;
  m_BlankValue = mem.blankValue;
  m_WordBytes = static_cast<std::uint16_t>(std::clamp((mem.widthBits + 7) / 8, 1, 4));
  m_ProgressStyle = mem.pins;
  m_SectorSize = mem.sectorSize;
  m_ConfigSectorSize = mem.configSectorSize;
  m_EditorTop = 0;
  SetParamHalf(memparams::kInsertionTime, 5);
  if (platform::Ui* ui = platform::currentUi())
    ui->setPanelText(platform::PanelText::Size,
                     platform::formatMessage("%XhX%d", m_DeviceWords, static_cast<int>(mem.widthBits)));

  // Sector tables: the registry's runs become the byte address of every
  // sector start followed by the end of the last one.
  auto expand = [](std::uint32_t id) {
    std::vector<std::uint32_t> starts;
    if (const TSectorTable* table = lookupSectorTable(id)) {
      starts.push_back(0);
      for (std::uint32_t end : expandSectorTable(*table))
        if (end != 0) starts.push_back(end);
    }
    return starts;
  };
  m_SectorTable = expand(m_SectorSize);
  m_ConfigSectorTable = expand(m_ConfigSectorSize);

  g_SystemState.ConcurrentMode = ParamHalf(memparams::kConcurrent);
  g_SystemState.AutoStart = ParamHalf(memparams::kAutoStart);

  std::uint32_t bufferCount = mem.bufferBytes ? mem.bufferBytes : m_DeviceWords * m_WordBytes;
  bufferCount = std::clamp<std::uint32_t>(bufferCount, 1, kMaxBufferSize);
  SetParamWord(memparams::kStartAddr, 0);
  SetParamWord(memparams::kEndAddr, m_DeviceWords ? m_DeviceWords - 1 : 0);
  SetParamWord(memparams::kEraseStart, 0);
  SetParamWord(memparams::kEraseEnd, m_DeviceWords ? m_DeviceWords - 1 : 0);
  SetParamWord(memparams::kBufferCount, bufferCount);
  g_MainBuffer->Resize(static_cast<int>(bufferCount));
  Runtime().SetWordBytes(m_WordBytes);
  m_FileSettings.count = bufferCount;
  m_FileSettings.clearMode = 1;
  m_Range = {0, bufferCount - 1, 2};
  SetAddressLimits(MemoryOptionDescription(), m_DeviceWords ? m_DeviceWords - 1 : 0, bufferCount, 0x40000000u);
  ShowChecksum(RecomputeChecksum());
}

TMemGroup::~TMemGroup() {
  if (g_MainBuffer && g_MainBuffer->range == &m_BufferRange) g_MainBuffer->range = nullptr;
}

void TMemGroup::Close() {
  m_SectorTable.clear();
  m_ConfigSectorTable.clear();
  TProgramableDevGroup::Close();
}

// ---------------------------------------------------------------------------
// Small helpers

std::uint32_t TMemGroup::ParamWord(std::size_t offset) {
  const auto rec = Runtime().DeviceParams();
  std::uint32_t v = 0;
  if (rec.size() >= offset + 4) std::memcpy(&v, rec.data() + offset, 4);
  return v;
}

std::uint16_t TMemGroup::ParamHalf(std::size_t offset) {
  const auto rec = Runtime().DeviceParams();
  std::uint16_t v = 0;
  if (rec.size() >= offset + 2) std::memcpy(&v, rec.data() + offset, 2);
  return v;
}

void TMemGroup::SetParamWord(std::size_t offset, std::uint32_t value) {
  const auto rec = Runtime().DeviceParams();
  if (rec.size() >= offset + 4) std::memcpy(rec.data() + offset, &value, 4);
}

void TMemGroup::SetParamHalf(std::size_t offset, std::uint16_t value) {
  const auto rec = Runtime().DeviceParams();
  if (rec.size() >= offset + 2) std::memcpy(rec.data() + offset, &value, 2);
}

SectorOptions TMemGroup::OptionsFor(SectorStep step) {
  // Bit 1 erase, 2 protect, 3 pre-unprotect, 4 unprotect, 5 unlock, in each
  // of the four option words.
  const int b = static_cast<int>(step) + 1;
  auto flag = [&](int word) { return (ParamWord(memparams::kSectorOptions + 4 * word) >> b) & 1u; };
  return {flag(0) != 0, flag(1) != 0, flag(2) != 0, static_cast<int>(flag(3))};
}

int TMemGroup::RepeatCount(SectorStep step) {
  const std::uint8_t* sys = Cell("_BUF_System");
  if (!sys) return 0;
  std::uint16_t v = 0;
  std::memcpy(&v, sys + 2 * static_cast<int>(step), 2);
  return v;
}

void TMemGroup::SetCellWord(std::string_view name, std::uint32_t value) {
  if (std::uint8_t* c = Cell(name)) std::memcpy(c, &value, 4);
}

std::uint32_t TMemGroup::CellWord(std::string_view name) {
  std::uint32_t v = 0;
  if (const std::uint8_t* c = Cell(name)) std::memcpy(&v, c, 4);
  return v;
}

bool TMemGroup::Going() { return !g_NoModuleLeft && !g_UserAbort && !g_XferTimeout.tripped; }

bool TMemGroup::RunItem(const char* function, int argument, std::uint8_t& passMask) {
  if (!Runtime().IsBound(function)) {
    LogMessage(2, "Funtion not initialed yet !");
    return false;
  }
  std::optional<std::uint8_t> reported;
  g_XferTimeout.Arm(kItemWatch);
  const bool ran = Runtime().CallFunction(function, argument, &reported);
  if (const std::uint8_t* in = Cell("_BUF_DataIn"))
    passMask = in[0];
  else
    passMask = reported.value_or(0xFF);
  return ran;
}

void TMemGroup::MarkFailed(std::uint8_t modules) {
  NoteModuleFailure(modules);
  std::array<std::uint8_t, 8> status{};
  const bool statusOk = Runtime().ReadPowerStatus(status);
  for (int i = 0; i < kModules; ++i)
    if (modules & bit(i)) g_SystemState.ModuleState[static_cast<std::size_t>(i)] = kStateFailed;
  g_SystemState.FailMask |= modules;
  g_SystemState.OkMask = static_cast<std::uint8_t>(~g_SystemState.FailMask);
  if (statusOk && modules) {
    std::uint8_t off = modules;
    if (g_SystemState.MassProductionActive && g_SystemState.ConcurrentMode)
      off &= g_SystemState.WorkHalf == 1 ? 0x0F : 0xF0;
    PowerModules(off, false);
    Runtime().ModuleControl(off, kLedFailed);
    UpdateResultLeds();
  }
  UpdateModuleFlags();
}

std::string TMemGroup::WordHex(const std::uint8_t* bytes, int count) const {
  std::string out;
  for (int i = count - 1; i >= 0; --i) out += platform::formatMessage("%02X", bytes[i]);
  return out;
}

std::uint32_t TMemGroup::ChunkBytes(std::uint64_t totalBytes, int wordBytes) {
  const std::uint64_t wb = static_cast<std::uint64_t>(std::max(wordBytes, 1));
  std::uint64_t chunk = totalBytes / 100;
  chunk -= chunk % wb;
  chunk = std::max(chunk, wb);
  const std::uint64_t cap = kMaxChunk - kMaxChunk % wb;
  return static_cast<std::uint32_t>(std::min(chunk, cap));
}

// ---------------------------------------------------------------------------
// Operations

void TMemGroup::SetOperationMode(int opCode, int resetKernel, std::uint32_t address) {
  if (resetKernel) Runtime().ResetRunState();
  // The group writes the mode cells itself (the runtime's generic form would
  // write the same three again).
  SetCellWord("_BUF_ChipSize", m_DeviceWords);
  SetCellWord("_BUF_Address", address);
  SetCellWord("_BUF_Mode", static_cast<std::uint32_t>(opCode));
  g_SystemState.CurrentOpCode = static_cast<std::uint16_t>(opCode);
}

bool TMemGroup::ClearStopsAndRequire(const char* function, const char* missingMessage, int level) {
  g_NoModuleLeft = 0;
  g_UserAbort = 0;
  if (!function || Runtime().IsBound(function)) return true;
  LogMessage(level, "%s", missingMessage);
  return false;
}

int TMemGroup::Read() {
  if (!ClearStopsAndRequire(kFunDnldRead, "Funtion DnLdRead not initialed yet !")) return 0;
  const int result = RunOperation(1, "Read", [&] {
    bool ok = true;
    if (Runtime().IsBound(kFunReadCfg) && HasConfigurationSet() && m_ConfigSectorSize > 0) {
      ok = BeginPhase("Reading Configuration .....", 10, 0) != 0;
      if (ok) ok = ReadConfig() != 0;
      EndPhase("Reading Configuration", std::nullopt);
    }
    if (ok && Going()) {
      ok = BeginPhase("Reading .....", 1, StartAddr()) != 0;
      if (ok) ok = ReadDevice() != 0;
      EndPhase("Reading", std::nullopt);
    }
    return ok;
  });
  const std::uint32_t sum = RecomputeChecksum();
  ShowChecksum(sum);
  LogMessage(2, "Read Checksum = %s ", platform::formatMessage("%08Xh", sum).c_str());
  return result;
}

int TMemGroup::BlankCheck() {
  ClearStopsAndRequire(nullptr, nullptr);
  return RunOperation(0, "Blank Check", [&] { return BlankCheckRange(StartAddr(), EndAddr()) != 0; });
}

int TMemGroup::Verify() {
  ClearStopsAndRequire(nullptr, nullptr);
  return RunOperation(4, "Verify", [&] { return VerifyDevice() != 0; });
}

int TMemGroup::Erase() {
  ClearStopsAndRequire(nullptr, nullptr);
  return RunOperation(7, "Erase", [&] {
    bool ok = EraseDevice() != 0;
    if (ok && Going() && (ParamWord(memparams::kSecondFlags) & 4)) ok = BlankCheckRange(EraseStart(), EraseEnd()) != 0;
    return ok;
  });
}

int TMemGroup::MemoryProtect() {
  ClearStopsAndRequire(nullptr, nullptr);
  return RunOperation(8, "Writing configured protection option", [&] {
    bool ok = ProtectDevice(0) != 0;
    if (ok && Going()) ok = ProtectDevice(1) != 0;
    if (ok && Going() && Runtime().IsBound(kFunVerifyCfg)) {
      ok = BeginPhase("Verifying Configuration .....", 17, StartAddr()) != 0;
      if (ok) ok = ConfigSectorOperation("Verifying Configuration", 0, kFunVerifyCfg, false, false, false, 0) != 0;
      EndPhase("Verifying Configuration", std::nullopt);
    }
    return ok;
  });
}

int TMemGroup::Program() {
  if (!RequireProgram()) return 0;
  return RunOperation(2, "Program", [&] { return ProgramPhases(); });
}

bool TMemGroup::RequireProgram() { return ClearStopsAndRequire(kFunDnldProg, "Funtion DnLdProgram not initialed yet !"); }

bool TMemGroup::UnlockedPhase(const char* message, int opCode, const char* title, const std::function<bool()>& loop) {
  bool ok = Unlock() != 0;
  if (ok && Going()) {
    ok = BeginPhase(message, opCode, StartAddr()) != 0;
    if (ok) ok = loop();
    EndPhase(title, std::nullopt);
  }
  return ok;
}

bool TMemGroup::ProgramStep(bool programFlag) {
  if (!programFlag) return true;
  auto transfer = [this](const char* title) {
    return TransferBlocks(title, ReportMode::ModuleError, TransferSource::Buffer, m_BlankValue, StartAddr(), EndAddr()) !=
           0;
  };
  bool ok = UnlockedPhase("Programming .....", 2, "Programming", [&] { return transfer("Programming"); });
  if (ok && Going() && Runtime().IsBound(kFunDnldProgVer))
    ok = UnlockedPhase("Programming and Verifying ...", 3, "Programming and Verifying",
                       [&] { return transfer("Programming and Verifying"); });
  return ok;
}

bool TMemGroup::ProgramPhases() {
  return ProgramPhases(ProgramConfigSteps(), [this](bool programFlag) { return ProgramStep(programFlag); });
}

bool TMemGroup::ProgramPhases(bool withConfig, const std::function<bool(bool)>& programStep) {
  const std::uint32_t f = ParamWord(memparams::kProgramFlags);
  const bool blankAfterErase = (ParamWord(memparams::kSecondFlags) & 4) != 0;
  bool ok = true;
  auto step = [&](bool wanted, auto&& run) {
    if (ok && wanted && Going()) ok = run();
  };
  auto configPhase = [&](const char* message, int opCode, const char* title, const char* function) {
    bool phaseOk = BeginPhase(message, opCode, StartAddr()) != 0;
    if (phaseOk) phaseOk = ConfigSectorOperation(title, 0, function, false, false, false, 0) != 0;
    EndPhase(title, std::nullopt);
    return phaseOk;
  };
  step(f & kProgErase, [&] { return EraseDevice() != 0; });
  step((f & kProgBlankCheck) || (blankAfterErase && (f & kProgErase)),
       [&] { return BlankCheckRange(StartAddr(), EndAddr()) != 0; });
  step(withConfig && (f & kProgBlankCheckConfig) && Runtime().IsBound(kFunBlankCheckCfg), [&] {
    return configPhase("Blank Checking Configuration .....", 16, "Blank Checking Configuration", kFunBlankCheckCfg);
  });
  step(true, [&] { return programStep((f & kProgProgram) != 0); });
  step(f & kProgVerify, [&] { return VerifyDevice() != 0; });
  step(f & kProgProtect, [&] { return ProtectDevice(1) != 0; });
  step(withConfig && (f & kProgVerifyConfig) && Runtime().IsBound(kFunVerifyCfg),
       [&] { return configPhase("Verifying Configuration .....", 17, "Verifying Configuration", kFunVerifyCfg); });
  step(f & kProgEraseAfter, [&] {
    bool phaseOk = EraseDevice() != 0;
    if (phaseOk && Going() && ((f & kProgBlankCheck) || blankAfterErase))
      phaseOk = BlankCheckRange(StartAddr(), EndAddr()) != 0;
    return phaseOk;
  });
  return ok;
}

int TMemGroup::Compare() {
  if (!ClearStopsAndRequire(kFunDnldProg, "Funtion DnLdProgram not initialed yet !")) return 0;
  // The program sequence without the configuration steps and without the
  // program-and-verify pass.
  bool ok = BeginOperation(2, true) != 0;
  if (ok)
    ok = RunPowered(2, [&] {
      return ProgramPhases(false, [this](bool programFlag) {
        return !programFlag || UnlockedPhase("Programming .....", 2, "Programming", [this] {
          return TransferBlocks("Programming", ReportMode::ModuleError, TransferSource::Buffer, m_BlankValue,
                                StartAddr(), EndAddr()) != 0;
        });
      });
    });
  if (ok && Going() && !g_ModuleFailed) {
    if (!Runtime().IsBound(kFunDnldRead)) {
      LogMessage(5, "Funtion DnLdRead not initialed yet !");
      ok = false;
    } else {
      // Every programmed module in turn reads as the master; the roles,
      // masks and states are put back afterwards.
      const SystemState saved = g_SystemState;
      const std::uint16_t savedMaster = g_MasterModule;
      const std::uint16_t savedActive = g_ActiveModules;
      std::array<std::uint8_t, kModules> results = saved.ModuleState;
      for (int i = 0; i < kModules && ok && !g_UserAbort; ++i) {
        if (!(saved.OkMask & saved.ProcessMask & bit(i))) continue;
        g_MasterModule = static_cast<std::uint16_t>(i);
        for (int m = 0; m < kModules; ++m) {
          std::uint8_t& role = g_SystemState.ModuleRole[static_cast<std::size_t>(m)];
          if (m == i) role = kRoleMaster;
          else if (role < kRoleNotUsed) role = kRoleActive;
        }
        bool moduleOk = BeginOperation(1, true) != 0;
        if (moduleOk) moduleOk = PowerOn() != 0;
        if (moduleOk && Going()) {
          const std::string title = platform::formatMessage("Compareing Module %d .....", i);
          moduleOk = BeginPhase(title.c_str(), 1, StartAddr()) != 0;
          if (moduleOk) moduleOk = CompareModule(title.c_str()) != 0;
          EndPhase("Compare", std::nullopt);
        }
        PowerOff();
        results[static_cast<std::size_t>(i)] = g_SystemState.ModuleState[static_cast<std::size_t>(i)];
        if (!moduleOk) ok = false;
      }
      g_MasterModule = savedMaster;
      g_ActiveModules = savedActive;
      g_SystemState = saved;
      g_SystemState.ModuleState = results;
      UpdateModuleFlags();
    }
  }
  LogMessage(1, "%s", ElapsedText(platform::ticks() - m_StartTick).c_str());
  return EndOperation("Compare", ok);
}

// ---------------------------------------------------------------------------
// Device ID

int TMemGroup::CheckDeviceId(int opCode) {
  SetCurrentPhase("Device ID Check");
  std::uint8_t* manCode = Cell("_BUF_ManCode");
  std::uint8_t* devCode = Cell("_BUF_DevCode");
  std::uint8_t* extCode = Cell("_BUF_ExtCode");
  std::uint8_t* manDev = Cell("_BUF_ManDev");
  std::uint8_t* devDev = Cell("_BUF_DevDev");
  std::uint8_t* extDev = Cell("_BUF_ExtDev");
  for (std::uint8_t* c : {extCode, manDev, devDev, extDev})
    if (c) std::memset(c, 0, 32);
  SetCellWord("_BUF_ManCode", m_Device.manufacturerCode);
  SetCellWord("_BUF_DevCode", m_Device.deviceCode);

  const std::uint32_t second = ParamWord(memparams::kSecondFlags);
  if (!(ParamWord(memparams::kDeviceFlags) & 2)) return 1;
  const bool eraseFirst = opCode == 7 || (opCode == 2 && (ParamWord(memparams::kProgramFlags) & kProgErase));
  if (eraseFirst && !(second & 1)) return 1;
  if (!Runtime().IsBound(kFunGetId)) {
    LogMessage(2, "Funtion GetID not initialed yet !");
    return 1;
  }
  const int codeBytes = std::max<int>(2, m_WordBytes);
  auto codeRead = [&](const std::uint8_t* cell, int module) {
    return cell ? WordHex(cell + 4 * module, codeBytes) : WordHex(std::array<std::uint8_t, 4>{}.data(), codeBytes);
  };
  auto runGetId = [&]() -> std::uint8_t {
    std::optional<std::uint8_t> unused;
    g_XferTimeout.Arm(kItemWatch);
    if (!Runtime().CallFunction(kFunGetId, 0, &unused)) return 0;
    std::uint8_t pass = static_cast<std::uint8_t>((manCode ? manCode[0] : 0xFF) & (devCode ? devCode[0] : 0xFF));
    if (extCode && extCode[4] == 1) pass &= extCode[0];
    return pass;
  };
  auto failingOf = [&](std::uint8_t pass) {
    return static_cast<std::uint8_t>(g_SystemState.OkMask & g_SystemState.ProcessMask & ~pass);
  };

  const devtables::IdTable* list = m_Device.idTable ? devtables::idTable(m_Device.idTable) : nullptr;
  if (!list) {
    const std::uint8_t failing = failingOf(runGetId());
    if (failing) {
      LogMessage(2, "Device ID Code unmatched !");
      const bool withExt = extCode && extCode[4] == 1;
      for (int i = 0; i < kModules; ++i) {
        if (!(failing & bit(i))) continue;
        if (withExt)
          LogMessage(1, "Module %s ManCode %s DevCode %s ExtCode %s", hex(static_cast<std::uint32_t>(i)).c_str(),
                     codeRead(manDev, i).c_str(), codeRead(devDev, i).c_str(), codeRead(extDev, i).c_str());
        else
          LogMessage(1, "Module %s ManCode %s DevCode %s", hex(static_cast<std::uint32_t>(i)).c_str(),
                     codeRead(manDev, i).c_str(), codeRead(devDev, i).c_str());
      }
      MarkFailed(failing);
    }
  } else {
    SetCellWord("_BUF_IDCnt", static_cast<std::uint32_t>(list->count()));
    for (int k = 0; k < list->count() && Going(); ++k) {
      const std::size_t idx = static_cast<std::size_t>(k);
      SetCellWord("_BUF_IDNum", static_cast<std::uint32_t>(k));
      SetCellWord("_BUF_Address", idx < list->addresses.size() ? list->addresses[idx] : 0);
      SetCellWord("_BUF_DevCode", list->values[idx]);
      if (manCode) SetCellWord("_BUF_ManCode", m_Device.manufacturerCode);
      const std::uint8_t failing = failingOf(runGetId());
      if (!failing) continue;
      LogMessage(2, "Device ID Code unmatched !");
      const char* label = idx < list->labels.size() && list->labels[idx] ? list->labels[idx] : "";
      for (int i = 0; i < kModules; ++i)
        if (failing & bit(i))
          LogMessage(1, "Module %s %s %s", hex(static_cast<std::uint32_t>(i)).c_str(), label, codeRead(devDev, i).c_str());
      MarkFailed(failing);
    }
  }
  UpdateModuleFlags();
  return 1;
}

// ---------------------------------------------------------------------------
// Phases

int TMemGroup::BlankCheckRange(std::uint32_t first, std::uint32_t last) {
  if (!Runtime().IsBound(kFunDnldBlankCheck)) {
    LogMessage(5, "Funtion DnLdBlankCheck not initialed yet !");
    return 0;
  }
  bool ok = BeginPhase("Blank Checking .....", 0, first) != 0;
  if (ok) ok = BlankCheckBlocks(first, last) != 0;
  EndPhase("Blank Checking", std::nullopt);
  return ok ? 1 : 0;
}

int TMemGroup::GetVerifyVoltages() {
  const std::uint32_t* vccVar = Runtime().Variable("_VAR_VCC");
  const int vcc = vccVar ? static_cast<int>(*vccVar) : Runtime().Vcc();
  const int mode = ParamHalf(memparams::kVerifyVoltageMode);
  auto margin = [&](double factor) { return static_cast<int>(factor * vcc + 0.5); };
  if (mode == 0) {
    m_VerifyVcc = {margin(0.95), margin(1.05)};
    return 2;
  }
  if (mode == 1) {
    m_VerifyVcc = {margin(0.90), margin(1.10)};
    return 2;
  }
  m_VerifyVcc = {vcc, vcc};
  return 1;
}

int TMemGroup::VerifyDevice() {
  if (!Runtime().IsBound(kFunDnldVerify)) {
    LogMessage(5, "Funtion DnLdVerify not initialed yet !");
    return 0;
  }
  return VerifyAtEachSupply("Verifying at %.3gV", [this](const char* title) {
    return TransferBlocks(title, ReportMode::Mismatch, TransferSource::Buffer, m_BlankValue, StartAddr(), EndAddr()) !=
           0;
  });
}

int TMemGroup::VerifyAtEachSupply(const char* titleFormat, const std::function<bool(const char* title)>& pass) {
  std::uint32_t* vccVar = Runtime().Variable("_VAR_VCC");
  const std::uint32_t savedVcc = vccVar ? *vccVar : 0;
  const int n = GetVerifyVoltages();
  bool ok = true;
  for (int k = 0; k < n && ok && Going(); ++k) {
    const int v = m_VerifyVcc[static_cast<std::size_t>(k)];
    if (vccVar) *vccVar = static_cast<std::uint32_t>(v);
    const std::string title = platform::formatMessage(titleFormat, v / 100.0);
    ok = BeginPhase(title.c_str(), 4, StartAddr()) != 0;
    if (ok) ok = pass(title.c_str());
    EndPhase(title.c_str(), std::nullopt);
  }
  if (vccVar) *vccVar = savedVcc;
  return ok ? 1 : 0;
}

int TMemGroup::EraseDevice() {
  if (!Runtime().IsBound(kFunErase)) {
    LogMessage(5, "Funtion Erase not initialed yet");
    return 0;
  }
  bool ok = true;
  if (ParamWord(memparams::kSecondFlags) & 2) ok = ProtectDevice(0) != 0;
  if (ok && Going()) ok = Unlock() != 0;
  if (!ok || !Going()) return ok ? 1 : 0;
  ok = BeginPhase("Erasing .....", 7, EraseStart()) != 0;
  if (ok && Runtime().IsBound(kFunDnldPreErase) && m_DeviceWords > 0)
    ok = TransferBlocks("PreErasing", ReportMode::ModuleError, TransferSource::Constant,
                        static_cast<std::uint8_t>(~m_BlankValue), 0, m_DeviceWords - 1) != 0;
  if (ok && Going()) {
    SetCellWord("_BUF_Address", EraseStart());
    const SectorOptions o = OptionsFor(SectorStep::Erase);
    ok = SectorOperation("Erase", RepeatCount(SectorStep::Erase), kFunErase, o.retry, o.perModule, o.firstFlag,
                         o.argument, EraseEnd()) != 0;
  }
  EndPhase("Erase", std::nullopt);
  return ok ? 1 : 0;
}

int TMemGroup::ProtectDevice(int protect) {
  if (protect) {
    if (!Runtime().IsBound(kFunProtect)) {
      LogMessage(5, "Funtion MemProt not initialed yet or sectorConfig set zero !");
      return 0;
    }
    bool ok = BeginPhase("Writing configured protection option ...", 8, StartAddr()) != 0;
    if (ok) {
      const SectorOptions o = OptionsFor(SectorStep::Protect);
      ok = ConfigSectorOperation("Writing configured protection option", RepeatCount(SectorStep::Protect), kFunProtect,
                                 o.retry, o.perModule, o.firstFlag, o.argument) != 0;
    }
    EndPhase("Writing configured protection option", std::nullopt);
    return ok ? 1 : 0;
  }
  if (!Runtime().IsBound(kFunUnprotect)) return 1;
  bool ok = BeginPhase("UnProtecting .....", 11, EraseStart()) != 0;
  if (ok && Runtime().IsBound(kFunPreUnprotect)) {
    SetCellWord("_BUF_Address", EraseStart());
    const SectorOptions o = OptionsFor(SectorStep::PreUnprotect);
    ok = SectorOperation("PreUnProtect", RepeatCount(SectorStep::PreUnprotect), kFunPreUnprotect, o.retry, o.perModule,
                         o.firstFlag, o.argument, EraseEnd()) != 0;
  }
  if (ok && !g_NoModuleLeft) {
    SetCellWord("_BUF_Address", EraseStart());
    const SectorOptions o = OptionsFor(SectorStep::Unprotect);
    ok = SectorOperation("UnProtect", RepeatCount(SectorStep::Unprotect), kFunUnprotect, o.retry, o.perModule,
                         o.firstFlag, o.argument, EraseEnd()) != 0;
  }
  EndPhase("UnProtect", std::nullopt);
  return ok ? 1 : 0;
}

int TMemGroup::Unlock() {
  if (!Runtime().IsBound(kFunUnlock)) return 1;
  bool ok = BeginPhase("UnLocking .....", 14, 0) != 0;
  if (ok) {
    SetCellWord("_BUF_Address", 0);
    const SectorOptions o = OptionsFor(SectorStep::Unlock);
    ok = SectorOperation("UnLock", RepeatCount(SectorStep::Unlock), kFunUnlock, o.retry, o.perModule, o.firstFlag,
                         o.argument, m_DeviceWords ? m_DeviceWords - 1 : 0) != 0;
  }
  EndPhase("UnLock", std::nullopt);
  return ok ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Block loops

namespace {

// The words of a block loop, checked against what the buffer and the
// device can hold.
bool rangeUsable(std::uint32_t first, std::uint32_t last) {
  if (last >= first) return true;
  LogMessage(5, "Illegal range of address setting ! Retry again !");
  return false;
}

}  // namespace

int TMemGroup::ReadBlocks(const char* title, std::uint32_t first, std::uint32_t last,
                          const std::function<bool(std::span<const std::uint8_t>, std::uint64_t)>& take) {
  if (!rangeUsable(first, last)) return 0;
  const std::uint64_t total = (static_cast<std::uint64_t>(last) - first + 1) * m_WordBytes;
  const std::uint32_t chunk = ChunkBytes(total, m_WordBytes);
  const std::uint64_t base = static_cast<std::uint64_t>(first) * m_WordBytes;
  std::vector<std::uint8_t> data(chunk);
  LoopProgress progress(title, m_ProgressStyle, static_cast<std::uint32_t>(total), chunk);
  bool ok = true;
  std::uint64_t done = 0;
  while (done < total && Going()) {
    const int n = static_cast<int>(std::min<std::uint64_t>(chunk, total - done));
    g_XferTimeout.Arm(kReadWatch);
    // The watchdog is polled once the exchange is back: one that took longer
    // than its limit is a failed transfer.
    if (!g_Driver || !g_Driver->ReadBlock(data.data(), n) || g_XferTimeout.Expired()) {
      ok = false;
      break;
    }
    if (!take(std::span<const std::uint8_t>(data.data(), static_cast<std::size_t>(n)), base + done)) {
      ok = false;
      break;
    }
    done += static_cast<std::uint64_t>(n);
    progress.Step(static_cast<std::uint32_t>(n));
  }
  const bool closed = g_Driver && g_Driver->WriteCmd(0);
  if (g_UserAbort) {
    logUserBreak("User Break Address ", first);
    return 0;
  }
  return ok && closed ? 1 : 0;
}

int TMemGroup::ReadDevice() {
  return ReadBlocks("Reading", StartAddr(), EndAddr(), [](std::span<const std::uint8_t> data, std::uint64_t at) {
    g_MainBuffer->CopyIn(data.data(), static_cast<int>(std::min<std::uint64_t>(at, kMaxBufferSize)),
                         static_cast<int>(data.size()));
    return true;
  });
}

int TMemGroup::BlankCheckBlocks(std::uint32_t first, std::uint32_t last) {
  if (!rangeUsable(first, last)) return 0;
  return CountLoop({"Blank Checking", "Blank checking", static_cast<std::uint64_t>(first) * m_WordBytes,
                    (static_cast<std::uint64_t>(last) - first + 1) * m_WordBytes, m_WordBytes, false, kBlankWatch});
}

int TMemGroup::CountLoop(const CountLoopSpec& loop) {
  const std::uint64_t total = loop.totalBytes;
  const int wordBytes = std::max(loop.wordBytes, 1);
  const std::uint32_t chunk = ChunkBytes(total, wordBytes);
  const std::uint64_t base = loop.baseByte;
  LoopProgress progress(loop.progressTitle, m_ProgressStyle, static_cast<std::uint32_t>(total), chunk);
  bool ok = true;
  std::uint64_t done = 0;
  while (done < total && Going() && ok) {
    const std::uint32_t n = static_cast<std::uint32_t>(std::min<std::uint64_t>(chunk, total - done));
    const std::uint64_t chunkStart = base + done;
    // The routine works on `words` words and answers a status; after a
    // failing word it is handed the words that are left.
    std::uint32_t words = n / static_cast<std::uint32_t>(wordBytes);
    while (words > 0 && ok) {
      const std::array<std::uint8_t, 2> count{static_cast<std::uint8_t>(words), static_cast<std::uint8_t>(words >> 8)};
      g_XferTimeout.Arm(loop.watchMs);
      std::uint8_t status = 0;
      ok = g_Driver && g_Driver->WriteBlock(count.data(), 2) && g_Driver->ReadData(&status) &&
           !g_XferTimeout.Expired();
      if (!ok || status == 0xFF) break;
      // The routine follows any status but 0xFF with the words left, also
      // when only modules already failed are missing from it.
      std::array<std::uint8_t, 2> leftBytes{};
      if (loop.leftAsBlock)
        ok = g_Driver->ReadBlock(leftBytes.data(), 2) != 0;
      else
        ok = g_Driver->ReadData(&leftBytes[0]) && g_Driver->ReadData(&leftBytes[1]);
      if (!ok) break;
      const std::uint32_t left =
          std::min<std::uint32_t>(static_cast<std::uint32_t>(leftBytes[0] | (leftBytes[1] << 8)), words - 1);
      const std::uint64_t failing = chunkStart + n - static_cast<std::uint64_t>(left + 1) * wordBytes;
      if ((status | g_SystemState.FailMask) != 0xFF)
        ReportModuleError(loop.errorTitle, status, static_cast<std::uint32_t>(failing / static_cast<std::uint64_t>(wordBytes)));
      words = g_NoModuleLeft ? 0 : left;
    }
    done += n;
    progress.Step(n);
  }
  const bool closed = g_Driver && g_Driver->WriteCmd(0);
  if (g_UserAbort) {
    logUserBreak("User Break On Buffer Address ", static_cast<std::uint32_t>(base + done));
    return 0;
  }
  return ok && closed ? 1 : 0;
}

int TMemGroup::TransferBlocks(const char* title, ReportMode reportMode, TransferSource source, std::uint8_t fill,
                              std::uint32_t first, std::uint32_t last) {
  if (!rangeUsable(first, last)) return 0;
  const int wb = m_WordBytes;
  const std::uint64_t total = (static_cast<std::uint64_t>(last) - first + 1) * static_cast<std::uint64_t>(wb);
  const std::uint32_t chunk = ChunkBytes(total, wb);
  const std::uint64_t base = static_cast<std::uint64_t>(first) * static_cast<std::uint64_t>(wb);
  std::vector<std::uint8_t> data(chunk);
  LoopProgress progress(title, m_ProgressStyle, static_cast<std::uint32_t>(total), chunk);
  bool ok = true;
  std::uint64_t done = 0;
  while (done < total && Going() && ok) {
    const std::uint32_t n = static_cast<std::uint32_t>(std::min<std::uint64_t>(chunk, total - done));
    const std::uint64_t chunkStart = base + done;
    std::fill(data.begin(), data.end(), fill);
    if (source == TransferSource::Buffer)
      g_MainBuffer->CopyOut(data.data(), static_cast<int>(std::min<std::uint64_t>(chunkStart, kMaxBufferSize)),
                            static_cast<int>(n));
    std::uint32_t offset = 0;  // bytes of the chunk already sent
    while (offset < n && ok) {
      int words = static_cast<int>((n - offset) / static_cast<std::uint32_t>(wb));
      int failed = 0;
      std::uint8_t failMask = 0xFF;
      g_XferTimeout.Arm(kTransferWatch);
      ok = g_Driver &&
           g_Driver->ProgramBlocks(data.data() + offset, static_cast<std::uint16_t>(wb), &words, &failed, &failMask,
                                   g_SystemState.FailMask) &&
           !g_XferTimeout.Expired();
      if (!ok || !failed) break;
      const std::uint32_t remaining = (n - offset) / static_cast<std::uint32_t>(wb);
      const std::uint32_t left = std::min<std::uint32_t>(static_cast<std::uint32_t>(std::max(words, 0)), remaining - 1);
      const std::uint32_t failingInChunk = n - (left + 1) * static_cast<std::uint32_t>(wb);
      const std::uint64_t bufferAddress = chunkStart + failingInChunk;
      const std::uint32_t deviceAddress = static_cast<std::uint32_t>(bufferAddress / static_cast<std::uint64_t>(wb));
      if (reportMode == ReportMode::ModuleError) {
        ReportModuleError(title, failMask, deviceAddress);
      } else {
        std::uint32_t expected = 0;
        for (int b = wb - 1; b >= 0; --b) expected = (expected << 8) | data[failingInChunk + static_cast<std::uint32_t>(b)];
        ReportMismatch(failMask, static_cast<std::uint32_t>(bufferAddress), deviceAddress, expected);
      }
      if (g_NoModuleLeft) break;
      offset = failingInChunk + static_cast<std::uint32_t>(wb);
    }
    done += n;
    progress.Step(n);
  }
  const bool closed = g_Driver && g_Driver->WriteCmd(0);
  if (g_UserAbort) {
    logUserBreak("User Break Address ", static_cast<std::uint32_t>(base + done));
    return 0;
  }
  return ok && closed ? 1 : 0;
}

int TMemGroup::CompareModule(const char* title) {
  const int wb = m_WordBytes;
  std::vector<std::uint8_t> expect;
  return ReadBlocks(title, StartAddr(), EndAddr(), [&](std::span<const std::uint8_t> data, std::uint64_t at) {
    expect.resize(data.size());
    g_MainBuffer->CopyOut(expect.data(), static_cast<int>(std::min<std::uint64_t>(at, kMaxBufferSize)),
                          static_cast<int>(data.size()));
    const auto diff = std::mismatch(data.begin(), data.end(), expect.begin());
    if (diff.first == data.end()) return true;
    const std::uint32_t offset = static_cast<std::uint32_t>(diff.first - data.begin());
    const std::uint32_t wordStart = offset - offset % static_cast<std::uint32_t>(wb);
    const std::uint64_t bufferAddress = at + wordStart;
    LogMessage(5, "Buffer Address %sh", hex(static_cast<std::uint32_t>(bufferAddress)).c_str());
    LogMessage(5, "Device Address %sh", hex(static_cast<std::uint32_t>(bufferAddress / static_cast<std::uint64_t>(wb))).c_str());
    LogMessage(5, "Expect Data %sh", WordHex(expect.data() + wordStart, wb).c_str());
    LogMessage(5, "Device Data %sh", WordHex(data.data() + wordStart, wb).c_str());
    g_ModuleFailed = 1;
    g_SystemState.ModuleState[g_MasterModule & 7] = kStateFailed;
    return false;
  });
}

// ---------------------------------------------------------------------------
// Failure reports

std::uint8_t TMemGroup::FailNewModules(std::uint8_t passMask, std::uint32_t address, const char* phase,
                                       const std::function<void(std::uint32_t module)>& line) {
  const auto failing = static_cast<std::uint8_t>(~(passMask | g_SystemState.FailMask));
  for (int i = 0; i < kModules; ++i)
    if (failing & bit(i)) line(static_cast<std::uint32_t>(i));
  if (failing) {
    NoteModuleFailure(failing, address, phase);
    MarkFailed(failing);
  }
  return failing;
}

int TMemGroup::ReportModuleError(const char* title, std::uint8_t passMask, std::uint32_t address) {
  std::uint8_t failing = 0;
  for (int i = 0; i < kModules; ++i)
    if (!(passMask & bit(i)) && !(g_SystemState.FailMask & bit(i))) failing |= bit(i);
  for (int i = 0; i < kModules; ++i)
    if (failing & bit(i))
      LogMessage(5, "%s error on Module %s Device Address %sh", title, hex(static_cast<std::uint32_t>(i)).c_str(),
                 hex(address).c_str());
  NoteModuleFailure(failing, address, title);
  MarkFailed(failing);
  return failing ? 0 : 1;
}

int TMemGroup::ReportMismatch(std::uint8_t passMask, std::uint32_t bufferAddress, std::uint32_t deviceAddress,
                              std::uint32_t expected) {
  const int wb = m_WordBytes;
  // Each module's read-back word, module after module, low byte first.
  std::vector<std::uint8_t> readBack(static_cast<std::size_t>(8 * wb), 0xFF);
  g_XferTimeout.Arm(kMismatchWatch);
  const bool got = g_Driver && g_Driver->WriteCmd(3) && g_Driver->ReadData(readBack.data()) &&
                   (8 * wb - 1 == 0 || g_Driver->ReadBlock(readBack.data() + 1, 8 * wb - 1));
  std::array<std::uint8_t, 4> expectBytes{};
  for (int b = 0; b < 4; ++b) expectBytes[static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(expected >> (8 * b));
  LogMessage(5, "Buffer Address %sh", hex(bufferAddress).c_str());
  LogMessage(5, "Device Address %sh", hex(deviceAddress).c_str());
  LogMessage(5, "Expect Data %sh", WordHex(expectBytes.data(), wb).c_str());
  std::uint8_t failing = 0;
  for (int i = 0; i < kModules; ++i) {
    if ((passMask & bit(i)) || (g_SystemState.FailMask & bit(i))) continue;
    failing |= bit(i);
    LogMessage(5, "Module %s Device Data %sh", hex(static_cast<std::uint32_t>(i)).c_str(),
               got ? WordHex(readBack.data() + i * wb, wb).c_str() : "?");
  }
  NoteModuleFailure(failing, deviceAddress);
  MarkFailed(failing);
  return failing ? 0 : 1;
}

// ---------------------------------------------------------------------------
// Sector loops and retries

int TMemGroup::SectorOperation(const char* title, int repeat, const char* function, bool retry, bool perModule,
                               bool firstFlag, int argument, std::uint32_t last) {
  if (m_SectorSize < 1) {
    LogMessage(5, "sectorNormal set zero !");
    return 1;
  }
  const std::uint32_t wb = m_WordBytes;
  std::uint32_t current = CellWord("_BUF_Address");
  // Each sector as its first word; the entry after the last is the end.
  std::vector<std::uint32_t> starts;
  if (!m_SectorTable.empty()) {
    const std::uint64_t endByte = (static_cast<std::uint64_t>(last) + 1) * wb;
    const std::uint64_t here = static_cast<std::uint64_t>(current) * wb;
    for (std::size_t k = 0; k + 1 < m_SectorTable.size(); ++k) {
      if (m_SectorTable[k + 1] <= here) continue;  // before the current address
      if (m_SectorTable[k] >= endByte) break;
      starts.push_back(static_cast<std::uint32_t>(std::max<std::uint64_t>(m_SectorTable[k], here) / wb));
    }
  } else {
    for (std::uint64_t a = current; a <= last; a += m_SectorSize) starts.push_back(static_cast<std::uint32_t>(a));
  }
  if (starts.empty()) return 1;
  const bool showProgress = !m_SectorTable.empty() || starts.size() > 1;
  std::optional<LoopProgress> progress;
  if (showProgress) progress.emplace(title, m_ProgressStyle, static_cast<std::uint32_t>(starts.size()), 1);

  bool ok = true;
  for (std::size_t k = 0; k < starts.size() && ok && Going(); ++k) {
    SetCellWord("_BUF_Address", starts[k]);
    g_XferTimeout.Arm(kSectorWatch);
    const bool first = k == 0 || !firstFlag;
    if (retry) {
      ok = (perModule ? RunWithRetryPerModule(title, repeat, function, first, argument, 1)
                      : RunWithRetry(title, repeat, function, first)) != 0;
    } else {
      std::uint8_t mask = 0xFF;
      ok = RunItem(function, argument, mask);
      if (ok && (mask | g_SystemState.FailMask) != 0xFF) ReportModuleError(title, mask, CellWord("_BUF_Address"));
    }
    SetCellWord("_BUF_Address", k + 1 < starts.size() ? starts[k + 1] : last + 1);
    if (progress) progress->Step(1);
  }
  return ok ? 1 : 0;
}

bool TMemGroup::HasConfigurationSet() { return Runtime().Memory().configurationSet != 0 && !Runtime().ConfigBlock().empty(); }

std::vector<std::uint32_t> TMemGroup::ConfigItemMasks() {
  const std::uint16_t set = Runtime().Memory().configurationSet;
  if (const TConfigSet2* s = findConfigSet2(set))
    return {s->maskValues.begin(), s->maskValues.end()};
  if (findConfigSet1(set)) return {0xFFFFFFFFu};
  return {};
}

std::uint32_t TMemGroup::ConfigSectorAddress(int index) const {
  if (!m_ConfigSectorTable.empty()) {
    const std::size_t k = std::min<std::size_t>(static_cast<std::size_t>(index), m_ConfigSectorTable.size() - 1);
    return m_ConfigSectorTable[k] / m_WordBytes;
  }
  return static_cast<std::uint32_t>(index) * m_ConfigSectorSize;
}

int TMemGroup::ConfigSectorOperation(const char* title, int repeat, const char* function, bool retry, bool perModule,
                                     bool firstFlag, int argument) {
  if (m_ConfigSectorSize < 1) {
    LogMessage(5, "sectorConfig set zero !");
    return 1;
  }
  auto runOnce = [&](bool first) {
    g_XferTimeout.Arm(kSectorWatch);
    if (retry)
      return (perModule ? RunWithRetryPerModule(title, repeat, function, first, argument, 1)
                        : RunWithRetry(title, repeat, function, first)) != 0;
    std::uint8_t mask = 0xFF;
    if (!RunItem(function, argument, mask)) return false;
    if ((mask | g_SystemState.FailMask) != 0xFF) ReportModuleError(title, mask, CellWord("_BUF_Address"));
    return true;
  };
  const std::span<std::uint8_t> block = Runtime().ConfigBlock();
  const std::vector<std::uint32_t> masks = HasConfigurationSet() ? ConfigItemMasks() : std::vector<std::uint32_t>{};
  if (masks.empty()) return runOnce(true) ? 1 : 0;

  bool ok = true;
  int item = 0;
  bool firstItem = true;
  for (std::size_t w = 0; w < masks.size() && ok && Going(); ++w) {
    std::uint32_t enabled = 0;
    if (block.size() >= 136 + 4 * (w + 1)) std::memcpy(&enabled, block.data() + 136 + 4 * w, 4);
    for (int b = 0; b < 32 && ok && Going(); ++b, ++item) {
      if (!((masks[w] >> b) & 1)) continue;
      SetCellWord("_BUF_DataOut", (enabled >> b) & 1);
      SetCellWord("_BUF_Address", ConfigSectorAddress(item));
      ok = runOnce(firstItem || !firstFlag);
      firstItem = false;
    }
  }
  return ok ? 1 : 0;
}

int TMemGroup::ReadConfig() {
  const std::span<std::uint8_t> block = Runtime().ConfigBlock();
  const std::vector<std::uint32_t> masks = HasConfigurationSet() ? ConfigItemMasks() : std::vector<std::uint32_t>{};
  if (masks.empty()) {
    if (m_ConfigSectorSize < m_DeviceWords) return 1;
    std::uint8_t unused = 0;
    return RunItem(kFunReadCfg, 0, unused) ? 1 : 0;
  }
  int item = 0;
  for (std::size_t w = 0; w < masks.size() && Going(); ++w) {
    std::uint32_t value = 0;
    for (int b = 0; b < 32 && Going(); ++b, ++item) {
      if (!((masks[w] >> b) & 1)) continue;
      SetCellWord("_BUF_Address", ConfigSectorAddress(item));
      std::uint8_t unused = 0;
      if (!RunItem(kFunReadCfg, 0, unused)) return 0;
      const std::uint8_t* in = Cell("_BUF_DataIn");
      if (in && in[0]) value |= 1u << b;
    }
    if (block.size() >= 136 + 4 * (w + 1)) std::memcpy(block.data() + 136 + 4 * w, &value, 4);
  }
  return 1;
}

int TMemGroup::RunWithRetry(const char* title, int repeat, const char* function, bool first) {
  if (first)
    for (int i = 0; i < kModules; ++i)
      m_RetryCounters[static_cast<std::size_t>(i)] =
          (g_SystemState.OkMask & bit(i)) ? static_cast<std::uint16_t>(std::max(repeat - 1, 0)) : 0;
  std::uint8_t mask = 0xFF;
  if (!RunItem(function, 0, mask)) return 0;
  if ((mask | g_SystemState.FailMask) != 0xFF) ReportModuleError(title, mask, CellWord("_BUF_Address"));
  // Each round the routine answers the modules that passed; the others are
  // tried again while their counts last. Every round either ends or spends
  // a count or fails a module, so the loop is bounded.
  for (int round = 0; round <= 8 * (repeat + 1) && Going(); ++round) {
    std::uint8_t status = 0;
    g_XferTimeout.Arm(kItemWatch);
    if (!g_Driver || !g_Driver->WriteData(0xFF) || !g_Driver->ReadData(&status)) return 0;
    if ((status | g_SystemState.FailMask) == 0xFF) return 1;
    if (!RetryFailed(title, m_RetryCounters, status, function)) return 0;
  }
  return 1;
}

int TMemGroup::RunWithRetryPerModule(const char* title, int repeat, const char* function, bool first, int argument,
                                     int items) {
  if (first)
    for (int i = 0; i < kModules; ++i)
      m_RetryCounters[static_cast<std::size_t>(i)] =
          (g_SystemState.OkMask & bit(i)) ? static_cast<std::uint16_t>(std::max(repeat - 1, 0)) : 0;
  std::uint8_t mask = 0xFF;
  if (!RunItem(function, argument, mask)) return 0;
  if ((mask | g_SystemState.FailMask) != 0xFF) ReportModuleError(title, mask, CellWord("_BUF_Address"));
  for (int k = 0; k < std::max(items, 1) && Going(); ++k) {
    for (int round = 0; round <= 8 * (repeat + 1) && Going(); ++round) {
      std::uint8_t status = 0;
      g_XferTimeout.Arm(kItemWatch);
      if (!g_Driver || !g_Driver->ReadData(&status)) return 0;
      if ((status | g_SystemState.FailMask) == 0xFF) {
        SetCellWord("_BUF_Address", CellWord("_BUF_Address") + 1);
        break;
      }
      if (!RetryFailed(title, m_RetryCounters, status, function)) return 0;
    }
  }
  return 1;
}

int TMemGroup::RetryFailed(const char* title, std::array<std::uint16_t, 8>& counters, std::uint8_t passMask,
                           const char* function) {
  std::uint8_t again = 0, spent = 0;
  for (int i = 0; i < kModules; ++i) {
    const std::uint8_t b = bit(i);
    if ((passMask & b) || !(g_SystemState.OkMask & b)) continue;
    std::uint16_t& count = counters[static_cast<std::size_t>(i)];
    if (count > 0) {
      --count;
      again |= b;
    } else {
      spent |= b;
    }
  }
  const std::uint32_t address = CellWord("_BUF_Address");
  if (spent) ReportModuleError(title, static_cast<std::uint8_t>(~spent), address);
  if (!again || !Going()) return 1;

  // Only the modules to retry take part in the second run.
  Runtime().ModuleControl(again, kLedClose);
  Runtime().WriteModuleVariable(kVarFailMask, static_cast<std::uint8_t>(~again));
  if (g_Driver) g_Driver->WriteCmd(1);
  std::uint8_t mask = 0xFF;
  const bool ran = RunItem(function, 0, mask);
  Runtime().WriteModuleVariable(kVarFailMask, g_SystemState.FailMask);
  if (g_Driver) g_Driver->WriteCmd(1);
  if (!ran) return 0;
  const std::uint8_t failedAgain = static_cast<std::uint8_t>(again & ~mask);
  if (failedAgain) ReportModuleError(title, static_cast<std::uint8_t>(~failedAgain), address);
  return 1;
}

// ---------------------------------------------------------------------------
// Buffer commands

int TMemGroup::LoadFile(int fromRecent, const std::string& path) {
  std::optional<std::uint8_t> none;
  if (Runtime().IsBound(kFunPreEditBuf)) Runtime().CallFunction(kFunPreEditBuf, 0, &none);
  const int loaded = fromRecent == 0 ? LoadFileDialog() : LoadFileByName(m_FileSettings, *g_MainBuffer, path, 0);
  if (Runtime().IsBound(kFunPostEditBuf)) {
    Runtime().CallFunction(kFunPostEditBuf, 0, &none);
    AfterBufferChange();
  }
  return loaded;
}

namespace {

void afterLoad(const FileSettings& settings, std::uint32_t sum) {
  if (platform::Ui* ui = platform::currentUi()) {
    ui->setFileText(settings.FileName());
    ui->setPanelText(platform::PanelText::File, settings.FileName());
  }
  LogMessage(2, "file Checksum = %s ", platform::formatMessage("%08Xh", sum).c_str());
}

}  // namespace

int TMemGroup::AskActiveBuffer(const char* sideCaption) {
  SelectBufferModel model(sideCaption);
  platform::Ui* ui = platform::currentUi();
  if (!ui || !ui->runDialog(model)) return -1;
  return model.selection;
}

bool TMemGroup::WriteSideBuffer(std::FILE* stream, TBuffer& buffer, int dataBits) {
  FileSettings settings;
  settings.count = static_cast<std::uint32_t>(buffer.Size());
  FileIO io(settings, buffer, (m_BlankValue & 1) != 0, dataBits);
  return stream && io.WriteBinary(stream, false);
}

bool TMemGroup::ReadSideBuffer(std::FILE* stream, TBuffer& buffer, int dataBits) {
  FileSettings settings;
  settings.count = static_cast<std::uint32_t>(buffer.Size());
  FileIO io(settings, buffer, (m_BlankValue & 1) != 0, dataBits);
  return stream && io.ReadBinary(stream, false);
}

int TMemGroup::LoadFileDialog() {
  FileIO io(m_FileSettings, *g_MainBuffer, (m_BlankValue & 1) != 0, Runtime().Memory().widthBits);
  if (!io.Load(true)) return 0;
  AfterBufferChange();
  afterLoad(m_FileSettings, RecomputeChecksum());
  return 1;
}

int TMemGroup::LoadFileByName(FileSettings& settings, TBuffer& buffer, const std::string& path, int mode) {
  settings.SetFileName(path);
  RecentFileIn io(path, settings, buffer, (m_BlankValue & 1) != 0, Runtime().Memory().widthBits);
  io.mode = mode;
  if (!io.Load(false)) return 0;
  AfterBufferChange();
  afterLoad(settings, RecomputeChecksum());
  return 1;
}

void TMemGroup::SaveFile() { SaveBufferDialog(*g_MainBuffer, m_FileSettings); }

int TMemGroup::SaveBufferDialog(TBuffer& buffer, FileSettings& settings) {
  FileIO io(settings, buffer, (m_BlankValue & 1) != 0, Runtime().Memory().widthBits);
  if (!io.Save(true)) return 0;
  if (platform::Ui* ui = platform::currentUi()) {
    ui->setFileText(settings.FileName());
    ui->setPanelText(platform::PanelText::File, settings.FileName());
  }
  AfterBufferChange();
  return 1;
}

void TMemGroup::EditBuffer() {
  if (!g_MainBuffer) return;
  std::optional<std::uint8_t> none;
  if (Runtime().IsBound(kFunPreEditBuf)) Runtime().CallFunction(kFunPreEditBuf, 0, &none);
  // The editor works on the selection record the buffer sums with; what it
  // leaves there (From/To and the sync box) becomes the group's range.
  m_BufferRange = {static_cast<int>(m_Range.start), static_cast<int>(m_Range.end), static_cast<int>(m_Range.flags)};
  g_MainBuffer->range = &m_BufferRange;
  int top = static_cast<int>(std::min<std::uint32_t>(m_EditorTop, kMaxBufferSize));
  OpenBufferEditor(top, *g_MainBuffer, (m_BlankValue & 1) != 0, true, m_BufferRange);
  m_EditorTop = static_cast<std::uint32_t>(top);
  m_Range = {static_cast<std::uint32_t>(m_BufferRange.start), static_cast<std::uint32_t>(m_BufferRange.end),
             static_cast<std::uint32_t>(m_BufferRange.flags)};
  if (Runtime().IsBound(kFunPostEditBuf)) {
    Runtime().CallFunction(kFunPostEditBuf, 0, &none);
    AfterBufferChange();
  }
}

bool TMemGroup::ValidateAddressOptions() {
  const std::uint32_t start = StartAddr(), end = EndAddr(), eraseStart = EraseStart(), eraseEnd = EraseEnd();
  const std::uint64_t wb = m_WordBytes;
  bool ok = start <= end && eraseStart <= eraseEnd;
  if (ok && !m_SectorTable.empty()) {
    auto isStart = [&](std::uint64_t byte) {
      return std::find(m_SectorTable.begin(), m_SectorTable.end(), byte) != m_SectorTable.end();
    };
    ok = isStart(eraseStart * wb) && isStart((static_cast<std::uint64_t>(eraseEnd) + 1) * wb);
  } else if (ok && m_SectorSize > 0 && m_SectorSize < kFirstSectorTableId) {
    ok = eraseStart % m_SectorSize == 0 && (static_cast<std::uint64_t>(eraseEnd) + 1) % m_SectorSize == 0;
  }
  if (!ok) ShowWarning("Illegal range of address setting ! Retry again !");
  return ok;
}

OptionDescription* TMemGroup::OptionsDescription() { return &MemoryOptionDescription(); }

OptionDescription TMemGroup::SheetDescription() {
  return WithoutMissingSteps(*OptionsDescription(), Runtime().IsBound(kFunErase), Runtime().IsBound(kFunProtect));
}

bool TMemGroup::ApplyProjectSettings(const ProjectSettings& in, bool* parametersDiffer) {
  const std::span<std::uint8_t> record = Runtime().DeviceParams();
  const std::vector<std::uint8_t> before(record.begin(), record.end());
  const FileSettings settingsBefore = m_FileSettings;
  if (!TProgramableDevGroup::ApplyProjectSettings(in, parametersDiffer)) return false;
  const OptionDescription& d = *OptionsDescription();
  const std::span<const std::uint8_t> block = record.subspan(4, std::min<std::size_t>(record.size() - 4, optblock::kSize));
  bool ok = true;
  for (int k = optfield::kStartAddress; k <= optfield::kBufferSize && ok; ++k) {
    const std::uint32_t v = optblock::NumberValue(block, k);
    const NumberFieldDesc& f = d.numbers[static_cast<std::size_t>(k)];
    ok = v <= 0x7FFFFFFFu && static_cast<std::int32_t>(v) >= f.minimum && static_cast<std::int32_t>(v) <= f.maximum;
  }
  ok = ok && StartAddr() <= EndAddr() && EraseStart() <= EraseEnd();
  if (!ok) {
    LogMessage(3, "The address options of the project lie outside the device.");
    std::copy(before.begin(), before.end(), record.begin());
    m_FileSettings = settingsBefore;
    g_SystemState.ConcurrentMode = ParamHalf(memparams::kConcurrent);
    g_SystemState.AutoStart = ParamHalf(memparams::kAutoStart);
    return false;
  }
  m_EditorTop = (StartAddr() * m_WordBytes) & ~0xFu;
  return true;
}

void TMemGroup::OperationOptions() {
  const std::span<std::uint8_t> record = Runtime().DeviceParams();
  if (record.size() < 4 + optblock::kSize) return;
  ShowOptionSheetUntil(SheetDescription(), record.subspan(4, optblock::kSize), "Device Operation Option",
                       [this] { return ValidateAddressOptions(); });
  g_SystemState.ConcurrentMode = ParamHalf(memparams::kConcurrent);
  g_SystemState.AutoStart = ParamHalf(memparams::kAutoStart);
  m_EditorTop = (StartAddr() * m_WordBytes) & ~0xFu;
}

bool TMemGroup::LoadProjectData(std::FILE* stream) {
  FileSettings settings;
  settings.count = BufferCount();
  FileIO io(settings, *g_MainBuffer, (m_BlankValue & 1) != 0, Runtime().Memory().widthBits);
  if (!stream || !io.ReadBinary(stream, false)) return false;
  const std::uint32_t sum = RecomputeChecksum();
  ShowChecksum(sum);
  if (platform::Ui* ui = platform::currentUi()) ui->markChecksumSaved();
  LogMessage(2, "file Checksum = %s ", platform::formatMessage("%08Xh", sum).c_str());
  return true;
}

bool TMemGroup::SaveProjectData(std::FILE* stream) {
  FileSettings settings;
  settings.count = BufferCount();
  FileIO io(settings, *g_MainBuffer, (m_BlankValue & 1) != 0, Runtime().Memory().widthBits);
  return stream && io.WriteBinary(stream, false);
}
