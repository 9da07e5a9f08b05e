#include "engine/TExtraLoopGroup.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "buffer/FileIO.h"
#include "buffer/MemEditDialogModel.h"
#include "buffer/TBuffer.h"
#include "driver/CDrvBase.h"
#include "driver/DriverGlobals.h"
#include "engine/SystemState.h"
#include "platform/Clock.h"
#include "platform/Format.h"
#include "platform/Messages.h"
#include "platform/Ui.h"

namespace {

constexpr const char* kFunDnldProg = "_FUN_DNLDPROG";
constexpr const char* kFunDnldExtraLoop = "_FUN_DNLDEXTRALOOP";
constexpr std::uint8_t kGateOff = 0xD7, kLedClose = 0xCF;
constexpr std::uint32_t kLogicWatch = 2000, kExtraWatch = 10000;  // ms
constexpr int kEditorRounds = 20;

}  // namespace

TExtraLoopGroup::TExtraLoopGroup(const DeviceSelection& device, std::unique_ptr<TFamilyRuntime> runtime)
    : TMemGroup(device, std::move(runtime)) {
  const MemoryDeviceInfo mem = Runtime().Memory();
  const std::uint32_t rowBytes = (static_cast<std::uint32_t>(mem.extraWidthBits) + 7) / 8;
  if (mem.extraRows > 0) {
    if (rowBytes == 0 || rowBytes > extraparams::kMaxRowBytes || mem.extraRows > extraparams::kMaxRows) {
      LogMessage(3, "The device record's extra buffer (%u rows of %u bits) is not usable; the extra passes are off.",
                 static_cast<unsigned>(mem.extraRows), static_cast<unsigned>(mem.extraWidthBits));
    } else {
      m_ExtraRows = mem.extraRows;
      m_ExtraRowBytes = rowBytes;
      const int bytes = static_cast<int>(m_ExtraRows * m_ExtraRowBytes);
      m_ExtraBuffer = std::make_unique<TBuffer>(bytes, 1);
      TBuffer::FillRequest blank{0, bytes - 1, 0xFF};
      m_ExtraBuffer->FillRange(blank);
      m_ExtraRange = {0, bytes - 1, 0};
      m_ExtraBuffer->range = &m_ExtraRange;
      m_ExtraSettings.count = static_cast<std::uint32_t>(bytes);
      m_ExtraSettings.clearMode = 1;
    }
  }
  m_ExtraSize = mem.extraWords;
  SetExtraLoops(extraparams::kDefaultLoops);
}

TExtraLoopGroup::~TExtraLoopGroup() = default;

void TExtraLoopGroup::Close() {
  m_ExtraBuffer.reset();
  m_ExtraSettings = FileSettings{};
  TMemGroup::Close();
}

// ---------------------------------------------------------------------------
// The extra buffer's rules and editing

bool TExtraLoopGroup::CheckExtraBuffer() {
  if (!m_ExtraBuffer) return false;
  const int r = static_cast<int>(m_ExtraRowBytes);
  const int size = m_ExtraBuffer->Size();
  for (int a = 0; a < r; ++a)
    if (m_ExtraBuffer->ByteAt(a) != 0) {
      ShowInfo("The extra buffer value on address %#Xh must be zero !", static_cast<unsigned>(a));
      return false;
    }
  for (int i = 1; i < size / r; ++i) {
    bool differs = false;
    for (int b = 0; b < r && !differs; ++b) differs = m_ExtraBuffer->ByteAt(i * r + b) != m_ExtraBuffer->ByteAt((i - 1) * r + b);
    if (!differs) {
      ShowInfo("Cannt set same data on two continous extra buffer address (Please check %#Xh) !",
               static_cast<unsigned>((i + 1) * r - 1));
      return false;
    }
  }
  m_ExtraChecked = true;
  return true;
}

bool TExtraLoopGroup::EditUntilAccepted() {
  if (!m_ExtraBuffer) return false;
  if (EditBufferUntil(*m_ExtraBuffer, (m_BlankValue & 1) != 0, m_ExtraRange, [this] { return CheckExtraBuffer(); },
                      kEditorRounds))
    return true;
  LogMessage(3, "The extra buffer breaks its rules; the extra passes do not start.");
  return false;
}

