#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/WaveCompiler.h"
#include "tests/runtime/KernelFixture.h"

using Bytes = std::vector<std::uint8_t>;
using Words = std::vector<std::uint16_t>;

namespace {

constexpr std::uint16_t neg(int v) { return static_cast<std::uint16_t>(v); }

// The pin context of every row: a 28-pin device (offset 10).
//   v0 → 11, v1 → 23, v2 → 28, v3 → 10
//   g0 = {23}, g1 = {11, 23}, g2 = {10, 14}, g3 = {13, 14, 16}
//   P0: 5.00 V on channel 0, P1: 12.00 V on channel 2, P2: a time
constexpr const char* kPins = "28;g0=13;g1=1,13;g2=0,4;g3=3,4,6;v0=1,1=13,2=18,3=0";

}  // namespace

class CompilerTest : public KernelFixture {
 public:
  CompilerTest() {
    EXPECT_TRUE(kernel.placePins(*PinPlacement::parse(kPins)));
    setParam(0, 0, 500, 0);
    setParam(1, 0, 1200, 2);
    setParam(2, 1, 10);
  }

  Words compile(const Bytes& source) {
    const CompileResult r = compileWaveCode(kernel, source);
    EXPECT_TRUE(r.ok) << r.error << " at " << r.errorOffset;
    return r.words;
  }
};

