#pragma once
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "buffer/BufferRange.h"

// The largest buffer any caller creates or grows to.
inline constexpr int kMaxBufferSize = 0x40000000;

// A byte image of variable length stored as equally sized blocks, so that a
// buffer of up to 1 GiB grows without copying. Blocks are allocated on the
// first write of a byte other than 0xFF: a block never written so costs no
// memory and reads as 0xFF.
// Offsets, sizes and counts are signed 32-bit as everywhere in the program;
// offsets outside the buffer are not errors: reads yield fewer bytes and
// writes store fewer.
class TBuffer {
 public:
  struct SearchRequest {
    bool forward = true;
    int position = 0;  // in: where to start; out: where to continue
    std::vector<std::uint8_t> pattern;
  };
  struct MoveRequest {
    int first = 0;
    int last = 0;
    int destination = 0;
  };
  struct FillRequest {
    int first = 0;
    int last = 0;
    std::uint8_t value = 0xFF;
  };
  struct SwapRequest {
    int first = 0;
    int last = 0;
    int group = 2;
  };

  TBuffer(int size, int blockKB);
  virtual ~TBuffer();
  TBuffer(const TBuffer&) = delete;
  TBuffer& operator=(const TBuffer&) = delete;
  TBuffer(TBuffer&&) noexcept = default;

  int Size() const { return size_; }
  int BlockSize() const { return blockSize_; }
  int BlockCount() const { return static_cast<int>(blocks_.size()); }
  bool Modified() const { return modified_; }
  std::uint32_t Checksum() const { return checksum_; }

  // The selection SumSelection uses; not owned.
  BufferRange* range = nullptr;

  void Resize(int newSize);
  int CopyOut(std::uint8_t* destination, int offset, int count) const;
  int CopyIn(const std::uint8_t* source, int offset, int count);
  int CopyOut(std::span<std::uint8_t> destination, int offset) const {
    return CopyOut(destination.data(), offset, static_cast<int>(destination.size()));
  }
  int CopyIn(std::span<const std::uint8_t> source, int offset) {
    return CopyIn(source.data(), offset, static_cast<int>(source.size()));
  }
  std::uint8_t ByteAt(int offset) const;

  bool Search(SearchRequest& request) const;
  void MoveRange(MoveRequest& request);
  void FillRange(FillRequest& request);
  void SwapRange(SwapRequest& request);

  std::uint32_t SumRange(int first, int last);
  std::uint32_t SumSelection();

  // Bytes of memory held by allocated blocks (never-written blocks hold none).
  std::size_t AllocatedBytes() const;

 private:
  using Block = std::unique_ptr<std::uint8_t[]>;

  std::uint8_t* WritableBlock(int index);
  bool SearchForward(SearchRequest& request) const;
  bool SearchBackward(SearchRequest& request) const;

  bool modified_ = false;
  int size_ = 0;
  std::uint16_t blockSize_;
  std::vector<Block> blocks_;
  std::uint32_t checksum_ = 0;
};
