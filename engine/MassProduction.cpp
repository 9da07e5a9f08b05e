// Mass production, the insertion test and the half switching of the
// concurrent mode: the TProgramableDevGroup members that feed the modules
// with devices, and the statistic alarm.
#include "engine/MassProduction.h"

#include <algorithm>
#include <string>

#include "driver/CDrvBase.h"
#include "driver/DriverGlobals.h"
#include "engine/ProductionLog.h"
#include "engine/SystemState.h"
#include "engine/TProgramableDevGroup.h"
#include "platform/Clock.h"
#include "platform/InsertionDialog.h"
#include "platform/Messages.h"

namespace {

constexpr std::uint16_t kVarSocketMasks = 18522, kVarContactTest = 18534;
constexpr std::uint8_t kLedOpen = 0xC7, kLedWorking = 0xCA, kLedClose = 0xCF, kLedPassed = 0xC9, kLedFailed = 0xC8,
                       kLedOff = 0xC0, kGateOff = 0xD7;
constexpr std::uint8_t kHalf0 = 0x0F, kHalf1 = 0xF0;
constexpr std::uint32_t kTickMs = 1000, kRestartMs = 18;

std::function<void(const CycleReport&)> g_CycleObserver;

std::uint8_t Bit(int i) { return static_cast<std::uint8_t>(1u << i); }

std::uint8_t MaskOfStates(std::initializer_list<std::uint8_t> states) {
  std::uint8_t m = 0;
  for (int i = 0; i < kModules; ++i)
    for (std::uint8_t s : states)
      if (g_SystemState.ModuleState[static_cast<std::size_t>(i)] == s) m |= Bit(i);
  return m;
}

std::uint8_t MaskOfContact(std::uint8_t within, std::initializer_list<std::uint8_t> contacts) {
  std::uint8_t m = 0;
  for (int i = 0; i < kModules; ++i)
    for (std::uint8_t c : contacts)
      if ((within & Bit(i)) && g_SystemState.ContactState[static_cast<std::size_t>(i)] == c) m |= Bit(i);
  return m;
}

int Count(std::uint8_t m) {
  int n = 0;
  for (int i = 0; i < kModules; ++i) n += (m >> i) & 1;
  return n;
}

std::uint32_t ReadU32(std::span<const std::uint8_t> p, std::size_t off) {
  return off + 4 <= p.size() ? static_cast<std::uint32_t>(p[off] | (p[off + 1] << 8) | (p[off + 2] << 16) |
                                                          (static_cast<std::uint32_t>(p[off + 3]) << 24))
                             : 0;
}

// The module's insertion code from its contact state.
std::uint8_t CodeOfContact(std::uint8_t contact) {
  switch (contact) {
    case 0: return platform::kInsEmpty;
    case 1: return platform::kInsInsertPlease;
    case 2: return platform::kInsPoorPin;
    case 3: return platform::kInsInserted;
    default: return platform::kInsEmpty;
  }
}

}  // namespace

void SetCycleObserver(std::function<void(const CycleReport&)> observer) { g_CycleObserver = std::move(observer); }

void CheckStatistics() {
  const Statistics& s = g_Statistics;
  if (!s.StatisticAlarm) return;
  if (s.CurrentFailure >= s.MaxFailure) ShowWarning("Maximum fail setting reached or exceeded !");
  if (s.CurrentCount >= s.TargetCount)
    ShowWarning("Target quantity reached or exceeded !");
  else if (s.TargetCount - s.CurrentCount <= 8)
    ShowWarning("Only %x devices left to reach Target quantity !", static_cast<unsigned>(s.TargetCount - s.CurrentCount));
}

