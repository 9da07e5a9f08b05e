#include <gtest/gtest.h>

#include <string>

#include "driver/CDrvBase.h"
#include "driver/DriverAlgorithms.h"
#include "driver/DriverGlobals.h"
#include "driver/ModelCode.h"
#include "tests/support/ScriptedUi.h"
#include "tests/support/TestDriver.h"

using testsupport::TestDriver;

namespace {

void queueId(TestDriver& d, const std::string& id) {
  d.queueReads({static_cast<std::uint8_t>(id.size())});
  for (char c : id) d.queueReads({static_cast<std::uint8_t>(c)});
}

}  // namespace

TEST(CDrvBase, BaseBehaviour) {
  CDrvBase base;
  std::uint8_t b = 0;
  int mode = 0;
  EXPECT_EQ(base.WriteCmd3(1, 2, 3, 4), 1);
  EXPECT_EQ(base.OpenPort(0x378), 1);
  EXPECT_EQ(base.DetectPortMode(&mode), 1);
  EXPECT_EQ(base.ReadData(&b), 1);
  EXPECT_FALSE(base.CheckEcho());
  EXPECT_FALSE(base.CheckId());
  EXPECT_EQ(base.ReservedD(7), 0);
  EXPECT_EQ(base.ReservedB(), 1);
  EXPECT_EQ(base.ShowId(), 1);
}

TEST(ComposedOperations, SendCommandThenParametersInOrder) {
  TestDriver d;
  d.queueReads({0x9A});
  std::uint8_t out = 0;
  EXPECT_EQ(d.WriteCmd3(0x19, 0x01, 0x22, 0xFF), 1);
  EXPECT_EQ(d.WriteCmd2Xfer(0x51, 0xAA, 0x55, 0x00, &out), 1);
  EXPECT_EQ(out, 0x9A);
  EXPECT_EQ(g_XferFailed, 0);
  EXPECT_EQ(d.trace(), "C19 W01 W22 WFF C51 WAA W55 X00>9A");
}

TEST(ComposedOperations, StopAtTheFirstFailedStep) {
  TestDriver d;
  d.failCycle(1);  // the first parameter byte
  std::uint8_t out = 0x33;
  EXPECT_EQ(d.WriteCmd1Xfer(0x4C, 0x55, 0, &out), 0);
  EXPECT_EQ(g_XferFailed, 1);
  EXPECT_EQ(out, 0x33);
  EXPECT_EQ(d.trace(), "C4C W55");
  d.clear();
  EXPECT_EQ(d.WriteCmd2(0x38, 1, 2), 1);
}

TEST(CheckEcho, AllFourRoundsRunAndEveryEchoMustMatch) {
  struct Case {
    const char* name;
    std::initializer_list<std::uint8_t> echoes;
    bool pass;
  };
  const Case cases[] = {
      {"all match", {0x55, 0xAA, 0x00, 0xFF}, true},
      {"last differs", {0x55, 0xAA, 0x00, 0xFE}, false},
      {"first differs", {0x54, 0xAA, 0x00, 0xFF}, false},
  };
  for (const Case& c : cases) {
    TestDriver d;
    d.queueReads(c.echoes);
    EXPECT_EQ(d.CheckEcho(), c.pass) << c.name;
    EXPECT_EQ(d.trace(), "C4C W55 X00>" + std::string(c.name[0] == 'f' ? "54" : "55") +
                             " C4C WAA X00>AA C4C W00 X00>00 C4C WFF X00>" +
                             std::string(c.name[0] == 'l' ? "FE" : "FF"))
        << c.name;
  }
}

TEST(CheckEcho, FailedTransferNeverPasses) {
  TestDriver d;
  d.idleByte = 0xFF;  // would match the last pattern if the transfer were believed
  d.queueReads({0x55, 0xAA, 0x00});
  d.failCycle(11);  // the last round's transfer
  EXPECT_FALSE(d.CheckEcho());
}