TEST_F(CompilerTest, EverySourceRow) {
  struct Row {
    Bytes source;
    Words words;
  } rows[] = {
      {{1, 0}, {122, 0, 0}},
      {{1, 1}, {122, 2, 1}},
      {{2, 3, 0x80}, {125, 0x10, 3, 0x80}},
      {{3, 1, 0}, {122, 1, 0}},
      {{4, 2}, {15, 2}},
      {{5, 0x2C, 1, 0, 0}, {16, 300, 0}},
      {{6, 0, 1, 2}, {18, 0, 1, 2}},
      {{7, 0, 1, 2}, {19, 0, 1, 2}},
      {{9, 1, 2, 3, 4, 5}, {35, 1, 2, 3, 4, 5}},
      {{10, 1, 2, 3, 4, 5}, {31, 1, 2, 3, 4, 5}},
      {{11, 1, 2, 3, 4, 5}, {32, 1, 2, 3, 4, 5}},
      {{12, 1, 2, 3, 4, 1}, {34, 1, 2, 3, 4}},
      {{12, 1, 2, 3, 4, 7}, {36, 1, 2, 3, 4, 7}},
      {{13, 1, 2, 3, 4, 5}, {37, 1, 2, 3, 4, 5}},
      {{14, 1, 2, 3, 4, 5}, {38, 1, 2, 3, 4, 5}},
      {{15, 1, 2, 3, 4, 5}, {39, 1, 2, 3, 4, 5}},
      {{16, 1, 2, 3, 4, 5}, {33, 1, 2, 3, 4, 5}},
      {{17, 3, 2}, {41, 3, 2}},
      {{18, 4, 8}, {65, 4, 8}},
      {{19, 1, 2, 3}, {73, 1, 2, 3}},
      {{20, 1, 2, 3}, {74, 1, 2, 3}},
      {{21, 0x15, 0}, {142, 0x42, 0xD5, 11 * 4 | 1}},
      {{22, 6}, {67, 6}},
      {{23, 0x23, 1}, {144, 0x42, 0xD3, 2, 11 * 4 | 2, 23 * 4 | 2}},
      {{24, 0x01, 1, 1}, {142, 0x42, 0xD1, 23 * 4}},
      {{24, 0x01, 1, 2}, {}},  // k equal to the group's count
      {{52}, {61}},
      {{60, 1}, {118, 1}},
      {{61, 2, 3}, {119, 2, 3}},
      {{62, 1, 2, 3, 4}, {120, 1, 2, 3, 4}},
      {{63, 0, 1, 2}, {121, 0, 1, 2}},
      {{64, 5}, {13, 5}},
      {{65}, {14}},
      {{66, 3, 4, 0x78, 0x56, 0x34, 0x12, 2}, {128, 3, 4, 0x5678, 0x1234, 2}},
      {{67, 1, 2, 0x78, 0x56, 0x34, 0x12}, {129, 1, 2, 0x5678, 0x1234}},
      {{68, 3}, {130, 3}},
      {{69, 2, 3}, {132, 2, 3}},
      {{70, 2, 3}, {133, 2, 3}},
      {{71, 0x05, 1, 7}, {131, 0xE5, 2, 0xF1, 0xF2, 173, 2, 2, 0x80, 1, 0x08, 7}},
      {{72, 0x19, 4, 2}, {148, 0x65, 0xE9, 0xF1, 132, 4, 2}},
      {{73, 0x19, 4, 2}, {148, 0x65, 0xE9, 0xF1, 133, 4, 2}},
      {{74, 0x03, 4}, {125, 0x65, 0xEF, 0xF3, 132, 4, 0}},
      {{80, 3}, {140, 3}},
      {{81, 2, 1, 3, 0x11, 0x22, 0x33}, {22, 2, 1, 3, 0x2211, 0x0033}},
      {{82, 1, 4, 0x0B, 0, 0, 0, 4}, {23, 1, 4, 0x0B, 0, 4}},
      {{83, 1, 0, 2, 0}, {24, 1, 0, 2, 0}},
      {{84, 1, 0, 0x10}, {127, 0x20, 2, 0x03, 0x05}},
      {{85, 1, 0, 0}, {127, 0x20, 2, 0x02, 0x04}},
      {{86, 3}, {142, 0x42, 0xD3, 0xD6}},
      {{87, 9}, {40, 9}},
      {{88, 3, 0x10}, {149, 3, 0x10}},
      {{89, 1}, {150, 1}},
      {{90, 1, 2, 2, 7}, {45, 1, 28 * 4, 2, 7}},
      {{91, 1, 1, 5}, {146, 0x42, 0xD1, 5, 2, 44, 92}},
      {{92, 1, 1, 5}, {145, 0x42, 0xD1, 5, 2, 44, 92}},
      {{93, 2, 1, 0x02, 0, 0, 0}, {144, 0x42, 0xD2, 2, 44, 93}},
      {{94, 1, 2}, {46, 1, 2}},
      {{95, 1, 2}, {47, 1, 2}},
      {{96, 1, 2, 3}, {63, 1, 2, 3}},
      {{97, 0x10, 0, 0, 0, 2, 4}, {64, 0x10, 0, 2, 4}},
      {{100, 1, 2, 3}, {160, 1, 2, 3}},
      {{101, 1, 2, 3}, {161, 1, 2, 3}},
      {{102, 2}, {174, 28 * 4}},
      {{103, 0, 0}, {174, 0x02}},
      {{104, 0x38}, {124, 0x38}},
      {{105, 0x55}, {174, 0x55}},
      {{106, 1, 2, 1, 1}, {71, 1, 2, 1}},
      {{106, 1, 2, 1, 3}, {69, 1, 2, 1, 3}},
      {{107, 1, 2, 1, 1}, {72, 1, 2, 1}},
      {{107, 1, 2, 1, 3}, {70, 1, 2, 1, 3}},
      {{108, 0x85}, {144, 0x1E, 0x25, 3, 0x80, 0x81, 0x82}},
      {{109, 0xA8}, {141, 0x15, 0xA8}},
      {{110, 0xD1, 0xC7}, {142, 0x42, 0xD1, 0xC7}},
      {{111, 0xD1, 0xC7}, {142, 0x42, 0xD1, 0xC7}},
      {{112, 1, 0, 0x10}, {126, 0x20, 0x05}},
      {{113, 2, 3, 4}, {143, 0x64, 0xE2, 3, 4}},
      {{114, 2, 3, 4, 5}, {147, 0x64, 0xE2, 3, 4, 5}},
      {{115, 3, 1, 0}, {126, 0x20, 0x2A}},
      {{116, 5}, {162, 5}},
      {{117, 2}, {163, 2}},
      {{118, 0x35}, {164, 0x20, 0x10, 0x05}},
      {{119, 0x0D}, {165, 0, 0, 0x0D}},
      {{120, 0x2B}, {166, 0x20, 0, 0x0B}},
      {{121, 0x42}, {126, 0x56, 0x42}},
      {{130, 1, 0, 0, 0}, {126, 0x20, 0x02}},
      {{131, 2, 0, 1, 0x10}, {126, 0x20, 0x2B}},
      {{150, 0, 1, 2}, {170, 0, 1, 2}},
      {{151, 0, 2}, {171, 0, 2}},
      {{152, 0, 2}, {172, 0, 2}},
      {{160, 1, 2, 3}, {75, 1, 2, 3}},
      {{161, 0x10, 0, 0, 0, 2, 4}, {76, 0x10, 0, 2, 4}},
  };
  for (const Row& r : rows) EXPECT_EQ(compile(r.source), r.words) << "source opcode " << int(r.source[0]);
  EXPECT_TRUE(ui.boxes.empty());
  EXPECT_TRUE(ui.logged("Pin (12)d DAC (0)d PinDAC (2)h !"));
}

