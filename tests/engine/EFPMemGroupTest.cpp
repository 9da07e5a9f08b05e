// The sector-programmed memory group over a scripted family and the
// recording test driver: per sector the family function in step 0 (open),
// the sector's data as plain blocks, step 2 (data sent) and step 4 (close),
// with "_BUF_Address" and "_BUF_ExitAddress" around the sector; sectors from
// a sector table or of the record's sector size; modules failing step 0 or
// 4; the options' sector boundaries; a device without sectors.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "buffer/TBuffer.h"
#include "driver/DriverGlobals.h"
#include "engine/Folders.h"
#include "engine/GroupClasses.h"
#include "engine/GroupFactory.h"
#include "engine/MainBuffer.h"
#include "engine/SystemState.h"
#include "engine/TEFPMemGroup.h"
#include "platform/Format.h"
#include "tests/support/ScriptedUi.h"
#include "tests/support/StubRuntime.h"
#include "tests/support/TestDriver.h"

namespace {

using testsupport::TestDriver;
using Op = TestDriver::Op;
using Lines = std::vector<std::string>;

// A family that notes every call (with the driver cycle it came at and the
// sector cells) and answers each call's pass mask from a script.
class SectorRuntime : public testsupport::StubRuntime {
 public:
  struct Call {
    std::string name;
    std::size_t cycle;
    std::uint32_t mode, address, exit;
  };
  explicit SectorRuntime(const TestDriver& d) : driver(d) {
    for (const char* c : {"_BUF_Address", "_BUF_DataIn", "_BUF_DataOut", "_BUF_Mode", "_BUF_ChipSize", "_BUF_System",
                          "_BUF_EFPMode", "_BUF_ExitAddress", "_BUF_ManCode", "_BUF_DevCode"})
      cells[c].fill(0);
  }
  const TestDriver& driver;
  std::set<std::string> bound{"_FUN_PROG", "_FUN_DNLDPROG"};
  std::map<std::string, std::uint32_t> vars{{"_VAR_VCC", 500}};
  std::array<std::uint8_t, 460> params{};
  MemoryDeviceInfo mem{.words = 0x300, .widthBits = 8, .sectorSize = 0x100, .bufferBytes = 0x300};
  // Pass masks by call number (0-based, counting every call); 0xFF otherwise.
  std::map<std::size_t, std::uint8_t> passMasks;
  std::vector<Call> calls;

