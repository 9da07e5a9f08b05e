#include "engine/TNewMemTestGroup.h"

#include <algorithm>
#include <cstring>

#include "buffer/FileIO.h"
#include "buffer/MemEditDialogModel.h"
#include "buffer/TBuffer.h"
#include "driver/CDrvBase.h"
#include "driver/DriverGlobals.h"
#include "engine/MainBuffer.h"
#include "engine/MassProduction.h"
#include "engine/MemTestResultDialog.h"
#include "engine/ModuleFailures.h"
#include "engine/OptionDescriptions.h"
#include "engine/OptionSheet.h"
#include "engine/SystemState.h"
#include "platform/Clock.h"
#include "platform/Format.h"
#include "platform/Messages.h"

namespace {

constexpr std::uint8_t kLedOpen = 0xC7, kLedWorking = 0xCA, kLedClose = 0xCF, kLedShutdown = 0xD7,
                       kLedPassed = 0xC9, kLedFailed = 0xC8, kLedOff = 0xC0, kGateOff = 0xD7;
constexpr std::uint16_t kVarFailMask = 18556;
constexpr std::uint32_t kMaxTestChunk = 0x4000;
constexpr std::uint32_t kTestWatch = 10000, kSectorWatch = 30000, kSwitchWatch = 2000;
constexpr int kEditorRounds = 20;

constexpr const char* kFunDnldTest = "_FUN_DNLDTEST";
constexpr const char* kFunDnldBlankCheck = "_FUN_DNLDBLKCHK";
constexpr const char* kFunErase = "_FUN_ERASE";

constexpr std::uint8_t bit(int module) { return static_cast<std::uint8_t>(1u << module); }

std::uint8_t maskOfStates(std::initializer_list<std::uint8_t> states) {
  std::uint8_t m = 0;
  for (int i = 0; i < kModules; ++i)
    for (std::uint8_t s : states)
      if (g_SystemState.ModuleState[static_cast<std::size_t>(i)] == s) m |= bit(i);
  return m;
}

int countOf(std::uint8_t mask) { return __builtin_popcount(mask); }

void setMasks(std::uint8_t ok) {
  g_SystemState.OkMask = ok;
  g_SystemState.FailMask = static_cast<std::uint8_t>(~ok);
}

}  // namespace

TNewMemTestGroup::TNewMemTestGroup(const DeviceSelection& device, std::unique_ptr<TFamilyRuntime> runtime)
    : TMemGroup(device, std::move(runtime)) {
  const MemoryDeviceInfo mem = Runtime().Memory();
  SetParamWord(testparams::kInsertionTime, 5);
  SetParamWord(testparams::kSegments, std::clamp<std::uint32_t>(mem.testOption, 1, memtest::kMaxSegments));
  SetLoops(2, 1);
  SetAddressLimits(TestOptionDescription(), m_DeviceWords ? m_DeviceWords - 1 : 0, BufferCount(), 0x4000000u);
  const int size = m_WordBytes * TestRows();
  m_TestBuffer = std::make_unique<TBuffer>(size, 1);
  // Rows of the blank value break the test's own rule (a row must change
  // something), so a test could not start without an operator at the
  // editor: the group starts with patterns that each flip bits, none of
  // them the blank value.
  static constexpr std::uint8_t kRows[16] = {0x00, 0x55, 0xAA, 0x33, 0xCC, 0x0F, 0xF0, 0x5A,
                                             0xA5, 0x3C, 0xC3, 0x69, 0x96, 0x00, 0x55, 0xAA};
  std::vector<std::uint8_t> rows(static_cast<std::size_t>(size));
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const std::uint8_t v = kRows[(i / m_WordBytes) & 15];
    rows[i] = v == m_BlankValue ? static_cast<std::uint8_t>(~v) : v;
  }
  m_TestBuffer->CopyIn(rows.data(), 0, size);
  m_TestSettings.count = static_cast<std::uint32_t>(size);
  m_TestSettings.clearMode = 1;
  m_TestRange = {0, size - 1, 0};
}

TNewMemTestGroup::~TNewMemTestGroup() = default;

void TNewMemTestGroup::Close() {
  m_Current.Clear();
  m_Previous.Clear();
  m_UnstableList.Clear();
  for (auto& l : m_LoopLists) l.Clear();
  TMemGroup::Close();
}

void TNewMemTestGroup::SetLoops(std::uint32_t testLoops, std::uint32_t unstableLoops) {
  SetParamWord(testparams::kTestLoops, testLoops);
  SetParamWord(testparams::kUnstableLoops, unstableLoops);
}

OptionDescription* TNewMemTestGroup::OptionsDescription() { return &TestOptionDescription(); }

void TNewMemTestGroup::SetOperationMode(int opCode, int resetKernel, std::uint32_t address) {
  TMemGroup::SetOperationMode(opCode, resetKernel, address);
  if (std::uint8_t* c = Cell("_BUF_BlankState")) c[0] = m_BlankValue;
}

int TNewMemTestGroup::PageWords() {
  const std::uint32_t* page = Runtime().Variable("_VAR_Page");
  return page ? static_cast<int>(std::min<std::uint32_t>(*page, 0x10000)) : 0;
}

// ---------------------------------------------------------------------------
// The test data buffer

bool TNewMemTestGroup::CheckTestBuffer() {
  const int rowBytes = m_WordBytes;
  std::vector<std::uint8_t> rows(static_cast<std::size_t>(m_TestBuffer->Size()));
  m_TestBuffer->CopyOut(rows, 0);
  for (int r = 0; r < TestRows(); ++r) {
    const auto first = rows.begin() + r * rowBytes;
    if (std::all_of(first, first + rowBytes, [&](std::uint8_t b) { return b == m_BlankValue; })) {
      ShowInfo("Cannt set Blank State on test data buffer address (Please check %#Xh) !", (r + 1) * rowBytes - 1);
      return false;
    }
  }
  m_TestChecked = true;
  return true;
}

