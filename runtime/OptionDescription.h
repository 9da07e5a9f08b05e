#pragma once
// What an options sheet is built from and what it edits, without any
// window: the option description (labels, item lists, number limits) and
// the 456-byte option block (masks and values). The operation-parameter
// block of a device and its configuration block share this layout.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

struct CheckGroupDesc {
  std::string name;
  std::vector<std::string> items;  // item i is bit i of the group's words
};

struct RadioGroupDesc {
  std::string name;
  std::vector<std::string> items;  // the 16-bit value is the item's index
};

struct NumberFieldDesc {
  std::string name;
  std::uint16_t radix = 16;  // 16 or 10
  std::int32_t maximum = 0;
  std::int32_t minimum = 0;
  bool readOnly = false;
};

// Entry j of a list describes group or field j of the block. A check item
// or number field without a name, or a radio group without items, is never
// shown, whatever the block's masks say: it keeps its place in the block
// while a group leaves out what it cannot do.
struct OptionDescription {
  std::vector<CheckGroupDesc> checks;
  std::vector<RadioGroupDesc> radios;
  std::vector<NumberFieldDesc> numbers;
};

// The 456-byte option block, little-endian; the views never write outside it.
namespace optblock {
inline constexpr std::size_t kSize = 456;
inline constexpr int kGroups = 32;  // check groups, radio groups and number fields each
inline constexpr std::size_t kRadioMask = 0;
inline constexpr std::size_t kNumberMask = 4;
inline constexpr std::size_t kCheckMasks = 8;
inline constexpr std::size_t kCheckValues = 136;
inline constexpr std::size_t kNumberValues = 264;
inline constexpr std::size_t kRadioValues = 392;

std::uint32_t Word(std::span<const std::uint8_t> block, std::size_t offset);
void SetWord(std::span<std::uint8_t> block, std::size_t offset, std::uint32_t value);
std::uint16_t Half(std::span<const std::uint8_t> block, std::size_t offset);
void SetHalf(std::span<std::uint8_t> block, std::size_t offset, std::uint16_t value);

inline std::uint32_t RadioMask(std::span<const std::uint8_t> b) { return Word(b, kRadioMask); }
inline std::uint32_t NumberMask(std::span<const std::uint8_t> b) { return Word(b, kNumberMask); }
inline std::uint32_t CheckMask(std::span<const std::uint8_t> b, int j) { return Word(b, kCheckMasks + 4 * static_cast<std::size_t>(j)); }
inline std::uint32_t CheckValue(std::span<const std::uint8_t> b, int j) { return Word(b, kCheckValues + 4 * static_cast<std::size_t>(j)); }
inline std::uint32_t NumberValue(std::span<const std::uint8_t> b, int k) { return Word(b, kNumberValues + 4 * static_cast<std::size_t>(k)); }
inline std::uint16_t RadioValue(std::span<const std::uint8_t> b, int j) { return Half(b, kRadioValues + 2 * static_cast<std::size_t>(j)); }
inline void SetCheckValue(std::span<std::uint8_t> b, int j, std::uint32_t v) { SetWord(b, kCheckValues + 4 * static_cast<std::size_t>(j), v); }
inline void SetNumberValue(std::span<std::uint8_t> b, int k, std::uint32_t v) { SetWord(b, kNumberValues + 4 * static_cast<std::size_t>(k), v); }
inline void SetRadioValue(std::span<std::uint8_t> b, int j, std::uint16_t v) { SetHalf(b, kRadioValues + 2 * static_cast<std::size_t>(j), v); }
}  // namespace optblock
