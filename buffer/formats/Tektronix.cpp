// Tektronix hex: "/AAAALLHHdd…CC", HH the sum of the six digits of AAAA and
// LL, CC the sum of the data digits, both as digit values modulo 256.
#include "buffer/formats/Formats.h"
#include "buffer/formats/LeadRecords.h"
#include "platform/Messages.h"

namespace fileio {

namespace {

struct TekRecord {
  const char* error = nullptr;
  bool end = false;
  std::uint32_t address = 0;
  const std::uint8_t* data = nullptr;
  int n = 0;
};

// The digits are not upper-cased: a lower-case letter is no hex digit here.
TekRecord ParseTek(const std::string& text, std::uint8_t* bytes) {
  TekRecord r;
  if (text.size() < 8) {
    r.error = kMsgRecordLength;
    return r;
  }
  int headerSum = 0;
  for (int i = 0; i < 6; ++i) {
    const int d = HexDigit(text[static_cast<std::size_t>(i)]);
    if (d < 0) {
      r.error = kMsgRecordChecksum;
      return r;
    }
    headerSum += d;
  }
  if (HexPair(text.data() + 6) != (headerSum & 0xFF)) {
    r.error = kMsgRecordChecksum;
    return r;
  }
  const int ll = HexPair(text.data() + 4);
  if (ll == 0) {
    r.end = true;
    return r;
  }
  if ((text.size() - 8) / 2 != static_cast<std::size_t>(ll + 1)) {
    r.error = kMsgRecordLength;
    return r;
  }
  int dataSum = 0;
  for (int i = 0; i < ll; ++i) {
    const char* p = text.data() + 8 + 2 * i;
    const int v = HexPair(p);
    if (v < 0) {
      r.error = kMsgRecordChecksum;
      return r;
    }
    bytes[i] = static_cast<std::uint8_t>(v);
    dataSum += (v >> 4) + (v & 15);
  }
  if (HexPair(text.data() + 8 + 2 * ll) != (dataSum & 0xFF)) {
    r.error = kMsgRecordChecksum;
    return r;
  }
  r.address = static_cast<std::uint32_t>(HexPair(text.data()) << 8 | HexPair(text.data() + 2));
  r.data = bytes;
  r.n = ll;
  return r;
}

int DigitSum(std::uint32_t value, int digits) {
  int s = 0;
  for (int i = 0; i < digits; ++i, value >>= 4) s += static_cast<int>(value & 15);
  return s;
}

}  // namespace

bool TektronixValidRecord(std::string& text) {
  CleanRecordText(text, false);
  std::uint8_t bytes[260];
  return ParseTek(text, bytes).error == nullptr;
}

ReadOutcome TektronixReader::Read(CharReader& in, WorkingImage& image) {
  return ReadLeadRecords(in, image, '/', false, "Convert Tekronic Hex file ...", ParseTek);
}

bool TektronixWriter::Write(const WriteSource& source, OutStream& out) {
  Progress progress("Write buffer to a Tektronic hex file...");
  bool full = false;
  // Records never cross FFFFh: the addresses have 16 bits.
  const bool ok = ForEachPiece(source, 0x20, 0x10000, [&](std::uint64_t address, const std::uint8_t* data, int n) {
    if (address > 0xFFFF) {
      full = true;
      return false;
    }
    const auto a = static_cast<std::uint16_t>(address);
    out.Put("/");
    out.PutHexWord(a);
    out.PutHexByte(static_cast<std::uint8_t>(n));
    out.PutHexByte(static_cast<std::uint8_t>(DigitSum(a, 4) + DigitSum(static_cast<std::uint32_t>(n), 2)));
    int sum = 0;
    for (int i = 0; i < n; ++i) {
      out.PutHexByte(data[i]);
      sum += DigitSum(data[i], 2);
    }
    out.PutHexByte(static_cast<std::uint8_t>(sum));
    out.Put("\r\n");
    bytesWritten += n;
    if (out.Failed()) return false;
    progress.Update(static_cast<std::int64_t>(address - source.address), source.count);
    if (address + static_cast<std::uint64_t>(n) >= 0x10000) {
      full = true;
      return false;
    }
    return true;
  });
  if (!ok && !full) return false;
  if (full) {
    limitReached = "Tektronic hex file can be 64 KB maximum !";
    ShowInfo("%s", limitReached);
  }
  // The standard termination record: address 0000, count 00 and the header
  // sum of those digits, 00; it carries no data and so no data sum.
  out.Put("/00000000\r\n");
  return !out.Failed();
}

}  // namespace fileio