bool TProgramableDevGroup::ContactTest(std::uint8_t mask, bool secondKind) {
  if (!mask) return true;
  if (!g_Driver) return false;
  const std::uint8_t contactByte = static_cast<std::uint8_t>(m_Runtime->SocketBytes()[12] | (secondKind ? 8 : 0));
  if (!m_Runtime->WriteModuleVariable(kVarContactTest, contactByte)) return false;
  SystemState& st = g_SystemState;
  for (int i = 0; i < kModules; ++i) {
    if (!(mask & Bit(i))) continue;
    std::uint8_t first = 0, second = 0;
    g_XferTimeout.Arm(2000);
    if (!g_Driver->WriteCmd3(0x2D, 0xAA, 0x55, i) || !g_Driver->WriteCmd3(0x2D, 0xAA, 0x55, i + 16) ||
        !g_Driver->ReadData(&first) || !g_Driver->ReadData(&second))
      return false;
    std::uint8_t contact = static_cast<std::uint8_t>(((first >> i) & 1) + 2 * ((second >> i) & 1));
    // A finished device still in its socket is not a new one: standard mass
    // production counts the socket as empty until it has been seen empty.
    if (st.MassProductionActive && !st.ConcurrentMode && (st.PickupMask & Bit(i))) {
      if (contact == 0) st.PickupMask &= static_cast<std::uint8_t>(~Bit(i));
      contact = 0;
    }
    st.ContactState[static_cast<std::size_t>(i)] = contact;
  }
  return true;
}

int TProgramableDevGroup::InsertionTest(const char* title, std::uint8_t testMask, std::uint8_t stateMask,
                                        std::uint8_t extraMask, bool prepare) {
  SystemState& st = g_SystemState;
  st.InsertionIgnored = 0;
  SetCurrentPhase("Insertion Test");
  g_XferTimeout.Arm(2000);
  if (prepare) {
    // The pin electronics measure the contacts: they need their logic and
    // the device's socket masks.
    const auto masks = m_Runtime->SocketBytes();
    const std::uint8_t level = static_cast<std::uint8_t>(StartLevel() | 15);
    const bool ready = LoadModuleLogic(true) && g_Driver && g_Driver->WriteCmd3(0x38, 0xAA, 0x55, 0x3F) &&
                       g_Driver->WriteCmd1(0x15, level) && m_Runtime->WriteModuleMemory(kVarSocketMasks, masks);
    if (!ready) return 0;
  }
  if (!SelectModules(0x30)) return 0;
  if (testMask | stateMask) {
    const bool leds = m_Runtime->ModuleControl(0xFF, kLedOpen) &&
                      m_Runtime->ModuleControl(testMask | stateMask, kLedWorking) &&
                      m_Runtime->ModuleControl(0xFF, kLedClose);
    if (!leds) return 0;
  }
  st.ContactState.fill(4);
  const std::uint8_t extraOnly = static_cast<std::uint8_t>(extraMask & ~testMask);
  if (!ContactTest(testMask, false) || !ContactTest(extraOnly, true)) return 0;
  const std::uint8_t all = testMask | extraMask;
  if (MaskOfContact(all, {3}) == all) return 1;

  // Devices are missing or sit badly: the dialog, polled until the
  // sockets are loaded or the operator decides.
  auto fillCodes = [&] {
    for (int i = 0; i < kModules; ++i) {
      const std::size_t k = static_cast<std::size_t>(i);
      if (all & Bit(i))
        st.InsertionCode[k] = CodeOfContact(st.ContactState[k]);
      else
        st.InsertionCode[k] = st.ModuleState[k] == kStateIdle ? platform::kInsIdle : platform::kInsNotTakingPart;
    }
  };
  auto allInserted = [&] {
    const std::uint8_t inserted = MaskOfContact(all, {3});
    if (!st.ConcurrentMode) return inserted == all;
    for (std::uint8_t half : {kHalf0, kHalf1})
      if ((all & half) && (inserted & half) == (all & half)) return true;
    return false;
  };
  fillCodes();
  const std::span<std::uint8_t> params = m_Runtime->DeviceParams();
  const int seconds = static_cast<int>(std::clamp<std::uint32_t>(ReadU32(params, InsertionTimeOffset()), 1, 999));
  platform::InsertionDialog dialog(title, st.AutoStart != 0, seconds, m_Runtime->Memory().pins);
  if (const platform::TestStatusRecord* status = InsertionStatus()) dialog.testStatus = *status;
  dialog.currentCount = g_Statistics.CurrentCount;
  dialog.targetCount = g_Statistics.TargetCount;
  dialog.currentFailure = g_Statistics.CurrentFailure;
  dialog.maxFailure = g_Statistics.MaxFailure;
  for (int i = 0; i < kModules; ++i) dialog.results[static_cast<std::size_t>(i)] = st.ModuleRole[static_cast<std::size_t>(i)] & 3;
  dialog.codes = st.InsertionCode;
  dialog.timerText = std::to_string(seconds);
  platform::Ui* ui = platform::currentUi();
  if (ui) {
    ui->openInsertion(dialog);
    ui->showInsertion(dialog);
  }
  dialog.clearButtons();

  int result = 1;
  std::uint32_t nextTick = platform::ticks() + kTickMs;
  int stable = 0;
  auto previous = st.ContactState;
  for (;;) {
    if (ui) ui->pollInsertion(dialog);
    if (dialog.abortPressed()) {
      g_UserAbort = 1;
      for (auto& s : st.ModuleState)
        if (s == kStateWorking) s = kStateNoDevice;
      st.ProcessMask = 0;
      result = 0;
      break;
    }
    if (dialog.ignorePressed()) {
      st.InsertionIgnored = 1;
      break;
    }
    const std::uint8_t retest = static_cast<std::uint8_t>(all & ~MaskOfContact(all, {3}));
    if (!ContactTest(static_cast<std::uint8_t>(retest & testMask), false) ||
        !ContactTest(static_cast<std::uint8_t>(retest & extraOnly), true)) {
      result = 0;
      break;
    }
    const std::uint32_t now = platform::ticks();
    if (st.ContactState == previous) {
      ++stable;
    } else {
      stable = 0;
      nextTick = now + kRestartMs;
      dialog.remaining = seconds;
    }
    previous = st.ContactState;
    if (static_cast<std::int32_t>(now - nextTick) >= 0) {
      nextTick = now + kTickMs;
      dialog.remaining = std::max(0, dialog.remaining - 1);
      if (dialog.autoStart()) dialog.timerText = std::to_string(dialog.remaining);
    }
    fillCodes();
    dialog.codes = st.InsertionCode;
    if (ui) ui->showInsertion(dialog);
    if (allInserted()) break;
    if (dialog.continuePressed() || (dialog.autoStart() && dialog.remaining == 0 && stable >= 2)) {
      bool anyReady = false;
      for (std::uint8_t c : st.InsertionCode) anyReady = anyReady || c == platform::kInsInserted;
      if (anyReady) {
        for (int i = 0; i < kModules; ++i) {
          const std::uint8_t c = st.InsertionCode[static_cast<std::size_t>(i)];
          if (c == platform::kInsPoorPin || c == platform::kInsInsertPlease || c == platform::kInsEmpty)
            st.ModuleState[static_cast<std::size_t>(i)] = kStateNoDevice;
        }
        break;
      }
      dialog.clearButtons();
    }
  }
  if (ui) ui->closeInsertion(dialog);
  return result;
}

