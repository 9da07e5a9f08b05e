// Mass production through the whole stack: the insertion test on the
// virtual programmer's contact test, the standard and the concurrent loop,
// the statistic alarm, and long runs fed by the virtual operator, checked
// chip by chip against the batch it drew from.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "emulator/VirtualOperator.h"
#include "engine/MainBuffer.h"
#include "engine/MassProduction.h"
#include "engine/ModuleScan.h"
#include "engine/ProductionLog.h"
#include "engine/SystemState.h"
#include "engine/TProgramableDevGroup.h"
#include "platform/Format.h"
#include "tests/support/ScriptedUi.h"
#include "tests/support/TempDir.h"
#include "tests/support/VirtualRig.h"

namespace {

constexpr std::size_t kDeviceFlags = 140, kProgramFlags = 144, kStart = 268, kEnd = 272, kConcurrent = 400;

void PutU32(std::span<std::uint8_t> p, std::size_t off, std::uint32_t v) {
  for (int b = 0; b < 4; ++b) p[off + static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(v >> (8 * b));
}

std::vector<std::uint8_t> Pattern(std::size_t n) {
  std::vector<std::uint8_t> p(n);
  std::uint32_t x = 0x9E3779B9u;
  for (auto& b : p) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    b = static_cast<std::uint8_t>(x);
  }
  return p;
}

std::string Sockets(const std::string& except = "", int module = -1) {
  std::string s;
  for (int m = 0; m < 8; ++m) s += m == module ? except + "\n" : "module " + std::to_string(m) + " chip 28C256\n";
  return s;
}

struct CsvRow {
  int socket = 0, cycle = 0;
  std::string result, phase, address;
};

std::vector<CsvRow> ReadCsv(const std::filesystem::path& path, std::string* header = nullptr) {
  std::ifstream in(path);
  std::string line;
  std::vector<CsvRow> rows;
  if (std::getline(in, line) && header) *header = line;
  while (std::getline(in, line)) {
    std::vector<std::string> f;
    std::stringstream ss(line);
    std::string cell;
    while (std::getline(ss, cell, ',')) f.push_back(cell);
    if (line.back() == ',') f.emplace_back();
    if (f.size() != 9) {
      ADD_FAILURE() << "bad row: " << line;
      continue;
    }
    rows.push_back({std::stoi(f[4]), std::stoi(f[5]), f[6], f[7], f[8]});
  }
  return rows;
}

class MassProduction : public ::testing::Test {
 protected:
  void Start(const std::string& scenario, std::uint32_t range = 0x1000) {
    rig = std::make_unique<testsupport::VirtualRig>(scenario);
    ASSERT_TRUE(rig->connected()) << rig->error();
    ASSERT_TRUE(rig->SelectDevice("Atmel", "AT28C256"));
    g_MasterModule = 0;
    g_ActiveModules = 0xFF;
    ASSERT_TRUE(ScanModules());
    params = g_CurrentGroup->Runtime().DeviceParams();
    PutU32(params, kStart, 0);
    PutU32(params, kEnd, range - 1);
    PutU32(params, kProgramFlags, 0x004 | 0x008);  // program, verify
    image = Pattern(range);
    g_MainBuffer->CopyIn(std::span<const std::uint8_t>(image), 0);
    SetProductionLogPath(dir / "production.csv");
    SetCycleObserver([this](const CycleReport& r) { reports.push_back(r); });
    ui.lines.clear();
  }
  void TearDown() override { SetCycleObserver({}); SetProductionLogPath({}); }
  void StopAfter(int cycles) {
    ui.stopProduction = [cycles] { return g_SystemState.Cycle >= cycles; };
  }
  void Concurrent() {
    params[kConcurrent] = 1;
    g_SystemState.ConcurrentMode = 1;
  }
  emu::VirtualOperator& Operator() { return *dynamic_cast<emu::VirtualOperator*>(rig->machine().observer()); }
  std::string Log() const {
    std::string s;
    for (const auto& t : ui.lineTexts()) s += t + "\n";
    return s;
  }
  bool Boxed(const std::string& text) const {
    for (const auto& b : ui.boxes)
      if (b.text == text) return true;
    return false;
  }

