/*
 * Exercises TBuffer, a byte store split into fixed blocks. Blocks are allocated only when they
 * must hold a non-blank byte, and unwritten bytes read as 0xFF. The tests cover copies cut at the
 * size, resizing, 32-bit sums over a range or over the active selection, and forward and backward
 * pattern search with its position rules. They also cover the move, fill and swap range tools,
 * each of which takes its ends in either order.
 */
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "buffer/TBuffer.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes read(const TBuffer& b, int offset, int count) {
  // The 0xEE prefill would show in the result if CopyOut reported more bytes than it wrote. The
  // vector is then cut to the count it returns.
  Bytes out(static_cast<std::size_t>(count), 0xEE);
  out.resize(static_cast<std::size_t>(b.CopyOut(out.data(), offset, count)));
  return out;
}

// A 1 KiB-block buffer holding 0, 1, 2, … so misplaced bytes are visible.
TBuffer counting(int size) {
  // The second argument 1 gives 1 KiB blocks, so offsets 1023 and 1024 lie in different blocks.
  TBuffer b(size, 1);
  Bytes data(static_cast<std::size_t>(size));
  std::iota(data.begin(), data.end(), 0);
  b.CopyIn(data, 0);
  return b;
}

}  // namespace

TEST(TBuffer, StartsBlankAndUnmodifiedWithTheSpareBlock) {
  TBuffer b(0x40000, 8);
  EXPECT_EQ(b.Size(), 0x40000);
  // With 8 KiB blocks, 0x40000 bytes need 32 blocks, plus one spare for 33.
  EXPECT_EQ(b.BlockCount(), 0x40000 / 8192 + 1);
  EXPECT_FALSE(b.Modified());
  // Every byte reads blank, so the sum is the size times 0xFF.
  EXPECT_EQ(b.Checksum(), 0x40000u * 0xFF);
  EXPECT_EQ(b.ByteAt(0x3FFFF), 0xFF);
}

TEST(TBuffer, CopyInAndOutCrossBlocksAndCutAtTheEnd) {
  TBuffer b(3000, 1);
  Bytes data(2500);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7);
  // 2500 bytes placed at 1000 in a 3000-byte buffer are cut to the 2000 that fit.
  EXPECT_EQ(b.CopyIn(data, 1000), 2000);  // cut at size
  EXPECT_TRUE(b.Modified());
  EXPECT_EQ(read(b, 1000, 2000), Bytes(data.begin(), data.begin() + 2000));
  EXPECT_EQ(read(b, 999, 2), (Bytes{0xFF, data[0]}));
  // A start at the size or below zero copies nothing.
  EXPECT_EQ(b.CopyOut(data.data(), 3000, 5), 0);
  EXPECT_EQ(b.CopyOut(data.data(), -1, 5), 0);
}

TEST(TBuffer, CopyInAtTheEndStoresNothingYetMarksModified) {
  TBuffer b(16, 1);
  const std::uint8_t x = 1;
  // An offset equal to the size stores nothing but still sets Modified. One past the size does
  // not.
  EXPECT_EQ(b.CopyIn(&x, 16, 1), 0);
  EXPECT_TRUE(b.Modified());
  TBuffer c(16, 1);
  EXPECT_EQ(c.CopyIn(&x, 17, 1), 0);
  EXPECT_FALSE(c.Modified());
}

TEST(TBuffer, ShrinkThenGrowBringsBackTheOldBytes) {
  TBuffer b = counting(3000);
  b.Resize(100);
  // A start at the new size copies nothing, so the null destination is never written.
  EXPECT_EQ(b.CopyOut(nullptr, 100, 1), 0);
  b.Resize(3000);
  // Growing back to 3000 shows the bytes that were cut off before.
  EXPECT_EQ(b.ByteAt(2999), static_cast<std::uint8_t>(2999));
  b.Resize(10000);
  // 10000 bytes in 1 KiB blocks need 9 blocks, plus the spare for 10.
  EXPECT_EQ(b.BlockCount(), 10000 / 1024 + 1);
  // The bytes past the old end of 3000 read blank.
  EXPECT_EQ(read(b, 2998, 4), (Bytes{static_cast<std::uint8_t>(2998), static_cast<std::uint8_t>(2999), 0xFF, 0xFF}));
}