void TExtraLoopGroup::EditExtraBuffer() { EditUntilAccepted(); }

bool TExtraLoopGroup::ExtraLoopsUsable() {
  if (!m_ExtraBuffer) {
    LogMessage(5, "The device has no extra buffer for the extra passes !");
    return false;
  }
  if (ExtraLoops() > m_ExtraRows) {
    LogMessage(5, "The Extra Loop count %u is more than the %u rows of the extra buffer !",
               static_cast<unsigned>(ExtraLoops()), static_cast<unsigned>(m_ExtraRows));
    return false;
  }
  return true;
}

bool TExtraLoopGroup::ValidateAddressOptions() {
  if (!TMemGroup::ValidateAddressOptions()) return false;
  if (!(ParamWord(memparams::kProgramFlags) & kProgExtraLoop)) return true;
  if (!m_ExtraBuffer || ExtraLoops() == 0 || ExtraLoops() > m_ExtraRows) {
    ShowWarning("Extra Loop must be 1 to %u, the rows of the extra buffer !", static_cast<unsigned>(m_ExtraRows));
    return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Program with the extra passes

int TExtraLoopGroup::Program() {
  g_NoModuleLeft = 0;
  g_UserAbort = 0;
  const bool extra = (ParamWord(memparams::kProgramFlags) & kProgExtraLoop) != 0;
  if (extra) {
    if (!ExtraLoopsUsable()) return 0;
    if (!m_ExtraChecked && !CheckExtraBuffer() && !EditUntilAccepted()) return 0;
  }
  if (!Runtime().IsBound(kFunDnldProg) || !Runtime().IsBound(kFunDnldExtraLoop)) {
    LogMessage(2, "Funtion DnLdProgram or DnLdExtraLoop not initialed yet !");
    return 0;
  }
  bool ok = BeginOperation(2, true) != 0;
  if (ok) ok = RunPowered(2, [&] { return ProgramPhases(); });
  if (ok && extra && !g_NoModuleLeft && !g_UserAbort) {
    ok = PrepareExtraLoop(15, false) != 0;
    if (ok) {
      ok = PowerOn() != 0;
      if (ok) ok = RunExtraLoops() != 0;
      // The modules are switched off after the passes also when one failed.
      const bool off = PowerOff() != 0;
      ok = ok && off;
    }
    if (ok) ok = ReloadModuleLogic() != 0;
  }
  LogMessage(1, "%s", ElapsedText(platform::ticks() - m_StartTick).c_str());
  return EndOperation("Program", ok);
}

int TExtraLoopGroup::PrepareExtraLoop(int opCode, bool withModuleLogic) {
  if (g_NoModuleLeft || g_UserAbort) return 1;
  SetOperationMode(opCode, 0, 0);
  // Every module, or the working half in concurrent mass production.
  const std::uint8_t half = HalfCode();
  const std::uint8_t modules = half == 8 ? 0x0F : half == 12 ? 0xF0 : 0xFF;
  g_XferTimeout.Arm(kLogicWatch);
  bool ok = Runtime().ModuleControl(modules, kGateOff) && Runtime().ModuleControl(modules, kLedClose);
  ok = ok && StopModules();
  if (ok) {
    g_XferTimeout.Arm(kLogicWatch);
    ok = LoadModuleLogic(withModuleLogic) && !g_XferTimeout.Expired();
  }
  if (ok) {
    g_XferTimeout.Arm(kLogicWatch);
    ok = SelectAndStartModules();
  }
  return ok ? 1 : 0;
}

int TExtraLoopGroup::RunExtraLoops() {
  if (!Runtime().IsBound(kFunDnldExtraLoop)) {
    LogMessage(2, "Funtion DnLdExtraLoop not initialed yet !");
    return 0;
  }
  if (!ExtraLoopsUsable()) return 0;
  bool ok = true;
  const std::uint32_t loops = ExtraLoops();
  for (std::uint32_t i = 0; i < loops && ok && !g_NoModuleLeft && !g_UserAbort; ++i) {
    if (std::uint8_t* row = Cell("_BUF_ExtraLoop")) {
      std::fill(row, row + extraparams::kMaxRowBytes, 0);
      m_ExtraBuffer->CopyOut(row, static_cast<int>(i * m_ExtraRowBytes), static_cast<int>(m_ExtraRowBytes));
    }
    SetCellWord("_BUF_ExtraLoopOrder", i);
    ok = BeginPhase("Extra Loop .....", 15, 0) != 0;
    if (ok) ok = ExtraLoopBlocks() != 0;
    EndPhase(nullptr, std::nullopt);
  }
  return ok ? 1 : 0;
}

int TExtraLoopGroup::ExtraLoopBlocks() {
  SetCellWord("_BUF_Address", 0);
  if (m_ExtraSize == 0) return g_Driver && g_Driver->WriteCmd(0) ? 1 : 0;
  return CountLoop({"Extra Loop", "Extra Loop", 0, static_cast<std::uint64_t>(m_ExtraSize) * m_ExtraRowBytes,
                    static_cast<int>(m_ExtraRowBytes), true, kExtraWatch});
}

int TExtraLoopGroup::ReloadModuleLogic() {
  g_XferTimeout.Arm(kLogicWatch);
  const bool ok = LoadModuleLogic(true) && !g_XferTimeout.Expired();
  m_LogicLoadFailed = !ok;
  return ok ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Files and projects

void TExtraLoopGroup::LogExtraChecksum() {
  LogMessage(2, "file Checksum = %s ",
             platform::formatMessage("%08Xh", m_ExtraBuffer->SumRange(0, m_ExtraBuffer->Size() - 1)).c_str());
}

int TExtraLoopGroup::LoadExtraFile(const std::string& path) {
  if (!m_ExtraBuffer) return 0;
  m_ExtraSettings.SetFileName(path);
  RecentFileIn io(path, m_ExtraSettings, *m_ExtraBuffer, (m_BlankValue & 1) != 0,
                  static_cast<int>(m_ExtraRowBytes * 8));
  m_ExtraChecked = false;
  if (!io.Load(false)) return 0;
  LogExtraChecksum();
  return 1;
}

int TExtraLoopGroup::LoadFile(int fromRecent, const std::string& path) {
  const int choice = m_ExtraBuffer ? AskActiveBuffer("Extra Buffer") : 0;
  if (choice < 0) return 1;  // Cancel leaves both buffers as they are
  if (choice == 0) return TMemGroup::LoadFile(fromRecent, path);
  if (fromRecent) return LoadExtraFile(path);
  FileIO io(m_ExtraSettings, *m_ExtraBuffer, (m_BlankValue & 1) != 0, static_cast<int>(m_ExtraRowBytes * 8));
  if (!io.Load(true)) return 0;
  m_ExtraChecked = false;
  LogExtraChecksum();
  return 1;
}

void TExtraLoopGroup::SaveFile() {
  const int choice = m_ExtraBuffer ? AskActiveBuffer("Extra Buffer") : 0;
  if (choice < 0) return;
  if (choice == 0)
    TMemGroup::SaveFile();
  else
    SaveBufferDialog(*m_ExtraBuffer, m_ExtraSettings);
}

std::uint64_t TExtraLoopGroup::ProjectDataBytes() {
  return TMemGroup::ProjectDataBytes() + (m_ExtraBuffer ? static_cast<std::uint64_t>(m_ExtraBuffer->Size()) : 0);
}

bool TExtraLoopGroup::SaveProjectData(std::FILE* stream) {
  if (!TMemGroup::SaveProjectData(stream)) return false;
  return !m_ExtraBuffer || WriteSideBuffer(stream, *m_ExtraBuffer, static_cast<int>(m_ExtraRowBytes * 8));
}

bool TExtraLoopGroup::LoadProjectData(std::FILE* stream) {
  if (!TMemGroup::LoadProjectData(stream)) return false;
  if (!m_ExtraBuffer) return true;
  m_ExtraChecked = false;
  return ReadSideBuffer(stream, *m_ExtraBuffer, static_cast<int>(m_ExtraRowBytes * 8));
}
