#include "runtime/WaveCompiler.h"

#include <set>

#include "platform/Messages.h"
#include "runtime/PinTables.h"
#include "runtime/SourceOps.h"
#include "runtime/TKernel.h"

namespace {

struct CompileFault {
  std::string reason;
};

enum class Block { If, Else, While, Do, Break, Continue };

struct Entry {
  Block kind;
  int place;  // the offset word to patch, or the DO position
};

class Compiler {
 public:
  Compiler(const TKernel& k, std::span<const std::uint8_t> src) : k_(k), src_(src) {}

  CompileResult run() {
    CompileResult result;
    try {
      while (pc_ < src_.size()) {
        start_ = pc_;
        const std::uint8_t opcode = src_[pc_++];
        const SourceOp* op = findSourceOp(opcode);
        if (!op) {
          ShowWarning("Unknow command reached ! (%d)", opcode);
          continue;
        }
        readOperands(*op);
        emitFor(opcode);
      }
      start_ = pc_;
      if (!stack_.empty()) throw CompileFault{"blocks left open at the end of the code"};
      result.ok = true;
      result.words = std::move(out_);
    } catch (const CompileFault& f) {
      result.error = f.reason;
      result.errorOffset = static_cast<int>(start_);
    }
    return result;
  }

 private:
  void readOperands(const SourceOp& op) {
    ops_.clear();
    data_.clear();
    for (const char* k = op.operands; *k; ++k) {
      if (*k == 'x') {
        need(4);
        ops_.push_back(src_[pc_] | (src_[pc_ + 1] << 8) | (src_[pc_ + 2] << 16) |
                       (static_cast<std::uint32_t>(src_[pc_ + 3]) << 24));
        pc_ += 4;
      } else if (*k == 'D') {
        need(1);
        const int n = src_[pc_++];
        need(n);
        data_.assign(src_.begin() + pc_, src_.begin() + pc_ + n);
        pc_ += n;
        ops_.push_back(static_cast<std::uint32_t>(n));
      } else {
        need(1);
        ops_.push_back(src_[pc_++]);
      }
    }
  }

  void need(std::size_t n) {
    if (pc_ + n > src_.size()) throw CompileFault{"operands run past the end of the code"};
  }

  int here() const { return static_cast<int>(out_.size()); }

  void emit(std::uint32_t w) {
    if (out_.size() >= static_cast<std::size_t>(kMaxKernelWords)) throw CompileFault{"output over 16384 words"};
    out_.push_back(static_cast<std::uint16_t>(w));
  }
  void emit32(std::uint32_t v) {
    emit(v & 0xFFFF);
    emit(v >> 16);
  }
  void emit(std::initializer_list<std::uint32_t> ws) {
    for (std::uint32_t w : ws) emit(w);
  }

  std::uint32_t pos(std::uint32_t v) const {
    if (v >= static_cast<std::uint32_t>(k_.pinTableSize())) throw CompileFault{"pin variable beyond the pin table"};
    return k_.pinTable()[v];
  }
  std::span<const std::uint8_t> grp(std::uint32_t g) const {
    if (g >= static_cast<std::uint32_t>(k_.pinGroupCount())) throw CompileFault{"pin group beyond its table"};
    return k_.pinGroup(static_cast<int>(g));
  }
  int ch(std::uint32_t p) const {
    if (p >= static_cast<std::uint32_t>(k_.parameterCount())) throw CompileFault{"parameter number beyond its table"};
    const TParamDesc* d = k_.parameter(static_cast<int>(p));
    return d ? d->channel : 0;
  }
  static std::uint32_t sel(std::uint32_t s) { return (s & 0x0F) | 0xD0; }
  static std::uint32_t mode(std::uint32_t s) { return (s >> 4) & 3; }

  // Sets the offset word at `place` so that the jump lands on `target`.
  void patch(int place, int target) { out_[place] = static_cast<std::uint16_t>(target - place); }

  void push(std::vector<Entry>& stack, Entry e) {
    if (stack.size() >= static_cast<std::size_t>(kControlStackDepth)) throw CompileFault{"more than 30 open entries"};
    stack.push_back(e);
  }

  // Pops entries down to the innermost IF or ELSE; pending BREAK and
  // CONTINUE entries stay for the enclosing loop.
  Entry takeBlock(const char* closer) {
    std::vector<Entry> held;
    for (;;) {
      if (stack_.empty()) throw CompileFault{std::string(closer) + " without an open IF"};
      const Entry e = stack_.back();
      stack_.pop_back();
      if (e.kind == Block::Break || e.kind == Block::Continue) {
        push(holding_, e);
        held.push_back(e);
        continue;
      }
      if (e.kind != Block::If && e.kind != Block::Else)
        throw CompileFault{std::string(closer) + " closes an open loop"};
      for (auto it = held.rbegin(); it != held.rend(); ++it) {
        holding_.pop_back();
        push(stack_, *it);
      }
      return e;
    }
  }