  testsupport::TempDir dir;
  testsupport::ScriptedUi ui;
  std::unique_ptr<testsupport::VirtualRig> rig;
  std::span<std::uint8_t> params;
  std::vector<std::uint8_t> image;
  std::vector<CycleReport> reports;
};

// ---------------------------------------------------------------------------
// The statistic alarm

struct AlarmCase {
  const char* name;
  std::int32_t count, target, failures, maxFailures;
  std::int16_t alarm;
  std::vector<std::string> boxes;
};

class StatisticAlarm : public ::testing::TestWithParam<AlarmCase> {};

TEST_P(StatisticAlarm, WarnsAsTheCountersStand) {
  testsupport::ScriptedUi ui;
  ResetSystemState();
  const AlarmCase& c = GetParam();
  g_Statistics = {c.count, c.target, c.failures, c.maxFailures, c.alarm};
  CheckStatistics();
  std::vector<std::string> texts;
  for (const auto& b : ui.boxes) {
    texts.push_back(b.text);
    EXPECT_EQ(b.icon, platform::MsgIcon::Exclamation);
  }
  EXPECT_EQ(texts, c.boxes);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StatisticAlarm,
    ::testing::Values(
        AlarmCase{"EightLeft", 2, 10, 0, 5, 1, {"Only 8 devices left to reach Target quantity !"}},
        AlarmCase{"SixteenLeftIsQuiet", 2, 18, 0, 5, 1, {}},
        AlarmCase{"OneLeft", 9, 10, 0, 5, 1, {"Only 1 devices left to reach Target quantity !"}},
        AlarmCase{"TargetReached", 12, 10, 0, 5, 1, {"Target quantity reached or exceeded !"}},
        AlarmCase{"FailuresAndTarget", 10, 10, 5, 5, 1,
                  {"Maximum fail setting reached or exceeded !", "Target quantity reached or exceeded !"}},
        AlarmCase{"DisabledSaysNothing", 10, 10, 9, 5, 0, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MassProduction, AnOperationOnOneModuleLeavesEightToTheTarget) {
  ASSERT_NO_FATAL_FAILURE(Start(Sockets()));
  g_ActiveModules = 0x01;
  ASSERT_TRUE(ScanModules());
  g_Statistics = {1, 10, 0, 5, 1};
  ASSERT_EQ(g_CurrentGroup->Program(), 1) << Log();
  EXPECT_EQ(g_Statistics.CurrentCount, 2);
  EXPECT_TRUE(Boxed("Only 8 devices left to reach Target quantity !"));
}

// ---------------------------------------------------------------------------
// The insertion test

TEST_F(MassProduction, ConcurrentWithoutModulesFourToSevenFallsBackToStandard) {
  ASSERT_NO_FATAL_FAILURE(Start(Sockets()));
  g_ActiveModules = 0x0F;
  ASSERT_TRUE(ScanModules());
  Concurrent();
  StopAfter(1);
  g_CurrentGroup->MassProduction(0);
  EXPECT_TRUE(Boxed("Only standard mode available now ,Since Group0 <Module 0-3> or Group1 <module 4-7> contain no "
                    "actived module !"));
  EXPECT_EQ(g_SystemState.ConcurrentMode, 0);
  EXPECT_EQ(params[kConcurrent], 0);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].sockets.size(), 4u) << Log();
  EXPECT_EQ(g_Statistics.CurrentCount, 4);
}

TEST_F(MassProduction, AnEmptySocketLeavesTheCycleAndContinueRunsTheOthers) {
  ASSERT_NO_FATAL_FAILURE(Start(Sockets("module 3 empty", 3)));
  StopAfter(1);
  ui.onInsertionPoll = [](platform::InsertionDialog& d) { d.press(platform::InsertionDialog::Button::Continue); };
  g_CurrentGroup->MassProduction(0);
  ASSERT_EQ(ui.insertionTitles.size(), 1u);
  EXPECT_EQ(ui.insertionTitles[0], "Standard Mass Production Mode");
  EXPECT_EQ(ui.insertionFirstCodes[0][3], platform::kInsEmpty);
  EXPECT_EQ(ui.insertionFirstCodes[0][0], platform::kInsInserted);
  EXPECT_FALSE(g_SystemState.ProcessMask & 0x08);
  EXPECT_EQ(g_SystemState.ModuleState[3], kStateNoDevice);
  // Out of the cycle's modules, its role keeps its last result.
  EXPECT_EQ(g_SystemState.ModuleRole[3] & 3, kResultIdle);
  EXPECT_EQ(g_Statistics.CurrentCount, 7) << Log();
  EXPECT_EQ(g_Statistics.CurrentFailure, 0) << Log();
}

TEST_F(MassProduction, IgnoreBringsEveryEnabledModuleBack) {
  ASSERT_NO_FATAL_FAILURE(Start(Sockets("module 3 empty", 3)));
  StopAfter(1);
  ui.onInsertionPoll = [](platform::InsertionDialog& d) { d.press(platform::InsertionDialog::Button::Ignore); };
  g_CurrentGroup->MassProduction(0);
  EXPECT_EQ(g_SystemState.ProcessMask, g_SystemState.EnabledMask);
  // The empty socket was programmed as the operator asked, and failed.
  EXPECT_EQ(g_SystemState.ModuleRole[3] & 3, kResultFailed) << Log();
  EXPECT_EQ(g_Statistics.CurrentCount, 8);
  EXPECT_EQ(g_Statistics.CurrentFailure, 1);
}

TEST_F(MassProduction, ContinueWithNoDeviceReadyKeepsTheDialogOpen) {
  ASSERT_NO_FATAL_FAILURE(Start(""));
  int polls = 0;
  ui.onInsertionPoll = [&](platform::InsertionDialog& d) {
    ++polls;
    d.press(polls < 6 ? platform::InsertionDialog::Button::Continue : platform::InsertionDialog::Button::Abort);
  };
  g_CurrentGroup->MassProduction(0);
  EXPECT_EQ(polls, 6);
  EXPECT_EQ(g_UserAbort, 1);
  EXPECT_EQ(g_SystemState.ProcessMask, 0);
  EXPECT_TRUE(ui.logged("Program Aborted !")) << Log();
  EXPECT_EQ(g_Statistics.CurrentCount, 0);
}

TEST_F(MassProduction, ADeviceThatAsksForTheInsertionTestGetsItOutsideMassProduction) {
  ASSERT_NO_FATAL_FAILURE(Start(Sockets("module 2 chip 28C256\n  fault poor-pins 1", 2)));
  params[kDeviceFlags] |= 1;
  ui.onInsertionPoll = [](platform::InsertionDialog& d) { d.press(platform::InsertionDialog::Button::Continue); };
  ASSERT_EQ(g_CurrentGroup->Program(), 1) << Log();
  ASSERT_EQ(ui.insertionTitles.size(), 1u);
  EXPECT_EQ(ui.insertionTitles[0], "Insertion Test Report");
  // Pin 1 (A14) is in the family's first socket mask: the first contact
  // check fails, the second passes: "Poor Pin".
  EXPECT_EQ(ui.insertionFirstCodes[0][2], platform::kInsPoorPin);
  EXPECT_EQ(g_SystemState.ModuleState[2], kStateNoDevice);
  const auto cells = rig->machine().module(2)->chip()->cells();
  EXPECT_EQ(cells[5], 0xFF) << "the badly seated chip was left alone";
  EXPECT_EQ(rig->machine().module(1)->chip()->cells()[5], image[5]);
}

TEST_F(MassProduction, TheSocketMasksReachTheModules) {
  ASSERT_NO_FATAL_FAILURE(Start(Sockets()));
  params[kDeviceFlags] |= 1;
  ASSERT_EQ(g_CurrentGroup->Program(), 1) << Log();
  const auto expected = g_CurrentGroup->Runtime().SocketBytes();
  for (int m = 0; m < 8; ++m) {
    const auto& mem = rig->machine().module(m)->memory();
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), mem.begin() + 18522)) << m;
  }
  EXPECT_NE(expected[12], 0);  // the contact pin
  EXPECT_TRUE(ui.insertionTitles.empty()) << "every chip sits well: no dialog";
}