bool TProgramableDevGroup::SwitchHalves() {
  const std::uint8_t working = g_SystemState.WorkHalf == 1 ? kHalf0 : kHalf1;
  const std::uint8_t idle = static_cast<std::uint8_t>(~working & g_SystemState.EnabledMask);
  if (!idle) return true;
  return m_Runtime->ModuleControl(idle, kGateOff) && PowerModules(idle, false);
}

void TProgramableDevGroup::SelectWorkHalf() {
  SystemState& st = g_SystemState;
  const std::uint8_t notInserted = static_cast<std::uint8_t>(st.EnabledMask & ~MaskOfContact(0xFF, {3}));
  const int n0 = Count(notInserted & kHalf0), n1 = Count(notInserted & kHalf1);
  if (n1 < n0)
    st.WorkHalf = 0;
  else if (n0 < n1)
    st.WorkHalf = 1;
  else
    st.WorkHalf = st.WorkHalf ? 0 : 1;
  const std::uint8_t working = st.WorkHalf == 1 ? kHalf0 : kHalf1;
  const std::uint8_t other = static_cast<std::uint8_t>(~working);
  for (int i = 0; i < kModules; ++i) {
    if (!(other & Bit(i))) continue;
    std::uint8_t& s = st.ModuleState[static_cast<std::size_t>(i)];
    if (s != kStateNotUsed) s = kStateIdle;
  }
  st.IdleEmptyMask = static_cast<std::uint8_t>(MaskOfContact(other, {0, 4}) & st.EnabledMask);
  st.IdlePoorMask = static_cast<std::uint8_t>(MaskOfContact(other, {1, 2}) & st.EnabledMask);
  // The idle half takes no part in this cycle: its LEDs keep their results.
  st.ProcessMask &= working;
}