  void conditional(std::uint32_t opcode) {
    emit(opcode);
    emit32(ops_[0]);
    emit(ops_[1]);
    emit32(ops_[2]);  // a cell number for 81, the immediate for 82
    emit(0);
  }

  void connectOne(std::uint32_t position, int channel, std::uint32_t f) {
    const int code = dacConnectionCode(channel, static_cast<int>(position));
    if (code == 0) {
      ShowWarning("Illegal DAC pin found !");
      return;
    }
    emit({126, 0x20, static_cast<std::uint32_t>(code) | ((f >> 4) & 1)});
  }

  void emitFor(std::uint8_t opcode);

  const TKernel& k_;
  std::span<const std::uint8_t> src_;
  std::size_t pc_ = 0;
  std::size_t start_ = 0;
  std::vector<std::uint32_t> ops_;
  std::vector<std::uint8_t> data_;
  std::vector<std::uint16_t> out_;
  std::vector<Entry> stack_;
  std::vector<Entry> holding_;
};

void Compiler::emitFor(std::uint8_t opcode) {
  const auto& o = ops_;
  switch (opcode) {
    case 1: emit({122, static_cast<std::uint32_t>(ch(o[0])), o[0]}); break;
    case 2: emit({125, 0x10, o[0], o[1]}); break;
    case 3: ch(o[1]); emit({122, o[0], o[1]}); break;
    case 4: emit({15, o[0]}); break;
    case 5: emit(16); emit32(o[0]); break;
    case 6: emit({18, o[0], o[1], o[2]}); break;
    case 7: emit({19, o[0], o[1], o[2]}); break;
    case 9: case 10: case 11: case 13: case 14: case 15: case 16: {
      static constexpr std::uint32_t kMap[] = {35, 31, 32, 0, 37, 38, 39, 33};
      emit({kMap[opcode - 9], o[0], o[1], o[2], o[3], o[4]});
      break;
    }
    case 12:
      if (o[4] == 1) emit({34, o[0], o[1], o[2], o[3]});
      else emit({36, o[0], o[1], o[2], o[3], o[4]});
      break;
    case 17: emit({41, o[0], o[1]}); break;
    case 18: emit({65, o[0], o[1]}); break;
    case 19: emit({73, o[0], o[1], o[2]}); break;
    case 20: emit({74, o[0], o[1], o[2]}); break;
    case 21: emit({142, 0x42, sel(o[0]), pos(o[1]) * 4 | mode(o[0])}); break;
    case 22: emit({67, o[0]}); break;
    case 23: {
      const auto g = grp(o[1]);
      emit({144, 0x42, sel(o[0]), static_cast<std::uint32_t>(g.size())});
      for (std::uint8_t q : g) emit(q * 4u | mode(o[0]));
      break;
    }
    case 24: {
      const auto g = grp(o[1]);
      if (o[2] < g.size()) emit({142, 0x42, sel(o[0]), g[o[2]] * 4u | mode(o[0])});
      break;
    }
    case 40: case 41: case 44: case 45: {
      conditional(opcode == 40 || opcode == 44 ? 81 : 82);
      push(stack_, {opcode <= 41 ? Block::If : Block::While, here() - 1});
      break;
    }
    case 42: {
      const Entry block = takeBlock("ELSE");
      if (block.kind != Block::If) throw CompileFault{"ELSE without an open IF"};
      emit({83, 0});
      push(stack_, {Block::Else, here() - 1});
      patch(block.place, here());
      break;
    }
    case 43: patch(takeBlock("END IF").place, here()); break;
    case 46: {
      std::vector<Entry> held;
      for (;;) {
        if (stack_.empty()) throw CompileFault{"END WHILE without an open WHILE"};
        const Entry e = stack_.back();
        stack_.pop_back();
        if (e.kind == Block::While) {
          const int condition = e.place - 6;
          for (const Entry& h : held) patch(h.place, h.kind == Block::Continue ? condition : here() + 2);
          emit({83, 0});
          patch(here() - 1, condition);
          patch(e.place, here());
          break;
        }
        if (e.kind != Block::Break && e.kind != Block::Continue)
          throw CompileFault{"END WHILE closes an open IF or DO"};
        push(holding_, e);
        held.push_back(e);
      }
      holding_.clear();
      break;
    }
    case 47: push(stack_, {Block::Do, here()}); break;
    case 48: case 49: {
      std::vector<Entry> held;
      for (;;) {
        if (stack_.empty()) throw CompileFault{"UNTIL without an open DO"};
        const Entry e = stack_.back();
        stack_.pop_back();
        if (e.kind == Block::Do) {
          const int at = here();
          for (const Entry& h : held) patch(h.place, h.kind == Block::Break ? at + 7 : at);
          conditional(opcode == 48 ? 81 : 82);
          patch(here() - 1, e.place);
          break;
        }
        if (e.kind != Block::Break && e.kind != Block::Continue)
          throw CompileFault{"UNTIL closes an open IF or WHILE"};
        push(holding_, e);
        held.push_back(e);
      }
      holding_.clear();
      break;
    }
    case 50: case 51:
      emit({83, 0});
      push(stack_, {opcode == 50 ? Block::Break : Block::Continue, here() - 1});
      break;
    case 52: emit(61); break;
    case 60: emit({118, o[0]}); break;
    case 61: emit({119, o[0], o[1]}); break;
    case 62: emit({120, o[0], o[1], o[2], o[3]}); break;
    case 63: emit({121, o[0], o[1], o[2]}); break;
    case 64: emit({13, o[0]}); break;
    case 65: emit(14); break;
    case 66: emit({128, o[0], o[1]}); emit32(o[2]); emit(o[3]); break;
    case 67: emit({129, o[0], o[1]}); emit32(o[2]); break;
    case 68: emit({130, o[0]}); break;
    case 69: emit({132, o[0], o[1]}); break;
    case 70: emit({133, o[0], o[1]}); break;
    case 71: {
      const auto g = grp(o[1]);
      std::set<int> indices;
      for (std::uint8_t q : g) indices.insert(q / 8);
      emit({131, o[0] | 0xE0, static_cast<std::uint32_t>(indices.size())});
      for (int i : indices) emit(static_cast<std::uint32_t>(i) | 0xF0);
      emit({173, static_cast<std::uint32_t>(g.size())});
      for (auto it = g.rbegin(); it != g.rend(); ++it) emit({*it / 8u, 1u << (*it % 8)});
      emit(o[2]);
      break;
    }
    case 72: case 73:
      emit({148, 0x65, (o[0] & 0x0F) | 0xE0, (o[0] >> 4) | 0xF0, opcode == 72 ? 132u : 133u, o[1], o[2]});
      break;
    case 74:
      // The read of the broadcast answer lands at offset 0 of the cell.
      emit({125, 0x65, 0xEF, o[0] | 0xF0, 132, o[1], 0});
      break;
    case 80: emit({140, o[0]}); break;
    case 81: {
      emit({22, o[0], o[1], o[2]});
      for (std::size_t i = 0; i < data_.size(); i += 2)
        emit(data_[i] | (i + 1 < data_.size() ? data_[i + 1] << 8 : 0));
      break;
    }
    case 82: emit({23, o[0], o[1]}); emit32(o[2]); emit(o[3]); break;
    case 83: emit({24, o[0], o[1], o[2], o[3]}); break;
    case 84: case 85: {
      const auto g = grp(o[0]);
      const int channel = opcode == 84 ? static_cast<int>(o[1]) : ch(o[1]);
      std::vector<std::uint32_t> codes;
      for (std::uint8_t q : g) {
        const int code = dacConnectionCode(channel, q);
        if (code == 0) {
          ShowWarning("Illegal DAC pin found !");
          return;
        }
        codes.push_back(static_cast<std::uint32_t>(code) | ((o[2] >> 4) & 1));
      }
      emit({127, 0x20, static_cast<std::uint32_t>(g.size())});
      for (std::uint32_t c : codes) emit(c);
      break;
    }
    case 86: emit({142, 0x42, o[0] | 0xD0, 0xD6}); break;
    case 87: emit({40, o[0]}); break;
    case 88: emit({149, o[0], o[1]}); break;
    case 89: emit({150, o[0]}); break;
    case 90: emit({45, o[0], pos(o[1]) * 4, o[2], o[3]}); break;
    case 91: case 92: {
      const auto g = grp(o[1]);
      emit({opcode == 91 ? 146u : 145u, 0x42, sel(o[0]), o[2], static_cast<std::uint32_t>(g.size())});
      for (std::uint8_t q : g) emit(q * 4u);
      break;
    }
    case 93: {
      const auto g = grp(o[1]);
      emit({144, 0x42, sel(o[0]), static_cast<std::uint32_t>(g.size())});
      for (std::size_t i = 0; i < g.size(); ++i) emit(g[i] * 4u | ((o[2] >> i) & 1));
      break;
    }
    case 94: emit({46, o[0], o[1]}); break;
    case 95: emit({47, o[0], o[1]}); break;
    case 96: emit({63, o[0], o[1], o[2]}); break;
    case 97: emit(64); emit32(o[0]); emit({o[1], o[2]}); break;
    case 100: emit({160, o[0], o[1], o[2]}); break;
    case 101: emit({161, o[0], o[1], o[2]}); break;
    case 102: emit({174, pos(o[0]) * 4}); break;
    case 103: {
      const std::uint32_t q = pos(o[0]);
      const int c = ch(o[1]);
      const int code = dacConnectionCode(c, static_cast<int>(q));
      if (code != 0) {
        emit({174, static_cast<std::uint32_t>(code)});
        LogMessage(1, "Pin (%d)d DAC (%d)d PinDAC (%x)h !", static_cast<int>(q) + 1, c, code);
      } else {
        LogMessage(1, "Pin (%d)d DAC (%x)d unmatch !", static_cast<int>(q) + 1, c);
        ShowWarning("Illegal DAC pin found !");
      }
      break;
    }
    case 104: emit({124, o[0]}); break;
    case 105: emit({174, o[0]}); break;
    case 106:
      if (o[3] == 1) emit({71, o[0], o[1], o[2]});
      else emit({69, o[0], o[1], o[2], o[3]});
      break;
    case 107:
      if (o[3] == 1) emit({72, o[0], o[1], o[2]});
      else emit({70, o[0], o[1], o[2], o[3]});
      break;
    case 108: {
      const auto g = grp(3);
      std::vector<std::uint32_t> codes;
      bool all = true;
      for (std::uint8_t q : g) {
        const int code = groundCode(q);
        if (code == 255) {
          LogMessage(2, "Pin (%d)d couldn't be set ground!", q + 1);
          all = false;
        }
        codes.push_back(static_cast<std::uint32_t>(code));
      }
      if (!all) {
        ShowWarning("Illegal ground pin found !");
        break;
      }
      emit({144, 0x1E, (o[0] & 0x0F) | 0x20, static_cast<std::uint32_t>(g.size())});
      for (std::uint32_t c : codes) emit((o[0] & 0x80) | c);
      break;
    }
    case 109: emit({141, 0x15, o[0]}); break;
    case 110: case 111: emit({142, 0x42, o[0], o[1]}); break;
    case 112: connectOne(pos(o[0]), static_cast<int>(o[1]), o[2]); break;
    case 113: emit({143, 0x64, o[0] | 0xE0, o[1], o[2]}); break;
    case 114: emit({147, 0x64, o[0] | 0xE0, o[1], o[2], o[3]}); break;
    case 115: connectOne(pos(o[0]), ch(o[1]), o[2]); break;
    case 116: emit({162, o[0]}); break;
    case 117: emit({163, o[0]}); break;
    case 118: case 119: case 120:
      emit({164u + (opcode - 118u), o[0] & 0x20, o[0] & 0x10, o[0] & 0x0F});
      break;
    case 121: emit({126, 0x56, o[0]}); break;
    case 130: case 131: {
      // The index is not checked against the group's count; past the count
      // the group's cell holds 0 (or a stale position), as the stored cell says.
      if (o[0] >= static_cast<std::uint32_t>(k_.pinGroupCount())) throw CompileFault{"pin group beyond its table"};
      if (o[1] >= static_cast<std::uint32_t>(TKernel::kPinGroupSize - 1)) throw CompileFault{"pin index beyond the group cell"};
      const std::uint32_t q = k_.pinGroupCell(static_cast<int>(o[0]))[1 + o[1]];
      connectOne(q, opcode == 130 ? static_cast<int>(o[2]) : ch(o[2]), o[3]);
      break;
    }
    case 150: emit({170, o[0], o[1], o[2]}); break;
    case 151: emit({171, o[0], o[1]}); break;
    case 152: emit({172, o[0], o[1]}); break;
    case 160: emit({75, o[0], o[1], o[2]}); break;
    case 161: emit(76); emit32(o[0]); emit({o[1], o[2]}); break;
    default: break;
  }
}

}  // namespace

CompileResult compileWaveCode(const TKernel& kernel, std::span<const std::uint8_t> source) {
  return Compiler(kernel, source).run();
}