TEST(TBuffer, GigabyteBufferCostsOnlyWhatIsWritten) {
  TBuffer b(kMaxBufferSize, 8);
  EXPECT_EQ(b.AllocatedBytes(), 0u);
  const Bytes bytes{1, 2, 3};
  // Three bytes at size - 2 are cut to 1 and 2. They land in the last 8 KiB block, the only one
  // allocated.
  b.CopyIn(bytes, kMaxBufferSize - 2);
  EXPECT_EQ(b.AllocatedBytes(), 8192u);
  EXPECT_EQ(b.ByteAt(kMaxBufferSize - 1), 2);
  // The last four bytes are 0xFF, 0xFF, 1 and 2.
  EXPECT_EQ(b.SumRange(kMaxBufferSize - 4, kMaxBufferSize - 1), 0xFFu * 2 + 1 + 2);
  TBuffer::FillRequest blank{0, kMaxBufferSize - 1, 0xFF};
  b.FillRange(blank);
  // A fill with 0xFF over whole blocks releases their memory.
  EXPECT_EQ(b.AllocatedBytes(), 0u);  // a block filled blank whole needs no memory
  EXPECT_EQ(b.ByteAt(kMaxBufferSize - 1), 0xFF);
}

TEST(TBuffer, WritingBlankBytesIntoUnwrittenBlocksCostsNoMemory) {
  TBuffer b(kMaxBufferSize, 8);
  const Bytes blank(0x4000 + 3, 0xFF);
  // Only 0xFF bytes are written, so no block is allocated, even though the writes span 64 MiB.
  for (int at = 5; at < 64 * 1024 * 1024; at += 0x4000) b.CopyIn(blank, at);
  EXPECT_EQ(b.AllocatedBytes(), 0u);
  EXPECT_EQ(b.ByteAt(100), 0xFF);
  // A written block takes blank bytes as any other.
  b.CopyIn(Bytes{0x12}, 0x10000);
  // The block at 0x10000 was allocated by the 0x12 byte. Blank bytes overwrite it like any others,
  // and it stays allocated.
  b.CopyIn(Bytes(4, 0xFF), 0x10000);
  EXPECT_EQ(b.ByteAt(0x10000), 0xFF);
  EXPECT_EQ(b.AllocatedBytes(), 8192u);
  // One byte that is not blank allocates its block.
  Bytes mixed(0x3000, 0xFF);
  mixed[0x2FFF] = 0;
  // The 0x3000 bytes span the blocks at 0x100000 and 0x102000. Only the second holds the zero
  // byte, so it alone is allocated.
  b.CopyIn(mixed, 0x100000);
  EXPECT_EQ(b.ByteAt(0x100000 + 0x2FFF), 0);
  EXPECT_EQ(b.AllocatedBytes(), 2 * 8192u);
}

TEST(TBuffer, SumSelectionHonoursTheActiveRangeCutToTheBuffer) {
  TBuffer b = counting(256);  // bytes 0..255
  BufferRange range{10, 1000, 2};
  b.range = &range;
  // Flag 2 without flag 1 leaves the range inactive, so the whole buffer is summed: 0 to 255 is
  // 32640.
  EXPECT_EQ(b.SumSelection(), 255u * 256 / 2);  // inactive: whole buffer
  range.flags = 3;
  // The active range 10 to 1000 is cut at the last byte, 255: 246 bytes from 10 to 255.
  EXPECT_EQ(b.SumSelection(), (10u + 255) * 246 / 2);
  EXPECT_EQ(b.Checksum(), (10u + 255) * 246 / 2);
  // The ends are taken in either order: 5 to 3 sums 3, 4 and 5.
  EXPECT_EQ(b.SumRange(5, 3), 3u + 4 + 5);  // either order
}

TEST(TBuffer, SumWrapsModulo32Bits) {
  TBuffer b(kMaxBufferSize, 8);  // 2^30 × 0xFF overflows 32 bits
  // The sum is kept modulo 2^32.
  EXPECT_EQ(b.SumSelection(), static_cast<std::uint32_t>(0x40000000ull * 0xFF));
}

