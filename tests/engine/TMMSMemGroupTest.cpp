// The address-table group whose pages go out one by one: per segment the
// segment function, then every page as its own block answered by a status
// byte, command 0 to close the segment; a failing page named between
// commands 15 and 14; the buffer offset running on through the segments;
// batches that never cross a segment.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "buffer/TBuffer.h"
#include "driver/DriverGlobals.h"
#include "engine/MainBuffer.h"
#include "engine/SystemState.h"
#include "engine/TTMMSMemGroup.h"
#include "platform/Format.h"
#include "tests/support/ScriptedUi.h"
#include "tests/support/StubRuntime.h"
#include "tests/support/TestDriver.h"

namespace {

using testsupport::TestDriver;
using Op = TestDriver::Op;

// A family that notes each segment function call with the two addresses
// and the driver cycle it came at.
class SegmentRuntime : public testsupport::StubRuntime {
 public:
  struct Call {
    std::string name;
    std::size_t cycle;
    std::uint32_t address, bufAddress;
  };
  explicit SegmentRuntime(const TestDriver& d) : driver(d) {
    for (const char* c : {"_BUF_Address", "_BUF_BufAddress", "_BUF_DataIn", "_BUF_Mode", "_BUF_ChipSize"}) cells[c].fill(0);
  }
  const TestDriver& driver;
  std::map<std::string, std::uint32_t> vars{{"_VAR_VCC", 500}, {"_VAR_Page", 0x100}};
  std::array<std::uint8_t, 460> params{};
  MemoryDeviceInfo mem{.words = 0x40000, .widthBits = 8, .bufferBytes = 0x40000, .addressMap = 158};
  std::vector<Call> calls;

  std::uint32_t word(const char* name) {
    std::uint32_t v = 0;
    std::memcpy(&v, cells[name].data(), 4);
    return v;
  }
  bool IsBound(std::string_view) const override { return true; }
  bool CallFunction(std::string_view name, int, std::optional<std::uint8_t>*) override {
    calls.push_back({std::string(name), driver.cycles.size(), word("_BUF_Address"), word("_BUF_BufAddress")});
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

class TMMSMemGroupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetSystemState();
    g_Driver = &driver;
    driver.idleByte = 0xFF;
    auto owned = std::make_unique<SegmentRuntime>(driver);
    rt = owned.get();
    pending = std::move(owned);
  }
  void TearDown() override {
    group.reset();
    g_Driver = nullptr;
    g_XferTimeout.Clear();
    ResetSystemState();
  }
  TTMMSMemGroup& make(int map, std::uint32_t words) {
    group.reset();
    rt->mem.addressMap = static_cast<std::uint16_t>(map);
    rt->mem.words = words;
    rt->mem.bufferBytes = words;
    DeviceSelection d;
    d.vendor = "Acme";
    d.device = "AC24TM512";
    d.groupCode = 2502;
    group = std::make_unique<TTMMSMemGroup>(d, std::move(pending));
    image.resize(words);
    for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 5 + (i >> 8) + 3);
    g_MainBuffer->CopyIn(image.data(), 0, static_cast<int>(image.size()));
    g_SystemState.ModuleState.fill(kStateWorking);
    g_SystemState.FailMask = 0;
    g_SystemState.OkMask = 0xFF;
    g_NoModuleLeft = 0;
    g_UserAbort = 0;
    group->SetOperationMode(2, 0, 0);
    driver.clear();
    return *group;
  }
  void range(std::uint32_t start, std::uint32_t end) {
    std::memcpy(rt->params.data() + 268, &start, 4);
    std::memcpy(rt->params.data() + 272, &end, 4);
  }
  // The wire with the segment function calls as "F[device word,buffer byte]".
  std::string story() const {
    std::string out;
    std::size_t call = 0;
    for (std::size_t i = 0; i <= driver.cycles.size(); ++i) {
      for (; call < rt->calls.size() && rt->calls[call].cycle == i; ++call)
        out += (out.empty() ? "" : " ") +
               platform::formatMessage("F[%X,%X]", rt->calls[call].address, rt->calls[call].bufAddress);
      if (i == driver.cycles.size()) break;
      TestDriver one;
      one.cycles.push_back(driver.cycles[i]);
      out += (out.empty() ? "" : " ") + one.trace();
    }
    return out;
  }
  std::vector<std::vector<std::uint8_t>> pages() const {
    std::vector<std::vector<std::uint8_t>> out;
    for (const auto& c : driver.cycles)
      if (c.op == Op::BlockWrite) out.push_back(c.data);
    return out;
  }

  testsupport::ScriptedUi ui;
  TestDriver driver;
  SegmentRuntime* rt = nullptr;
  std::unique_ptr<SegmentRuntime> pending;
  std::unique_ptr<TTMMSMemGroup> group;
  std::vector<std::uint8_t> image;
};

