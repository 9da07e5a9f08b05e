// The interpreter of kernel-instruction functions.
#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

#include "buffer/TBuffer.h"
#include "driver/CDrvBase.h"
#include "driver/DriverGlobals.h"
#include "platform/Clock.h"
#include "platform/Messages.h"
#include "runtime/KernelInstructions.h"
#include "runtime/TKernel.h"

namespace {

// An operand the instruction set does not cover: the function ends with 0.
struct KernelFault {
  // A static text, logged together with the function number and the byte offset of the
  // instruction.
  const char* reason;
};

CDrvBase& drv() {
  static CDrvBase none;
  return g_Driver ? *g_Driver : none;
}

// The comparisons are unsigned, so test 2 with a = 0xFFFFFFFF and b = 1 is false. Codes above 8
// only test whether b is nonzero.
bool testHolds(int test, std::uint32_t a, std::uint32_t b) {
  switch (test) {
    case 0: return a == b;
    case 1: return a != b;
    case 2: return a < b;
    case 3: return a <= b;
    case 4: return a > b;
    case 5: return a >= b;
    case 6: return (a & b) != 0;
    case 7: return (a | b) != 0;
    case 8:
      if (b == 0) throw KernelFault{"modulo by 0 in a test"};
      return a % b != 0;
    default: return b != 0;
  }
}

// Instructions that exchange with the programmer (or wait there): they
// reset the budget of instructions a function may run without one.
bool exchangesWithProgrammer(std::uint16_t opcode) {
  // Only the opcodes listed here reset the budget; every other opcode spends it.
  switch (opcode) {
    case 14: case 15: case 16: case 40: case 45: case 46: case 47: case 118: case 119: case 122:
    case 124: case 125: case 126: case 127: case 131: case 132: case 133: case 141: case 142:
    case 143: case 144: case 145: case 146: case 147: case 148: case 149: case 150: case 164:
    case 165: case 166: case 170: case 171: case 172: case 174:
      return true;
    default: return false;
  }
}

// Nested calls keep the batched transfer mode until the outermost ends.
struct XferModeScope {
  // Each interpreted call raises callDepth_, and direct mode comes back only when the outermost
  // call returns to depth 0.
  explicit XferModeScope(int& depth) : depth_(depth) {
    ++depth_;
    g_XferMode = kXferBatched;
  }
  ~XferModeScope() {
    if (--depth_ == 0) g_XferMode = kXferDirect;
  }
  int& depth_;
};

}  // namespace

class KernelExec {
 public:
  // Word 0 is the instruction word count N, so the instructions occupy indexes 1..N.
  KernelExec(TKernel& k, std::uint16_t number, const std::vector<std::uint16_t>& code)
      : k_(k), ctx_(*k.ctx_), number_(number), w_(code), end_(code.empty() ? 0 : code[0]) {}

  int run();

 private:
  std::uint16_t op(int i) const { return w_[ip_ + i]; }
  std::uint8_t b(int i) const { return static_cast<std::uint8_t>(w_[ip_ + i]); }
  // Low word first: the words 0x5678, 0x1234 give 0x12345678.
  std::uint32_t d(int i) const { return w_[ip_ + i] | (static_cast<std::uint32_t>(w_[ip_ + i + 1]) << 16); }

  // `length` bytes of the cell table from cell n plus `offset`; the cells
  // form one block, as the family code addresses them.
  std::uint8_t* bytes(std::uint32_t n, std::uint32_t offset, std::uint32_t length) {
    // Only the start cell is checked against the cell table; the range is checked against the
    // whole block, so cell 2 at offset 40 for 4 bytes reaches bytes 104..107, inside cell 3.
    if (n >= static_cast<std::uint32_t>(k_.cellCount())) throw KernelFault{"buffer number beyond its table"};
    const std::uint64_t at = static_cast<std::uint64_t>(n) * TKernel::kCellSize + offset;
    if (at + length > k_.cells_.size()) throw KernelFault{"buffer access beyond the buffer table"};
    return k_.cells_.data() + at;
  }
  std::uint8_t u8(std::uint32_t n) { return *bytes(n, 0, 1); }
  std::uint16_t u16(std::uint32_t n) {
    const std::uint8_t* p = bytes(n, 0, 2);
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
  }
  std::uint32_t u32(std::uint32_t n) {
    std::uint32_t v;
    std::memcpy(&v, bytes(n, 0, 4), 4);
    return v;
  }
  void setU32(std::uint32_t n, std::uint32_t v) { std::memcpy(bytes(n, 0, 4), &v, 4); }

