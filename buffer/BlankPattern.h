#pragma once
#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

class TBuffer;

// The choices for clearing the buffer before a file load.
enum class ClearChoice : int { Disable = 0, Blank = 1, Zeros = 2, Ones = 3 };

struct ClearChoiceRow {
  ClearChoice choice;
  std::string_view text;
};
inline constexpr std::array<ClearChoiceRow, 4> kClearChoices{{
    {ClearChoice::Disable, "Disable"},
    {ClearChoice::Blank, "Clear buffer with blank state"},
    {ClearChoice::Zeros, "Clear buffer with zeros (0x00)"},
    {ClearChoice::Ones, "Clear buffer with ones (0xFF)"},
}};

// ⌈dataBits / 8⌉ bytes of 0xFF (erased state all ones) or 0x00, the last
// byte masked to the data width: a 12-bit device gives FF 0F.
std::vector<std::uint8_t> BlankPattern(int dataBits, bool blankIsOnes);

// The pattern a clear choice stores; empty for Disable.
std::vector<std::uint8_t> ClearPattern(ClearChoice choice, int dataBits, bool blankIsOnes);

// Stores `pattern` repeatedly over offsets 0 … count−1 (the last copy cut
// at the end of the region).
void FillWithPattern(TBuffer& buffer, std::span<const std::uint8_t> pattern, int count);

void ClearBuffer(TBuffer& buffer, ClearChoice choice, int dataBits, bool blankIsOnes, int count);
