/*
 * The common side of the device operation groups: it keeps the shared main buffer and its
 * checksum, moves project settings in and out of the family runtime's device record, and drives
 * the programmer modules through the driver. BeginOperation sets each module's state from its
 * role, runs the insertion step, loads the module functions and logic and starts the modules;
 * BeginPhase and EndPhase wrap family calls with _FUN_DEVINIT and _FUN_DEVRESET. The failure
 * methods keep g_SystemState's OkMask, FailMask and module states in step. EndOperation turns
 * those states into roles, LEDs, messages, sounds and statistics.
 */
#include "engine/TProgramableDevGroup.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <vector>

#include "driver/CDrvBase.h"
#include "driver/DriverGlobals.h"
#include "engine/Folders.h"
#include "engine/MainBuffer.h"
#include "engine/MassProduction.h"
#include "engine/ModuleFailures.h"
#include "engine/OptionSheet.h"
#include "engine/ParameterSheet.h"
#include "engine/SystemState.h"
#include "platform/Clock.h"
#include "platform/Format.h"
#include "platform/Messages.h"

TProgramableDevGroup* g_CurrentGroup = nullptr;

namespace {

// Module variable numbers written with WriteModuleVariable: SelectAndStartModules sets all four,
// UpdateResultLeds rewrites the fail mask.
constexpr std::uint16_t kVarFailMask = 18556, kVarMasterIndex = 18557, kVarMasterBit = 18558, kVarHalfCode = 18559;
// Control codes for ModuleControl; EndOperation picks among passed, failed and off per module from
// its role.
constexpr std::uint8_t kLedOpen = 0xC7, kLedWorking = 0xCA, kLedClose = 0xCF, kLedShutdown = 0xD7, kLedPassed = 0xC9,
                       kLedFailed = 0xC8, kLedOff = 0xC0;
// The module logic image sent when a family brings none.
constexpr std::size_t kModuleLogicSize = 8838;
// Looked up in the program folder; LoadModuleLogic sends it only when it holds exactly
// kModuleLogicSize bytes.
constexpr const char* kModuleLogicFile = "module-logic.bin";

// Bit i is set when module i's state equals any listed state; with modules 0 and 2 working,
// maskOfStates({kStateWorking}) gives 0x05.
std::uint8_t maskOfStates(std::initializer_list<std::uint8_t> states) {
  std::uint8_t m = 0;
  for (int i = 0; i < kModules; ++i)
    for (std::uint8_t s : states)
      if (g_SystemState.ModuleState[static_cast<std::size_t>(i)] == s) m |= static_cast<std::uint8_t>(1u << i);
  return m;
}

// Counts the set bits of the same mask, so 0x05 gives 2.
int countStates(std::initializer_list<std::uint8_t> states) {
  const std::uint8_t m = maskOfStates(states);
  int n = 0;
  for (int i = 0; i < kModules; ++i) n += (m >> i) & 1;
  return n;
}

}  // namespace

// Hours wrap at 24 and the last field is hundredths: 3723450 ms gives 1 h, 62 % 60 = 2 min, 3723 %
// 60 = 3 s and 372345 % 100 = 45, so "01:02:03.45".
std::string ElapsedText(std::uint32_t ms) {
  return platform::formatMessage("%02d:%02d:%02d.%02d", static_cast<int>(ms / 3600000 % 24),
                                 static_cast<int>(ms / 60000 % 60), static_cast<int>(ms / 1000 % 60),
                                 static_cast<int>(ms / 10 % 100));
}

// Arms a 1 s transfer timeout, sends the command and reads one byte; true only when both succeed,
// and the byte's value is not checked.
bool ModuleHandshake() {
  if (!g_Driver) return false;
  g_XferTimeout.Arm(1000);
  std::uint8_t answer = 0;
  return g_Driver->WriteCmd2(0x66, 0xAA, 0x55) && g_Driver->ReadData(&answer);
}

// Open, echo and ID checks run in that order and stop at the first failure.
bool CheckConnection() {
  g_XferTimeout.Clear();
  if (!g_Driver) return false;
  return g_Driver->EnsureOpen() && g_Driver->CheckEcho() && g_Driver->CheckId();
}

// Falls back to a beep when the pass sound cannot play; with no UI nothing is heard.
void PlayPassSound() {
  platform::Ui* ui = platform::currentUi();
  if (!ui) return;
  if (!ui->playSound(platform::Sound::Pass)) ui->beep(4500, 100);
}

