#include "buffer/BlankPattern.h"

#include <algorithm>

#include "buffer/TBuffer.h"

namespace {

std::vector<std::uint8_t> widthPattern(std::uint8_t fill, int dataBits) {
  dataBits = std::max(dataBits, 1);
  std::vector<std::uint8_t> p(static_cast<std::size_t>((dataBits + 7) / 8), fill);
  if (dataBits % 8) p.back() &= static_cast<std::uint8_t>(0xFF >> (8 - dataBits % 8));
  return p;
}

}  // namespace

std::vector<std::uint8_t> BlankPattern(int dataBits, bool blankIsOnes) {
  return widthPattern(blankIsOnes ? 0xFF : 0x00, dataBits);
}

std::vector<std::uint8_t> ClearPattern(ClearChoice choice, int dataBits, bool blankIsOnes) {
  switch (choice) {
    case ClearChoice::Blank: return BlankPattern(dataBits, blankIsOnes);
    case ClearChoice::Zeros: return widthPattern(0x00, dataBits);
    case ClearChoice::Ones: return widthPattern(0xFF, dataBits);
    case ClearChoice::Disable: break;
  }
  return {};
}

void FillWithPattern(TBuffer& buffer, std::span<const std::uint8_t> pattern, int count) {
  if (pattern.empty() || count <= 0) return;
  count = std::min(count, buffer.Size());
  if (std::all_of(pattern.begin(), pattern.end(), [&](std::uint8_t b) { return b == pattern[0]; })) {
    TBuffer::FillRequest fill{0, count - 1, pattern[0]};
    buffer.FillRange(fill);
    return;
  }
  // One block's worth of whole patterns per store.
  const std::size_t reps = std::max<std::size_t>(static_cast<std::size_t>(buffer.BlockSize()) / pattern.size(), 1);
  std::vector<std::uint8_t> run;
  run.reserve(reps * pattern.size());
  for (std::size_t i = 0; i < reps; ++i) run.insert(run.end(), pattern.begin(), pattern.end());
  for (int at = 0; at < count;) {
    const int piece = std::min(static_cast<int>(run.size()), count - at);
    buffer.CopyIn(run.data(), at, piece);
    at += piece;
  }
}

void ClearBuffer(TBuffer& buffer, ClearChoice choice, int dataBits, bool blankIsOnes, int count) {
  FillWithPattern(buffer, ClearPattern(choice, dataBits, blankIsOnes), count);
}