int TProgramableDevGroup::WaitForDevices() {
  SystemState& st = g_SystemState;
  if (!st.ConcurrentMode) {
    const int r = InsertionTest("Standard Mass Production Mode", MaskOfStates({kStateWorking}),
                                MaskOfStates({kStateNoDevice}), 0, st.FirstCycle != 0);
    if (st.InsertionIgnored) {
      st.ProcessMask = st.EnabledMask;
    } else {
      for (int i = 0; i < kModules; ++i) {
        const std::size_t k = static_cast<std::size_t>(i);
        if (!(st.ProcessMask & Bit(i)) || st.ContactState[k] != 0) continue;
        st.ProcessMask &= static_cast<std::uint8_t>(~Bit(i));
        if (st.ModuleState[k] == kStateWorking) st.ModuleState[k] = kStateNoDevice;
      }
    }
    return r;
  }
  if (st.FirstCycle) {
    const int r = InsertionTest("Concurrent Mass Production Mode", MaskOfStates({kStateWorking}), 0, 0, true);
    if (r && !g_UserAbort) {
      SelectWorkHalf();
      if (!SelectModules(0x30) || !SwitchHalves()) return 0;
    }
    return r;
  }
  // Later cycles: the half that was loaded meanwhile works next, if every
  // module of it that takes part sits properly.
  const std::uint8_t working = st.WorkHalf == 1 ? kHalf0 : kHalf1;
  const std::uint8_t loading = static_cast<std::uint8_t>(~working);
  const std::uint8_t expected = static_cast<std::uint8_t>(loading & st.EnabledMask);
  st.ContactState.fill(4);
  if (!ContactTest(expected, false)) return 0;
  if (expected && MaskOfContact(expected, {3}) == expected) {
    st.WorkHalf = st.WorkHalf ? 0 : 1;
    st.ProcessMask = expected;
    for (int i = 0; i < kModules; ++i) {
      if (loading & Bit(i)) continue;
      std::uint8_t& s = st.ModuleState[static_cast<std::size_t>(i)];
      s = st.ModuleRole[static_cast<std::size_t>(i)] >= kRoleNotUsed ? kStateNotUsed : kStateIdle;
    }
    return SelectModules(0x30) && SwitchHalves() ? 1 : 0;
  }
  // The half that just finished waits meanwhile ("Standby" in the dialog).
  for (int i = 0; i < kModules; ++i) {
    std::uint8_t& s = st.ModuleState[static_cast<std::size_t>(i)];
    if ((working & Bit(i)) && s == kStateWorking) s = kStateIdle;
  }
  const int r = InsertionTest("Concurrent Mass Production Mode",
                              static_cast<std::uint8_t>((st.IdleEmptyMask | loading) & st.EnabledMask), 0,
                              static_cast<std::uint8_t>(st.IdlePoorMask & st.EnabledMask), false);
  if (r && !g_UserAbort) {
    SelectWorkHalf();
    const std::uint8_t chosen = st.WorkHalf == 1 ? kHalf0 : kHalf1;
    for (int i = 0; i < kModules; ++i) {
      std::uint8_t& s = st.ModuleState[static_cast<std::size_t>(i)];
      // Only sockets seen loaded work; an untested one waits.
      if ((chosen & Bit(i)) && s == kStateIdle && st.ContactState[static_cast<std::size_t>(i)] == 3) s = kStateWorking;
    }
    if (!SelectModules(0x30) || !SwitchHalves()) return 0;
  }
  return r;
}

