/*
 * Assembles a line-oriented text form of family functions into byte code, and turns byte code and
 * kernel instruction words back into readable text. The Assembler reads one line at a time and
 * strips comments. Each line is a directive that fills the Names tables, a FUNCTION/END bracket, a
 * DB, or a source operation. Operations are encoded by their operand-kind letters, and a stack of
 * open blocks checks IF/ELSE/WHILE/DO nesting. disassembleSource reads those same letters back and
 * indents by block depth, while listKernelWords and listKernelFunction print an installed kernel
 * function as words or as module bytes. Names links both directions: directives add to it during
 * assembly, and its lookups turn numbers back into names when listing.
 */
#include "runtime/asm/FamilyAsm.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <optional>

#include "runtime/KernelInstructions.h"
#include "runtime/SourceOps.h"
#include "runtime/TKernel.h"

namespace familyasm {

namespace {

// The position in each table is the encoded value: a 't' operand "LT" is written as byte 2, and
// sourceOperand maps 2 back to "LT", so reordering an entry changes both directions at once.
constexpr const char* kTests[] = {"EQ", "NE", "LT", "LE", "GT", "GE", "AND", "OR", "MOD", "NZ"};
constexpr const char* kByteOps[] = {"MOV", "AND", "OR", "XOR"};
constexpr const char* kArithOps[] = {"ADD", "SUB", "MUL", "DIV", "MOD"};

// Each char goes through unsigned char first, because passing a negative char such as a byte above
// 127 to toupper is undefined behavior.
std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// Accepts an optional '-', then a 0x/0X hex or 0b/0B binary prefix, or plain decimal, and the
// whole rest must be digits: "-0x10" gives -16, while "0x" alone keeps base 10, parses only "0",
// fails the end check and gives nullopt; "+5" also fails.
std::optional<std::int64_t> parseNumber(std::string_view s) {
  s = trim(s);
  bool negative = false;
  if (!s.empty() && s[0] == '-') {
    negative = true;
    s.remove_prefix(1);
  }
  int base = 10;
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    base = 16;
    s.remove_prefix(2);
  } else if (s.size() > 2 && s[0] == '0' && (s[1] == 'b' || s[1] == 'B')) {
    base = 2;
    s.remove_prefix(2);
  }
  if (s.empty()) return std::nullopt;
  std::uint64_t v = 0;
  const auto r = std::from_chars(s.data(), s.data() + s.size(), v, base);
  // Capping the magnitude at 0xFFFFFFFF keeps the negation below inside int64 range.
  if (r.ec != std::errc() || r.ptr != s.data() + s.size() || v > 0xFFFFFFFFull) return std::nullopt;
  return negative ? -static_cast<std::int64_t>(v) : static_cast<std::int64_t>(v);
}

// Values below 10 print in decimal and larger ones in hex, so 9 gives "9" and 10 gives "0xA".
std::string hex(std::uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, v < 10 ? "%u" : "0x%X", v);
  return buf;
}

// Linear search in which the first duplicate wins; -1 means the name is absent.
int indexOf(const std::vector<std::string>& names, std::string_view name) {
  for (std::size_t i = 0; i < names.size(); ++i)
    if (names[i] == name) return static_cast<int>(i);
  return -1;
}

// Returns the first name, in map iteration order, bound to n; callers read the empty result as "no
// name".
template <class Map>
std::string reverse(const Map& m, std::int64_t n) {
  for (const auto& [name, value] : m)
    if (value == n) return name;
  return {};
}

// Splits at every comma and trims each piece, so "1, 2" gives {"1","2"}; empty text gives no
// operands, but "a,,b" or a trailing comma yields an empty item that later fails as a bad number.
std::vector<std::string_view> splitOperands(std::string_view s) {
  std::vector<std::string_view> out;
  s = trim(s);
  if (s.empty()) return out;
  std::size_t start = 0;
  for (;;) {
    const std::size_t at = s.find(',', start);
    out.push_back(trim(s.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start)));
    if (at == std::string_view::npos) break;
    start = at + 1;
  }
  return out;
}

