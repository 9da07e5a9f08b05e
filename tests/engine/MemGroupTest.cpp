// The memory group's operations over a scripted family and the test driver:
// the phase sequences, the block loops' chunking and exchanges, the failure
// lines and the address checks of the options.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <set>

#include "driver/DriverGlobals.h"
#include "engine/Folders.h"
#include "engine/MainBuffer.h"
#include "engine/SystemState.h"
#include "buffer/MemEditDialogModel.h"
#include "engine/OptionSheet.h"
#include "engine/TMemGroup.h"
#include "runtime/engsect.h"
#include "tests/support/StubRuntime.h"
#include "tests/support/ScriptedUi.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestDriver.h"

namespace {

using testsupport::TestDriver;
using Op = TestDriver::Op;
using Lines = std::vector<std::string>;

// A family runtime with real cells (64 bytes each, so a cell may run into
// the next as the kernel's do), variables, a parameter record and the
// memory description; every call is recorded with the state it met.
class FakeRuntime : public testsupport::StubRuntime {
 public:
  struct Call {
    std::string name;
    std::uint8_t okMask;
    std::uint32_t vcc;
    std::uint32_t mode;
    std::uint32_t address;
  };

  FakeRuntime() {
    for (const char* c : {"_BUF_Address", "_BUF_DataIn", "_BUF_DataOut", "_BUF_Mode", "_BUF_ChipSize", "_BUF_IDCnt",
                          "_BUF_IDNum", "_BUF_ManCode", "_BUF_DevCode", "_BUF_ExtCode", "_BUF_ManDev", "_BUF_DevDev",
                          "_BUF_ExtDev", "_BUF_System"})
      cells[c].fill(0);
    vars["_VAR_VCC"] = 500;
  }

  std::set<std::string> bound{"_FUN_DNLDREAD", "_FUN_DNLDBLKCHK", "_FUN_DNLDPROG", "_FUN_DNLDVERIFY", "_FUN_ERASE"};
  std::map<std::string, std::uint32_t> vars;
  std::array<std::uint8_t, 460> params{};
  MemoryDeviceInfo mem{.words = 0x100, .widthBits = 8, .bufferBytes = 0x100};
  // The pass mask each call of a function leaves in "_BUF_DataIn" (the last
  // one repeats); 0xFF when none is queued.
  std::map<std::string, std::deque<std::uint8_t>> passMasks;
  std::map<std::string, std::function<void(FakeRuntime&)>> effects;
  std::vector<Call> calls;
  int wordBytesSet = 0;

  std::uint32_t cellWord(const std::string& name) const {
    std::uint32_t v = 0;
    std::memcpy(&v, cells.at(name).data(), 4);
    return v;
  }
  void setParam(std::size_t offset, std::uint32_t v) { std::memcpy(params.data() + offset, &v, 4); }
  void setParam16(std::size_t offset, std::uint16_t v) { std::memcpy(params.data() + offset, &v, 2); }
  std::vector<Call> callsOf(const std::string& name) const {
    std::vector<Call> out;
    for (const Call& c : calls)
      if (c.name == name) out.push_back(c);
    return out;
  }

  bool IsBound(std::string_view name) const override { return bound.count(std::string(name)) != 0; }
  bool CallFunction(std::string_view name, int, std::optional<std::uint8_t>*) override {
    const std::string n(name);
    calls.push_back({n, g_SystemState.OkMask, vars.count("_VAR_VCC") ? vars["_VAR_VCC"] : 0, cellWord("_BUF_Mode"),
                     cellWord("_BUF_Address")});
    auto& q = passMasks[n];
    cells["_BUF_DataIn"][0] = q.empty() ? 0xFF : q.front();
    if (q.size() > 1) q.pop_front();
    if (auto e = effects.find(n); e != effects.end()) e->second(*this);
    return true;
  }
  std::uint32_t* Variable(std::string_view name) override {
    auto it = vars.find(std::string(name));
    return it == vars.end() ? nullptr : &it->second;
  }
  std::span<std::uint8_t> DeviceParams() override { return params; }
  std::array<std::uint8_t, 456> config{};
  std::span<std::uint8_t> ConfigBlock() override {
    return mem.configurationSet ? std::span<std::uint8_t>(config) : std::span<std::uint8_t>();
  }
  MemoryDeviceInfo Memory() const override { return mem; }
  void SetWordBytes(int bytes) override { wordBytesSet = bytes; }
};

class MemGroupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetSystemState();
    engine::SetProgramFolder(std::getenv("VX8_PROGRAM_DIR"));  // holds module-logic.bin
    g_Driver = &driver;
    g_MasterModule = 0;
    driver.responder = [this](const TestDriver& d) { return answer(d); };
    auto owned = std::make_unique<FakeRuntime>();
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

  // Builds the group over the runtime as the test has set it up.
  TMemGroup& make() {
    DeviceSelection d;
    d.vendor = "Acme";
    d.device = "AC27C020";
    d.groupCode = 2;
    d.manufacturerCode = 0x1F;
    d.deviceCode = 0xD5;
    group = std::make_unique<TMemGroup>(d, std::move(pending));
    return *group;
  }