  std::uint32_t word(const char* name) {
    std::uint32_t v = 0;
    std::memcpy(&v, cells[name].data(), 4);
    return v;
  }
  bool IsBound(std::string_view name) const override { return bound.count(std::string(name)) != 0; }
  bool CallFunction(std::string_view name, int, std::optional<std::uint8_t>*) override {
    auto it = passMasks.find(calls.size());
    cells["_BUF_DataIn"][0] = it == passMasks.end() ? 0xFF : it->second;
    calls.push_back({std::string(name), driver.cycles.size(), word("_BUF_EFPMode"), word("_BUF_Address"),
                     word("_BUF_ExitAddress")});
    return true;
  }
  std::uint32_t* Variable(std::string_view name) override {
    auto it = vars.find(std::string(name));
    return it == vars.end() ? nullptr : &it->second;
  }
  std::span<std::uint8_t> DeviceParams() override { return params; }
  std::span<std::uint8_t> ConfigBlock() override { return {}; }
  MemoryDeviceInfo Memory() const override { return mem; }
  void SetWordBytes(int) override {}
};

class EFPMemGroupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetSystemState();
    engine::SetProgramFolder(std::getenv("VX8_PROGRAM_DIR"));
    g_Driver = &driver;
    g_MasterModule = 0;
    auto owned = std::make_unique<SectorRuntime>(driver);
    rt = owned.get();
    pending = std::move(owned);
  }
  void TearDown() override {
    group.reset();
    g_Driver = nullptr;
    g_XferTimeout.Clear();
    ResetSystemState();
    engine::SetProgramFolder({});
  }
  // The group with a numbered image in the buffer, every module working as
  // BeginOperation leaves them.
  TEFPMemGroup& make() {
    group.reset();  // the old group takes the main buffer with it
    DeviceSelection d;
    d.vendor = "Acme";
    d.device = "AC29EF020";
    d.groupCode = 3002;
    group = std::make_unique<TEFPMemGroup>(d, std::move(pending));
    image.resize(static_cast<std::size_t>(g_MainBuffer->Size()));
    for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 7 + (i >> 8));
    g_MainBuffer->CopyIn(image.data(), 0, static_cast<int>(image.size()));
    g_SystemState.ModuleState.fill(kStateWorking);
    g_SystemState.FailMask = 0;
    g_SystemState.OkMask = 0xFF;
    g_NoModuleLeft = 0;
    g_UserAbort = 0;
    driver.clear();
    return *group;
  }
  void range(std::uint32_t start, std::uint32_t end) {
    std::memcpy(rt->params.data() + 268, &start, 4);
    std::memcpy(rt->params.data() + 272, &end, 4);
  }
  void eraseRange(std::uint32_t start, std::uint32_t end) {
    std::memcpy(rt->params.data() + 276, &start, 4);
    std::memcpy(rt->params.data() + 280, &end, 4);
  }
  // The wire and the family steps as one text: "S0[a,e]" for a step with
  // its mode and the sector's address and exit address (hex words), "D<n>"
  // for a run of data blocks of n bytes in all, the driver's trace for the
  // rest.
  std::string story() const {
    std::string out;
    std::size_t call = 0;
    auto add = [&](const std::string& token) { out += (out.empty() ? "" : " ") + token; };
    std::size_t data = 0;
    auto flushData = [&] {
      if (data) add("D" + platform::formatMessage("%zX", data));
      data = 0;
    };
    for (std::size_t i = 0; i <= driver.cycles.size(); ++i) {
      for (; call < rt->calls.size() && rt->calls[call].cycle == i; ++call) {
        flushData();
        const auto& c = rt->calls[call];
        add(platform::formatMessage("S%u[%X,%X]", c.mode, c.address, c.exit));
      }
      if (i == driver.cycles.size()) break;
      const auto& cycle = driver.cycles[i];
      if (cycle.op == Op::BlockWrite) {
        data += cycle.data.size();
        continue;
      }
      flushData();
      TestDriver one;
      one.cycles.push_back(cycle);
      add(one.trace());
    }
    flushData();
    return out;
  }
  // Every byte the data blocks carried from cycle `from` on, in order.
  std::vector<std::uint8_t> written(std::size_t from = 0) const {
    std::vector<std::uint8_t> out;
    for (std::size_t i = from; i < driver.cycles.size(); ++i)
      if (driver.cycles[i].op == Op::BlockWrite) out.insert(out.end(), driver.cycles[i].data.begin(), driver.cycles[i].data.end());
    return out;
  }
  // The cycle of the first programming step (what comes before it is the
  // operation's start: module logic, power).
  std::size_t firstProgramCycle() const {
    for (const auto& c : rt->calls)
      if (c.name == "_FUN_PROG") return c.cycle;
    return driver.cycles.size();
  }
  bool sameAsImage(std::uint32_t firstByte, const std::vector<std::uint8_t>& bytes) const {
    return firstByte + bytes.size() <= image.size() &&
           std::equal(bytes.begin(), bytes.end(), image.begin() + static_cast<std::ptrdiff_t>(firstByte));
  }

  testsupport::ScriptedUi ui;
  TestDriver driver;
  SectorRuntime* rt = nullptr;
  std::unique_ptr<SectorRuntime> pending;
  std::unique_ptr<TEFPMemGroup> group;
  std::vector<std::uint8_t> image;
};

// The wire of whole sector loops: sectors of the record's size or from a
// sector table, byte and word devices, a range ending in the table's last
// sector.
struct LoopCase {
  const char* name;
  std::uint32_t sectorSize;  // words, or a sector-table id
  int widthBits;
  std::uint32_t words;
  std::uint32_t start, end;
  const char* story;
};

class EFPSectorLoop : public EFPMemGroupTest, public ::testing::WithParamInterface<LoopCase> {};

TEST_P(EFPSectorLoop, EverySectorRunsSteps0Then2Then4AroundItsData) {
  const LoopCase& c = GetParam();
  rt->mem.sectorSize = c.sectorSize;
  rt->mem.widthBits = static_cast<std::uint16_t>(c.widthBits);
  rt->mem.words = c.words;
  rt->mem.bufferBytes = c.words * static_cast<std::uint32_t>((c.widthBits + 7) / 8);
  TEFPMemGroup& g = make();
  range(c.start, c.end);
  ASSERT_EQ(g.SectorLoop("Programming", "_FUN_PROG"), 1) << ::testing::PrintToString(ui.lineTexts());
  EXPECT_EQ(story(), c.story);
  const std::uint32_t wb = static_cast<std::uint32_t>((c.widthBits + 7) / 8);
  const auto bytes = written();
  EXPECT_EQ(bytes.size(), (c.end - c.start + 1) * wb);
  EXPECT_TRUE(sameAsImage(c.start * wb, bytes)) << "the data comes from the buffer at the sector's byte address";
  for (const auto& call : rt->calls) EXPECT_EQ(call.name, "_FUN_PROG");
  EXPECT_EQ(ui.progressTitles, (Lines{"Programming"}));
}

