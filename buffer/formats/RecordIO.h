#pragma once
// The pieces every format reader and writer shares: a buffered character
// source over the private copy, the working image the readers store into,
// the region a writer writes, an output stream that reports errors after
// each record, hex helpers and the progress window.
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class TBuffer;

namespace fileio {

// -- hex -------------------------------------------------------------------

// Value of an upper-case hex digit, or -1 (lower-case letters are not hex
// digits here: every reader but Tektronix upper-cases first).
constexpr std::array<std::int8_t, 256> MakeHexTable() {
  std::array<std::int8_t, 256> v{};
  for (auto& x : v) x = -1;
  for (int i = 0; i < 10; ++i) v[static_cast<std::size_t>('0' + i)] = static_cast<std::int8_t>(i);
  for (int i = 0; i < 6; ++i) v[static_cast<std::size_t>('A' + i)] = static_cast<std::int8_t>(10 + i);
  return v;
}
inline constexpr std::array<std::int8_t, 256> kHexValue = MakeHexTable();
inline int HexDigit(char c) { return kHexValue[static_cast<unsigned char>(c)]; }
// Two upper-case hex digits, high first; -1 when either is not a digit.
inline int HexPair(const char* p) {
  const int hi = HexDigit(p[0]);
  const int lo = HexDigit(p[1]);
  return (hi | lo) < 0 ? -1 : (hi << 4 | lo);
}
bool AllHex(std::string_view text);
// Removes the characters below 0x21 and at or above 0x80, in place;
// upper-cases when asked.
void CleanRecordText(std::string& text, bool upper);

// -- input -----------------------------------------------------------------

// The most characters of one record's text that the readers take: a record
// of 255 data bytes (MOS Technology: 2 x 255 + 10 characters) with its line
// end and some blanks fits.
inline constexpr std::size_t kMaxRecordText = 1024;

// Blanks and line ends, skipped before the first record of a text file.
inline bool IsLineBlank(int c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

// Buffered reading of one open stream, a character at a time or a line at a
// time with the limits each format sets. Never reads more than the caller's
// limit into the caller's string.
class CharReader {
 public:
  explicit CharReader(std::FILE* file);

  // The next character, or -1 at the end of the file.
  int Get();
  // Puts back the character Get returned last (one level).
  void Unget();
  bool AtEnd();
  // Bytes consumed so far and the file's length (for progress).
  std::int64_t Position() const { return consumed_ + static_cast<std::int64_t>(pos_) - static_cast<std::int64_t>(fill_); }
  std::int64_t Length() const { return length_; }

  // A line of at most `limit` characters that ends at a CR or LF which is
  // not its first character (the end character is consumed). False when the
  // file ended before any character was read.
  bool ReadLineCrLf(std::string& line, std::size_t limit);
  // A line of at most `limit` characters up to and including LF (not
  // stored). False at the end of the file with nothing read.
  bool ReadLineLf(std::string& line, std::size_t limit);
  // The text up to the next `stop` character, at most `limit` characters.
  // Returns the character that ended it: `stop` (consumed), -1 (end of the
  // file) or 0 (the limit was reached; the next character is unread).
  int ReadUntil(char stop, std::string& text, std::size_t limit);
  // Reads up to `count` bytes; returns the number read.
  std::size_t ReadBytes(std::uint8_t* out, std::size_t count);

 private:
  bool Refill();

  std::FILE* file_;
  std::vector<char> buf_;
  std::size_t pos_ = 0;
  std::size_t fill_ = 0;
  std::int64_t consumed_ = 0;  // bytes fetched into buf_ so far
  std::int64_t length_ = 0;
  bool eof_ = false;
};

// -- the working image -----------------------------------------------------

// What each position of the working image stands for when the binary
// reader takes it into the buffer: bytes a record defined, the buffer's own
// byte at the position's buffer address (the file does not define it: the
// buffer keeps it), or the blank byte (beyond the buffer's previous end).
// Neither of the last two is ever written: they cost no disk and no memory.
class ImageExtents {
 public:
  enum Class : std::uint8_t { kData = 0, kKeep = 1, kBlank = 2, kMixed = 3 };

  // Positions in [from, to) that no record defines keep the buffer's bytes.
  void SetKeep(std::int64_t from, std::int64_t to) {
    keepFrom_ = from;
    keepTo_ = to;
  }
  // A record's bytes.
  void AddData(std::int64_t from, std::int64_t to);
  // The class of every byte of [at, at + n) into `classes` (n bytes) when
  // they differ; returns that common class, or kMixed.
  Class Classify(std::int64_t at, std::size_t n, std::uint8_t* classes) const;
  std::size_t Intervals() const { return data_.size(); }
  // The end of the last record bytes at or before `from` and the start of
  // the first at or after `to` (-1 when there are none).
  std::pair<std::int64_t, std::int64_t> Neighbours(std::int64_t from, std::int64_t to) const;
  // What a position no record defines stands for.
  Class Outside(std::int64_t position) const {
    return position >= keepFrom_ && position < keepTo_ ? kKeep : kBlank;
  }

 private:

  std::int64_t keepFrom_ = 0;
  std::int64_t keepTo_ = 0;
  std::map<std::int64_t, std::int64_t> data_;  // start -> end, disjoint, not touching
};

// The binary image the record readers convert a file into: an open file
// holding the records' bytes at their image positions, with `extents`
// telling what every other position stands for. Writes are gathered in
// memory while they are contiguous. A gap of at most kSmallGap bytes
// between records is written out with the bytes it stands for (`gapBytes`),
// so the list of record ranges stays short whatever the file: at most one
// range per kSmallGap bytes of image.
class WorkingImage {
 public:
  // Fills out[0 .. to-from) with what the image positions [from, to)
  // stand for when no record defines them.
  using GapBytes = std::function<void(std::int64_t from, std::int64_t to, std::uint8_t* out)>;
  static constexpr std::int64_t kSmallGap = 0x10000;

  // `fd` is open for reading and writing. `end` is the image's length
  // before any record (the end of the buffer's own bytes); `base` the
  // load's base address (based placement); bytes outside [from, limit) are
  // never read by the binary reader and so are not stored.
  WorkingImage(int fd, std::int64_t end, std::uint32_t base, std::int64_t from, std::int64_t limit,
               ImageExtents& extents, GapBytes gapBytes);
  ~WorkingImage();
  WorkingImage(const WorkingImage&) = delete;
  WorkingImage& operator=(const WorkingImage&) = delete;

  // Intel HEX, Motorola S, HP 64000: positions relative to the base;
  // records below the base are skipped or cut, records far beyond the end
  // skipped.
  void StoreBased(std::uint32_t address, const std::uint8_t* data, std::size_t n);
  // MOS Technology, Tektronix: image position = address.
  void StoreAbsolute(std::uint32_t address, const std::uint8_t* data, std::size_t n);
  // Straight hex: consecutive from position 0.
  void Append(const std::uint8_t* data, std::size_t n);

  // Writes what is pending and gives the file its full length (a hole
  // where nothing was written); false on a write error.
  bool Flush();
  std::int64_t Length() const { return end_; }
  bool Failed() const { return failed_; }

  // A record more than this far beyond the image's end is skipped.
  static constexpr std::int64_t kMaxJump = 0xFFFFFF;

 private:
  void Place(std::int64_t position, const std::uint8_t* data, std::size_t n);
  void Write(std::int64_t position, const std::uint8_t* data, std::size_t n);
  void Put(std::int64_t position, const std::uint8_t* data, std::size_t n);
  void FillGap(std::int64_t from, std::int64_t to);

  int fd_;
  std::int64_t end_;
  std::uint32_t base_;
  std::int64_t from_;
  std::int64_t limit_;
  ImageExtents& extents_;
  GapBytes gapBytes_;
  std::int64_t physical_ = 0;  // the file's length as written
  std::int64_t appendAt_ = 0;
  std::vector<std::uint8_t> pending_;
  std::int64_t pendingAt_ = 0;
  bool failed_ = false;
};

// -- output ----------------------------------------------------------------

// The bytes a writer writes: `count` bytes of `buffer` from `offset`, the
// first of them at file address `address`.
struct WriteSource {
  const TBuffer& buffer;
  int offset;
  int count;
  std::uint32_t address;
};

// "00" … "FF" (or lower case), two characters per byte value.
constexpr std::array<char, 512> MakeHexPairs(const char (&digits)[17]) {
  std::array<char, 512> p{};
  for (int i = 0; i < 256; ++i) {
    p[static_cast<std::size_t>(2 * i)] = digits[i >> 4];
    p[static_cast<std::size_t>(2 * i + 1)] = digits[i & 15];
  }
  return p;
}
inline constexpr std::array<char, 512> kUpperPairs = MakeHexPairs("0123456789ABCDEF");
inline constexpr std::array<char, 512> kLowerPairs = MakeHexPairs("0123456789abcdef");

// An output stream with a large buffer; writers append a record and ask
// Failed() after it.
class OutStream {
 public:
  explicit OutStream(std::FILE* file);
  ~OutStream();
  void Put(std::string_view text) { Put(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()); }
  void Put(const std::uint8_t* data, std::size_t n);
  void PutHexByte(std::uint8_t byte) {  // upper case
    if (pos_ + 2 > cap_) Drain();
    std::memcpy(buf_.get() + pos_, kUpperPairs.data() + 2 * byte, 2);
    pos_ += 2;
  }
  void PutHexWord(std::uint16_t word) {  // 4 digits, upper case
    PutHexByte(static_cast<std::uint8_t>(word >> 8));
    PutHexByte(static_cast<std::uint8_t>(word));
  }
  void PutHexByteLower(std::uint8_t byte) {
    if (pos_ + 2 > cap_) Drain();
    std::memcpy(buf_.get() + pos_, kLowerPairs.data() + 2 * byte, 2);
    pos_ += 2;
  }
  // Hands the gathered bytes to the stream and reports its error state.
  bool Failed();
  // Hands everything to the file; false when the stream failed.
  bool Finish();

 private:
  void Drain();

  std::FILE* file_;
  std::unique_ptr<char[]> buf_;
  std::size_t pos_ = 0;
  std::size_t cap_;
  bool failed_ = false;
};

// Reads the source in pieces of at most `piece` bytes, a piece never
// crossing a multiple of `boundary` (0 = no boundary): calls
// f(address, bytes, n) and stops when it returns false.
template <typename F>
bool ForEachPiece(const WriteSource& src, int piece, std::uint64_t boundary, F&& f);

// -- progress --------------------------------------------------------------

// The progress window of one conversion: opened with its title, updated at
// most every few hundred kilobytes, closed with the object.
class Progress {
 public:
  explicit Progress(std::string_view title);
  ~Progress();
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;
  void Update(std::int64_t done, std::int64_t total);

 private:
  std::int64_t next_ = 0;
};

// -- messages --------------------------------------------------------------

inline constexpr const char* kMsgUnexpectedEnd = "Unexpected end of file reached !";
inline constexpr const char* kMsgUnexpectedCode = "Unexpected code reached !";
inline constexpr const char* kMsgRecordLength = "Record length error !";
inline constexpr const char* kMsgRecordChecksum = "Record checksum error !";
// A reader's failure: a log line of level 3 with one of the texts above.
bool ReaderError(const char* text);

}  // namespace fileio

#include "buffer/formats/RecordIO.inl"
