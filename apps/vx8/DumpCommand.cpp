// vx8 dump --file F [--from A] [--count N]: the buffer editor's hex dump of
// a data file, for scripts. The file goes through the program's load path
// with its format detected; the rows are the editor's rows (the same
// formatting code), read from the buffer one row at a time.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "apps/vx8/Commands.h"
#include "apps/vx8/ConsoleUi.h"
#include "buffer/FileIO.h"
#include "buffer/FileSettings.h"
#include "buffer/HexDump.h"
#include "buffer/TBuffer.h"

namespace vx8cli {

namespace {

struct DumpOptions {
  std::string file;
  std::uint32_t from = 0;
  std::uint32_t count = 0;
  bool countGiven = false;
  bool decimal = false;
};

int RunDump(const DumpOptions& o) {
  // Its rows are text for people; --json promises JSON objects only.
  if (Globals().json) {
    std::fprintf(stderr, "vx8: dump prints the buffer editor's rows: --json does not apply\n");
    return kExitSetup;
  }
  ConsoleUi ui(false);
  ui.quiet = true;
  platform::ScopedUi installed(ui);
  FileSettings settings;
  settings.count = kMaxBufferSize;
  TBuffer buffer(0, 8);
  RecentFileIn load(std::filesystem::absolute(o.file).string(), settings, buffer, true, 8);
  if (!load.Load(false)) {
    std::fprintf(stderr, "vx8: cannot load %s\n", o.file.c_str());
    return kExitSetup;
  }
  const long long size = buffer.Size();
  if (o.from >= size) {
    std::fprintf(stderr, "vx8: --from %Xh lies past the end of the loaded data (%llXh bytes)\n", o.from, size);
    return kExitSetup;
  }
  const long long end = o.countGiven ? std::min<long long>(size, static_cast<long long>(o.from) + o.count) : size;
  const int radix = o.decimal ? 10 : 16;
  std::uint8_t row[hexdump::kRowBytes];
  for (long long at = o.from; at < end; at += hexdump::kRowBytes) {
    const int want = static_cast<int>(std::min<long long>(hexdump::kRowBytes, end - at));
    const int got = buffer.CopyOut(row, static_cast<int>(at), want);
    const std::string line = hexdump::FormatDumpLine(static_cast<std::uint32_t>(at), row, got, radix);
    if (std::printf("%s\n", line.c_str()) < 0) return kExitFailed;
  }
  return std::fflush(stdout) == 0 ? kExitPassed : kExitFailed;
}

std::string ParseNumber(std::string& text) {
  try {
    std::size_t used = 0;
    const unsigned long long v = std::stoull(text, &used, 0);
    if (used != text.size() || v > 0xFFFFFFFFull) return "not a 32-bit number: " + text;
  } catch (const std::exception&) {
    return "not a number: " + text;
  }
  return {};
}

}  // namespace

void InstallDump(CLI::App& sub, Action& action) {
  auto o = std::make_shared<DumpOptions>();
  sub.add_option("-f,--file", o->file, "the data file (any format the program loads; detected)")
      ->required()
      ->check(CLI::ExistingFile);
  sub.add_option("--from", o->from, "first buffer address shown (0x… for hex; default 0)")
      ->check(CLI::Validator(ParseNumber, "NUMBER"));
  sub.add_option("--count", o->count, "bytes shown (default: to the end of the loaded data)")
      ->check(CLI::Validator(ParseNumber, "NUMBER"));
  sub.add_flag("--decimal", o->decimal, "addresses in decimal, as after Radix in the editor");
  sub.footer("Exit status: 0 printed, 1 output could not be written, 2 usage error, unreadable file or --from past "
             "the data.");
  sub.callback([o, &sub, &action] {
    o->countGiven = sub.count("--count") > 0;
    action = [o] { return RunDump(*o); };
  });
}

}  // namespace vx8cli