// Unlike splitOperands, this treats whitespace, commas and '=' alike as separators and drops empty
// pieces, so "SIZE = 4" gives {"SIZE","4"}.
std::vector<std::string_view> splitWords(std::string_view s) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && (std::isspace(static_cast<unsigned char>(s[i])) || s[i] == ',' || s[i] == '=')) ++i;
    const std::size_t start = i;
    while (i < s.size() && !std::isspace(static_cast<unsigned char>(s[i])) && s[i] != ',' && s[i] != '=') ++i;
    if (i > start) out.push_back(s.substr(start, i - start));
  }
  return out;
}

// Used once per call: result_ collects names, functions and errors, and run moves it out at the
// end.
class Assembler {
 public:
  // Directives in the text extend this copy of the caller's tables, which comes back in the
  // result's names.
  explicit Assembler(const Names& names) { result_.names = names; }

  // With bodyOnly the whole text is one unnamed body: a function is opened before the first line
  // and closed after the last, instead of a missing END being reported; its number stays at the
  // default.
  AssembleResult run(std::string_view text, bool bodyOnly) {
    if (bodyOnly) {
      current_ = AssembledFunction{};
      inFunction_ = true;
    }
    int lineNo = 0;
    std::size_t pos = 0;
    // The '<=' lets a last line without a newline be processed; setting pos to size+1 ends the
    // loop, and text ending in '\n' yields one empty line, which is skipped.
    while (pos <= text.size()) {
      const std::size_t nl = text.find('\n', pos);
      std::string_view line = text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
      pos = nl == std::string_view::npos ? text.size() + 1 : nl + 1;
      ++lineNo;
      line_ = lineNo;
      // Everything from the first ';' or '#' is comment, so neither character can appear inside an
      // operand.
      if (const std::size_t c = line.find_first_of(";#"); c != std::string_view::npos) line = line.substr(0, c);
      line = trim(line);
      if (line.empty()) continue;
      statement(line);
    }
    if (inFunction_) {
      if (bodyOnly) {
        finishFunction();
      } else {
        // The missing END is reported at the FUNCTION line, not at the last line of text.
        line_ = current_.line;
        error("function '" + current_.name + "' has no end");
      }
    }
    // ok requires zero errors, yet functions that had errors are still in result.functions.
    result_.ok = result_.errors.empty();
    return std::move(result_);
  }

 private:
  // Each error takes the current line_, so callers set line_ first when the fault belongs to
  // another line.
  void error(std::string message) { result_.errors.push_back({line_, std::move(message)}); }

  // The first word, up to a space or tab, selects the statement; keywords are case-insensitive,
  // while the head as written goes to findSourceOp and messages. word[0] exists because run passes
  // only trimmed non-empty lines.
  void statement(std::string_view line) {
    const std::size_t sp = line.find_first_of(" \t");
    const std::string_view head = line.substr(0, sp);
    const std::string_view rest = sp == std::string_view::npos ? std::string_view{} : line.substr(sp + 1);
    const std::string word = upper(head);
    // Directives are accepted both inside and outside functions.
    if (word[0] == '.') return directive(word, rest);
    if (word == "FUNCTION") return beginFunction(rest);
    if (word == "END") {
      if (!inFunction_) return error("END without a function");
      return finishFunction();
    }
    if (!inFunction_) return error("'" + std::string(head) + "' outside a function");
    // DB appends raw bytes with no block check; -128..255 is accepted, so -1 stores 0xFF, and
    // bytes before a bad one remain appended.
    if (word == "DB") {
      for (std::string_view v : splitOperands(rest)) {
        const auto n = value(v);
        if (!n || *n < -128 || *n > 255) return error("DB takes bytes");
        current_.code.push_back(static_cast<std::uint8_t>(*n));
      }
      return;
    }
    const SourceOp* op = findSourceOp(head);
    if (!op) return error("unknown operation '" + std::string(head) + "'");
    operation(*op, splitOperands(rest));
  }