  // Bits count from the low bit of each byte; position 13 is bit 5 of byte 1.
  bool bit(std::uint32_t n, std::uint32_t pos) { return (*bytes(n, pos / 8, 1) >> (pos % 8)) & 1; }
  void setBit(std::uint32_t n, std::uint32_t pos, bool v) {
    std::uint8_t* p = bytes(n, pos / 8, 1);
    const std::uint8_t m = static_cast<std::uint8_t>(1u << (pos % 8));
    *p = v ? (*p | m) : (*p & ~m);
  }

  TParamDesc& param(std::uint16_t n) {
    // A number beyond the table and an unset slot are reported as separate faults.
    if (n >= k_.parameterCount()) throw KernelFault{"parameter number beyond its table"};
    TParamDesc* p = k_.parameter(n);
    if (!p) throw KernelFault{"parameter not set by the family code"};
    return *p;
  }

  void copyBits(std::uint32_t dst, std::uint32_t dbit, std::uint32_t src, std::uint32_t sbit, std::uint32_t count) {
    if (count == 0) throw KernelFault{"bit count 0"};
    // Checked up front so that a bad range changes nothing.
    bytes(dst, 0, (dbit + count + 7) / 8);
    bytes(src, 0, (sbit + count + 7) / 8);
    // Bits are copied from the lowest position up, so an overlapping range in the same cell reads
    // bits that were already written.
    for (std::uint32_t i = 0; i < count; ++i) setBit(dst, dbit + i, bit(src, sbit + i));
  }

  void moveBytes(std::uint32_t dst, std::uint32_t doff, std::uint32_t src, std::uint32_t soff, std::uint32_t n) {
    std::uint8_t* to = bytes(dst, doff, n);
    const std::uint8_t* from = bytes(src, soff, n);
    // memmove keeps overlapping ranges correct.
    std::memmove(to, from, n);
  }

  void byteOp(int o, std::uint8_t* dst, const std::uint8_t* src, int n) {
    for (int i = 0; i < n; ++i) {
      // 1 is AND, 2 is OR, 3 is XOR, and any other code copies.
      switch (o) {
        case 1: dst[i] &= src[i]; break;
        case 2: dst[i] |= src[i]; break;
        case 3: dst[i] ^= src[i]; break;
        default: dst[i] = src[i]; break;
      }
    }
  }

  void arith(int o, std::uint32_t dst, std::uint32_t operand) {
    // Both values are taken as signed 32-bit and the result is cut to 32 bits, so 0x7FFFFFFF + 1
    // stores 0x80000000. Division truncates toward zero, and an unknown operation leaves the cell
    // as it is.
    const std::int64_t a = static_cast<std::int32_t>(u32(dst));
    const std::int64_t c = static_cast<std::int32_t>(operand);
    std::int64_t r;
    switch (o) {
      case 0: r = a + c; break;
      case 1: r = a - c; break;
      case 2: r = a * c; break;
      case 3:
        if (c == 0) throw KernelFault{"divisor 0"};
        r = a / c;
        break;
      case 4:
        if (c == 0) throw KernelFault{"divisor 0"};
        r = a % c;
        break;
      default: return;
    }
    setU32(dst, static_cast<std::uint32_t>(r));
  }

