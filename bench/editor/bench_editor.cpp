// The buffer editor on a 64 MiB buffer: a search for a 16-byte pattern that
// lies at the very end, against glibc's memmem over a flat copy of the same
// bytes in the same run; paging through the whole buffer, against copying
// the same pages out of the flat copy; and opening the editor.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "buffer/CMemEditData.h"
#include "buffer/MemEditDialogModel.h"
#include "buffer/TBuffer.h"

namespace {

constexpr int kBytes = 64 << 20;
constexpr int kPattern = 16;

struct Image {
  std::vector<std::uint8_t> flat;
  TBuffer buffer{kBytes, 8};
  std::vector<std::uint8_t> pattern;

  Image() : flat(kBytes) {
    std::mt19937_64 rng(7);
    for (std::size_t i = 0; i < flat.size(); i += 8) {
      const std::uint64_t r = rng();
      std::memcpy(flat.data() + i, &r, 8);
    }
    pattern.assign(flat.end() - kPattern, flat.end());  // the pattern is the last 16 bytes
    buffer.CopyIn(flat, 0);
  }
};

Image& image() {
  static Image i;
  return i;
}

void BM_Search16AtEnd_Editor(benchmark::State& state) {
  Image& im = image();
  int top = 0;
  CMemEditData data(im.buffer, top, true);
  data.Search().pattern = im.pattern;
  data.Search().forward = true;
  for (auto _ : state) {
    data.SetTop(0);
    data.SetCursor(0);
    if (data.Next() != CMemEditData::SearchResult::Found) state.SkipWithError("not found");
    benchmark::DoNotOptimize(data.CursorAddress());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kBytes));
}

void BM_Search16AtEnd_MemmemFlat(benchmark::State& state) {
  Image& im = image();
  for (auto _ : state) {
    const void* hit = memmem(im.flat.data(), im.flat.size(), im.pattern.data(), im.pattern.size());
    if (!hit) state.SkipWithError("not found");
    benchmark::DoNotOptimize(hit);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kBytes));
}

// Backward from the last byte for the first 16 bytes of the buffer.
void BM_Search16AtStartBackward_Editor(benchmark::State& state) {
  Image& im = image();
  int top = 0;
  CMemEditData data(im.buffer, top, true);
  data.Search().pattern.assign(im.flat.begin(), im.flat.begin() + kPattern);
  data.Search().forward = false;
  for (auto _ : state) {
    data.Key(EditPane::Hex, EditKey::End, true);
    if (data.Next() != CMemEditData::SearchResult::Found) state.SkipWithError("not found");
    benchmark::DoNotOptimize(data.CursorAddress());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kBytes));
}

// Page Down from the first page to the last: 262 144 pages of 256 bytes.
void BM_PageThrough_Editor(benchmark::State& state) {
  Image& im = image();
  int top = 0;
  CMemEditData data(im.buffer, top, true);
  for (auto _ : state) {
    data.SetTop(0);
    while (data.Key(EditPane::Hex, EditKey::PageDown)) benchmark::DoNotOptimize(data.Page()[0]);
  }
  state.SetItemsProcessed(state.iterations() * (kBytes / CMemEditData::kPageSize));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kBytes));
}

void BM_PageThrough_FlatCopy(benchmark::State& state) {
  Image& im = image();
  std::uint8_t page[256];
  for (auto _ : state) {
    for (int top = 0; top < kBytes; top += 256) {
      std::memcpy(page, im.flat.data() + top, sizeof page);
      benchmark::DoNotOptimize(page[0]);
      benchmark::ClobberMemory();
    }
  }
  state.SetItemsProcessed(state.iterations() * (kBytes / 256));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kBytes));
}

// Opening "Buffer Edit" over the whole buffer: the page and the range
// checksum of the whole 64 MiB.
void BM_OpenEditor(benchmark::State& state) {
  Image& im = image();
  BufferRange range{0, kBytes - 1, 2};
  for (auto _ : state) {
    int top = 0;
    CMemEditData data(im.buffer, top, true);
    MemEditDialogModel model(data, range);
    benchmark::DoNotOptimize(model.Checksum());
  }
}

}  // namespace

BENCHMARK(BM_Search16AtEnd_Editor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Search16AtEnd_MemmemFlat)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Search16AtStartBackward_Editor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PageThrough_Editor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PageThrough_FlatCopy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenEditor)->Unit(benchmark::kMillisecond);