  // Reads answered by the "programmer": blank-check statuses after a
  // word count, each module's read-back word after command 3, else a
  // running byte counter (so read data is recognisable).
  std::uint8_t answer(const TestDriver& d) {
    const TestDriver::Cycle* prev = d.cycles.empty() ? nullptr : &d.cycles.back();
    if (prev && prev->op == Op::Cmd && prev->byte == 3) readbackLeft = static_cast<int>(readback.size());
    if (readbackLeft > 0) return readback[readback.size() - static_cast<std::size_t>(readbackLeft--)];
    if (prev && prev->op == Op::BlockWrite && prev->data.size() == 2) {
      if (blankStatus.empty()) return 0xFF;
      const std::uint8_t s = blankStatus.front();
      blankStatus.pop_front();
      if (s != 0xFF) blankFollow = 2;
      return s;
    }
    if (blankFollow > 0) {
      --blankFollow;
      const std::uint8_t b = blankLeft.front();
      blankLeft.pop_front();
      return b;
    }
    return counter++;
  }

  std::vector<const TestDriver::Cycle*> cyclesOf(Op op) const {
    std::vector<const TestDriver::Cycle*> out;
    for (const auto& c : driver.cycles)
      if (c.op == op) out.push_back(&c);
    return out;
  }
  Lines logged(int level) const {
    Lines out;
    for (const auto& l : ui.lines)
      if (l.level == level) out.push_back(l.text);
    return out;
  }
  // The phase titles logged, in order.
  Lines phases() const {
    Lines out;
    for (const auto& l : ui.lines)
      if (l.level == 2 && (l.text.find("....") != std::string::npos || l.text.rfind("Verifying at", 0) == 0 ||
                           l.text.find(" ...") != std::string::npos))
        out.push_back(l.text);
    return out;
  }

  testsupport::ScriptedUi ui;
  TestDriver driver;
  FakeRuntime* rt = nullptr;
  std::unique_ptr<FakeRuntime> pending;
  std::unique_ptr<TMemGroup> group;

  std::uint8_t counter = 0;
  std::vector<std::uint8_t> readback;
  int readbackLeft = 0;
  std::deque<std::uint8_t> blankStatus, blankLeft;
  int blankFollow = 0;
};

TEST(MemGroupChunks, OnePercentInWholeWordsAtMost8192Bytes) {
  struct Case {
    std::uint64_t total;
    int wordBytes;
    std::uint32_t chunk;
  };
  for (const Case& c : {Case{100, 1, 1}, Case{4u << 20, 2, 8192}, Case{50, 1, 1}, Case{1000, 2, 10},
                        Case{1100, 4, 8}, Case{300, 4, 4}, Case{819200, 1, 8192}, Case{900000, 1, 8192}})
    EXPECT_EQ(TMemGroup::ChunkBytes(c.total, c.wordBytes), c.chunk) << c.total << " bytes of " << c.wordBytes;
}

TEST_F(MemGroupTest, ConstructionTakesTheDeviceRecord) {
  rt->mem = {.words = 0x8000, .widthBits = 16, .blankValue = 0xFF, .pins = 40, .sectorSize = 0x60000001,
             .bufferBytes = 0x10000};
  TMemGroup& g = make();
  EXPECT_EQ(g.WordBytes(), 2);
  EXPECT_EQ(rt->wordBytesSet, 2);
  EXPECT_EQ(g_MainBuffer->Size(), 0x10000);
  EXPECT_EQ(g.EndAddr(), 0x7FFFu);
  EXPECT_EQ(g.EraseEnd(), 0x7FFFu);
  EXPECT_EQ(g.BufferCount(), 0x10000u);
  EXPECT_EQ(rt->params[292], 5);  // insertion time
  EXPECT_EQ(g.SectorStarts(), (std::vector<std::uint32_t>{0, 0x4000, 0x6000, 0x8000, 0x20000, 0x40000}));
  EXPECT_EQ(g.Settings().count, 0x10000u);
  EXPECT_EQ(g.Settings().clearMode, 1);
}

TEST_F(MemGroupTest, ReadOfHundredBytesMovesHundredChunksIntoTheBuffer) {
  rt->mem = {.words = 100, .widthBits = 8, .bufferBytes = 100};
  make();
  EXPECT_EQ(group->Read(), 1);
  const auto reads = cyclesOf(Op::BlockRead);
  ASSERT_EQ(reads.size(), 100u);
  for (std::size_t i = 0; i < reads.size(); ++i) {
    ASSERT_EQ(reads[i]->data.size(), 1u);
    EXPECT_EQ(g_MainBuffer->ByteAt(static_cast<int>(i)), reads[i]->data[0]);
  }
  // The transfer is closed after the last chunk, before the phase ends.
  const auto last = std::find_if(driver.cycles.rbegin(), driver.cycles.rend(),
                                 [](const TestDriver::Cycle& c) { return c.op == Op::BlockRead; });
  ASSERT_NE(last, driver.cycles.rend());
  EXPECT_EQ((last - 1)->op, Op::Cmd);
  EXPECT_EQ((last - 1)->byte, 0);
  EXPECT_EQ(rt->callsOf("_FUN_DEVINIT").at(0).mode, 1u);
  EXPECT_TRUE(ui.logged("Read completed !"));
  char sum[40];
  std::snprintf(sum, sizeof sum, "Read Checksum = %08Xh ", g_MainBuffer->SumRange(0, 99));
  EXPECT_TRUE(ui.logged(sum));
}

