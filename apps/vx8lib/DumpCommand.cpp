// vx8lib dump FILE [KEY]: the index of a resource file (key, position,
// size) and every stored object as an indented tree of its fields.
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>

#include "apps/vx8lib/Commands.h"
#include "library/TFieldPrinter.h"
#include "library/TResourceFile.h"

namespace vx8lib {

namespace {

struct DumpOptions {
  std::string file;
  std::string key;
};

// Returns whether every object could be read.
bool dumpObject(TResourceFile& file, const TResourceEntry& entry, std::ostream& out) {
  char head[160];
  std::snprintf(head, sizeof head, "object at %ld (position %d, size %d):", file.basePosition() + entry.position,
                entry.position, entry.size);
  out << '\n' << head << '\n';
  try {
    std::unique_ptr<TStreamable> object(file.fetch(entry.key == nullptr ? "" : entry.key));
    TFieldPrinter printer(out, 1);
    printer.object(TFieldPrinter::quote(entry.key == nullptr ? "" : entry.key), object.get());
    return true;
  } catch (const StreamError& e) {
    out << "  (unreadable)\n";
    std::cerr << "vx8lib: error: " << e.what() << '\n';
    return false;
  }
}

void runDump(const DumpOptions& options) {
  std::unique_ptr<TResourceFile> file;
  try {
    file = TResourceFile::openForReading(options.file);
  } catch (const StreamError& e) {
    fail(e.what());
  }
  if (!file->found()) fail(options.file + ": no resource data found (not a library file)");
  std::ostream& out = std::cout;
  out << "file: " << options.file << '\n';
  out << "base position: " << file->basePosition() << '\n';
  out << "index position: " << file->indexPosition() << '\n';
  const TResourceCollection& index = file->index();
  out << "index: " << index.count() << " entries (capacity " << index.capacity() << ", delta " << index.delta()
      << (index.duplicates ? ", duplicates allowed" : "") << ")\n";
  char row[200];
  std::snprintf(row, sizeof row, "  %-24s %10s %10s", "key", "position", "size");
  out << row << '\n';
  for (int i = 0; i < index.count(); ++i) {
    const TResourceEntry* e = index.entryAt(i);
    std::snprintf(row, sizeof row, "  %-24s %10d %10d",
                  TFieldPrinter::quote(e->key == nullptr ? "" : e->key).c_str(), e->position, e->size);
    out << row << '\n';
  }
  bool ok = true;
  if (!options.key.empty()) {
    int i;
    if (!index.lookup(options.key.c_str(), i)) fail(options.file + ": key '" + options.key + "' is not in the index");
    ok = dumpObject(*file, *index.entryAt(i), out);
  } else {
    for (int i = 0; i < index.count(); ++i) ok = dumpObject(*file, *index.entryAt(i), out) && ok;
  }
  out.flush();
  if (!ok) throw ToolFailure(1);
}

}  // namespace

void setupDump(CLI::App& app) {
  auto options = std::make_shared<DumpOptions>();
  CLI::App* sub = app.add_subcommand("dump", "print a library file: its index and every object's fields");
  sub->add_option("FILE", options->file, "resource file (dev8gux.rez or a family file)")->required();
  sub->add_option("KEY", options->key, "print only the object stored under this key");
  sub->callback([options] { runDump(*options); });
}

}  // namespace vx8lib