  // Every directive takes exactly a name and a number (a literal or an earlier constant): ".PIN
  // LED 3" binds LED to 3. A later definition of the same name overwrites the earlier one.
  void directive(const std::string& word, std::string_view rest) {
    const auto words = splitWords(rest);
    if (words.size() != 2) return error(word + " takes a name and a number");
    const std::string name(words[0]);
    const auto n = value(words[1]);
    if (!n) return error("bad number '" + std::string(words[1]) + "'");
    Names& names = result_.names;
    // Buffers and variables are tables indexed by number: ".BUF TMP 5" on an empty table resizes
    // it to 6, leaving slots 0..4 as empty names.
    auto setIndexed = [&](std::vector<std::string>& table) {
      if (*n < 0 || *n > 255) return error("index out of range");
      if (table.size() <= static_cast<std::size_t>(*n)) table.resize(*n + 1);
      table[*n] = name;
    };
    if (word == ".PIN") names.pins[name] = static_cast<int>(*n);
    else if (word == ".GROUP") names.groups[name] = static_cast<int>(*n);
    else if (word == ".FUN") names.functions[name] = static_cast<int>(*n);
    else if (word == ".EQU" || word == ".CONST") names.constants[name] = *n;
    else if (word == ".BUF") setIndexed(names.buffers);
    else if (word == ".VAR") setIndexed(names.variables);
    else error("unknown directive " + word);
  }

  // A FUNCTION while another is open reports the missing END, and the open one is replaced without
  // being stored. The name is looked up in the .FUN table first, then parsed as a literal in
  // 0..0x7FFF.
  void beginFunction(std::string_view rest) {
    if (inFunction_) error("function '" + current_.name + "' has no end");
    current_ = AssembledFunction{};
    current_.name = std::string(trim(rest));
    current_.line = line_;
    inFunction_ = true;
    blocks_.clear();
    if (auto it = result_.names.functions.find(current_.name); it != result_.names.functions.end()) {
      current_.number = it->second;
    } else if (auto n = parseNumber(current_.name); n && *n >= 0 && *n < 0x8000) {
      current_.number = static_cast<int>(*n);
    } else {
      error("unknown function '" + current_.name + "'");
    }
  }

  // Each block still open is reported at the line that opened it, and the function is stored
  // either way.
  void finishFunction() {
    for (const auto& b : blocks_) {
      line_ = b.second;
      error(b.first + " is not closed");
    }
    blocks_.clear();
    result_.functions.push_back(std::move(current_));
    current_ = {};
    inFunction_ = false;
  }

  // A constant name takes precedence over number parsing; the lookup is case-sensitive.
  std::optional<std::int64_t> value(std::string_view s) const {
    if (auto it = result_.names.constants.find(std::string(s)); it != result_.names.constants.end()) return it->second;
    return parseNumber(s);
  }

  // An operand that is a name from a table or a number.
  std::optional<std::int64_t> operand(char kind, std::string_view s) const {
    const Names& n = result_.names;
    const std::string key(s);
    switch (kind) {
      // Letters choose the table: p variables, c buffers, v pins, g groups, f functions, and t/o/a
      // the keyword lists matched case-insensitively, e.g. 't' "lt" gives 2; any miss falls back
      // to value, so a plain number always works.
      case 'p': if (int i = indexOf(n.variables, s); i >= 0) return i; break;
      case 'c': if (int i = indexOf(n.buffers, s); i >= 0) return i; break;
      case 'v': if (auto it = n.pins.find(key); it != n.pins.end()) return it->second; break;
      case 'g': if (auto it = n.groups.find(key); it != n.groups.end()) return it->second; break;
      case 'f': if (auto it = n.functions.find(key); it != n.functions.end()) return it->second; break;
      case 't':
        for (int i = 0; i < 10; ++i) if (upper(s) == kTests[i]) return i;
        break;
      case 'o':
        for (int i = 0; i < 4; ++i) if (upper(s) == kByteOps[i]) return i;
        break;
      case 'a':
        for (int i = 0; i < 5; ++i) if (upper(s) == kArithOps[i]) return i;
        break;
      default: break;
    }
    return value(s);
  }