TEST_F(MemGroupTest, ProgramFlagsChooseTheSteps) {
  struct Case {
    std::uint32_t flags;
    std::uint32_t second;
    bool progVer;
    Lines phases;
  };
  const std::vector<Case> cases = {
      {0x004, 0, false, {"Programming ....."}},
      {0x004, 0, true, {"Programming .....", "Programming and Verifying ..."}},
      {0x00F, 0, false,
       {"Erasing .....", "Blank Checking .....", "Programming .....", "Verifying at 4.75V", "Verifying at 5.25V"}},
      {0x005, 4, false, {"Erasing .....", "Blank Checking .....", "Programming ....."}},
      {0x024, 4, false, {"Programming .....", "Erasing .....", "Blank Checking ....."}},
  };
  for (const Case& c : cases) {
    SetUp();
    rt->mem.sectorSize = 0x100;
    rt->setParam(memparams::kProgramFlags, c.flags);
    rt->setParam(memparams::kSecondFlags, c.second);
    if (c.progVer) rt->bound.insert("_FUN_DNLDPROGVER");
    make();
    EXPECT_EQ(group->Program(), 1) << c.flags;
    EXPECT_EQ(phases(), c.phases) << "flags " << c.flags << " second " << c.second;
    EXPECT_TRUE(ui.logged("Program completed !"));
    TearDown();
    ui.lines.clear();
    driver.cycles.clear();
  }
}

TEST_F(MemGroupTest, ProgramSendsTheBufferAsWordBlocksInChunksOf8192Bytes) {
  rt->mem = {.words = 2u << 20, .widthBits = 16, .bufferBytes = 4u << 20};
  rt->setParam(memparams::kProgramFlags, kProgProgram);
  make();
  const std::array<std::uint8_t, 4> marker{0x12, 0x34, 0x56, 0x78};
  g_MainBuffer->CopyIn(marker, 8192 * 7);
  ASSERT_EQ(group->Program(), 1);
  const auto blocks = cyclesOf(Op::ProgramBlocks);
  ASSERT_EQ(blocks.size(), 512u);
  for (const auto* b : blocks) {
    ASSERT_EQ(b->blockSize, 2);
    ASSERT_EQ(b->blockCount, 4096);
  }
  EXPECT_EQ(std::vector<std::uint8_t>(blocks[7]->data.begin(), blocks[7]->data.begin() + 4),
            std::vector<std::uint8_t>(marker.begin(), marker.end()));
  EXPECT_EQ(blocks[0]->data[0], 0xFF);
}

TEST_F(MemGroupTest, ProgramFailureReportsTheAddressAndGoesOnAfterTheFailingWord) {
  rt->mem = {.words = 0x1000, .widthBits = 8, .bufferBytes = 0x1000};
  rt->setParam(memparams::kProgramFlags, kProgProgram);
  make();
  // Chunks of 40 bytes; the 11th word of the second chunk fails on module 6.
  driver.queueProgramResult({.failingBlock = -1, .failByte = 0xFF});  // first chunk passes
  driver.queueProgramResult({.failingBlock = 10, .failByte = 0xBF});
  EXPECT_EQ(group->Program(), 0);
  EXPECT_EQ(logged(5), (Lines{"Programming error on Module 6 Device Address 32h", "Program error found !"}));
  const auto blocks = cyclesOf(Op::ProgramBlocks);
  ASSERT_GE(blocks.size(), 4u);
  EXPECT_EQ(blocks[1]->blockCount, 40);
  EXPECT_EQ(blocks[2]->blockCount, 29);  // the rest of the chunk after the failing word
  EXPECT_EQ(blocks[3]->option, 0x40);    // module 6 is left out from then on
  EXPECT_EQ(g_SystemState.ModuleState[6], kStateFailed);
}

TEST_F(MemGroupTest, VerifyRunsAtBothMarginsAndAModuleFailingLowIsNotVerifiedHigh) {
  rt->mem = {.words = 0x1000, .widthBits = 16, .bufferBytes = 0x2000};
  make();
  const std::array<std::uint8_t, 2> word{0x34, 0x12};
  g_MainBuffer->CopyIn(word, 2 * 5);
  readback = {0, 0, 0, 0, 0, 0, 0x34, 0x02, 0, 0, 0, 0, 0, 0, 0, 0};  // module 3 read 0234h
  driver.queueProgramResult({.failingBlock = 5, .failByte = 0xF7});
  EXPECT_EQ(group->Verify(), 0);
  EXPECT_EQ(phases(), (Lines{"Verifying at 4.75V", "Verifying at 5.25V"}));
  EXPECT_EQ(logged(5), (Lines{"Buffer Address Ah", "Device Address 5h", "Expect Data 1234h",
                              "Module 3 Device Data 0234h", "Verify error found !"}));
  const auto inits = rt->callsOf("_FUN_DEVINIT");
  ASSERT_EQ(inits.size(), 2u);
  EXPECT_EQ(inits[0].vcc, 475u);
  EXPECT_EQ(inits[1].vcc, 525u);
  EXPECT_EQ(inits[1].okMask & 0x08, 0);
  EXPECT_EQ(rt->vars["_VAR_VCC"], 500u);  // restored
  const auto blocks = cyclesOf(Op::ProgramBlocks);
  EXPECT_EQ(blocks.back()->option & 0x08, 0x08);
  EXPECT_EQ(g_SystemState.ModuleState[3], kStateFailed);
}

