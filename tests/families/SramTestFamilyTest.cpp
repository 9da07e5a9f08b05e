// The static RAM family (GTG____) from the built library, tested through
// the SRAM test group on the virtual programmer's RAM models: good parts,
// faults placed by address in one socket, the grading and the result table.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "buffer/TBuffer.h"
#include "engine/MemTestResultDialog.h"
#include "engine/MemTestResults.h"
#include "engine/ModuleScan.h"
#include "engine/ProductionLog.h"
#include "engine/SystemState.h"
#include "engine/TSramTestGroup.h"
#include "tests/support/ScriptedUi.h"
#include "tests/support/TempDir.h"
#include "tests/support/VirtualRig.h"

namespace {

// Eight sockets with the same model; `faults` adds lines under one module.
std::string eightSockets(const std::string& model, int faultyModule = -1, const std::string& faults = {}) {
  std::string s;
  for (int m = 0; m < 8; ++m) {
    s += "module " + std::to_string(m) + " chip " + model + "\n";
    if (m == faultyModule) s += faults;
  }
  return s;
}

class SramFamily : public ::testing::Test {
 protected:
  void Start(const std::string& scenario, const char* vendor = "Hitachi", const char* device = "HM6264B") {
    rig = std::make_unique<testsupport::VirtualRig>(scenario);
    ASSERT_TRUE(rig->connected()) << rig->error();
    ASSERT_TRUE(rig->SelectDevice(vendor, device)) << vendor << " " << device;
    group = dynamic_cast<TSramTestGroup*>(g_CurrentGroup);
    ASSERT_NE(group, nullptr);
  }
  std::string Log() const { return ::testing::PrintToString(ui.lineTexts()); }
  const memtest::ResultRow& Row(int m) const { return group->LastResults().rows[static_cast<std::size_t>(m)]; }
  std::string Marks(int m) const {
    const auto& r = Row(m);
    return std::string(r.marks.begin(), r.marks.end());
  }

