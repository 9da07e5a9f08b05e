/*
 * Supplies the buffered input and output that the format readers and writers work through.
 * CharReader reads a file through a 64 KiB buffer and hands out characters, lines, text up to a
 * stop character, or raw bytes. WorkingImage takes record data by address and maps it to file
 * positions: based, absolute or appended in order. It clips that data to a window and gathers
 * contiguous bytes into one pending run, which it writes with pwrite when a write is not
 * contiguous or the run would overflow. ImageExtents keeps the merged data intervals, so short
 * gaps between records can be filled and positions classified. OutStream buffers writer output and
 * keeps a failure flag, and Progress drives the UI's per-mille progress bar.
 */
#include "buffer/formats/RecordIO.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>

#include "platform/Messages.h"
#include "platform/Ui.h"

namespace fileio {

namespace {

// What cleaning does with each character: 0 keep, 1 drop, 2 upper-case.
constexpr std::array<std::uint8_t, 256> MakeCleanTable(bool upper) {
  // Characters below 21h (space and the controls) and from 80h up are dropped. In upper mode, a to
  // z become A to Z.
  std::array<std::uint8_t, 256> t{};
  for (int c = 0; c < 256; ++c) {
    if (c < 0x21 || c >= 0x80) t[static_cast<std::size_t>(c)] = 1;
    else if (upper && c >= 'a' && c <= 'z') t[static_cast<std::size_t>(c)] = 2;
  }
  return t;
}
constexpr std::array<std::uint8_t, 256> kCleanUpper = MakeCleanTable(true);
constexpr std::array<std::uint8_t, 256> kCleanKeep = MakeCleanTable(false);

constexpr std::size_t kReadBuffer = 1 << 16;
constexpr std::size_t kWriteBuffer = 1 << 16;

}  // namespace

bool AllHex(std::string_view text) {
  for (char c : text)
    if (HexDigit(c) < 0) return false;
  return true;
}

void CleanRecordText(std::string& text, bool upper) {
  const std::array<std::uint8_t, 256>& table = upper ? kCleanUpper : kCleanKeep;
  char* p = text.data();
  const std::size_t n = text.size();
  std::size_t in = 0;
  // Most records need nothing: find the first character that does.
  while (in < n && table[static_cast<unsigned char>(p[in])] == 0) ++in;
  // Everything before the first changed character is already in place, so compaction starts there.
  std::size_t out = in;
  for (; in < n; ++in) {
    const auto c = static_cast<unsigned char>(p[in]);
    const std::uint8_t action = table[c];
    if (action == 1) continue;
    p[out++] = action == 2 ? static_cast<char>(c - 'a' + 'A') : static_cast<char>(c);
  }
  // out never passes the original size, because the text only shrinks.
  text.resize(out);
}

// -- CharReader ------------------------------------------------------------

CharReader::CharReader(std::FILE* file) : file_(file), buf_(kReadBuffer) {
  struct stat st {};
  // length_ is set only when there is a file and fstat succeeds.
  if (file_ && fstat(fileno(file_), &st) == 0) length_ = st.st_size;
  if (file_) {
    const long at = std::ftell(file_);
    // consumed_ counts bytes taken from the file, including any read before this reader was made.
    if (at > 0) consumed_ = at;
  }
}

bool CharReader::Refill() {
  if (eof_ || !file_) return false;
  // consumed_ grows by whole buffer fills, not by the characters handed out.
  fill_ = std::fread(buf_.data(), 1, buf_.size(), file_);
  pos_ = 0;
  consumed_ += static_cast<std::int64_t>(fill_);
  if (fill_ == 0) {
    // Once eof_ is set, no further fread is tried.
    eof_ = true;
    return false;
  }
  return true;
}

int CharReader::Get() {
  if (pos_ == fill_ && !Refill()) return -1;
  // Returns 0 to 255, or -1 at the end of the file.
  return static_cast<unsigned char>(buf_[pos_++]);
}

void CharReader::Unget() {
  // Steps back one character in the current buffer. At position 0 it does nothing.
  if (pos_ > 0) --pos_;
}

bool CharReader::AtEnd() { return pos_ == fill_ && !Refill(); }

bool CharReader::ReadLineCrLf(std::string& line, std::size_t limit) {
  line.clear();
  while (line.size() < limit) {
    if (pos_ == fill_ && !Refill()) break;
    // Copy the run up to the next CR or LF in one go.
    const char* start = buf_.data() + pos_;
    const std::size_t avail = std::min(fill_ - pos_, limit - line.size());
    // The first character is taken even if it is CR or LF. So after "A\r\nB", the next line read
    // is "\nB", not an empty line, and cleaning then drops the LF.
    const std::size_t from = line.empty() ? 1 : 0;  // the first character never ends the line
    std::size_t n = avail;
    if (from < avail) {
      const void* lf = std::memchr(start + from, '\n', avail - from);
      if (lf) n = static_cast<std::size_t>(static_cast<const char*>(lf) - start);
      // CR is searched for only before the LF found, so whichever comes first ends the line.
      const void* cr = std::memchr(start + from, '\r', n - from);
      if (cr) n = static_cast<std::size_t>(static_cast<const char*>(cr) - start);
    }
    line.append(start, n);
    pos_ += n;
    // The end character is consumed but not stored.
    if (n < avail) {  // stopped at the end character
      ++pos_;
      return true;
    }
  }
  // At the limit or at the end of the file, what was read is returned. An empty line here means
  // the end.
  return !line.empty();
}

bool CharReader::ReadLineLf(std::string& line, std::size_t limit) {
  line.clear();
  while (line.size() < limit) {
    if (pos_ == fill_ && !Refill()) break;
    const char* start = buf_.data() + pos_;
    const std::size_t avail = std::min(fill_ - pos_, limit - line.size());
    const void* lf = std::memchr(start, '\n', avail);
    if (lf) {
      const std::size_t n = static_cast<std::size_t>(static_cast<const char*>(lf) - start);
      line.append(start, n);
      pos_ += n + 1;
      return true;
    }
    line.append(start, avail);
    pos_ += avail;
  }
  if (line.size() >= limit) {
    // A full line may still be followed by its LF.
    if (pos_ < fill_ || Refill()) {
      if (buf_[pos_] == '\n') ++pos_;
    }
    return true;
  }
  return !line.empty();
}

int CharReader::ReadUntil(char stop, std::string& text, std::size_t limit) {
  text.clear();
  while (text.size() < limit) {
    // Returns -1 when the file ends before the stop character; text holds what was read.
    if (pos_ == fill_ && !Refill()) return -1;
    const char* start = buf_.data() + pos_;
    const std::size_t avail = std::min(fill_ - pos_, limit - text.size());
    const void* hit = std::memchr(start, stop, avail);
    if (hit) {
      const std::size_t n = static_cast<std::size_t>(static_cast<const char*>(hit) - start);
      text.append(start, n);
      pos_ += n + 1;
      return static_cast<unsigned char>(stop);
    }
    text.append(start, avail);
    pos_ += avail;
  }
  // The limit was reached: the stop character may follow directly.
  if (pos_ == fill_ && !Refill()) return -1;
  if (buf_[pos_] == stop) {
    ++pos_;
    return static_cast<unsigned char>(stop);
  }
  // Returns 0 when the limit was hit and the next character is not the stop character; that
  // character stays unread.
  return 0;
}

// Returns fewer than count bytes only at the end of the file.
std::size_t CharReader::ReadBytes(std::uint8_t* out, std::size_t count) {
  std::size_t done = 0;
  while (done < count) {
    if (pos_ == fill_ && !Refill()) break;
    const std::size_t n = std::min(fill_ - pos_, count - done);
    std::memcpy(out + done, buf_.data() + pos_, n);
    pos_ += n;
    done += n;
  }
  return done;
}

// -- ImageExtents ----------------------------------------------------------

void ImageExtents::AddData(std::int64_t from, std::int64_t to) {
  // Intervals are half-open [from, to), keyed by start in data_. An empty or reversed range is
  // ignored.
  if (from >= to) return;
  // Merge with every interval that overlaps or touches [from, to).
  auto it = data_.upper_bound(from);
  if (it != data_.begin()) {
    auto prev = std::prev(it);
    // A previous interval that reaches from is merged with this one. For example, [0,10) and
    // [10,20) join into [0,20).
    if (prev->second >= from) {
      from = prev->first;
      to = std::max(to, prev->second);
      it = data_.erase(prev);
    }
  }
  // Every later interval that starts at or before to is absorbed.
  while (it != data_.end() && it->first <= to) {
    to = std::max(to, it->second);
    it = data_.erase(it);
  }
  data_.emplace(from, to);
}

// Returns the end of the data just before from and the start of the data after to. Either is -1
// when there is none, or when that end lies inside data.
std::pair<std::int64_t, std::int64_t> ImageExtents::Neighbours(std::int64_t from, std::int64_t to) const {
  std::int64_t before = -1;
  std::int64_t after = -1;
  auto it = data_.upper_bound(from);
  if (it != data_.begin() && std::prev(it)->second <= from) before = std::prev(it)->second;
  // Records cover `to` itself: there is no gap after.
  it = data_.lower_bound(to);
  if (it != data_.begin() && std::prev(it)->second > to) return {before, -1};
  if (it != data_.end()) after = it->first;
  return {before, after};
}

ImageExtents::Class ImageExtents::Classify(std::int64_t at, std::size_t n, std::uint8_t* classes) const {
  const std::int64_t stop = at + static_cast<std::int64_t>(n);
  // The data intervals that meet [at, stop).
  auto it = data_.upper_bound(at);
  // Steps back to the interval that contains at, if there is one.
  if (it != data_.begin() && std::prev(it)->second > at) --it;
  if (it == data_.end() || it->first >= stop) {
    // No record here: keep, blank, or both.
    const Class first = Outside(at);
    const Class last = Outside(stop - 1);
    const bool keepInside = keepFrom_ > at && keepFrom_ < stop;
    // If no data meets the span, both ends get the same outside class, and keepFrom_ is not
    // strictly inside, that one class stands for the whole span.
    if (first == last && !keepInside) return first;
  } else if (it->first <= at && it->second >= stop) {
    // The span lies wholly inside one data interval.
    return kData;
  }
  // Mixed span: each byte gets its outside class, then the data intervals overwrite their part
  // with kData. classes must hold n entries.
  for (std::int64_t p = at; p < stop; ++p) classes[p - at] = Outside(p);
  for (; it != data_.end() && it->first < stop; ++it) {
    const std::int64_t a = std::max(it->first, at);
    const std::int64_t b = std::min(it->second, stop);
    std::memset(classes + (a - at), kData, static_cast<std::size_t>(b - a));
  }
  return kMixed;
}

// -- WorkingImage ----------------------------------------------------------

WorkingImage::WorkingImage(int fd, std::int64_t end, std::uint32_t base, std::int64_t from, std::int64_t limit,
                           ImageExtents& extents, GapBytes gapBytes)
    : fd_(fd), end_(end), base_(base), from_(from), limit_(limit), extents_(extents), gapBytes_(std::move(gapBytes)) {
  pending_.reserve(kWriteBuffer);
}

// Any pending bytes are written when the image is destroyed.
WorkingImage::~WorkingImage() { Flush(); }

bool WorkingImage::Flush() {
  std::size_t done = 0;
  while (done < pending_.size()) {
    // pwrite writes at pendingAt_ without moving the file offset. A short write goes on from where
    // it stopped; zero or an error sets failed_.
    const ssize_t n = pwrite(fd_, pending_.data() + done, pending_.size() - done,
                             static_cast<off_t>(pendingAt_ + static_cast<std::int64_t>(done)));
    if (n <= 0) {
      failed_ = true;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  // Pending bytes are dropped even after a failure.
  pending_.clear();
  // When end_ is past the bytes already written, ftruncate extends the file to end_, which covers
  // a trailing gap.
  if (!failed_ && end_ > physical_) {
    if (ftruncate(fd_, static_cast<off_t>(end_)) != 0) failed_ = true;
    physical_ = end_;
  }
  return !failed_;
}

void WorkingImage::Write(std::int64_t position, const std::uint8_t* data, std::size_t n) {
  if (n == 0) return;
  const std::int64_t stop = position + static_cast<std::int64_t>(n);
  const auto [before, after] = extents_.Neighbours(position, stop);
  // A gap of up to kSmallGap after the previous data is filled before the data is put, so the fill
  // and the data form one contiguous pending run.
  if (before >= 0 && position > before && position - before <= kSmallGap) FillGap(before, position);
  Put(position, data, n);
  // In the same way, a short gap before the next data is filled after the data is put.
  if (after > stop && after - stop <= kSmallGap) FillGap(stop, after);
}

void WorkingImage::FillGap(std::int64_t from, std::int64_t to) {
  std::array<std::uint8_t, 4096> bytes;
  for (std::int64_t at = from; at < to;) {
    const std::int64_t piece = std::min<std::int64_t>(static_cast<std::int64_t>(bytes.size()), to - at);
    // Gap bytes come from the callback when one is set, and are FFh otherwise.
    if (gapBytes_) gapBytes_(at, at + piece, bytes.data());
    else bytes.fill(0xFF);
    Put(at, bytes.data(), static_cast<std::size_t>(piece));
    at += piece;
  }
}

void WorkingImage::Put(std::int64_t position, const std::uint8_t* data, std::size_t n) {
  // The extents are updated at once, before the bytes reach the file.
  extents_.AddData(position, position + static_cast<std::int64_t>(n));
  physical_ = std::max(physical_, position + static_cast<std::int64_t>(n));
  if (pending_.empty()) pendingAt_ = position;
  // A position that does not continue the run, or a run that would overflow the 64 KiB buffer, is
  // flushed first and a new run starts.
  if (position != pendingAt_ + static_cast<std::int64_t>(pending_.size()) || pending_.size() + n > kWriteBuffer) {
    Flush();
    pendingAt_ = position;
  }
  // A block larger than the buffer is written straight through.
  if (n > kWriteBuffer) {
    pending_.assign(data, data + n);
    Flush();
    return;
  }
  pending_.insert(pending_.end(), data, data + n);
}

void WorkingImage::Place(std::int64_t position, const std::uint8_t* data, std::size_t n) {
  // A position more than kMaxJump past the current end is dropped entirely, and end_ does not
  // move.
  if (position > end_ + kMaxJump) return;
  const std::int64_t stop = position + static_cast<std::int64_t>(n);
  // Only what the binary reader can take is stored; a gap beyond the end
  // is not written at all (it reads as the blank byte).
  const std::int64_t a = std::max(position, from_);
  // Example: with from_ 100 and limit_ 200, a 64-byte record at 180 stores only positions 180 to
  // 199, but end_ still becomes 244.
  const std::int64_t b = std::min(stop, limit_);
  if (a < b) Write(a, data + (a - position), static_cast<std::size_t>(b - a));
  end_ = std::max(end_, stop);
}

void WorkingImage::StoreBased(std::uint32_t address, const std::uint8_t* data, std::size_t n) {
  if (n == 0) return;
  // 64-bit arithmetic, so address plus n cannot wrap.
  const std::uint64_t first = address;
  const std::uint64_t last = first + n - 1;
  if (last < base_) return;  // wholly below the base
  // Example: with base 8000h, 16 bytes at 7FF8h give a cut of 8, and the last 8 bytes go to
  // position 0.
  if (first < base_) {
    const std::size_t cut = static_cast<std::size_t>(base_ - first);
    Place(0, data + cut, n - cut);
    return;
  }
  Place(static_cast<std::int64_t>(first - base_), data, n);
}

void WorkingImage::StoreAbsolute(std::uint32_t address, const std::uint8_t* data, std::size_t n) {
  if (n) Place(address, data, n);
}

void WorkingImage::Append(const std::uint8_t* data, std::size_t n) {
  if (n == 0) return;
  // appendAt_ moves on by n even when Place clips or drops the bytes.
  Place(appendAt_, data, n);
  appendAt_ += static_cast<std::int64_t>(n);
}

// -- OutStream -------------------------------------------------------------

OutStream::OutStream(std::FILE* file) : file_(file), buf_(new char[kWriteBuffer + 1024]), cap_(kWriteBuffer + 1024) {}

OutStream::~OutStream() { Finish(); }

// Copies in pieces and drains to the file whenever the buffer is full.
void OutStream::Put(const std::uint8_t* data, std::size_t n) {
  while (n > 0) {
    if (pos_ == cap_) Drain();
    const std::size_t piece = std::min(n, cap_ - pos_);
    std::memcpy(buf_.get() + pos_, data, piece);
    pos_ += piece;
    data += piece;
    n -= piece;
  }
}

void OutStream::Drain() {
  // A short fwrite sets failed_; the buffer is emptied either way.
  if (pos_ && std::fwrite(buf_.get(), 1, pos_, file_) != pos_) failed_ = true;
  pos_ = 0;
}

bool OutStream::Failed() {
  // Output is drained once 64 KiB has gathered. The extra 1024 bytes of capacity let one record
  // run past that mark before Put has to drain.
  if (pos_ >= kWriteBuffer) Drain();
  if (std::ferror(file_)) failed_ = true;
  return failed_;
}

bool OutStream::Finish() {
  Drain();
  // A flush error, or any earlier stream error, also sets failed_.
  if (std::fflush(file_) != 0 || std::ferror(file_)) failed_ = true;
  return !failed_;
}

// -- Progress --------------------------------------------------------------

// Progress goes in per-mille steps of the progress dialog's simple form.
Progress::Progress(std::string_view title) {
  if (platform::Ui* ui = platform::currentUi()) {
    ui->openProgress(title, 0);
    ui->setProgressRange(1000, 1);
  }
}

Progress::~Progress() {
  if (platform::Ui* ui = platform::currentUi()) ui->closeProgress();
}

void Progress::Update(std::int64_t done, std::int64_t total) {
  // The UI is updated at most once per 256 KiB (1<<18) of progress, but a done value that reaches
  // total always gets through.
  if (done < next_ && done < total) return;
  next_ = done + (1 << 18);
  if (platform::Ui* ui = platform::currentUi()) {
    // Example: done 3 MiB of a 4 MiB total gives position 750.
    ui->setProgressPosition(static_cast<std::uint32_t>(total > 0 ? std::min<std::int64_t>(done, total) * 1000 / total : 0));
    ui->pumpProgress();
  }
}

// Logs the text as a warning and always returns false.
bool ReaderError(const char* text) {
  LogMessage(platform::kLogWarning, "%s", text);
  return false;
}

}  // namespace fileio
