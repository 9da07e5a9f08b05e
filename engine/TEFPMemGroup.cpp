#include "engine/TEFPMemGroup.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "buffer/TBuffer.h"
#include "driver/CDrvBase.h"
#include "driver/DriverGlobals.h"
#include "engine/LoopProgress.h"
#include "engine/MainBuffer.h"
#include "engine/SystemState.h"
#include "platform/Format.h"
#include "platform/Messages.h"
#include "runtime/engsect.h"

namespace {

constexpr std::uint32_t kStepWatch = 20000, kWriteWatch = 60000;  // ms

// The three steps of a sector, as "_BUF_EFPMode" tells them to the family.
enum EfpStep : std::uint32_t { kOpenSector = 0, kDataSent = 2, kCloseSector = 4 };

std::string upperHex(std::uint64_t v) { return platform::formatMessage("%llX", static_cast<unsigned long long>(v)); }

}  // namespace

TEFPMemGroup::TEFPMemGroup(const DeviceSelection& device, std::unique_ptr<TFamilyRuntime> runtime)
    : TMemGroup(device, std::move(runtime)) {}

bool TEFPMemGroup::RequireProgram() {
  g_NoModuleLeft = 0;
  g_UserAbort = 0;
  if (Runtime().IsBound("_FUN_PROG") && Runtime().IsBound("_FUN_DNLDPROG")) return true;
  LogMessage(5, "Funtion Program or DnLdProgram not initialed yet !");
  return false;
}

bool TEFPMemGroup::ProgramStep(bool programFlag) {
  return !programFlag || UnlockedPhase("Programming .....", 2, "Programming",
                                       [this] { return SectorLoop("Programming", "_FUN_PROG") != 0; });
}

bool TEFPMemGroup::HasSectors() {
  if (m_SectorSize < 1) {
    // Without sectors nothing can be programmed: the step fails, it does
    // not pass with the device untouched.
    LogMessage(5, "sectorNormal set zero !");
    return false;
  }
  if (m_SectorSize >= kFirstSectorTableId && m_SectorTable.empty()) {
    LogMessage(5, "The sector table %sh of the device is not defined in this program", upperHex(m_SectorSize).c_str());
    return false;
  }
  return true;
}

bool TEFPMemGroup::RunStep(const char* title, const char* function, std::uint32_t mode, bool reportModules) {
  SetCellWord("_BUF_EFPMode", mode);
  if (!Runtime().IsBound(function)) {
    LogMessage(2, "Funtion not initialed yet !");
    return false;
  }
  std::optional<std::uint8_t> reported;
  g_XferTimeout.Arm(kStepWatch);
  if (!Runtime().CallFunction(function, 0, &reported) || g_XferTimeout.Expired()) return false;
  if (reportModules) {
    const std::uint8_t* in = Cell("_BUF_DataIn");
    const std::uint8_t passMask = in ? in[0] : reported.value_or(0xFF);
    // The failing modules are dropped; the others go on with the next step.
    if ((passMask | g_SystemState.FailMask) != 0xFF) ReportModuleError(title, passMask, CellWord("_BUF_Address"));
  }
  return true;
}

