// The plug-in call protocol of the parallel-port transport, against a
// scripted plug-in: which message follows which status, what the parameter
// block holds then, the busy repeats under the transfer watchdog.
#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <functional>

#include "driver/lpt/CPortPlugIn.h"
#include "platform/Clock.h"
#include "tests/lpt/LptFixture.h"

using namespace lpttest;
using lpt::Msg;

namespace {

// Plug-in whose answers come from the test: Version is answered at once and not logged, every
// other message is logged as decimal message number and three hex parameter bytes, and the status
// returned is forever when set, else the next queued one, else 1.
class ScriptedPlugIn : public lpt::PlugIn {
 public:
  explicit ScriptedPlugIn(std::string name, std::string versionText = "VXKPE1 1.63 for tests",
                          std::uint32_t version = 163)
      : name_(std::move(name)), versionText_(std::move(versionText)), version_(version) {}
  int Call(Msg m, lpt::PlugInParams& p) override {
    if (m == Msg::Version) {
      p.version->version = version_;
      p.version->text = versionText_;
      return 1;
    }
    calls.push_back(platform::formatMessage("%d:%02X/%02X/%02X", static_cast<int>(m), p.d1, p.d2, p.d3));
    // Reads answer 0x5A so a test can see that the plug-in's result reached the caller.
    if (m == Msg::ReadData || m == Msg::XferData || m == Msg::WriteCmdRead) p.result = 0x5A;
    // Fixed block results that the ProgramBlocks case expects to come back through failed, count
    // and failByte.
    if (m == Msg::ProgramBlocks) {
      p.failed = 1;
      p.length = 3;
      p.failByte = 0xFD;
    }
    if (forever) return forever;
    if (statuses.empty()) return 1;
    const int s = statuses.front();
    statuses.pop_front();
    return s;
  }
  const std::string& name() const override { return name_; }

  std::deque<int> statuses;
  std::vector<std::string> calls;
  int forever = 0;  // answered to every call when set

 private:
  std::string name_, versionText_;
  std::uint32_t version_;
};

// Swaps in a factory so opening the port creates scripted plug-ins: "E" for EPP and "B" for byte
// mode, with the texts and versions the test has set before opening, and pointers kept in e and b
// for scripting.
class PlugInProtocol : public LptFixture {
 protected:
  void SetUp() override {
    LptFixture::SetUp();
    drv->SetPlugInFactory([this](bool epp, lpt::PortBackend&, const lpt::OpenData&) {
      auto p = std::make_unique<ScriptedPlugIn>(epp ? "E" : "B", epp ? eText : bText, epp ? eVersion : bVersion);
      (epp ? e : b) = p.get();
      return p;
    });
  }
  void Open() {
    ASSERT_EQ(drv->OpenPort(0x378), 1);
    g_XferTimeout.Arm(2000);
  }
  std::string eText = "VXKPE1 1.63 for tests", bText = "VXKPB1 1.63 for tests";
  std::uint32_t eVersion = 163, bVersion = 163;
  ScriptedPlugIn* e = nullptr;
  ScriptedPlugIn* b = nullptr;
};

// One resume case: an operation that returns 1 on success, the statuses queued into plug-in b, and
// the calls b must log, as "message:d1/d2/d3".
struct ResumeCase {
  const char* name;
  std::function<int(CDrvLPT&)> op;
  std::deque<int> statuses;
  std::vector<std::string> calls;  // "message:d1/d2/d3"
};

class ResumeChains : public PlugInProtocol, public ::testing::WithParamInterface<ResumeCase> {};

}  // namespace

// After opening, the calls go to b, the plug-in asked last, so only b gets the scripted statuses.
TEST_P(ResumeChains, SendTheResumeMessageWithTheArgumentsThatAreLeft) {
  Open();
  b->statuses = GetParam().statuses;
  EXPECT_EQ(GetParam().op(*drv), 1);
  EXPECT_EQ(g_XferFailed, 0);
  EXPECT_EQ(b->calls, GetParam().calls);
  // The queue must be empty at the end, so the operation made exactly as many calls as statuses
  // were scripted.
  EXPECT_TRUE(b->statuses.empty()) << "every scripted status was asked for";
}