TEST_F(MassProduction, TheScanMakesTheLowestPresentModuleTheMasterWhenItsOwnIsAbsent) {
  ASSERT_NO_FATAL_FAILURE(Start("module 0 absent\nmodule 1 absent\nmodule 2 chip 28C256\n"));
  g_MasterModule = 0;
  g_ActiveModules = 0xFF;
  ASSERT_TRUE(ScanModules());
  EXPECT_EQ(g_MasterModule, 2);
  EXPECT_EQ(g_SystemState.ModuleRole[2], kRoleMaster);
  EXPECT_EQ(g_SystemState.EnabledMask, 0xFC);
}

// ---------------------------------------------------------------------------
// Runs on the virtual operator

// Whether the program must find the chip bad, given the data programmed.
bool ExpectedBad(const emu::BatchFault& f, const std::vector<std::uint8_t>& image) {
  switch (f.kind) {
    case emu::BatchFault::StuckBit:
      return f.address < image.size() && ((image[f.address] >> f.bit) & 1) != f.value;
    case emu::BatchFault::ProgramFailAfter: return static_cast<std::size_t>(f.writes) * 64 < image.size();
    case emu::BatchFault::OverCurrent: return true;
    default: return false;
  }
}

struct RunCheck {
  int chips = 0, bad = 0;
};

