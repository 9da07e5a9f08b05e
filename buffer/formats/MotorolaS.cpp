// Motorola S-records: "StLLaa…dd…CC", LL counting address, data and
// checksum bytes, CC the one's complement of the byte sum.
#include "buffer/formats/Formats.h"

namespace fileio {

namespace {

// One read takes at most this many characters of a line.
constexpr std::size_t kLineLimit = kMaxRecordText;

// Parse result. Address, data and n are set only for types 1 to 3, and data points into the
// caller's buffer.
struct SRecord {
  const char* error = nullptr;  // the message when the record is bad
  int type = 0;
  std::uint32_t address = 0;
  const std::uint8_t* data = nullptr;
  int n = 0;  // data bytes (data records only)
};

// Parses the record text after the letter S (cleaned, upper case).
SRecord ParseSRecord(const std::string& text, std::uint8_t* bytes) {
  SRecord r;
  // A missing type digit after the S is reported as a length error.
  if (text.empty() || text[0] < '0' || text[0] > '9') {
    r.error = kMsgRecordLength;
    return r;
  }
  r.type = text[0] - '0';
  const int ll = text.size() >= 3 ? HexPair(text.data() + 1) : -1;
  // After the type digit and the LL pair there must be exactly LL byte pairs; the last of them is
  // the checksum.
  if (ll < 0 || text.size() - 3 != static_cast<std::size_t>(2 * ll)) {
    r.error = kMsgRecordLength;
    return r;
  }
  // The sum covers LL, the address bytes and the data, but not the checksum byte. That byte must
  // equal the one's complement of the sum.
  std::uint8_t sum = static_cast<std::uint8_t>(ll);
  for (int i = 0; i < ll; ++i) {
    const int v = HexPair(text.data() + 3 + 2 * i);
    if (v < 0) {
      r.error = kMsgRecordChecksum;
      return r;
    }
    bytes[i] = static_cast<std::uint8_t>(v);
    if (i < ll - 1) sum = static_cast<std::uint8_t>(sum + v);
  }
  // With LL 00 there is no checksum byte, so the record fails.
  if (ll == 0 || static_cast<std::uint8_t>(~sum) != bytes[ll - 1]) {
    r.error = kMsgRecordChecksum;
    return r;
  }
  if (r.type >= 1 && r.type <= 3) {
    // S1, S2 and S3 carry 2, 3 and 4 address bytes. At least one more byte, the checksum, must
    // follow them.
    const int addressBytes = r.type + 1;
    if (ll < addressBytes + 1) {
      r.error = kMsgRecordLength;
      return r;
    }
    // Address bytes are read big-endian.
    for (int i = 0; i < addressBytes; ++i) r.address = r.address << 8 | bytes[i];
    r.data = bytes + addressBytes;
    r.n = ll - addressBytes - 1;
  }
  return r;
}

// After cleaning, a record line starts with S followed by a digit. All other lines are skipped.
bool IsRecordLine(const std::string& line) { return line.size() >= 2 && line[0] == 'S' && line[1] >= '0' && line[1] <= '9'; }

// Gives the next record line with its S removed. Returns false at the end of the file.
bool NextRecord(CharReader& in, std::string& line) {
  while (in.ReadLineCrLf(line, kLineLimit)) {
    CleanRecordText(line, true);
    if (IsRecordLine(line)) {
      line.erase(0, 1);
      return true;
    }
  }
  return false;
}

}  // namespace

bool MotorolaValidRecord(std::string& text) {
  CleanRecordText(text, true);
  std::uint8_t bytes[256];
  return ParseSRecord(text, bytes).error == nullptr;
}

ReadOutcome MotorolaReader::Read(CharReader& in, WorkingImage& image) {
  std::string line;
  std::uint8_t bytes[256];
  // A file without any S record loads nothing (the end of the file ends the
  // search for the first record).
  if (!NextRecord(in, line)) return ReadOutcome::NothingLoaded;
  // A bad first record loads nothing. A bad later record fails but keeps the data already stored.
  SRecord r = ParseSRecord(line, bytes);
  if (r.error) {
    ReaderError(r.error);
    return ReadOutcome::NothingLoaded;
  }
  Progress progress("Convert Motorola S file ...");
  for (;;) {
    if (r.error) return Fail(r.error);
    switch (r.type) {
      case 1:
      case 2:
      case 3: image.StoreBased(r.address, r.data, static_cast<std::size_t>(r.n)); break;
      case 7:
      case 8:
      // S7, S8 and S9 end the load. S0 and S4 to S6 pass without being stored.
      case 9: return ReadOutcome::Ok;
      default: break;
    }
    progress.Update(in.Position(), in.Length());
    // If the lines run out with no end record, the result is still Ok.
    if (!NextRecord(in, line)) return ReadOutcome::Ok;
    r = ParseSRecord(line, bytes);
  }
}

bool MotorolaWriter::Write(const WriteSource& source, OutStream& out) {
  Progress progress("Write buffer to a Motorola_S file...");
  const std::uint64_t last = static_cast<std::uint64_t>(source.address) + static_cast<std::uint64_t>(source.count) - 1;
  // The record type comes from the last source address. For example, address 8000h with count
  // 10000h ends at 17FFFh, which needs S2 and its 3 address bytes.
  const int type = last < 0x10000 ? 1 : last < 0x1000000 ? 2 : 3;
  const int addressBytes = type + 1;
  const char tag[3] = {'S', static_cast<char>('0' + type), 0};
  const bool ok = ForEachPiece(source, 0x20, 0, [&](std::uint64_t address, const std::uint8_t* data, int n) {
    // LL counts the address, data and checksum bytes.
    const int ll = n + addressBytes + 1;
    std::uint8_t sum = static_cast<std::uint8_t>(ll);
    out.Put(tag);
    out.PutHexByte(static_cast<std::uint8_t>(ll));
    for (int i = addressBytes - 1; i >= 0; --i) {
      const auto b = static_cast<std::uint8_t>(address >> (8 * i));
      out.PutHexByte(b);
      sum = static_cast<std::uint8_t>(sum + b);
    }
    for (int i = 0; i < n; ++i) {
      out.PutHexByte(data[i]);
      sum = static_cast<std::uint8_t>(sum + data[i]);
    }
    out.PutHexByte(static_cast<std::uint8_t>(~sum));
    out.Put("\r\n");
    progress.Update(static_cast<std::int64_t>(address - source.address), source.count);
    return !out.Failed();
  });
  if (!ok) return false;
  // The end record matches the data type: S9 after S1, S8 after S2, S7 after S3. Each has address
  // 0 and a fixed checksum.
  out.Put(type == 1 ? "S9030000FC\r\n" : type == 2 ? "S804000000FB\r\n" : "S70500000000FA\r\n");
  return !out.Failed();
}

}  // namespace fileio