// Fallback is two short low beeps 60 ms apart.
void PlayFailSound() {
  platform::Ui* ui = platform::currentUi();
  if (!ui) return;
  if (ui->playSound(platform::Sound::Fail)) return;
  ui->beep(600, 80);
  platform::sleepMs(60);
  ui->beep(600, 100);
}

TProgramableDevGroup::TProgramableDevGroup(const DeviceSelection& device, std::unique_ptr<TFamilyRuntime> runtime)
    : m_Device(device), m_Runtime(std::move(runtime)) {
  // A main buffer is created only when none exists, so a buffer left by another group is reused.
  if (!g_MainBuffer) g_MainBuffer = std::make_unique<TBuffer>(kMainBufferInitialSize, kMainBufferBlockKB);
  // Configuration is available when the memory description names a configuration set or the
  // runtime has a non-empty configuration block; Configure and HasConfiguration read this flag.
  g_SystemState.ConfigAvailable = m_Runtime->Memory().configurationSet != 0 || !m_Runtime->ConfigBlock().empty();
  // The log pane starts empty for the new device; what it held goes to the file.
  if (platform::Ui* ui = platform::currentUi()) ui->flushLog();
  LogMessage(2, "%s %s", m_Device.device.c_str(), m_Device.vendor.c_str());
}

// Dropping the shared buffer lets the next group's constructor start with a fresh one.
TProgramableDevGroup::~TProgramableDevGroup() { g_MainBuffer.reset(); }

// The buffer keeps a pointer to m_BufferRange, a member of this group, so the sum covers only
// m_Range; 0 when no buffer exists.
std::uint32_t TProgramableDevGroup::RecomputeChecksum() {
  if (!g_MainBuffer) return 0;
  m_BufferRange = {static_cast<int>(m_Range.start), static_cast<int>(m_Range.end), static_cast<int>(m_Range.flags)};
  g_MainBuffer->range = &m_BufferRange;
  return g_MainBuffer->SumSelection();
}

void TProgramableDevGroup::ShowChecksum(std::uint32_t sum) {
  if (platform::Ui* ui = platform::currentUi()) {
    ui->showChecksum(sum);
    ui->setPanelText(platform::PanelText::Checksum, platform::formatMessage("%08Xh", sum));
  }
}

// After shown, the new checksum is marked as the saved one.
void TProgramableDevGroup::AfterBufferChange() {
  ShowChecksum(RecomputeChecksum());
  if (platform::Ui* ui = platform::currentUi()) ui->markChecksumSaved();
}

namespace {

constexpr std::size_t kParamsOffset = 4;     // the operation-parameter block in the device record
// Only this leading part of the parameter block must equal the current record for
// ApplyProjectSettings to accept a project.
constexpr std::size_t kAlgorithmBytes = 136;  // the part a project must match
// Offsets into the whole device record; TPofGroup overrides ConcurrentOffset and
// ApplyProjectSettings for its own offsets.
constexpr std::size_t kConcurrentOffset = 400, kAutoStartOffset = 402;
constexpr std::size_t kDeviceFlagsOffset = 140;  // bit 0: the device asks for the insertion test

// Little-endian; bytes 01 02 03 04 give 0x04030201, and an offset whose four bytes do not fit
// reads as 0.
std::uint32_t readU32(std::span<const std::uint8_t> p, std::size_t off) {
  return off + 4 <= p.size() ? static_cast<std::uint32_t>(p[off] | (p[off + 1] << 8) | (p[off + 2] << 16) |
                                                          (static_cast<std::uint32_t>(p[off + 3]) << 24))
                             : 0;
}
// Same for two bytes, 0 when they do not fit.
int readU16(std::span<const std::uint8_t> p, std::size_t off) {
  return off + 2 <= p.size() ? p[off] | (p[off + 1] << 8) : 0;
}

}  // namespace

// The selection's own capability word wins when non-zero; otherwise the record's first word, or 0
// for a record under four bytes.
std::uint32_t TProgramableDevGroup::Capabilities() const {
  if (m_Device.capabilities) return m_Device.capabilities;
  const std::span<std::uint8_t> params = m_Runtime->DeviceParams();
  return params.size() >= 4 ? readU32(params, 0) : 0;
}