TEST(TBuffer, SearchForward) {
  struct Case {
    const char* name;
    Bytes content;
    int at;  // where content is placed
    Bytes pattern;
    int start;
    bool found;
    int position;
  };
  // In the first case the match starts at 1, not at the failed try at 0, and ends at 3, giving 4.
  // A match ending on the last byte, 2047, leaves the position at the size, 2048.
  const Case cases[] = {
      {"partial match does not hide the next", {0x41, 0x41, 0x41, 0x42}, 0, {0x41, 0x41, 0x42}, 0, true, 4},
      {"straddles a block boundary", {0x12, 0x34, 0x56}, 1023, {0x12, 0x34, 0x56}, 0, true, 1026},
      {"starts at position", {0x77}, 50, {0x77}, 50, true, 51},
      {"before position is not found", {0x77}, 50, {0x77}, 51, false, 0},
      {"match ending on the last byte", {0x5A, 0xA5}, 2046, {0x5A, 0xA5}, 2000, true, 2048},
  };
  for (const Case& c : cases) {
    TBuffer b(2048, 1);
    // All zeros, so the blank 0xFF bytes cannot take part in a match.
    TBuffer::FillRequest zero{0, 2047, 0};
    b.FillRange(zero);
    b.CopyIn(c.content, c.at);
    // Forward, the request's position starts the search and ends up one past the match's last
    // byte.
    TBuffer::SearchRequest r{true, c.start, c.pattern};
    EXPECT_EQ(b.Search(r), c.found) << c.name;
    if (c.found) {
      EXPECT_EQ(r.position, c.position) << c.name;
    }
  }
}

TEST(TBuffer, SearchBackwardComparesTheLastPatternByteAtPosition) {
  TBuffer b(4096, 1);
  TBuffer::FillRequest zero{0, 4095, 0};
  b.FillRange(zero);
  const Bytes mark{0xC0, 0xDE};
  b.CopyIn(mark, 0);
  b.CopyIn(mark, 1023);  // straddles blocks 0 and 1
  b.CopyIn(mark, 3000);

  // Backward, a match counts only if its last byte lies at or below the position. On success the
  // position moves to one before the match's first byte.
  TBuffer::SearchRequest r{false, 4095, mark};
  ASSERT_TRUE(b.Search(r));
  // The match at 3000 gives 2999, from which the search continues downward.
  EXPECT_EQ(r.position, 2999);
  ASSERT_TRUE(b.Search(r));
  EXPECT_EQ(r.position, 1022);
  ASSERT_TRUE(b.Search(r));
  // The match at 0 leaves the position at -1, and a further search finds nothing.
  EXPECT_EQ(r.position, -1);  // offset 0 was examined
  EXPECT_FALSE(b.Search(r));

  // The match at 3000 needs DE at 3001, above the start, so the next match down, at 1023, is
  // found.
  TBuffer::SearchRequest partial{false, 3000, mark};  // only C0 lies at or below 3000
  ASSERT_TRUE(b.Search(partial));
  EXPECT_EQ(partial.position, 1022);
}

TEST(TBuffer, SearchNeverLooksPastTheSize) {
  TBuffer b(2048, 1);
  const Bytes mark{0xAB, 0xCD};
  b.CopyIn(mark, 2046);
  // After shrinking to 2047 bytes, offset 2046 is the last byte, and the CD at 2047 is outside.
  b.Resize(2047);  // the CD byte is now outside
  TBuffer::SearchRequest fwd{true, 0, mark};
  EXPECT_FALSE(b.Search(fwd));
  TBuffer::SearchRequest back{false, 5000, Bytes{0xAB}};
  // A start past the size is held at the last byte, and the AB there is found.
  ASSERT_TRUE(b.Search(back));
  EXPECT_EQ(back.position, 2045);
}

TEST(TBuffer, MoveRangeOverlapsAndCutsAtTheEnd) {
  TBuffer b = counting(12);
  // The fields are first, last and destination, with the ends in either order. The move copies 0
  // to 9 to offset 5, cut at the size 12, so only 0 to 6 arrive.
  TBuffer::MoveRequest up{9, 0, 5};
  b.MoveRange(up);
  // The ends come back ordered.
  EXPECT_EQ(up.first, 0);
  EXPECT_EQ(up.last, 9);
  EXPECT_EQ(read(b, 0, 12), (Bytes{0, 1, 2, 3, 4, 0, 1, 2, 3, 4, 5, 6}));

  TBuffer c = counting(3000);  // overlapping move down across blocks
  TBuffer::MoveRequest down{1000, 2999, 10};
  c.MoveRange(down);
  // The 2000 bytes from 1000 to 2999 move down to 10, overlapping their old place and crossing
  // blocks.
  for (int i = 10; i < 2010; ++i) ASSERT_EQ(c.ByteAt(i), static_cast<std::uint8_t>(i + 990)) << i;
  TBuffer d = counting(3000);  // overlapping move up across blocks
  TBuffer::MoveRequest up2{0, 1999, 900};
  d.MoveRange(up2);
  // Moving up over the source, every byte still arrives as it was before the move.
  for (int i = 900; i < 2900; ++i) ASSERT_EQ(d.ByteAt(i), static_cast<std::uint8_t>(i - 900)) << i;
}