// Map 158: eight packed segments of 8000h bytes. Two pages at the end of
// segment 1, two at the start of segment 2; the status bytes decide.
struct PageCase {
  const char* name;
  std::vector<std::uint8_t> statuses;  // one per page
  const char* story;
  const char* line;           // the error line, if any
  std::uint8_t failMask;
};

class TMMSPageLoop : public TMMSMemGroupTest, public ::testing::WithParamInterface<PageCase> {};

TEST_P(TMMSPageLoop, EachPageGoesAloneAndItsStatusByteDecides) {
  const PageCase& c = GetParam();
  TTMMSMemGroup& g = make(158, 0x40000);
  range(0x7E00, 0x81FF);
  driver.queueReads(c.statuses);
  ASSERT_EQ(g.PageLoop("Programming"), 1) << ::testing::PrintToString(ui.lineTexts());
  EXPECT_EQ(story(), c.story);
  if (c.line) {
    EXPECT_TRUE(ui.logged(c.line)) << ::testing::PrintToString(ui.lineTexts());
  }
  EXPECT_EQ(g_SystemState.FailMask, c.failMask);
  int errorLines = 0;
  for (const auto& l : ui.lines) errorLines += l.text.find("error on Module") != std::string::npos;
  EXPECT_EQ(errorLines, std::popcount(c.failMask)) << "each failing module is named once";
  const auto sent = pages();
  ASSERT_EQ(sent.size(), 4u);
  for (std::size_t i = 0; i < sent.size(); ++i)
    EXPECT_TRUE(std::equal(sent[i].begin(), sent[i].end(), image.begin() + static_cast<std::ptrdiff_t>(0x7E00 + i * 0x100)))
        << "page " << i;
}

