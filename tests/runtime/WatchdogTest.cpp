// Nothing a family function does waits forever: the function watchdog, the
// budget of instructions without an exchange, and the operator's stop.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/runtime/KernelFixture.h"
#include "tests/support/VirtualTicks.h"

using Words = std::vector<std::uint16_t>;

namespace {
constexpr std::uint16_t back(int words) { return static_cast<std::uint16_t>(-words); }
}  // namespace

class KernelWatchdog : public KernelFixture {
 protected:
  // Installs function `number` without calling it.
  void install(int number, Words words) {
    words.insert(words.begin(), static_cast<std::uint16_t>(words.size()));
    ASSERT_TRUE(kernel.installWords(number, words));
  }
};

// Loops that exchange with the programmer on every turn, as a family
// polling a chip that never answers does; each must end by the watchdog.
struct EndlessCase {
  const char* name;
  Words words;
  int jumpOffset;         // byte offset of the backward jump the time-out names
  std::uint32_t limitMs;  // the watchdog that ends it
};

class EndlessExchange : public KernelWatchdog, public ::testing::WithParamInterface<EndlessCase> {};

TEST_P(EndlessExchange, EndsWhenTheFunctionWatchdogRunsOut) {
  const EndlessCase& c = GetParam();
  install(1, {124, 0x4E});  // one command, for the loop of calls
  testsupport::VirtualTicks clock;  // 1 ms per read of the tick count
  const std::uint32_t start = clock.now();
  EXPECT_EQ(run(c.words), 0);
  const std::uint32_t elapsed = clock.now() - start;
  EXPECT_TRUE(g_XferTimeout.timedOut);
  EXPECT_TRUE(g_XferTimeout.tripped);
  EXPECT_TRUE(ui.logged("Function 0, offset " + std::to_string(c.jumpOffset) + ": no end within the watchdog's " +
                        std::to_string(c.limitMs) + " ms"))
      << ui.lineTexts().back();
  EXPECT_GE(elapsed, c.limitMs);
  EXPECT_LT(elapsed, c.limitMs + c.limitMs / 10);
  EXPECT_GT(driver.cycles.size(), 1000u);  // it did run, exchanging all the while
  EXPECT_EQ(g_XferMode, kXferDirect);

  // The operation is over: no function starts until the time-out is cleared.
  driver.clear();
  EXPECT_EQ(run({124, 1}), 0);
  EXPECT_TRUE(driver.cycles.empty());
  g_XferTimeout.Clear();
  EXPECT_EQ(run({124, 1}), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Loops, EndlessExchange,
    ::testing::Values(
        // WHILE with a command in its body: JMP back to the command.
        EndlessCase{"CommandThenJumpBack", {124, 0x4E, 83, back(3)}, 6, 20000},
        // The fail-mask write arms a 2 s exchange watchdog on every turn;
        // the function's 20 s still end it.
        EndlessCase{"ExchangeWatchdogsDoNotRestartIt", {119, 0, 0, 83, back(4)}, 8, 20000},
        // A loop of calls: nested calls run under the outermost watchdog.
        EndlessCase{"LoopOfCalls", {13, 1, 83, back(3)}, 6, 20000},
        // The family restarts the watchdog with 60 s once (WATCHDOG 60).
        EndlessCase{"WatchdogInstructionSetsTheLimit", {162, 60, 124, 0x4E, 83, back(3)}, 10, 60000},
        // DO … UNTIL test on a read that never comes true (JFALSEI back).
        EndlessCase{"PollUntilAReadBitIsSet", {132, 0, 0, 82, 0, 0, 6, 0x100, 0, back(9)}, 8, 20000}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(KernelWatchdog, ALoopWithoutExchangesEndsAfterTheInstructionBudget) {
  // A function that jumps to itself: no clock is needed to stop it.
  EXPECT_EQ(run({83, back(1)}), 0);
  EXPECT_TRUE(ui.logged(
      "Function 0, offset 2: too many instructions without an exchange with the programmer (an endless loop?)"));
  EXPECT_FALSE(g_XferTimeout.tripped);

  // The budget counts instructions exactly: INC + JMP per turn, so the
  // 1001st instruction (the INC of turn 501) is refused.
  ui.lines.clear();
  kernel.setQuietInstructionLimit(1000);
  EXPECT_EQ(run({140, 0, 83, back(3)}), 0);
  EXPECT_EQ(kernel.cellU32(0), 500u);
  EXPECT_TRUE(ui.logged(
      "Function 0, offset 2: too many instructions without an exchange with the programmer (an endless loop?)"));

  // Every exchange starts the budget again; the watchdog ends that loop.
  kernel.setCellU32(0, 0);
  testsupport::VirtualTicks clock;
  EXPECT_EQ(run({140, 0, 140, 0, 124, 0x4E, 83, back(7)}), 0);
  EXPECT_GT(kernel.cellU32(0), 1000u);
  EXPECT_TRUE(g_XferTimeout.tripped);
}

TEST_F(KernelWatchdog, ReadsThatFailDoNotRestartTheBudget) {
  // A poll loop that restarts its own watchdog on every turn around a read
  // that leaves the status as it is: WATCHDOG 5, READ, JMP back.
  const Words poll{162, 5, 132, 0, 0, 83, back(6)};
  kernel.setQuietInstructionLimit(1000);
  testsupport::VirtualTicks clock;

  // While the programmer answers, only the operator ends it.
  int polls = 0;
  ctx.stopRequested = [&] { return ++polls > 3000; };
  EXPECT_EQ(run(poll), 0);
  EXPECT_GT(driver.cycles.size(), 1000u);
  EXPECT_FALSE(g_XferTimeout.tripped);

  // Once the link drops, the failed reads count against the budget and
  // the function ends on its own: 3 instructions a turn, 1000 allowed.
  driver.clear();
  polls = 0;
  for (std::size_t i = 10; i < 5000; ++i) driver.failCycle(i);
  EXPECT_EQ(run(poll), 0);
  EXPECT_TRUE(ui.logged(
      "Function 0, offset 2: too many instructions since the programmer last answered (its reads keep failing)"))
      << ui.lineTexts().back();
  EXPECT_LT(polls, 3000);
  EXPECT_LT(driver.cycles.size(), 10u + 400u);
}

TEST_F(KernelWatchdog, NestedCallsShareTheBudget) {
  kernel.setQuietInstructionLimit(1000);
  install(1, {140, 0});
  EXPECT_EQ(run({13, 1, 83, back(3)}), 0);
  // CALL, then INC in the callee, then JMP: three per turn.
  EXPECT_EQ(kernel.cellU32(0), 333u);
}

TEST_F(KernelWatchdog, TheOperatorStopsARunningFunction) {
  testsupport::VirtualTicks clock;
  int polls = 0;
  ctx.stopRequested = [&] { return ++polls == 5; };
  EXPECT_EQ(run({124, 0x4E, 83, back(3)}), 0);
  EXPECT_EQ(polls, 5);
  EXPECT_EQ(driver.trace(), "C4E C4E C4E C4E C4E");
  EXPECT_FALSE(g_XferTimeout.tripped);  // a stop, not a time-out
  EXPECT_EQ(g_XferMode, kXferDirect);
}

TEST_F(KernelWatchdog, AStraightFunctionIsNeitherPolledNorTimed) {
  testsupport::VirtualTicks clock(25000);  // every read of the clock is 25 s later
  int polls = 0;
  ctx.stopRequested = [&] { return ++polls > 0; };
  EXPECT_EQ(run({124, 1, 124, 2, 124, 3}), 1);
  EXPECT_EQ(polls, 0);
  EXPECT_FALSE(g_XferTimeout.tripped);
}