bool TProgramableDevGroup::HasConfiguration() const { return g_SystemState.ConfigAvailable != 0; }

void TProgramableDevGroup::Configure() {
  if (!g_SystemState.ConfigAvailable) return;
  std::optional<std::uint8_t> none;
  if (m_Runtime->IsBound("_FUN_PRECONFIG")) m_Runtime->CallFunction("_FUN_PRECONFIG", 0, &none);
  // The configuration set's own sheet (on its pages when it has a page
  // list), else the group's options sheet titled "Configuration", both
  // over the configuration block.
  const std::span<std::uint8_t> block = m_Runtime->ConfigBlock();
  const OptionDescription* description = m_Runtime->ConfigDescription();
  if (!description) description = OptionsDescription();
  // Refused when the block is shorter than an option block or neither the configuration set nor
  // the group gives a description.
  if (block.size() < optblock::kSize || !description)
    LogMessage(3, "The configuration of this device cannot be edited: its configuration set has no description");
  else if (!m_Runtime->ConfigPageList().empty())
    ShowConfigurationSheet(m_Runtime->ConfigPageList(), *description, block);
  else
    ShowOptionSheet(*description, block, "Configuration");
  // The checksum is shown anew only after _FUN_POSTCONFIG runs; without that function the
  // displayed checksum is left as it was.
  if (m_Runtime->IsBound("_FUN_POSTCONFIG")) {
    m_Runtime->CallFunction("_FUN_POSTCONFIG", 0, &none);
    AfterBufferChange();
  }
}

void TProgramableDevGroup::ProgrammingParameters() {
  // The panel voltages are redrawn only when ShowParameterSheet returns true.
  if (ShowParameterSheet(*m_Runtime)) ShowPanelVoltages();
}

std::pair<int, int> TProgramableDevGroup::PanelVoltages() const {
  const std::uint32_t* vcc = m_Runtime->Variable("_VAR_VCC");
  const std::uint32_t* vpp = m_Runtime->Variable("_VAR_VPP");
  // An unbound variable shows as -1.
  int shownVpp = vpp ? static_cast<int>(*vpp) : -1;
  // A family that drives VPP from the "VPP" voltage of Programming
  // Parameters binds a count holding its default as "_VAR_VPP" (the
  // voltage's own variable holds the DAC code): the panel shows the voltage
  // the operator set, not the default.
  if (vpp) {
    const std::vector<std::string> names = m_Runtime->VariableNames();
    for (const ParameterEntry& e : m_Runtime->ParameterEntries()) {
      const std::size_t n = static_cast<std::size_t>(e.index);
      // When several entries match, the last one's stored value is shown.
      if (e.kind == 0 && e.guard == 1 && n < names.size() && names[n] == "VPP") shownVpp = static_cast<int>(e.stored);
    }
  }
  return {vcc ? static_cast<int>(*vcc) : -1, shownVpp};
}

void TProgramableDevGroup::ShowPanelVoltages() {
  platform::Ui* ui = platform::currentUi();
  if (!ui) return;
  const auto [vcc, vpp] = PanelVoltages();
  ui->setPanelVoltages(vcc, vpp);
  ui->refreshPanel();
}

void TProgramableDevGroup::GetProjectSettings(ProjectSettings& out) {
  const std::span<std::uint8_t> record = m_Runtime->DeviceParams();
  out.params.fill(0);
  // A record too short for the block leaves params all zero instead of copying part of it.
  if (record.size() >= kParamsOffset + out.params.size())
    std::copy_n(record.begin() + kParamsOffset, out.params.size(), out.params.begin());
  const std::span<std::uint8_t> config = m_Runtime->ConfigBlock();
  out.hasParams2 = !config.empty();
  out.params2.fill(0);
  // A configuration block longer than params2 is cut; a shorter one leaves the rest zero.
  std::copy_n(config.begin(), std::min(config.size(), out.params2.size()), out.params2.begin());
  out.settings = m_FileSettings;
  out.variables = m_Runtime->ParameterRecords();
}