INSTANTIATE_TEST_SUITE_P(
    Sectors, EFPSectorLoop,
    ::testing::Values(
        LoopCase{"ThreeSectorsOfTheRecordsSize", 0x100, 8, 0x300, 0, 0x2FF,
                 "S0[0,100] D100 S2[0,100] S4[0,100] S0[100,200] D100 S2[100,200] S4[100,200] "
                 "S0[200,300] D100 S2[200,300] S4[200,300] C00"},
        LoopCase{"ARangeInsideTheDevice", 0x80, 8, 0x300, 0x100, 0x1FF,
                 "S0[100,180] D80 S2[100,180] S4[100,180] S0[180,200] D80 S2[180,200] S4[180,200] C00"},
        // 0x60000001: 4000h, 2000h, 2000h, 18000h, 20000h bytes; with two-byte
        // words the exit address is the sector's bytes / 2 on.
        LoopCase{"TableSectorsOfAWordDevice", 0x60000001, 16, 0x20000, 0x2000, 0x3FFF,
                 "S0[2000,3000] D2000 S2[2000,3000] S4[2000,3000] S0[3000,4000] D2000 S2[3000,4000] "
                 "S4[3000,4000] C00"},
        LoopCase{"TheTablesFirstSectorsUnequal", 0x60000001, 8, 0x40000, 0, 0x7FFF,
                 "S0[0,4000] D4000 S2[0,4000] S4[0,4000] S0[4000,6000] D2000 S2[4000,6000] S4[4000,6000] "
                 "S0[6000,8000] D2000 S2[6000,8000] S4[6000,8000] C00"},
        LoopCase{"TheTablesLastSectorEndsWithTheRange", 0x60000001, 8, 0x40000, 0x20000, 0x3FFFF,
                 "S0[20000,40000] D20000 S2[20000,40000] S4[20000,40000] C00"}),
    [](const auto& info) { return std::string(info.param.name); });

// A module failing the open or the close step is named and dropped; the
// loop goes on with the others and passes.
struct FailCase {
  const char* name;
  std::size_t call;  // the call whose pass mask fails
  std::uint8_t mask;
  std::uint8_t failMask;  // the modules dropped
  const char* line;       // the error line, if any
  const char* story;      // with the failing module switched off (C1F m 00) where it failed
};

class EFPFailingModule : public EFPMemGroupTest, public ::testing::WithParamInterface<FailCase> {};

TEST_P(EFPFailingModule, IsReportedAtTheSectorAndTheLoopGoesOn) {
  const FailCase& c = GetParam();
  rt->passMasks[c.call] = c.mask;
  TEFPMemGroup& g = make();
  range(0, 0x1FF);
  ASSERT_EQ(g.SectorLoop("Programming", "_FUN_PROG"), 1);
  if (c.line) {
    EXPECT_TRUE(ui.logged(c.line)) << ::testing::PrintToString(ui.lineTexts());
  }
  int errorLines = 0;
  for (const auto& l : ui.lines) errorLines += l.text.find("error on Module") != std::string::npos;
  EXPECT_EQ(errorLines, c.line ? 1 : 0);
  EXPECT_EQ(g_SystemState.FailMask, c.failMask);
  EXPECT_EQ(story(), c.story);
  EXPECT_TRUE(sameAsImage(0, written())) << "the other modules get every byte";
}

