#include "apps/vx8lib/Commands.h"

#include <iostream>

#include "library/TStreamableTypes.h"

namespace vx8lib {

namespace {

const Command kCommands[] = {
    {"dump", setupDump},
    {"build", setupBuild},
};

}  // namespace

std::span<const Command> commands() { return kCommands; }

void fail(const std::string& text, int status) {
  std::cerr << "vx8lib: error: " << text << '\n';
  throw ToolFailure(status);
}

void registerToolStreams() { registerLibraryStreams(); }

}  // namespace vx8lib
