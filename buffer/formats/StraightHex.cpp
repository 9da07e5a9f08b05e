// Straight (ASCII) hex: lines of byte pairs, no addresses, no checksums.
#include "buffer/formats/Formats.h"

namespace fileio {

// Reads each line, drops blanks and control characters, upper-cases it and appends its bytes right
// after those of the line before. An odd count of digits or a character that is not hex ends the
// read with an error. For example, "0a 1B" cleans to "0A1B" and gives the bytes 0x0A and 0x1B.
ReadOutcome StraightHexReader::Read(CharReader& in, WorkingImage& image) {
  Progress progress("Convert ASCII HEX file ...");
  std::string line;
  std::uint8_t bytes[256];
  // Lines of 255 bytes as "xx xx …" fit.
  while (in.ReadLineLf(line, kMaxRecordText)) {
    CleanRecordText(line, true);
    if (line.size() % 2) return Fail(kMsgRecordLength);
    if (!AllHex(line)) return Fail(kMsgUnexpectedCode);
    const std::size_t n = line.size() / 2;
    for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<std::uint8_t>(HexPair(line.data() + 2 * i));
    image.Append(bytes, n);
    progress.Update(in.Position(), in.Length());
  }
  return ReadOutcome::Ok;
}

bool StraightHexWriter::Write(const WriteSource& source, OutStream& out) {
  Progress progress("Write buffer to a ASCII HEX file...");
  // Pieces of at most 16 bytes with no boundary, each written as one line of lower-case pairs
  // separated by blanks and ended by CR LF. A stream error stops the walk.
  return ForEachPiece(source, 16, 0, [&](std::uint64_t address, const std::uint8_t* data, int n) {
    for (int i = 0; i < n; ++i) {
      if (i) out.Put(" ");
      out.PutHexByteLower(data[i]);
    }
    out.Put("\r\n");
    progress.Update(static_cast<std::int64_t>(address - source.address), source.count);
    return !out.Failed();
  });
}

}  // namespace fileio