INSTANTIATE_TEST_SUITE_P(
    Steps, EFPFailingModule,
    ::testing::Values(
        FailCase{"InStep0OfTheSecondSector", 3, 0xFB, 0x04, "Programming error on Module 2 Device Address 100h",
                 "S0[0,100] D100 S2[0,100] S4[0,100] S0[100,200] C1F W02 W00 C01 D100 S2[100,200] S4[100,200] C00"},
        FailCase{"InStep4OfTheFirstSector", 2, 0xEF, 0x10, "Programming error on Module 4 Device Address 0h",
                 "S0[0,100] D100 S2[0,100] S4[0,100] C1F W04 W00 C01 S0[100,200] D100 S2[100,200] S4[100,200] C00"},
        // Step 2's pass mask is not read.
        FailCase{"NotInStep2", 1, 0x00, 0x00, nullptr,
                 "S0[0,100] D100 S2[0,100] S4[0,100] S0[100,200] D100 S2[100,200] S4[100,200] C00"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(EFPMemGroupTest, WhenStep0LeavesNoModuleNoDataGoesOut) {
  rt->passMasks[0] = 0x00;
  TEFPMemGroup& g = make();
  range(0, 0x1FF);
  ASSERT_EQ(g.SectorLoop("Programming", "_FUN_PROG"), 1) << "the failed modules are the operation's result";
  const std::string t = story();
  EXPECT_EQ(t.rfind("S0[0,100] ", 0), 0u) << t;
  EXPECT_EQ(t.find(" D"), std::string::npos) << "no data: " << t;
  EXPECT_EQ(t.find(" S"), std::string::npos) << "no further step: " << t;
  EXPECT_TRUE(t.ends_with(" C00")) << t;
  EXPECT_TRUE(ui.logged("Programming error on Module 7 Device Address 0h"));
}

// The loop's failures: nothing after the failing exchange, no closing
// command, the loop's result false.
TEST_F(EFPMemGroupTest, AFailedExchangeEndsTheLoopWithoutTheClosingCommand) {
  {
    TEFPMemGroup& g = make();
    range(0, 0x1FF);
    driver.failCycle(0);  // the first data block
    EXPECT_EQ(g.SectorLoop("Programming", "_FUN_PROG"), 0);
    EXPECT_EQ(story(), "S0[0,100] D5") << "no step 2 tells the family the data went out";
  }
  pending = std::make_unique<SectorRuntime>(driver);
  rt = pending.get();
  rt->bound.erase("_FUN_PROG");
  TEFPMemGroup& g = make();
  range(0, 0x1FF);
  EXPECT_EQ(g.SectorLoop("Programming", "_FUN_PROG"), 0);
  EXPECT_TRUE(ui.logged("Funtion not initialed yet !"));
  EXPECT_TRUE(driver.cycles.empty());
}

// A device without a sector size cannot be programmed by this group: the
// step says so and fails (it does not pass with nothing programmed).
TEST_F(EFPMemGroupTest, NoSectorSizeFailsTheProgrammingStep) {
  rt->mem.sectorSize = 0;
  std::uint32_t flags = kProgProgram;
  std::memcpy(rt->params.data() + memparams::kProgramFlags, &flags, 4);
  TEFPMemGroup& g = make();
  EXPECT_EQ(g.SectorLoop("Programming", "_FUN_PROG"), 0);
  EXPECT_TRUE(ui.logged("sectorNormal set zero !"));
  ui.lines.clear();
  EXPECT_EQ(g.Program(), 0);
  EXPECT_TRUE(ui.logged("sectorNormal set zero !"));
  EXPECT_TRUE(ui.logged("Program error found !")) << ::testing::PrintToString(ui.lineTexts());
  EXPECT_FALSE(ui.logged("Program completed !"));
  EXPECT_EQ(firstProgramCycle(), driver.cycles.size()) << "the family never ran a programming step";
}

TEST_F(EFPMemGroupTest, ASectorTableThisProgramLacksIsNamedAndNothingMoves) {
  rt->mem.sectorSize = 0x6FFFFFFF;
  TEFPMemGroup& g = make();
  EXPECT_EQ(g.SectorLoop("Programming", "_FUN_PROG"), 0);
  EXPECT_TRUE(ui.logged("The sector table 6FFFFFFFh of the device is not defined in this program"));
  EXPECT_TRUE(driver.cycles.empty());
  EXPECT_TRUE(rt->calls.empty());
}

TEST_F(EFPMemGroupTest, ProgramRunsTheSectorLoopInItsProgrammingPhase) {
  std::uint32_t flags = kProgProgram;
  std::memcpy(rt->params.data() + memparams::kProgramFlags, &flags, 4);
  TEFPMemGroup& g = make();
  ASSERT_EQ(g.Program(), 1) << ::testing::PrintToString(ui.lineTexts());
  EXPECT_TRUE(ui.logged("Programming ....."));
  EXPECT_TRUE(ui.logged("Program completed !"));
  std::vector<std::uint32_t> modes;
  for (const auto& call : rt->calls)
    if (call.name == "_FUN_PROG") modes.push_back(call.mode);
  EXPECT_EQ(modes, (std::vector<std::uint32_t>{0, 2, 4, 0, 2, 4, 0, 2, 4}));
  const auto data = written(firstProgramCycle());
  EXPECT_EQ(data.size(), 0x300u);
  EXPECT_TRUE(sameAsImage(0, data));
}

TEST_F(EFPMemGroupTest, ProgramNeedsBothProgrammingFunctions) {
  for (const char* missing : {"_FUN_PROG", "_FUN_DNLDPROG"}) {
    SCOPED_TRACE(missing);
    pending = std::make_unique<SectorRuntime>(driver);
    rt = pending.get();
    rt->bound.erase(missing);
    TEFPMemGroup& g = make();
    ui.lines.clear();
    EXPECT_EQ(g.Program(), 0);
    EXPECT_TRUE(ui.logged("Funtion Program or DnLdProgram not initialed yet !"));
    EXPECT_TRUE(driver.cycles.empty());
  }
}

TEST_F(EFPMemGroupTest, AnAbortFinishesTheSectorAndNamesTheAddressReached) {
  TEFPMemGroup& g = make();
  range(0, 0x2FF);
  ui.abortAtPump = 1;  // during the first sector's data
  EXPECT_EQ(g.SectorLoop("Programming", "_FUN_PROG"), 0);
  EXPECT_EQ(story(), "S0[0,100] D7 S2[0,100] S4[0,100] C00");
  EXPECT_TRUE(ui.logged("User Break Address 100h"));
}

// The options: start, end + 1, erase start and erase end + 1 on sector
// boundaries, from the table or in multiples of the sector size.
struct OptionCase {
  std::uint32_t sectorSize;
  std::uint32_t words;
  std::uint32_t start, end, eraseStart, eraseEnd;
  bool accepted;
};

TEST_F(EFPMemGroupTest, OptionsKeepAllFourBoundsOnSectorBoundaries) {
  const OptionCase cases[] = {
      {0x100, 0x300, 0, 0x2FF, 0, 0x2FF, true},
      {0x100, 0x300, 0x100, 0x1FF, 0x200, 0x2FF, true},
      {0x100, 0x300, 0x80, 0x2FF, 0, 0x2FF, false},   // start inside a sector
      {0x100, 0x300, 0, 0x27F, 0, 0x2FF, false},      // end inside a sector
      {0x100, 0x300, 0, 0x2FF, 0x10, 0x2FF, false},   // erase start inside
      {0x100, 0x300, 0, 0x2FF, 0, 0x2FE, false},      // erase end inside
      {0x100, 0x300, 0x200, 0x1FF, 0, 0x2FF, false},  // end before start
      {0x60000001, 0x40000, 0x4000, 0x7FFF, 0, 0x3FFFF, true},
      {0x60000001, 0x40000, 0x6000, 0x1FFFF, 0x20000, 0x3FFFF, true},
      {0x60000001, 0x40000, 0x5000, 0x7FFF, 0, 0x3FFFF, false},  // 5000h is inside the 2000h sector
      {0x60000001, 0x40000, 0, 0x9FFF, 0, 0x3FFFF, false},       // A000h is inside the 18000h sector
      {0x60000001, 0x40000, 0, 0x3FFFF, 0x4000, 0x4FFF, false},
  };
  for (const OptionCase& c : cases) {
    SCOPED_TRACE(platform::formatMessage("sector %X: %X-%X erase %X-%X", c.sectorSize, c.start, c.end, c.eraseStart,
                                         c.eraseEnd));
    pending = std::make_unique<SectorRuntime>(driver);
    rt = pending.get();
    rt->mem.sectorSize = c.sectorSize;
    rt->mem.words = c.words;
    rt->mem.bufferBytes = c.words;
    TEFPMemGroup& g = make();
    range(c.start, c.end);
    eraseRange(c.eraseStart, c.eraseEnd);
    ui.boxes.clear();
    EXPECT_EQ(g.ValidateAddressOptions(), c.accepted);
    EXPECT_EQ(ui.boxes.size(), c.accepted ? 0u : 1u);
    if (!c.accepted && !ui.boxes.empty()) {
      EXPECT_EQ(ui.boxes[0].text, "Illegal range of address setting ! Retry again !");
    }
  }
}

TEST(EFPMemGroupFactory, BothNewGroupCodesHaveTheirBuiltClass) {
  RegisterBuiltGroupClasses();
  EXPECT_TRUE(GroupClassBuilt(3002));
  EXPECT_EQ(GroupClassName(3002), "TEFPMemGroup");
  EXPECT_TRUE(GroupClassBuilt(2502));
  EXPECT_EQ(GroupClassName(2502), "TTMMSMemGroup");
}

}  // namespace