TEST(CheckId, NeedsTheWholeModelName) {
  struct Case {
    std::string id;
    bool pass;
  };
  const Case cases[] = {
      {"Vextor-8GX FW 2.10", true},
      {"Vextor-8GX", true},
      {"Vextor-8G", false},
      {"Vextor-1GU 1.0", false},
      {"", false},
  };
  for (const Case& c : cases) {
    TestDriver d;
    queueId(d, c.id);
    EXPECT_EQ(d.CheckId(), c.pass) << '"' << c.id << '"';
    EXPECT_EQ(d.unscriptedReads, 0) << "reads exactly the announced length";
  }
}

TEST(CheckId, StopsReadingAtTheFirstFailedTransfer) {
  TestDriver d;
  queueId(d, "Vextor-8GX");
  d.failCycle(4 + 3);  // request is 4 cycles; the 4th string byte fails
  EXPECT_FALSE(d.CheckId());
  EXPECT_EQ(d.cycles.size(), 8u);
}

TEST(ShowId, LogsModelNameAndFirmwareText) {
  testsupport::ScriptedUi ui;
  {
    TestDriver d;
    queueId(d, "Vextor-8GX V3.02 2026");
    EXPECT_EQ(d.ShowId(), 1);
    EXPECT_EQ(d.lastShownId, "Vextor-8GX V3.02 2026");
    EXPECT_EQ(d.trace(), "C51 WAA W55 X00>15 BR:21");
  }
  {
    TestDriver d;
    queueId(d, "");
    EXPECT_EQ(d.ShowId(), 1);
    EXPECT_EQ(d.lastShownId, "Vextor-8GX");
    EXPECT_EQ(d.trace(), "C51 WAA W55 X00>00");
  }
  ASSERT_EQ(ui.lines.size(), 2u);
  EXPECT_EQ(ui.lines[0].level, 1);
  EXPECT_EQ(ui.lines[0].text, "Vextor-8GX V3.02 2026");
  EXPECT_EQ(ui.lines[1].text, "Vextor-8GX");
}

TEST(ModelCode, ClassifiesByLeadingName) {
  EXPECT_EQ(ClassifyModel("Vextor-8GX 1.0"), ModelCode::Vextor8GX);
  EXPECT_EQ(ClassifyModel("Vextor-1GU"), ModelCode::Vextor1GU);
  EXPECT_EQ(ClassifyModel("Vextor-1G rev"), ModelCode::Vextor1G);
  EXPECT_EQ(ClassifyModel("Vextor-8S"), ModelCode::Vextor8S);
  EXPECT_EQ(ClassifyModel("Other"), ModelCode::None);
  EXPECT_EQ(ClassifyModel(""), ModelCode::None);
  EXPECT_EQ(ProgrammerModelName(), "Vextor-8GX");
  EXPECT_EQ(ModelName(ModelCode::Vextor1C), "Vextor-1C");
}

TEST(XferTimeout, ExpiresAfterItsLimit) {
  XferTimeout t;
  t.Arm(0);
  EXPECT_TRUE(t.Expired());
  t.Arm(60000);
  EXPECT_FALSE(t.Expired());
  EXPECT_FALSE(t.timedOut);
}

TEST(TestDriver, ProgramBlocksReportsBlocksAfterTheFailure) {
  TestDriver d;
  d.queueProgramResult({2, 0xFB});
  const std::uint8_t data[5] = {1, 2, 3, 4, 5};
  int count = 5, failed = -1;
  std::uint8_t failByte = 0;
  EXPECT_EQ(d.ProgramBlocks(data, 1, &count, &failed, &failByte, 0xF0), 1);
  EXPECT_EQ(failed, 1);
  EXPECT_EQ(count, 2);  // failing block = 5 - 2 - 1
  EXPECT_EQ(failByte, 0xFB);
  EXPECT_EQ(d.trace(), "PB:5x1/F0");
}
