#include "apps/vx8lib/Commands.h"

#include <iostream>

#include "library/TKernelHeader.h"
#include "library/TStreamableTypes.h"
#include "runtime/RuntimeStreams.h"
#include "runtime/TKernel.h"

namespace vx8lib {

namespace {

const Command kCommands[] = {
    {"dump", setupDump},
    {"build", setupBuild},
    {"masm", setupMasm},
    {"disasm", setupDisasm},
    {"compile", setupCompile},
};

}  // namespace

std::span<const Command> commands() { return kCommands; }

void fail(const std::string& text, int status) {
  std::cerr << "vx8lib: error: " << text << '\n';
  throw ToolFailure(status);
}

void registerToolStreams() {
  registerRuntimeStreams();
  registerKernelStream();  // before the header-only stand-in below
  // Without the runtime's kernel class the header-only form reads "TKernel".
  registerKernelHeaderStream();
}

}  // namespace vx8lib
