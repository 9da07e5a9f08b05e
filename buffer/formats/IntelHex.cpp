// Intel HEX: ":LLAAAATTdd…CC", CC the two's complement of the byte sum.
#include <algorithm>

#include "buffer/formats/Formats.h"
#include "platform/Messages.h"

namespace fileio {

namespace {

// Caps the characters skipped before the first record, and the length of each line read. A longer
// line comes back in more than one piece.
constexpr std::size_t kLineLimit = 1024;

// Empty text passes.
bool HexOrColon(std::string_view text) {
  for (char c : text)
    if (c != ':' && HexDigit(c) < 0) return false;
  return true;
}

}  // namespace

// Detection check after the lead colon is read. Once cleaned, the rest must be only hex digits or
// colons; length and checksum are not checked here.
bool IntelHexValidRecord(std::string& text) {
  // The lead colon is consumed, so the text is judged as a line without one.
  CleanRecordText(text, true);
  return HexOrColon(text);
}

ReadOutcome IntelHexReader::Read(CharReader& in, WorkingImage& image) {
  Progress progress("Convert Intel HEX file ...");
  // Up to 1024 characters before the first record, blank lines not counted.
  for (std::size_t i = 0; i < kLineLimit;) {
    const int c = in.Get();
    if (c < 0) break;
    // The colon is pushed back so that the first ReadLineCrLf sees it at the start of its line.
    if (c == ':') {
      in.Unget();
      break;
    }
    if (!IsLineBlank(c)) ++i;
  }
  std::string line;
  std::uint8_t bytes[260];
  std::uint32_t linear = 0;
  std::uint32_t segment = 0;
  bool segmented = false;  // the last extended address record was type 02
  while (in.ReadLineCrLf(line, kLineLimit)) {
    progress.Update(in.Position(), in.Length());
    CleanRecordText(line, true);
    if (line.empty()) continue;
    // A non-record line made only of hex digits or colons is logged as information. Anything else
    // fails with the checksum message.
    if (line[0] != ':') {
      if (!HexOrColon(line)) return Fail(kMsgRecordChecksum);
      LogMessage(platform::kLogInfo, "%s", line.c_str());
      continue;
    }
    const char* r = line.data() + 1;
    const std::size_t n = line.size() - 1;
    const int ll = n >= 2 ? HexPair(r) : -1;
    // LL data bytes plus the count, address, type and checksum bytes make 2*LL+10 characters. For
    // example, LL 10h (16 bytes) needs 42 characters after the colon.
    if (ll < 0 || n != static_cast<std::size_t>(2 * ll + 10)) return Fail(kMsgRecordLength);
    std::uint8_t sum = 0;
    // All LL+5 bytes are summed, the checksum included, so a correct record sums to 0 modulo 256.
    for (int i = 0; i < ll + 5; ++i) {
      const int v = HexPair(r + 2 * i);
      if (v < 0) return Fail(kMsgRecordChecksum);
      bytes[i] = static_cast<std::uint8_t>(v);
      sum = static_cast<std::uint8_t>(sum + v);
    }
    if (sum != 0) return Fail(kMsgRecordChecksum);
    const std::uint32_t address = static_cast<std::uint32_t>(bytes[1] << 8 | bytes[2]);
    const int type = bytes[3];
    const std::uint8_t* data = bytes + 4;
    // The first two data bytes, used only by types 02 and 04 as the extended address.
    const std::uint32_t word = ll >= 2 ? static_cast<std::uint32_t>(data[0] << 8 | data[1]) : 0;
    switch (type) {
      case 0: {
        // Under a segment base the 16-bit offset wraps within the segment,
        // as the 8086's addressing does.
        const std::size_t n = static_cast<std::size_t>(ll);
        // Example: a segment record 1000h gives the base 10000h. A 16-byte record at FFF8h then
        // puts 8 bytes at 1FFF8h and wraps the other 8 to 10000h.
        const std::size_t first = segmented ? std::min<std::size_t>(n, 0x10000 - address) : n;
        image.StoreBased(address + linear + segment, data, first);
        if (first < n) image.StoreBased(linear + segment, data + first, n - first);
        break;
      }
      // End-of-file record: nothing after it is read.
      case 1: return ReadOutcome::Ok;
      case 2:
        segment = word * 16;
        segmented = true;
        break;
      case 4:
        linear = word << 16;
        segmented = false;
        break;
      // Any other record type is logged as a warning and skipped.
      default: LogMessage(platform::kLogWarning, " record = %d", type); break;
    }
  }
  return ReadOutcome::Ok;
}

bool IntelHexWriter::Write(const WriteSource& source, OutStream& out) {
  Progress progress("Write buffer to a Intel HEX file...");
  bool first = true;
  std::uint64_t upper = 0;
  const bool ok = ForEachPiece(source, 0x20, 0x10000, [&](std::uint64_t address, const std::uint8_t* data, int n) {
    // A type-04 record goes before the first data record, and before each later one whose upper 16
    // address bits differ from the last ones written.
    if (first || (address >> 16) != upper) {
      first = false;
      upper = address >> 16;
      const auto u = static_cast<std::uint16_t>(upper);
      out.Put(":02000004");
      out.PutHexWord(u);
      // Checksum of the 04 record. For upper 0001h it is -(2+4+0+1), which is F9h.
      out.PutHexByte(static_cast<std::uint8_t>(-(2 + 4 + (u >> 8) + (u & 0xFF))));
      out.Put("\r\n");
    }
    const auto a = static_cast<std::uint16_t>(address);
    // The sum starts from the count and the address bytes; type 00 adds nothing to it.
    std::uint8_t sum = static_cast<std::uint8_t>(n + (a >> 8) + (a & 0xFF));
    out.Put(":");
    out.PutHexByte(static_cast<std::uint8_t>(n));
    out.PutHexWord(a);
    out.Put("00");
    for (int i = 0; i < n; ++i) {
      out.PutHexByte(data[i]);
      sum = static_cast<std::uint8_t>(sum + data[i]);
    }
    out.PutHexByte(static_cast<std::uint8_t>(-sum));
    out.Put("\r\n");
    progress.Update(static_cast<std::int64_t>(address - source.address), source.count);
    return !out.Failed();
  });
  if (!ok) return false;
  // The end-of-file record is written with no trailing CR LF.
  out.Put(":00000001FF");
  return !out.Failed();
}

}  // namespace fileio