  // kinds has one letter per fixed operand, plus a final 'D' for a counted data list. Encoding is
  // the opcode, one byte per operand ('x' takes four, little-endian), then a count and the bytes:
  // kinds "cxD" with "B, 0x1234, 1, 2" gives op, index of B, 34 12 00 00, 02, 01, 02.
  void operation(const SourceOp& op, const std::vector<std::string_view>& args) {
    const std::string kinds = op.operands;
    const bool data = !kinds.empty() && kinds.back() == 'D';
    const std::size_t fixed = data ? kinds.size() - 1 : kinds.size();
    if (data ? args.size() < fixed : args.size() != fixed) {
      return error(std::string(op.mnemonic) + " takes " + std::to_string(fixed) + (data ? " operands and bytes" : " operands"));
    }
    std::vector<std::uint8_t> bytes{op.opcode};
    for (std::size_t i = 0; i < fixed; ++i) {
      const auto v = operand(kinds[i], args[i]);
      if (!v) return error("operand " + std::to_string(i + 1) + " of " + op.mnemonic + ": unknown name or bad number '" +
                           std::string(args[i]) + "'");
      if (kinds[i] == 'x') {
        // The range covers both signed and unsigned 32-bit values, so -1 is stored as FF FF FF FF.
        if (*v < -0x80000000LL || *v > 0xFFFFFFFFLL) return error("operand out of 32-bit range");
        const auto u = static_cast<std::uint32_t>(*v);
        for (int b = 0; b < 4; ++b) bytes.push_back(static_cast<std::uint8_t>(u >> (8 * b)));
      } else {
        if (*v < -128 || *v > 255) return error("operand " + std::to_string(i + 1) + " of " + op.mnemonic + " is not a byte");
        bytes.push_back(static_cast<std::uint8_t>(*v));
      }
    }
    if (data) {
      // The count has to fit in its single byte.
      if (args.size() - fixed > 255) return error("more than 255 data bytes");
      bytes.push_back(static_cast<std::uint8_t>(args.size() - fixed));
      for (std::size_t i = fixed; i < args.size(); ++i) {
        const auto v = value(args[i]);
        if (!v || *v < -128 || *v > 255) return error("data byte '" + std::string(args[i]) + "' is not a byte");
        bytes.push_back(static_cast<std::uint8_t>(*v));
      }
    }
    // Any operand error has already returned without writing anything; a block mismatch is only
    // reported, and the bytes are still appended.
    structure(op.opcode, op.mnemonic);
    current_.code.insert(current_.code.end(), bytes.begin(), bytes.end());
  }

  // Checks the structured forms so that a mismatch is reported at its line.
  void structure(std::uint8_t opcode, const char* mnemonic) {
    auto open = [&](const char* what) { blocks_.push_back({what, line_}); };
    auto close = [&](std::initializer_list<const char*> what) {
      // Only the innermost block is compared; on a mismatch the stack is left unchanged.
      if (blocks_.empty() || std::none_of(what.begin(), what.end(), [&](const char* w) { return blocks_.back().first == w; })) {
        error(std::string(mnemonic) + " does not match an open block");
        return false;
      }
      blocks_.pop_back();
      return true;
    };
    // Any WHILE or DO anywhere on the stack counts, so opcode 50 inside an IF inside a loop is
    // accepted.
    auto inLoop = [&] {
      return std::any_of(blocks_.begin(), blocks_.end(), [](const auto& b) { return b.first != "IF" && b.first != "ELSE"; });
    };
    // Opcodes 40/41 open IF, 42 closes IF and opens ELSE, 43 closes IF or ELSE, 44/45 open WHILE
    // closed by 46, 47 opens DO closed by 48/49, and 50/51 require an enclosing loop.
    switch (opcode) {
      case 40: case 41: open("IF"); break;
      case 42: if (close({"IF"})) open("ELSE"); break;
      case 43: close({"IF", "ELSE"}); break;
      case 44: case 45: open("WHILE"); break;
      case 46: close({"WHILE"}); break;
      case 47: open("DO"); break;
      case 48: case 49: close({"DO"}); break;
      case 50: case 51: if (!inLoop()) error(std::string(mnemonic) + " outside a loop"); break;
      default: break;
    }
  }

