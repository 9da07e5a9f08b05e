#pragma once
// The kernel's instruction set as data: opcode, mnemonic, operand words and
// the variable tails, shared by the interpreter (sizes) and the disassembler.
#include <array>
#include <cstdint>
#include <optional>
#include <span>

// How an operand word (or pair of words) is read.
enum class KOperand : std::uint8_t {
  Word,      // a 16-bit number
  Byte,      // the low byte of a word
  Dword,     // two words, low half first
  Inline4,   // two words carrying four bytes
  Cell,      // a buffer cell number (word)
  CellByte,  // a buffer cell number in the low byte
  CellDword, // a buffer cell number as a 32-bit value
  Param,     // a parameter number
  Func,      // a function number (word)
  FuncByte,  // a function number in the low byte
  Jump,      // a signed offset in words, relative to the offset word itself
  Test,      // a comparison of the conditional jumps
  Selector,  // a module selector (low byte)
  Target,    // a module target byte; low nibble 9 means the master module
  Message,   // a run-time message number
};

// The variable part that follows the fixed operands.
enum class KTail : std::uint8_t {
  None,
  Bytes,  // `count` bytes packed two to a word (count = operand countAt, low byte)
  Words,  // `count` words (count = operand countAt)
  Pairs,  // `count` index/mask word pairs, then one cell word (count = operand countAt)
};

struct KernelInstr {
  std::uint16_t opcode;
  const char* mnemonic;
  std::uint8_t operandCount;
  std::array<KOperand, 6> operands;
  KTail tail = KTail::None;
  std::uint8_t countAt = 0;  // index of the operand that counts the tail
};

// Words taken by one operand.
inline int operandWords(KOperand k) {
  return (k == KOperand::Dword || k == KOperand::Inline4 || k == KOperand::CellDword) ? 2 : 1;
}

// The instruction with this opcode, or null.
const KernelInstr* findKernelInstr(std::uint16_t opcode);

// All 77 instructions in opcode order.
std::span<const KernelInstr> kernelInstructions();

// Words before the tail: the opcode and the fixed operands.
int fixedWords(const KernelInstr& in);

// The whole size in words of the instruction starting at words[0], or
// nothing when its operands (or its tail) run past the end of `words`.
std::optional<int> instructionWords(const KernelInstr& in, std::span<const std::uint16_t> words);

// Test names of the conditional jumps: EQ NE LT LE GT GE AND OR MOD, NZ for the rest.
const char* testName(int test);
