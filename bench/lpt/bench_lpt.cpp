// Parallel-port traffic per KiB moved: register transfers (each one an I/O
// access or a ppdev ioctl on a real port) for block writes and reads and for
// a command with two parameters, in EPP mode and in byte mode (a port
// without EPP), through the in-process plug-ins and the virtual port. The
// ideal is one transfer per byte in EPP mode (the port chip does the
// hand-shake) and four per byte in byte mode, which also polls the ready
// line once before each byte.
#include <benchmark/benchmark.h>

#include <memory>
#include <stdexcept>
#include <vector>

#include "driver/DriverGlobals.h"
#include "driver/lpt/CDrvLPT.h"
#include "driver/lpt/VirtualPortBackend.h"
#include "emulator/Scenario.h"

namespace {

struct Rig {
  explicit Rig(bool epp) {
    emu::Scenario s;
    std::string error;
    if (!emu::parseScenario(epp ? "" : "lpt-port spp byte\n", s, error)) throw std::runtime_error(error);
    auto b = lpt::VirtualPortBackend::fromScenario(s);
    backend = b.get();
    drv = std::make_unique<CDrvLPT>(std::move(b));
    drv->Startup();
    if (drv->Connect(0x378) != 6) throw std::runtime_error("the virtual machine did not connect");
    backend->transferCount = 0;
  }
  lpt::VirtualPortBackend* backend = nullptr;
  std::unique_ptr<CDrvLPT> drv;
};

void report(benchmark::State& state, const Rig& rig, std::size_t bytesPerCall) {
  const double kib = static_cast<double>(bytesPerCall) * static_cast<double>(state.iterations()) / 1024.0;
  state.counters["transfers_per_byte"] = static_cast<double>(rig.backend->transferCount) / (kib * 1024.0);
  state.SetBytesProcessed(static_cast<std::int64_t>(bytesPerCall) * state.iterations());
}

void BM_WriteBlock(benchmark::State& state) {
  Rig rig(state.range(0) != 0);
  std::vector<std::uint8_t> data(8192, 0x5A);
  for (auto _ : state) {
    g_XferTimeout.Arm(2000);
    if (!rig.drv->WriteBlock(data.data(), static_cast<int>(data.size()))) state.SkipWithError("block failed");
  }
  report(state, rig, data.size());
}

void BM_ReadBlock(benchmark::State& state) {
  Rig rig(state.range(0) != 0);
  std::vector<std::uint8_t> data(8192);
  for (auto _ : state) {
    g_XferTimeout.Arm(2000);
    if (!rig.drv->ReadBlock(data.data(), static_cast<int>(data.size()))) state.SkipWithError("block failed");
  }
  report(state, rig, data.size());
}

void BM_WriteCmd2(benchmark::State& state) {
  Rig rig(state.range(0) != 0);
  for (auto _ : state) {
    g_XferTimeout.Arm(2000);
    if (!rig.drv->WriteCmd2(0x42, 0xD0, 0xC9)) state.SkipWithError("command failed");
  }
  report(state, rig, 3);
}

}  // namespace

// Argument: 1 = EPP mode, 0 = byte mode.
BENCHMARK(BM_WriteBlock)->Arg(1)->Arg(0);
BENCHMARK(BM_ReadBlock)->Arg(1)->Arg(0);
BENCHMARK(BM_WriteCmd2)->Arg(1)->Arg(0);
