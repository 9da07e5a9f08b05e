/*
 * Builds the text of the hex dump: numbers in hex or decimal, a 47-character hex row, a
 * 16-character character row, and whole dump lines made from them. FormatDumpLine joins
 * FormatAddress, FormatHexRow and FormatTextRow; both rows blank every byte from valid on, and
 * HexByteAt maps a pane column back to its byte.
 */
#include "buffer/HexDump.h"

#include <algorithm>

namespace hexdump {

int DigitCount(std::uint32_t value, int radix) {
  int digits = 1;
  while (value >= static_cast<std::uint32_t>(radix)) {
    value /= static_cast<std::uint32_t>(radix);
    ++digits;
  }
  return digits;
}

std::string FormatNumber(std::uint32_t value, int radix, int width) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  // Any radix other than 10 is treated as 16.
  radix = radix == 10 ? 10 : 16;
  std::string out;
  do {
    out.push_back(kDigits[value % static_cast<std::uint32_t>(radix)]);
    value /= static_cast<std::uint32_t>(radix);
  } while (value != 0);
  while (static_cast<int>(out.size()) < width) out.push_back('0');
  // Digits come least significant first, then the padding zeros, so one reverse puts them in
  // order; 0x1A with width 4 builds "A100" and returns "001A".
  std::reverse(out.begin(), out.end());
  return out;
}

std::string FormatAddress(std::uint32_t value, int radix) { return FormatNumber(value, radix, kAddressDigits); }

std::string FormatHexRow(std::span<const std::uint8_t> bytes, int valid) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string row(kHexRowChars, ' ');
  // Clamping to the span size as well as to 16 means a short span is never read past its end.
  const int shown = std::clamp(valid, 0, std::min<int>(kRowBytes, static_cast<int>(bytes.size())));
  for (int i = 0; i < shown; ++i) {
    row[static_cast<std::size_t>(HexColumn(i))] = kHex[bytes[static_cast<std::size_t>(i)] >> 4];
    row[static_cast<std::size_t>(HexColumn(i) + 1)] = kHex[bytes[static_cast<std::size_t>(i)] & 0xF];
  }
  // The minus takes the blank after byte 7 (column 23), and only when byte 8 is shown too.
  if (shown > 8) row[static_cast<std::size_t>(HexColumn(7) + 2)] = '-';
  return row;
}

int HexByteAt(int column, bool* lowNibble) {
  column = std::clamp(column, 0, kHexRowChars - 1);
  // Column 4 gives byte 1, low nibble; column 5, the blank after it, also counts as byte 1.
  const int index = column / 3;
  if (lowNibble) *lowNibble = column % 3 != 0;
  return index;
}

char ShownChar(std::uint8_t byte) {
  if (byte == 0) return ' ';
  if (byte >= 0x20 && byte < 0x7F) return static_cast<char>(byte);
  return '.';
}

std::string FormatTextRow(std::span<const std::uint8_t> bytes, int valid) {
  std::string row(kRowBytes, ' ');
  const int shown = std::clamp(valid, 0, std::min<int>(kRowBytes, static_cast<int>(bytes.size())));
  for (int i = 0; i < shown; ++i) row[static_cast<std::size_t>(i)] = ShownChar(bytes[static_cast<std::size_t>(i)]);
  return row;
}

std::string FormatDumpLine(std::uint32_t address, std::span<const std::uint8_t> bytes, int valid, int radix) {
  std::string line = FormatAddress(address, radix);
  line += "  ";
  line += FormatHexRow(bytes, valid);
  line += "  ";
  line += FormatTextRow(bytes, valid);
  // The address column is never blank, so this trims only the trailing blanks of the character
  // row.
  line.erase(line.find_last_not_of(' ') + 1);
  return line;
}

}  // namespace hexdump