int TEFPMemGroup::SectorLoop(const char* title, const char* function) {
  const std::uint32_t start = StartAddr(), end = EndAddr();
  SetCellWord("_BUF_Address", start);
  SetCellWord("_BUF_ExitAddress", start);
  if (!HasSectors()) return 0;
  if (end < start) {
    LogMessage(5, "Illegal range of address setting ! Retry again !");
    return 0;
  }
  const std::uint64_t wb = m_WordBytes;
  const std::uint64_t endByte = (static_cast<std::uint64_t>(end) + 1) * wb;
  const std::uint64_t total = endByte - static_cast<std::uint64_t>(start) * wb;
  const std::uint32_t chunk = ChunkBytes(total, m_WordBytes);
  std::vector<std::uint8_t> scratch(chunk + wb, m_BlankValue);
  LoopProgress progress(title, m_ProgressStyle, static_cast<std::uint32_t>(std::min<std::uint64_t>(total, 0xFFFFFFFFu)),
                        chunk);

  std::uint64_t address = start;  // first word of the sector
  std::uint64_t toGo = total;
  bool ok = true;
  while (toGo > 0 && ok && Going()) {
    // a. The sector holding the address: up to the next table entry, or the
    // sector size; never past the operation range.
    const std::uint64_t here = address * wb;
    std::uint64_t sectorEnd = endByte;
    if (!m_SectorTable.empty()) {
      const auto next = std::upper_bound(m_SectorTable.begin(), m_SectorTable.end(), here);
      if (next != m_SectorTable.end() && next + 1 != m_SectorTable.end()) sectorEnd = std::min<std::uint64_t>(*next, endByte);
    } else {
      sectorEnd = std::min<std::uint64_t>(here + static_cast<std::uint64_t>(m_SectorSize) * wb, endByte);
    }
    const std::uint64_t sectorBytes = sectorEnd - here;
    if (sectorBytes < wb || sectorBytes % wb != 0) {
      LogMessage(5, "%s: the sector at %sh is not a whole number of words", title, upperHex(here).c_str());
      ok = false;
      break;
    }
    // b. The word after the sector.
    const std::uint64_t exit = address + sectorBytes / wb;
    SetCellWord("_BUF_Address", static_cast<std::uint32_t>(address));
    SetCellWord("_BUF_ExitAddress", static_cast<std::uint32_t>(exit));
    // c. Open the sector.
    ok = RunStep(title, function, kOpenSector, true);
    // d. The sector's data, then the step after the data. A failed write
    // fails the sector; the family is not told the data went out.
    std::uint64_t stepped = 0;
    if (ok && !g_NoModuleLeft) {
      std::uint64_t sent = 0;
      while (sent < sectorBytes && Going()) {
        const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(chunk, sectorBytes - sent));
        std::fill(scratch.begin(), scratch.end(), m_BlankValue);
        g_MainBuffer->CopyOut(scratch.data(), static_cast<int>(std::min<std::uint64_t>(here + sent, kMaxBufferSize)),
                              static_cast<int>(n));
        g_XferTimeout.Arm(kWriteWatch);
        ok = g_Driver && g_Driver->WriteBlock(scratch.data(), static_cast<int>(n)) && !g_XferTimeout.Expired();
        if (!ok) break;
        sent += n;
        progress.Step(n);
      }
      stepped = sent;
      if (ok) ok = RunStep(title, function, kDataSent, false);
    }
    // e. Close the sector.
    if (ok && !g_NoModuleLeft) ok = RunStep(title, function, kCloseSector, true);
    // f.
    if (sectorBytes > stepped) progress.Step(static_cast<std::uint32_t>(sectorBytes - stepped));
    toGo -= sectorBytes;
    address = exit;
    SetCellWord("_BUF_Address", static_cast<std::uint32_t>(address));
  }
  const bool closed = ok && g_Driver && g_Driver->WriteCmd(0);
  progress.Close();
  if (g_UserAbort) {
    LogMessage(1, "%s%sh", "User Break Address ", upperHex(address * wb).c_str());
    return 0;
  }
  return ok && closed ? 1 : 0;
}

bool TEFPMemGroup::ValidateAddressOptions() {
  const std::uint32_t start = StartAddr(), end = EndAddr(), eraseStart = EraseStart(), eraseEnd = EraseEnd();
  const std::uint64_t wb = m_WordBytes;
  // The first words of the two ranges and the words after them.
  const std::uint64_t bounds[4] = {start, static_cast<std::uint64_t>(end) + 1, eraseStart,
                                   static_cast<std::uint64_t>(eraseEnd) + 1};
  bool ok = start <= end && eraseStart <= eraseEnd;
  if (ok && !m_SectorTable.empty()) {
    ok = std::all_of(std::begin(bounds), std::end(bounds), [&](std::uint64_t word) {
      return std::binary_search(m_SectorTable.begin(), m_SectorTable.end(), word * wb);
    });
  } else if (ok && m_SectorSize > 0 && m_SectorSize < kFirstSectorTableId) {
    ok = std::all_of(std::begin(bounds), std::end(bounds), [&](std::uint64_t word) { return word % m_SectorSize == 0; });
  }
  if (!ok) ShowWarning("Illegal range of address setting ! Retry again !");
  return ok;
}