TEST_F(MemGroupTest, VerifyVoltageModes) {
  struct Case {
    std::uint16_t mode;
    std::uint32_t vcc;
    Lines phases;
  };
  for (const Case& c : {Case{1, 500, {"Verifying at 4.5V", "Verifying at 5.5V"}},
                        Case{2, 500, {"Verifying at 5V"}}, Case{0, 330, {"Verifying at 3.14V", "Verifying at 3.47V"}}}) {
    SetUp();
    rt->setParam16(memparams::kVerifyVoltageMode, c.mode);
    rt->vars["_VAR_VCC"] = c.vcc;
    make();
    EXPECT_EQ(group->Verify(), 1);
    EXPECT_EQ(phases(), c.phases) << "mode " << c.mode;
    TearDown();
    ui.lines.clear();
  }
}

TEST_F(MemGroupTest, IdMismatchFailsTheModuleWithTheCodesRead) {
  rt->bound.insert("_FUN_GETID");
  rt->setParam(memparams::kDeviceFlags, 2);
  rt->setParam(memparams::kProgramFlags, kProgProgram);
  std::uint32_t expectedMan = 0, expectedDev = 0;
  rt->effects["_FUN_GETID"] = [&](FakeRuntime& r) {
    expectedMan = r.cellWord("_BUF_ManCode");
    expectedDev = r.cellWord("_BUF_DevCode");
    r.cells["_BUF_ManCode"][0] = 0xFF;
    r.cells["_BUF_DevCode"][0] = 0xFB;  // module 2 answered another device
    r.cells["_BUF_ManDev"][8] = 0x1F;
    r.cells["_BUF_DevDev"][8] = 0xDA;
  };
  make();
  EXPECT_EQ(group->Program(), 0);
  EXPECT_TRUE(ui.logged("Device ID Code unmatched !"));
  EXPECT_EQ(logged(1).at(0), "Module 2 ManCode 001F DevCode 00DA");
  EXPECT_EQ(expectedMan, 0x1Fu);
  EXPECT_EQ(expectedDev, 0xD5u);
  EXPECT_EQ(g_SystemState.ModuleState[2], kStateFailed);
  EXPECT_EQ(cyclesOf(Op::ProgramBlocks).at(0)->option, 0x04);
}

TEST_F(MemGroupTest, IdCheckIsSkippedWhenTheDeviceIsErasedFirst) {
  rt->bound.insert("_FUN_GETID");
  rt->setParam(memparams::kDeviceFlags, 2);
  rt->setParam(memparams::kProgramFlags, kProgErase | kProgProgram);
  rt->mem.sectorSize = 0x100;
  rt->effects["_FUN_GETID"] = [](FakeRuntime& r) { r.cells["_BUF_ManCode"][0] = r.cells["_BUF_DevCode"][0] = 0xFF; };
  make();
  EXPECT_EQ(group->Program(), 1);
  EXPECT_TRUE(rt->callsOf("_FUN_GETID").empty());
  // With "check the ID before erase" it runs.
  rt->setParam(memparams::kSecondFlags, 1);
  EXPECT_EQ(group->Program(), 1);
  EXPECT_EQ(rt->callsOf("_FUN_GETID").size(), 1u);
}

TEST_F(MemGroupTest, IdListChecksEveryEntryAndNamesTheFailingOne) {
  rt->bound.insert("_FUN_GETID");
  rt->setParam(memparams::kDeviceFlags, 2);
  std::vector<std::pair<std::uint32_t, std::uint32_t>> asked;  // address, expected device code
  rt->effects["_FUN_GETID"] = [&](FakeRuntime& r) {
    asked.emplace_back(r.cellWord("_BUF_Address"), r.cellWord("_BUF_DevCode"));
    r.cells["_BUF_ManCode"][0] = 0xFF;
    r.cells["_BUF_DevCode"][0] = r.cellWord("_BUF_Address") == 1 ? 0xEF : 0xFF;  // module 4 fails the second word
    r.cells["_BUF_DevDev"][16] = 0x13;
    r.cells["_BUF_DevDev"][17] = 0x40;
  };
  DeviceSelection d;
  d.device = "AC25Q80";
  d.idTable = 2;
  group = std::make_unique<TMemGroup>(d, std::move(pending));
  EXPECT_EQ(group->Verify(), 0);
  EXPECT_EQ(asked, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{0, 0xEF}, {1, 0x4014}}));
  EXPECT_EQ(logged(1).at(0), "Module 4 Dev ID 4013");
  EXPECT_EQ(g_SystemState.ModuleState[4], kStateFailed);
}

TEST_F(MemGroupTest, CompareReadsEveryProgrammedModuleAsTheMaster) {
  g_SystemState.ModuleRole = {0, 4, 8, 8, 8, 8, 8, 8};
  rt->setParam(memparams::kProgramFlags, kProgProgram);
  make();
  driver.responder = [](const TestDriver&) -> std::uint8_t { return g_MasterModule == 1 ? 0x7F : 0xFF; };
  EXPECT_EQ(group->Compare(), 0);
  EXPECT_TRUE(ui.logged("Compareing Module 0 ....."));
  EXPECT_TRUE(ui.logged("Compareing Module 1 ....."));
  EXPECT_EQ(logged(5), (Lines{"Buffer Address 0h", "Device Address 0h", "Expect Data FFh", "Device Data 7Fh",
                              "Compare error found !"}));
  EXPECT_EQ(g_MasterModule, 0);
  EXPECT_EQ(g_SystemState.ModuleState[0], kStateWorking);
  EXPECT_EQ(g_SystemState.ModuleState[1], kStateFailed);
  EXPECT_EQ(g_SystemState.ModuleRole[1], 4 + kResultFailed);
}

