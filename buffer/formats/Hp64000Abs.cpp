// HP 64000 absolute: a 28-byte header, then records of a length word, a
// byte count, a 32-bit address (low word first) and the data. Numbers are
// big-endian; there is no end record.
#include <cstring>

#include "buffer/formats/Formats.h"
#include "platform/Messages.h"

namespace fileio {

namespace {

constexpr char kHeaderText[] = "Programmer 99~2000";  // 18 characters, no terminator
constexpr int kMaxData = 250;
// The largest length word read: a record of 255 data bytes (n + 5).
constexpr unsigned kMaxLength = 255 + 5;

unsigned Word(const std::uint8_t* p) { return static_cast<unsigned>(p[0] << 8 | p[1]); }

// A 32-bit address stored as its low word, then its high word.
std::uint32_t Address(const std::uint8_t* p) { return Word(p + 2) << 16 | Word(p); }

void PutWord(OutStream& out, unsigned w) {
  const std::uint8_t b[2] = {static_cast<std::uint8_t>(w >> 8), static_cast<std::uint8_t>(w)};
  out.Put(b, 2);
}

void PutAddress(OutStream& out, std::uint32_t a) {
  PutWord(out, a & 0xFFFF);
  PutWord(out, a >> 16);
}

}  // namespace

bool HpAbsHeaderMatches(const std::uint8_t* header, std::size_t n) {
  return n >= 22 && header[18] == 0 && header[19] == 7 && Word(header + 20) < 256;
}

ReadOutcome HpAbsReader::Read(CharReader& in, WorkingImage& image) {
  Progress progress("Convert HP6400ABS file ...");
  std::uint8_t header[28];
  if (in.ReadBytes(header, sizeof header) < sizeof header) return Fail(kMsgUnexpectedEnd);
  if (Word(header + 18) != 7) return Fail(kMsgUnexpectedCode);
  const std::string text(reinterpret_cast<const char*>(header), strnlen(reinterpret_cast<const char*>(header), 18));
  LogMessage(platform::kLogInfo, "%s", text.c_str());
  LogMessage(platform::kLogInfo, "Data bus width   : %d", static_cast<int>(Word(header + 20)));
  LogMessage(platform::kLogInfo, "Data width base  : %d", static_cast<int>(Word(header + 22)));
  LogMessage(platform::kLogInfo, "Transfer address : %lxh", static_cast<unsigned long>(Address(header + 24)));
  std::uint8_t record[kMaxLength + 1];
  for (;;) {
    std::uint8_t lengthWord[2];
    const std::size_t got = in.ReadBytes(lengthWord, 2);
    if (got == 0) return ReadOutcome::Ok;
    if (got < 2) return Fail(kMsgUnexpectedEnd);
    const unsigned length = Word(lengthWord);
    // Up to 255 data bytes: the count word, the address and the data.
    if (length > kMaxLength) return Fail(kMsgRecordLength);
    if (in.ReadBytes(record, length + 1) < length + 1) return Fail(kMsgUnexpectedEnd);
    // The byte count must fit in the record (count word and address first).
    const unsigned n = Word(record);
    if (length + 1 < 6 || n > length + 1 - 6) return Fail(kMsgRecordLength);
    image.StoreBased(Address(record + 2), record + 6, n);
    progress.Update(in.Position(), in.Length());
  }
}

bool HpAbsWriter::Write(const WriteSource& source, OutStream& out) {
  Progress progress("Write buffer to a HP6400ABS file...");
  out.Put(reinterpret_cast<const std::uint8_t*>(kHeaderText), 18);
  PutWord(out, 7);
  PutWord(out, 8);
  PutWord(out, 8);
  PutAddress(out, source.address);
  if (out.Failed()) return false;
  return ForEachPiece(source, kMaxData, 0, [&](std::uint64_t address, const std::uint8_t* data, int n) {
    PutWord(out, static_cast<unsigned>(n + 5));
    PutWord(out, static_cast<unsigned>(n));
    PutAddress(out, static_cast<std::uint32_t>(address));
    out.Put(data, static_cast<std::size_t>(n));
    progress.Update(static_cast<std::int64_t>(address - source.address), source.count);
    return !out.Failed();
  });
}

}  // namespace fileio
