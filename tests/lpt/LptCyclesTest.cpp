// The parallel-port transport's register transfers, pinned per port mode,
// and the port-mode detection on ports that lack EPP or byte mode.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "driver/ModelCode.h"
#include "driver/lpt/PortBackend.h"
#include "tests/lpt/LptFixture.h"

using namespace lpttest;

namespace {

// "R1 W2:C4 W3:4C R4>5A": reads of the status register without their value
// (it carries the ready lines), other reads with it.
std::string Render(const std::vector<lpt::VirtualPortBackend::Transfer>& ts) {
  std::string out;
  for (const auto& t : ts) {
    if (!out.empty()) out += ' ';
    if (t.write) out += platform::formatMessage("W%X:%02X", t.offset, t.value);
    else if (t.offset == lpt::kRegStatus) out += "R1";
    else out += platform::formatMessage("R%X>%02X", t.offset, t.value);
    if (!t.ok) out += "!";
  }
  return out;
}

struct PrimitiveCase {
  const char* name;
  std::uint8_t ecr;
  std::function<int(CDrvLPT&, std::uint8_t&)> run;
  std::uint8_t answer;         // the byte the programmer answers a read with
  const char* transfers;       // on the port
  const char* busCycles;       // what the programmer saw
};

class PortPrimitives : public LptFixture, public ::testing::WithParamInterface<PrimitiveCase> {};

}  // namespace

TEST_P(PortPrimitives, MakeExactlyTheTransfersOfTheirMode) {
  const PrimitiveCase& c = GetParam();
  ASSERT_EQ(drv->OpenPort(0x378), 1);
  ASSERT_TRUE(backend->write(lpt::kRegEcr, c.ecr));
  ASSERT_TRUE(backend->write(lpt::kRegControl, 0x04));  // idle lines, as a previous cycle leaves them
  bus.answers.push_back(c.answer);
  backend->recording = true;
  std::uint8_t out = 0;
  EXPECT_EQ(c.run(*drv, out), 1);
  EXPECT_EQ(Render(backend->transfers), c.transfers);
  EXPECT_EQ(bus.log, c.busCycles);
}

