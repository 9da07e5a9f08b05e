/*
 * Checks pure conversion helpers: voltage to DAC code per channel, the float round trip used by
 * set DAC, and parameter values computed from 12-byte stored descriptors. It also checks DAC
 * connection and ground codes, and the placing of a parsed pin code into a kernel's pin table and
 * socket masks. Several cases spell out the integer arithmetic that yields their expected value.
 */
#include <gtest/gtest.h>

#include "runtime/PinPlacement.h"
#include "runtime/PinTables.h"
#include "runtime/TKernel.h"
#include "runtime/TParamDesc.h"
#include "tests/support/ScriptedUi.h"

TEST(DacCode, CalibrationRows) {
  // Codes interpolate between calibration rows in integer division, so 525 on channel 0 is 157 +
  // (250 + 18) / 36 = 164. Channel 0 reaches 255 by 1750 and channel 1 by 1550.
  struct Case {
    int voltage, channel, code;
  } cases[] = {
      {0, 0, 51},       {0, 2, 64},        {500, 0, 157},  {525, 0, 164},  // 157 + (250 + 18) / 36
      {49, 0, 51 + (490 + 18) / 37},       {50, 0, 65},    {329, 0, 105 + (290 + 18) / 36},
      {330, 0, 105 + (300 + 18) / 36},     {1750, 0, 255}, {1800, 0, 255}, {300, 1, 70},
      {310, 3, 70 + (100 + 31) / 63},      {1499, 1, 244 + (490 + 36) / 72}, {1550, 1, 255},
      {5000, 1, 255},
  };
  for (const Case& c : cases) EXPECT_EQ(dacCodeFor(c.voltage, c.channel), c.code) << c.voltage << " ch " << c.channel;
}

TEST(DacCode, SetDacVoltageGoesThroughSinglePrecision) {
  // 330 comes back as 329 after the single-precision round trip, while 500 and 0 stay as they are.
  EXPECT_EQ(voltageThroughFloat(330), 329);
  EXPECT_EQ(voltageThroughFloat(500), 500);
  EXPECT_EQ(voltageThroughFloat(0), 0);
}

TEST(ParameterValue, EachKind) {
  struct Case {
    // In voltage rows, bytes 8–9 hold the voltage low byte first and byte 11 a signed offset. In
    // time rows, byte 8 scales the value in bytes 10–11: unit 0 by 1, unit 1 by 100, unit 2 by
    // 100000, so 3 in unit 2 is 300000. Count rows take bytes 8–10, and byte 4 set turns a zero
    // count into 1.
    std::uint8_t stored[12];
    std::uint32_t value;
  } cases[] = {
      // voltage 5.00 V on channel 0 plus offset 2
      {{0, 0, 1, 0, 0, 0, 0, 0, 0xF4, 0x01, 0, 2}, 159},
      // offset −3 after the 255 limit: 1800 on channel 0 gives 252
      {{0, 0, 1, 0, 0, 0, 0, 0, 0x08, 0x07, 0, 0xFD}, 252},
      // time value 0 with unit 1 counts as 1 × 100
      {{1, 0, 2, 0, 0, 0, 0, 0, 1, 0, 0, 0}, 100},
      {{1, 0, 2, 0, 0, 0, 0, 0, 2, 0, 3, 0}, 300000},
      {{1, 0, 2, 0, 0, 0, 0, 0, 0, 0, 7, 0}, 7},
      // count 0 becomes 1 only under a guard
      {{2, 0, 3, 0, 1, 0, 0, 0, 0, 0, 0, 0}, 1},
      {{2, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0},
      {{2, 0, 3, 0, 0, 0, 0, 0, 0x34, 0x12, 0x01, 0}, 0x11234},
  };
  for (const Case& c : cases) {
    TParamDesc d = TParamDesc::fromStored(std::span<const std::uint8_t, 12>(c.stored));
    EXPECT_EQ(computeParameterValue(d), c.value);
    EXPECT_EQ(d.value, c.value);
    std::uint8_t back[12];
    // Writing the descriptor back and reading it again must give the same value.
    d.toStored(back);
    TParamDesc again = TParamDesc::fromStored(std::span<const std::uint8_t, 12>(back));
    EXPECT_EQ(computeParameterValue(again), c.value);
  }
}

TEST(PinTables, ConnectionAndGroundCodes) {
  EXPECT_EQ(dacConnectionCode(0, 11), 0x02);
  EXPECT_EQ(dacConnectionCode(3, 47), 0x44);
  EXPECT_EQ(dacConnectionCode(1, 11), 0);
  EXPECT_EQ(dacConnectionCode(4, 11), 0);
  EXPECT_EQ(groundCode(17), 8);
  EXPECT_EQ(groundCode(35), 11);
  EXPECT_EQ(groundCode(0), 255);
}

TEST(PlacePins, TwentyEightPinDeviceSitsCentred) {
  TKernel k(0, 0, 4, 4, 0);
  const auto placement = PinPlacement::parse("28;g0=13;g1=27;g2=0,1;v0=19,1=21,3=27");
  ASSERT_TRUE(placement);
  ASSERT_TRUE(k.placePins(*placement));
  // The 28-pin device is offset by 10 positions, so variable pins 19, 21 and 27 land at 29, 31 and
  // 37 and group 2's pin 1 lands at 11.
  EXPECT_EQ(k.pinTable()[0], 29);
  EXPECT_EQ(k.pinTable()[1], 31);
  EXPECT_EQ(k.pinTable()[3], 37);
  const auto& m = k.socketMasks();
  EXPECT_EQ(m.contactPin, 20);
  // positions 0-9 and 38-47 unused; 23 (device pin 13) is ground; 37, 10, 11 power
  EXPECT_EQ(m.powerLow, 0x3FFu | (1u << 10) | (1u << 11));
  // Masks are 24 bits wide, low for positions 0–23 and high for 24–47: powerHigh 0xFFC000 covers
  // 38–47, and its bit 13 is position 37.
  EXPECT_EQ(m.powerHigh, 0xFFC000u | (1u << 13));
  EXPECT_EQ(m.groundLow, 1u << 23);
  EXPECT_EQ(m.groundHigh, 0u);
  ASSERT_EQ(k.pinGroup(2).size(), 2u);
  EXPECT_EQ(k.pinGroup(2)[1], 11);
  const auto bytes = m.insertionBytes();
  EXPECT_EQ(bytes[2], 0x80);   // ground-low bit 23
  EXPECT_EQ(bytes[6], 0xFF);   // power-low, first byte
  EXPECT_EQ(bytes[12], 20);    // contact pin
}

TEST(PlacePins, RejectsPinCodesThatDoNotFit) {
  testsupport::ScriptedUi ui;
  TKernel k(0, 0, 2, 2, 0);
  // With both pin table sizes at 2, v2 and g2 are out of range, and pin 40 does not exist on an
  // 8-pin device; each failure logs one line.
  EXPECT_FALSE(k.placePins(*PinPlacement::parse("28;v2=0")));
  EXPECT_FALSE(k.placePins(*PinPlacement::parse("28;g2=0")));
  EXPECT_FALSE(k.placePins(*PinPlacement::parse("8;v0=40")));
  EXPECT_EQ(ui.lines.size(), 3u);
  std::string error;
  // parse rejects 49 pins and an unknown item, naming the item in the error text.
  EXPECT_FALSE(PinPlacement::parse("49", &error));
  EXPECT_FALSE(PinPlacement::parse("28;q1", &error));
  EXPECT_NE(error.find("q1"), std::string::npos);
}