INSTANTIATE_TEST_SUITE_P(
    Statuses, TMMSPageLoop,
    ::testing::Values(
        PageCase{"AllPass", {0xFF, 0xFF, 0xFF, 0xFF},
                 "F[7E00,7E00] BW:256 R>FF BW:256 R>FF C00 F[8000,8000] BW:256 R>FF BW:256 R>FF C00", nullptr, 0},
        PageCase{"TheSecondPageFailsModule2", {0xFF, 0xFB, 0xFF, 0xFF},
                 "F[7E00,7E00] BW:256 R>FF BW:256 R>FB C0F C1F W02 W00 C01 C0E C00 F[8000,8000] BW:256 R>FF BW:256 R>FF "
                 "C00",
                 "Programming error on Module 2 Address 7f00 to 7fff", 0x04},
        // A module already failed does not count again: FB after it left.
        PageCase{"AFailedModuleIsNotReportedAgain", {0xFF, 0xFF, 0x7F, 0x7B},
                 "F[7E00,7E00] BW:256 R>FF BW:256 R>FF C00 F[8000,8000] BW:256 R>7F C0F C1F W07 W00 C01 C0E BW:256 R>7B "
                 "C0F C1F W02 W00 C01 C0E C00",
                 "Programming error on Module 2 Address 8100 to 81ff", 0x84}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TMMSMemGroupTest, AFailingStepEndsTheLoopWithoutTheClosingCommand) {
  struct Case {
    std::size_t failingCycle;
    const char* story;
  };
  // Cycles: BW R BW R(FB) C0F, module 2 switched off (C1F 02 00 C01), C0E …
  for (const Case& c : {Case{0, "F[7E00,7E00] BW:256"}, Case{3, "F[7E00,7E00] BW:256 R>FF BW:256 R>FB"},
                        Case{4, "F[7E00,7E00] BW:256 R>FF BW:256 R>FB C0F"},
                        Case{9, "F[7E00,7E00] BW:256 R>FF BW:256 R>FB C0F C1F W02 W00 C01 C0E"}}) {
    SCOPED_TRACE(c.failingCycle);
    pending = std::make_unique<SegmentRuntime>(driver);
    rt = pending.get();
    TTMMSMemGroup& g = make(158, 0x40000);
    range(0x7E00, 0x81FF);
    driver.queueReads({0xFF, 0xFB});
    driver.failCycle(c.failingCycle);
    EXPECT_EQ(g.PageLoop("Programming"), 0);
    EXPECT_EQ(story(), c.story);
  }
}

TEST_F(TMMSMemGroupTest, AnAbortClosesTheSegmentAndNamesTheBufferOffsetReached) {
  TTMMSMemGroup& g = make(158, 0x40000);
  range(0x7E00, 0x81FF);
  ui.abortAtPump = 1;  // after the first page
  EXPECT_EQ(g.PageLoop("Programming"), 0);
  EXPECT_EQ(story(), "F[7E00,7E00] BW:256 R>FF C00");
  EXPECT_TRUE(ui.logged("User Break On Buffer Address 7F00h")) << ::testing::PrintToString(ui.lineTexts());
}

// Map 151: segments 0-FFFh at device 0, 1000h-1FFFh at device 3000h (buffer
// 3000h), 2000h-27FFh at device 10000h (buffer 4000h). The segment
// functions see each segment's own buffer address, but the data comes from
// the packed image: the offset runs on from the first segment.
TEST_F(TMMSMemGroupTest, TheBufferOffsetRunsOnThroughTheSegments) {
  TTMMSMemGroup& g = make(151, 0x2800);
  range(0, 0x27FF);
  ASSERT_EQ(g.PageLoop("Programming"), 1);
  ASSERT_EQ(rt->calls.size(), 3u);
  EXPECT_EQ(rt->calls[1].address, 0x3000u);
  EXPECT_EQ(rt->calls[1].bufAddress, 0x3000u);
  EXPECT_EQ(rt->calls[2].address, 0x10000u);
  EXPECT_EQ(rt->calls[2].bufAddress, 0x4000u);
  const auto sent = pages();
  ASSERT_EQ(sent.size(), 0x28u);
  for (std::size_t i = 0; i < sent.size(); ++i)
    ASSERT_TRUE(std::equal(sent[i].begin(), sent[i].end(), image.begin() + static_cast<std::ptrdiff_t>(i * 0x100)))
        << "page " << i << " comes from packed offset " << std::hex << i * 0x100;
  int closes = 0;
  for (const auto& c : driver.cycles) closes += c.op == Op::Cmd && c.byte == 0;
  EXPECT_EQ(closes, 3);
}

// 1024 pages: batches of 10, which never cross one of the eight segments of
// 128 pages; every page still goes by itself, in order.
TEST_F(TMMSMemGroupTest, BatchesStopAtTheSegmentEndAndEveryPageGoesInOrder) {
  TTMMSMemGroup& g = make(158, 0x40000);
  range(0, 0x3FFFF);
  ASSERT_EQ(g.PageLoop("Programming"), 1);
  const auto sent = pages();
  ASSERT_EQ(sent.size(), 1024u);
  for (std::size_t i = 0; i < sent.size(); ++i)
    ASSERT_TRUE(std::equal(sent[i].begin(), sent[i].end(), image.begin() + static_cast<std::ptrdiff_t>(i * 0x100))) << i;
  ASSERT_EQ(rt->calls.size(), 8u);
  for (std::size_t s = 0; s < 8; ++s) {
    EXPECT_EQ(rt->calls[s].address, s * 0x8000) << s;
    // 128 pages (each a block and a status read) and command 0 per segment.
    EXPECT_EQ(rt->calls[s].cycle, s * (128 * 2 + 1)) << s;
  }
}

TEST_F(TMMSMemGroupTest, ASegmentNotInWholePagesIsRefusedBeforeItsPages) {
  rt->vars["_VAR_Page"] = 0x300;  // map 42's first segment holds 400h bytes
  TTMMSMemGroup& g = make(42, 0x600);
  range(0, 0x5FF);
  EXPECT_EQ(g.PageLoop("Programming"), 0);
  EXPECT_TRUE(ui.logged("Programming: the segment at device address 0h holds 400h bytes, not whole pages of 300h bytes"))
      << ::testing::PrintToString(ui.lineTexts());
  EXPECT_TRUE(driver.cycles.empty());
}

TEST_F(TMMSMemGroupTest, VerifyRunsThePageLoopOfThisGroup) {
  TTMMSMemGroup& g = make(158, 0x40000);
  range(0x7E00, 0x81FF);
  EXPECT_EQ(g.VerifyDevice(), 1) << ::testing::PrintToString(ui.lineTexts());
  std::size_t passes = 0;
  for (const auto& l : ui.lines) passes += l.text.starts_with("Verifing at ");
  EXPECT_GE(passes, 1u);
  const auto sent = pages();
  ASSERT_EQ(sent.size(), 4 * passes) << "page by page at each supply, not in block-program batches";
  for (std::size_t i = 0; i < sent.size(); ++i)
    EXPECT_TRUE(std::equal(sent[i].begin(), sent[i].end(), image.begin() + static_cast<std::ptrdiff_t>(0x7E00 + i % 4 * 0x100)))
        << i;
  std::size_t segmentCalls = 0;
  for (const auto& call : rt->calls) segmentCalls += call.name == "_FUN_VERIFY";
  EXPECT_EQ(segmentCalls, 2 * passes) << "the verify function opens both segments of each pass";
  for (const auto& c : driver.cycles) EXPECT_NE(c.op, Op::ProgramBlocks);
}

}  // namespace