  void configEntry(std::uint16_t kind, std::uint32_t index, std::uint32_t cell, bool store) {
    std::uint8_t* block = ctx_.ConfigBlock;
    // Nothing happens without a block or when kind is above 2. Kind 0 is 4 bytes at 136 + 4i, kind
    // 1 is 2 bytes at 392 + 2i, and kind 2 is 4 bytes at 264 + 4i; kind 1 with index 3 is offset
    // 398.
    if (!block || kind > 2) return;
    if (index >= 32) throw KernelFault{"configuration index beyond its table"};
    const int width = kind == 1 ? 2 : 4;
    const int at = kind == 0 ? 136 + 4 * index : kind == 1 ? 392 + 2 * index : 264 + 4 * index;
    if (store) {
      std::memcpy(block + at, bytes(cell, 0, width), width);
    } else {
      std::uint32_t v = 0;
      std::memcpy(&v, block + at, width);
      // A 2-byte entry is zero-extended into the cell's 4 bytes.
      setU32(cell, v);
    }
  }

  void mainBufferCopy(bool toCell, std::uint64_t address, std::uint32_t cell, std::uint32_t count) {
    // The cell range is checked before the buffer, so a bad cell is a fault even when there is no
    // buffer.
    std::uint8_t* c = bytes(cell, 0, count);
    TBuffer* buf = ctx_.MainBuffer;
    if (!buf) return;
    // The address counts words: address 0x100 with 2 bytes per word is offset 0x200. Offsets above
    // 0x7FFFFFFF are skipped without a report.
    const std::uint64_t offset = address * static_cast<std::uint64_t>(std::max(ctx_.BytesPerWord, 1));
    if (offset > 0x7FFFFFFFu) return;
    if (toCell)
      buf->CopyOut(c, static_cast<int>(offset), static_cast<int>(count));
    else
      buf->CopyIn(c, static_cast<int>(offset), static_cast<int>(count));
  }

  // Driver results: a failed call sets the status to 0.
  void status(int ok) {
    // Only ever lowers the status, so one failure in a loop of commands sticks.
    if (!ok) status_ = 0;
  }

  // A low nibble of 9 is replaced by MasterIndex and the high nibble is kept: 0x59 with
  // MasterIndex 3 gives 0x53.
  int target(int t) const { return (t & 0x0F) == 9 ? ((t & 0xF0) | ctx_.MasterIndex) : t; }

  void perModuleCmd(int nParams, int command, int selector, int p2, int p3) {
    // Commands go only to the modules in OkMask.
    status(k_.perModule(selector, ctx_.OkMask, command, p2, p3, nParams));
  }

  void logBuffer(std::uint8_t cell, int n, std::uint32_t offset);
  void execute(const KernelInstr& in);
  // At every backward jump: false when the function watchdog ran out or
  // the operator stopped the operation.
  bool keepGoing();
  // Counts one instruction against the budget without an answer from the
  // programmer; a fault when it is spent.
  void spendQuietInstruction();
  void restartWatch(std::uint32_t limitMs) {
    g_XferTimeout.Arm(limitMs);
    k_.watchStart_ = g_XferTimeout.startTick;
    k_.watchLimit_ = limitMs;
  }

  TKernel& k_;
  KernelContext& ctx_;
  std::uint16_t number_;
  const std::vector<std::uint16_t>& w_;
  int end_;
  // The last instruction was an exchange that failed without ending the
  // function (a read that leaves the status as it is).
  bool exchangeFailed_ = false;
  // Starts past the count word.
  int ip_ = 1;
  int next_ = 1;
  int status_ = 1;
  bool ended_ = false;
};

void KernelExec::logBuffer(std::uint8_t cell, int n, std::uint32_t offset) {
  const std::uint8_t* p = bytes(cell, offset, n);
  // The cell number stands in when the family gave the cell no name.
  std::string line = cell < k_.bufferNames.size() ? k_.bufferNames[cell] : std::to_string(cell);
  line += " : ";
  char hex[4];
  // Bytes are printed from the highest offset down, so the bytes 01 02 log as "02 01 ".
  for (int i = n - 1; i >= 0; --i) {
    std::snprintf(hex, sizeof hex, "%02x ", p[i]);
    line += hex;
  }
  LogMessage(1, "%s", line.c_str());
}

