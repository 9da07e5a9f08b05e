// The family assembler and the module assembler: any text gives code or
// errors that name a line, never a crash. The family code assembled is
// also printed back (disassembled) as vx8lib does.
//
// Input: byte 0 bit 0: 0 = family assembly, 1 = module assembly; then the text.
#include <cstdint>
#include <string>
#include <string_view>

#include "emulator/vm/Assembler.h"
#include "runtime/asm/FamilyAsm.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  if (data[0] & 1) {
    const emu::vm::AsmResult r = emu::vm::assemble(text);
    if (r.ok) (void)r.functionBlob();
    return 0;
  }
  familyasm::Names names;
  names.variables = {"VCC", "VPP", "TPROG"};
  names.buffers = {"Address", "DataIn", "DataOut", "ChipSize", "Mode"};
  names.functions = {{"_FUN_READ", 4}, {"_FUN_PROG", 5}};
  const familyasm::AssembleResult r = familyasm::assemble(text, names);
  for (const auto& f : r.functions) (void)familyasm::disassembleSource(f.code, r.names);
  return 0;
}
