// TBuffer against a flat array of the same bytes: the block structure
// should cost next to nothing for checksums and bulk copies.
#include <benchmark/benchmark.h>

#include <cstring>
#include <numeric>
#include <random>
#include <vector>

#include "buffer/ByteSum.h"
#include "buffer/TBuffer.h"

namespace {

constexpr int kSumBytes = 256 << 20;
constexpr int kCopyBytes = 64 << 20;

std::vector<std::uint8_t> randomBytes(std::size_t n) {
  std::vector<std::uint8_t> v(n);
  std::mt19937_64 rng(42);
  for (std::size_t i = 0; i < n; i += 8) {
    const std::uint64_t r = rng();
    std::memcpy(v.data() + i, &r, std::min<std::size_t>(8, n - i));
  }
  return v;
}

const std::vector<std::uint8_t>& sumData() {
  static const std::vector<std::uint8_t> data = randomBytes(kSumBytes);
  return data;
}

void BM_SumRange_TBuffer(benchmark::State& state) {
  TBuffer buffer(kSumBytes, 8);
  buffer.CopyIn(sumData(), 0);
  for (auto _ : state) benchmark::DoNotOptimize(buffer.SumRange(0, kSumBytes - 1));
  state.SetBytesProcessed(state.iterations() * kSumBytes);
}

void BM_SumRange_FlatVector(benchmark::State& state) {
  const std::vector<std::uint8_t>& data = sumData();
  for (auto _ : state) {
    std::uint32_t sum = std::accumulate(data.begin(), data.end(), std::uint32_t{0});
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(state.iterations() * kSumBytes);
}

// The same summing kernel over one flat array: isolates what the blocks cost.
void BM_SumRange_FlatVectorSameKernel(benchmark::State& state) {
  const std::vector<std::uint8_t>& data = sumData();
  for (auto _ : state) benchmark::DoNotOptimize(byteSum(data));
  state.SetBytesProcessed(state.iterations() * kSumBytes);
}

void BM_CopyIn_TBuffer(benchmark::State& state) {
  const std::vector<std::uint8_t> source = randomBytes(kCopyBytes);
  TBuffer buffer(kCopyBytes, 8);
  buffer.CopyIn(source, 0);  // blocks allocated once, as in a loaded buffer
  for (auto _ : state) benchmark::DoNotOptimize(buffer.CopyIn(source, 0));
  state.SetBytesProcessed(state.iterations() * kCopyBytes);
}

void BM_CopyIn_Memcpy(benchmark::State& state) {
  const std::vector<std::uint8_t> source = randomBytes(kCopyBytes);
  std::vector<std::uint8_t> target(kCopyBytes, 0xFF);
  for (auto _ : state) {
    std::memcpy(target.data(), source.data(), source.size());
    benchmark::DoNotOptimize(target.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * kCopyBytes);
}

}  // namespace

BENCHMARK(BM_SumRange_TBuffer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SumRange_FlatVector)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SumRange_FlatVectorSameKernel)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyIn_TBuffer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyIn_Memcpy)->Unit(benchmark::kMillisecond);