  AssembleResult result_;
  AssembledFunction current_;
  bool inFunction_ = false;
  int line_ = 0;
  // Open blocks with the innermost last, each holding its kind and opening line; cleared for each
  // new function.
  std::vector<std::pair<std::string, int>> blocks_;
};

// The inverse of operand: a table name if one exists, a keyword if the index is in range,
// otherwise the number, so unnamed buffer 12 prints as "0xC".
std::string sourceOperand(char kind, std::uint32_t v, const Names& names) {
  std::string name;
  switch (kind) {
    case 'p': name = names.variableName(v); break;
    case 'c': name = names.bufferName(v); break;
    case 'v': name = names.pinName(v); break;
    case 'g': name = names.groupName(v); break;
    case 'f': name = names.functionName(v); break;
    case 't': return v <= 9 ? kTests[v] : std::to_string(v);
    case 'o': return v < 4 ? kByteOps[v] : std::to_string(v);
    case 'a': return v < 5 ? kArithOps[v] : std::to_string(v);
    default: break;
  }
  return name.empty() ? hex(v) : name;
}

}  // namespace

// An out-of-range index or an empty slot gives "", which callers treat as having no name.
std::string Names::variableName(int n) const { return n >= 0 && n < static_cast<int>(variables.size()) ? variables[n] : ""; }
std::string Names::bufferName(int n) const { return n >= 0 && n < static_cast<int>(buffers.size()) ? buffers[n] : ""; }
std::string Names::functionName(int n) const { return reverse(functions, n); }
std::string Names::pinName(int n) const { return reverse(pins, n); }
std::string Names::groupName(int n) const { return reverse(groups, n); }

// Expects FUNCTION ... END brackets; assembleBody below instead treats the whole text as one body.
AssembleResult assemble(std::string_view text, const Names& names) { return Assembler(names).run(text, false); }

AssembleResult assembleBody(std::string_view text, const Names& names) { return Assembler(names).run(text, true); }

// Decodes with the same operand letters as assembly, starting at indent depth 1. Closing opcodes
// outdent their own line and opening ones indent the lines after, so ELSE (42) lines up with its
// IF. An unknown opcode or truncated operands prints one "DB" byte, and decoding resumes at the
// next byte.
std::string disassembleSource(std::span<const std::uint8_t> code, const Names& names) {
  std::string out;
  int depth = 1;
  std::size_t pc = 0;
  auto line = [&](int indent, const std::string& text) {
    // Unbalanced closes can push depth below zero; the indent is clamped to none.
    out.append(static_cast<std::size_t>(std::max(indent, 0)) * 4, ' ');
    out += text;
    out += '\n';
  };
  while (pc < code.size()) {
    const SourceOp* op = findSourceOp(code[pc]);
    std::string text;
    std::size_t p = pc + 1;
    bool complete = op != nullptr;
    if (op) {
      text = op->mnemonic;
      bool first = true;
      for (const char* k = op->operands; *k && complete; ++k) {
        std::string item;
        if (*k == 'x') {
          if (p + 4 > code.size()) { complete = false; break; }
          // Rebuilds the little-endian order written by operation.
          const std::uint32_t v = code[p] | (code[p + 1] << 8) | (code[p + 2] << 16) | (static_cast<std::uint32_t>(code[p + 3]) << 24);
          p += 4;
          item = hex(v);
        } else if (*k == 'D') {
          // The count byte and that many data bytes must both fit.
          if (p >= code.size() || p + 1 + code[p] > code.size()) { complete = false; break; }
          const int n = code[p++];
          for (int i = 0; i < n; ++i) item += (i ? ", " : "") + hex(code[p++]);
        } else {
          if (p >= code.size()) { complete = false; break; }
          item = sourceOperand(*k, code[p++], names);
        }
        // Only a data list with a zero count yields an empty item; skipping it avoids a stray
        // separator.
        if (item.empty()) continue;
        text += first ? " " : ", ";
        text += item;
        first = false;
      }
    }
    if (!complete) {
      line(depth, "DB " + hex(code[pc]));
      ++pc;
      continue;
    }
    const std::uint8_t opcode = code[pc];
    const bool closes = opcode == 42 || opcode == 43 || opcode == 46 || opcode == 48 || opcode == 49;
    const bool opens = opcode == 40 || opcode == 41 || opcode == 42 || opcode == 44 || opcode == 45 || opcode == 47;
    if (closes) --depth;
    line(depth, text);
    if (opens) ++depth;
    pc = p;
  }
  return out;
}