INSTANTIATE_TEST_SUITE_P(
    Lpt, PortPrimitives,
    ::testing::Values(
        PrimitiveCase{"EppWriteCmd", 0x94, [](CDrvLPT& d, std::uint8_t&) { return d.EppWriteCmd(0x4C); }, 0,
                      "R1 W2:C4 W3:4C", "C4C"},
        PrimitiveCase{"EppWriteData", 0x94, [](CDrvLPT& d, std::uint8_t&) { return d.EppWriteData(0x12); }, 0,
                      "R1 W2:C4 W4:12", "W12"},
        PrimitiveCase{"EppReadData", 0x94, [](CDrvLPT& d, std::uint8_t& o) { return d.EppReadData(&o); }, 0x5A,
                      "W2:E4 R1 R4>5A", "R>5A"},
        PrimitiveCase{"BytWriteCmd", 0x35, [](CDrvLPT& d, std::uint8_t&) { return d.BytWriteCmd(0x4C); }, 0,
                      "R1 W2:C4 W0:4C W2:CD W2:C4", "C4C"},
        PrimitiveCase{"BytWriteData", 0x35, [](CDrvLPT& d, std::uint8_t&) { return d.BytWriteData(0x12); }, 0,
                      "R1 W2:C4 W0:12 W2:C7 W2:C4", "W12"},
        PrimitiveCase{"BytReadData", 0x35, [](CDrvLPT& d, std::uint8_t& o) { return d.BytReadData(&o); }, 0xA5,
                      "R1 W2:E4 W2:E6 R0>A5 W2:E4", "R>A5"},
        PrimitiveCase{"SppWriteCmd", 0x14, [](CDrvLPT& d, std::uint8_t&) { return d.SppWriteCmd(0x4C); }, 0,
                      "R1 W2:00 W0:4C W2:01 W2:00", "C4C"},
        PrimitiveCase{"SppWriteData", 0x14, [](CDrvLPT& d, std::uint8_t&) { return d.SppWriteData(0x12); }, 0,
                      "R1 W2:04 W0:12 W2:05 W2:04", "W12"},
        PrimitiveCase{"SppReadData", 0x14,
                      [](CDrvLPT& d, std::uint8_t& o) {
                        const int r = d.SppReadData(&o);
                        return r && o == 0xC3 ? 1 : 0;  // both nibbles put together again
                      },
                      0xC3, "R1 W2:0C R1 W2:04 R1", "R>C3"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LptFixture, EppPlugInSendsOneAddressOrDataCyclePerByte) {
  Connected();
  ASSERT_EQ(drv->currentPlugIn(), "VXKPE1");
  backend->recording = true;
  std::uint8_t echo = 0;
  ASSERT_EQ(drv->WriteCmd1Xfer(0x4C, 0x3C, 0, &echo), 1);
  EXPECT_EQ(echo, 0x3C);
  EXPECT_EQ(Render(backend->transfers), "W2:C4 W3:4C W4:3C W4:00 W2:E4 R4>3C");
  EXPECT_EQ(bus.log, "C4C W3C W00 R>3C");
}

TEST_F(LptFixture, APortWithoutEppIsDetectedInByteModeAndTheBytePlugInCarriesTheCalls) {
  Build({.epp = false, .byte = true});
  EXPECT_EQ(drv->Connect(0x378), 6);
  EXPECT_EQ(drv->portMode(), static_cast<int>(PortMode::Byte));
  EXPECT_EQ(drv->currentPlugIn(), "VXKPB1");
  bus.clear();
  backend->recording = true;
  g_XferTimeout.Arm(2000);
  EXPECT_TRUE(drv->CheckEcho());
  EXPECT_TRUE(drv->CheckId());
  EXPECT_EQ(Render(std::vector(backend->transfers.begin(), backend->transfers.begin() + 5)),
            "R1 W2:C4 W0:4C W2:CD W2:C4");
}

TEST_F(LptFixture, AStandardOnlyPortFindsTheEchoButNoProgrammerOfThisFamily) {
  Build({.epp = false, .byte = false});
  int mode = -1;
  ASSERT_EQ(drv->OpenPort(0x378), 1);
  g_XferTimeout.Arm(2000);
  EXPECT_EQ(drv->DetectPortMode(&mode), 1);
  EXPECT_EQ(mode, static_cast<int>(PortMode::Standard));
  EXPECT_EQ(drv->IdentifyModel(mode), 0) << "a Vextor-8GX is not one of the standard-mode models";
  EXPECT_EQ(drv->Connect(0x378), 0);
}

TEST_F(LptFixture, AnOlderModelAnswersOnlyInStandardModeAndIsNamedByItsCode) {
  Build({}, /*currentFamily=*/false);
  bus.id = "Vextor-8S FW 1.0";
  EXPECT_EQ(drv->Connect(0x378), static_cast<int>(ModelCode::Vextor8S));
  EXPECT_EQ(drv->portMode(), static_cast<int>(PortMode::Standard));
  EXPECT_EQ(port->stats().eppCycles, 0u);
}

namespace {
// Answers the third EPP echo wrongly, once.
class ThirdEchoWrong : public RecordingBus {
 public:
  bool readData(std::uint8_t& d) override {
    const bool ok = RecordingBus::readData(d);
    if (++reads == 3) d ^= 0x01;
    return ok;
  }
  int reads = 0;
};
}  // namespace

TEST_F(LptFixture, AnEppEchoFailingOnTheThirdByteFallsBackToByteModeWithTheByteReset) {
  ThirdEchoWrong odd;
  port->attach(&odd);
  int mode = -1;
  ASSERT_EQ(drv->OpenPort(0x378), 1);
  backend->recording = true;
  g_XferTimeout.Arm(2000);
  ASSERT_EQ(drv->DetectPortMode(&mode), 1);
  EXPECT_EQ(mode, static_cast<int>(PortMode::Byte));
  // After the third EPP round: ECR to byte mode, then the byte reset (no
  // write to the status register, 1000 ms after the last step).
  std::string all = Render(backend->transfers);
  const auto at = all.find("W402:35");
  ASSERT_NE(at, std::string::npos);
  const std::string byteReset = "W402:35 W2:E4 W2:EE W2:EA W2:EE W2:E4 R1 W2:C4";
  EXPECT_EQ(all.substr(at, byteReset.size()), byteReset);
  EXPECT_EQ(std::count(odd.log.begin(), odd.log.end(), 'Z'), 2) << odd.log;
  EXPECT_EQ(backend->virtualMs(), 1700u + 1600u);
  port->attach(&bus);  // the driver restores the port's registers when it goes
}

TEST_F(LptFixture, ResetSequencesDriveTheControlLinesAndWaitTheirTimes) {
  ASSERT_EQ(drv->OpenPort(0x378), 1);
  const struct {
    std::function<void()> reset;
    const char* writes;
    std::uint64_t ms;
  } cases[] = {
      {[&] { drv->ResetHardware(); }, "W2:E4 W2:EE W2:EA W2:EE W2:E4 W1:01 R1", 1700},
      {[&] { drv->ResetHardwareByte(); }, "W2:E4 W2:EE W2:EA W2:EE W2:E4 R1", 1600},
      {[&] { drv->ResetHardwareSpp(); }, "W2:00 W2:02 W2:00 R1", 1300},
  };
  for (const auto& c : cases) {
    backend->transfers.clear();
    backend->recording = true;
    const std::uint64_t before = backend->virtualMs();
    const long resets = port->stats().resets;
    c.reset();
    EXPECT_EQ(Render(backend->transfers), c.writes);
    EXPECT_EQ(backend->virtualMs() - before, c.ms);
    EXPECT_EQ(port->stats().resets, static_cast<std::uint64_t>(resets) + 1);
  }
}
