// The device selection's search as the operator types: a library of 60
// vendors with 100 devices each (6000 rows), a new search per keystroke.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <unistd.h>

#include "library/DeviceList.h"
#include "library/LibraryKeys.h"
#include "library/TResourceFile.h"
#include "library/TStreamableTypes.h"
#include "library/TVendor.h"

namespace {

std::filesystem::path writeLibrary() {
  registerLibraryStreams();
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("bench-devlist-" + std::to_string(::getpid()) + ".rez");
  auto file = TResourceFile::create(path);
  TVendorCollection all;
  all.setOwnsItems(false);
  std::vector<std::unique_ptr<TVendor>> keep;
  const char* families[] = {"27C", "28C", "29F", "39SF", "49F", "AT89C", "PIC16F", "93C", "24C", "M27W"};
  for (int v = 0; v < 60; ++v) {
    keep.push_back(std::make_unique<TVendor>());
    keep.back()->name = "Vendor" + std::to_string(v);
    all.add(keep.back().get());
    TDevPool pool;
    for (int d = 0; d < 100; ++d) {
      TDevice device;
      device.name = std::string(families[d % 10]) + std::to_string(16 << (d % 7)) + (d % 3 ? "A" : "");
      device.type = d % 4;
      pool.addDevice(device);
    }
    file->put(pool, keep.back()->name);
  }
  file->put(all, libkeys::kAllDevice);
  file->flush();
  return path;
}

void BM_TypingASearch(benchmark::State& state) {
  const std::filesystem::path path = writeLibrary();
  const std::string typed = "29f040a";
  for (auto _ : state) {
    auto list = DeviceList::Open(path);
    for (std::size_t n = 0; n <= typed.size(); ++n) list->ApplySearch(typed.substr(0, n));
    benchmark::DoNotOptimize(list->DeviceCount());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(typed.size() + 1));
  std::filesystem::remove(path);
}
BENCHMARK(BM_TypingASearch)->Unit(benchmark::kMillisecond);

void BM_TypeFilterSwitch(benchmark::State& state) {
  const std::filesystem::path path = writeLibrary();
  auto list = DeviceList::Open(path);
  int radio = 0;
  for (auto _ : state) {
    radio = (radio + 1) % 5;
    list->SetTypeFilter(radio, "");
    benchmark::DoNotOptimize(list->VendorCount());
  }
  std::filesystem::remove(path);
}
BENCHMARK(BM_TypeFilterSwitch)->Unit(benchmark::kMicrosecond);

}  // namespace
