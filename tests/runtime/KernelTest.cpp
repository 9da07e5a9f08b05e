/*
 * Runs instruction words through TKernel with the fixture and checks three things: the exact
 * cycles the recording driver sees, the bytes left in cells, registers and masks, and the lines
 * logged when an operand is rejected. In the traces C is a command byte, W a data byte, R> a read
 * with the byte it returned, BW:n a block of n bytes whose contents sit in driver.cycles, and F a
 * flush. Most tests loop over a case table and clear the recording between cases, so each trace
 * starts empty.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "buffer/TBuffer.h"
#include "tests/runtime/KernelFixture.h"

using Words = std::vector<std::uint16_t>;

// ---- instructions and the exact cycles they send ----

struct DriverCase {
  const char* name;
  Words words;
  std::string trace;
  // Expected return of callFunction: 1 for a run that reaches its end, 0 where the setup makes a
  // cycle fail.
  int result = 1;
  // Runs after the context is reset and before the words are installed, so what it sets holds for
  // its own case only.
  std::function<void(KernelFixture&)> setup = {};
};

class InstructionTrace : public KernelFixture {};

TEST_F(InstructionTrace, EachInstructionSendsItsCycles) {
  // Worked numbers: a delay of 300 goes out in hundreds as C4F W03 W00, and 70000 as 700 = 0x02BC,
  // low byte first. 142 replaces the selector's low nibble per module group, so 0x19 over OkMask
  // 0x2F becomes 0x18 for modules 0–3 and 0x15 for module 5. 145 ORs successive bits of cell 0
  // into each word, so 0b101 turns 0x10, 0x14, 0x18 into 0x11, 0x14, 0x19. failCycle(n) fails the
  // cycle with index n, which ends the function, except that a failed read shows as R>FF and the
  // function goes on.
  const DriverCase cases[] = {
      {"count word 0 runs nothing", {}, ""},
      {"124 command", {124, 0x138}, "C38"},
      {"125 command and two bytes", {125, 0x10, 2, 0x80}, "C10 W02 W80"},
      {"126 command and one byte", {126, 0x20, 0x16}, "C20 W16"},
      {"127 one command per word", {127, 0x20, 3, 0x16, 0x118, 0x1A}, "C20 W16 C20 W18 C20 W1A"},
      {"174 data byte", {174, 0x55}, "W55"},
      {"16 delay below 256", {16, 255, 0}, "C4E WFF"},
      {"16 delay 300 in hundreds", {16, 300, 0}, "C4F W03 W00"},
      {"16 delay 70000", {16, 70000 & 0xFFFF, 70000 >> 16}, "C4F WBC W02"},
      {"15 delay from a parameter", {15, 1}, "C4F W0A W00",
       1, [](KernelFixture& f) { f.setParam(1, 2, 1000); }},
      {"141 selector 09 over all modules", {141, 0x15, 0x09}, "C15 W0F"},
      {"142 selector 19 over 0x2F", {142, 0x42, 0x19, 0xC7}, "C42 W18 WC7 C42 W15 WC7",
       1, [](KernelFixture& f) { f.ctx.OkMask = 0x2F; }},
      {"142 selector 0A lists each module", {142, 0x42, 0xDA, 0xC9}, "C42 WD1 WC9 C42 WD6 WC9",
       1, [](KernelFixture& f) { f.ctx.OkMask = 0x42; }},
      {"143 single module", {143, 0x64, 0xE3, 1, 2}, "C64 WE3 W01 W02"},
      {"144 one command per word", {144, 0x42, 0xD2, 2, 0x10, 0x14}, "C42 WD2 W10 C42 WD2 W14"},
      {"145 shifts the cell's bits into the words", {145, 0x42, 0xD0, 0, 3, 0x10, 0x14, 0x18},
       "C42 WD0 W11 C42 WD0 W14 C42 WD0 W19", 1, [](KernelFixture& f) { f.kernel.setCellU32(0, 0b101); }},
      {"146 stops after the first 1 bit", {146, 0x42, 0xD0, 0, 3, 0x10, 0x14, 0x18}, "C42 WD0 W10 C42 WD0 W15",
       1, [](KernelFixture& f) { f.kernel.setCellU32(0, 0b110); }},
      {"147 byte from a cell", {147, 0x64, 0xE3, 7, 1, 2}, "C64 WE3 W07 W5A",
       1, [](KernelFixture& f) { f.kernel.cell(1)[2] = 0x5A; }},
      {"148 target 19 goes to the master", {148, 0x65, 0x19, 0xF0}, "C65 W15 WF0",
       1, [](KernelFixture& f) { f.ctx.MasterIndex = 5; }},
      {"131 target 19 with master 5", {131, 0x19, 2, 0xF0, 0xF3}, "C65 W15 WF0 R>AB C65 W15 WF3 R>CD",
       1, [](KernelFixture& f) { f.ctx.MasterIndex = 5; f.driver.queueReads({0xAB, 0xCD}); }},
      {"45 pulse up to 256", {45, 0x09, 3, 1, 0x10}, "C19 WDF W13 WC8",
       1, [](KernelFixture& f) { f.setParam(1, 2, 200); }},
      {"45 pulse of 256 sends 255", {45, 0x01, 3, 1, 0x10}, "C19 WD1 W13 WFF",
       1, [](KernelFixture& f) { f.setParam(1, 2, 256); }},
      {"45 pulse over 256 in hundreds", {45, 0x01, 3, 1, 0x10}, "C1A WD1 W13 W0C W01",
       1, [](KernelFixture& f) { f.setParam(1, 2, 26800); }},
      {"122 set DAC computes 330 as 329", {122, 0, 1}, "C10 W00 W71",
       1, [](KernelFixture& f) { f.setParam(1, 0, 330); }},
      {"122 set DAC keeps 500", {122, 2, 1}, "C10 W02 W66",
       1, [](KernelFixture& f) { f.setParam(1, 0, 500, 0); }},
      {"46 data byte from a cell", {46, 2, 33}, "W77", 1, [](KernelFixture& f) { f.kernel.cell(3)[1] = 0x77; }},
      {"47 command byte from a cell", {47, 2, 1}, "C66", 1, [](KernelFixture& f) { f.kernel.cell(2)[1] = 0x66; }},
      {"118 writes the fail mask", {118, 0}, "C39 BW:6 BW:1"},
      {"164 LEDs on over OkMask", {164, 1, 1, 0x09}, "C42 W0F WC7"},
      {"164 LEDs off over FailMask", {164, 0, 0, 0x0A}, "C42 W00 WCF C42 W01 WCF",
       1, [](KernelFixture& f) { f.ctx.FailMask = 0x03; f.ctx.OkMask = 0xFC; }},
      {"165 gates", {165, 1, 1, 0x03}, "C42 W03 WDF"},
      {"165 gates closed", {165, 1, 0, 0x03}, "C42 W03 WD7"},
      {"166 power off, working half outside mass production", {166, 1, 0, 0x0B}, "C1F W0F W00"},
      {"166 power in concurrent mass production", {166, 1, 1, 0x0B}, "C1F W08 W80",
       1, [](KernelFixture& f) { f.ctx.MassProductionActive = f.ctx.ConcurrentMode = true; }},
      {"150 select mode 0", {150, 0}, "C38 WAA W55 W2F"},
      {"150 select mode 1 in concurrent mass production", {150, 1}, "C38 WAA W55 W3C",
       1, [](KernelFixture& f) { f.ctx.MassProductionActive = f.ctx.ConcurrentMode = true; f.ctx.WorkHalf = 0; }},
      {"150 select another mode as it is", {150, 0x25}, "C38 WAA W55 W25"},
      {"81 test 2 jumps when not below", {81, 0, 0, 2, 1, 0, 3, 124, 0x11, 124, 0x22}, "C22",
       1, [](KernelFixture& f) { f.kernel.setCellU32(0, 5); f.kernel.setCellU32(1, 5); }},
      {"81 test 2 continues when below", {81, 0, 0, 2, 1, 0, 3, 124, 0x11, 124, 0x22}, "C11 C22",
       1, [](KernelFixture& f) { f.kernel.setCellU32(0, 4); f.kernel.setCellU32(1, 5); }},
      {"82 loop until the cell is 0", {124, 1, 130, 0, 82, 0, 0, 0, 0, 0, static_cast<std::uint16_t>(-10)},
       "C01 C01 C01", 1, [](KernelFixture& f) { f.kernel.setCellU32(0, 3); }},
      {"83 jumps forward", {83, 3, 124, 0x11, 124, 0x22}, "C22"},
      {"61 ends with the status", {124, 1, 61, 124, 2}, "C01"},
      {"a failed cycle ends the function with 0", {125, 1, 2, 3, 124, 4}, "C01 W02", 0,
       [](KernelFixture& f) { f.driver.failCycle(1); }},
      {"per-module commands stop at the first failure", {142, 0x42, 0x0A, 0xC7}, "C42 W00", 0,
       [](KernelFixture& f) { f.driver.failCycle(1); }},
      {"131 consumes its words after a failure", {131, 0x10, 2, 0xF0, 0xF1, 124, 9}, "C65 W10", 0,
       [](KernelFixture& f) { f.driver.failCycle(1); }},
      {"a failed read leaves the status", {132, 1, 0, 124, 5}, "R>FF C05", 1,
       [](KernelFixture& f) { f.driver.failCycle(0); }},
  };
  // Each case starts from a default context rebound to the kernel and an empty recording, which
  // its setup then adjusts.
  for (const DriverCase& c : cases) {
    SCOPED_TRACE(c.name);
    driver.clear();
    ctx = KernelContext{};
    kernel.setContext(&ctx);
    if (c.setup) c.setup(*this);
    const std::string& expected = c.trace;
    EXPECT_EQ(run(c.words), c.result);
    EXPECT_EQ(driver.trace(), expected);
  }
}

TEST_F(InstructionTrace, ReadsLandInCellsAndRegisters) {
  ctx.MasterIndex = 5;
  driver.queueReads({0xAB, 0x81, 0x42, 0x99});
  // Byte 0 of cell 4 supplies the offset that 133 uses below, so the fourth read lands at cell 3
  // byte 3.
  kernel.cell(4)[0] = 3;
  // With target 0x19 and master 5, 131 puts its two reads in registers 0 and 3, matching the low
  // nibbles of 0xF0 and 0xF3; 132 2 5 stores its read at cell 2 byte 5.
  EXPECT_EQ(run({131, 0x19, 2, 0xF0, 0xF3, 132, 2, 5, 133, 3, 4}), 1);
  EXPECT_EQ(kernel.registers()[0], 0xAB);
  EXPECT_EQ(kernel.registers()[3], 0x81);
  EXPECT_EQ(kernel.cell(2)[5], 0x42);
  EXPECT_EQ(kernel.cell(3)[3], 0x99);
}

TEST_F(InstructionTrace, TransferModeIsBatchedOnlyWhileAFunctionRuns) {
  std::vector<int> seen;
  // The responder runs on every read and records the transfer mode at that moment, so seen gets
  // one entry per 132.
  driver.responder = [&](const testsupport::TestDriver&) {
    seen.push_back(g_XferMode);
    return std::uint8_t{0};
  };
  // function 1 reads, function 0 calls it and reads again afterwards
  ASSERT_TRUE(kernel.installWords(1, {3, 132, 0, 0}));
  EXPECT_EQ(run({13, 1, 132, 0, 0}), 1);
  EXPECT_EQ(seen, (std::vector<int>{kXferBatched, kXferBatched}));
  EXPECT_EQ(g_XferMode, kXferDirect);
}

TEST_F(InstructionTrace, RampsSendTheirBlock) {
  setParam(0, 0, 500);   // code 157
  setParam(1, 0, 1000);  // code 255
  setParam(2, 1, 49);    // time 49
  setParam(3, 0, 300, 2);
  setParam(4, 2, 0);     // time 0
  setParam(5, 2, 10000000);
  // In each block, bytes 1 and 2 are the start and end codes and the last two bytes the step, low
  // byte first. The channel-2 row starts at 0x40 = dacCodeFor(0, 2), and the 172 rows end at 0x33
  // = dacCodeFor(0, 0).
  struct Case {
    Words words;
    std::vector<std::uint8_t> block;
  } cases[] = {
      {{170, 0, 1, 2}, {0, 157, 255, 1, 1, 0}},         // 98 / 98
      {{170, 0, 0, 2}, {0, 157, 157, 1, 1, 0}},         // equal codes: step 1
      {{171, 3, 2}, {2, 0x40, 70, 1, 16, 0}},           // 98 / 6 from the rest code
      {{172, 0, 4}, {0, 157, 0x33, 1, 1, 0}},           // time 0: step 1
      {{172, 0, 5}, {0, 157, 0x33, 1, 0xFF, 0xFF}},     // limited to 65535
  };
  for (const Case& c : cases) {
    driver.clear();
    EXPECT_EQ(run(c.words), 1);
    ASSERT_EQ(driver.trace(), "C12 BW:6");
    EXPECT_EQ(driver.cycles[1].data, c.block);
  }
  // rampStep gives 1 for equal codes and for 200 codes over 100, and caps at 65535.
  EXPECT_EQ(TKernel::rampStep(10, 10, 500), 1);
  EXPECT_EQ(TKernel::rampStep(0, 200, 100), 1);
  EXPECT_EQ(TKernel::rampStep(0, 1, 40000), 65535);
}

TEST_F(InstructionTrace, MaskInstructionsWriteTheFailMask) {
  ctx.OkMask = 0xF3;
  ctx.FailMask = 0x0C;
  kernel.cell(2)[0] = 0x3C;
  // The masks read back as they started even though 119 rewrites them in between. cycles[5] is the
  // second fail mask written, 0xC3, the complement of the 0x3C that 119 took from cell 2.
  EXPECT_EQ(run({118, 0, 119, 0, 2, 118, 1}), 1);
  EXPECT_EQ(ctx.OkMask, 0xF3);
  EXPECT_EQ(ctx.FailMask, 0x0C);
  // The fail mask written last: 0x487C, length 1, value
  ASSERT_EQ(driver.trace(), "C39 BW:6 BW:1 C39 BW:6 BW:1 C39 BW:6 BW:1");
  EXPECT_EQ(driver.cycles[1].data, (std::vector<std::uint8_t>{0xAA, 0x55, 0x7C, 0x48, 1, 0}));
  EXPECT_EQ(driver.cycles[5].data, (std::vector<std::uint8_t>{0xC3}));
  struct Case {
    std::uint16_t mode;
    std::uint8_t ok;
  } cases[] = {{0, 0x3C}, {1, 0xC3}, {2, 0x30}, {7, 0xF0}};
  // With OkMask 0xF0 and cell 2 at 0x3C: mode 0 takes the cell, mode 1 its complement 0xC3, mode 2
  // the AND with the current mask, 0x30, and mode 7 leaves 0xF0. FailMask always ends as the
  // complement of OkMask.
  for (const Case& c : cases) {
    ctx.OkMask = 0xF0;
    ctx.FailMask = 0x0F;
    EXPECT_EQ(run({119, c.mode, 2}), 1);
    EXPECT_EQ(ctx.OkMask, c.ok);
    EXPECT_EQ(ctx.FailMask, static_cast<std::uint8_t>(~c.ok));
  }
}

TEST_F(InstructionTrace, PauseFlushesAndAsks) {
  EXPECT_EQ(run({40, 7}), 1);
  EXPECT_EQ(driver.trace(), "F");
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_EQ(ui.boxes[0].text, "Pause 7");
}

TEST_F(InstructionTrace, MessagesErrorsAndBufferLog) {
  kernel.bufferNames = {"Address", "DataIn"};
  std::uint8_t* c = kernel.cell(1);
  c[0] = 0x01;
  c[1] = 0xAB;
  c[2] = 0x0C;
  // 41 3 2 logs message 3 at level 2, and the 6 after 67 ends up in KernelError. 160 prints cell
  // 1's three bytes highest first, 0c ab 01, under the name DataIn.
  EXPECT_EQ(run({41, 3, 2, 67, 6, 160, 1, 3, 0, 161, 0, 2, 1}), 1);
  ASSERT_EQ(ui.lines.size(), 3u);
  EXPECT_EQ(ui.lines[0].level, 2);
  EXPECT_EQ(ui.lines[0].text, "PreErase ...");
  EXPECT_EQ(ui.lines[1].text, "DataIn : 0c ab 01 ");
  EXPECT_EQ(ui.lines[2].text, "Address : 00 00 ");
  EXPECT_EQ(ctx.KernelError, 6);
  EXPECT_STREQ(kernelErrorText(6), "Device code unmatched !");
}

// ---- data instructions ----

TEST_F(InstructionTrace, DataMovesAndArithmetic) {
  // Worked rows: 121 leaves 1 − 4 = −3 in cell 8 as FD FF FF FF, and 129 divides cell 9's 4 by the
  // inline −2 into FE FF FF FF. 128 XORs the inline bytes 01 01 00 into A0 A1 A2, and 31 takes its
  // destination offset 2 from cell 7. 65 reverses A0 = 1010 0000 into 05, and 140 twice with 130
  // once takes cell 8 from 1 to 2.
  struct Case {
    const char* name;
    Words words;
    int cell;
    std::vector<std::uint8_t> expect;
  } cases[] = {
      {"22 with 3 bytes takes 12 bytes", {22, 5, 1, 3, 0x2211, 0x0033}, 5, {0, 0x11, 0x22, 0x33, 0}},
      {"23 writes low bits from a bit position", {23, 5, 4, 0b1011, 0, 4}, 5, {0xB0, 0}},
      {"24 parameter bytes", {24, 5, 1, 2, 1}, 5, {0, 0x34, 0x12, 0}},
      {"35 moves bytes", {35, 5, 1, 6, 0, 2}, 5, {0, 0xA0, 0xA1, 0}},
      {"31 destination offset from a cell", {31, 5, 7, 6, 1, 2}, 5, {0, 0, 0xA1, 0xA2}},
      {"36 copies bits", {36, 5, 4, 6, 4, 4}, 5, {0xA0, 0}},
      {"34 copies one bit", {34, 5, 0, 6, 5}, 5, {0x01}},
      {"65 reverses bits", {65, 6, 8}, 6, {0x05, 0xA1}},
      {"70 sets bits", {70, 5, 2, 1, 3}, 5, {0x1C}},
      {"72 sets one bit", {72, 5, 9, 1}, 5, {0x00, 0x02}},
      {"120 ORs bytes", {120, 2, 6, 7, 2}, 6, {0xA2, 0xA1}},
      {"128 XORs inline bytes", {128, 3, 6, 0x0101, 0, 2}, 6, {0xA1, 0xA0, 0xA2}},
      {"121 subtracts signed", {121, 1, 8, 9}, 8, {0xFD, 0xFF, 0xFF, 0xFF}},
      {"129 divides signed", {129, 3, 9, static_cast<std::uint16_t>(-2), 0xFFFF}, 9, {0xFE, 0xFF, 0xFF, 0xFF}},
      {"140 and 130 count", {140, 8, 140, 8, 130, 8}, 8, {2, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    kernel.resetBufferCells();
    setParam(1, 2, 0x1234);
    for (int i = 0; i < 4; ++i) kernel.cell(6)[i] = static_cast<std::uint8_t>(0xA0 + i);
    kernel.cell(7)[0] = 2;
    kernel.setCellU32(8, 1);
    kernel.setCellU32(9, 4);
    EXPECT_EQ(run(c.words), 1);
    for (std::size_t i = 0; i < c.expect.size(); ++i) EXPECT_EQ(kernel.cell(c.cell)[i], c.expect[i]) << i;
  }
}

TEST_F(InstructionTrace, ConfigurationBlockAndMainBuffer) {
  std::array<std::uint8_t, 456> block{};
  block[136 + 4] = 0x44;
  block[392 + 2] = 0x22;
  block[264] = 0x33;
  // ConfigBlock points at a plain 456-byte array, so the loads fill cells 2, 3 and 4 from offsets
  // 140, 394 and 264 of it.
  ctx.ConfigBlock = block.data();
  kernel.cell(1)[0] = 1;
  EXPECT_EQ(run({18, 0, 1, 2, 19, 1, 1, 3, 18, 2, 0, 4}), 1);
  EXPECT_EQ(kernel.cellU32(2), 0x44u);
  EXPECT_EQ(kernel.cellU32(3), 0x22u);
  EXPECT_EQ(kernel.cellU32(4), 0x33u);
  kernel.setCellU32(5, 0xBEEF);
  // 73 stores the low 16 bits of cell 5 at offset 398, low byte first.
  EXPECT_EQ(run({73, 1, 3, 5}), 1);
  EXPECT_EQ(block[392 + 6], 0xEF);
  EXPECT_EQ(block[392 + 7], 0xBE);

  TBuffer buf(64, 8);
  const std::uint8_t bytes[4] = {1, 2, 3, 4};
  buf.CopyIn(bytes, 8, 4);
  ctx.MainBuffer = &buf;
  ctx.BytesPerWord = 2;
  kernel.setCellU32(0, 4);
  // With BytesPerWord 2 and cell 0 at 4, 63 and 64 both leave 3 in cells 6 and 7.
  EXPECT_EQ(run({63, 0, 6, 3, 64, 5, 0, 7, 1, 75, 0, 8, 2}), 1);
  EXPECT_EQ(kernel.cell(6)[2], 3);
  EXPECT_EQ(kernel.cell(7)[0], 3);
  EXPECT_EQ(buf.ByteAt(8), 0);  // cell 8 was reset to 0 before
}

// ---- rejected operands ----

TEST_F(InstructionTrace, OperandsOutsideTheInstructionSetEndTheFunction) {
  // Row limits follow the fixture's tables: cell 16, parameter 8 and message 12 lie beyond them,
  // while parameter 3 is in range but never set here.
  struct Case {
    const char* name;
    Words words;
    const char* reason;
  } cases[] = {
      {"bit count 0 in 23", {23, 0, 0, 1, 0, 0}, "bit count 0"},
      {"bit count 0 in 36", {36, 0, 0, 1, 0, 0}, "bit count 0"},
      {"bit count from a cell of 0 in 39", {39, 0, 1, 2, 3, 4}, "bit count 0"},
      {"divisor 0 in 121", {121, 3, 0, 1}, "divisor 0"},
      {"divisor 0 in 129", {129, 4, 0, 0, 0}, "divisor 0"},
      {"register index over 15", {173, 1, 16, 1, 0}, "register index over 15"},
      {"cell beyond the table", {130, 16}, "buffer number beyond its table"},
      {"cell in 81 as 32-bit beyond", {81, 0, 1, 0, 0, 0, 0}, "buffer number beyond its table"},
      {"bytes past the cell table", {35, 15, 30, 0, 0, 8}, "beyond the buffer table"},
      {"parameter beyond the table", {15, 8}, "parameter number beyond its table"},
      {"parameter slot empty", {15, 3}, "parameter not set"},
      {"five inline bytes", {128, 0, 0, 0, 0, 5}, "more than 4 inline bytes"},
      {"operands past the end", {125, 1, 2}, "operands run past the end"},
      {"a count running past the end", {127, 0x20, 5, 1}, "operands run past the end"},
      {"jump before the start", {83, static_cast<std::uint16_t>(-3)}, "jump before the start"},
      {"module image missing", {149, 3, 0}, "module image function not installed"},
      {"message beyond the table", {41, 12, 1}, "run-time message number beyond its table"},
  };
  // Each bad program runs as function 2 and must return 0 after logging exactly one line with the
  // function, the offset and the reason, with the transfer mode back to direct.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ui.lines.clear();
    driver.clear();
    EXPECT_EQ(run(c.words, 2), 0);
    ASSERT_EQ(ui.lines.size(), 1u);
    EXPECT_NE(ui.lines[0].text.find("Function 2, offset 2: "), std::string::npos) << ui.lines[0].text;
    EXPECT_NE(ui.lines[0].text.find(c.reason), std::string::npos) << ui.lines[0].text;
    EXPECT_EQ(g_XferMode, kXferDirect);
  }
}

TEST_F(InstructionTrace, ShortModuleImageIsRejected) {
  // A 100-byte image installed as function 3 is shorter than a module image must be, so 149 fails
  // after the 124 before it has already sent C01.
  std::vector<std::uint8_t> image(100, 0);
  ASSERT_TRUE(kernel.installFunction(3, image, 4));
  EXPECT_EQ(run({124, 1, 149, 3, 0}), 0);
  EXPECT_TRUE(ui.logged("Function 0, offset 6: module image shorter than 8838 bytes"));
  EXPECT_EQ(driver.trace(), "C01");
}

TEST_F(InstructionTrace, UnknownOpcodeAndUninitialisedFunctions) {
  // 153 is reported by its number, ends the function with 0 and leaves the later 124 2 unsent.
  EXPECT_EQ(run({124, 1, 153, 124, 2}), 0);
  EXPECT_TRUE(ui.logged("Unknow runtime command reached ! (153)"));
  EXPECT_EQ(driver.trace(), "C01");
  ui.lines.clear();
  // Neither 0xFFFF nor 5 names an installed function; each call returns 0 and logs the same line.
  EXPECT_EQ(kernel.callFunction(0xFFFF), 0);
  EXPECT_EQ(kernel.callFunction(5), 0);
  EXPECT_EQ(ui.lineTexts(), (std::vector<std::string>{"Funtion not initialed yet !", "Funtion not initialed yet !"}));
}

TEST_F(InstructionTrace, RecursionIsCutOff) {
  // 13 0 makes function 0 call itself, and the nesting limit ends it with 0 while still restoring
  // direct transfer mode.
  EXPECT_EQ(run({13, 0}), 0);
  EXPECT_TRUE(ui.logged("Function 0, offset 2: calls nested too deep"));
  EXPECT_EQ(g_XferMode, kXferDirect);
}

// ---- module selectors ----

TEST_F(InstructionTrace, ModuleListsForEveryLowNibble) {
  // Low nibble 9 groups the mask: all eight modules give F, modules 0–3 give 8, modules 4–7 give
  // C, and other modules are listed one by one, always under the high nibble (0x39 over 0x81 gives
  // 0x30 and 0x37). A lists each module. B ignores the mask and gives F, or the working half's
  // group in concurrent mode, half 1 being 8 and half 0 being C. D groups within the working half
  // and E lists its modules. 0x03, 0x18, 0x2C and 0xDF come back unchanged.
  struct Case {
    int selector;
    std::uint8_t mask;
    bool concurrent;
    int workHalf;
    std::vector<std::uint8_t> list;
  } cases[] = {
      {0x03, 0x00, false, 1, {0x03}},
      {0x18, 0xFF, false, 1, {0x18}},
      {0x2C, 0x01, false, 1, {0x2C}},
      {0xDF, 0x00, false, 1, {0xDF}},
      {0x09, 0xFF, false, 1, {0x0F}},
      {0x09, 0x2F, false, 1, {0x08, 0x05}},
      {0x09, 0xF4, false, 1, {0x0C, 0x02}},
      {0x39, 0x81, false, 1, {0x30, 0x37}},
      {0x0A, 0xFF, false, 1, {0, 1, 2, 3, 4, 5, 6, 7}},
      {0x0B, 0x00, false, 1, {0x0F}},
      {0x0B, 0x00, true, 1, {0x08}},
      {0x0B, 0x00, true, 0, {0x0C}},
      {0x0D, 0xFF, false, 1, {0x0F}},
      {0x0D, 0xFF, true, 1, {0x08}},
      {0x0D, 0xFF, true, 0, {0x0C}},
      {0x0D, 0x3E, true, 0, {0x04, 0x05}},
      {0x0E, 0x3E, true, 1, {0x01, 0x02, 0x03}},
      {0x0E, 0x3E, false, 1, {0x01, 0x02, 0x03, 0x04, 0x05}},
  };
  for (const Case& c : cases) {
    ctx.MassProductionActive = true;
    ctx.ConcurrentMode = c.concurrent;
    ctx.WorkHalf = c.workHalf;
    EXPECT_EQ(kernel.moduleList(c.selector, c.mask), c.list) << std::hex << c.selector << " " << int(c.mask);
    // buildModuleList returns the count of the same list and stores the list in the registers from
    // index 8 on.
    const int n = kernel.buildModuleList(c.selector, c.mask);
    ASSERT_EQ(n, static_cast<int>(c.list.size()));
    for (int i = 0; i < n; ++i) EXPECT_EQ(kernel.registers()[8 + i], c.list[i]);
  }
}

TEST_F(InstructionTrace, ModuleAddressedFormsFollowOkMaskAndTheWorkingHalf) {
  // 142 with selector 0xDD: grouped over OkMask, limited to the working half in
  // concurrent mass production
  struct Case {
    std::uint8_t ok;
    bool mp, concurrent;
    int half;
    std::string trace;
  } cases[] = {
      {0xFF, false, true, 1, "C42 WDF WC7"},
      {0xFF, true, false, 1, "C42 WDF WC7"},
      {0xFF, true, true, 1, "C42 WD8 WC7"},
      {0xFF, true, true, 0, "C42 WDC WC7"},
      {0xB7, true, true, 1, "C42 WD0 WC7 C42 WD1 WC7 C42 WD2 WC7"},
      {0xB7, false, false, 1, "C42 WD0 WC7 C42 WD1 WC7 C42 WD2 WC7 C42 WD4 WC7 C42 WD5 WC7 C42 WD7 WC7"},
      {0x00, false, false, 1, ""},
  };
  // The working half limits 0xDD only when mass production and concurrent mode are both on. 0xB7
  // marks modules 0, 1, 2, 4, 5 and 7, of which half 1 keeps 0, 1 and 2. An empty OkMask sends
  // nothing yet still returns 1.
  for (const Case& c : cases) {
    driver.clear();
    ctx.OkMask = c.ok;
    ctx.MassProductionActive = c.mp;
    ctx.ConcurrentMode = c.concurrent;
    ctx.WorkHalf = c.half;
    EXPECT_EQ(run({142, 0x42, 0xDD, 0xC7}), 1);
    EXPECT_EQ(driver.trace(), c.trace);
  }
}

// ---- module services ----

TEST_F(InstructionTrace, ModuleFunctionsDownloadAndRun) {
  // The first four code bytes travel in the 6-byte header after AA 55, and the remaining three
  // follow as their own block.
  const std::vector<std::uint8_t> code = {0x00, 0x30, 3, 0, 0xE1, 0xE2, 0xE3};
  ASSERT_TRUE(kernel.installFunction(4, code, 4));
  ASSERT_TRUE(kernel.installFunction(5, std::vector<std::uint8_t>{1, 2, 3}, 3));  // another kind: nothing to do
  EXPECT_EQ(kernel.function(4)->size, 8);
  EXPECT_EQ(kernel.downloadModuleFunctions(), 1);
  ASSERT_EQ(driver.trace(), "C39 BW:6 BW:3");
  EXPECT_EQ(driver.cycles[1].data, (std::vector<std::uint8_t>{0xAA, 0x55, 0x00, 0x30, 3, 0}));
  EXPECT_EQ(driver.cycles[2].data, (std::vector<std::uint8_t>{0xE1, 0xE2, 0xE3}));

  driver.clear();
  driver.queueReads({0x5A});
  // Calling a module function sends C3B, then a 5-byte block with the code's first two bytes and a
  // 0, and reads one answer byte.
  EXPECT_EQ(kernel.callFunction(4), 1);
  ASSERT_EQ(driver.trace(), "C3B BW:5 R>5A");
  EXPECT_EQ(driver.cycles[1].data, (std::vector<std::uint8_t>{0xAA, 0x55, 0x00, 0x30, 0}));
  EXPECT_EQ(kernel.callFunction(5), 1);

  driver.clear();
  std::uint8_t answer = 0;
  driver.queueReads({0x77});
  // runOnModule puts its argument, 0x10, as the last block byte where the plain call had 0, and
  // returns the read byte through answer.
  EXPECT_EQ(kernel.runOnModule(4, 0x10, &answer), 1);
  EXPECT_EQ(answer, 0x77);
  EXPECT_EQ(driver.cycles[1].data.back(), 0x10);

  // a failed header sends no data
  driver.clear();
  driver.failCycle(1);
  const std::uint8_t one = 1;
  EXPECT_EQ(kernel.writeModuleMemory(18557, &one, 1), 0);
  EXPECT_EQ(driver.trace(), "C39 BW:6");
  driver.clear();
  // A failed first cycle makes the download return 0.
  driver.failCycle(0);
  EXPECT_EQ(kernel.downloadModuleFunctions(), 0);
}

TEST_F(InstructionTrace, ModuleImageSelectors) {
  // The image is 10 bytes longer than kModuleImageSize, yet each load sends an 8838-byte block.
  std::vector<std::uint8_t> image(TKernel::kModuleImageSize + 10, 0x5C);
  struct Case {
    int mode;
    bool mp, concurrent;
    int half;
    const char* trace;
  } cases[] = {
      {0, false, false, 1, "C38 WAA W55 W0F BW:8838"}, {1, true, false, 1, "C38 WAA W55 W0F BW:8838"},
      {0, true, true, 0, "C38 WAA W55 W0C BW:8838"},   {1, true, true, 0, "C38 WAA W55 W08 BW:8838"},
      {0, true, true, 1, "C38 WAA W55 W08 BW:8838"},   {1, true, true, 1, "C38 WAA W55 W0C BW:8838"},
      {0x10, false, false, 1, "C38 WAA W55 W10 BW:8838"},
  };
  // Outside concurrent mass production, modes 0 and 1 select all modules (0F). Inside it, mode 0
  // picks the working half's group and mode 1 the other half, with half 1 as 08 and half 0 as 0C.
  // Mode 0x10 passes through as it is.
  for (const Case& c : cases) {
    driver.clear();
    ctx.MassProductionActive = c.mp;
    ctx.ConcurrentMode = c.concurrent;
    ctx.WorkHalf = c.half;
    EXPECT_EQ(kernel.loadModuleImage(image, c.mode), 1);
    EXPECT_EQ(driver.trace(), c.trace);
  }
  ASSERT_TRUE(kernel.installFunction(3, image, 4));
  driver.clear();
  ctx = {};
  EXPECT_EQ(run({149, 3, 0x10}), 1);
  EXPECT_EQ(driver.trace(), "C38 WAA W55 W10 BW:8838");
  EXPECT_EQ(kernel.loadModuleImage(std::span(image).first(8000), 0), 0);
}

TEST_F(InstructionTrace, OverCurrentCheck) {
  // Module 2 starts out failed.
  ctx.OkMask = 0xFB;
  ctx.FailMask = 0x04;
  int summaries = 0;
  ctx.updateSummaryFlags = [&] { ++summaries; };
  // modules 7..0; module 1 lost power, module 2 already failed
  driver.queueReads({0x29, 0x29, 0x29, 0x29, 0x29, 0x00, 0x09, 0x29});
  // Status reads go from module 7 down to 0, so 0x00 is module 2's read and 0x09 module 1's. Only
  // module 1 moves from OkMask to FailMask, giving 0xF9 and 0x06, with state 2, one summary update
  // and a level 3 line. Module 2, already failed, keeps state 0.
  EXPECT_EQ(run({14}), 1);
  EXPECT_EQ(ctx.OkMask, 0xF9);
  EXPECT_EQ(ctx.FailMask, 0x06);
  EXPECT_EQ(ctx.ModuleState[1], 2);
  EXPECT_EQ(ctx.ModuleState[2], 0);
  EXPECT_EQ(summaries, 1);
  EXPECT_EQ(ui.lineTexts(), (std::vector<std::string>{"OverCurrent Detected on Module 1"}));
  EXPECT_EQ(ui.lines[0].level, 3);
  EXPECT_EQ(driver.trace(),
            "C23 W17 R>29 C23 W16 R>29 C23 W15 R>29 C23 W14 R>29 C23 W13 R>29 C23 W12 R>00 C23 W11 R>09 C23 W10 R>29 "
            "C42 W01 WCF C42 W02 WCF C42 W0C WC7 C42 W00 WC7 C42 W03 WC7 "
            "C39 BW:6 BW:1 C01");

  // a failed status read ends the function with 0 and changes nothing
  driver.clear();
  // A readModuleStatus hook that returns 0 makes 14 return 0 without touching the masks or the
  // summary count.
  ctx.readModuleStatus = [](std::array<std::uint8_t, 8>&) { return 0; };
  EXPECT_EQ(run({14}), 0);
  EXPECT_EQ(ctx.OkMask, 0xF9);
  EXPECT_EQ(summaries, 1);
}

TEST_F(InstructionTrace, ResetBufferCellsHonoursTheFlags) {
  kernel.setCellU32(0, 7);
  kernel.setCellU32(1, 8);
  // A cell whose reset flag is cleared keeps its value through resetBufferCells, while cell 0,
  // left at the default, is zeroed.
  kernel.setCellResetFlag(1, false);
  kernel.resetBufferCells();
  EXPECT_EQ(kernel.cellU32(0), 0u);
  EXPECT_EQ(kernel.cellU32(1), 8u);
}
