// The resource-file and object-stream reader: the header and index of a
// library file, then every stored object fetched and printed as vx8lib dump
// prints it.
#include <cstdint>
#include <memory>
#include <ostream>
#include <span>
#include <streambuf>

#include "fuzz/FuzzSupport.h"
#include "library/TFieldPrinter.h"
#include "library/TResourceFile.h"
#include "library/pstream.h"
#include "runtime/RuntimeStreams.h"

namespace {
struct NullBuffer : std::streambuf {
  int overflow(int c) override { return c; }
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool registered = [] {
    registerRuntimeStreams();
    return true;
  }();
  (void)registered;
  static fuzzsupport::QuietUi ui;
  platform::ScopedUi installed(ui);
  static NullBuffer sink;
  std::ostream out(&sink);
  try {
    auto stream = std::make_unique<TMemoryStream>(std::span<const std::uint8_t>(data, size));
    TResourceFile file(std::move(stream));
    const TResourceCollection& index = file.index();
    for (int i = 0; i < index.count(); ++i) {
      const TResourceEntry* e = index.entryAt(i);
      try {
        std::unique_ptr<TStreamable> object(file.fetch(e->key == nullptr ? "" : e->key));
        TFieldPrinter printer(out, 1);
        printer.object("item", object.get());
      } catch (const StreamError&) {
      }
    }
  } catch (const StreamError&) {
  }
  return 0;
}
