#include "engine/TPofGroup.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "buffer/MemEditDialogModel.h"
#include "buffer/TBuffer.h"
#include "driver/CDrvBase.h"
#include "driver/DriverGlobals.h"
#include "engine/MainBuffer.h"
#include "engine/ModuleFailures.h"
#include "engine/OptionDescriptions.h"
#include "engine/OptionSheet.h"
#include "engine/PofFileIO.h"
#include "engine/SystemState.h"
#include "library/JedecLayout.h"
#include "library/TPOFCoreCode.h"
#include "platform/Clock.h"
#include "platform/Format.h"
#include "platform/Messages.h"

namespace {

constexpr const char* kFunGetId = "_FUN_GETID";
constexpr const char* kFunRead = "_FUN_READ";
constexpr const char* kFunBlankCheck = "_FUN_BLKCHK";
constexpr const char* kFunProg = "_FUN_PROG";
constexpr const char* kFunVerify = "_FUN_VERIFY";
constexpr const char* kFunErase = "_FUN_ERASE";
constexpr const char* kFunProtect = "_FUN_PROTECT";
constexpr const char* kFunPreEditBuf = "_FUN_PREEDITBUF";
constexpr const char* kFunPostEditBuf = "_FUN_POSTEDITBUF";

constexpr std::uint8_t kLedFailed = 0xC8;
constexpr std::uint8_t kGateOff = 0xD7;
constexpr std::uint32_t kItemWatch = 2000, kPhaseWatch = 20000;
// Items of a linear block between two progress updates.
constexpr std::uint32_t kLinearChunk = 256;

constexpr std::uint8_t bit(int module) { return static_cast<std::uint8_t>(1u << module); }

// The progress dialog of a transfer: open while it runs.
class TransferProgress {
 public:
  TransferProgress(const char* title, int style, std::uint32_t total) : ui_(platform::currentUi()) {
    if (!ui_) return;
    ui_->openProgress(title, style);
    ui_->setProgressRange(std::max<std::uint32_t>(total, 1), 1);
    ui_->setProgressPosition(0);
  }
  ~TransferProgress() {
    if (ui_) ui_->closeProgress();
  }
  TransferProgress(const TransferProgress&) = delete;
  TransferProgress& operator=(const TransferProgress&) = delete;
  void At(std::uint32_t position) {
    if (!ui_) return;
    ui_->setProgressPosition(position);
    if (ui_->pumpProgress()) g_UserAbort = 1;
  }

 private:
  platform::Ui* ui_;
};

}  // namespace

// ---------------------------------------------------------------------------
// Construction

TPofGroup::TPofGroup(const DeviceSelection& device, std::unique_ptr<TFamilyRuntime> runtime)
    : TLogicGroup(device, std::move(runtime)) {
  g_SystemState.ConcurrentMode = ParamHalf(logicparams::kConcurrent);
  g_SystemState.AutoStart = ParamHalf(logicparams::kAutoStart);
  const std::span<std::uint8_t> record = Runtime().DeviceParams();
  if (record.size() >= logicparams::kInsertionTime + 2) {
    record[logicparams::kInsertionTime] = 5;
    record[logicparams::kInsertionTime + 1] = 0;
  }
  const MemoryDeviceInfo mem = Runtime().Memory();
  m_ProgressStyle = mem.pins;
  m_LogicDevice = Runtime().LogicDevice();
  m_DataSize = m_LogicDevice ? std::min<std::uint32_t>(m_LogicDevice->dataSize, kMaxBufferSize) : 0;
  if (!m_LogicDevice) LogMessage(5, "The device record names no logic device: the family file is damaged.");
  // The fuse data fill the buffer exactly; a device of no data keeps one byte.
  g_MainBuffer->Resize(static_cast<int>(std::max<std::uint32_t>(m_DataSize, 1)));
  Runtime().SetWordBytes(1);
  m_Vectors.Reset(mem.packagePins);
  m_FileSettings.SetFileName("*.POF");
  m_FileSettings.count = m_DataSize;
  m_Range = {0, m_DataSize ? m_DataSize - 1 : 0, 2};
  if (platform::Ui* ui = platform::currentUi()) {
    ui->setDisplayMode(2);
    ui->setVectorCount(0);
    ui->setPanelText(platform::PanelText::Size, platform::formatMessage("%d", static_cast<int>(m_DataSize)));
  }
  ShowChecksum(RecomputeChecksum());
}

