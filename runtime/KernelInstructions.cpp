#include "runtime/KernelInstructions.h"

#include <algorithm>

namespace {

using K = KOperand;
using T = KTail;

constexpr KernelInstr kTable[] = {
    {13, "CALL", 1, {K::Func}},
    {14, "OVERCURRENT", 0, {}},
    {15, "DELAY", 1, {K::Param}},
    {16, "DELAYI", 1, {K::Dword}},
    {18, "CFGGET", 3, {K::Word, K::Word, K::Cell}},
    {19, "CFGGETX", 3, {K::Word, K::Cell, K::Cell}},
    {22, "STORE", 3, {K::Cell, K::Byte, K::Byte}, T::Bytes, 2},
    {23, "PUTBITS", 4, {K::Cell, K::Byte, K::Dword, K::Byte}},
    {24, "PUTPARAM", 4, {K::Cell, K::Byte, K::Byte, K::Param}},
    {31, "MOVEDI", 5, {K::Cell, K::Cell, K::Cell, K::Byte, K::Byte}},
    {32, "MOVESI", 5, {K::Cell, K::Byte, K::Cell, K::Cell, K::Byte}},
    {33, "MOVEX", 5, {K::Cell, K::Cell, K::Cell, K::Cell, K::Cell}},
    {34, "MOVBIT", 4, {K::Cell, K::Byte, K::Cell, K::Byte}},
    {35, "MOVE", 5, {K::Cell, K::Byte, K::Cell, K::Byte, K::Byte}},
    {36, "MOVBITS", 5, {K::Cell, K::Byte, K::Cell, K::Byte, K::Word}},
    {37, "MOVBITSDI", 5, {K::Cell, K::Cell, K::Cell, K::Byte, K::Cell}},
    {38, "MOVBITSSI", 5, {K::Cell, K::Byte, K::Cell, K::Cell, K::Cell}},
    {39, "MOVBITSX", 5, {K::Cell, K::Cell, K::Cell, K::Cell, K::Cell}},
    {40, "PAUSE", 1, {K::Word}},
    {41, "MSG", 2, {K::Message, K::Word}},
    {45, "PULSE", 4, {K::Selector, K::Byte, K::Param, K::Byte}},
    {46, "SENDDATA", 2, {K::Cell, K::Word}},
    {47, "SENDCMD", 2, {K::Cell, K::Word}},
    {61, "END", 0, {}},
    {63, "GETBUF", 3, {K::Cell, K::Cell, K::Word}},
    {64, "GETBUFI", 3, {K::Dword, K::Cell, K::Word}},
    {65, "REVBITS", 2, {K::Cell, K::Byte}},
    {67, "ERROR", 1, {K::Word}},
    {69, "SETBITSX", 4, {K::Cell, K::Cell, K::Byte, K::Byte}},
    {70, "SETBITS", 4, {K::Cell, K::Byte, K::Byte, K::Byte}},
    {71, "SETBITX", 3, {K::Cell, K::Cell, K::Byte}},
    {72, "SETBIT", 3, {K::Cell, K::Byte, K::Byte}},
    {73, "PUTCFG", 3, {K::Word, K::Word, K::Cell}},
    {74, "PUTCFGX", 3, {K::Word, K::Cell, K::Cell}},
    {75, "PUTBUF", 3, {K::Cell, K::Cell, K::Word}},
    {76, "PUTBUFI", 3, {K::Dword, K::Cell, K::Word}},
    {81, "JFALSE", 4, {K::CellDword, K::Test, K::CellDword, K::Jump}},
    {82, "JFALSEI", 4, {K::CellDword, K::Test, K::Dword, K::Jump}},
    {83, "JMP", 1, {K::Jump}},
    {118, "MASKSAVE", 1, {K::Byte}},
    {119, "MASKSET", 2, {K::Byte, K::CellByte}},
    {120, "BYTEOP", 4, {K::Byte, K::Cell, K::Cell, K::Byte}},
    {121, "ARITH", 3, {K::Byte, K::Cell, K::Cell}},
    {122, "SETDAC", 2, {K::Byte, K::Param}},
    {124, "CMD", 1, {K::Byte}},
    {125, "CMD2", 3, {K::Byte, K::Byte, K::Byte}},
    {126, "CMD1", 2, {K::Byte, K::Byte}},
    {127, "CMD1N", 2, {K::Byte, K::Word}, T::Words, 1},
    {128, "BYTEOPI", 4, {K::Byte, K::Cell, K::Inline4, K::Byte}},
    {129, "ARITHI", 3, {K::Byte, K::Cell, K::Dword}},
    {130, "DEC", 1, {K::Cell}},
    {131, "READREGS", 2, {K::Target, K::Byte}, T::Words, 1},
    {132, "READ", 2, {K::CellByte, K::Byte}},
    {133, "READX", 2, {K::CellByte, K::Cell}},
    {140, "INC", 1, {K::Cell}},
    {141, "MCMD1", 2, {K::Byte, K::Selector}},
    {142, "MCMD2", 3, {K::Byte, K::Selector, K::Byte}},
    {143, "MCMD3", 4, {K::Byte, K::Selector, K::Byte, K::Byte}},
    {144, "MCMD2N", 3, {K::Byte, K::Selector, K::Word}, T::Words, 2},
    {145, "MSHIFT", 4, {K::Byte, K::Selector, K::Cell, K::Word}, T::Words, 3},
    {146, "MSHIFTSTOP", 4, {K::Byte, K::Selector, K::Cell, K::Word}, T::Words, 3},
    {147, "MCMD3B", 5, {K::Byte, K::Selector, K::Byte, K::Cell, K::Word}},
    {148, "TCMD2", 3, {K::Byte, K::Target, K::Byte}},
    {149, "LOADIMAGE", 2, {K::FuncByte, K::Byte}},
    {150, "SELECT", 1, {K::Byte}},
    {160, "LOGBUF", 3, {K::CellByte, K::Byte, K::Byte}},
    {161, "LOGBUFX", 3, {K::CellByte, K::Byte, K::Cell}},
    {162, "WATCHDOG", 1, {K::Word}},
    {163, "WATCHDOGX", 1, {K::Cell}},
    {164, "LEDS", 3, {K::Byte, K::Byte, K::Selector}},
    {165, "GATES", 3, {K::Byte, K::Byte, K::Selector}},
    {166, "POWER", 3, {K::Byte, K::Byte, K::Selector}},
    {170, "RAMP", 3, {K::Param, K::Param, K::Param}},
    {171, "RAMPUP", 2, {K::Param, K::Param}},
    {172, "RAMPDOWN", 2, {K::Param, K::Param}},
    {173, "PACKBITS", 1, {K::Byte}, T::Pairs, 0},
    {174, "DATA", 1, {K::Byte}},
};

static_assert(sizeof kTable / sizeof kTable[0] == 77);

}  // namespace