TEST_F(MemGroupTest, LoadFileByNameFillsTheBufferAndRunsTheEditHooks) {
  rt->mem = {.words = 0x80, .widthBits = 8, .bufferBytes = 0x80};
  rt->bound.insert("_FUN_PREEDITBUF");
  rt->bound.insert("_FUN_POSTEDITBUF");
  make();
  testsupport::TempDir dir;
  std::array<std::uint8_t, 0x80> image{};
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(0x80 + i);
  const std::string path = (dir / "image.bin").string();
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(image.data(), 1, image.size(), f);
  std::fclose(f);

  EXPECT_EQ(group->LoadFile(1, path), 1);
  std::array<std::uint8_t, 0x80> back{};
  g_MainBuffer->CopyOut(back, 0);
  EXPECT_EQ(back, image);
  char line[40];
  std::snprintf(line, sizeof line, "file Checksum = %08Xh ", g_MainBuffer->SumRange(0, 0x7F));
  EXPECT_TRUE(ui.logged(line));
  EXPECT_EQ(rt->callsOf("_FUN_PREEDITBUF").size(), 1u);
  EXPECT_EQ(rt->callsOf("_FUN_POSTEDITBUF").size(), 1u);
  EXPECT_EQ(group->Settings().FileName(), path);

  ui.lines.clear();
  EXPECT_EQ(group->LoadFile(1, (dir / "missing.bin").string()), 0);
  EXPECT_FALSE(std::any_of(ui.lines.begin(), ui.lines.end(),
                           [](const auto& l) { return l.text.rfind("file Checksum", 0) == 0; }));
}

TEST_F(MemGroupTest, BlankCheckReportsTheFailingWordAndContinuesAfterIt) {
  rt->mem = {.words = 0x1000, .widthBits = 8, .bufferBytes = 0x1000};
  make();
  // First chunk (40 words): module 2 fails with 30 words left; in the
  // second chunk only the failed module 2 is missing again, which still
  // brings the count of words left but no new report.
  blankStatus = {0xFB, 0xFF, 0xFB};
  blankLeft = {30, 0, 0, 0};
  EXPECT_EQ(group->BlankCheck(), 0);
  EXPECT_EQ(logged(5), (Lines{"Blank checking error on Module 2 Device Address 9h", "Blank Check error found !"}));
  const auto counts = cyclesOf(Op::BlockWrite);
  // After the module logic image: the word counts sent.
  std::vector<std::vector<std::uint8_t>> sent;
  for (const auto* c : counts)
    if (c->data.size() == 2) sent.push_back(c->data);
  ASSERT_GE(sent.size(), 4u);
  EXPECT_EQ(sent[0], (std::vector<std::uint8_t>{40, 0}));
  EXPECT_EQ(sent[1], (std::vector<std::uint8_t>{30, 0}));
  EXPECT_EQ(sent[2], (std::vector<std::uint8_t>{40, 0}));
  EXPECT_EQ(sent[3], (std::vector<std::uint8_t>{40, 0}));
  EXPECT_EQ(sent.size(), 104u);  // 103 chunks for 4096 words, plus the rest after the failure
}

TEST_F(MemGroupTest, UserBreakLogsTheAddressAndLeavesTheStatistics) {
  rt->mem = {.words = 0x200, .widthBits = 8, .bufferBytes = 0x200};
  rt->setParam(memparams::kProgramFlags, kProgProgram);
  make();
  rt->setParam(memparams::kStartAddr, 0x100);  // chunks of 2 bytes over 0x100-0x1FF
  g_Statistics.CurrentCount = 7;
  ui.abortAtPump = 3;
  EXPECT_EQ(group->Read(), 0);
  EXPECT_TRUE(ui.logged("User Break Address 100h"));
  EXPECT_TRUE(ui.logged("Read Aborted !"));
  ui.progressPumps = 0;
  EXPECT_EQ(group->Program(), 0);
  EXPECT_TRUE(ui.logged("User Break Address 106h"));
  EXPECT_TRUE(ui.logged("Program Aborted !"));
  EXPECT_EQ(g_Statistics.CurrentCount, 7);
}

TEST_F(MemGroupTest, AFailedTransferEndsTheLoopAndTheOperation) {
  rt->mem = {.words = 100, .widthBits = 8, .bufferBytes = 100};
  make();
  ASSERT_EQ(group->Read(), 1);
  // The same read again, with the third block read failing on the wire.
  std::size_t third = 0;
  for (std::size_t i = 0, n = 0; i < driver.cycles.size(); ++i)
    if (driver.cycles[i].op == Op::BlockRead && ++n == 3) third = i;
  ASSERT_NE(third, 0u);
  driver.clear();
  driver.failCycle(third);
  EXPECT_EQ(group->Read(), 0);
  EXPECT_EQ(cyclesOf(Op::BlockRead).size(), 3u);
  EXPECT_EQ(std::count_if(ui.lines.begin(), ui.lines.end(), [](const auto& l) { return l.text == "Read completed !"; }),
            1);  // only the first read's
  EXPECT_EQ(driver.cycles[third + 1].op, Op::Cmd);  // the transfer is still closed
  EXPECT_EQ(driver.cycles[third + 1].byte, 0);
}