bool TNewMemTestGroup::EditTestBufferUntilAccepted() {
  if (EditBufferUntil(*m_TestBuffer, (m_BlankValue & 1) != 0, m_TestRange, [this] { return CheckTestBuffer(); },
                      kEditorRounds))
    return true;
  LogMessage(3, "The test data buffer breaks the test's rules; the test does not start.");
  return false;
}

void TNewMemTestGroup::EditExtraBuffer() {
  m_TestChecked = false;
  EditTestBufferUntilAccepted();
}

bool TNewMemTestGroup::LoadTestFile(const std::string& path) {
  if (!LoadFileByName(m_TestSettings, *m_TestBuffer, path, 0)) return false;
  m_TestChecked = false;
  return true;
}

int TNewMemTestGroup::LoadFile(int fromRecent, const std::string& path) {
  const int choice = AskActiveBuffer("Test Buffer");
  if (choice < 0) return 0;
  if (choice == 0) return TMemGroup::LoadFile(fromRecent, path);
  int loaded = 0;
  if (fromRecent) {
    m_TestSettings.SetFileName(path);
    RecentFileIn io(path, m_TestSettings, *m_TestBuffer, (m_BlankValue & 1) != 0, Runtime().Memory().widthBits);
    loaded = io.Load(false);
  } else {
    FileIO io(m_TestSettings, *m_TestBuffer, (m_BlankValue & 1) != 0, Runtime().Memory().widthBits);
    loaded = io.Load(true);
  }
  if (loaded) m_TestChecked = false;
  return loaded ? 1 : 0;
}

void TNewMemTestGroup::SaveFile() {
  const int choice = AskActiveBuffer("Test Buffer");
  if (choice < 0) return;
  if (choice == 0) TMemGroup::SaveFile();
  else SaveBufferDialog(*m_TestBuffer, m_TestSettings);
}

bool TNewMemTestGroup::LoadProjectData(std::FILE* stream) {
  if (!TMemGroup::LoadProjectData(stream)) return false;
  if (!ReadSideBuffer(stream, *m_TestBuffer, Runtime().Memory().widthBits)) return false;
  m_TestChecked = false;
  return true;
}

bool TNewMemTestGroup::SaveProjectData(std::FILE* stream) {
  return TMemGroup::SaveProjectData(stream) && WriteSideBuffer(stream, *m_TestBuffer, Runtime().Memory().widthBits);
}

std::uint64_t TNewMemTestGroup::ProjectDataBytes() {
  return TMemGroup::ProjectDataBytes() + static_cast<std::uint64_t>(m_TestBuffer->Size());
}

// ---------------------------------------------------------------------------
// Options

bool TNewMemTestGroup::ValidateTestOptions() {
  if (!ValidateAddressOptions()) return false;
  if (const int p = PageWords(); p > 0) {
    const std::uint64_t start = StartAddr(), end = EndAddr();
    if (!(end > start && (end + 1) % static_cast<std::uint64_t>(p) == 0 && start % static_cast<std::uint64_t>(p) == 0)) {
      ShowWarning("Illegal range of address setting ! Retry again !");
      return false;
    }
  }
  if (TestLoops() < UnstableLoops()) {
    ShowWarning("Unstable Loop must less than Test Loop!");
    return false;
  }
  return true;
}

UnavailableOptions TNewMemTestGroup::OptionsUnavailable() {
  UnavailableOptions u = TMemGroup::OptionsUnavailable();
  // The test loop has no verify pass (so no verify voltages) and no extra
  // loop, and no encryption.
  u.Item(1, 3);  // "Verify Pass"
  u.Item(1, 6);  // "Extra Loop"
  u.Radio(0);    // "Verify Option"
  u.Radio(1);    // "Encrypt Option"
  return u;
}

void TNewMemTestGroup::OperationOptions() {
  const std::span<std::uint8_t> record = Runtime().DeviceParams();
  if (record.size() < 4 + optblock::kSize) return;
  const std::uint32_t bufferCount = BufferCount();
  ShowOptionSheetUntil(*OptionsDescription(), record.subspan(4, optblock::kSize), "Device Operation Option",
                       [this] { return ValidateTestOptions(); }, kEditorRounds, OptionsUnavailable());
  g_SystemState.ConcurrentMode = ParamHalf(memparams::kConcurrent);
  g_SystemState.AutoStart = ParamHalf(memparams::kAutoStart);
  m_EditorTop = (StartAddr() * m_WordBytes) & ~0xFu;
  if (BufferCount() != bufferCount) ApplyBufferSize();
}

// ---------------------------------------------------------------------------
// Segments and failures

void TNewMemTestGroup::SetupSegments(std::uint32_t firstByte, std::uint32_t lastByte) {
  const int n = static_cast<int>(std::clamp<std::uint32_t>(ParamWord(testparams::kSegments), 1, memtest::kMaxSegments));
  m_SegmentCount = n;
  const std::uint32_t length = (m_WordBytes + lastByte - firstByte) / static_cast<std::uint32_t>(n);
  m_Boundary.fill(0);
  m_Boundary[0] = firstByte;
  for (int j = 1; j <= n; ++j) m_Boundary[static_cast<std::size_t>(j)] = firstByte + length * static_cast<std::uint32_t>(j);
  m_Boundary[static_cast<std::size_t>(n)] = lastByte + m_WordBytes;
  m_SegmentMask.fill(g_SystemState.OkMask);
  m_Working = m_LedMask = m_IdMatch = g_SystemState.OkMask;
  m_IdsRead = false;
  m_CurrentSegment = 0;
  m_CurrentEnd = m_Boundary[1];
  m_Current.Clear();
  m_Previous.Clear();
  m_UnstableList.Clear();
  for (auto& l : m_LoopLists) l.Clear();
  m_Unstable = 0;
  m_SecondPhase = false;
}