bool TProgramableDevGroup::ApplyProjectSettings(const ProjectSettings& in, bool* parametersDiffer) {
  const std::span<std::uint8_t> record = m_Runtime->DeviceParams();
  // Every check comes before any write: a short record, a different leading algorithm part, or a
  // different leading configuration part rejects the project and changes nothing.
  if (record.size() < kParamsOffset + in.params.size()) return false;
  const std::span<std::uint8_t> block = record.subspan(kParamsOffset, in.params.size());
  if (!std::equal(in.params.begin(), in.params.begin() + kAlgorithmBytes, block.begin())) return false;
  const std::span<std::uint8_t> config = m_Runtime->ConfigBlock();
  const std::size_t configBytes = std::min(config.size(), in.params2.size());
  if (!config.empty() &&
      !std::equal(in.params2.begin(), in.params2.begin() + std::min(configBytes, kAlgorithmBytes), config.begin()))
    return false;
  // The whole block is taken, including operator choices past the algorithm bytes.
  std::copy(in.params.begin(), in.params.end(), block.begin());
  std::copy_n(in.params2.begin(), configBytes, config.begin());
  m_FileSettings = in.settings;
  // The mass-production words are read back from the record just written, so they follow the
  // project.
  g_SystemState.ConcurrentMode = readU16(record, kConcurrentOffset);
  g_SystemState.AutoStart = readU16(record, kAutoStartOffset);
  // The parameter records: the value the operator gave each entry, taken
  // where the entry is still of the same kind and slot.
  const std::vector<ParameterEntry> entries = m_Runtime->ParameterEntries();
  const std::vector<std::array<std::uint8_t, 20>> defaults = m_Runtime->ParameterRecords();
  for (const ParameterEntry& e : entries) {
    const std::size_t n = static_cast<std::size_t>(e.index);
    if (n >= in.variables.size() || n >= defaults.size()) continue;
    const std::array<std::uint8_t, 20>& r = in.variables[n];
    const std::array<std::uint8_t, 20>& now = defaults[n];
    // A record is used only when its first two 16-bit words match the current default, that is,
    // the entry is still of the same kind and slot.
    if (readU16(r, 0) != readU16(now, 0) || readU16(r, 2) != readU16(now, 2)) continue;
    // The stored value sits by kind: kind 0 at byte 8, kind 1 at byte 6, every other kind as 32
    // bits at byte 12.
    const std::uint32_t stored = e.kind == 0 ? static_cast<std::uint32_t>(readU16(r, 8))
                                 : e.kind == 1 ? static_cast<std::uint32_t>(readU16(r, 6))
                                               : readU32(r, 12);
    if (stored == e.stored) continue;
    // parametersDiffer is only ever set to true here, and only when the runtime accepts the new
    // value; the caller must start it false.
    if (m_Runtime->SetParameterStored(e.index, stored) && parametersDiffer) *parametersDiffer = true;
  }
  return true;
}

void TProgramableDevGroup::SetConcurrentMode(bool concurrent) {
  const std::span<std::uint8_t> record = m_Runtime->DeviceParams();
  const std::size_t at = ConcurrentOffset();
  // Written as a little-endian 16-bit 0 or 1 only when the record reaches that offset; the system
  // state is set either way.
  if (record.size() >= at + 2) {
    record[at] = concurrent ? 1 : 0;
    record[at + 1] = 0;
  }
  g_SystemState.ConcurrentMode = concurrent ? 1 : 0;
}

void TProgramableDevGroup::Close() {}

std::uint8_t TProgramableDevGroup::HalfCode() const {
  // Only a running concurrent mass production works on one half.
  if (!g_SystemState.ConcurrentMode || !g_SystemState.MassProductionActive) return 15;
  return g_SystemState.WorkHalf == 1 ? 8 : 12;
}

bool TProgramableDevGroup::SelectModules(std::uint8_t selector) {
  // The half code is ORed into the selector, so 0x20 on half 1 sends 0x28.
  return g_Driver && g_Driver->WriteCmd3(0x38, 0xAA, 0x55, selector | HalfCode());
}

bool TProgramableDevGroup::PowerModules(std::uint8_t mask, bool on) {
  if (!g_Driver) return false;
  // Stops at the first failed write; modules after it are left as they were.
  for (int i = 0; i < kModules; ++i)
    if ((mask >> i) & 1)
      if (!g_Driver->WriteCmd2(0x1F, i, on ? 0x80 : 0)) return false;
  return true;
}

