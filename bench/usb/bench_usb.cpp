// USB traffic per KiB moved: packets and bytes on the wire for the block
// exchanges and for batched byte traffic, through the emulated bridge, at
// the full-speed (64) and high-speed (512) packet sizes. The counters
// compare with the ideal of ceil(bytes / packet size) data packets plus
// one request packet.
#include <benchmark/benchmark.h>

#include <memory>
#include <stdexcept>
#include <vector>

#include "driver/DriverGlobals.h"
#include "driver/usb/CDrvUSB.h"
#include "driver/usb/VirtualUsbBackend.h"
#include "emulator/fx2/VirtualUsbBus.h"

namespace {

// A machine that accepts every cycle: the bench measures the link only.
class QuietBus : public emu::Bus {
 public:
  bool writeCommand(std::uint8_t c) override {
    cmd_ = c;
    n_ = 0;
    return true;
  }
  bool writeData(std::uint8_t d) override {
    // Enough of the echo and identification for the connection checks.
    if (cmd_ == 0x4C && n_ == 0) echo_ = d;
    if (cmd_ == 0x51 && n_ == 2) id_ = 0;
    ++n_;
    return true;
  }
  bool readData(std::uint8_t& d) override {
    static const char kId[] = "\x0AVextor-8GX";
    d = cmd_ == 0x4C ? echo_ : (cmd_ == 0x51 && id_ < 11) ? static_cast<std::uint8_t>(kId[id_++]) : 0;
    return true;
  }
  bool writeBlock(std::span<const std::uint8_t>) override { return true; }
  bool readBlock(std::span<std::uint8_t> data) override {
    std::fill(data.begin(), data.end(), 0);
    return true;
  }
  bool programBlocks(std::span<const std::uint8_t>, std::uint16_t, int, std::uint8_t, ProgramResult& r) override {
    r = {};
    return true;
  }
  bool reset() override { return true; }

 private:
  std::uint8_t cmd_ = 0, echo_ = 0;
  int n_ = 0, id_ = 0;
};

struct Rig {
  explicit Rig(bool highSpeed) : bridge(usbBus.add(bus, highSpeed)) {
    drv = std::make_unique<CDrvUSB>(std::make_unique<usb::VirtualUsbBackend>(usbBus));
    drv->SetProgramFolder(VX8_DATA_DIR);
    drv->SetLockFilePath(std::filesystem::temp_directory_path() / "vx8-bench-usb.tkn");
    if (!drv->SelectBridge() || drv->Connect(0) != 6) throw std::runtime_error("the virtual machine did not connect");
    bridge.resetStats();
  }
  QuietBus bus;
  emu::VirtualUsbBus usbBus;
  emu::Fx2Bridge& bridge;
  std::unique_ptr<CDrvUSB> drv;
};

void report(benchmark::State& state, const Rig& rig, std::size_t bytesPerCall, int packetSize) {
  const auto& s = rig.bridge.stats();
  const double kib = static_cast<double>(bytesPerCall) * static_cast<double>(state.iterations()) / 1024.0;
  const double packets = static_cast<double>(s.packetsOut + s.packetsIn);
  const double ideal = static_cast<double>((bytesPerCall + packetSize - 1) / packetSize + 1) *
                       static_cast<double>(state.iterations());
  state.counters["packets_per_KiB"] = packets / kib;
  state.counters["out_packets_per_KiB"] = static_cast<double>(s.packetsOut) / kib;
  state.counters["in_packets_per_KiB"] = static_cast<double>(s.packetsIn) / kib;
  state.counters["bytes_per_KiB"] = static_cast<double>(s.bytesOut + s.bytesIn) / kib;
  state.counters["ideal_packets_per_KiB"] = ideal / kib;
  state.counters["over_ideal_pct"] = 100.0 * (packets - ideal) / ideal;
  state.SetBytesProcessed(static_cast<std::int64_t>(bytesPerCall) * state.iterations());
}

// Arguments: packet size (64 or 512), bytes per call.
void BM_WriteBlock(benchmark::State& state) {
  Rig rig(state.range(0) == 512);
  std::vector<std::uint8_t> data(static_cast<std::size_t>(state.range(1)), 0x5A);
  for (auto _ : state) benchmark::DoNotOptimize(rig.drv->WriteBlock(data.data(), static_cast<int>(data.size())));
  report(state, rig, data.size(), static_cast<int>(state.range(0)));
}

void BM_ReadBlock(benchmark::State& state) {
  Rig rig(state.range(0) == 512);
  std::vector<std::uint8_t> data(static_cast<std::size_t>(state.range(1)));
  for (auto _ : state) benchmark::DoNotOptimize(rig.drv->ReadBlock(data.data(), static_cast<int>(data.size())));
  report(state, rig, data.size(), static_cast<int>(state.range(0)));
}

// Program-blocks of 256-byte pages: the request, the pages, the status answer.
void BM_ProgramBlocks(benchmark::State& state) {
  Rig rig(state.range(0) == 512);
  const int pages = static_cast<int>(state.range(1) / 256);
  std::vector<std::uint8_t> data(static_cast<std::size_t>(state.range(1)), 0xC3);
  for (auto _ : state) {
    int count = pages, failed = 0;
    std::uint8_t failByte = 0;
    benchmark::DoNotOptimize(rig.drv->ProgramBlocks(data.data(), 256, &count, &failed, &failByte, 0));
  }
  report(state, rig, data.size(), static_cast<int>(state.range(0)));
}

// A family function interpreted on the PC: a command and three parameter
// bytes per step (four bus bytes, the unit counted as moved), queued in
// batched mode and closed by one read, as a byte-programming loop sends them.
void BM_BatchedFamilyFunction(benchmark::State& state) {
  Rig rig(state.range(0) == 512);
  const int bytes = static_cast<int>(state.range(1));
  g_XferMode = kXferBatched;
  for (auto _ : state) {
    for (int i = 0; i < bytes / 4; ++i) rig.drv->WriteCmd3(0x19, i & 0xFF, (i >> 8) & 0xFF, 0xA5);
    std::uint8_t status = 0;
    benchmark::DoNotOptimize(rig.drv->ReadData(&status));
  }
  g_XferMode = kXferDirect;
  report(state, rig, static_cast<std::size_t>(bytes), static_cast<int>(state.range(0)));
}

// The same loop in direct mode, one exchange per byte: what batching saves.
void BM_DirectFamilyFunction(benchmark::State& state) {
  Rig rig(state.range(0) == 512);
  const int bytes = static_cast<int>(state.range(1));
  for (auto _ : state) {
    for (int i = 0; i < bytes / 4; ++i) rig.drv->WriteCmd3(0x19, i & 0xFF, (i >> 8) & 0xFF, 0xA5);
    std::uint8_t status = 0;
    benchmark::DoNotOptimize(rig.drv->ReadData(&status));
  }
  report(state, rig, static_cast<std::size_t>(bytes), static_cast<int>(state.range(0)));
}

void blockSizes(benchmark::internal::Benchmark* b) {
  for (int packet : {64, 512})
    for (int bytes : {1024, 4096, 32768}) b->Args({packet, bytes});
}

}  // namespace

BENCHMARK(BM_WriteBlock)->Apply(blockSizes);
BENCHMARK(BM_ReadBlock)->Apply(blockSizes);
BENCHMARK(BM_ProgramBlocks)->Apply(blockSizes);
BENCHMARK(BM_BatchedFamilyFunction)->Args({64, 1024})->Args({512, 1024});
BENCHMARK(BM_DirectFamilyFunction)->Args({64, 1024})->Args({512, 1024});
