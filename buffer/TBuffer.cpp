#include "buffer/TBuffer.h"

#include <algorithm>
#include <cstring>

#include "buffer/ByteSum.h"

namespace {

constexpr std::uint8_t kFresh = 0xFF;

bool AllFresh(const std::uint8_t* p, int n) {
  // Word at a time; the tail byte by byte.
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t w;
    std::memcpy(&w, p + i, 8);
    if (w != ~std::uint64_t{0}) return false;
  }
  for (; i < n; ++i)
    if (p[i] != kFresh) return false;
  return true;
}

// The last occurrence of `pattern` in the n bytes at `base`: candidates are
// found by their last byte (memrchr), then compared.
const std::uint8_t* LastMatch(const std::uint8_t* base, std::size_t n, const std::vector<std::uint8_t>& pattern) {
  const std::size_t length = pattern.size();
  if (length == 0 || n < length) return nullptr;
  const std::size_t lead = length - 1;
  for (std::size_t limit = n; limit > lead;) {
    const void* p = memrchr(base + lead, pattern[lead], limit - lead);
    if (!p) return nullptr;
    const std::size_t at = static_cast<std::size_t>(static_cast<const std::uint8_t*>(p) - base);
    if (std::memcmp(base + at - lead, pattern.data(), lead) == 0) return base + at - lead;
    limit = at;
  }
  return nullptr;
}

}  // namespace

TBuffer::TBuffer(int size, int blockKB)
    : blockSize_(static_cast<std::uint16_t>(std::clamp(blockKB, 1, 63) * 1024)) {
  size_ = std::clamp(size, 0, kMaxBufferSize);
  blocks_.resize(static_cast<std::size_t>(size_ / blockSize_ + 1));
  SumSelection();
}

TBuffer::~TBuffer() = default;

std::uint8_t* TBuffer::WritableBlock(int index) {
  Block& b = blocks_[static_cast<std::size_t>(index)];
  if (!b) {
    b = std::make_unique_for_overwrite<std::uint8_t[]>(blockSize_);
    std::memset(b.get(), kFresh, blockSize_);
  }
  return b.get();
}

void TBuffer::Resize(int newSize) {
  newSize = std::clamp(newSize, 0, kMaxBufferSize);
  const std::size_t needed = static_cast<std::size_t>(newSize / blockSize_ + 1);
  if (needed > blocks_.size()) blocks_.resize(needed);
  size_ = newSize;
  modified_ = true;
}

int TBuffer::CopyOut(std::uint8_t* destination, int offset, int count) const {
  if (offset < 0 || offset >= size_ || count <= 0) return 0;
  count = std::min(count, size_ - offset);
  int done = 0;
  while (done < count) {
    const int x = offset + done;
    const int index = x / blockSize_;
    const int pos = x % blockSize_;
    const int piece = std::min(blockSize_ - pos, count - done);
    const Block& b = blocks_[static_cast<std::size_t>(index)];
    if (b)
      std::memcpy(destination + done, b.get() + pos, static_cast<std::size_t>(piece));
    else
      std::memset(destination + done, kFresh, static_cast<std::size_t>(piece));
    done += piece;
  }
  return count;
}

int TBuffer::CopyIn(const std::uint8_t* source, int offset, int count) {
  if (offset < 0 || offset > size_) return 0;
  count = std::clamp(count, 0, size_ - offset);
  modified_ = true;
  int done = 0;
  while (done < count) {
    const int x = offset + done;
    const int pos = x % blockSize_;
    const int piece = std::min(blockSize_ - pos, count - done);
    // A never-written block already reads as the fresh byte: writing fresh
    // bytes into it needs no memory (gaps of a data file stay sparse).
    if (blocks_[static_cast<std::size_t>(x / blockSize_)] || !AllFresh(source + done, piece))
      std::memcpy(WritableBlock(x / blockSize_) + pos, source + done, static_cast<std::size_t>(piece));
    done += piece;
  }
  return count;
}

std::uint8_t TBuffer::ByteAt(int offset) const {
  if (offset < 0 || offset >= size_) return kFresh;
  const Block& b = blocks_[static_cast<std::size_t>(offset / blockSize_)];
  return b ? b[static_cast<std::size_t>(offset % blockSize_)] : kFresh;
}

bool TBuffer::Search(SearchRequest& request) const {
  const int length = static_cast<int>(request.pattern.size());
  if (length == 0 || length > size_) return false;
  return request.forward ? SearchForward(request) : SearchBackward(request);
}

// Candidates that lie wholly inside a block are searched in place with
// memmem (a never-written block is searched as a block of 0xFF); only the
// few that straddle into the next block go through a small window.
bool TBuffer::SearchForward(SearchRequest& request) const {
  const int length = static_cast<int>(request.pattern.size());
  const std::uint8_t* pattern = request.pattern.data();
  const int lastStart = size_ - length;
  int start = std::max(request.position, 0);
  static const std::vector<std::uint8_t> blank(65535, kFresh);
  std::vector<std::uint8_t> window;
  auto found = [&](int at) {
    request.position = at + length;
    return true;
  };
  while (start <= lastStart) {
    const int index = start / blockSize_;
    const int blockEnd = (index + 1) * blockSize_;  // exclusive
    const int innerLast = std::min(blockEnd - length, lastStart);
    if (innerLast >= start) {
      const Block& b = blocks_[static_cast<std::size_t>(index)];
      const std::uint8_t* base = (b ? b.get() : blank.data()) + (start - index * blockSize_);
      const auto span = static_cast<std::size_t>(innerLast - start + length);
      if (const void* hit = memmem(base, span, pattern, static_cast<std::size_t>(length)))
        return found(start + static_cast<int>(static_cast<const std::uint8_t*>(hit) - base));
      start = innerLast + 1;
    }
    const int straddleLast = std::min(blockEnd - 1, lastStart);
    if (straddleLast >= start) {
      window.resize(static_cast<std::size_t>(straddleLast - start + length));
      const int got = CopyOut(window.data(), start, static_cast<int>(window.size()));
      if (const void* hit = memmem(window.data(), static_cast<std::size_t>(got), pattern, static_cast<std::size_t>(length)))
        return found(start + static_cast<int>(static_cast<const std::uint8_t*>(hit) - window.data()));
      start = straddleLast + 1;
    }
  }
  return false;
}

