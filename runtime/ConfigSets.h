#pragma once
// The two compiled-in registries of configuration sets, keyed by the
// configuration-set number of a family code: sets numbered up to 9999 (first
// kind) and from 10000 on (second kind). Selecting a set builds the 12-byte
// configuration header and the 456-byte configuration parameter block.
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

// An option-description list, as the configuration dialog consumes it.
struct TConfigOptionList {
  std::string_view title;
};

struct TConfigSet1 {
  std::uint16_t number;
  const TConfigOptionList* options;
  const TConfigOptionList* second;  // optional
  std::span<const std::uint32_t> defaults;
};

struct TConfigSet2 {
  std::uint16_t number;
  std::uint32_t mask;
  std::span<const std::uint32_t> maskValues;  // one per bit set in the mask
  const TConfigOptionList* options1;
  const TConfigOptionList* options2;
  const void* third;
  std::span<const std::uint32_t> table1;
  std::span<const std::uint32_t> table2;
  std::span<const std::uint16_t> table16;
  std::uint32_t value;
  const void* unused;
};

inline constexpr std::size_t kConfigBlockSize = 456;

struct TConfigSelection {
  bool present = false;  // the configuration-present flag
  int kind = 0;          // 1 or 2
  // The configuration header: first kind {options, null, null}; second kind
  // {options 1, options 2, third reference}.
  std::array<const void*, 3> header{};
  // The configuration parameter block (g_DeviceParams2); null when no set.
  std::unique_ptr<std::array<std::uint8_t, kConfigBlockSize>> block;
};

std::span<const TConfigSet1> configSets1();
std::span<const TConfigSet2> configSets2();
const TConfigSet1* findConfigSet1(std::uint16_t number);
const TConfigSet2* findConfigSet2(std::uint16_t number);

struct OptionDescription;
// The option description the "Configuration" sheet is built from for set
// `number` (null when the set has none), and its page list (16-bit count,
// then count + 1 boundaries; empty for a sheet on one page).
const OptionDescription* ConfigSetDescription(std::uint16_t number);
std::span<const std::uint16_t> ConfigSetPageList(std::uint16_t number);

// Selects set `number` (0 selects nothing and gives an empty selection).
// An unknown set is reported as "The mapped set of configulation not found !".
TConfigSelection selectConfigurationSet(std::uint16_t number);
