// MOS Technology: ";LLAAAAdd…CCCC", CCCC the 16-bit sum of the bytes; the
// end record has LL 00 and the number of data records in AAAA.
#include "buffer/formats/Formats.h"
#include "buffer/formats/LeadRecords.h"
#include "platform/Messages.h"

namespace fileio {

namespace {

// One parsed record. error is set for a bad record, and end for the LL 00 end record. Otherwise it
// holds n data bytes at address, with data pointing into the caller's buffer.
struct MosRecord {
  const char* error = nullptr;
  bool end = false;
  std::uint32_t address = 0;
  const std::uint8_t* data = nullptr;
  int n = 0;
};

MosRecord ParseMos(const std::string& text, std::uint8_t* bytes) {
  MosRecord r;
  const int ll = text.size() >= 2 ? HexPair(text.data()) : -1;
  if (ll == 0) {
    r.end = true;  // nothing else is checked
    return r;
  }
  // LL data bytes plus the count, two address bytes and a 16-bit checksum make 2*LL+10 characters.
  if (ll < 0 || text.size() != static_cast<std::size_t>(2 * ll + 10)) {
    r.error = kMsgRecordLength;
    return r;
  }
  std::uint16_t sum = 0;
  // The count, both address bytes and the data all enter the 16-bit sum. For example, the bytes 01
  // 10 00 FF sum to 0110h.
  for (int i = 0; i < ll + 3; ++i) {
    const int v = HexPair(text.data() + 2 * i);
    if (v < 0) {
      r.error = kMsgRecordChecksum;
      return r;
    }
    bytes[i] = static_cast<std::uint8_t>(v);
    sum = static_cast<std::uint16_t>(sum + v);
  }
  const int hi = HexPair(text.data() + 2 * ll + 6);
  const int lo = HexPair(text.data() + 2 * ll + 8);
  if (hi < 0 || lo < 0 || sum != (hi << 8 | lo)) {
    r.error = kMsgRecordChecksum;
    return r;
  }
  r.address = static_cast<std::uint32_t>(bytes[1] << 8 | bytes[2]);
  r.data = bytes + 3;
  r.n = ll;
  return r;
}

}  // namespace

// Detection check: the cleaned text must parse without error. An end record also passes.
bool MosValidRecord(std::string& text) {
  CleanRecordText(text, true);
  std::uint8_t bytes[260];
  return ParseMos(text, bytes).error == nullptr;
}

ReadOutcome MosReader::Read(CharReader& in, WorkingImage& image) {
  // Text is upper-cased while cleaning, and each record is stored at its own address.
  return ReadLeadRecords(in, image, ';', true, "Convert MOS Technology Hex file ...", ParseMos);
}

bool MosWriter::Write(const WriteSource& source, OutStream& out) {
  Progress progress("Write buffer to a MOS Technology hex file...");
  int records = 0;
  bool full = false;
  // Records never cross FFFFh: the addresses have 16 bits.
  const bool ok = ForEachPiece(source, 0x20, 0x10000, [&](std::uint64_t address, const std::uint8_t* data, int n) {
    // A piece that starts past FFFFh stops the write as full, before anything of it is put.
    if (address > 0xFFFF) {
      full = true;
      return false;
    }
    const auto a = static_cast<std::uint16_t>(address);
    std::uint16_t sum = static_cast<std::uint16_t>(n + (a >> 8) + (a & 0xFF));
    out.Put(";");
    out.PutHexByte(static_cast<std::uint8_t>(n));
    out.PutHexWord(a);
    for (int i = 0; i < n; ++i) {
      out.PutHexByte(data[i]);
      sum = static_cast<std::uint16_t>(sum + data[i]);
    }
    out.PutHexWord(sum);
    out.Put("\r\n");
    ++records;
    bytesWritten += n;
    if (out.Failed()) return false;
    progress.Update(static_cast<std::int64_t>(address - source.address), source.count);
    // A record that reaches past FFFFh ends the write after it is put. For example, 32 bytes at
    // FFE0h end at 10000h.
    if (address + static_cast<std::uint64_t>(n) > 0xFFFF) {
      full = true;
      return false;
    }
    return true;
  });
  // A stream failure returns false at once. A stop for being full still writes the end record.
  if (!ok && !full) return false;
  if (full) {
    limitReached = "MOS Technology hex file can be 64 KB maximum !";
    ShowInfo("%s", limitReached);
  }
  const auto count = static_cast<std::uint16_t>(records);
  out.Put(";00");
  out.PutHexWord(count);
  // The end record's checksum is the sum of the count's two bytes. For example, 0102h records give
  // 0003h.
  out.PutHexWord(static_cast<std::uint16_t>((count >> 8) + (count & 0xFF)));
  out.Put("\r\n");
  return !out.Failed();
}

}  // namespace fileio
