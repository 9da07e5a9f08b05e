// A read of a 512 KiB chip (29F040) on all eight modules through the bus:
// every module runs the read routine at pin level against its chip model;
// the master's bytes come back through ReadBlock in the block loop's chunks
// (8192 bytes). Reports bytes per second through the bus and per module.
#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>

#include "emulator/Electrical.h"
#include "emulator/LogicImage.h"
#include "emulator/Scenario.h"
#include "emulator/vm/Assembler.h"

namespace {

constexpr std::size_t kChip = 512 * 1024;

bool cmd(emu::Bus& b, std::uint8_t c, std::initializer_list<std::uint8_t> p) {
  if (!b.writeCommand(c)) return false;
  for (auto x : p)
    if (!b.writeData(x)) return false;
  return true;
}

std::unique_ptr<emu::VirtualProgrammer> readyMachine() {
  std::string text;
  for (int m = 0; m < 8; ++m) text += "module " + std::to_string(m) + " chip 29F040\n";
  emu::Scenario s;
  std::string err;
  emu::parseScenario(text, s, err);
  auto vp = emu::buildMachine(s.machines[0]);
  for (int m = 0; m < 8; ++m) {
    auto cells = vp->module(m)->chip()->cells();
    for (std::size_t i = 0; i < cells.size(); ++i) cells[i] = static_cast<std::uint8_t>(i * 7 + m);
  }
  std::ifstream f(std::string(VX8_SOURCE_ROOT) + "/emulator/vm/routines/flash29f.masm");
  std::stringstream src;
  src << f.rdbuf();
  auto prog = emu::vm::assemble(src.str());
  auto& b = *vp;
  auto image = emu::logic::makeImage();
  cmd(b, 0x38, {0xAA, 0x55, 0x10});
  b.writeBlock(image);
  cmd(b, 0x38, {0xAA, 0x55, 0x2F});
  auto write = [&](std::uint16_t addr, std::span<const std::uint8_t> data) {
    std::uint8_t hdr[6] = {0xAA, 0x55, std::uint8_t(addr), std::uint8_t(addr >> 8), std::uint8_t(data.size()),
                           std::uint8_t(data.size() >> 8)};
    b.writeCommand(0x39);
    b.writeBlock(hdr);
    b.writeBlock(data);
  };
  write(prog.origin, prog.code);
  std::uint8_t zero[4] = {0, 0, 0, 0};
  write(0x4900, zero);
  write(18556, std::span(zero, 2));  // fail mask 0, master 0
  using namespace emu::electrical;
  cmd(b, 0x1F, {0x3F, 0x80});
  cmd(b, 0x42, {0xDF, 0xC7});
  cmd(b, 0x15, {0xAF});
  cmd(b, 0x10, {0, std::uint8_t(dacCodeFor(500, 0))});
  cmd(b, 0x20, {std::uint8_t(matrixCode(0, 39) | 1)});
  cmd(b, 0x1E, {0x2F, std::uint8_t(0x80 | groundCode(23))});
  cmd(b, 0x42, {0xDF, 0xDF});
  return vp;
}

void BM_Read512KiBOnEightModules(benchmark::State& state) {
  auto vp = readyMachine();
  std::vector<std::uint8_t> buf(kChip);
  bool ok = true;
  for (auto _ : state) {
    std::uint8_t start[5] = {0xAA, 0x55, 0x00, 0x10, 0};
    std::uint8_t answer = 0;
    ok = ok && vp->writeCommand(0x3B) && vp->writeBlock(start) && vp->readData(answer);
    for (std::size_t at = 0; at < kChip; at += 8192) ok = ok && vp->readBlock(std::span(buf.data() + at, 8192));
    ok = ok && vp->writeCommand(0);
    benchmark::DoNotOptimize(buf.data());
  }
  if (!ok || buf[12345] != static_cast<std::uint8_t>(12345 * 7)) state.SkipWithError("read failed");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kChip));
  // Each module reads its whole chip at pin level; the bus carries the master's.
  state.counters["per_module_bytes_per_second"] =
      benchmark::Counter(static_cast<double>(state.iterations() * kChip), benchmark::Counter::kIsRate);
  state.counters["all_modules_bytes_per_second"] =
      benchmark::Counter(static_cast<double>(state.iterations() * kChip * 8), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Read512KiBOnEightModules)->Unit(benchmark::kMillisecond);

}  // namespace
