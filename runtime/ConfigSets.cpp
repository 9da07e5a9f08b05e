#include "runtime/ConfigSets.h"

#include <algorithm>
#include <bit>

#include "platform/Messages.h"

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