bool TProgramableDevGroup::LoadModuleLogic(bool withModuleLogic) {
  std::optional<std::uint8_t> none;
  // A family-bound function replaces the built-in image: _FUN_XC5204Data when module logic is
  // asked for, _FUN_SECXC5204Data when not; with neither bound the file is used in both cases.
  if (withModuleLogic && m_Runtime->IsBound("_FUN_XC5204Data")) return m_Runtime->CallFunction("_FUN_XC5204Data", 0x10, &none);
  if (!withModuleLogic && m_Runtime->IsBound("_FUN_SECXC5204Data"))
    return m_Runtime->CallFunction("_FUN_SECXC5204Data", 0x10, &none);
  // The built-in image is data shipped beside the library; a missing or cut
  // file must not reach the modules as a wrong image.
  const std::filesystem::path path = engine::InProgramFolder(kModuleLogicFile);
  std::ifstream file(path, std::ios::binary);
  // A file that cannot be opened reads as empty and fails the size check below.
  const std::vector<std::uint8_t> image{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  if (image.size() != kModuleLogicSize) {
    LogMessage(5, "Module logic image %s missing or damaged !", path.string().c_str());
    return false;
  }
  return g_Driver && g_Driver->WriteCmd3(0x38, 0xAA, 0x55, 0x10) &&
         g_Driver->WriteBlock(image.data(), static_cast<int>(image.size()));
}

std::uint8_t TProgramableDevGroup::StartLevel() const {
  const int vcc = m_Runtime->Vcc();
  // Vcc below 221 gives 0x50, below 281 0x60, below 401 0x80, else 0xA0; Vcc 250 gives 0x60.
  return vcc < 221 ? 0x50 : vcc < 281 ? 0x60 : vcc < 401 ? 0x80 : 0xA0;
}

bool TProgramableDevGroup::StartModules() {
  // The start command gets a 2 s transfer timeout.
  g_XferTimeout.Arm(2000);
  return g_Driver && g_Driver->WriteCmd1(0x15, HalfCode() | StartLevel());
}

bool TProgramableDevGroup::StopModules() {
  const std::uint8_t working = g_SystemState.ProcessMask;
  // Modules are powered on for the stop command, and the final power-off runs even when the
  // earlier steps failed.
  bool ok = PowerModules(working, true);
  ok = ok && g_Driver->WriteCmd2(0x1E, HalfCode() | 0x20, 0x40);
  return PowerModules(working, false) && ok;
}

// The second argument is ignored here.
void TProgramableDevGroup::SetOperationMode(int opCode, int, std::uint32_t address) {
  g_SystemState.CurrentOpCode = static_cast<std::uint16_t>(opCode);
  m_Runtime->SetOperationMode(opCode, address);
}

int TProgramableDevGroup::BeginOperation(int opCode, bool withModuleLogic) {
  m_StartTick = platform::ticks();
  g_XferTimeout.Clear();
  g_UserAbort = 0;
  g_ModuleFailed = 0;
  g_NoModuleLeft = 0;
  SetOperationMode(opCode, 1, 0);
  for (int i = 0; i < kModules; ++i) {
    const std::uint8_t role = g_SystemState.ModuleRole[static_cast<std::size_t>(i)];
    std::uint8_t& state = g_SystemState.ModuleState[static_cast<std::size_t>(i)];
    // Roles 0–3 always work, roles 4–7 stay idle for op code 1 and work otherwise, higher roles
    // are not used.
    if (role < 4) state = kStateWorking;
    else if (role < 8) state = opCode == 1 ? kStateIdle : kStateWorking;
    else state = kStateNotUsed;
  }
  g_SystemState.ProcessMask = maskOfStates({kStateWorking});
  ClearModuleFailures();
  int insertion = 1;
  // A running mass production outside loop mode waits for devices; otherwise the insertion test
  // runs only when bit 0 of the device flags is set.
  if (g_SystemState.MassProductionActive && !g_SystemState.LoopMode) {
    insertion = WaitForDevices();
  } else {
    const std::span<std::uint8_t> params = m_Runtime->DeviceParams();
    if (readU32(params, kDeviceFlagsOffset) & 1)
      insertion = InsertionTest("Insertion Test Report", 0, 0, maskOfStates({kStateWorking}), true);
  }
  SetCurrentPhase("Begin");
  // OkMask is taken after the insertion step; FailMask is its complement, so unused modules
  // already count as failed and ReportFailures skips them.
  g_SystemState.OkMask = maskOfStates({kStateWorking});
  g_SystemState.FailMask = static_cast<std::uint8_t>(~g_SystemState.OkMask);
  // A failed insertion step or an abort returns that result before any module logic is loaded.
  if (!insertion || g_UserAbort) return insertion;

  // Module functions go first; when they fail the logic image is not sent, and m_LogicLoadFailed
  // keeps which way the start ended.
  m_LogicLoadFailed = !m_Runtime->DownloadModuleFunctions() || !LoadModuleLogic(withModuleLogic);
  if (m_LogicLoadFailed) return 0;
  return SelectAndStartModules() ? 1 : 0;
}

bool TProgramableDevGroup::SelectAndStartModules() {
  const std::uint8_t half = HalfCode();
  // Only the low three bits name the master: module 5 gives master bit 0x20.
  const std::uint8_t master = static_cast<std::uint8_t>(g_MasterModule & 7);
  g_SystemState.MasterIndex = master;
  // Each step runs only when all before it succeeded, so a failure leaves the modules unstarted.
  bool ok = SelectModules(0x20);
  ok = ok && m_Runtime->WriteModuleVariable(kVarFailMask, g_SystemState.FailMask);
  ok = ok && m_Runtime->WriteModuleVariable(kVarMasterIndex, master);
  ok = ok && m_Runtime->WriteModuleVariable(kVarMasterBit, static_cast<std::uint8_t>(1u << master));
  ok = ok && m_Runtime->WriteModuleVariable(kVarHalfCode, half);
  ok = ok && m_Runtime->ModuleControl(0xFF, kLedOpen);
  ok = ok && m_Runtime->ModuleControl(maskOfStates({kStateWorking, kStateIdle, kStateNoDevice, kStateNotUsed}), kLedWorking);
  ok = ok && m_Runtime->ModuleControl(0xFF, kLedClose);
  ok = ok && PowerModules(g_SystemState.OkMask, true);
  ok = ok && m_Runtime->ModuleControl(g_SystemState.OkMask, kLedOpen);
  ok = ok && StartModules();
  return ok;
}

int TProgramableDevGroup::BeginPhase(const char* message, int opCode, std::uint32_t address) {
  LogMessage(2, "%s", message);
  SetCurrentPhase(message);
  SetOperationMode(opCode, 0, address);
  // A failed handshake returns 0 without calling _FUN_DEVINIT.
  if (!ModuleHandshake()) return 0;
  std::optional<std::uint8_t> none;
  return m_Runtime->CallFunction("_FUN_DEVINIT", opCode, &none) ? 1 : 0;
}

// The result follows _FUN_DEVRESET alone; failures are reported only for a given pass mask other
// than 0xFF, and the over-current check runs either way.
int TProgramableDevGroup::EndPhase(const char* name, std::optional<std::uint8_t> passMask) {
  std::optional<std::uint8_t> none;
  const bool ok = m_Runtime->CallFunction("_FUN_DEVRESET", 0, &none);
  if (passMask && *passMask != 0xFF) ReportFailures(name, *passMask);
  CheckOverCurrent(5);
  UpdateModuleFlags();
  return ok ? 1 : 0;
}

// A module newly fails when its pass bit is clear and it is not already failed: pass mask 0xFD
// with FailMask 0x80 fails module 1, giving FailMask 0x82 and OkMask 0x7D.
bool TProgramableDevGroup::ReportFailures(const char* name, std::uint8_t passMask) {
  std::array<std::uint8_t, 8> status{};
  const bool statusOk = m_Runtime->ReadPowerStatus(status);
  std::uint8_t failed = 0;
  for (int i = 0; i < kModules; ++i) {
    const std::uint8_t bit = static_cast<std::uint8_t>(1u << i);
    if ((passMask & bit) || (g_SystemState.FailMask & bit)) continue;
    LogMessage(5, "%s error on Module %X", name, i);
    NoteModuleFailure(bit, std::nullopt, name);
    g_SystemState.ModuleState[static_cast<std::size_t>(i)] = kStateFailed;
    g_SystemState.FailMask |= bit;
    failed |= bit;
  }
  g_SystemState.OkMask = static_cast<std::uint8_t>(~g_SystemState.FailMask);
  // When the power status cannot be read, the masks and states are already updated but no module
  // is powered off and no LED changes.
  if (!statusOk) return false;
  if (g_SystemState.MassProductionActive && g_SystemState.ConcurrentMode)
    failed &= g_SystemState.WorkHalf == 1 ? 0x0F : 0xF0;
  PowerModules(failed, false);
  m_Runtime->ModuleControl(failed, kLedFailed);
  UpdateResultLeds();
  return true;
}

void TProgramableDevGroup::CheckOverCurrent(int level) {
  std::array<std::uint8_t, 8> status{};
  if (!m_Runtime->ReadPowerStatus(status)) return;
  bool any = false;
  for (int i = 0; i < kModules; ++i) {
    const std::uint8_t bit = static_cast<std::uint8_t>(1u << i);
    // A module still in OkMask whose status byte lacks bit 0x20 is taken as over-current.
    if (!(g_SystemState.OkMask & bit) || (status[static_cast<std::size_t>(i)] & 0x20)) continue;
    g_SystemState.OkMask &= static_cast<std::uint8_t>(~bit);
    g_SystemState.FailMask |= bit;
    g_SystemState.ModuleState[static_cast<std::size_t>(i)] = kStateOverCurrent;
    NoteModuleFailure(bit, std::nullopt, "OverCurrent");
    LogMessage(level, "OverCurrent Detected on Module %x", i);
    any = true;
  }
  if (any) UpdateResultLeds();
}

void TProgramableDevGroup::UpdateResultLeds() {
  m_Runtime->ModuleControl(g_SystemState.FailMask, kLedFailed);
  m_Runtime->ModuleControl(g_SystemState.OkMask, kLedWorking);
  m_Runtime->WriteModuleVariable(kVarFailMask, g_SystemState.FailMask);
  // After the LEDs and fail mask, command 1 and a 1 ms pause follow.
  if (g_Driver) g_Driver->WriteCmd(1);
  platform::sleepMs(1);
}

int TProgramableDevGroup::PowerOn() {
  SetCurrentPhase("Power On");
  std::optional<std::uint8_t> none;
  // The handshake runs only after _FUN_POWERON succeeds.
  return m_Runtime->CallFunction("_FUN_POWERON", 0, &none) && ModuleHandshake() ? 1 : 0;
}

int TProgramableDevGroup::PowerOff() {
  std::optional<std::uint8_t> none;
  const bool ok = m_Runtime->CallFunction("_FUN_POWEROFF", 0, &none);
  // The module flags are updated whether or not _FUN_POWEROFF succeeded.
  UpdateModuleFlags();
  return ok ? 1 : 0;
}

int TProgramableDevGroup::EndOperation(const char* name, bool ok) {
  // Failures the family code found itself (its over-current check, its
  // pass masks) are named here when nothing named them before.
  for (int i = 0; i < kModules; ++i) {
    const std::uint8_t s = g_SystemState.ModuleState[static_cast<std::size_t>(i)];
    if (s == kStateOverCurrent) NoteModuleFailure(static_cast<std::uint8_t>(1u << i), std::nullopt, "OverCurrent");
    if (s == kStateFailed) NoteModuleFailure(static_cast<std::uint8_t>(1u << i));
  }
  const bool timedOut = g_XferTimeout.timedOut || g_XferTimeout.tripped;
  m_Outcome.aborted = g_UserAbort || timedOut;
  m_Outcome.completed = ok && !m_Outcome.aborted;
  // When the operation did not complete, the modules still working are the ones cut short.
  m_Outcome.cutMask = m_Outcome.completed ? 0 : maskOfStates({kStateWorking});
  // An operation that failed where no module was blamed (a transfer, or a
  // family function that could not run) must not show or count the modules
  // still working as passed.
  if (!ok && !g_ModuleFailed && !g_UserAbort && !timedOut) {
    for (int i = 0; i < kModules; ++i) {
      std::uint8_t& state = g_SystemState.ModuleState[static_cast<std::size_t>(i)];
      if (state != kStateWorking) continue;
      state = kStateFailed;
      g_SystemState.FailMask |= static_cast<std::uint8_t>(1u << i);
      NoteModuleFailure(static_cast<std::uint8_t>(1u << i));
      g_ModuleFailed = 1;
    }
    g_SystemState.OkMask = static_cast<std::uint8_t>(~g_SystemState.FailMask);
  }
  bool shutdownOk = false;
  // After a timeout no shutdown is sent, so shutdownOk stays false and the operation cannot pass.
  if (!timedOut) {
    m_Runtime->ModuleControl(g_SystemState.ProcessMask, kLedShutdown);
    m_Runtime->ModuleControl(g_SystemState.ProcessMask, kLedClose);
    StopModules();
    const bool selected = g_Driver && g_Driver->WriteCmd3(0x38, 0xAA, 0x55, 0x30 | HalfCode());
    for (int i = 0; i < kModules; ++i) {
      if (!((g_SystemState.ProcessMask >> i) & 1)) continue;
      std::uint8_t& role = g_SystemState.ModuleRole[static_cast<std::size_t>(i)];
      // The role keeps bits 2–3 and takes the module's result in its low two bits; any other state
      // makes it not used.
      const std::uint8_t base = role & 0x0C;
      switch (g_SystemState.ModuleState[static_cast<std::size_t>(i)]) {
        case kStateWorking: role = base | kResultPassed; break;
        case kStateFailed:
        case kStateOverCurrent: role = base | kResultFailed; break;
        case kStateIdle: role = base | kResultIdle; break;
        case kStateNoDevice: role = base | kResultNoDevice; break;
        default: role = kRoleNotUsed; break;
      }
    }
    if (selected) {
      shutdownOk = m_Runtime->ModuleControl(0xFF, kLedOpen);
      for (int i = 0; i < kModules && shutdownOk; ++i) {
        const std::uint8_t role = g_SystemState.ModuleRole[static_cast<std::size_t>(i)];
        const std::uint8_t result = role & 3;
        // Not-used roles and modules without a device get the off code, failed ones the failed
        // code, the rest passed.
        const std::uint8_t code = role >= kRoleNotUsed || result == kResultNoDevice ? kLedOff
                                  : result == kResultFailed                        ? kLedFailed
                                                                                    : kLedPassed;
        shutdownOk = m_Runtime->ModuleControl(static_cast<std::uint8_t>(1u << i), code);
      }
      shutdownOk = shutdownOk && m_Runtime->ModuleControl(0xFF, kLedClose);
    }
  }
  if (timedOut) LogMessage(5, "System timer time out !");
  if (const std::string err = m_Runtime->ErrorText(); !err.empty()) {
    LogMessage(5, "%s", err.c_str());
    m_Runtime->ClearError();
  }
  // Passing needs the shutdown, the operation result and no module failure.
  const bool passed = shutdownOk && ok && !g_ModuleFailed;
  if (passed && !g_UserAbort) LogMessage(2, "%s completed !", name);
  if (g_UserAbort) LogMessage(3, "%s Aborted !", name);
  if (!shutdownOk || g_ModuleFailed || (!ok && !g_UserAbort && !timedOut)) LogMessage(5, "%s error found !", name);
  if (passed)
    PlayPassSound();
  else
    PlayFailSound();
  if (!g_UserAbort && !timedOut) {
    // Counted only for operations that ran to an end: each module that worked, failed or hit
    // over-current adds one device.
    g_Statistics.CurrentCount += countStates({kStateWorking, kStateFailed, kStateOverCurrent});
    g_Statistics.CurrentFailure += countStates({kStateFailed, kStateOverCurrent});
  }
  if (platform::Ui* ui = platform::currentUi()) ui->refreshPanel();
  if (!g_UserAbort && !timedOut) CheckStatistics();
  // The timeout is turned into an abort only after the messages and statistics, so they treat it
  // as a timeout.
  if (timedOut) g_UserAbort = 1;
  ShowFrontPanelResults();
  // Loop mode gets a short pause between operations.
  if (g_SystemState.MassProductionActive && g_SystemState.LoopMode) platform::sleepMs(301);
  return passed ? 1 : 0;
}

void TProgramableDevGroup::ShowFrontPanelResults() {
  if (!g_Driver) return;
  g_Driver->WriteCmd(0x25);
  for (int i = 0; i < kModules; ++i) {
    const std::uint8_t s = g_SystemState.ModuleState[static_cast<std::size_t>(i)];
    // Between commands 0x25 and 0x24 each module sends 0x10 for passed, 0x08 for failed or
    // over-current, 0 otherwise.
    g_Driver->WriteData(s == kStateWorking ? 0x10 : (s == kStateFailed || s == kStateOverCurrent) ? 0x08 : 0);
  }
  g_Driver->WriteCmd(0x24);
}