int TProgramableDevGroup::MassProduction(int loopMode) {
  SystemState& st = g_SystemState;
  g_NoModuleLeft = 0;
  g_UserAbort = 0;
  st.MassProductionActive = 1;
  st.LoopMode = loopMode;
  st.FirstCycle = 1;
  st.WorkHalf = 1;
  if (loopMode) st.ConcurrentMode = 0;
  st.PickupMask = st.IdleEmptyMask = st.IdlePoorMask = 0;
  st.Cycle = 0;
  if (st.ConcurrentMode) {
    auto usable = [&](std::uint8_t half) {
      for (int i = 0; i < kModules; ++i)
        if ((half & Bit(i)) && st.ModuleRole[static_cast<std::size_t>(i)] < kRoleNotUsed) return true;
      return false;
    };
    if (!usable(kHalf0) || !usable(kHalf1)) {
      // "Mass Production" turns back to standard where the group keeps it.
      SetConcurrentMode(false);
      ShowWarning(
          "Only standard mode available now ,Since Group0 <Module 0-3> or Group1 <module 4-7> contain no actived "
          "module !");
    }
  }

  const std::uint32_t checksum = RecomputeChecksum();
  const ProductionLog log(ProductionLogPath());
  const std::string station = g_Driver ? g_Driver->MachineText() : std::string();
  const std::string device = m_Device.vendor + " " + m_Device.device;
  platform::Ui* ui = platform::currentUi();
  while (!g_UserAbort) {
    g_ModuleFailed = 0;
    g_NoModuleLeft = 0;
    ++st.Cycle;
    ProductionCycle();
    const bool aborted = g_UserAbort != 0;
    CycleReport report;
    report.cycle = st.Cycle;
    report.concurrent = st.ConcurrentMode != 0;
    report.workHalf = st.WorkHalf;
    std::vector<ProductionRow> rows;
    for (int i = 0; i < kModules; ++i) {
      const std::size_t k = static_cast<std::size_t>(i);
      const std::uint8_t s = st.ModuleState[k];
      if (!(st.ProcessMask & Bit(i)) || (s != kStateWorking && s != kStateFailed && s != kStateOverCurrent)) continue;
      SocketOutcome o;
      o.module = i;
      o.result = s != kStateWorking ? SocketOutcome::Failed : aborted ? SocketOutcome::Aborted : SocketOutcome::Passed;
      if (o.result == SocketOutcome::Failed) o.failure = g_ModuleFailures[k];
      report.sockets.push_back(o);
      ProductionRow row;
      row.time = ProductionTimeText();
      row.station = station;
      row.device = device;
      row.checksum = checksum;
      row.socket = i;
      row.cycle = st.Cycle;
      row.result = o.result == SocketOutcome::Passed ? "PASS" : o.result == SocketOutcome::Failed ? "FAIL" : "ABORTED";
      if (o.result == SocketOutcome::Failed) {
        row.phase = o.failure.phase;
        row.address = o.failure.address;
      }
      rows.push_back(std::move(row));
      // The device is done with; a new one must take its place.
      st.PickupMask |= Bit(i);
    }
    if (!rows.empty()) {
      std::string error;
      if (!log.Append(rows, error)) LogMessage(5, "Production log: %s", error.c_str());
    }
    if (!report.sockets.empty() && g_CycleObserver) g_CycleObserver(report);
    st.FirstCycle = 0;
    if (loopMode && g_Statistics.StatisticAlarm && g_Statistics.CurrentCount >= g_Statistics.TargetCount) break;
    if (ui && ui->productionStopRequested()) break;
  }

  // Everything off; the LEDs show each module's last result.
  bool ok = g_Driver && g_Driver->WriteCmd3(0x38, 0xAA, 0x55, 0x3F);
  ok = ok && PowerModules(0xFF, false);
  ok = ok && m_Runtime->ModuleControl(0xFF, kLedOpen);
  for (int i = 0; i < kModules && ok; ++i) {
    const std::uint8_t role = st.ModuleRole[static_cast<std::size_t>(i)];
    const std::uint8_t result = role & 3;
    const std::uint8_t code = role >= kRoleNotUsed || result == kResultNoDevice ? kLedOff
                              : result == kResultFailed                        ? kLedFailed
                                                                                : kLedPassed;
    ok = m_Runtime->ModuleControl(Bit(i), code);
  }
  ok = ok && m_Runtime->ModuleControl(0xFF, kLedClose);
  st.MassProductionActive = 0;
  if (ui) ui->refreshPanel();
  return ok ? 1 : 0;
}