void TNewMemTestGroup::SegmentForChunk(std::uint32_t position, std::uint32_t& length) {
  int j = m_CurrentSegment;
  while (j < m_SegmentCount - 1 && position >= m_Boundary[static_cast<std::size_t>(j + 1)]) ++j;
  m_CurrentSegment = j;
  const std::uint32_t boundary = m_Boundary[static_cast<std::size_t>(j + 1)];
  if (position + length > boundary && boundary > position) length = boundary - position;
  m_CurrentEnd = position + length;
  setMasks(m_SegmentMask[static_cast<std::size_t>(j)] & m_Working);
  if (g_SystemState.OkMask != m_LedMask) UpdateResultLeds();
}

void TNewMemTestGroup::SegmentsForRange(std::uint32_t position, std::uint32_t end) {
  int j = m_CurrentSegment;
  while (j < m_SegmentCount - 1 && position >= m_Boundary[static_cast<std::size_t>(j + 1)]) ++j;
  m_CurrentSegment = j;
  m_CurrentEnd = end;
  std::uint8_t ok = 0;
  for (int k = j; k < m_SegmentCount; ++k) {
    ok |= m_SegmentMask[static_cast<std::size_t>(k)];
    if (m_Boundary[static_cast<std::size_t>(k + 1)] >= end) break;
  }
  setMasks(ok & m_Working);
  if (g_SystemState.OkMask != m_LedMask) UpdateResultLeds();
}

int TNewMemTestGroup::CheckModulePower() {
  std::array<std::uint8_t, 8> status{};
  const bool read = Runtime().ReadPowerStatus(status);
  std::uint8_t good = g_SystemState.FailMask;
  if (read)
    for (int i = 0; i < kModules; ++i)
      if (status[static_cast<std::size_t>(i)] & 0x20) good |= bit(i);
  if (!read) good = 0xFF;  // nothing to judge by: nobody is blamed
  m_Working &= good;
  setMasks(g_SystemState.OkMask & good);
  for (int i = 0; i < kModules; ++i)
    if (!(good & bit(i))) {
      g_SystemState.ModuleState[static_cast<std::size_t>(i)] = kStateOverCurrent;
      NoteModuleFailure(bit(i), std::nullopt, "OverCurrent");
    }
  if (good == 0xFF) return read ? 1 : 0;
  UpdateResultLeds();
  return read ? 1 : 0;
}

bool TNewMemTestGroup::SwitchOff(std::uint8_t modules) {
  if (!modules || !g_Driver) return true;
  g_XferTimeout.Arm(kSwitchWatch);
  if (!PowerModules(modules, false)) return false;
  for (int i = 0; i < kModules; ++i)
    if ((modules & bit(i)) && !g_Driver->WriteCmd2(0x42, 0xD0 | i, kGateOff)) return false;
  return true;
}

int TNewMemTestGroup::CommitSegment() {
  const std::uint8_t ok = g_SystemState.OkMask;
  m_SegmentMask[static_cast<std::size_t>(m_CurrentSegment)] = ok;
  for (int j = m_CurrentSegment + 1; j < m_SegmentCount; ++j)
    if (m_CurrentEnd >= m_Boundary[static_cast<std::size_t>(j + 1)]) m_SegmentMask[static_cast<std::size_t>(j)] = ok;
  std::uint8_t anywhere = 0;
  for (int j = 0; j < m_SegmentCount; ++j) anywhere |= m_SegmentMask[static_cast<std::size_t>(j)];
  std::uint8_t dropped = static_cast<std::uint8_t>(m_Working & ~anywhere);
  for (int i = 0; i < kModules; ++i)
    if (dropped & bit(i)) {
      auto& state = g_SystemState.ModuleState[static_cast<std::size_t>(i)];
      if (state != kStateOverCurrent) state = kStateFailed;
      NoteModuleFailure(bit(i), std::nullopt, CurrentPhase());
    }
  m_Working &= static_cast<std::uint8_t>(~dropped);
  if (g_SystemState.MassProductionActive && g_SystemState.ConcurrentMode)
    dropped &= g_SystemState.WorkHalf == 1 ? 0x0F : 0xF0;
  int result = 1;
  if (!SwitchOff(dropped)) result = 0;
  else UpdateResultLeds();
  UpdateModuleFlags();
  return result;
}

int TNewMemTestGroup::RecordFailure(std::uint8_t status, std::uint32_t wordAddress) {
  const int power = CheckModulePower();
  const std::uint8_t failing = static_cast<std::uint8_t>(~(status | g_SystemState.FailMask));
  const int op = g_SystemState.CurrentOpCode;
  if (failing) {
    if (op == 0 || op == 7) m_Current.Append(wordAddress, failing);
    else if (op == 12) {
      if (m_SecondPhase) m_UnstableList.Append(wordAddress, failing);
      else m_LoopLists[std::min<std::uint32_t>(CellWord("_BUF_TestLoop"), 15)].Append(wordAddress, failing);
    }
    NoteModuleFailure(failing, wordAddress, CurrentPhase());
  }
  setMasks(g_SystemState.OkMask & (status | g_SystemState.FailMask));
  return (CommitSegment() && power) ? 1 : 0;
}

int TNewMemTestGroup::DropFailedModules(std::uint8_t passMask) {
  const int power = CheckModulePower();
  setMasks(g_SystemState.OkMask & (passMask | g_SystemState.FailMask));
  return (CommitSegment() && power) ? 1 : 0;
}