TEST(TBuffer, FillRangeInEitherOrderCutAtTheSize) {
  TBuffer b(3000, 1);
  TBuffer::FillRequest f{2999, 500, 0x5A};
  b.FillRange(f);
  // The reversed ends come back ordered, with 500 as the first.
  EXPECT_EQ(f.first, 500);
  EXPECT_EQ(b.ByteAt(499), 0xFF);
  EXPECT_EQ(b.ByteAt(500), 0x5A);
  EXPECT_EQ(b.ByteAt(2999), 0x5A);
  EXPECT_EQ(b.SumRange(0, 2999), 500u * 0xFF + 2500u * 0x5A);
}

TEST(TBuffer, SwapRangeReversesWholeGroupsAndKeepsATrailingPart) {
  struct Case {
    int first, last, group;
    Bytes expect;
  };
  const Case cases[] = {
      {0, 7, 2, {1, 0, 3, 2, 5, 4, 7, 6, 8, 9}},
      {0, 9, 4, {3, 2, 1, 0, 7, 6, 5, 4, 8, 9}},  // 8 and 9 are a partial group: kept
      {9, 1, 3, {0, 3, 2, 1, 6, 5, 4, 9, 8, 7}},
      {0, 9, 1, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
      {5, 50, 2, {0, 1, 2, 3, 4, 6, 5, 8, 7, 9}},  // cut at the size
  };
  for (const Case& c : cases) {
    TBuffer b = counting(10);
    TBuffer::SwapRequest s{c.first, c.last, c.group};
    b.SwapRange(s);
    EXPECT_EQ(read(b, 0, 10), c.expect) << c.first << ".." << c.last << " by " << c.group;
  }
  TBuffer big = counting(4096);  // groups that straddle blocks
  // 4094 bytes in groups of 3 make 1364 whole groups, from 1 to 4092. 4093 and 4094 are a partial
  // group and are kept, and 4095 is outside the range.
  TBuffer::SwapRequest s{1, 4094, 3};
  big.SwapRange(s);
  // The group at 1021 to 1023 holds counting values 0xFD to 0xFF, reversed.
  EXPECT_EQ(read(big, 1021, 3), (Bytes{0xFF, 0xFE, 0xFD}));  // 1021..1023
  EXPECT_EQ(read(big, 1024, 3), (Bytes{0x02, 0x01, 0x00}));  // 1024..1026
  EXPECT_EQ(read(big, 4093, 3), (Bytes{0xFD, 0xFE, 0xFF}));  // 4093..4095: trailing part kept
}

// Never-written blocks read as 0xFF to the search as to CopyOut, inside a
// block and across into one.
TEST(TBuffer, SearchSeesNeverWrittenBlocksAsBlank) {
  TBuffer b(0x1000, 1);
  // Only block 0 is allocated. Block 1, from 0x400, is never written.
  b.CopyIn(Bytes{0xAB, 0xCD}, 0x3FE);  // block 1 stays unallocated
  TBuffer::SearchRequest across{true, 0, Bytes{0xAB, 0xCD, 0xFF, 0xFF}};
  ASSERT_TRUE(b.Search(across));
  // The match runs 0x3FE to 0x401 into the unallocated block, so the position is 0x402.
  EXPECT_EQ(across.position, 0x402);
  TBuffer::SearchRequest blank{true, 0x3FF, Bytes{0xFF, 0xFF, 0xFF}};
  ASSERT_TRUE(b.Search(blank));
  // From 0x3FF, the byte there is CD, so the first three blanks are 0x400 to 0x402.
  EXPECT_EQ(blank.position, 0x403);
  TBuffer::SearchRequest back{false, 0xFFF, Bytes{0xCD, 0xFF}};
  ASSERT_TRUE(b.Search(back));
  // Going down, the first CD FF pair is at 0x3FF and 0x400, one byte in each block. The position
  // becomes 0x3FE, one before it.
  EXPECT_EQ(back.position, 0x3FE);
  TBuffer::SearchRequest none{true, 0, Bytes{0xCD, 0xAB}};
  EXPECT_FALSE(b.Search(none));
}
