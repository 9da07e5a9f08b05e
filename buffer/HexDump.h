#pragma once
// The text of the hex dump shared by the buffer editor's panes and by
// `vx8 dump`: an address column, sixteen hex bytes and the same sixteen
// bytes as characters per row.
#include <cstdint>
#include <span>
#include <string>

namespace hexdump {

inline constexpr int kRowBytes = 16;
// Width of one row of the hex pane: "00 01 02 03 04 05 06 07-08 09 0A 0B 0C 0D 0E 0F".
inline constexpr int kHexRowChars = 47;
// The address column is at least this wide; decimal offsets past
// 999 999 999 take one digit more.
inline constexpr int kAddressDigits = 9;

// Digits `value` needs in `radix` (16 or 10).
int DigitCount(std::uint32_t value, int radix);
// `value` in `radix` with upper-case digits, zero-padded to `width`.
std::string FormatNumber(std::uint32_t value, int radix, int width = 0);
// The address column's text: zero-padded to kAddressDigits.
std::string FormatAddress(std::uint32_t value, int radix);

// One row of the hex pane: each byte as two upper-case hex digits and a
// blank, a minus sign after the eighth, nothing after the sixteenth. Bytes
// from `valid` on (and past the span) are blank; always kHexRowChars long.
std::string FormatHexRow(std::span<const std::uint8_t> bytes, int valid);
// The column of the hex row where byte `index` (0-15) starts.
constexpr int HexColumn(int index) { return index * 3; }
// The byte (0-15) a hex-row column belongs to, and whether it is the low
// nibble; separators count as the byte before them.
int HexByteAt(int column, bool* lowNibble = nullptr);

// The character shown for a byte: printable ASCII as itself, zero as a
// blank, anything else as '.'.
char ShownChar(std::uint8_t byte);
// One row of the character pane: kRowBytes characters; blank from `valid` on.
std::string FormatTextRow(std::span<const std::uint8_t> bytes, int valid);

// A whole line as `vx8 dump` prints it: address, two blanks, hex row, two
// blanks, character row, without trailing blanks.
std::string FormatDumpLine(std::uint32_t address, std::span<const std::uint8_t> bytes, int valid, int radix = 16);

}  // namespace hexdump