bool TBuffer::SearchBackward(SearchRequest& request) const {
  const int length = static_cast<int>(request.pattern.size());
  // Candidates are named by their last byte, which is compared first.
  int highStart = std::min(request.position, size_ - 1) - length + 1;
  std::vector<std::uint8_t> window(static_cast<std::size_t>(blockSize_ + length - 1));
  while (highStart >= 0) {
    const int lowStart = std::max(0, highStart - blockSize_ + 1);
    const int got = CopyOut(window.data(), lowStart, highStart - lowStart + length);
    if (const std::uint8_t* hit = LastMatch(window.data(), static_cast<std::size_t>(got), request.pattern)) {
      request.position = lowStart + static_cast<int>(hit - window.data()) - 1;
      return true;
    }
    highStart = lowStart - 1;
  }
  return false;
}

void TBuffer::MoveRange(MoveRequest& request) {
  if (request.first > request.last) std::swap(request.first, request.last);
  const int first = request.first;
  const int destination = request.destination;
  if (first == destination || first < 0 || destination < 0) return;
  int count = request.last - first + 1;
  count = std::min({count, size_ - destination, size_ - first});
  if (count <= 0) return;
  modified_ = true;
  std::vector<std::uint8_t> scratch(blockSize_);
  if (destination < first) {
    for (int done = 0; done < count;) {
      const int piece = std::min<int>(blockSize_, count - done);
      CopyOut(scratch.data(), first + done, piece);
      CopyIn(scratch.data(), destination + done, piece);
      done += piece;
    }
  } else {
    for (int left = count; left > 0;) {
      const int piece = std::min<int>(blockSize_, left);
      left -= piece;
      CopyOut(scratch.data(), first + left, piece);
      CopyIn(scratch.data(), destination + left, piece);
    }
  }
}

void TBuffer::FillRange(FillRequest& request) {
  if (request.first > request.last) std::swap(request.first, request.last);
  modified_ = true;
  const int first = std::max(request.first, 0);
  const int end = std::min(request.last, size_ - 1);  // inclusive
  if (first > end) return;
  std::vector<std::uint8_t> scratch(blockSize_, request.value);
  for (int x = first; x <= end;) {
    const int index = x / blockSize_;
    const int pos = x % blockSize_;
    const int piece = std::min(blockSize_ - pos, end - x + 1);
    if (request.value == kFresh && piece == blockSize_)
      blocks_[static_cast<std::size_t>(index)].reset();  // a whole blank block needs no memory
    else
      CopyIn(scratch.data(), x, piece);
    x += piece;
  }
}

// A trailing partial group (a range whose length is no multiple of the
// group) is left as it is: reversing a group that is not whole has no
// meaning, and zeroing it would lose data.
void TBuffer::SwapRange(SwapRequest& request) {
  if (request.first > request.last) std::swap(request.first, request.last);
  const int group = request.group;
  if (group <= 1) return;
  modified_ = true;
  const int first = std::max(request.first, 0);
  const int end = std::min(request.last, size_ - 1);
  if (first > end) return;
  const int whole = (end - first + 1) / group * group;
  const int chunk = std::max(blockSize_ / group, 1) * group;
  std::vector<std::uint8_t> scratch(static_cast<std::size_t>(chunk));
  for (int done = 0; done < whole;) {
    const int piece = std::min(chunk, whole - done);
    CopyOut(scratch.data(), first + done, piece);
    for (int g = 0; g < piece; g += group) std::reverse(scratch.begin() + g, scratch.begin() + g + group);
    CopyIn(scratch.data(), first + done, piece);
    done += piece;
  }
}

std::uint32_t TBuffer::SumRange(int first, int last) {
  int lo = std::max(std::min(first, last), 0);
  const int hi = std::min(std::max(first, last), size_ - 1);
  std::uint32_t sum = 0;
  while (lo <= hi) {
    const int index = lo / blockSize_;
    const int pos = lo % blockSize_;
    const int piece = std::min(blockSize_ - pos, hi - lo + 1);
    const Block& b = blocks_[static_cast<std::size_t>(index)];
    if (b)
      sum += byteSum(std::span<const std::uint8_t>(b.get() + pos, static_cast<std::size_t>(piece)));
    else
      sum += static_cast<std::uint32_t>(piece) * kFresh;
    lo += piece;
  }
  checksum_ = sum;
  return sum;
}

std::uint32_t TBuffer::SumSelection() {
  if (range && range->active())
    return SumRange(std::min(range->start, size_ - 1), std::min(range->end, size_ - 1));
  return SumRange(0, size_ - 1);
}

std::size_t TBuffer::AllocatedBytes() const {
  const auto held = std::count_if(blocks_.begin(), blocks_.end(), [](const Block& b) { return b != nullptr; });
  return static_cast<std::size_t>(held) * blockSize_;
}
