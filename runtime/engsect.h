#pragma once
// The compiled-in sector tables, named by the 32-bit sector table ids of a
// device record (ids from 0x60000000 on; a smaller id means no table).
#include <cstdint>
#include <span>
#include <vector>

inline constexpr std::uint32_t kFirstSectorTableId = 0x60000000;

struct TSectorRun {
  std::uint32_t count;
  std::uint32_t size;  // bytes
};

struct TSectorTable {
  std::uint32_t id;
  std::uint32_t total;  // number of sectors (low 16 bits count)
  std::span<const TSectorRun> runs;
  int sectorCount() const { return static_cast<int>(total & 0xFFFF); }
};

// Every registered table, in id order.
std::span<const TSectorTable> sectorTables();

// The table with `id`, or null (no message).
const TSectorTable* findSectorTable(std::uint32_t id);

// What a group does for a device's sector table id: null without a message
// for ids below 0x60000000; an unknown id is reported as
// "Sector item %xh not found ! Check engsect & h" and gives null.
const TSectorTable* lookupSectorTable(std::uint32_t id);

// The end address (exclusive) of every sector, then a terminating 0.
std::vector<std::uint32_t> expandSectorTable(const TSectorTable& table);