TEST_F(CompilerTest, IllegalDacAndGroundPinsWarnAndEmitNothing) {
  struct Row {
    Bytes source;
    const char* box;
    const char* line;
  } rows[] = {
      {{84, 2, 2, 0}, "Illegal DAC pin found !", nullptr},  // position 14 has no channel 2
      {{85, 2, 1, 0}, "Illegal DAC pin found !", nullptr},
      {{112, 3, 0, 0}, "Illegal DAC pin found !", nullptr},
      {{115, 0, 1, 0}, "Illegal DAC pin found !", nullptr},
      {{130, 2, 1, 0, 0}, "Illegal DAC pin found !", nullptr},
      {{103, 3, 0}, "Illegal DAC pin found !", "Pin (11)d DAC (0)d unmatch !"},
  };
  for (const Row& r : rows) {
    ui.boxes.clear();
    ui.lines.clear();
    EXPECT_EQ(compile(r.source), Words{});
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].text, r.box);
    if (r.line) {
      EXPECT_EQ(ui.lineTexts(), std::vector<std::string>{r.line});
    }
  }
  // Ground group 3 with a position that cannot be grounded: 28 (device pin 18) can, 29 cannot
  ASSERT_TRUE(kernel.placePins(*PinPlacement::parse("28;g3=18,19;v0=1")));
  ui.boxes.clear();
  ui.lines.clear();
  EXPECT_EQ(compile({108, 0x01, 104, 7}), (Words{124, 7}));
  EXPECT_EQ(ui.lineTexts(), std::vector<std::string>{"Pin (30)d couldn't be set ground!"});
  EXPECT_EQ(ui.lines[0].level, 2);
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_EQ(ui.boxes[0].text, "Illegal ground pin found !");
  // An empty group 3 grounds nothing but still emits the instruction
  ASSERT_TRUE(kernel.placePins(*PinPlacement::parse("28;g3=")));
  EXPECT_EQ(compile({108, 0x01}), (Words{144, 0x1E, 0x21, 0}));
}

TEST_F(CompilerTest, UnknownOpcodeIsSkippedWithAWarning) {
  EXPECT_EQ(compile({153, 52}), Words{61});
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_EQ(ui.boxes[0].text, "Unknow command reached ! (153)");
}