TPofGroup::~TPofGroup() {
  if (g_MainBuffer && g_MainBuffer->range == &m_BufferRange) g_MainBuffer->range = nullptr;
}

void TPofGroup::Close() {
  TLogicGroup::Close();
  m_Vectors.Reset(m_Vectors.Width());
}

// ---------------------------------------------------------------------------
// Helpers

bool TPofGroup::Going() { return !g_NoModuleLeft && !g_UserAbort && !g_XferTimeout.tripped; }

std::uint32_t TPofGroup::ParamWord(std::size_t offset) {
  const std::span<std::uint8_t> r = Runtime().DeviceParams();
  if (r.size() < offset + 4) return 0;
  std::uint32_t v = 0;
  std::memcpy(&v, r.data() + offset, 4);
  return v;
}

void TPofGroup::SetParamWord(std::size_t offset, std::uint32_t value) {
  const std::span<std::uint8_t> r = Runtime().DeviceParams();
  if (r.size() >= offset + 4) std::memcpy(r.data() + offset, &value, 4);
}

std::uint16_t TPofGroup::ParamHalf(std::size_t offset) {
  const std::span<std::uint8_t> r = Runtime().DeviceParams();
  if (r.size() < offset + 2) return 0;
  return static_cast<std::uint16_t>(r[offset] | (r[offset + 1] << 8));
}

