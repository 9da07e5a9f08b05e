#pragma once
// Translates a family function in compact source form into kernel words,
// resolving pin variables, pin groups and parameter channels against the
// kernel's tables and the structured control flow into jumps.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

class TKernel;

struct CompileResult {
  bool ok = false;
  std::vector<std::uint16_t> words;  // the instruction words, without the count
  std::string error;                 // why compiling failed
  int errorOffset = 0;               // source byte offset of the failing operation
};

inline constexpr int kMaxKernelWords = 16384;
inline constexpr int kControlStackDepth = 30;

CompileResult compileWaveCode(const TKernel& kernel, std::span<const std::uint8_t> source);
