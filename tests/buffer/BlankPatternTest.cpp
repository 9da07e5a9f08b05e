/*
 * Checks how a clear choice, a data width in bits and a polarity turn into the byte pattern, and
 * how ClearBuffer repeats that pattern over only the requested number of bytes at the buffer's
 * start. The width masks the top byte of the pattern to the bits left over, low byte first. With
 * Blank, the polarity picks ones or zeros. Ones and Zeros ignore the polarity, and Disable gives
 * no pattern.
 */
#include <gtest/gtest.h>

#include "buffer/BlankPattern.h"
#include "buffer/TBuffer.h"

using Bytes = std::vector<std::uint8_t>;

TEST(BlankPattern, WidthAndPolarity) {
  struct Case {
    ClearChoice choice;
    int bits;
    bool ones;
    Bytes pattern;
  };
  // 12 bits give one full byte and 4 bits over, so the second byte is 0x0F. 14 bits leave 6 bits,
  // so it is 0x3F. The pattern is as long as the width in whole bytes, rounded up.
  const Case cases[] = {
      {ClearChoice::Blank, 8, true, {0xFF}},
      {ClearChoice::Blank, 12, true, {0xFF, 0x0F}},
      {ClearChoice::Blank, 14, true, {0xFF, 0x3F}},
      {ClearChoice::Blank, 14, false, {0x00, 0x00}},
      {ClearChoice::Blank, 16, false, {0x00, 0x00}},
      {ClearChoice::Ones, 14, false, {0xFF, 0x3F}},
      {ClearChoice::Zeros, 16, true, {0x00, 0x00}},
      {ClearChoice::Ones, 32, true, {0xFF, 0xFF, 0xFF, 0xFF}},
      {ClearChoice::Disable, 8, true, {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ClearPattern(c.choice, c.bits, c.ones), c.pattern) << static_cast<int>(c.choice) << "/" << c.bits;
}

TEST(BlankPattern, ClearCoversTheCountOnly) {
  // 9000 bytes in 8 KiB blocks; the 0x11 fill marks every byte that the clear must not reach.
  TBuffer b(9000, 8);
  TBuffer::FillRequest f{0, 8999, 0x11};
  b.FillRange(f);
  // With the 2-byte pattern, 4096 whole copies cover offsets 0 to 8191. Offset 8192 takes only the
  // pattern's first byte, and 8193 keeps the fill.
  ClearBuffer(b, ClearChoice::Ones, 14, true, 8193);  // odd count: last copy cut
  EXPECT_EQ(b.ByteAt(0), 0xFF);
  EXPECT_EQ(b.ByteAt(1), 0x3F);
  EXPECT_EQ(b.ByteAt(8190), 0xFF);
  EXPECT_EQ(b.ByteAt(8191), 0x3F);
  EXPECT_EQ(b.ByteAt(8192), 0xFF);
  EXPECT_EQ(b.ByteAt(8193), 0x11);

  // Disable writes nothing, even with a count that spans the whole buffer.
  ClearBuffer(b, ClearChoice::Disable, 8, true, 9000);
  EXPECT_EQ(b.ByteAt(8193), 0x11);
  // Blank with zeros over all 9000 bytes leaves nothing to sum.
  ClearBuffer(b, ClearChoice::Blank, 14, false, 9000);
  EXPECT_EQ(b.SumRange(0, 8999), 0u);
}
