// The virtual operator: scenario lines, the batch it draws from, and how it
// feeds the sockets on its own clock.
#include <gtest/gtest.h>

#include "emulator/Scenario.h"
#include "emulator/VirtualOperator.h"

namespace {

struct Bench {
  explicit Bench(const std::string& text) {
    std::string error;
    EXPECT_TRUE(emu::parseScenario(text, scenario, error)) << error;
    vp = emu::buildMachine(scenario.machines.at(0));
    op = dynamic_cast<emu::VirtualOperator*>(vp->observer());
  }
  // The program measures the contacts n times (each gives the operator its look time).
  void wait(int n) {
    for (int i = 0; i < n; ++i) op->contactTest();
  }
  emu::Scenario scenario;
  std::unique_ptr<emu::VirtualProgrammer> vp;
  emu::VirtualOperator* op = nullptr;
};

struct BadLine {
  const char* name;
  const char* text;
  const char* error;
};

class OperatorLines : public ::testing::TestWithParam<BadLine> {};

TEST_P(OperatorLines, MistakesNameTheirLine) {
  emu::Scenario s;
  std::string error;
  EXPECT_FALSE(emu::parseScenario(GetParam().text, s, error));
  EXPECT_NE(error.find(GetParam().error), std::string::npos) << error;
}

INSTANTIATE_TEST_SUITE_P(
    Mistakes, OperatorLines,
    ::testing::Values(BadLine{"UnknownChip", "operator\n  batch 99X99 10\n", "line 2: batch wants a known chip"},
                      BadLine{"NoBatch", "operator\n  pick 100\n", "has no batch line"},
                      BadLine{"BadKind", "operator\n  batch 28C256 10\n  faulty 10 melted\n", "unknown fault kind melted"},
                      BadLine{"BadPercent", "operator\n  batch 28C256 10\n  empty 101\n", "line 3: empty wants a per cent"},
                      BadLine{"BadChipFault", "operator\n  batch 28C256 10\n  chip 3 stuck-bit 12 9 1\n", "line 3: chip"},
                      BadLine{"ZeroLook", "operator\n  batch 28C256 10\n  look 0\n", "look wants at least 1 ms"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(VirtualOperator, PreloadsEverySocketFromTheBatch) {
  Bench b("operator\n  batch 28C256 100 seed 1\n  chip 2 over-current\n");
  ASSERT_NE(b.op, nullptr);
  for (int s = 0; s < 8; ++s) {
    ASSERT_NE(b.vp->module(s)->chip(), nullptr) << s;
    EXPECT_EQ(b.op->chipIn(s), s + 1);
  }
  EXPECT_TRUE(b.vp->module(1)->faults().overCurrentAtPowerUp) << "chip 2 sits in socket 1";
  EXPECT_FALSE(b.vp->module(0)->faults().overCurrentAtPowerUp);
}

TEST(VirtualOperator, TakesFinishedChipsOutSocketBySocketOnItsOwnClock) {
  Bench b("operator\n  batch 28C256 100\n  pick 100\n  reload 200\n  look 10\n");
  std::array<std::uint8_t, 8> leds{0x10, 0x08, 0, 0, 0, 0, 0, 0};
  b.op->frontPanel(leds);
  EXPECT_FALSE(b.op->idle());
  b.wait(9);  // 90 ms: nothing yet
  EXPECT_EQ(b.op->chipIn(0), 1);
  b.wait(1);  // 100 ms: socket 0 empty
  EXPECT_EQ(b.vp->module(0)->chip(), nullptr);
  b.wait(20);  // 300 ms: a new chip in socket 0
  EXPECT_EQ(b.op->chipIn(0), 9);
  EXPECT_EQ(b.op->chipIn(1), 2) << "socket 1 comes after socket 0";
  b.wait(30);  // 600 ms: socket 1 done
  EXPECT_EQ(b.op->chipIn(1), 10);
  EXPECT_TRUE(b.op->idle());
  ASSERT_EQ(b.op->handled().size(), 2u);
  EXPECT_TRUE(b.op->handled()[0].passed);
  EXPECT_FALSE(b.op->handled()[1].passed);
  EXPECT_EQ(b.op->chipIn(2), 3) << "an idle module keeps its chip";
}

TEST(VirtualOperator, FollowsTheMachineClockWhileTheMachineWorks) {
  Bench b("operator\n  batch 28C256 100\n  pick 100\n  reload 100\n");
  b.op->frontPanel({0x10, 0, 0, 0, 0, 0, 0, 0});
  b.op->busTransfer(50'000'000);
  EXPECT_EQ(b.op->chipIn(0), 1);
  b.op->busTransfer(150'000'000);
  EXPECT_EQ(b.vp->module(0)->chip(), nullptr);
  b.op->busTransfer(250'000'000);
  EXPECT_EQ(b.op->chipIn(0), 9);
}

TEST(VirtualOperator, TheBatchIsTheSameWhateverTheRunDoes) {
  auto draw = [](int emptyPercent) {
    Bench b("operator\n  batch 28C256 1000 seed 42\n  look 20\n  faulty 50 stuck-bit program-fail-after\n  empty " +
            std::to_string(emptyPercent) + "\n");
    for (int round = 0; round < 20; ++round) {
      b.op->frontPanel({0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10});
      b.wait(1000);
    }
    return b.op->batch();
  };
  const auto a = draw(0), c = draw(30);
  ASSERT_GT(c.size(), 40u);
  int faulty = 0;
  for (std::size_t i = 0; i < c.size(); ++i) {
    EXPECT_EQ(a[i].kind, c[i].kind) << i;
    EXPECT_EQ(a[i].address, c[i].address) << i;
    faulty += a[i].kind != emu::BatchFault::None;
  }
  EXPECT_GT(faulty, static_cast<int>(c.size()) / 4);
  EXPECT_LT(faulty, static_cast<int>(c.size()) * 3 / 4);
}

TEST(VirtualOperator, ABadlySeatedChipFailsTheContactTestUntilPushedHome) {
  Bench b("operator\n  batch 28C256 100\n  poor 100\n  reload 100\n  reseat 500\n  look 10\n");
  b.op->frontPanel({0x10, 0, 0, 0, 0, 0, 0, 0});
  b.wait(50);  // the chip went in badly
  ASSERT_EQ(b.op->chipIn(0), 9);
  EXPECT_FALSE(b.vp->module(0)->faults().poorPins.empty());
  EXPECT_TRUE(b.vp->module(0)->faults().poorPins.count(1));
  b.wait(60);
  EXPECT_TRUE(b.vp->module(0)->faults().poorPins.empty());
  EXPECT_EQ(b.op->chipIn(0), 9) << "the same chip, now seated";
}

TEST(VirtualOperator, AnUsedUpBatchLeavesTheSocketsEmpty) {
  Bench b("operator\n  batch 28C256 9\n  pick 10\n  reload 10\n");
  b.op->frontPanel({0x10, 0x10, 0, 0, 0, 0, 0, 0});
  b.wait(100);
  EXPECT_EQ(b.op->chipIn(0), 9);
  EXPECT_EQ(b.vp->module(1)->chip(), nullptr);
  EXPECT_EQ(b.op->drawn(), 9);
}

}  // namespace