TEST_F(MemGroupTest, MissingDownloadFunctionsStopWithTheirMessage) {
  struct Case {
    std::string unbound;
    std::function<int(TMemGroup&)> run;
    std::string message;
    bool beforeBegin;
  };
  const std::vector<Case> cases = {
      {"_FUN_DNLDREAD", [](TMemGroup& g) { return g.Read(); }, "Funtion DnLdRead not initialed yet !", true},
      {"_FUN_DNLDPROG", [](TMemGroup& g) { return g.Program(); }, "Funtion DnLdProgram not initialed yet !", true},
      {"_FUN_DNLDBLKCHK", [](TMemGroup& g) { return g.BlankCheck(); }, "Funtion DnLdBlankCheck not initialed yet !",
       false},
      {"_FUN_DNLDVERIFY", [](TMemGroup& g) { return g.Verify(); }, "Funtion DnLdVerify not initialed yet !", false},
      {"_FUN_ERASE", [](TMemGroup& g) { return g.Erase(); }, "Funtion Erase not initialed yet", false},
  };
  for (const Case& c : cases) {
    SetUp();
    rt->bound.erase(c.unbound);
    make();
    driver.cycles.clear();
    EXPECT_EQ(c.run(*group), 0) << c.unbound;
    EXPECT_TRUE(ui.logged(c.message)) << c.unbound;
    EXPECT_EQ(driver.cycles.empty(), c.beforeBegin) << c.unbound;
    TearDown();
    ui.lines.clear();
  }
}

TEST_F(MemGroupTest, EraseRunsPreEraseThenEverySectorOfTheRange) {
  rt->mem = {.words = 0x4000, .widthBits = 8, .sectorSize = 0x1000, .bufferBytes = 0x4000};
  rt->bound.insert("_FUN_DNLDPREERASE");
  rt->passMasks["_FUN_ERASE"] = {0xFF, 0xDF};  // module 5 fails the second sector
  make();
  rt->setParam(memparams::kEraseStart, 0x1000);
  rt->setParam(memparams::kEraseEnd, 0x2FFF);
  EXPECT_EQ(group->Erase(), 0);
  const auto erases = rt->callsOf("_FUN_ERASE");
  ASSERT_EQ(erases.size(), 2u);
  EXPECT_EQ(erases[0].address, 0x1000u);
  EXPECT_EQ(erases[1].address, 0x2000u);
  EXPECT_EQ(logged(5).at(0), "Erase error on Module 5 Device Address 2000h");
  // The pre-erase writes every cell away from its blank value.
  const auto blocks = cyclesOf(Op::ProgramBlocks);
  ASSERT_FALSE(blocks.empty());
  EXPECT_EQ(blocks[0]->data.at(0), 0x00);
  EXPECT_EQ(ui.progressTitles.at(0), "PreErasing");
}

TEST_F(MemGroupTest, SectorTableLoopFollowsTheTableFromTheEraseStart) {
  rt->mem = {.words = 0x40000, .widthBits = 8, .sectorSize = 0x60000001, .bufferBytes = 0x40000};
  make();
  rt->setParam(memparams::kEraseStart, 0x4000);
  rt->setParam(memparams::kEraseEnd, 0x1FFFF);
  EXPECT_EQ(group->Erase(), 1);
  std::vector<std::uint32_t> addresses;
  for (const auto& c : rt->callsOf("_FUN_ERASE")) addresses.push_back(c.address);
  EXPECT_EQ(addresses, (std::vector<std::uint32_t>{0x4000, 0x6000, 0x8000}));
}

TEST_F(MemGroupTest, EraseRangeMustLieOnSectorBoundaries) {
  struct Case {
    std::uint32_t sectorSize;
    std::uint32_t eraseStart, eraseEnd;
    bool accepted;
  };
  for (const Case& c : {Case{0x1000, 0x1000, 0x1FFF, true}, Case{0x1000, 0x1000, 0x1800, false},
                        Case{0x1000, 0x1800, 0x1FFF, false}, Case{0x1000, 0x2000, 0x1FFF, false},
                        Case{0x60000001, 0x4000, 0x7FFF, true}, Case{0x60000001, 0x4000, 0x3FFFF, true},
                        Case{0x60000001, 0x4000, 0x4FFF, false}}) {
    SetUp();
    rt->mem = {.words = 0x40000, .widthBits = 8, .sectorSize = c.sectorSize, .bufferBytes = 0x40000};
    make();
    rt->setParam(memparams::kEraseStart, c.eraseStart);
    rt->setParam(memparams::kEraseEnd, c.eraseEnd);
    EXPECT_EQ(group->ValidateAddressOptions(), c.accepted) << std::hex << c.eraseStart << "-" << c.eraseEnd;
    if (c.accepted) {
      EXPECT_TRUE(ui.boxes.empty());
    } else {
      ASSERT_EQ(ui.boxes.size(), 1u);
      EXPECT_EQ(ui.boxes[0].text, "Illegal range of address setting ! Retry again !");
      EXPECT_EQ(ui.boxes[0].icon, platform::MsgIcon::Exclamation);
    }
    TearDown();
    ui.boxes.clear();
  }
}

