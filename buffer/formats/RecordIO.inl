#pragma once
#include <algorithm>
#include <array>

#include "buffer/TBuffer.h"

namespace fileio {

template <typename F>
bool ForEachPiece(const WriteSource& src, int piece, std::uint64_t boundary, F&& f) {
  std::array<std::uint8_t, 256> bytes;
  piece = std::clamp(piece, 1, static_cast<int>(bytes.size()));
  int done = 0;
  while (done < src.count) {
    const std::uint64_t address = static_cast<std::uint64_t>(src.address) + static_cast<std::uint64_t>(done);
    int len = std::min(piece, src.count - done);
    if (boundary) {
      const std::uint64_t room = boundary - address % boundary;
      if (static_cast<std::uint64_t>(len) > room) len = static_cast<int>(room);
    }
    len = src.buffer.CopyOut(bytes.data(), src.offset + done, len);
    if (len <= 0) break;
    if (!f(address, bytes.data(), len)) return false;
    done += len;
  }
  return true;
}

}  // namespace fileio