// Every chip the batch gave was handled exactly once, in socket order, and
// the tray it went to, the counters and the log rows agree with its fault.
RunCheck CheckRun(emu::VirtualOperator& op, const std::vector<std::uint8_t>& image,
                  const std::vector<CsvRow>& rows) {
  std::map<int, std::vector<long>> bySocket;
  std::set<long> seen;
  RunCheck r;
  for (const auto& h : op.handled()) {
    EXPECT_TRUE(seen.insert(h.chip).second) << "chip " << h.chip << " handled twice";
    bySocket[h.socket].push_back(h.chip);
    EXPECT_EQ(h.passed, !ExpectedBad(h.fault, image)) << "chip " << h.chip << " " << batchFaultName(h.fault.kind);
  }
  // The last cycle's chips are still in their sockets.
  for (int s = 0; s < 8; ++s)
    if (long c = op.chipIn(s); c && seen.insert(c).second) bySocket[s].push_back(c);
  std::map<int, std::vector<const CsvRow*>> rowsBySocket;
  for (const auto& row : rows) rowsBySocket[row.socket].push_back(&row);
  for (auto& [socket, chips] : bySocket) {
    // A chip still in its socket when the run ended may not have been
    // programmed yet (concurrent mode: the idle half).
    const auto& socketRows = rowsBySocket[socket];
    EXPECT_GE(chips.size(), socketRows.size()) << "socket " << socket;
    EXPECT_LE(chips.size(), socketRows.size() + 1) << "socket " << socket;
    for (std::size_t k = 0; k < socketRows.size(); ++k) {
      const emu::BatchFault& f = op.batch()[static_cast<std::size_t>(chips[k] - 1)];
      const CsvRow& row = *socketRows[k];
      const bool bad = ExpectedBad(f, image);
      ++r.chips;
      r.bad += bad;
      EXPECT_EQ(row.result, bad ? "FAIL" : "PASS") << "socket " << socket << " chip " << chips[k];
      if (!bad) continue;
      if (f.kind == emu::BatchFault::StuckBit) {
        // The family checks a page at its last byte: the row names the page.
        EXPECT_FALSE(row.address.empty()) << "chip " << chips[k];
        if (!row.address.empty()) {
          EXPECT_EQ(std::stoul(row.address, nullptr, 16) / 64, f.address / 64) << "chip " << chips[k];
        }
      } else if (f.kind == emu::BatchFault::ProgramFailAfter) {
        EXPECT_FALSE(row.address.empty()) << "chip " << chips[k];
        if (!row.address.empty()) {
          EXPECT_EQ(std::stoul(row.address, nullptr, 16) / 64, static_cast<unsigned long>(f.writes)) << "chip " << chips[k];
        }
      } else {
        EXPECT_EQ(row.phase, "OverCurrent") << "chip " << chips[k];
      }
    }
  }
  // No chip of the batch was skipped.
  for (long c = 1; c <= op.drawn(); ++c) EXPECT_TRUE(seen.count(c)) << "chip " << c << " never handled";
  return r;
}

TEST_F(MassProduction, TwentyStandardCyclesOnTheVirtualOperator) {
  ASSERT_NO_FATAL_FAILURE(Start(
      "operator\n"
      "  batch 28C256 1000 seed 11\n"
      "  faulty 25 stuck-bit program-fail-after over-current\n"
      "  fault-range 1000\n"
      "  pick 200\n  reload 400\n  poor 10\n"));
  StopAfter(20);
  g_CurrentGroup->MassProduction(0);
  ASSERT_EQ(reports.size(), 20u) << Log();
  const auto rows = ReadCsv(dir / "production.csv");
  ASSERT_EQ(rows.size(), 160u);
  const RunCheck r = CheckRun(Operator(), image, rows);
  EXPECT_EQ(r.chips, 160);
  EXPECT_GT(r.bad, 10);  // the seed gives a fair share of each fault
  EXPECT_EQ(g_Statistics.CurrentCount, 160);
  EXPECT_EQ(g_Statistics.CurrentFailure, r.bad);
  EXPECT_GT(ui.insertionTitles.size(), 15u) << "each cycle waits for the operator";
}

