/*
 * Tests the sector tables and the configuration sets. A sector table found by id expands its runs
 * into the end address of each sector, closed by a 0 entry; tables are sorted by id, and the
 * counts of a table's runs add up to its total. Lookup returns null without a box for 0 and
 * 0x5FFFFFFF and shows a box for a missing id in the table range. Selecting a configuration set
 * number fills a kConfigBlockSize-byte block in one of two layouts, read back here as
 * little-endian words.
 */
#include <gtest/gtest.h>

#include <bit>

#include "runtime/ConfigSets.h"
#include "runtime/engsect.h"
#include "tests/support/ScriptedUi.h"

namespace {

std::uint32_t at32(const std::array<std::uint8_t, kConfigBlockSize>& b, std::size_t o) {
  // The top byte is widened before its shift by 24 so the value cannot overflow a signed int.
  return b[o] | b[o + 1] << 8 | b[o + 2] << 16 | static_cast<std::uint32_t>(b[o + 3]) << 24;
}

}  // namespace

TEST(SectorTables, ExpandToSectorEnds) {
  const TSectorTable* t = findSectorTable(0x60000001);
  ASSERT_NE(t, nullptr);
  // Each entry is where a sector ends, so neighbouring entries give the sector sizes: 0x4000 to
  // 0x6000 is a sector of 0x2000.
  EXPECT_EQ(expandSectorTable(*t), (std::vector<std::uint32_t>{0x4000, 0x6000, 0x8000, 0x20000, 0x40000, 0}));
  const TSectorTable* r = findSectorTable(0x60000002);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(expandSectorTable(*r), (std::vector<std::uint32_t>{0x20000, 0x38000, 0x3A000, 0x3C000, 0x40000, 0}));
  const TSectorTable* big = findSectorTable(0x60000165);
  ASSERT_NE(big, nullptr);
  auto ends = expandSectorTable(*big);
  // 515 entries are 514 sector ends plus the closing 0.
  ASSERT_EQ(ends.size(), 515u);
  EXPECT_EQ(ends[511], 0x2000000u);
  EXPECT_EQ(ends[513], 0x2000800u);
}

TEST(SectorTables, EveryTableIsConsistentAndSorted) {
  std::uint32_t previous = kFirstSectorTableId;
  for (const auto& t : sectorTables()) {
    // Ids must rise strictly, starting above kFirstSectorTableId.
    EXPECT_GT(t.id, previous);
    previous = t.id;
    std::uint32_t sum = 0;
    for (const auto& run : t.runs) sum += run.count;
    EXPECT_EQ(sum, t.total) << std::hex << t.id;
  }
}

TEST(SectorTables, LookupReportsOnlyUnknownIds) {
  testsupport::ScriptedUi ui;
  EXPECT_EQ(lookupSectorTable(0), nullptr);
  EXPECT_EQ(lookupSectorTable(0x5FFFFFFF), nullptr);
  EXPECT_TRUE(ui.boxes.empty());
  EXPECT_NE(lookupSectorTable(0x60000001), nullptr);
  // Only an id that is missing from the tables brings up the box.
  EXPECT_EQ(lookupSectorTable(0x60000166), nullptr);
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_EQ(ui.boxes[0].text, "Sector item 60000166h not found ! Check engsect & h");
}

TEST(ConfigurationSets, ZeroSelectsNothing) {
  testsupport::ScriptedUi ui;
  // Set 0 means no set: no block, no header and no box.
  auto s = selectConfigurationSet(0);
  EXPECT_FALSE(s.present);
  EXPECT_EQ(s.block, nullptr);
  EXPECT_TRUE(ui.boxes.empty());
}

TEST(ConfigurationSets, UnknownSetIsReported) {
  testsupport::ScriptedUi ui;
  // 9999 and 20005 are both unknown; each gives an empty result and its own box.
  for (std::uint16_t n : {std::uint16_t{9999}, std::uint16_t{20005}}) {
    auto s = selectConfigurationSet(n);
    EXPECT_FALSE(s.present);
    EXPECT_EQ(s.block, nullptr);
    EXPECT_EQ(s.header[0], nullptr);
  }
  ASSERT_EQ(ui.boxes.size(), 2u);
  EXPECT_EQ(ui.boxes[0].text, "The mapped set of configulation not found !");
}

TEST(ConfigurationSets, FirstKindFillsDefaultsAt8) {
  const TConfigSet1* set = findConfigSet1(1);
  ASSERT_NE(set, nullptr);
  auto s = selectConfigurationSet(1);
  ASSERT_TRUE(s.present);
  EXPECT_EQ(s.kind, 1);
  EXPECT_EQ(s.header[0], set->options);
  EXPECT_EQ(s.header[1], nullptr);
  ASSERT_NE(s.block, nullptr);
  // The first kind leaves words 0 and 4 zero, puts the defaults from offset 8 one word each, and
  // ends them with a zero word.
  EXPECT_EQ(at32(*s.block, 0), 0u);
  EXPECT_EQ(at32(*s.block, 4), 0u);
  for (std::size_t i = 0; i < set->defaults.size(); ++i) EXPECT_EQ(at32(*s.block, 8 + 4 * i), set->defaults[i]);
  EXPECT_EQ(at32(*s.block, 8 + 4 * set->defaults.size()), 0u);
}

TEST(ConfigurationSets, SecondKindFillsEveryArea) {
  const TConfigSet2* set = findConfigSet2(10001);
  ASSERT_NE(set, nullptr);
  // The second kind holds one mask value for each bit set in its mask.
  EXPECT_EQ(set->maskValues.size(), static_cast<std::size_t>(std::popcount(set->mask)));
  auto s = selectConfigurationSet(10001);
  ASSERT_TRUE(s.present);
  EXPECT_EQ(s.kind, 2);
  EXPECT_EQ(s.header[2], set->third);
  const auto& b = *s.block;
  // Layout of the second kind: value at 0, mask at 4, table1 from 8, table2 from 136, mask values
  // from 264, then 16-bit entries from 392.
  EXPECT_EQ(at32(b, 0), set->value);
  EXPECT_EQ(at32(b, 4), set->mask);
  EXPECT_EQ(at32(b, 8), set->table1[0]);
  EXPECT_EQ(at32(b, 136), set->table2[0]);
  EXPECT_EQ(at32(b, 264 + 8), set->maskValues[2]);
  EXPECT_EQ(b[392] | b[393] << 8, set->table16[0]);
  EXPECT_EQ(b[394] | b[395] << 8, set->table16[1]);
}