namespace {

// Formats the operand at word index at and advances at by its width. d takes this word as the low
// half and the next as the high half, using 0 past the end. A Jump is a signed offset from
// wordOffset shown as a byte address: wordOffset 10 with 0xFFFE gives "-> 0010".
std::string kernelOperand(KOperand kind, std::span<const std::uint16_t> w, int& at, int wordOffset, const Names& names) {
  const std::uint16_t v = w[at];
  const std::uint32_t d = w[at] | (at + 1 < static_cast<int>(w.size()) ? static_cast<std::uint32_t>(w[at + 1]) << 16 : 0);
  at += operandWords(kind);
  auto named = [](const std::string& name, const char* prefix, std::uint32_t n) {
    return name.empty() ? prefix + std::to_string(n) : name;
  };
  switch (kind) {
    case KOperand::Word: return std::to_string(v);
    case KOperand::Byte: return hex(v & 0xFF);
    case KOperand::Dword: return hex(d);
    case KOperand::Inline4: {
      char buf[32];
      std::snprintf(buf, sizeof buf, "[%02X %02X %02X %02X]", d & 0xFF, (d >> 8) & 0xFF, (d >> 16) & 0xFF, d >> 24);
      return buf;
    }
    case KOperand::Cell: return named(names.bufferName(v), "B", v);
    case KOperand::CellByte: return named(names.bufferName(v & 0xFF), "B", v & 0xFF);
    case KOperand::CellDword: return named(d < 256 ? names.bufferName(static_cast<int>(d)) : "", "B", d);
    case KOperand::Param: return named(names.variableName(v), "P", v);
    case KOperand::Func: return named(names.functionName(v), "F", v);
    case KOperand::FuncByte: return named(names.functionName(v & 0xFF), "F", v & 0xFF);
    case KOperand::Jump: {
      char buf[24];
      std::snprintf(buf, sizeof buf, "-> %04X", 2 * (wordOffset + static_cast<std::int16_t>(v)));
      return buf;
    }
    case KOperand::Test: return testName(v & 0xFF);
    case KOperand::Selector:
    case KOperand::Target: {
      char buf[8];
      std::snprintf(buf, sizeof buf, "0x%02X", v & 0xFF);
      return buf;
    }
    case KOperand::Message: {
      const auto messages = kernelRunTimeMessages();
      std::string text = std::to_string(v);
      // Only the first line of a message is shown; an index outside the table or an empty message
      // prints the number alone.
      if (v < messages.size() && messages[v][0]) {
        std::string m = messages[v];
        if (const auto nl = m.find('\n'); nl != std::string::npos) m = m.substr(0, nl);
        text += " \"" + m + "\"";
      }
      return text;
    }
  }
  return std::to_string(v);
}

}  // namespace