TEST_F(MassProduction, EmptySocketsAreSkippedAndRefilledNextRound) {
  ASSERT_NO_FATAL_FAILURE(Start(
      "operator\n"
      "  batch 28C256 1000 seed 5\n"
      "  faulty 10 stuck-bit\n  fault-range 1000\n"
      "  pick 100\n  reload 200\n  empty 15\n"));
  StopAfter(8);
  // The operator at the bench presses Continue once every socket she meant
  // to load is loaded.
  ui.onInsertionPoll = [this](platform::InsertionDialog& d) {
    if (Operator().idle()) d.press(platform::InsertionDialog::Button::Continue);
  };
  g_CurrentGroup->MassProduction(0);
  const auto rows = ReadCsv(dir / "production.csv");
  EXPECT_LT(rows.size(), 64u) << "some sockets stayed empty";
  const RunCheck r = CheckRun(Operator(), image, rows);
  EXPECT_EQ(g_Statistics.CurrentCount, r.chips);
  EXPECT_EQ(g_Statistics.CurrentFailure, r.bad);
}

TEST_F(MassProduction, ConcurrentHalvesAlternateWhileTheOperatorReloadsTheIdleHalf) {
  ASSERT_NO_FATAL_FAILURE(Start(
      "operator\n"
      "  batch 28C256 1000 seed 3\n"
      "  faulty 20 stuck-bit program-fail-after over-current\n"
      "  fault-range 2000\n"
      "  pick 30\n  reload 50\n",
      0x2000));
  Concurrent();
  StopAfter(12);
  g_CurrentGroup->MassProduction(0);
  ASSERT_EQ(reports.size(), 12u) << Log();
  // Both halves loaded at the start: a tie, so the halves alternate from
  // modules 0-3 to modules 4-7 first.
  for (std::size_t k = 0; k < reports.size(); ++k) {
    EXPECT_TRUE(reports[k].concurrent);
    EXPECT_EQ(reports[k].workHalf, static_cast<int>(k % 2)) << "cycle " << k + 1;
    for (const auto& s : reports[k].sockets)
      EXPECT_EQ(s.module < 4, reports[k].workHalf == 1) << "cycle " << k + 1 << " module " << s.module;
  }
  const auto rows = ReadCsv(dir / "production.csv");
  EXPECT_EQ(rows.size(), 48u);
  const RunCheck r = CheckRun(Operator(), image, rows);
  EXPECT_EQ(g_Statistics.CurrentCount, 48);
  EXPECT_EQ(g_Statistics.CurrentFailure, r.bad);
}

// ---------------------------------------------------------------------------
// The production log

TEST(ProductionLog, AppendsRowsUnderOneHeaderAndQuotesTexts) {
  testsupport::TempDir dir;
  const ProductionLog log(dir / "p.csv");
  std::string error;
  ProductionRow a{"2026-12-13 10:00:00", "VX0000000001", "Atmel AT28C256", 0x1234ABCD, 3, 1, "PASS", "", {}};
  ProductionRow b = a;
  b.device = "Maker, Inc. \"X\"";
  b.result = "FAIL";
  b.phase = "Programming";
  b.address = 0x1C0;
  ASSERT_TRUE(log.Append({a}, error)) << error;
  ASSERT_TRUE(log.Append({b}, error)) << error;
  std::ifstream in(dir / "p.csv");
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), std::string(ProductionLog::kHeader) +
                            "\n2026-12-13 10:00:00,VX0000000001,Atmel AT28C256,1234ABCD,3,1,PASS,,\n"
                            "2026-12-13 10:00:00,VX0000000001,\"Maker, Inc. \"\"X\"\"\",1234ABCD,3,1,FAIL,Programming,1C0\n");
}

TEST(ProductionLog, AFolderThatIsNotThereIsReported) {
  testsupport::TempDir dir;
  const ProductionLog log(dir / "missing" / "p.csv");
  std::string error;
  EXPECT_FALSE(log.Append({ProductionRow{}}, error));
  EXPECT_NE(error.find("missing"), std::string::npos);
}

}  // namespace
