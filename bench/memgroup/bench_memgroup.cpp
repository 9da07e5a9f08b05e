// The memory group's own cost per operation: a 4 MiB device of 16-bit
// words programmed and read over a driver that answers at once, so what is
// measured is the chunking, buffer copies, progress and bookkeeping of the
// group (the transport and the emulator have their own benchmarks).
#include <benchmark/benchmark.h>

#include <array>
#include <cstring>
#include <map>
#include <string>

#include "driver/CDrvBase.h"
#include "driver/DriverGlobals.h"
#include "engine/Folders.h"
#include "engine/MainBuffer.h"
#include "engine/SystemState.h"
#include "engine/TMemGroup.h"
#include "tests/support/StubRuntime.h"

namespace {

constexpr std::uint32_t kWords = 2u << 20;

class InstantDriver : public CDrvBase {
 public:
  int ProgramBlocks(const void*, std::uint16_t, int*, int* failed, std::uint8_t*, std::uint8_t) override {
    *failed = 0;
    ++exchanges;
    return 1;
  }
  int ReadBlock(void*, int) override {
    ++exchanges;
    return 1;
  }
  long exchanges = 0;
  int ReadData(std::uint8_t* out) override {
    *out = 0xFF;
    return 1;
  }
};

// Every download function bound, every module passing.
class QuietRuntime : public testsupport::StubRuntime {
 public:
  QuietRuntime() {
    for (const char* c : {"_BUF_Address", "_BUF_DataIn", "_BUF_Mode", "_BUF_ChipSize"}) cells[c].fill(0);
    std::uint32_t program = kProgProgram;
    std::memcpy(params.data() + memparams::kProgramFlags, &program, 4);
  }
  bool IsBound(std::string_view name) const override { return name.rfind("_FUN_DNLD", 0) == 0 && name != "_FUN_DNLDPROGVER"; }
  bool CallFunction(std::string_view, int, std::optional<std::uint8_t>*) override {
    cells["_BUF_DataIn"][0] = 0xFF;
    return true;
  }
  std::span<std::uint8_t> DeviceParams() override { return params; }
  MemoryDeviceInfo Memory() const override {
    return {.words = kWords, .widthBits = 16, .bufferBytes = 2 * kWords};
  }

  std::array<std::uint8_t, 460> params{};
};

struct Setup {
  Setup() {
    ResetSystemState();
    engine::SetProgramFolder(VX8_BENCH_PROGRAM_DIR);
    g_Driver = &driver;
    DeviceSelection d;
    d.device = "4 MiB x16";
    group = std::make_unique<TMemGroup>(d, std::make_unique<QuietRuntime>());
    // A written buffer, so the copies read real blocks.
    std::vector<std::uint8_t> data(2 * kWords, 0x5A);
    g_MainBuffer->CopyIn(data.data(), 0, static_cast<int>(data.size()));
  }
  ~Setup() {
    group.reset();
    g_Driver = nullptr;
    engine::SetProgramFolder({});
  }
  InstantDriver driver;
  std::unique_ptr<TMemGroup> group;
};

void BM_Program4MiB(benchmark::State& state) {
  Setup s;
  for (auto _ : state) benchmark::DoNotOptimize(s.group->Program());
  state.counters["exchanges"] = benchmark::Counter(static_cast<double>(s.driver.exchanges), benchmark::Counter::kAvgIterations);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 2 * kWords);
}
BENCHMARK(BM_Program4MiB)->Unit(benchmark::kMillisecond);

void BM_Read4MiB(benchmark::State& state) {
  Setup s;
  for (auto _ : state) benchmark::DoNotOptimize(s.group->Read());
  state.counters["exchanges"] = benchmark::Counter(static_cast<double>(s.driver.exchanges), benchmark::Counter::kAvgIterations);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 2 * kWords);
}
BENCHMARK(BM_Read4MiB)->Unit(benchmark::kMillisecond);

}  // namespace