// words[0] counts the instruction words after it, capped to the span so an oversized count cannot
// read past it; printed addresses are byte offsets, twice the word index.
std::string listKernelWords(std::span<const std::uint16_t> words, const Names& names) {
  std::string out;
  if (words.empty()) return out;
  const int end = std::min<int>(words[0], static_cast<int>(words.size()) - 1);
  int ip = 1;
  char buf[64];
  while (ip <= end) {
    std::snprintf(buf, sizeof buf, "  %04X  ", 2 * ip);
    std::string line = buf;
    const KernelInstr* in = findKernelInstr(words[ip]);
    const auto rest = words.subspan(ip, end + 1 - ip);
    const auto size = in ? instructionWords(*in, rest) : std::nullopt;
    // A word with no matching instruction, or whose size cannot be found within rest, prints as
    // .WORD, and listing continues at the next word.
    if (!size) {
      std::snprintf(buf, sizeof buf, ".WORD  0x%04X", words[ip]);
      out += line + buf + (in ? "  ; operands run past the end\n" : "  ; no instruction\n");
      ++ip;
      continue;
    }
    std::snprintf(buf, sizeof buf, "%-11s", in->mnemonic);
    line += buf;
    std::vector<std::string> ops;
    int at = 1;
    for (int i = 0; i < in->operandCount; ++i) {
      const int wordOffset = ip + at;
      ops.push_back(kernelOperand(in->operands[i], rest, at, wordOffset, names));
    }
    // The byte count is the low byte of the word after the first countAt operands; bytes are
    // packed two per word, low byte first, so n=3 reads rest[at] low, rest[at] high, rest[at+1]
    // low.
    if (in->tail == KTail::Bytes) {
      int countWord = 1;
      for (int i = 0; i < in->countAt; ++i) countWord += operandWords(in->operands[i]);
      const int n = rest[countWord] & 0xFF;
      std::string bytes = "[";
      for (int i = 0; i < n; ++i) {
        const std::uint16_t word = rest[at + i / 2];
        std::snprintf(buf, sizeof buf, "%s%02X", i ? " " : "", i % 2 ? word >> 8 : word & 0xFF);
        bytes += buf;
      }
      ops.push_back(bytes + "]");
    } else if (in->tail == KTail::Words) {
      std::string list = "[";
      for (int i = at; i < *size; ++i) list += (i > at ? " " : "") + hex(rest[i]);
      ops.push_back(list + "]");
    } else if (in->tail == KTail::Pairs) {
      std::string list;
      for (int i = at; i + 1 < *size - 1; i += 2) {
        std::snprintf(buf, sizeof buf, "%sR%u&0x%02X", i > at ? " " : "", rest[i], rest[i + 1] & 0xFF);
        list += buf;
      }
      ops.push_back("[" + list + "]");
      int cellAt = *size - 1;
      ops.push_back(kernelOperand(KOperand::Cell, rest, cellAt, 0, names));
    }
    for (std::size_t i = 0; i < ops.size(); ++i) line += (i ? ", " : "") + ops[i];
    while (!line.empty() && line.back() == ' ') line.pop_back();
    out += line + "\n";
    // Advances past the whole instruction, tail included.
    ip += *size;
  }
  return out;
}

// Kind 0 holds kernel words. Other kinds hold module bytes: 0-1 are a little-endian address and
// 2-3 a length, with the code from byte 4. The dump stops at the declared length or two bytes
// before the end, whichever comes first, in rows of 16 with offsets counted from byte 4.
std::string listKernelFunction(const TKernel& kernel, int number, const Names& names) {
  const TKernel::Function* fn = kernel.function(number);
  std::string title = "function " + std::to_string(number);
  if (const std::string name = names.functionName(number); !name.empty()) title += " (" + name + ")";
  if (!fn || !fn->installed) return title + ": not installed\n";
  char buf[96];
  if (fn->kind == 0) {
    std::snprintf(buf, sizeof buf, ": kernel instructions, %u words\n", static_cast<unsigned>(fn->words.empty() ? 0 : fn->words[0]));
    return title + buf + listKernelWords(fn->words, names);
  }
  const auto& b = fn->bytes;
  if (b.size() < 6) return title + ": module code, too short\n";
  const unsigned address = b[0] | (b[1] << 8), length = b[2] | (b[3] << 8);
  std::snprintf(buf, sizeof buf, ": module code (kind %d) for address 0x%04X, %u bytes\n", fn->kind, address, length);
  std::string out = title + buf;
  const std::size_t end = std::min<std::size_t>(4 + length, b.size() - 2);
  for (std::size_t i = 4; i < end; i += 16) {
    std::snprintf(buf, sizeof buf, "  %04zX ", i - 4);
    out += buf;
    for (std::size_t j = i; j < std::min(end, i + 16); ++j) {
      std::snprintf(buf, sizeof buf, " %02X", b[j]);
      out += buf;
    }
    out += '\n';
  }
  return out;
}

}  // namespace familyasm
