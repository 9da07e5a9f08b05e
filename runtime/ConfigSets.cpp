#include "runtime/ConfigSets.h"

#include <algorithm>
#include <bit>
#include <string>
#include <utility>
#include <vector>

#include "platform/Messages.h"
#include "runtime/OptionDescription.h"

namespace {

// Sets for the devices of our library.
constexpr TConfigOptionList kLockBits{"Lock bits"};
constexpr TConfigOptionList kFuses{"Fuses"};
constexpr TConfigOptionList kOscillator{"Oscillator"};

constexpr std::uint32_t kSet1Defaults[] = {0xFF, 0x00};
constexpr std::uint32_t kSet2Defaults[] = {0x3FFF};

constexpr TConfigSet1 kSets1[] = {
    {1, &kLockBits, nullptr, kSet1Defaults},
    {2, &kFuses, &kLockBits, kSet2Defaults},
};

constexpr std::uint32_t k10001MaskValues[] = {0x11, 0x22, 0x33};
constexpr std::uint32_t k10001Table1[] = {1, 2};
constexpr std::uint32_t k10001Table2[] = {3};
constexpr std::uint16_t k10001Table16[] = {0xABCD, 0x1234};

constexpr TConfigSet2 kSets2[] = {
    {10001, 0x00000205, k10001MaskValues, &kFuses, &kOscillator, &kLockBits, k10001Table1, k10001Table2,
     k10001Table16, 0xCAFE0001, nullptr},
};

template <class T, std::size_t N>
const T* findByNumber(const T (&sets)[N], std::uint16_t number) {
  auto it = std::find_if(std::begin(sets), std::end(sets), [&](const T& s) { return s.number == number; });
  return it == std::end(sets) ? nullptr : it;
}

void put32(std::array<std::uint8_t, kConfigBlockSize>& b, std::size_t offset, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[offset + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}

void put16(std::array<std::uint8_t, kConfigBlockSize>& b, std::size_t offset, std::uint16_t v) {
  b[offset] = static_cast<std::uint8_t>(v);
  b[offset + 1] = static_cast<std::uint8_t>(v >> 8);
}

// Up to 32 values from `offset` on.
void putTable(std::array<std::uint8_t, kConfigBlockSize>& b, std::size_t offset, std::span<const std::uint32_t> values) {
  for (std::size_t i = 0; i < values.size() && i < 32; ++i) put32(b, offset + 4 * i, values[i]);
}

}  // namespace

std::span<const TConfigSet1> configSets1() { return kSets1; }
std::span<const TConfigSet2> configSets2() { return kSets2; }
const TConfigSet1* findConfigSet1(std::uint16_t number) { return findByNumber(kSets1, number); }
const TConfigSet2* findConfigSet2(std::uint16_t number) { return findByNumber(kSets2, number); }

TConfigSelection selectConfigurationSet(std::uint16_t number) {
  TConfigSelection s;
  if (number == 0) return s;
  const TConfigSet1* first = number <= 9999 ? findConfigSet1(number) : nullptr;
  const TConfigSet2* second = number > 9999 ? findConfigSet2(number) : nullptr;
  s.kind = number <= 9999 ? 1 : 2;
  if (first == nullptr && second == nullptr) {
    ShowError("The mapped set of configulation not found !");
    return s;
  }
  s.present = true;
  s.block = std::make_unique<std::array<std::uint8_t, kConfigBlockSize>>();
  auto& b = *s.block;
  b.fill(0);
  if (first != nullptr) {
    s.header = {first->options, nullptr, nullptr};
    putTable(b, 8, first->defaults);
    return s;
  }
  s.header = {second->options1, second->options2, second->third};
  put32(b, 0, second->value);
  put32(b, 4, second->mask);
  putTable(b, 8, second->table1);
  putTable(b, 136, second->table2);
  putTable(b, 264, second->maskValues.first(std::min<std::size_t>(second->maskValues.size(),
                                                                   static_cast<std::size_t>(std::popcount(second->mask)))));
  for (std::size_t i = 0; i < second->table16.size() && i < 32; ++i) put16(b, 392 + 2 * i, second->table16[i]);
  return s;
}

namespace {

std::vector<std::string> numbered(const char* stem, int n) {
  std::vector<std::string> out;
  for (int i = 0; i < n; ++i) out.push_back(std::string(stem) + " " + std::to_string(i));
  return out;
}

// The labels of each set's block: set 1 the eight lock bits of check group
// 0, set 2 fourteen fuses, set 10001 three oscillator numbers, the fuse and
// lock-bit groups and a clock radio group, over two pages.
const std::vector<std::pair<std::uint16_t, OptionDescription>>& descriptions() {
  static const std::vector<std::pair<std::uint16_t, OptionDescription>> table = [] {
    std::vector<std::pair<std::uint16_t, OptionDescription>> t;
    OptionDescription lock;
    lock.checks = {{"Lock bits", numbered("Lock bit", 8)}};
    t.emplace_back(1, lock);
    OptionDescription fuses;
    fuses.checks = {{"Fuses", numbered("Fuse", 14)}, {"Lock bits", numbered("Lock bit", 8)}};
    t.emplace_back(2, fuses);
    OptionDescription osc;
    osc.numbers.resize(10);
    for (int k = 0; k < 10; ++k) osc.numbers[static_cast<std::size_t>(k)] = {"Oscillator " + std::to_string(k), 16, 0xFF, 0, false};
    osc.checks = {{"Fuses", numbered("Fuse", 8)}, {"Lock bits", numbered("Lock bit", 8)}};
    osc.radios = {{"Clock", {"Internal", "External", "Crystal"}}};
    t.emplace_back(10001, osc);
    return t;
  }();
  return table;
}

constexpr std::uint16_t k10001Pages[] = {2, 0, 3, 6};

}  // namespace

const OptionDescription* ConfigSetDescription(std::uint16_t number) {
  for (const auto& [n, d] : descriptions())
    if (n == number) return &d;
  return nullptr;
}

std::span<const std::uint16_t> ConfigSetPageList(std::uint16_t number) {
  if (number == 10001) return k10001Pages;
  return {};
}