  testsupport::ScriptedUi ui;
  std::unique_ptr<testsupport::VirtualRig> rig;
  TSramTestGroup* group = nullptr;
};

TEST_F(SramFamily, EightGoodRamsPassWithTheTopGrade) {
  ASSERT_NO_FATAL_FAILURE(Start(eightSockets("6264")));
  EXPECT_EQ(group->FunctionTest(), 1) << Log();
  for (int m = 0; m < 8; ++m) {
    SCOPED_TRACE(m);
    EXPECT_EQ(Row(m).rs, 0);
    EXPECT_EQ(Marks(m), "OOOOIIIIIIIIIIII");
    EXPECT_EQ(Row(m).manufacturer, "   I");
  }
  // The log carries the table: the heading, then one line per module.
  const auto lines = ui.lineTexts();
  const auto heading = std::find(lines.begin(), lines.end(), memtest::HeadingLine());
  ASSERT_NE(heading, lines.end()) << Log();
  ASSERT_GE(lines.end() - heading, 9);
  EXPECT_EQ(*(heading + 1), "00 0 -- O O O O I I I I I I I I I I I I    I    I");
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Test completed !"), lines.end()) << Log();
}

// Faults in module 3 of eight 6264s (four segments of 800h bytes).
struct FaultCase {
  const char* name;
  const char* faults;
  int rs;             // module 3's grade
  const char* marks;  // its marks for the four segments
};

class SramFault : public SramFamily, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(SramFault, GradesOnlyTheFaultyModule) {
  const FaultCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(Start(eightSockets("6264", 3, c.faults)));
  group->FunctionTest();
  for (int m = 0; m < 8; ++m) {
    SCOPED_TRACE(m);
    if (m == 3) {
      EXPECT_EQ(Row(m).rs, c.rs) << Log();
      EXPECT_EQ(Marks(m).substr(0, 4), c.marks);
    } else {
      EXPECT_EQ(Row(m).rs, 0) << Log();
    }
    // The front panel shows the verdict the operator sorts the parts by: a
    // graded part passed (green), a failed one red.
    const bool failed = m == 3 && c.rs == memtest::kGradeFailed;
    EXPECT_EQ(rig->machine().frontLed(m), failed ? 0x08 : 0x10);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SramFault,
    ::testing::Values(
        // A bit stuck in segment 2: the first half passed (grade 1).
        FaultCase{"StuckBitInSegment2", "  fault stuck-bit 1234 3 0\n", 1, "OOXO"},
        // ... in segment 0: the second half passed (grade 2).
        FaultCase{"StuckBitInSegment0", "  fault stuck-bit 0010 7 1\n", 2, "XOOO"},
        // ... in segments 0 and 3: the middle half, units 4-7 first (grade 4).
        FaultCase{"StuckBitsInSegments0And3", "  fault stuck-bit 0010 0 1\n  fault stuck-bit 1F00 5 0\n", 4, "XOOX"},
        // A12 reads 0 inside the chip: the upper half reaches the lower; every
        // segment fails and the module with it.
        FaultCase{"AddressLineA12", "  fault address-line 12 0\n", memtest::kGradeFailed, "XXXX"},
        // A0 stuck at 1: neighbouring cells alias.
        FaultCase{"AddressLineA0", "  fault address-line 0 1\n", memtest::kGradeFailed, "XXXX"},
        // Writing 0100h flips bit 2 of 1900h: segment 3 fails.
        FaultCase{"Coupling", "  fault coupling 0100 1900 2\n", 1, "OOOX"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SramFamily, AnIntermittentFaultMarksItsModuleUnstable) {
  // Every third write to 0100h loses bit 2: the first test pass is good
  // there, the unstable pass (the third write) is not.
  ASSERT_NO_FATAL_FAILURE(Start(eightSockets("6264", 6, "  fault intermittent 0100 2 3\n")));
  group->SetLoops(2, 1);
  group->FunctionTest();
  EXPECT_EQ(Row(6).rs, memtest::kGradeUnstable) << Log();
  EXPECT_EQ(Marks(6).substr(0, 4), "XXXX");
  EXPECT_EQ(group->Unstable(), 0x40);
  for (int m : {0, 1, 2, 3, 4, 5, 7}) EXPECT_EQ(Row(m).rs, 0) << m;
}

TEST_F(SramFamily, AFaultThatShowsInEveryPassIsNotUnstable) {
  ASSERT_NO_FATAL_FAILURE(Start(eightSockets("6264", 6, "  fault stuck-bit 0100 2 1\n")));
  group->SetLoops(2, 1);
  group->FunctionTest();
  EXPECT_EQ(Row(6).rs, 2) << Log();
  EXPECT_EQ(group->Unstable(), 0);
}

TEST_F(SramFamily, TheLargerPartsPassOnTheirOwnPinout) {
  for (const auto& [model, vendor, device] :
       std::vector<std::tuple<const char*, const char*, const char*>>{{"62256", "Alliance", "AS6C62256"},
                                                                       {"628128", "Alliance", "AS6C1008"}}) {
    SCOPED_TRACE(device);
    ASSERT_NO_FATAL_FAILURE(Start(eightSockets(model, 2, "  fault stuck-bit 1 0 1\n"), vendor, device));
    group->SetLoops(2, 0);
    group->FunctionTest();
    EXPECT_EQ(Row(0).rs, 0) << Log();
    EXPECT_EQ(Row(2).rs, 2) << Log();
  }
}

TEST_F(SramFamily, TheTestDataRulesAreCheckedBeforeTheTest) {
  ASSERT_NO_FATAL_FAILURE(Start(eightSockets("6264")));
  struct Case {
    int row;
    std::uint8_t value;
    const char* box;
  };
  const Case cases[] = {
      {0, 0x01, "The test data buffer value on address 0h must be zero !"},
      {3, 0x55, "Cannt set same data on two continous test data buffer address (Please check 0X3h) !"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.box);
    std::vector<std::uint8_t> rows(16);
    for (int r = 0; r < 16; ++r) rows[static_cast<std::size_t>(r)] = TSramTestGroup::DefaultRow(r);
    rows[static_cast<std::size_t>(c.row)] = c.value;
    group->TestBuffer().CopyIn(rows.data(), 0, 16);
    ui.boxes.clear();
    EXPECT_FALSE(group->CheckTestBuffer());
    ASSERT_FALSE(ui.boxes.empty());
    EXPECT_EQ(ui.boxes.front().text, c.box);
  }
}

// Rows that break the rules open the editor before the test. An operator
// who cancels it without changing a row has given up: the box comes once,
// the test does not start, and the editor does not come back (it came back
// twenty times, each with the same box).
TEST_F(SramFamily, ClosingTheTestDataEditorUnchangedEndsTheRounds) {
  ASSERT_NO_FATAL_FAILURE(Start(eightSockets("6264")));
  const std::uint8_t wrong = 0x01;
  group->TestBuffer().CopyIn(&wrong, 0, 1);
  int opened = 0;
  ui.onDialog([&](platform::ModalDialog&) {
    ++opened;
    return false;  // Cancel, nothing changed
  });
  ui.boxes.clear();
  EXPECT_EQ(group->FunctionTest(), 0) << Log();
  EXPECT_EQ(opened, 1);
  ASSERT_EQ(ui.boxes.size(), 2u) << "the rule's box before the editor and after it";
  EXPECT_EQ(ui.boxes[1].text, "The test data buffer value on address 0h must be zero !");
  EXPECT_TRUE(ui.logged("The test data buffer breaks the test's rules; the test does not start."));
  for (int m = 0; m < 8; ++m) EXPECT_FALSE(rig->machine().module(m)->powered()) << m;
}

// ---- what the operator sees: "Test Result" and the detailed insertion dialog ----

TEST_F(SramFamily, ATestShowsTheResultTableInItsDialog) {
  ASSERT_NO_FATAL_FAILURE(Start(eightSockets("6264", 4, "  fault stuck-bit 1234 3 0\n")));
  std::optional<MemTestResultDialog> shown;
  ui.onDialog([&](platform::ModalDialog& d) {
    if (auto* r = dynamic_cast<MemTestResultDialog*>(&d)) shown = *r;
    return true;
  });
  group->FunctionTest();
  ASSERT_TRUE(shown) << "no \"Test Result\" after the test";
  EXPECT_EQ(shown->Device(), "Hitachi HM6264B");
  for (int m = 0; m < 8; ++m) {
    const memtest::ResultRow& r = shown->Table().rows[static_cast<std::size_t>(m)];
    EXPECT_EQ(memtest::RowLine(r), memtest::RowLine(Row(m))) << "the dialog shows what the log shows";
  }
  EXPECT_EQ(shown->Table().rows[4].rs, 1);
  EXPECT_EQ(shown->Summary(), "8 modules: 7 passed, 1 graded");
  // A blank check prints the table too, but opens no dialog.
  ui.dialogs.clear();
  group->BlankCheck();
  EXPECT_TRUE(ui.dialogs.empty());
}

TEST_F(SramFamily, MassProductionShowsTheLastResultsInTheDetailedInsertionDialog) {
  // Module 3's socket stays empty, so every cycle opens the insertion
  // dialog; module 5 holds a part with a stuck bit in segment 0.
  std::string sockets;
  for (int m = 0; m < 8; ++m)
    sockets += m == 3 ? "module 3 empty\n"
                      : "module " + std::to_string(m) + " chip 6264\n" + (m == 5 ? "  fault stuck-bit 0010 7 1\n" : "");
  ASSERT_NO_FATAL_FAILURE(Start(sockets));
  testsupport::TempDir dir;
  SetProductionLogPath(dir / "production.csv");
  g_MasterModule = 0;
  g_ActiveModules = 0xFF;
  ASSERT_TRUE(ScanModules());
  auto params = group->Runtime().DeviceParams();
  params[288] = 9;  // insertion time; 292 holds the segment count (4)
  ASSERT_EQ(params[292], 4);
  // Cycle 1: Continue without module 3. Cycle 2: the tested parts still sit
  // in their sockets (nobody picked them up), so the dialog opens again and
  // shows cycle 1's results; the operator aborts there.
  std::vector<platform::InsertionDialog> seen;
  ui.onInsertionPoll = [&](platform::InsertionDialog& d) {
    seen.push_back(d);
    d.press(g_SystemState.Cycle < 2 ? platform::InsertionDialog::Button::Continue
                                    : platform::InsertionDialog::Button::Abort);
  };
  group->MassProduction(0);
  SetProductionLogPath({});
  ASSERT_GE(seen.size(), 2u) << Log();
  EXPECT_EQ(seen[0].seconds(), 9) << "the insertion time, not the segment count";
  ASSERT_TRUE(seen[0].detailed());
  EXPECT_EQ(*seen[0].testStatus, platform::FreshTestStatusRecord()) << "nothing tested yet: every row grey";
  const platform::InsertionDialog& second = seen.back();
  ASSERT_TRUE(second.detailed());
  const platform::InsertionGridRow five = platform::InsertionDialog::GridRow(*second.testStatus, 5);
  EXPECT_EQ(five.rs, "02") << Log();
  EXPECT_EQ(std::string(five.marks.begin(), five.marks.end()), "XOOOIIIIIIIIIIII");
  EXPECT_EQ(platform::InsertionDialog::GridRow(*second.testStatus, 0).rs, "00");
  EXPECT_EQ(platform::InsertionDialog::GridRow(*second.testStatus, 3).rs, "32") << "the empty socket took no part";
  for (const std::string& caption : ui.dialogs) EXPECT_NE(caption, "Test Result") << "mass production does not stop for it";
}

}  // namespace
