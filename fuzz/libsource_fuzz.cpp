// The library sources builder (vx8lib build): devices.yaml and one
// family.yaml, with their family assembly and module assembly, written
// into library files. Every mistake must be a SourceError or StreamError
// (or another exception vx8lib reports), never a crash.
//
// Input: devices.yaml, a line "%%", then family.yaml of family GAA____.
#include <cstdint>
#include <exception>
#include <filesystem>
#include <span>
#include <string_view>

#include "apps/vx8lib/LibrarySource.h"
#include "fuzz/FuzzSupport.h"
#include "library/pstream.h"
#include "runtime/RuntimeStreams.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool setUp = [] {
    registerRuntimeStreams();
    return true;
  }();
  (void)setUp;
  static fuzzsupport::QuietUi ui;
  platform::ScopedUi installed(ui);
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::size_t cut = text.find("\n%%\n");
  const std::string_view devices = text.substr(0, cut);
  const std::string_view family = cut == std::string_view::npos ? std::string_view() : text.substr(cut + 4);

  namespace fs = std::filesystem;
  const fs::path src = fuzzsupport::scratch() / "src";
  const fs::path out = fuzzsupport::scratch() / "out";
  std::error_code ec;
  fs::remove_all(src, ec);
  fs::remove_all(out, ec);
  fs::create_directories(src / "GAA____");
  fs::create_directories(out);
  auto bytes = [](std::string_view s) {
    return std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
  };
  fuzzsupport::writeScratch("src/devices.yaml", bytes(devices));
  if (cut != std::string_view::npos) fuzzsupport::writeScratch("src/GAA____/family.yaml", bytes(family));
  try {
    vx8lib::buildLibrary(src, out);
  } catch (const vx8lib::SourceError&) {
  } catch (const StreamError&) {
  } catch (const std::exception&) {
    // vx8lib reports these as "vx8lib: error: …" and exits 1.
  }
  return 0;
}