void KernelExec::execute(const KernelInstr& in) {
  switch (in.opcode) {
    case 13: {
      // Each nested call adds one to callDepth_ through XferModeScope, which caps the nesting at
      // 16.
      if (k_.callDepth_ >= TKernel::kMaxCallDepth) throw KernelFault{"calls nested too deep"};
      status_ = k_.callFunction(op(1));
      break;
    }
    case 14: {
      if (!k_.checkOverCurrent(3)) {
        status_ = 0;
        break;
      }
      if (ctx_.updateSummaryFlags) ctx_.updateSummaryFlags();
      break;
    }
    case 15:
    case 16: {
      const std::uint32_t t = in.opcode == 15 ? param(op(1)).value : d(1);
      // Values under 256 are sent as they are; larger values are sent in hundreds, so 1500 sends
      // 0x4F with 15 and 0.
      if (t < 256) {
        status(drv().WriteCmd1(0x4E, static_cast<int>(t)));
      } else {
        const std::uint32_t h = t / 100;
        status(drv().WriteCmd2(0x4F, h & 0xFF, (h >> 8) & 0xFF));
      }
      break;
    }
    case 18: configEntry(op(1), op(2), op(3), false); break;
    // The indirect forms take the index from the first byte of a cell.
    case 19: configEntry(op(1), u8(op(2)), op(3), false); break;
    case 73: configEntry(op(1), op(2), op(3), true); break;
    case 74: configEntry(op(1), u8(op(2)), op(3), true); break;
    case 22: {
      // Inline bytes are packed two per word, low byte first, and written at offset b(2) of cell
      // op(1).
      const int n = b(3);
      std::uint8_t* dst = bytes(op(1), b(2), n);
      for (int i = 0; i < n; ++i) {
        const std::uint16_t word = op(4 + i / 2);
        dst[i] = static_cast<std::uint8_t>(i % 2 == 0 ? word : word >> 8);
      }
      break;
    }
    case 23: {
      // Up to 32 bits of the immediate, lowest bit first, starting at bit b(2); the whole range is
      // checked before any bit changes.
      const int n = b(5);
      if (n == 0) throw KernelFault{"bit count 0"};
      if (n > 32) throw KernelFault{"bit count over 32"};
      const std::uint32_t value = d(3);
      bytes(op(1), 0, (b(2) + n + 7) / 8);
      for (int i = 0; i < n; ++i) setBit(op(1), b(2) + i, (value >> i) & 1);
      break;
    }
    case 24: {
      const int n = b(3);
      if (n > 4) throw KernelFault{"more than 4 bytes of a parameter"};
      // The value's low n bytes are written, low byte first.
      const std::uint32_t v = param(op(4)).value;
      std::uint8_t* dst = bytes(op(1), b(2), n);
      for (int i = 0; i < n; ++i) dst[i] = static_cast<std::uint8_t>(v >> (8 * i));
      break;
    }
    // In the move and bit forms, u8(op(k)) reads that operand from the first byte of the named
    // cell, while b(k) is an immediate.
    case 31: moveBytes(op(1), u8(op(2)), op(3), b(4), b(5)); break;
    case 32: moveBytes(op(1), b(2), op(3), u8(op(4)), b(5)); break;
    case 33: moveBytes(op(1), u8(op(2)), op(3), u8(op(4)), u8(op(5))); break;
    case 34: copyBits(op(1), b(2), op(3), b(4), 1); break;
    case 35: moveBytes(op(1), b(2), op(3), b(4), b(5)); break;
    case 36: copyBits(op(1), b(2), op(3), b(4), op(5)); break;
    case 37: copyBits(op(1), u8(op(2)), op(3), b(4), u8(op(5))); break;
    case 38: copyBits(op(1), b(2), op(3), u8(op(4)), u8(op(5))); break;
    case 39: copyBits(op(1), u8(op(2)), op(3), u8(op(4)), u8(op(5))); break;
    case 40: {
      // The same watchdog limit is restarted after the pause, so the wait is not counted against
      // the function.
      status_ = drv().Flush() ? 1 : 0;
      ShowInfo("Pause %d", op(1));
      // The operator's time at the box is not the chip's.
      restartWatch(k_.watchLimit_);
      break;
    }
    case 41: {
      const auto messages = kernelRunTimeMessages();
      if (op(1) >= messages.size()) throw KernelFault{"run-time message number beyond its table"};
      LogMessage(op(2), "%s", messages[op(1)]);
      break;
    }
    case 45: {
      const std::uint32_t t = param(op(3)).value;
      // The selector's high nibble is forced to 0xD, which makes moduleList limit the modules to
      // OkMask within the work half.
      const int selector = b(1) | 0xD0;
      const int x = (b(4) + b(2)) & 0xFF;
      const int n = k_.buildModuleList(selector, ctx_.OkMask);
      for (int i = 0; i < n && status_; ++i) {
        const int module = k_.r_[8 + i];
        g_XferTimeout.Arm(10000);
        // 256 is sent as 255; values above 256 are sent in hundreds, split over a command and one
        // data byte.
        if (t <= 256) {
          status(drv().WriteCmd3(0x19, module, x, t == 256 ? 255 : static_cast<int>(t)));
        } else {
          const std::uint32_t h = t / 100;
          status(drv().WriteCmd3(0x1A, module, x, h & 0xFF));
          if (status_) status(drv().WriteData((h >> 8) & 0xFF));
        }
      }
      break;
    }
    case 46: status(drv().WriteData(*bytes(op(1), op(2), 1))); break;
    case 47: status(drv().WriteCmd(*bytes(op(1), op(2), 1))); break;
    // The function returns at once with its current status.
    case 61: ended_ = true; break;
    // Opcodes 63 and 64 copy from the main buffer into the cell, and 75 and 76 copy the other way;
    // the address comes from a cell or from an immediate.
    case 63: mainBufferCopy(true, u32(op(1)), op(2), op(3)); break;
    case 64: mainBufferCopy(true, d(1), op(3), op(4)); break;
    case 75: mainBufferCopy(false, u32(op(1)), op(2), op(3)); break;
    case 76: mainBufferCopy(false, d(1), op(3), op(4)); break;
    case 65: {
      // Reverses the order of the low n bits: with n = 4, 0b0001 becomes 0b1000. n = 0 leaves the
      // cell untouched.
      const int n = b(2);
      if (n == 0) break;
      bytes(op(1), 0, (n + 7) / 8);
      for (int i = 0; i < n / 2; ++i) {
        const bool lo = bit(op(1), i), hi = bit(op(1), n - 1 - i);
        setBit(op(1), i, hi);
        setBit(op(1), n - 1 - i, lo);
      }
      break;
    }
    case 67: ctx_.KernelError = op(1); break;
    case 69:
    case 70: {
      // Opcode 69 reads the start bit from a cell, and 70 takes it inline; b(3)'s low bit fills
      // all n bits.
      const std::uint32_t from = in.opcode == 69 ? u8(op(2)) : b(2);
      const int n = b(4);
      if (n == 0) break;
      bytes(op(1), 0, (from + n + 7) / 8);
      for (int i = 0; i < n; ++i) setBit(op(1), from + i, b(3) & 1);
      break;
    }
    case 71: setBit(op(1), u8(op(2)), b(3) != 0); break;
    case 72: setBit(op(1), b(2), b(3) != 0); break;
    case 81:
    case 82: {
      // d(1) and, for opcode 81, d(4) are cell numbers, while opcode 82 compares against the
      // immediate itself.
      const std::uint32_t a = u32(d(1));
      const std::uint32_t other = in.opcode == 81 ? u32(d(4)) : d(4);
      // A failed test jumps relative to ip_ + 6 by the signed word; 0xFFF0 means −16, a backward
      // jump.
      if (!testHolds(b(3), a, other)) next_ = ip_ + 6 + static_cast<std::int16_t>(op(6));
      break;
    }
    // Relative to the word after the opcode. Jumps to the same or an earlier instruction go
    // through keepGoing.
    case 83: next_ = ip_ + 1 + static_cast<std::int16_t>(op(1)); break;
    case 118: {
      // Mode 0 saves OkMask and mode 1 restores it; every mode then resends FailMask to the
      // modules.
      if (b(1) == 0) {
        k_.savedOkMask_ = ctx_.OkMask;
      } else if (b(1) == 1) {
        ctx_.OkMask = k_.savedOkMask_;
        ctx_.FailMask = static_cast<std::uint8_t>(~ctx_.OkMask);
      }
      const std::uint8_t fail = ctx_.FailMask;
      status_ = k_.writeModuleMemory(TKernel::kFailMaskAddress, &fail, 1);
      break;
    }
    case 119: {
      const std::uint8_t v = u8(b(2));
      switch (b(1)) {
        case 0: ctx_.OkMask = v; break;
        case 1: ctx_.OkMask = static_cast<std::uint8_t>(~v); break;
        case 2: ctx_.OkMask &= v; break;
        default: break;
      }
      // Modes above 2 leave both masks unchanged and only resend FailMask.
      if (b(1) <= 2) ctx_.FailMask = static_cast<std::uint8_t>(~ctx_.OkMask);
      const std::uint8_t fail = ctx_.FailMask;
      status_ = k_.writeModuleMemory(TKernel::kFailMaskAddress, &fail, 1);
      break;
    }
    case 120: {
      const int n = b(4);
      std::uint8_t* dst = bytes(op(2), 0, n);
      const std::uint8_t* src = bytes(op(3), 0, n);
      // Copying through tmp gives the source's original bytes even when dst overlaps it; an n of
      // at most 255 always fits.
      std::uint8_t tmp[256];
      std::memcpy(tmp, src, n);
      byteOp(b(1), dst, tmp, n);
      break;
    }
    case 128: {
      const int n = b(5);
      if (n > 4) throw KernelFault{"more than 4 inline bytes"};
      // Up to four immediate bytes, low byte of op(3) first.
      const std::uint8_t src[4] = {static_cast<std::uint8_t>(op(3)), static_cast<std::uint8_t>(op(3) >> 8),
                                   static_cast<std::uint8_t>(op(4)), static_cast<std::uint8_t>(op(4) >> 8)};
      byteOp(b(1), bytes(op(2), 0, n), src, n);
      break;
    }
    case 121: arith(b(1), op(2), u32(op(3))); break;
    case 129: arith(b(1), op(2), d(3)); break;
    case 122: {
      const int v = voltageThroughFloat(param(op(2)).voltage);
      status(drv().WriteCmd2(0x10, b(1), dacCodeFor(v, b(1))));
      break;
    }
    case 124: status(drv().WriteCmd(b(1))); break;
    case 125: status(drv().WriteCmd2(b(1), b(2), b(3))); break;
    case 126: status(drv().WriteCmd1(b(1), b(2))); break;
    case 127: {
      // The same command goes out once for each following word's low byte.
      const int n = op(2);
      for (int i = 0; i < n && status_; ++i) status(drv().WriteCmd1(b(1), op(3 + i) & 0xFF));
      break;
    }
    // Wraps around: decrementing 0 gives 0xFFFFFFFF.
    case 130: setU32(op(1), u32(op(1)) - 1); break;
    case 140: setU32(op(1), u32(op(1)) + 1); break;
    case 131: {
      const int t = target(b(1));
      const int n = b(2);
      for (int i = 0; i < n && status_; ++i) {
        const std::uint16_t v = op(3 + i);
        status(drv().WriteCmd2(0x65, t, v & 0xFF));
        // The answer lands in R at the value's low 4 bits.
        if (status_) status(drv().ReadData(&k_.r_[v & 15]));
      }
      break;
    }
    // These reads leave the status as it is; a failed one is remembered so
    // that it does not count as an answer from the programmer.
    case 132: {
      std::uint8_t* dst = bytes(b(1), b(2), 1);
      exchangeFailed_ = drv().ReadData(dst) == 0;
      break;
    }
    case 133: {
      std::uint8_t* dst = bytes(b(1), u8(op(2)), 1);
      exchangeFailed_ = drv().ReadData(dst) == 0;
      break;
    }
    case 141: perModuleCmd(1, b(1), b(2), 0, 0); break;
    case 142: perModuleCmd(2, b(1), b(2), b(3), 0); break;
    case 143: perModuleCmd(3, b(1), b(2), b(3), b(4)); break;
    case 144: {
      const int n = op(3);
      for (int i = 0; i < n && status_; ++i) perModuleCmd(2, b(1), b(2), op(4 + i) & 0xFF, 0);
      break;
    }
    case 145:
    case 146: {
      // The cell's bits are sent lowest first, each ORed into its word. Opcode 146 stops right
      // after sending a 1, so v = 0b100 sends 0, 0, 1.
      std::uint32_t v = u32(op(3));
      const int n = op(4);
      for (int i = 0; i < n && status_; ++i) {
        const bool one = v & 1;
        perModuleCmd(2, b(1), b(2), static_cast<int>((v & 1) | (op(5 + i) & 0xFF)), 0);
        v >>= 1;
        if (in.opcode == 146 && one) break;
      }
      break;
    }
    case 147: perModuleCmd(3, b(1), b(2), b(3), *bytes(op(4), op(5), 1)); break;
    case 148: status(drv().WriteCmd2(b(1), target(b(2)), b(3))); break;
    case 149: {
      const TKernel::Function* fn = k_.function(b(1));
      if (!fn || !fn->installed || fn->kind == 0) throw KernelFault{"module image function not installed"};
      // The stored bytes end in 0xFF 0xFF, hence the extra 2; loadModuleImage sends only the first
      // 8838.
      if (fn->bytes.size() < 2u + TKernel::kModuleImageSize) throw KernelFault{"module image shorter than 8838 bytes"};
      status_ = k_.loadModuleImage(fn->bytes, b(2));
      break;
    }
    case 150: status_ = k_.selectModules(b(1)); break;
    case 160: logBuffer(b(1), b(2), b(3)); break;
    case 161: logBuffer(b(1), b(2), u8(op(3))); break;
    // Seconds, converted to ms; this restarts the function watchdog with a new limit.
    case 162: restartWatch(op(1) * 1000u); break;
    case 163: restartWatch(u16(op(1)) * 1000u); break;
    case 164:
    case 165:
    case 166: {
      // A nonzero b(1) targets OkMask, and zero targets FailMask.
      const std::uint8_t mask = b(1) != 0 ? ctx_.OkMask : ctx_.FailMask;
      const bool on = b(2) != 0;
      const int sel = op(3) & 0xFF;
      status_ = in.opcode == 164 ? k_.moduleLedControl(mask, on, sel)
                : in.opcode == 165 ? k_.moduleGateControl(mask, on, sel)
                                   : k_.modulePower(mask, on, sel);
      break;
    }
    case 170: {
      const TParamDesc& p1 = param(op(1));
      // Ramps p1's channel from p1's value to p2's value within p3's value.
      status_ = k_.rampVoltage(p1.channel, p1.value, param(op(2)).value, param(op(3)).value);
      break;
    }
    case 171:
    case 172: {
      const TParamDesc& p1 = param(op(1));
      const std::uint32_t time = param(op(2)).value;
      // The rest code is 0x33 for channel 0 and 0x40 for every other channel; RAMPUP starts from
      // it, and RAMPDOWN ends at it.
      const int rest = TKernel::restCode(p1.channel);
      status_ = in.opcode == 171 ? k_.rampVoltage(p1.channel, rest, p1.value, time)
                                 : k_.rampVoltage(p1.channel, p1.value, rest, time);
      break;
    }
    case 173: {
      const int n = b(1);
      std::uint32_t result = 0;
      // The first test gives the highest bit: true then false gives 2. The result goes to the cell
      // named after the last pair.
      for (int i = 0; i < n; ++i) {
        const std::uint16_t index = op(2 + 2 * i);
        const std::uint8_t mask = static_cast<std::uint8_t>(op(3 + 2 * i));
        if ((index & 0xFF) > 15) throw KernelFault{"register index over 15"};
        result = result * 2 + ((k_.r_[index & 0xFF] & mask) ? 1 : 0);
      }
      setU32(op(2 + 2 * n), result);
      break;
    }
    case 174: status(drv().WriteData(b(1))); break;
    default: throw KernelFault{"instruction without an action"};
  }
}