TEST_F(MemGroupTest, MemoryProtectUnprotectsProtectsAndVerifiesTheConfiguration) {
  rt->mem = {.words = 0x100, .widthBits = 8, .sectorSize = 0x100, .configSectorSize = 0x100, .bufferBytes = 0x100};
  for (const char* f : {"_FUN_PROTECT", "_FUN_UNPROTECT", "_FUN_PREUNPROTECT", "_FUN_VERIFYCFG"}) rt->bound.insert(f);
  make();
  EXPECT_EQ(group->MemoryProtect(), 1);
  EXPECT_EQ(phases(), (Lines{"UnProtecting .....", "Writing configured protection option ...",
                             "Verifying Configuration ....."}));
  Lines order;
  for (const auto& c : rt->calls)
    if (c.name != "_FUN_DEVINIT" && c.name != "_FUN_DEVRESET" && c.name.find("POWER") == std::string::npos)
      order.push_back(c.name);
  EXPECT_EQ(order, (Lines{"_FUN_PREUNPROTECT", "_FUN_UNPROTECT", "_FUN_PROTECT", "_FUN_VERIFYCFG"}));
  EXPECT_TRUE(ui.logged("Writing configured protection option completed !"));

  rt->bound.erase("_FUN_PROTECT");
  EXPECT_EQ(group->MemoryProtect(), 0);
  EXPECT_TRUE(ui.logged("Funtion MemProt not initialed yet or sectorConfig set zero !"));
}

TEST_F(MemGroupTest, SectorLoopWithoutSectorSizeIsPassedWithItsMessage) {
  make();  // sector size 0
  EXPECT_EQ(group->Erase(), 1);
  EXPECT_TRUE(ui.logged("sectorNormal set zero !"));
  EXPECT_TRUE(rt->callsOf("_FUN_ERASE").empty());
}

TEST_F(MemGroupTest, RetryRunsFailedModulesAgainUntilTheirCountIsSpent) {
  rt->mem.sectorSize = 0x100;
  rt->setParam(memparams::kSectorOptions, 1u << 1);  // erase with retries
  std::uint16_t repeats = 2;
  make();
  std::memcpy(rt->cells["_BUF_System"].data(), &repeats, 2);
  // Status rounds: module 1 fails twice (one retry allowed), module 4 once.
  int round = 0;
  driver.responder = [&](const TestDriver& d) -> std::uint8_t {
    if (d.cycles.empty()) return 0;
    const auto& prev = d.cycles.back();
    if (prev.op == Op::Write && prev.byte == 0xFF) {
      static constexpr std::uint8_t rounds[] = {0xED, 0xFD, 0xFF};
      return rounds[std::min(round++, 2)];
    }
    return 0;
  };
  EXPECT_EQ(group->Erase(), 0);
  EXPECT_EQ(rt->callsOf("_FUN_ERASE").size(), 2u);  // once, then one retry for modules 1 and 4
  EXPECT_EQ(logged(5).at(0), "Erase error on Module 1 Device Address 0h");
  EXPECT_EQ(g_SystemState.ModuleState[1], kStateFailed);
  EXPECT_EQ(g_SystemState.ModuleState[4], kStateWorking);
}

TEST_F(MemGroupTest, ProjectDataRoundTripsTheBufferImage) {
  rt->mem = {.words = 0x80, .widthBits = 8, .bufferBytes = 0x80};
  make();
  std::array<std::uint8_t, 0x80> image{};
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 7);
  g_MainBuffer->CopyIn(image, 0);
  std::FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  ASSERT_TRUE(group->SaveProjectData(f));
  g_MainBuffer->CopyIn(std::array<std::uint8_t, 0x80>{}, 0);
  std::rewind(f);
  ASSERT_TRUE(group->LoadProjectData(f));
  std::fclose(f);
  std::array<std::uint8_t, 0x80> back{};
  g_MainBuffer->CopyOut(back, 0);
  EXPECT_EQ(back, image);
  char line[40];
  std::snprintf(line, sizeof line, "file Checksum = %08Xh ", g_MainBuffer->SumRange(0, 0x7F));
  EXPECT_TRUE(ui.logged(line));
}

TEST_F(MemGroupTest, ProjectSettingsAreTakenBackOnlyForTheSameAlgorithmParameters) {
  rt->mem = {.words = 0x80, .widthBits = 8, .bufferBytes = 0x80};
  for (std::size_t i = 4; i < 140; ++i) rt->params[i] = static_cast<std::uint8_t>(i);
  make();
  ProjectSettings saved;
  group->GetProjectSettings(saved);
  EXPECT_EQ(saved.params[10], rt->params[14]);
  EXPECT_EQ(saved.settings.count, 0x80u);
  EXPECT_FALSE(saved.hasParams2);

  // Options (record offset 140 on) may differ; concurrent mode comes along.
  saved.params[144 - 4] = 0x0C;
  saved.params[400 - 4] = 1;
  ASSERT_TRUE(group->ApplyProjectSettings(saved));
  EXPECT_EQ(rt->params[144], 0x0C);
  EXPECT_EQ(g_SystemState.ConcurrentMode, 1);

  // A project of other algorithm parameters is refused and changes nothing.
  ProjectSettings other = saved;
  other.params[20] ^= 0xFF;
  other.params[144 - 4] = 0x01;
  EXPECT_FALSE(group->ApplyProjectSettings(other));
  EXPECT_EQ(rt->params[144], 0x0C);
}

TEST_F(MemGroupTest, ConfigureDoesNothingWithoutAConfiguration) {
  rt->bound.insert("_FUN_PRECONFIG");
  make();
  EXPECT_FALSE(group->HasConfiguration());
  group->Configure();
  EXPECT_TRUE(rt->callsOf("_FUN_PRECONFIG").empty());
  EXPECT_TRUE(ui.dialogs.empty());
}