void TPofGroup::SetCell(const char* name, std::uint32_t value, int bytes) {
  if (std::uint8_t* c = Runtime().Buffer(name))
    for (int i = 0; i < bytes; ++i) c[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::uint32_t TPofGroup::CellValue(const char* name, int bytes) {
  std::uint32_t v = 0;
  if (const std::uint8_t* c = Runtime().Buffer(name))
    for (int i = 0; i < bytes; ++i) v |= static_cast<std::uint32_t>(c[i]) << (8 * i);
  return v;
}

bool TPofGroup::SecurityRequested() { return (ParamWord(logicparams::kProgramFlags) & kLogicSecure) != 0; }

void TPofGroup::SetOperationMode(int opCode, int resetKernel, std::uint32_t address) {
  if (resetKernel) Runtime().ResetRunState();
  SetCell("_BUF_Address", address, 4);
  SetCell("_BUF_Mode", static_cast<std::uint32_t>(opCode), 4);
  g_SystemState.CurrentOpCode = static_cast<std::uint16_t>(opCode);
}

void TPofGroup::ShowVectorsAndChecksum() {
  ShowChecksum(RecomputeChecksum());
  if (platform::Ui* ui = platform::currentUi()) {
    ui->setVectorCount(m_Vectors.Count());
    ui->refreshPanel();
  }
}

// ---------------------------------------------------------------------------
// The unit transfer loop

int TPofGroup::ReportItemFailures(const char* title, std::uint8_t passMask, std::uint32_t /*address*/, int /*flag*/) {
  std::uint8_t failed = 0;
  for (int i = 0; i < kModules; ++i) {
    const std::uint8_t b = bit(i);
    if ((passMask & b) || (g_SystemState.FailMask & b)) continue;
    LogMessage(5, "%s error on Module %s", title, platform::formatMessage("%X", i).c_str());
    g_SystemState.ModuleState[static_cast<std::size_t>(i)] = kStateFailed;
    failed |= b;
  }
  NoteModuleFailure(failed);
  g_SystemState.FailMask |= failed;
  g_SystemState.OkMask = static_cast<std::uint8_t>(~g_SystemState.FailMask);
  std::array<std::uint8_t, 8> status{};
  bool ok = Runtime().ReadPowerStatus(status);
  if (ok) {
    CheckOverCurrent(5);
    std::uint8_t off = failed;
    if (g_SystemState.MassProductionActive && g_SystemState.ConcurrentMode)
      off &= g_SystemState.WorkHalf == 1 ? 0x0F : 0xF0;
    ok = PowerModules(off, false);
    ok = Runtime().ModuleControl(g_SystemState.FailMask, kGateOff) && ok;
    Runtime().ModuleControl(off, kLedFailed);
    UpdateResultLeds();
  }
  UpdateModuleFlags();
  return ok ? 1 : 0;
}

int TPofGroup::TransferUnits(const char* title, int mode) {
  if (!m_LogicDevice) return 0;
  TransferProgress progress(title, m_ProgressStyle, m_DataSize);
  std::uint32_t offset = 0;
  bool ok = true;
  const std::uint8_t option = Runtime().Memory().option;

  // One item at the buffer offset: run the mode's function and take or
  // check its answer.
  auto item = [&](int itemBytes, bool rowColumn, std::uint16_t mask) {
    const char* function = mode == 0 ? kFunBlankCheck : mode == 1 ? kFunRead : mode == 2 ? kFunProg : kFunVerify;
    if (mode == 0) {
      SetCell("_BUF_DataOut", option, 1);
    } else if (mode == 2 || mode == 4) {
      std::uint8_t bytes[2] = {0, 0};
      g_MainBuffer->CopyOut(bytes, static_cast<int>(offset), itemBytes);
      std::uint32_t v = bytes[0] | (itemBytes == 2 ? bytes[1] << 8 : 0);
      if (rowColumn) v &= mask;
      SetCell("_BUF_DataOut", v, rowColumn ? 2 : itemBytes);
    }
    std::optional<std::uint8_t> reported;
    g_XferTimeout.Arm(kItemWatch);
    if (!Runtime().CallFunction(function, 0, &reported)) return false;
    if (mode == 1) {
      std::uint32_t v = CellValue("_BUF_DataIn", 2);
      if (rowColumn) v &= mask;
      const std::uint8_t bytes[2] = {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)};
      g_MainBuffer->CopyIn(bytes, static_cast<int>(offset), rowColumn ? itemBytes : 1);
      return true;
    }
    const std::uint8_t pass = static_cast<std::uint8_t>(CellValue("_BUF_DataIn", 1));
    if ((pass | g_SystemState.FailMask) != 0xFF) {
      const char* what = mode == 0 ? "Blank Checking" : mode == 2 ? "Programming" : "Verifing";
      return ReportItemFailures(what, pass, offset, 1) != 0;
    }
    return true;
  };

  for (int u = 0; u < m_LogicDevice->unitCount() && ok && Going(); ++u) {
    const TPOFUnit& unit = *m_LogicDevice->unitAt(u);
    const std::uint16_t tag = unit.tag();
    if (tag == static_cast<std::uint16_t>(PofTag::Format1Block)) {
      const TPOFUnit::RowColumnLayout l = unit.rowColumn();
      const int itemBytes = l.itemBytes();
      SetCell("_BUF_Col", l.firstColumn, 2);
      SetCell("_BUF_Mask", l.mask, 2);
      for (std::uint32_t c = 0; c < l.columns && ok && Going(); ++c) {
        SetCell("_BUF_Row", l.firstRow, 2);
        for (std::uint32_t r = 0; r < l.rows && ok; ++r) {
          ok = item(itemBytes, true, l.mask);
          SetCell("_BUF_Row", CellValue("_BUF_Row", 2) + 1, 2);
          offset += static_cast<std::uint32_t>(itemBytes);
        }
        progress.At(offset);
        SetCell("_BUF_Col", CellValue("_BUF_Col", 2) + 1, 2);
      }
    } else if (tag == static_cast<std::uint16_t>(PofTag::LinearBlock)) {
      const TPOFUnit::LinearLayout l = unit.linear();
      SetCell("_BUF_Address", l.start, 4);
      const std::uint32_t m = std::min(l.items, PofFuseBytes(unit));
      for (std::uint32_t done = 0; done < m && ok && Going();) {
        const std::uint32_t chunk = std::min(kLinearChunk, m - done);
        for (std::uint32_t k = 0; k < chunk && ok; ++k) {
          ok = item(1, false, 0xFF);
          SetCell("_BUF_Address", CellValue("_BUF_Address", 4) + 1, 4);
          offset += 1;
        }
        done += chunk;
        progress.At(offset);
      }
      // A block whose item count is smaller than its data still owns them.
      offset += PofFuseBytes(unit) - m;
    } else if ((tag >= 1 && tag <= 5) || (tag >= 8 && tag <= 10) || tag == 14 || tag == 16) {
      continue;
    } else {
      g_NoModuleLeft = 1;
      LogMessage(3, "Unexpected code reached !");
      ok = false;
    }
  }
  progress.At(m_DataSize);
  if (ok && Going()) ok = g_Driver != nullptr && g_Driver->WriteCmd(0) != 0;
  return ok ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Phases

template <class Body>
int TPofGroup::Phase(const char* function, const char* missing, const char* text, int opCode, Body body) {
  if (!Runtime().IsBound(function)) {
    LogMessage(2, "%s", missing);
    return 0;
  }
  bool ok = BeginPhase(text, opCode, 0) != 0;
  if (ok) ok = body();
  EndPhase(nullptr, std::nullopt);
  return ok ? 1 : 0;
}

int TPofGroup::CheckDeviceId(int /*opCode*/) {
  g_NoModuleLeft = 0;
  g_UserAbort = 0;
  if (!(ParamWord(logicparams::kDeviceFlags) & 0x02) || !Runtime().IsBound(kFunGetId)) return 1;
  std::optional<std::uint8_t> reported;
  g_XferTimeout.Arm(kPhaseWatch);
  if (!Runtime().CallFunction(kFunGetId, 0, &reported)) {
    LogMessage(2, "Funtion GetID not initialed yet !");
    return 0;
  }
  const std::uint8_t pass = static_cast<std::uint8_t>(CellValue("_BUF_DataIn", 1));
  if ((pass | g_SystemState.FailMask) == 0xFF) return 1;
  LogMessage(2, "Device ID Code unmatched !");
  std::uint8_t failed = 0;
  for (int i = 0; i < kModules; ++i) {
    const std::uint8_t b = bit(i);
    if ((pass & b) || (g_SystemState.FailMask & b)) continue;
    g_SystemState.ModuleState[static_cast<std::size_t>(i)] = kStateFailed;
    LogMessage(1, "Module %s", platform::formatMessage("%X", i).c_str());
    failed |= b;
  }
  NoteModuleFailure(failed, std::nullopt, "Device ID");
  g_SystemState.FailMask |= failed;
  g_SystemState.OkMask = static_cast<std::uint8_t>(~g_SystemState.FailMask);
  bool ok = PowerModules(g_SystemState.FailMask, false);
  ok = Runtime().ModuleControl(g_SystemState.FailMask, kGateOff) && ok;
  UpdateResultLeds();
  UpdateModuleFlags();
  return ok ? 1 : 0;
}

int TPofGroup::BlankCheckDevice() {
  return Phase(kFunBlankCheck, "Funtion BlankCheck not initialed yet !", "Blank Checking .....", 0,
               [&] { return TransferUnits("Blank Checking .....", 0) != 0; });
}

int TPofGroup::EraseDevice() {
  return Phase(kFunErase, "Funtion Erase not initialed yet", "Erasing .....", 7, [&] {
    std::optional<std::uint8_t> pass;
    g_XferTimeout.Arm(kPhaseWatch);
    return Runtime().CallFunction(kFunErase, 0, &pass);
  });
}

int TPofGroup::SecureDevice() {
  return Phase(kFunProtect, "Funtion MemProt not initialed yet !", "Erasing .....", 8, [&] {
    std::optional<std::uint8_t> pass;
    g_XferTimeout.Arm(kPhaseWatch);
    return Runtime().CallFunction(kFunProtect, 0, &pass);
  });
}

int TPofGroup::VerifyDevice() {
  if (!Runtime().IsBound(kFunVerify)) {
    LogMessage(2, "Funtion DnLdVerify not initialed yet !");
    return 0;
  }
  std::uint32_t* low = Runtime().Variable("_VAR_VerVCC0");
  std::uint32_t* high = Runtime().Variable("_VAR_VerVCC1");
  // Margin voltages that are all zero would leave nothing verified: the
  // verify then runs once at the device's own VCC.
  if ((!low || *low == 0) && (!high || *high == 0))
    return Phase(kFunVerify, "", "Verifing .....", 4, [&] { return TransferUnits("Verifing .....", 4) != 0; });
  std::uint32_t* vcc = Runtime().Variable("_VAR_VCC");
  const std::uint32_t saved = vcc ? *vcc : 0;
  bool ok = true;
  for (std::uint32_t* v : {low, high}) {
    if (!ok || !Going()) break;
    if (!v || *v == 0) continue;
    if (vcc) *vcc = *v;
    const std::string text = platform::formatMessage("Verifying at %.3gV", *v / 100.0);
    ok = Phase(kFunVerify, "", text.c_str(), 4, [&] { return TransferUnits(text.c_str(), 4) != 0; }) != 0;
  }
  if (vcc) *vcc = saved;
  return ok ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Operations

template <class Steps>
int TPofGroup::RunLogicOperation(int opCode, const char* name, Steps steps) {
  bool ok = BeginOperation(opCode, true) != 0;
  m_StartTick = platform::ticks();
  if (ok) ok = steps();
  LogMessage(1, "%s", ElapsedText(platform::ticks() - m_StartTick).c_str());
  return EndOperation(name, ok);
}

int TPofGroup::Read() {
  if (!Runtime().IsBound(kFunRead)) {
    LogMessage(2, "Funtion Read not initialed yet !");
    return 0;
  }
  g_NoModuleLeft = 0;
  g_UserAbort = 0;
  const int result = RunLogicOperation(1, "Read", [&] {
    bool ok = PowerOn() != 0 && CheckDeviceId(1) != 0;
    if (ok && Going())
      ok = Phase(kFunRead, "Funtion Read not initialed yet !", "Reading .....", 1,
                 [&] { return TransferUnits("Reading .....", 1) != 0; }) != 0;
    PowerOff();
    return ok;
  });
  ShowChecksum(RecomputeChecksum());
  return result;
}

int TPofGroup::BlankCheck() {
  g_NoModuleLeft = 0;
  g_UserAbort = 0;
  return RunLogicOperation(0, "Blank Check", [&] {
    if (!Going()) return false;
    bool ok = PowerOn() != 0 && CheckDeviceId(0) != 0;
    if (ok && Going()) ok = BlankCheckDevice() != 0;
    PowerOff();
    return ok;
  });
}

int TPofGroup::Program() {
  if (!Runtime().IsBound(kFunProg)) {
    LogMessage(2, "Funtion Program not initialed yet !");
    return 0;
  }
  g_NoModuleLeft = 0;
  g_UserAbort = 0;
  return RunLogicOperation(2, "Program", [&] {
    const std::uint32_t f = ParamWord(logicparams::kProgramFlags);
    const std::uint32_t e = ParamWord(logicparams::kEraseFlags);
    bool ok = PowerOn() != 0;
    if (ok && Going()) ok = CheckDeviceId(2) != 0;
    if (ok && Going() && (f & kLogicErase)) ok = EraseDevice() != 0;
    if (ok && Going() && ((f & kLogicBlankCheck) || ((e & 0x01) && (f & kLogicErase)))) ok = BlankCheckDevice() != 0;
    if (ok && Going() && (f & kLogicProgram))
      ok = Phase(kFunProg, "Funtion Program not initialed yet !", "Programming .....", 2,
                 [&] { return TransferUnits("Programming .....", 2) != 0; }) != 0;
    if (ok && Going() && (f & kLogicVerify)) ok = VerifyDevice() != 0;
    if (ok && Going() && (f & kLogicSecure)) ok = SecureDevice() != 0;
    if (ok && Going() && (f & kLogicEraseAfter)) {
      ok = EraseDevice() != 0;
      if (ok && Going() && ((f & kLogicBlankCheck) || (e & 0x01))) ok = BlankCheckDevice() != 0;
    }
    if (ok) PowerOff();
    return ok;
  });
}

int TPofGroup::Verify() {
  return RunLogicOperation(4, "Verify", [&] {
    g_NoModuleLeft = 0;
    g_UserAbort = 0;
    bool ok = PowerOn() != 0 && CheckDeviceId(4) != 0;
    if (ok && Going()) ok = VerifyDevice() != 0;
    PowerOff();
    return ok;
  });
}

int TPofGroup::Erase() {
  g_NoModuleLeft = 0;
  g_UserAbort = 0;
  return RunLogicOperation(7, "Erase", [&] {
    if (!Going()) return false;
    bool ok = PowerOn() != 0 && CheckDeviceId(7) != 0;
    if (ok && Going()) {
      ok = EraseDevice() != 0;
      if (ok && (ParamWord(logicparams::kEraseFlags) & 0x01) && Going()) ok = BlankCheckDevice() != 0;
    }
    PowerOff();
    return ok;
  });
}

int TPofGroup::MemoryProtect() {
  return RunLogicOperation(8, "Secu", [&] {
    g_NoModuleLeft = 0;
    g_UserAbort = 0;
    bool ok = PowerOn() != 0 && CheckDeviceId(8) != 0;
    if (ok && Going()) ok = SecureDevice() != 0;
    PowerOff();
    return ok;
  });
}

// ---------------------------------------------------------------------------
// POF files

bool TPofGroup::ReadPofStream(std::FILE* stream, const std::string& name) {
  if (!m_LogicDevice || !stream) return false;
  const long p0 = std::ftell(stream);
  // The vectors replace the group's only when the file is taken.
  TPofVectorSet vectors(m_Vectors.Width());
  std::unique_ptr<TPOFCoreCode> pof = TPOFCoreCode::readPof(stream, &vectors);
  if (!pof->valid || pof->dataFormat != m_LogicDevice->dataFormat || pof->dataSize != m_LogicDevice->dataSize) {
    if (!pof->valid) LogMessage(3, "%s: %s", name.c_str(), pof->invalidReason.c_str());
    LogMessage(3, "The file \" %s \" is not matched with current device !", name.c_str());
    return false;
  }
  const std::vector<std::uint8_t> data = pof->readFuseData(stream, p0 < 0 ? 0 : p0);
  g_MainBuffer->CopyIn(data.data(), 0, static_cast<int>(std::min<std::size_t>(data.size(), m_DataSize)));
  for (const std::string& text : pof->messages) LogMessage(1, "%s", text.c_str());
  TakeSecurity(pof->securityValue != 0);
  m_Vectors = std::move(vectors);
  return true;
}

void TPofGroup::TakeSecurity(bool secure) {
  const std::uint32_t flags = ParamWord(logicparams::kProgramFlags);
  if (secure) {
    SetParamWord(logicparams::kProgramFlags, flags | kLogicSecure);
    LogMessage(1, "Security ON");
  } else {
    SetParamWord(logicparams::kProgramFlags, flags & ~static_cast<std::uint32_t>(kLogicSecure));
    LogMessage(1, "Security OFF");
  }
}

bool TPofGroup::ReadJedecStream(std::FILE* stream, const std::string& name) {
  if (!m_LogicDevice || !stream) return false;
  // A fuse file is text; anything far larger than a device's fuse map is
  // not one.
  const std::size_t limit = 64u * 1024u * 1024u;
  std::string text;
  std::array<char, 4096> piece{};
  for (std::size_t n; (n = std::fread(piece.data(), 1, piece.size(), stream)) > 0;) {
    text.append(piece.data(), n);
    if (text.size() > limit) break;
  }
  std::string error;
  std::optional<TJedecFile> jedec;
  if (text.size() > limit)
    error = "larger than 64 MiB";
  else
    jedec = TJedecFile::Parse(text, error);
  TPofVectorSet vectors(m_Vectors.Width());
  std::optional<std::vector<std::uint8_t>> data;
  if (jedec) data = JedecToFuseData(*jedec, *m_LogicDevice, &vectors, error);
  if (!data) {
    LogMessage(3, "%s: %s", name.c_str(), error.c_str());
    LogMessage(3, "The file \" %s \" is not matched with current device !", name.c_str());
    return false;
  }
  g_MainBuffer->CopyIn(data->data(), 0, static_cast<int>(std::min<std::size_t>(data->size(), m_DataSize)));
  if (jedec->fuses.size() < data->size())
    LogMessage(1, "%s: %u fuses for the device's %u: the last %u stay erased", name.c_str(),
               static_cast<unsigned>(jedec->fuses.size()), static_cast<unsigned>(data->size()),
               static_cast<unsigned>(data->size() - jedec->fuses.size()));
  if (!jedec->design.empty()) LogMessage(1, "%s", jedec->design.c_str());
  for (const std::string& note : jedec->notes) LogMessage(1, "%s", note.c_str());
  TakeSecurity(jedec->security);
  m_Vectors = std::move(vectors);
  return true;
}

bool TPofGroup::WriteJedecStream(std::FILE* stream) {
  if (!m_LogicDevice || !stream) return false;
  std::vector<std::uint8_t> data(m_DataSize);
  g_MainBuffer->CopyOut(data.data(), 0, static_cast<int>(data.size()));
  std::string error;
  std::optional<TJedecFile> jedec = FuseDataToJedec(data, *m_LogicDevice, &m_Vectors, SecurityRequested(), error);
  if (!jedec) {
    LogMessage(5, "%s", error.c_str());
    return false;
  }
  jedec->design = m_Device.vendor + " " + m_Device.device;
  const std::string text = jedec->Write();
  return std::fwrite(text.data(), 1, text.size(), stream) == text.size();
}

bool TPofGroup::WritePofStream(std::FILE* stream) {
  if (!m_LogicDevice || !stream) return false;
  std::vector<std::uint8_t> data(m_DataSize);
  g_MainBuffer->CopyOut(data.data(), 0, static_cast<int>(data.size()));
  return m_LogicDevice->writePof(stream, data, &m_Vectors, SecurityRequested());
}

int TPofGroup::LoadFile(int fromRecent, const std::string& path) {
  std::optional<std::uint8_t> none;
  if (Runtime().IsBound(kFunPreEditBuf) && !Runtime().CallFunction(kFunPreEditBuf, 0, &none)) return 0;
  const int loaded = fromRecent == 0 ? LoadFileDialog() : LoadFileByName(*g_MainBuffer, m_FileSettings, path);
  if (!Runtime().IsBound(kFunPostEditBuf)) return loaded;
  const bool post = loaded != 0 && Runtime().CallFunction(kFunPostEditBuf, 0, &none);
  ShowVectorsAndChecksum();
  return post ? 1 : 0;
}

namespace {
void afterPofLoad(const std::string& path) {
  if (platform::Ui* ui = platform::currentUi()) {
    ui->setFileText(path);
    ui->setPanelText(platform::PanelText::File, path);
  }
}
}  // namespace

int TPofGroup::LoadFileDialog() {
  PofFileIO io(*this, "", m_FileSettings, *g_MainBuffer);
  if (!io.Load(true)) return 0;
  afterPofLoad(m_FileSettings.FileName());
  AfterBufferChange();
  ShowVectorsAndChecksum();
  return 1;
}

int TPofGroup::LoadFileByName(TBuffer& buffer, FileSettings& settings, const std::string& path) {
  PofFileIO io(*this, path, settings, buffer);
  if (!io.Load(false)) return 0;
  afterPofLoad(path);
  AfterBufferChange();
  ShowVectorsAndChecksum();
  return 1;
}

void TPofGroup::SaveFile() { SaveBufferDialog(*g_MainBuffer, m_FileSettings); }

int TPofGroup::SaveFileByName(const std::string& path, LogicFileFormat format) {
  if (!g_MainBuffer) return 0;
  FileSettings settings = m_FileSettings;
  PofFileIO io(*this, path, settings, *g_MainBuffer, format);
  io.confirmOverwrite = false;
  io.shortWriteFails = true;
  return io.Save(false) ? 1 : 0;
}

int TPofGroup::SaveBufferDialog(TBuffer& buffer, FileSettings& settings) {
  PofFileIO io(*this, "", settings, buffer);
  const bool ok = io.Save(true);
  if (ok) afterPofLoad(settings.FileName());
  if (platform::Ui* ui = platform::currentUi()) ui->refreshPanel();
  return ok ? 1 : 0;
}

void TPofGroup::EditBuffer() {
  if (!g_MainBuffer) return;
  std::optional<std::uint8_t> none;
  if (Runtime().IsBound(kFunPreEditBuf)) Runtime().CallFunction(kFunPreEditBuf, 0, &none);
  m_BufferRange = {static_cast<int>(m_Range.start), static_cast<int>(m_Range.end), static_cast<int>(m_Range.flags)};
  g_MainBuffer->range = &m_BufferRange;
  int top = 0;
  OpenBufferEditor(top, *g_MainBuffer, true, true, m_BufferRange);
  m_Range = {static_cast<std::uint32_t>(m_BufferRange.start), static_cast<std::uint32_t>(m_BufferRange.end),
             static_cast<std::uint32_t>(m_BufferRange.flags)};
  if (Runtime().IsBound(kFunPostEditBuf)) {
    Runtime().CallFunction(kFunPostEditBuf, 0, &none);
    ShowChecksum(RecomputeChecksum());
    if (platform::Ui* ui = platform::currentUi()) {
      ui->checkModified();
      ui->setVectorCount(m_Vectors.Count());
      ui->refreshPanel();
    }
  }
}

OptionDescription* TPofGroup::OptionsDescription() { return &LogicOptionDescription(); }

UnavailableOptions TPofGroup::OptionsUnavailable() {
  UnavailableOptions u;
  // This group runs no function test: its items and radio groups
  // ("FunTest Option", "FunTest Display", "Vector 'X's State") do nothing.
  u.Item(1, 4);
  u.Item(1, 6);
  u.Radio(0);
  u.Radio(1);
  u.Radio(2);
  if (!Runtime().IsBound(kFunGetId)) u.Item(0, 1);  // "Device ID Check"
  return u;
}

void TPofGroup::OperationOptions() {
  const std::span<std::uint8_t> record = Runtime().DeviceParams();
  if (record.size() < 4 + optblock::kSize) return;
  ShowOptionSheet(*OptionsDescription(), record.subspan(4, optblock::kSize), "Device Operation Option",
                  OptionsUnavailable());
  g_SystemState.ConcurrentMode = ParamHalf(logicparams::kConcurrent);
  g_SystemState.AutoStart = ParamHalf(logicparams::kAutoStart);
}

bool TPofGroup::ApplyProjectSettings(const ProjectSettings& in, bool* parametersDiffer) {
  const bool taken = TLogicGroup::ApplyProjectSettings(in, parametersDiffer);
  g_SystemState.ConcurrentMode = ParamHalf(logicparams::kConcurrent);
  g_SystemState.AutoStart = ParamHalf(logicparams::kAutoStart);
  return taken;
}

bool TPofGroup::LoadProjectData(std::FILE* stream) {
  if (!ReadPofStream(stream, "project")) return false;
  ShowVectorsAndChecksum();
  if (platform::Ui* ui = platform::currentUi()) ui->markChecksumSaved();
  return true;
}

bool TPofGroup::SaveProjectData(std::FILE* stream) { return WritePofStream(stream); }

std::uint64_t TPofGroup::ProjectDataBytes() {
  if (!m_LogicDevice) return 0;
  std::uint64_t n = TPOFCoreCode::kHeaderSize + 8;  // header, security packet
  for (int i = 0; i < m_LogicDevice->unitCount(); ++i) n += TPOFUnit::kHeaderSize + m_LogicDevice->unitAt(i)->length();
  // The vector packet: as many vectors as a file may bring.
  n += 10 + static_cast<std::uint64_t>(0xFFFF + 1) * 1000000u;
  return n;
}
