// Loading a data file and saving it back: `vx8 convert` against srecord's
// `srec_cat` on the same machine in the same run, for a 16 MiB image as
// Intel HEX and as Motorola S3 (and a 4 MiB image, to show how peak memory
// follows the image and not the file). Each iteration runs the program as a
// child process; the counters give its CPU time (user + system) and its
// peak resident memory. Wall time is the manual time. The in-process
// benchmark runs last: it makes this process big, which would show in the
// children's peak memory.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "buffer/FileIO.h"
#include "buffer/TBuffer.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct Child {
  bool ok = false;
  double wall = 0;
  double cpu = 0;
  double maxRssMiB = 0;
};

Child RunChild(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  Child c;
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) == 0) {
    int status = 0;
    rusage ru{};
    if (wait4(pid, &status, 0, &ru) == pid) {
      c.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
      c.cpu = static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
              static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
      c.maxRssMiB = static_cast<double>(ru.ru_maxrss) / 1024.0;
    }
  }
  c.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  posix_spawn_file_actions_destroy(&actions);
  return c;
}

bool HaveSrecCat() { return std::system("srec_cat -VERSion >/dev/null 2>&1") == 0; }

// The input files, made once per run by srec_cat from a random image.
struct Inputs {
  fs::path dir;
  bool ready = false;
  Inputs() {
    char templ[] = "/tmp/vx8bench-XXXXXX";
    if (!mkdtemp(templ) || !HaveSrecCat()) return;
    dir = templ;
    for (int kib : {1, 4096, 16384}) {
      // Written in small pieces: a child's peak memory as wait4 reports it
      // includes the peak of this process (posix_spawn shares its memory
      // until the exec), so this process stays small.
      std::mt19937 rng(static_cast<unsigned>(kib));
      const fs::path bin = dir / ("image" + std::to_string(kib) + ".bin");
      std::ofstream out(bin, std::ios::binary);
      std::vector<char> piece(1024);
      for (int k = 0; k < kib; ++k) {
        for (char& b : piece) b = static_cast<char>(rng());
        out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
      }
      out.close();
      const std::string base = (dir / ("in" + std::to_string(kib))).string();
      if (std::system(("srec_cat " + bin.string() + " -binary -o " + base + ".hex -intel").c_str()) != 0) return;
      if (std::system(("srec_cat " + bin.string() + " -binary -o " + base + ".s3 -motorola -address-length=4").c_str()) != 0)
        return;
    }
    // About 2 KiB of Intel HEX: one byte every 16 MiB - 64 KiB (just within
    // the 16 MiB a record may lie beyond the image's end), 64 times: the
    // image spans close to 1 GiB, almost all of it gaps.
    std::ofstream jumps(dir / "jumps.hex", std::ios::binary);
    for (unsigned i = 0; i < 64; ++i) {
      const unsigned upper = i * 0xFF;  // address i * 0xFF0000
      char line[64];
      std::snprintf(line, sizeof line, ":02000004%04X%02X\r\n:0100000042BD\r\n", upper,
                    (0x100 - ((6 + (upper >> 8) + (upper & 0xFF)) & 0xFF)) & 0xFF);
      jumps << line;
    }
    jumps << ":00000001FF";
    ready = true;
  }
  ~Inputs() {
    std::error_code ec;
    if (!dir.empty()) fs::remove_all(dir, ec);
  }
};

Inputs& TheInputs() {
  static Inputs inputs;
  return inputs;
}

enum Tool { kVx8, kSrecCat };
enum Format { kIntel, kS3 };

