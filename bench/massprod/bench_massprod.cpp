// A 50-cycle standard mass-production run of eight 28C256 (program and
// verify of all 32 KiB) fed by the virtual operator, through the whole
// program: the insertion test, the memory group, kernel and family code,
// USB transport, virtual bridge, module routines and chip models.
//
// Reported: cycles per minute of host (wall) time; the host CPU time; the
// machine's virtual time (the chips' datasheet timing of the work: what the
// programming itself needs on real hardware at least) and the operator's
// virtual time (the same plus the reloads), each against the host time.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <vector>

#include "emulator/VirtualOperator.h"
#include "engine/MainBuffer.h"
#include "engine/ModuleScan.h"
#include "engine/ProductionLog.h"
#include "engine/SystemState.h"
#include "engine/TProgramableDevGroup.h"
#include "platform/Ui.h"
#include "tests/support/VirtualRig.h"

namespace {

constexpr int kCycles = 50;
constexpr std::uint32_t kBytes = 0x8000;

double cpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// No window: the run ends after its cycles.
class BenchUi : public platform::Ui {
 public:
  platform::MsgResult messageBox(platform::MsgIcon, platform::MsgButtons, std::string_view) override {
    return platform::MsgResult::Ok;
  }
  void logLine(int, std::string_view) override {}
  void pump() override {}
  bool productionStopRequested() override { return g_SystemState.Cycle >= kCycles; }
};

void StandardRun50CyclesOf28C256(benchmark::State& state) {
  setenv("VX8_PROGRAM_DIR", VX8_BENCH_PROGRAM_DIR, 0);
  std::vector<std::uint8_t> image(kBytes);
  for (std::uint32_t i = 0; i < kBytes; ++i) image[i] = static_cast<std::uint8_t>((i * 2654435761u) >> 24);
  BenchUi ui;
  platform::ScopedUi installed(ui);
  SetProductionLogPath("/dev/null");

  double wall = 0, cpu = 0, machine = 0, operatorTime = 0;
  bool ok = true;
  for (auto _ : state) {
    state.PauseTiming();
    auto rig = std::make_unique<testsupport::VirtualRig>(
        "operator\n  batch 28C256 100000 seed 1\n  pick 300\n  reload 700\n");
    if (!rig->connected() || !rig->SelectDevice("Atmel", "AT28C256") || !ScanModules()) {
      state.SkipWithError("no virtual programmer or no AT28C256 in the library");
      return;
    }
    g_MainBuffer->CopyIn(std::span<const std::uint8_t>(image), 0);
    auto params = g_CurrentGroup->Runtime().DeviceParams();
    const std::uint32_t programVerify = 0x004 | 0x008;
    std::memcpy(params.data() + 144, &programVerify, 4);
    auto* op = dynamic_cast<emu::VirtualOperator*>(rig->machine().observer());
    const auto wallBefore = std::chrono::steady_clock::now();
    const double cpuBefore = cpuSeconds();
    state.ResumeTiming();

    g_CurrentGroup->MassProduction(0);

    state.PauseTiming();
    wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBefore).count();
    cpu += cpuSeconds() - cpuBefore;
    machine += static_cast<double>(rig->machine().now()) * 1e-9;
    operatorTime += static_cast<double>(op->now()) * 1e-9;
    ok = ok && g_Statistics.CurrentCount == 8 * kCycles && g_Statistics.CurrentFailure == 0;
    rig.reset();
    state.ResumeTiming();
  }
  SetProductionLogPath({});
  if (!ok) state.SkipWithError("the run did not program 400 good devices");
  const double runs = static_cast<double>(state.iterations());
  state.counters["cycles_per_min_host"] = kCycles / (wall / runs) * 60.0;
  state.counters["host_s"] = wall / runs;
  state.counters["host_cpu_s"] = cpu / runs;
  state.counters["machine_virtual_s"] = machine / runs;
  state.counters["operator_virtual_s"] = operatorTime / runs;
  state.counters["machine_virtual_per_host"] = machine / wall;
}

BENCHMARK(StandardRun50CyclesOf28C256)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace
