#pragma once
// The family assembly: a readable text form of compact family code. One
// mnemonic per source operation, operands named from the family's name
// tables (parameters, buffer cells, pin variables, pin groups, functions),
// the structured forms IF/ELSE/ENDIF, WHILE/ENDWHILE, DO/UNTIL, BREAK and
// CONTINUE, and comments. docs/family-assembly.md describes it.
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class TKernel;

namespace familyasm {

// Names an assembly text may use besides numbers. `variables` and `buffers`
// are the family's variable and buffer name tables (by index); the maps
// hold function names (e.g. the defined "_FUN_" names), pin variables, pin
// groups and constants. Declarations in the text add to them.
struct Names {
  std::vector<std::string> variables;
  std::vector<std::string> buffers;
  std::map<std::string, int> functions;
  std::map<std::string, int> pins;
  std::map<std::string, int> groups;
  std::map<std::string, std::int64_t> constants;

  // Reverse look-ups for listings (empty when the number has no name).
  std::string variableName(int n) const;
  std::string bufferName(int n) const;
  std::string functionName(int n) const;
  std::string pinName(int n) const;
  std::string groupName(int n) const;
};

struct Diagnostic {
  int line = 0;
  std::string message;
};

struct AssembledFunction {
  std::string name;  // as written after "function"
  int number = 0;    // the kernel function number
  int line = 0;      // line of the "function" statement
  std::vector<std::uint8_t> code;  // compact source bytes
};

struct AssembleResult {
  bool ok = false;
  std::vector<AssembledFunction> functions;
  std::vector<Diagnostic> errors;
  Names names;  // the names given plus the text's declarations
};

// Assembles a whole text: declarations and "function … end" blocks.
AssembleResult assemble(std::string_view text, const Names& names);

// Assembles the body of one function (statements only, no "function"/"end").
AssembleResult assembleBody(std::string_view text, const Names& names);

// Prints compact source bytes back as assembly statements, indented by the
// structured forms. Bytes that are no source operation become "DB" lines.
std::string disassembleSource(std::span<const std::uint8_t> code, const Names& names);

// Prints one installed kernel function as kernel instructions, one per line:
// byte offset, mnemonic, operands with their resolved names.
std::string listKernelFunction(const TKernel& kernel, int number, const Names& names);

// The same for bare kernel words (count word first).
std::string listKernelWords(std::span<const std::uint16_t> words, const Names& names);

}  // namespace familyasm
