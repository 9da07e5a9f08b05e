#pragma once
// The source operations of compact family code: opcode, the mnemonic of the
// family assembly and the operands. Operand letters (one byte each unless
// said): p parameter, c buffer cell, v pin variable, g pin group, f function,
// t test, o byte operation, a arithmetic operation, n plain number,
// x 32-bit immediate (4 bytes), D a byte count then that many bytes.
#include <cstdint>
#include <span>
#include <string_view>

struct SourceOp {
  std::uint8_t opcode;
  const char* mnemonic;
  const char* operands;
};

const SourceOp* findSourceOp(std::uint8_t opcode);
const SourceOp* findSourceOp(std::string_view mnemonic);  // case-insensitive
std::span<const SourceOp> sourceOps();
