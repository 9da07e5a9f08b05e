#include "apps/vx8lib/Commands.h"

#include <iostream>

#include "library/TKernelHeader.h"
#include "library/TStreamableTypes.h"
#include "runtime/RuntimeStreams.h"

namespace vx8lib {

namespace {

const Command kCommands[] = {
    {"dump", setupDump},
    {"build", setupBuild},
    {"masm", setupMasm},
};

}  // namespace

std::span<const Command> commands() { return kCommands; }

void fail(const std::string& text, int status) {
  std::cerr << "vx8lib: error: " << text << '\n';
  throw ToolFailure(status);
}

void registerToolStreams() {
  registerRuntimeStreams();
  // Without the runtime's kernel class the header-only form reads "TKernel".
  registerKernelHeaderStream();
}

}  // namespace vx8lib