void KernelExec::spendQuietInstruction() {
  // Going past the limit resets the counter before the fault, so the next call starts a fresh
  // budget.
  if (++k_.quiet_ <= k_.quietLimit_) return;
  k_.quiet_ = 0;
  if (std::exchange(k_.quietFailedReads_, false))
    throw KernelFault{"too many instructions since the programmer last answered (its reads keep failing)"};
  throw KernelFault{"too many instructions without an exchange with the programmer (an endless loop?)"};
}

bool KernelExec::keepGoing() {
  const std::uint32_t now = platform::ticks();
  // Unsigned subtraction keeps the elapsed time right across tick wrap-around.
  if (g_XferTimeout.timedOut || now - k_.watchStart_ >= k_.watchLimit_) {
    g_XferTimeout.Trip();
    LogMessage(2, "Function %u, offset %d: no end within the watchdog's %u ms", number_, 2 * ip_, k_.watchLimit_);
    return false;
  }
  // The stop hook is asked at most once per millisecond tick.
  if (now != k_.lastPollTick_) {
    k_.lastPollTick_ = now;
    if (ctx_.stopRequested && ctx_.stopRequested()) return false;
  }
  return true;
}

int KernelExec::run() {
  // An empty code vector counts as success.
  if (w_.empty()) return 1;
  try {
    while (ip_ <= end_) {
      const std::uint16_t opcode = w_[ip_];
      const KernelInstr* in = findKernelInstr(opcode);
      if (!in) {
        LogMessage(2, "Unknow runtime command reached ! (%d)", opcode);
        return 0;
      }
      // The size is measured only against the words left up to end_, so operands cannot be read
      // past the function.
      const auto size = instructionWords(*in, std::span<const std::uint16_t>(w_).subspan(ip_, end_ + 1 - ip_));
      if (!size) throw KernelFault{"operands run past the end of the function"};
      const bool exchange = exchangesWithProgrammer(opcode);
      if (!exchange) spendQuietInstruction();
      next_ = ip_ + *size;
      // Cleared before each instruction, because only reads 132 and 133 set it.
      exchangeFailed_ = false;
      execute(*in);
      // Only an exchange that went through starts the budget again: a loop
      // around reads that keep failing (a dropped link) would otherwise run
      // on for as long as it restarts its own watchdog.
      if (exchange && !exchangeFailed_) {
        k_.quiet_ = 0;
        k_.quietFailedReads_ = false;
      } else if (exchange) {
        k_.quietFailedReads_ = true;
        spendQuietInstruction();
      }
      // END is checked before the status, so it returns whatever the status was, 0 included.
      if (ended_) return status_;
      if (status_ == 0) return 0;
      if (next_ < 1) throw KernelFault{"jump before the start of the function"};
      // Only jumps to the same or an earlier instruction poll the watchdog, which is enough to
      // catch every loop.
      if (next_ <= ip_ && !keepGoing()) return 0;
      ip_ = next_;
    }
    // Running past the last instruction returns the status, like END.
    return status_;
  } catch (const KernelFault& f) {
    LogMessage(2, "Function %u, offset %d: %s", number_, 2 * ip_, f.reason);
    return 0;
  }
}

int TKernel::interpret(std::uint16_t number, const Function& fn) {
  // Raises callDepth_ and holds batched mode until this call returns.
  XferModeScope mode(callDepth_);
  // The function's words stay alive even if a nested call reinstalls code.
  const std::vector<std::uint16_t> code = fn.words;
  KernelExec exec(*this, number, code);
  return exec.run();
}