// Trace of BusyRepeatsTheSameMessage: message 30 with d1 01 gets 2 (busy) twice and is sent again
// each time; status 3 then turns it into resume message 37, whose busy 2 repeats 37 once before 1
// ends the call. In WriteCmd3ChainGoesDown, 5 gives 58, 4 gives 57 with the bytes shifted so d1 is
// 02, and 3 gives 37 with d1 03. A status out of the chain, such as 7 after message 30, makes no
// further call and the operation still returns 1.
INSTANTIATE_TEST_SUITE_P(
    Lpt, ResumeChains,
    ::testing::Values(
        ResumeCase{"WriteCmd1Resumes", [](CDrvLPT& d) { return d.WriteCmd1(0x10, 1); }, {3, 1},
                   {"30:01/00/00", "37:01/00/00"}},
        ResumeCase{"BusyRepeatsTheSameMessage", [](CDrvLPT& d) { return d.WriteCmd1(0x10, 1); }, {2, 2, 3, 2, 1},
                   {"30:01/00/00", "30:01/00/00", "30:01/00/00", "37:01/00/00", "37:01/00/00"}},
        ResumeCase{"WriteCmd2FromTheSecondByte", [](CDrvLPT& d) { return d.WriteCmd2(0x10, 1, 2); }, {3, 1},
                   {"31:01/02/00", "37:02/02/00"}},
        ResumeCase{"WriteCmd3ChainGoesDown", [](CDrvLPT& d) { return d.WriteCmd3(0x10, 1, 2, 3); }, {5, 4, 3, 1},
                   {"32:01/02/03", "58:01/02/03", "57:02/03/03", "37:03/03/03"}},
        ResumeCase{"WriteCmd3FromTheThirdByte", [](CDrvLPT& d) { return d.WriteCmd3(0x10, 1, 2, 3); }, {3, 1},
                   {"32:01/02/03", "37:03/02/03"}},
        ResumeCase{"AStatusOutOfTheRowEndsTheCall", [](CDrvLPT& d) { return d.WriteCmd1(0x10, 1); }, {7},
                   {"30:01/00/00"}},
        ResumeCase{"WriteCmdReadReadsAfterwards",
                   [](CDrvLPT& d) {
                     std::uint8_t o = 0;
                     // Passes only when the byte read back is the scripted 0x5A; status 6 after
                     // message 33 makes the driver send read message 41.
                     return d.WriteCmdRead(0x23, &o) && o == 0x5A ? 1 : 0;
                   },
                   {6, 1}, {"33:00/00/00", "41:00/00/00"}},
        ResumeCase{"WriteCmdXferFromTheDataByte",
                   [](CDrvLPT& d) {
                     std::uint8_t o = 0;
                     // Only the data byte 0x55 travels in d1; status 7 sends it again with
                     // continuation message 38.
                     return d.WriteCmdXfer(0x4C, 0x55, &o);
                   },
                   {7, 1}, {"34:55/00/00", "38:55/00/00"}},
        ResumeCase{"WriteCmd1XferChain",
                   [](CDrvLPT& d) {
                     std::uint8_t o = 0;
                     // Status 8 gives 59, 7 gives 38 with the second byte 01 moved into d1, and 6
                     // gives the read message 41.
                     return d.WriteCmd1Xfer(0x4C, 0xAA, 0x01, &o);
                   },
                   {8, 7, 6, 1}, {"35:AA/01/00", "59:AA/01/00", "38:01/01/00", "41:01/01/00"}},
        ResumeCase{"WriteCmd2XferWholeChain",
                   [](CDrvLPT& d) {
                     std::uint8_t o = 0;
                     // The full chain takes five calls: 9 gives 60, 8 gives 59 with 55 moved into
                     // d1, 7 gives 38, 6 gives the read 41.
                     return d.WriteCmd2Xfer(0x51, 0xAA, 0x55, 0x00, &o) && o == 0x5A ? 1 : 0;
                   },
                   {9, 8, 7, 6, 1},
                   {"36:AA/55/00", "60:AA/55/00", "59:55/00/00", "38:00/00/00", "41:00/00/00"}},
        ResumeCase{"XferDataReadsLeft",
                   [](CDrvLPT& d) {
                     std::uint8_t o = 0;
                     // After XferData's message 38, status 6 leads to the read message 41 with the
                     // same byte.
                     return d.XferData(0x33, &o);
                   },
                   {6, 1}, {"38:33/00/00", "41:33/00/00"}},
        ResumeCase{"BlockWriteRepeatsItsContinuation",
                   [](CDrvLPT& d) {
                     const std::uint8_t data[4] = {1, 2, 3, 4};
                     // Block data does not travel in d1 to d3, so every block message logs 00; 10
                     // after 44 and after 62 sends 62 again, and busy 2 repeats it too.
                     return d.WriteBlock(data, 4);
                   },
                   {10, 2, 10, 1}, {"44:00/00/00", "62:00/00/00", "62:00/00/00", "62:00/00/00"}},
        ResumeCase{"BlockReadRepeatsItsContinuation",
                   [](CDrvLPT& d) {
                     std::uint8_t data[4] = {};
                     // Status 12 repeats continuation message 64 until 1 ends the block.
                     return d.ReadBlock(data, 4);
                   },
                   {12, 12, 1}, {"46:00/00/00", "64:00/00/00", "64:00/00/00"}},
        ResumeCase{"ProgramBlocksTakesItsResultsFromTheBlock",
                   [](CDrvLPT& d) {
                     const std::uint8_t data[8] = {};
                     int count = 8, failed = 0;
                     std::uint8_t failByte = 0;
                     // Status 11 leads to message 63; failed, count and failByte are then taken
                     // from the plug-in's parameter block, with its length 3 becoming the count.
                     const int r = d.ProgramBlocks(data, 1, &count, &failed, &failByte, 0xFE);
                     return r && failed == 1 && count == 3 && failByte == 0xFD ? 1 : 0;
                   },
                   {11, 1}, {"45:00/00/00", "63:00/00/00"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PlugInProtocol, ABusyPlugInFailsTheOperationWhenTheArmedTimeRunsOut) {
  Open();
  // Every call answers busy, so only the watchdog can end WriteData.
  b->forever = lpt::kStatusBusy;
  g_XferTimeout.Arm(60);
  const auto start = platform::ticks();
  EXPECT_EQ(drv->WriteData(0x12), 0);
  const auto took = platform::ticks() - start;
  EXPECT_EQ(g_XferFailed, 1);
  EXPECT_TRUE(g_XferTimeout.timedOut);
  // The wait lasts at least the armed 60 ticks and ends soon after them.
  EXPECT_GE(took, 60u);
  EXPECT_LT(took, 1000u) << "the wait ends with the watchdog";
  EXPECT_GT(b->calls.size(), 1u) << "busy is asked again until then";
}

TEST_F(PlugInProtocol, ABlockThatNeverFinishesFailsWhenTheArmedTimeRunsOut) {
  Open();
  // Every block call asks for more reading, so the 64-byte read never finishes by itself.
  b->forever = lpt::kStatusBlockReadMore;
  g_XferTimeout.Arm(50);
  std::uint8_t data[64] = {};
  const auto start = platform::ticks();
  EXPECT_EQ(drv->ReadBlock(data, sizeof data), 0);
  EXPECT_LT(platform::ticks() - start, 1000u);
  EXPECT_EQ(g_XferFailed, 1);
}

TEST_F(PlugInProtocol, VersionTextsBecomeTheInformationLinesUpToTheWordFor) {
  // A version text without the word "for" gives an empty information line; the E text keeps
  // everything before " for tests".
  bText = "no version word here";
  Open();
  EXPECT_EQ(drv->infoLine(0), "VXKPE1 1.63");
  EXPECT_EQ(drv->infoLine(1), "");
  EXPECT_EQ(drv->GetPlugInVersion(), 163);
}

TEST_F(PlugInProtocol, PlugInsOfDifferentVersionsAreNotReady) {
  // A byte-mode plug-in one version behind the EPP one makes the pair not ready, and the reported
  // version becomes 0.
  bVersion = 162;
  drv->Startup();
  EXPECT_FALSE(drv->plugInsReady());
  EXPECT_EQ(drv->GetPlugInVersion(), 0);
}

TEST_F(PlugInProtocol, StartupOpensTheFirstPortThatRegistersAndAsksTheVersions) {
  drv->Startup();
  EXPECT_TRUE(drv->plugInsReady());
  EXPECT_EQ(drv->portBase(), 0x378);
  // Startup leaves the transfer parameter at 20000.
  EXPECT_EQ(drv->transferParam(), 20000u);
  EXPECT_EQ(drv->currentPlugIn(), "B") << "the call record holds the plug-in asked last";
}