void BM_LoadAndSave(benchmark::State& state) {
  const auto tool = static_cast<Tool>(state.range(0));
  const auto format = static_cast<Format>(state.range(1));
  const int kib = static_cast<int>(state.range(2));
  Inputs& in = TheInputs();
  if (!in.ready) {
    state.SkipWithError("srec_cat is not installed");
    return;
  }
  const std::string ext = format == kIntel ? ".hex" : ".s3";
  const std::string input = (in.dir / ("in" + std::to_string(kib) + ext)).string();
  const std::string output = (in.dir / ("out" + ext)).string();
  std::vector<std::string> argv;
  if (tool == kVx8) {
    argv = {VX8_BINARY, "convert", input, output, "-q"};
  } else if (format == kIntel) {
    argv = {"srec_cat", input, "-intel", "-o", output, "-intel"};
  } else {
    argv = {"srec_cat", input, "-motorola", "-o", output, "-motorola", "-address-length=4"};
  }
  double cpu = 0;
  double rss = 0;
  for (auto _ : state) {
    const Child c = RunChild(argv);
    if (!c.ok) {
      state.SkipWithError("the program failed");
      return;
    }
    state.SetIterationTime(c.wall);
    cpu += c.cpu;
    rss = std::max(rss, c.maxRssMiB);
  }
  state.counters["cpu_s"] = cpu / static_cast<double>(state.iterations());
  state.counters["maxrss_MiB"] = rss;
  state.counters["file_MiB"] = static_cast<double>(fs::file_size(input)) / (1 << 20);
  state.SetLabel(std::string(tool == kVx8 ? "vx8 convert" : "srec_cat") + (format == kIntel ? " Intel HEX " : " Motorola S3 ") +
                 (kib >= 1024 ? std::to_string(kib / 1024) + " MiB" : std::to_string(kib) + " KiB") + " image");
}

void Args(benchmark::internal::Benchmark* b) {
  for (int format : {kIntel, kS3})
    for (int tool : {kVx8, kSrecCat}) b->Args({tool, format, 16384});
  for (int format : {kIntel, kS3})
    for (int kib : {4096, 1}) b->Args({kVx8, format, kib});
}

BENCHMARK(BM_LoadAndSave)->Apply(Args)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// A small file of far address jumps: what the gaps cost. The output goes
// to /dev/null as binary (a file would hold the whole gap-filled image).
void BM_AddressJumps(benchmark::State& state) {
  Inputs& in = TheInputs();
  if (!in.ready) {
    state.SkipWithError("srec_cat is not installed");
    return;
  }
  const std::vector<std::string> argv = {VX8_BINARY, "convert", (in.dir / "jumps.hex").string(), "/dev/null",
                                         "--to", "bin", "-q"};
  double cpu = 0;
  double rss = 0;
  for (auto _ : state) {
    const Child c = RunChild(argv);
    if (!c.ok) {
      state.SkipWithError("the program failed");
      return;
    }
    state.SetIterationTime(c.wall);
    cpu += c.cpu;
    rss = std::max(rss, c.maxRssMiB);
  }
  state.counters["cpu_s"] = cpu / static_cast<double>(state.iterations());
  state.counters["maxrss_MiB"] = rss;
  state.counters["file_KiB"] = static_cast<double>(fs::file_size(in.dir / "jumps.hex")) / 1024;
  state.SetLabel("vx8 convert, 2 KiB Intel HEX of 64 jumps (1 GiB image) to bin");
}
BENCHMARK(BM_AddressJumps)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// The same in process, without the process start: FileIO's load and save of
// the 16 MiB Intel HEX file.
void BM_FileIOIntelInProcess(benchmark::State& state) {
  Inputs& in = TheInputs();
  if (!in.ready) {
    state.SkipWithError("srec_cat is not installed");
    return;
  }
  const std::string input = (in.dir / "in16384.hex").string();
  const std::string output = (in.dir / "inproc.hex").string();
  for (auto _ : state) {
    FileSettings s;
    s.count = 0x40000000;
    TBuffer buffer(0, 8);
    RecentFileIn load(input, s, buffer, true, 8);
    if (!load.Load(false)) state.SkipWithError("load failed");
    std::error_code ec;
    fs::remove(output, ec);
    RecentFileIn save(output, s, buffer, true, 8);
    if (!save.Save(false)) state.SkipWithError("save failed");
  }
}
BENCHMARK(BM_FileIOIntelInProcess)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