TEST_F(CompilerTest, StructuredControlFlow) {
  struct Row {
    const char* name;
    Bytes source;
    Words words;
  } rows[] = {
      {"IF ELSE END IF",
       {40, 1, 2, 3, 104, 0x11, 42, 104, 0x22, 43, 52},
       {81, 1, 0, 2, 3, 0, 5, 124, 0x11, 83, 3, 124, 0x22, 61}},
      {"IF with an immediate",
       {41, 1, 0, 0x34, 0x12, 0, 0, 104, 1, 43},
       {82, 1, 0, 0, 0x1234, 0, 3, 124, 1}},
      {"BREAK inside IF inside WHILE, CONTINUE",
       {44, 1, 2, 3, 41, 4, 0, 0, 0, 0, 0, 50, 43, 80, 1, 51, 46, 52},
       {81, 1, 0, 2, 3, 0, 16, 82, 4, 0, 0, 0, 0, 3, 83, 7, 140, 1, 83, neg(-19), 83, neg(-21), 61}},
      {"DO UNTIL with BREAK and CONTINUE",
       {47, 104, 1, 41, 2, 0, 0, 0, 0, 0, 50, 43, 51, 49, 3, 0, 5, 0, 0, 0, 52},
       {124, 1, 82, 2, 0, 0, 0, 0, 3, 83, 10, 83, 1, 82, 3, 0, 0, 5, 0, neg(-19), 61}},
      {"nested WHILE keeps each loop's BREAK",
       {44, 1, 2, 3, 44, 4, 2, 5, 50, 46, 50, 46},
       {81, 1, 0, 2, 3, 0, 16, 81, 4, 0, 2, 5, 0, 5, 83, 3, 83, neg(-10), 83, 3, 83, neg(-21)}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(compile(r.source), r.words);
  }
}

TEST_F(CompilerTest, CompiledLoopsRunInTheKernel) {
  // cell 1 counts to the limit in cell 3; each pass sends C11, the pass where
  // cell 1 reaches 2 breaks out before its command
  kernel.setCellU32(3, 4);
  const Bytes source = {44, 1, 2, 3,                 // WHILE B1 < B3
                        80, 1,                       //   INC B1
                        41, 1, 0, 2, 0, 0, 0,        //   IF B1 == 2
                        50,                          //     BREAK
                        43,                          //   END IF
                        104, 0x11,                   //   CMD 0x11
                        46,                          // END WHILE
                        47, 104, 0x22, 80, 1,       // DO CMD 0x22; INC B1
                        49, 1, 5, 5, 0, 0, 0,        // UNTIL B1 >= 5
                        52};
  ASSERT_TRUE(kernel.installFunction(3, source, 0));
  EXPECT_EQ(kernel.callFunction(3), 1);
  EXPECT_EQ(driver.trace(), "C11 C22 C22 C22");
  EXPECT_EQ(kernel.cellU32(1), 5u);
}

TEST_F(CompilerTest, BadCodeIsRejectedWithItsOffset) {
  struct Row {
    const char* name;
    Bytes source;
    const char* reason;
    int offset;
  } rows[] = {
      {"ELSE without IF", {104, 1, 42}, "ELSE without an open IF", 2},
      {"END IF without IF", {43}, "END IF without an open IF", 0},
      {"END WHILE without WHILE", {46}, "END WHILE without an open WHILE", 0},
      {"UNTIL without DO", {48, 1, 2, 3}, "UNTIL without an open DO", 0},
      {"END IF closing a loop", {44, 1, 2, 3, 43}, "END IF closes an open loop", 4},
      {"END WHILE closing an IF", {44, 1, 2, 3, 40, 1, 2, 3, 46}, "END WHILE closes an open IF or DO", 8},
      {"blocks open at the end", {40, 1, 2, 3}, "blocks left open at the end of the code", 4},
      {"BREAK outside a loop", {50}, "blocks left open", 1},
      {"operands past the end", {104, 1, 2, 1}, "operands run past the end of the code", 2},
      {"4-byte operand past the end", {5, 1, 2}, "operands run past the end of the code", 0},
      {"inline bytes past the end", {81, 1, 0, 4, 1, 2}, "operands run past the end of the code", 0},
      {"pin variable beyond the table", {21, 0, 8}, "pin variable beyond the pin table", 0},
      {"pin group beyond the table", {23, 0, 4}, "pin group beyond its table", 0},
      {"parameter beyond the table", {1, 8}, "parameter number beyond its table", 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const CompileResult c = compileWaveCode(kernel, r.source);
    EXPECT_FALSE(c.ok);
    EXPECT_NE(c.error.find(r.reason), std::string::npos) << c.error;
    EXPECT_EQ(c.errorOffset, r.offset);
  }
  Bytes deep(31, 47);
  EXPECT_EQ(compileWaveCode(kernel, deep).error, "more than 30 open entries");
  Bytes deep30(30, 47);
  for (int i = 0; i < 30; ++i) deep30.insert(deep30.end(), {48, 1, 0, 1});
  EXPECT_TRUE(compileWaveCode(kernel, deep30).ok);
  Bytes longCode;
  for (int i = 0; i < 8193; ++i) longCode.insert(longCode.end(), {104, 1});
  EXPECT_EQ(compileWaveCode(kernel, longCode).error, "output over 16384 words");
  longCode.resize(2 * 8192);
  EXPECT_TRUE(compileWaveCode(kernel, longCode).ok);

  // installing such code leaves the function out and names it in the log
  EXPECT_FALSE(kernel.installFunction(3, Bytes{104, 1, 42}, 0));
  EXPECT_TRUE(ui.logged("Function 3, offset 2: ELSE without an open IF"));
  EXPECT_FALSE(kernel.function(3)->installed);
  EXPECT_EQ(kernel.callFunction(3), 0);
}

TEST_F(CompilerTest, InstalledKernelCodeCarriesItsCount) {
  ASSERT_TRUE(kernel.installFunction(2, Bytes{104, 1, 52}, 0));
  const auto* fn = kernel.function(2);
  EXPECT_EQ(fn->words, (Words{3, 124, 1, 61}));
  EXPECT_EQ(fn->size, 4);
  EXPECT_EQ(fn->kind, 0);
}
