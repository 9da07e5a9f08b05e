#pragma once
#include <cstdint>
#include <string>
#include <vector>

// The module assembler: module VM source text -> code bytes at a module
// memory address (docs/module-firmware.md, "Module assembly").
namespace emu::vm {

struct AsmResult {
  bool ok = false;
  std::string error;  // "line N: ..." when not ok
  std::uint16_t origin = 0;
  std::vector<std::uint8_t> code;
  // The module-code function as the kernel installs it: module address
  // (16-bit LE), length L (16-bit LE), L bytes of code.
  std::vector<std::uint8_t> functionBlob() const;
};

AsmResult assemble(const std::string& source);

// A command-line entry: masm SOURCE [-o OUT] [--raw]; writes the function
// blob (or the raw code) and returns the process exit status.
int moduleAssemblerMain(int argc, char** argv);

}  // namespace emu::vm