const KernelInstr* findKernelInstr(std::uint16_t opcode) {
  const auto it = std::lower_bound(std::begin(kTable), std::end(kTable), opcode,
                                   [](const KernelInstr& in, std::uint16_t op) { return in.opcode < op; });
  return it != std::end(kTable) && it->opcode == opcode ? &*it : nullptr;
}

std::span<const KernelInstr> kernelInstructions() { return kTable; }

int fixedWords(const KernelInstr& in) {
  int n = 1;
  for (int i = 0; i < in.operandCount; ++i) n += operandWords(in.operands[i]);
  return n;
}

std::optional<int> instructionWords(const KernelInstr& in, std::span<const std::uint16_t> words) {
  const int fixed = fixedWords(in);
  if (static_cast<int>(words.size()) < fixed) return std::nullopt;
  int total = fixed;
  if (in.tail != KTail::None) {
    int at = 1;
    for (int i = 0; i < in.countAt; ++i) at += operandWords(in.operands[i]);
    const KOperand countKind = in.operands[in.countAt];
    const int count = countKind == KOperand::Byte ? (words[at] & 0xFF) : words[at];
    switch (in.tail) {
      case KTail::Bytes: total += (count + 1) / 2; break;
      case KTail::Words: total += count; break;
      case KTail::Pairs: total += 2 * count + 1; break;
      case KTail::None: break;
    }
  }
  if (static_cast<int>(words.size()) < total) return std::nullopt;
  return total;
}

const char* testName(int test) {
  static constexpr const char* kNames[] = {"EQ", "NE", "LT", "LE", "GT", "GE", "AND", "OR", "MOD"};
  return test >= 0 && test < 9 ? kNames[test] : "NZ";
}