TEST_F(MemGroupTest, ConfigureRunsTheFamilyHooksAroundTheDialog) {
  rt->mem = {.words = 0x80, .widthBits = 8, .bufferBytes = 0x80, .configurationSet = 7};
  rt->bound.insert("_FUN_PRECONFIG");
  rt->bound.insert("_FUN_POSTCONFIG");
  make();
  ASSERT_TRUE(group->HasConfiguration());
  group->Configure();
  EXPECT_EQ(rt->callsOf("_FUN_PRECONFIG").size(), 1u);
  EXPECT_EQ(ui.dialogs, std::vector<std::string>{"Configuration"});
  EXPECT_EQ(rt->callsOf("_FUN_POSTCONFIG").size(), 1u);
}

TEST_F(MemGroupTest, OperationOptionsShowsTheSheetAgainWhileTheRangeIsIllegal) {
  rt->mem = {.words = 0x100, .widthBits = 8, .sectorSize = 0x40, .bufferBytes = 0x100};
  rt->setParam(4 + optblock::kNumberMask, 0x0F);  // the four address fields
  rt->setParam(4 + optblock::kRadioMask, 0x04);   // "Mass Production"
  make();
  ui.onDialog([](platform::ModalDialog& d) {
    OptionPageModel& p = static_cast<OptionSheetModel&>(d).Page(0);
    EXPECT_EQ(p.NumberText(1), "FF");
    p.NumberText(2) = "10";  // erase start inside a sector
    p.Select(2, 1);          // concurrent mass production
    return true;
  });
  ui.onDialog([](platform::ModalDialog& d) {
    OptionPageModel& p = static_cast<OptionSheetModel&>(d).Page(0);
    p.NumberText(2) = "40";
    p.NumberText(0) = "20";
    return true;
  });
  group->OperationOptions();
  EXPECT_EQ(ui.dialogs, (std::vector<std::string>{"Device Operation Option", "Device Operation Option"}));
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_EQ(ui.boxes[0].text, "Illegal range of address setting ! Retry again !");
  EXPECT_EQ(group->EraseStart(), 0x40u);
  EXPECT_EQ(group->StartAddr(), 0x20u);
  EXPECT_EQ(g_SystemState.ConcurrentMode, 1);
  EXPECT_EQ(group->EditorTop(), 0x20u);
}

TEST_F(MemGroupTest, OperationOptionsCancelledAfterAnIllegalRangeKeepsTheOldValues) {
  rt->mem = {.words = 0x100, .widthBits = 8, .sectorSize = 0x40, .bufferBytes = 0x100};
  rt->setParam(4 + optblock::kNumberMask, 0x0F);
  make();
  ui.onDialog([](platform::ModalDialog& d) {
    static_cast<OptionSheetModel&>(d).Page(0).NumberText(2) = "10";
    return true;
  });
  ui.onDialog([](platform::ModalDialog&) { return false; });
  group->OperationOptions();
  EXPECT_EQ(group->EraseStart(), 0u);
}

}  // namespace

// Edit opens "Buffer Edit" on the main buffer at the group's editor top with
// the group's range: what the operator leaves there (the page, From/To and
// the sync box) reaches the buffer, the range and the panel's checksum.
TEST_F(MemGroupTest, EditBufferReopensWhereLeftAndItsRangeReachesThePanel) {
  rt->mem = {.words = 0x1000, .widthBits = 8, .bufferBytes = 0x1000};
  make();
  ui.onDialog([](platform::ModalDialog& dialog) {
    EXPECT_EQ(dialog.caption(), "Buffer Edit");
    auto& m = static_cast<MemEditDialogModel&>(dialog);
    EXPECT_EQ(m.Data().Top(), 0);
    EXPECT_EQ(m.Data().Limit(), 0x1000);
    EXPECT_TRUE(m.SyncAllowed());
    EXPECT_FALSE(m.sync);
    EXPECT_EQ(m.Data().FillRequest().value, 0xFF);  // blank is ones
    m.Data().Type(EditPane::Hex, '1');
    m.Data().Type(EditPane::Hex, '2');
    m.Data().Key(EditPane::Hex, EditKey::PageDown);
    m.fromText = "0";
    m.toText = "F";
    m.sync = true;
    return true;
  });
  const int refreshes = ui.panelRefreshes;
  group->EditBuffer();
  EXPECT_EQ(ui.dialogs, (Lines{"Buffer Edit"}));
  EXPECT_EQ(g_MainBuffer->ByteAt(0), 0x12);
  BufferRangeSel range;
  group->GetBufferRange(range);
  EXPECT_EQ(range.start, 0u);
  EXPECT_EQ(range.end, 0xFu);
  EXPECT_EQ(range.flags, 3u);
  ASSERT_FALSE(ui.checksums.empty());
  EXPECT_EQ(ui.checksums.back(), 0x12u + 15 * 0xFF) << "the panel shows the range's sum";
  EXPECT_GT(ui.panelRefreshes, refreshes);
  EXPECT_EQ(group->EditorTop(), 0x100u);

  // Cancel: the page typed on is written back all the same, the range stays.
  ui.onDialog([](platform::ModalDialog& dialog) {
    auto& m = static_cast<MemEditDialogModel&>(dialog);
    EXPECT_EQ(m.Data().Top(), 0x100) << "reopened where it was left";
    EXPECT_TRUE(m.sync);
    EXPECT_EQ(m.toText, "F");
    m.Data().Type(EditPane::Text, 'K');
    m.toText = "FFF";
    m.sync = false;
    return false;
  });
  group->EditBuffer();
  EXPECT_EQ(g_MainBuffer->ByteAt(0x100), 'K');
  group->GetBufferRange(range);
  EXPECT_EQ(range.end, 0xFu);
  EXPECT_EQ(range.flags, 3u);
}
