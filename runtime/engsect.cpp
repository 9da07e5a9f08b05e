#include "runtime/engsect.h"

#include <algorithm>

#include "platform/Messages.h"

namespace {

// Boot-block layouts of 256 KiB flash: small sectors at the bottom, and the
// same layout mirrored.
constexpr TSectorRun kBottomBoot256K[] = {{1, 0x4000}, {2, 0x2000}, {1, 0x18000}, {1, 0x20000}};
constexpr TSectorRun kTopBoot256K[] = {{1, 0x20000}, {1, 0x18000}, {2, 0x2000}, {1, 0x4000}};
// Uniform 4 KiB sectors of a 128 KiB flash (our sample SST39SF010A).
constexpr TSectorRun kUniform4K128K[] = {{32, 0x1000}};
// Uniform 4 KiB sectors of a 256 KiB flash (our sample W29C020's pages
// grouped as erase blocks by its family).
constexpr TSectorRun kUniform4K256K[] = {{64, 0x1000}};
// The eight uniform sectors of the 29F010 (16 KiB) and 29F040 (64 KiB) class.
constexpr TSectorRun kUniform16K128K[] = {{8, 0x4000}};
constexpr TSectorRun kUniform64K512K[] = {{8, 0x10000}};
// 32 MiB of 64 KiB sectors followed by two 1 KiB parameter sectors.
constexpr TSectorRun k512x64KPlus2x1K[] = {{512, 0x10000}, {2, 0x400}};

constexpr TSectorTable kTables[] = {
    {0x60000001, 5, kBottomBoot256K},
    {0x60000002, 5, kTopBoot256K},
    {0x60000003, 32, kUniform4K128K},
    {0x60000004, 64, kUniform4K256K},
    {0x60000005, 8, kUniform16K128K},
    {0x60000006, 8, kUniform64K512K},
    {0x60000165, 514, k512x64KPlus2x1K},
};

}  // namespace

std::span<const TSectorTable> sectorTables() { return kTables; }

const TSectorTable* findSectorTable(std::uint32_t id) {
  auto it = std::lower_bound(std::begin(kTables), std::end(kTables), id,
                             [](const TSectorTable& t, std::uint32_t v) { return t.id < v; });
  return it != std::end(kTables) && it->id == id ? it : nullptr;
}

const TSectorTable* lookupSectorTable(std::uint32_t id) {
  if (id < kFirstSectorTableId) return nullptr;
  const TSectorTable* table = findSectorTable(id);
  if (table == nullptr) ShowError("Sector item %xh not found ! Check engsect & h", id);
  return table;
}

std::vector<std::uint32_t> expandSectorTable(const TSectorTable& table) {
  std::vector<std::uint32_t> ends;
  std::uint32_t end = 0;
  for (const auto& run : table.runs) {
    for (std::uint32_t i = 0; i < run.count; ++i) {
      end += run.size;
      ends.push_back(end);
    }
  }
  ends.push_back(0);
  return ends;
}