int TNewMemTestGroup::CompareFailures(const FailureList& a, const FailureList& b) {
  std::uint8_t unstable = 0;
  for (const Failure& fa : a.Entries()) {
    std::uint8_t inA = 0, inB = 0;
    for (const Failure& x : a.Entries())
      if (x.address == fa.address) inA |= x.modules;
    for (const Failure& x : b.Entries())
      if (x.address == fa.address) inB |= x.modules;
    unstable |= static_cast<std::uint8_t>(inA ^ inB);
  }
  unstable &= m_Working;
  if (!unstable) return 1;
  for (int i = 0; i < kModules; ++i)
    if (unstable & bit(i)) {
      auto& state = g_SystemState.ModuleState[static_cast<std::size_t>(i)];
      if (state != kStateOverCurrent) state = kStateFailed;
      NoteModuleFailure(bit(i), std::nullopt, "Unstable");
    }
  m_Unstable |= unstable;
  m_Working &= static_cast<std::uint8_t>(~unstable);
  setMasks(m_Working);
  if (SwitchOff(unstable)) UpdateResultLeds();
  return 1;
}

void TNewMemTestGroup::UpdateResultLeds() {
  TMemGroup::UpdateResultLeds();
  m_LedMask = g_SystemState.OkMask;
}

int TNewMemTestGroup::EndPhase(const char* name, std::optional<std::uint8_t> passMask) {
  setMasks(m_Working);
  if (g_SystemState.OkMask != m_LedMask) UpdateResultLeds();
  std::optional<std::uint8_t> none;
  const bool ok = Runtime().CallFunction("_FUN_DEVRESET", 0, &none);
  if (passMask && *passMask != 0xFF) ReportFailures(name ? name : "", *passMask);
  CheckModulePower();
  UpdateModuleFlags();
  return ok ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Block loops

int TNewMemTestGroup::TestBlocks(const char* title, std::uint32_t first, std::uint32_t last) {
  if (!g_Driver) return 0;
  const std::uint32_t wb = m_WordBytes;
  const std::uint64_t total = (static_cast<std::uint64_t>(last) - first + 1) * wb;
  std::uint64_t chunk = std::min<std::uint64_t>(total / 100, kMaxTestChunk);
  chunk -= chunk % wb;
  chunk = std::max<std::uint64_t>(chunk, wb);
  if (const int p = PageWords(); p > 0) {
    const std::uint64_t pageBytes = static_cast<std::uint64_t>(p) * wb;
    chunk = std::max(chunk - chunk % pageBytes, pageBytes);
  }
  platform::Ui* ui = platform::currentUi();
  if (ui) {
    ui->openProgress(title, m_ProgressStyle);
    ui->setProgressRange(static_cast<std::uint32_t>(total), static_cast<std::uint32_t>(chunk));
  }
  SetCellWord("_BUF_Address", first);
  m_CurrentSegment = 0;
  const std::uint64_t end = (static_cast<std::uint64_t>(last) + 1) * wb;
  std::uint64_t pos = static_cast<std::uint64_t>(first) * wb;
  // The modules whose routine runs: the ones the phase started it on.
  std::uint8_t running = g_SystemState.OkMask;
  bool ok = true;
  while (pos < end && ok && Going()) {
    std::uint32_t length = static_cast<std::uint32_t>(std::min<std::uint64_t>(chunk, end - pos));
    SegmentForChunk(static_cast<std::uint32_t>(pos), length);
    if (g_SystemState.OkMask & ~running) {
      // Modules that sat out a segment take part again: a routine cannot be
      // rejoined, so it starts anew on the modules of this segment.
      g_XferTimeout.Arm(kTestWatch);
      ok = g_Driver->WriteCmd(0);
      SetCellWord("_BUF_Address", static_cast<std::uint32_t>(pos / wb));
      std::optional<std::uint8_t> none;
      ok = ok && Runtime().CallFunction("_FUN_DEVINIT", g_SystemState.CurrentOpCode, &none);
    }
    // Modules outside the working set left the routine when the fail mask
    // was written.
    running = g_SystemState.OkMask;
    std::uint32_t address = static_cast<std::uint32_t>(pos / wb);
    std::uint32_t words = length / wb;
    while (ok && g_SystemState.OkMask && words > 0 && Going()) {
      g_XferTimeout.Arm(kTestWatch);
      const std::uint8_t a[3] = {static_cast<std::uint8_t>(address), static_cast<std::uint8_t>(address >> 8),
                                 static_cast<std::uint8_t>(address >> 16)};
      const std::uint8_t n[2] = {static_cast<std::uint8_t>(words), static_cast<std::uint8_t>(words >> 8)};
      std::uint8_t status = 0;
      if (!g_Driver->WriteBlock(a, 3) || !g_Driver->WriteBlock(n, 2) || !g_Driver->ReadData(&status)) {
        ok = false;
        break;
      }
      if (status == 0xFF) break;
      std::uint8_t left[2] = {0, 0};
      if (!g_Driver->ReadBlock(left, 2)) {
        ok = false;
        break;
      }
      const std::uint32_t after = static_cast<std::uint32_t>(left[0] | (left[1] << 8));
      if (after >= words) {  // an answer that cannot be: the routine and the loop disagree
        LogMessage(5, "The modules answered a failing word outside the block at %Xh", address);
        ok = false;
        break;
      }
      const std::uint32_t failing = address + words - (after + 1);
      if ((status | g_SystemState.FailMask) != 0xFF) RecordFailure(status, failing);
      running &= g_SystemState.OkMask;
      address = failing + 1;
      words = after;
    }
    pos += length;
    SetCellWord("_BUF_Address", static_cast<std::uint32_t>(pos / wb));
    if (ui) {
      ui->advanceProgress(length);
      if (ui->pumpProgress()) g_UserAbort = 1;
    }
  }
  if (g_UserAbort)
    LogMessage(1, "%s%sh", "User Break On Buffer Address ", platform::formatMessage("%X", static_cast<unsigned>(pos)).c_str());
  const bool closed = g_Driver->WriteCmd(0);
  if (ui) ui->closeProgress();
  return ok && closed ? 1 : 0;
}

int TNewMemTestGroup::BlankCheckRange(std::uint32_t first, std::uint32_t last) {
  if (!Runtime().IsBound(kFunDnldBlankCheck)) {
    LogMessage(2, "Funtion DnLdBlankCheck not initialed yet !");
    return 0;
  }
  int ok = BeginPhase("Blank Checking .....", 0, first);
  if (ok) ok = TestBlocks("Blank Checking .....", first, last);
  EndPhase(nullptr, std::nullopt);
  return ok;
}

int TNewMemTestGroup::SectorOperation(const char* title, int, const char* function, bool, bool, bool, int,
                                      std::uint32_t last) {
  if (m_SectorSize < 1) {
    LogMessage(5, "sectorNormal set zero !");
    return 1;
  }
  const std::uint32_t firstWord = CellWord("_BUF_Address");
  std::vector<std::uint32_t> starts;  // words
  if (!m_SectorTable.empty()) {
    for (std::size_t k = 0; k + 1 < m_SectorTable.size(); ++k) {
      const std::uint32_t s = m_SectorTable[k] / m_WordBytes;
      if (s + (m_SectorTable[k + 1] - m_SectorTable[k]) / m_WordBytes > firstWord && s <= last) starts.push_back(s);
    }
  } else {
    for (std::uint64_t a = firstWord; a <= last; a += m_SectorSize) starts.push_back(static_cast<std::uint32_t>(a));
  }
  // The search for each sector's segments starts over: a test loop's
  // erase follows the previous loop's block loop, which left the last
  // segment current.
  m_CurrentSegment = 0;
  bool ok = true;
  for (std::size_t k = 0; k < starts.size() && ok && Going(); ++k) {
    const std::uint32_t next = k + 1 < starts.size() ? starts[k + 1] : last + 1;
    SetCellWord("_BUF_Address", starts[k]);
    SegmentsForRange(starts[k] * m_WordBytes, next * m_WordBytes);
    if (!g_SystemState.OkMask) continue;
    g_XferTimeout.Arm(kSectorWatch);
    std::uint8_t mask = 0xFF;
    ok = RunItem(function, 0, mask);
    if (ok && (mask | g_SystemState.FailMask) != 0xFF) RecordFailure(mask, starts[k]);
  }
  (void)title;
  return ok ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Commands

int TNewMemTestGroup::Read() {
  if (!ClearStopsAndRequire("_FUN_DNLDREAD", "Funtion DnLdRead not initialed yet !")) return 0;
  bool ok = BeginOperation(1, true) != 0;
  if (ok) {
    // The phases end by taking the working modules: they are the ones read.
    m_Working = m_LedMask = g_SystemState.OkMask;
    m_IdsRead = false;
    m_StartTick = platform::ticks();
    ok = PowerOn() != 0;
    if (ok && Going()) ok = CheckDeviceId(1) != 0;
    if (ok && Going() && Runtime().IsBound("_FUN_READCFG") && HasConfigurationSet() && m_ConfigSectorSize > 0) {
      ok = BeginPhase("Reading Configuration .....", 10, 0) != 0;
      if (ok) ok = ReadConfig() != 0;
      EndPhase("Reading Configuration", std::nullopt);
    }
    if (ok && Going()) {
      ok = BeginPhase("Reading .....", 1, StartAddr()) != 0;
      if (ok) ok = ReadDevice() != 0;
      EndPhase("Reading", std::nullopt);
    }
    PowerOff();
  }
  LogMessage(1, "%s", ElapsedText(platform::ticks() - m_StartTick).c_str());
  const int result = EndOperation("Read", ok);
  const std::uint32_t sum = RecomputeChecksum();
  ShowChecksum(sum);
  LogMessage(2, "Read Checksum = %s ", platform::formatMessage("%08Xh", sum).c_str());
  return result;
}

int TNewMemTestGroup::CheckDeviceId(int opCode) {
  SetCurrentPhase("Device ID Check");
  for (auto& codes : m_IdCodes) codes.fill(0);
  m_IdsRead = false;
  for (const char* name : {"_BUF_ExtCode", "_BUF_ManDev", "_BUF_DevDev", "_BUF_ExtDev"})
    if (std::uint8_t* c = Cell(name)) std::memset(c, 0, 32);
  SetCellWord("_BUF_ManCode", m_Device.manufacturerCode);
  SetCellWord("_BUF_DevCode", m_Device.deviceCode);
  if (!(ParamWord(memparams::kDeviceFlags) & 2)) return 1;
  const bool erasesFirst = opCode == 7 || (opCode == 12 && (ParamWord(memparams::kProgramFlags) & kProgErase));
  if (erasesFirst && !(ParamWord(memparams::kSecondFlags) & 1)) return 1;
  if (!Runtime().IsBound("_FUN_GETID")) return 1;
  std::optional<std::uint8_t> unused;
  g_XferTimeout.Arm(20000);
  if (!Runtime().CallFunction("_FUN_GETID", 0, &unused)) {
    LogMessage(2, "Funtion GetID not initialed yet !");
    return 0;
  }
  m_IdsRead = true;
  const std::uint8_t* man = Cell("_BUF_ManCode");
  const std::uint8_t* dev = Cell("_BUF_DevCode");
  const std::uint8_t* ext = Cell("_BUF_ExtCode");
  const bool withExt = ext && ext[4] == 1;
  std::uint8_t pass = static_cast<std::uint8_t>((man ? man[0] : 0xFF) & (dev ? dev[0] : 0xFF));
  if (withExt) pass &= ext[0];
  // Each module's codes as read: four bytes per module, low byte first. A
  // device code wider than the word (a serial flash's JEDEC memory type and
  // capacity) is kept whole, so that DevC shows both bytes.
  const int codeBytes = std::min<int>(2, std::max<int>(1, m_WordBytes));
  const int deviceBytes = m_Device.deviceCode > 0xFF ? 2 : codeBytes;
  for (int m = 0; m < kModules; ++m) {
    int k = 0;
    for (const char* name : {"_BUF_ManDev", "_BUF_DevDev", "_BUF_ExtDev"}) {
      std::uint16_t v = 0;
      const int bytes = k == 1 ? deviceBytes : codeBytes;
      if (const std::uint8_t* c = Cell(name))
        for (int b = bytes - 1; b >= 0; --b) v = static_cast<std::uint16_t>((v << 8) | c[4 * m + b]);
      m_IdCodes[static_cast<std::size_t>(m)][static_cast<std::size_t>(k++)] = v;
    }
  }
  const std::uint8_t failing = static_cast<std::uint8_t>(g_SystemState.OkMask & g_SystemState.ProcessMask & ~pass);
  m_IdMatch = static_cast<std::uint8_t>(g_SystemState.OkMask & pass);
  if (!failing) return 1;
  if (opCode == 1) {
    LogMessage(2, "Device ID Code unmatched !");
    for (int i = 0; i < kModules; ++i) {
      if (!(failing & bit(i))) continue;
      const auto& c = m_IdCodes[static_cast<std::size_t>(i)];
      const std::string mod = platform::formatMessage("%X", static_cast<unsigned>(i));
      const std::string mc = platform::formatMessage("%04X", c[0]), dc = platform::formatMessage("%04X", c[1]);
      if (withExt)
        LogMessage(1, "Module %s ManCode %s DevCode %s ExtCode %s", mod.c_str(), mc.c_str(), dc.c_str(),
                   platform::formatMessage("%04X", c[2]).c_str());
      else
        LogMessage(1, "Module %s ManCode %s DevCode %s", mod.c_str(), mc.c_str(), dc.c_str());
    }
  }
  for (int i = 0; i < kModules; ++i)
    if (failing & bit(i)) {
      auto& state = g_SystemState.ModuleState[static_cast<std::size_t>(i)];
      if (state != kStateOverCurrent) state = kStateFailed;
    }
  NoteModuleFailure(failing, std::nullopt, "Device ID Check");
  m_Working &= static_cast<std::uint8_t>(~failing);
  setMasks(g_SystemState.OkMask & static_cast<std::uint8_t>(~failing));
  const bool off = SwitchOff(failing);
  UpdateResultLeds();
  UpdateModuleFlags();
  return off ? 1 : 0;
}

int TNewMemTestGroup::BlankCheck() {
  g_NoModuleLeft = 0;
  g_UserAbort = 0;
  bool ok = BeginOperation(0, true) != 0;
  if (ok) {
    SetupSegments(StartAddr() * m_WordBytes, EndAddr() * m_WordBytes);
    m_StartTick = platform::ticks();
    ok = PowerOn() != 0;
    if (ok && Going()) ok = CheckDeviceId(0) != 0;
    if (ok && Going()) ok = BlankCheckRange(StartAddr(), EndAddr()) != 0;
    PowerOff();
  }
  LogMessage(1, "%s", ElapsedText(platform::ticks() - m_StartTick).c_str());
  return EndOperation("Blank Check", ok);
}

int TNewMemTestGroup::Erase() {
  g_NoModuleLeft = 0;
  g_UserAbort = 0;
  bool ok = BeginOperation(7, true) != 0;
  if (ok) {
    SetupSegments(EraseStart() * m_WordBytes, EraseEnd() * m_WordBytes);
    m_StartTick = platform::ticks();
    ok = PowerOn() != 0;
    if (ok && Going()) ok = CheckDeviceId(7) != 0;
    if (ok && Going()) ok = EraseDevice() != 0;
    if (ok && Going() && (ParamWord(memparams::kSecondFlags) & 4)) ok = BlankCheckRange(EraseStart(), EraseEnd()) != 0;
    PowerOff();
  }
  LogMessage(1, "%s", ElapsedText(platform::ticks() - m_StartTick).c_str());
  return EndOperation("Erase", ok);
}

int TNewMemTestGroup::MemoryProtect() {
  g_NoModuleLeft = 0;
  g_UserAbort = 0;
  bool ok = BeginOperation(8, true) != 0;
  if (ok) {
    SetupSegments(StartAddr() * m_WordBytes, EndAddr() * m_WordBytes);
    m_StartTick = platform::ticks();
    ok = PowerOn() != 0;
    if (ok && Going()) ok = CheckDeviceId(8) != 0;
    if (ok && Going()) ok = ProtectDevice(0) != 0;
    if (ok && Going()) ok = ProtectDevice(1) != 0;
    PowerOff();
  }
  LogMessage(1, "%s", ElapsedText(platform::ticks() - m_StartTick).c_str());
  return EndOperation("Writing configured protection option", ok);
}

int TNewMemTestGroup::FunctionTest() {
  g_NoModuleLeft = 0;
  g_UserAbort = 0;
  if (!m_TestChecked && !CheckTestBuffer() && !EditTestBufferUntilAccepted()) return 0;
  if (!Runtime().IsBound(kFunDnldTest)) {
    LogMessage(2, "Funtion DnLdTest not initialed yet !");
    return 0;
  }
  // The test buffer holds 16 rows and the loop lists 16 loops.
  const int testLoops = static_cast<int>(std::clamp<std::uint32_t>(TestLoops(), 1, 16));
  const int unstableLoops = static_cast<int>(std::min<std::uint32_t>(UnstableLoops(), static_cast<std::uint32_t>(testLoops)));
  bool ok = BeginOperation(12, true) != 0;
  bool powered = false;
  if (ok) {
    SetupSegments(StartAddr() * m_WordBytes, EndAddr() * m_WordBytes);
    m_StartTick = platform::ticks();
    if (Going()) {
      ok = PowerOn() != 0;
      powered = true;
    }
    if (ok && Going()) ok = CheckDeviceId(12) != 0;
  }
  if (ok) {
    const std::uint32_t f = ParamWord(memparams::kProgramFlags);
    const std::uint32_t s2 = ParamWord(memparams::kSecondFlags);
    std::array<std::uint8_t, memtest::kMaxSegments> kept = m_SegmentMask;
    SetCellWord("_BUF_TestLoop", 0);
    m_SecondPhase = false;
    std::vector<std::uint8_t> rows(static_cast<std::size_t>(m_TestBuffer->Size()));
    m_TestBuffer->CopyOut(rows, 0);
    for (int h = 0; !g_NoModuleLeft && h < testLoops + unstableLoops && !g_UserAbort && ok; ++h) {
      if (h > 0) {
        std::swap(m_Previous, m_Current);
        m_Current.Clear();
        if (h == testLoops) {
          m_SecondPhase = true;
          SetCellWord("_BUF_TestLoop", 0);
        } else if (m_SecondPhase && CellWord("_BUF_TestLoop") != 0) {
          m_UnstableList.Clear();
        }
        for (int i = 0; i < memtest::kMaxSegments; ++i) {
          kept[static_cast<std::size_t>(i)] &= m_SegmentMask[static_cast<std::size_t>(i)];
          m_SegmentMask[static_cast<std::size_t>(i)] = g_SystemState.OkMask;
        }
      }
      const std::uint32_t k = std::min<std::uint32_t>(CellWord("_BUF_TestLoop"), 15);
      if (std::uint8_t* data = Cell("_BUF_TestData"))
        std::memcpy(data, rows.data() + k * m_WordBytes, m_WordBytes);
      auto step = [&](bool wanted, auto&& run) {
        if (ok && wanted && Going()) ok = run();
      };
      step(f & kProgErase, [&] { return EraseDevice() != 0; });
      step((f & kProgBlankCheck) || ((s2 & 4) && (f & kProgErase)),
           [&] { return BlankCheckRange(StartAddr(), EndAddr()) != 0; });
      step(f & kProgProgram, [&] {
        bool phaseOk = Unlock() != 0;
        const std::string text = platform::formatMessage("Test on loop %d .....", h + 1);
        if (phaseOk && Going()) {
          phaseOk = BeginPhase(text.c_str(), 12, StartAddr()) != 0;
          if (phaseOk) phaseOk = TestBlocks(text.c_str(), StartAddr(), EndAddr()) != 0;
          EndPhase(nullptr, std::nullopt);
        }
        return phaseOk;
      });
      if (h > 0) {
        CompareFailures(m_Current, m_Previous);
        CompareFailures(m_Previous, m_Current);
        if (m_SecondPhase) {
          CompareFailures(m_UnstableList, m_LoopLists[k]);
          CompareFailures(m_LoopLists[k], m_UnstableList);
        }
      }
      UpdateModuleFlags();
      SetCellWord("_BUF_TestLoop", CellWord("_BUF_TestLoop") + 1);
    }
    // A module passes a segment only when it passed it in every loop.
    for (int i = 0; i < memtest::kMaxSegments; ++i) m_SegmentMask[static_cast<std::size_t>(i)] &= kept[static_cast<std::size_t>(i)];
    if (ok && (f & kProgProtect) && Going()) ok = ProtectDevice(1) != 0;
    if (ok && (f & kProgEraseAfter) && Going()) ok = EraseDevice() != 0;
  }
  if (powered) PowerOff();
  LogMessage(1, "%s", ElapsedText(platform::ticks() - m_StartTick).c_str());
  return EndOperation("Test", ok);
}

// ---------------------------------------------------------------------------
// End of an operation and the result table

int TNewMemTestGroup::EndOperation(const char* name, bool ok) {
  const bool timedOut = g_XferTimeout.timedOut || g_XferTimeout.tripped;
  m_Outcome.aborted = g_UserAbort || timedOut;
  m_Outcome.completed = ok && !m_Outcome.aborted;
  m_Outcome.cutMask = m_Outcome.completed ? 0 : maskOfStates({kStateWorking});
  // A failure that blamed no module (a transfer, a family function that
  // could not run) must not leave the modules still working as passed.
  if (!ok && !g_ModuleFailed && !m_Outcome.aborted) {
    for (int i = 0; i < kModules; ++i) {
      auto& state = g_SystemState.ModuleState[static_cast<std::size_t>(i)];
      if (state != kStateWorking) continue;
      state = kStateFailed;
      NoteModuleFailure(bit(i));
      g_ModuleFailed = 1;
    }
  }
  for (int i = 0; i < kModules; ++i)
    if (g_SystemState.ModuleState[static_cast<std::size_t>(i)] == kStateFailed) NoteModuleFailure(bit(i));
  setMasks(maskOfStates({kStateWorking}));
  // The shutdown runs after a time-out too: the sockets must be dead.
  Runtime().ModuleControl(g_SystemState.ProcessMask, kLedShutdown);
  Runtime().ModuleControl(g_SystemState.ProcessMask, kLedClose);
  StopModules();
  const bool selected = g_Driver && g_Driver->WriteCmd3(0x38, 0xAA, 0x55, 0x30 | HalfCode());
  for (int i = 0; i < kModules; ++i) {
    if (!((g_SystemState.ProcessMask >> i) & 1)) continue;
    std::uint8_t& role = g_SystemState.ModuleRole[static_cast<std::size_t>(i)];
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
  bool shutdownOk = false;
  if (selected) {
    shutdownOk = Runtime().ModuleControl(0xFF, kLedOpen);
    for (int i = 0; i < kModules && shutdownOk; ++i) {
      const std::uint8_t role = g_SystemState.ModuleRole[static_cast<std::size_t>(i)];
      const std::uint8_t result = role & 3;
      const std::uint8_t code = role >= kRoleNotUsed || result == kResultNoDevice ? kLedOff
                                : result == kResultFailed                        ? kLedFailed
                                                                                  : kLedPassed;
      shutdownOk = Runtime().ModuleControl(bit(i), code);
    }
    shutdownOk = shutdownOk && Runtime().ModuleControl(0xFF, kLedClose);
  }
  if (timedOut) LogMessage(2, "System timer time out !");
  if (const std::string err = Runtime().ErrorText(); !err.empty()) {
    LogMessage(2, "%s", err.c_str());
    Runtime().ClearError();
  }
  const bool passed = shutdownOk && ok && !g_ModuleFailed;
  if (passed && !g_UserAbort) LogMessage(2, "%s completed !", name);
  if (g_UserAbort) LogMessage(2, "%s Aborted !", name);
  if (!shutdownOk || g_ModuleFailed || (!ok && !m_Outcome.aborted)) LogMessage(2, "%s error found !", name);
  if (passed) PlayPassSound();
  else PlayFailSound();
  if (!m_Outcome.aborted) {
    // Tested devices count like programmed ones: the operator's target and
    // failure limit cover both.
    g_Statistics.CurrentCount += static_cast<std::uint32_t>(countOf(maskOfStates({kStateWorking, kStateFailed, kStateOverCurrent})));
    g_Statistics.CurrentFailure += static_cast<std::uint32_t>(countOf(maskOfStates({kStateFailed, kStateOverCurrent})));
  }
  if (platform::Ui* ui = platform::currentUi()) ui->refreshPanel();
  if (!m_Outcome.aborted) CheckStatistics();
  // As every operation ends: without the verdict on the front panel nobody
  // takes the tested parts out, and mass production waits for ever.
  ShowFrontPanelResults();
  if (g_SystemState.CurrentOpCode != 1 && !m_Outcome.aborted) {
    PrintResultTable();
    // The window shows the verdict of a test run by hand; in mass
    // production the insertion dialog shows it while the parts are changed.
    if (g_SystemState.CurrentOpCode == 12 && !g_SystemState.MassProductionActive)
      if (platform::Ui* ui = platform::currentUi()) {
        MemTestResultDialog dialog(Device().vendor + " " + Device().device, m_LastResults);
        ui->runDialog(dialog);
      }
  }
  if (g_SystemState.MassProductionActive && g_SystemState.LoopMode) platform::sleepMs(301);
  return passed ? 1 : 0;
}

memtest::ResultTable TNewMemTestGroup::ResultTable() const {
  memtest::ResultTable t;
  t.segments = m_SegmentCount;
  for (int m = 0; m < kModules; ++m) {
    memtest::ResultRow& r = t.rows[static_cast<std::size_t>(m)];
    r.module = m;
    const std::uint8_t state = g_SystemState.ModuleState[static_cast<std::size_t>(m)];
    std::uint16_t passed = 0;
    for (int j = 0; j < memtest::kMaxSegments; ++j) {
      char mark = 'I';
      if (j < m_SegmentCount) {
        if (state == kStateWorking) mark = (m_SegmentMask[static_cast<std::size_t>(j)] & bit(m)) ? 'O' : 'X';
        else if (state == kStateFailed || state == kStateOverCurrent) mark = 'X';
      }
      r.marks[static_cast<std::size_t>(j)] = mark;
      if (mark == 'O') passed |= static_cast<std::uint16_t>(1u << j);
    }
    if (state == kStateWorking) {
      for (int j = m_SegmentCount; j < memtest::kMaxSegments; ++j) passed |= static_cast<std::uint16_t>(1u << j);
      r.rs = memtest::GradeCode(passed, m_SegmentCount);
    } else if (state == kStateFailed || state == kStateOverCurrent) {
      r.rs = (m_Unstable & bit(m)) ? memtest::kGradeUnstable : memtest::kGradeFailed;
    } else {
      r.rs = memtest::kGradeNotTested;
    }
    if (m_IdsRead && state <= kStateOverCurrent) {
      if (m_IdMatch & bit(m)) {
        r.manufacturer = r.device = "   O";
      } else {
        r.manufacturer = platform::formatMessage("%04X", m_IdCodes[static_cast<std::size_t>(m)][0]);
        r.device = platform::formatMessage("%04X", m_IdCodes[static_cast<std::size_t>(m)][1]);
      }
    }
  }
  return t;
}

void TNewMemTestGroup::PrintResultTable() {
  m_LastResults = ResultTable();
  LogMessage(2, "%s", memtest::HeadingLine().c_str());
  for (const memtest::ResultRow& r : m_LastResults.rows) LogMessage(1, "%s", memtest::RowLine(r).c_str());
  namespace ts = platform::teststatus;
  for (std::size_t m = 0; m < m_LastResults.rows.size(); ++m) {
    const memtest::ResultRow& r = m_LastResults.rows[m];
    m_InsertionStatus[ts::kStatus + m] = static_cast<std::uint8_t>(r.rs);
    for (std::size_t j = 0; j < static_cast<std::size_t>(ts::kSignalCount); ++j)
      m_InsertionStatus[ts::kSignals + 16 * m + j] = static_cast<std::uint8_t>(r.marks[j] ? r.marks[j] : 'I');
    for (const auto& [base, text] : {std::pair{ts::kFirstText, &r.manufacturer}, std::pair{ts::kSecondText, &r.device}})
      for (std::size_t i = 0; i < 5; ++i)
        m_InsertionStatus[base + 5 * m + i] = i < 4 && i < text->size() ? static_cast<std::uint8_t>((*text)[i]) : 0;
  }
}
