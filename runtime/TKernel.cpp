/*
 * Implements the kernel's tables and the services that talk to the eight modules through the
 * attached driver. The first five little-endian words of the 486-byte header size every table, and
 * createTables rebuilds all of them whenever a header is set. callFunction dispatches a function
 * by its kind: kernel-instruction functions go to the interpreter, and module functions are
 * started on the modules through runOnModule. The module services build per-module selector lists
 * into registers R[8..15], frame memory writes with 0xAA 0x55 blocks, and keep the context's
 * OkMask and FailMask in step with what the modules report.
 */
#include "runtime/TKernel.h"

#include <algorithm>
#include <cstring>

#include "driver/CDrvBase.h"
#include "driver/DriverGlobals.h"
#include "platform/Clock.h"
#include "platform/Messages.h"

namespace {

// Indexed by the run-time message instruction; entry 0 is empty so that index 0 logs nothing
// visible.
constexpr const char* kRunTimeMessages[] = {
    "",
    "Please wait 58sec more after the programming progress reach to 100% !",
    // One text over two source lines (the parentheses say so to clang).
    ("Warning: Because the device's highest program memory space \nis not blank, so this location will not be "
     "programmed."),
    "PreErase ...",
    "Erasing ...",
    "Check Point A Reached !",
    "Check Point B Reached !",
    "Check Point C Reached !",
    "Check Point D Reached !",
    "Check Point E Reached !",
    "Protection function has been !",
    "The READ function for this chip only read the Configuration !",
};

// Entry 0 is null because error index 0 means no error.
constexpr const char* kKernelErrors[] = {
    nullptr,
    "Vextor-8GX not found, do you want to retry ?",
    "Over current detected on module %x !",
    "Unknown run time instruction reached !",
    "Function code has not been initialized yet !",
    "Manufacturer's code unmatched !",
    "Device code unmatched !",
    "The device has been secured !",
};

// Little-endian: the bytes 0x10, 0x02 at `at` give 0x0210 (528).
std::uint16_t headerWord(const std::array<std::uint8_t, TKernel::kHeaderSize>& h, int at) {
  return static_cast<std::uint16_t>(h[at] | (h[at + 1] << 8));
}

// The low byte comes first; bits above 16 are dropped, so 0x12345 is stored as 0x2345.
void putHeaderWord(std::array<std::uint8_t, TKernel::kHeaderSize>& h, int at, int v) {
  h[at] = static_cast<std::uint8_t>(v);
  h[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

CDrvBase& drv() {
  // A static fallback, so callers never check for a missing driver.
  static CDrvBase none;  // answers every call with success when no driver is attached
  return g_Driver ? *g_Driver : none;
}

}  // namespace

std::span<const char* const> kernelRunTimeMessages() { return kRunTimeMessages; }

// Null for 0, for negative indexes and for indexes past the table.
const char* kernelErrorText(int index) {
  return index > 0 && index < static_cast<int>(std::size(kKernelErrors)) ? kKernelErrors[index] : nullptr;
}

// Each mask gives its low three bytes, low byte first, in the order groundLow, groundHigh,
// powerLow, powerHigh; for example groundLow 0x123456 fills bytes 0 to 2 with 0x56, 0x34, 0x12.
// Bits above 24 are dropped, and byte 12 is the contact pin's low byte.
std::array<std::uint8_t, 13> TKernel::SocketMasks::insertionBytes() const {
  std::array<std::uint8_t, 13> out{};
  const std::uint32_t m[4] = {groundLow, groundHigh, powerLow, powerHigh};
  for (int i = 0; i < 4; ++i)
    for (int b = 0; b < 3; ++b) out[i * 3 + b] = static_cast<std::uint8_t>(m[i] >> (8 * b));
  out[12] = static_cast<std::uint8_t>(contactPin);
  return out;
}

TKernel::TKernel() = default;

// Only header words 0 to 8 are set; the rest of the header stays zero.
TKernel::TKernel(int parameters, int cells, int pinGroups, int pinTableBytes, int functions) {
  putHeaderWord(header_, 0, parameters);
  putHeaderWord(header_, 2, cells);
  putHeaderWord(header_, 4, pinGroups);
  putHeaderWord(header_, 6, pinTableBytes);
  putHeaderWord(header_, 8, functions);
  createTables();
}

TKernel::~TKernel() = default;

// Any earlier parameters, cell contents, pin groups and functions are discarded with the rebuild.
void TKernel::setHeader(std::span<const std::uint8_t, kHeaderSize> header) {
  std::copy(header.begin(), header.end(), header_.begin());
  createTables();
}

// Parameter slots start empty, cells start zeroed, and every cell is flagged to clear on reset.
// The cells are one block of cellCount × 32 bytes, so that they can be addressed across cell
// borders.
void TKernel::createTables() {
  params_.assign(headerWord(header_, 0), std::nullopt);
  const int cells = headerWord(header_, 2);
  cells_.assign(static_cast<std::size_t>(cells) * kCellSize, 0);
  cellFlags_.assign(cells, 1);
  pinGroups_.assign(headerWord(header_, 4), {});
  pinTable_.assign(headerWord(header_, 6), 0);
  functions_.assign(headerWord(header_, 8), {});
  masks_ = {};
}

// Both an index out of range and an unset slot give null.
TParamDesc* TKernel::parameter(int n) {
  if (n < 0 || n >= parameterCount() || !params_[n]) return nullptr;
  return &*params_[n];
}

// Shares the bounds checks of the non-const overload.
const TParamDesc* TKernel::parameter(int n) const { return const_cast<TKernel*>(this)->parameter(n); }

// A descriptor already in the slot is replaced. The value is computed on the stored copy, so that
// parameterValue sees it.
bool TKernel::setParameter(const TParamDesc& desc) {
  if (desc.slot >= params_.size()) return false;
  params_[desc.slot] = desc;
  computeParameterValue(*params_[desc.slot]);
  return true;
}

std::uint32_t* TKernel::parameterValue(int n) {
  TParamDesc* p = parameter(n);
  return p ? &p->value : nullptr;
}

// Cell n starts at byte n × 32 of the block; for example cell 3 starts at byte 96.
std::uint8_t* TKernel::cell(int n) {
  if (n < 0 || n >= cellCount()) return nullptr;
  return cells_.data() + static_cast<std::size_t>(n) * kCellSize;
}

const std::uint8_t* TKernel::cell(int n) const { return const_cast<TKernel*>(this)->cell(n); }

// Reads the first 4 bytes in host byte order. An out-of-range n also answers 0, which cannot be
// told apart from a stored 0.
std::uint32_t TKernel::cellU32(int n) const {
  const std::uint8_t* c = cell(n);
  if (!c) return 0;
  std::uint32_t v;
  std::memcpy(&v, c, 4);
  return v;
}

void TKernel::setCellU32(int n, std::uint32_t v) {
  // An out-of-range n is ignored without a report.
  if (std::uint8_t* c = cell(n)) std::memcpy(c, &v, 4);
}

void TKernel::setCellResetFlag(int n, bool clearOnReset) {
  if (n >= 0 && n < cellCount()) cellFlags_[n] = clearOnReset ? 1 : 0;
}

// Only cells whose flag is set are cleared, all 32 bytes of each.
void TKernel::resetBufferCells() {
  for (int n = 0; n < cellCount(); ++n)
    if (cellFlags_[n]) std::memset(cell(n), 0, kCellSize);
}

std::span<const std::uint8_t> TKernel::pinGroup(int g) const {
  if (g < 0 || g >= pinGroupCount()) return {};
  const auto& c = pinGroups_[g];
  // Byte 0 holds the count, capped at 47 positions; a stored count of 60 yields 47 bytes.
  return std::span<const std::uint8_t>(c.data() + 1, std::min<int>(c[0], kPinGroupSize - 1));
}

const TKernel::Function* TKernel::function(int n) const {
  if (n < 0 || n >= functionCount()) return nullptr;
  return &functions_[n];
}

// ---- calling ----

int TKernel::callFunction(std::uint16_t number) {
  // After a time-out the operation is over: nothing more is sent that
  // could wait again.
  if (g_XferTimeout.tripped) return 0;
  // Armed on every call, nested ones included; only the outermost call also records the function
  // watchdog below.
  g_XferTimeout.Arm(kFunctionWatchMs);
  if (callDepth_ == 0) {
    // Nested calls run under the outermost call's watchdog, so a loop of
    // calls cannot keep restarting it.
    watchStart_ = g_XferTimeout.startTick;
    watchLimit_ = kFunctionWatchMs;
    lastPollTick_ = watchStart_;
    quiet_ = 0;
    quietFailedReads_ = false;
  }
  // A number with bit 15 set never names a function.
  const Function* fn = (number & 0x8000) ? nullptr : function(number);
  if (!fn || !fn->installed) {
    LogMessage(2, "Funtion not initialed yet !");
    return 0;
  }
  // Kind 0 is interpreted. Kind 4 is started on the modules with argument 0 and its answer is
  // dropped. Any other installed kind returns 1 and does nothing.
  if (fn->kind == 0) return interpret(number, *fn);
  if (fn->kind == 4) {
    quiet_ = 0;
    std::uint8_t answer = 0;
    return runOnModule(number, 0, &answer);
  }
  return 1;
}

// ---- module services ----

int TKernel::runOnModule(int function, int argument, std::uint8_t* answer) {
  // Needs the stored address and length (4 bytes). The block sent is 0xAA, 0x55, the function's
  // module address (low byte first) and the argument's low byte.
  const Function* fn = this->function(function);
  if (!fn || !fn->installed || fn->bytes.size() < 4) {
    LogMessage(2, "Funtion not initialed yet !");
    return 0;
  }
  g_XferTimeout.Arm(3000);
  const std::uint8_t block[5] = {0xAA, 0x55, fn->bytes[0], fn->bytes[1], static_cast<std::uint8_t>(argument)};
  std::uint8_t scratch = 0;
  if (!drv().WriteCmd(0x3B)) return 0;
  if (!drv().WriteBlock(block, 5)) return 0;
  // The answer is read into scratch when the caller passes null.
  return drv().ReadData(answer ? answer : &scratch) ? 1 : 0;
}

// The length must fit 16 bits. Writing 1 byte at 0x487C sends the header AA 55 7C 48 01 00, and
// then the data.
int TKernel::writeModuleMemory(std::uint16_t address, const std::uint8_t* data, int length) {
  if (length < 0 || length > 0xFFFF) return 0;
  g_XferTimeout.Arm(2000);
  const std::uint8_t head[6] = {0xAA, 0x55, static_cast<std::uint8_t>(address), static_cast<std::uint8_t>(address >> 8),
                                static_cast<std::uint8_t>(length), static_cast<std::uint8_t>(length >> 8)};
  if (!drv().WriteCmd(0x39)) return 0;
  if (!drv().WriteBlock(head, 6)) return 0;
  return drv().WriteBlock(data, length) ? 1 : 0;
}

// Stops at the first function that fails; functions written before that stay in module memory.
int TKernel::downloadModuleFunctions() {
  for (int n = 0; n < functionCount(); ++n) {
    const Function& fn = functions_[n];
    if (!fn.installed || fn.kind != 4) continue;
    // Stored form: module address, length L, then L bytes of code.
    if (fn.bytes.size() < 4) return 0;
    const std::uint16_t address = static_cast<std::uint16_t>(fn.bytes[0] | (fn.bytes[1] << 8));
    const int length = fn.bytes[2] | (fn.bytes[3] << 8);
    // With 10 stored bytes, a length of 6 passes (6 + 4 = 10) and a length of 7 fails.
    if (static_cast<std::size_t>(length) + 4 > fn.bytes.size()) {
      LogMessage(2, "Function %d: module code shorter than its length %d", n, length);
      return 0;
    }
    if (!writeModuleMemory(address, fn.bytes.data() + 4, length)) return 0;
  }
  return 1;
}

int TKernel::loadModuleImage(std::span<const std::uint8_t> code, int mode) {
  // The code must hold at least 8838 bytes, and exactly 8838 are sent.
  if (code.size() < static_cast<std::size_t>(kModuleImageSize)) return 0;
  g_XferTimeout.Arm(2000);
  int selector = mode & 0xFF;
  // Modes 0 and 1 choose the selector from the work half: 0x0F outside concurrent production,
  // otherwise 0x0C or 0x08 depending on the mode and WorkHalf. Any other mode is sent as its low
  // byte.
  if (mode == 0 || mode == 1) {
    if (!ctx_->concurrentMassProduction())
      selector = 0x0F;
    else if (ctx_->WorkHalf == 0)
      selector = mode == 0 ? 0x0C : 0x08;
    else
      selector = mode == 0 ? 0x08 : 0x0C;
  }
  if (!drv().WriteCmd3(0x38, 0xAA, 0x55, selector)) return 0;
  return drv().WriteBlock(code.data(), kModuleImageSize) ? 1 : 0;
}

int TKernel::selectModules(int mode) {
  int selector = mode & 0xFF;
  if (mode == 0 || mode == 1) {
    const int base = mode == 0 ? 0x20 : 0x30;
    // Mode 1 outside concurrent production gives 0x3F; inside it, the half code is ORed into the
    // 0x30 base.
    selector = ctx_->concurrentMassProduction() ? (ctx_->halfCode() | base) : (base | 0x0F);
  }
  return drv().WriteCmd3(0x38, 0xAA, 0x55, selector) ? 1 : 0;
}

// The high nibble of the selector is kept on every entry, and the low nibble chooses how the mask
// expands. For selector 0xD9 with mask 0x3F, the low four bits are all set, so the list is 0xD8,
// then 0xD4 and 0xD5 for mask bits 4 and 5.
std::vector<std::uint8_t> TKernel::moduleList(int selector, std::uint8_t mask) {
  std::vector<std::uint8_t> list;
  const int high = selector & 0xF0;
  int low = selector & 0x0F;
  const bool concurrent = ctx_->concurrentMassProduction();
  auto add = [&](int nibble) { list.push_back(static_cast<std::uint8_t>(high | nibble)); };
  auto each = [&](int from, int to, std::uint8_t m) {
    for (int i = from; i <= to; ++i)
      if (m & (1u << i)) add(i);
  };
  auto grouped = [&](std::uint8_t m) {
    if (m == 0xFF) {
      add(0x0F);
    } else if ((m & 0x0F) == 0x0F) {
      add(0x08);
      each(4, 7, m);
    } else if ((m & 0xF0) == 0xF0) {
      add(0x0C);
      each(0, 3, m);
    } else {
      each(0, 7, m);
    }
  };
  // The longest possible list has 8 entries (a plain bit-by-bit expansion), which is what lets it
  // fit R[8..15].
  switch (low) {
    case 0x9: grouped(mask); break;
    case 0xA: each(0, 7, mask); break;
    case 0xB: add(concurrent ? ctx_->halfCode() : 0x0F); break;
    case 0xD: grouped(concurrent ? static_cast<std::uint8_t>(mask & ctx_->halfMask()) : mask); break;
    case 0xE: each(0, 7, concurrent ? static_cast<std::uint8_t>(mask & ctx_->halfMask()) : mask); break;
    default: add(low); break;  // 0-8, 0xC, 0xF: the selector itself
  }
  return list;
}

int TKernel::buildModuleList(int selector, std::uint8_t mask) {
  const std::vector<std::uint8_t> list = moduleList(selector, mask);
  // Entries from an earlier, longer list stay behind in R past the new length.
  std::copy(list.begin(), list.end(), r_.begin() + 8);
  return static_cast<int>(list.size());
}

// One command per module in the list, stopping at the first that fails. nParams 1 and 2 pick the
// shorter command forms; any other value sends both p2 and p3.
int TKernel::perModule(int selector, std::uint8_t mask, int command, int p2, int p3, int nParams) {
  const int n = buildModuleList(selector, mask);
  for (int i = 0; i < n; ++i) {
    const int module = r_[8 + i];
    int ok = 0;
    switch (nParams) {
      case 1: ok = drv().WriteCmd1(command, module); break;
      case 2: ok = drv().WriteCmd2(command, module, p2); break;
      default: ok = drv().WriteCmd3(command, module, p2, p3); break;
    }
    if (!ok) return 0;
  }
  return 1;
}

int TKernel::moduleLedControl(std::uint8_t mask, bool on, int selector) {
  // All three controls share perModule; they differ only in the command and the on/off byte sent
  // to each module.
  return perModule(selector, mask, 0x42, on ? 0xC7 : 0xCF, 0, 2);
}

int TKernel::moduleGateControl(std::uint8_t mask, bool on, int selector) {
  return perModule(selector, mask, 0x42, on ? 0xDF : 0xD7, 0, 2);
}

int TKernel::modulePower(std::uint8_t mask, bool on, int selector) {
  return perModule(selector, mask, 0x1F, on ? 0x80 : 0x00, 0, 2);
}

int TKernel::readModuleStatus(std::array<std::uint8_t, 8>& status) {
  // A status hook in the context takes precedence; otherwise modules 7 down to 0 are queried with
  // 0x23 and 0x10 + m.
  if (ctx_->readModuleStatus) return ctx_->readModuleStatus(status);
  for (int m = 7; m >= 0; --m) {
    if (!drv().WriteCmd1(0x23, 0x10 + m)) return 0;
    if (!drv().ReadData(&status[m])) return 0;
  }
  return 1;
}

// Modules already failed start out as good, so they are not reported again, and OkMask &= good
// keeps them failed. Example: OkMask 0xFF, FailMask 0, and bit 0x20 set for every module but 2
// gives good 0xFB, OkMask 0xFB, FailMask 0x04, and module 2 logged with state 2.
int TKernel::checkOverCurrent(int level) {
  std::array<std::uint8_t, 8> status{};
  const int read = readModuleStatus(status);
  if (!read) return 0;
  std::uint8_t good = ctx_->FailMask;
  for (int m = 0; m < 8; ++m)
    if (status[m] & 0x20) good |= static_cast<std::uint8_t>(1u << m);
  ctx_->OkMask &= good;
  ctx_->FailMask = static_cast<std::uint8_t>(~ctx_->OkMask);
  bool any = false;
  for (int m = 0; m < 8; ++m) {
    if (good & (1u << m)) continue;
    any = true;
    ctx_->ModuleState[m] = 2;
    LogMessage(level, "OverCurrent Detected on Module %x", m);
  }
  if (any) {
    // Close the LED registers of the failed modules, open those of the good
    // ones, hand the modules the new fail mask and restart them.
    moduleLedControl(ctx_->FailMask, false, 0x0D);
    moduleLedControl(ctx_->OkMask, true, 0x0D);
    const std::uint8_t fail = ctx_->FailMask;
    writeModuleMemory(kFailMaskAddress, &fail, 1);
    drv().WriteCmd(1);
    platform::sleepMs(1);
  }
  // Returns 1 even when modules failed; 0 means only that the status read itself failed.
  return read;
}

// ---- waveforms ----

int TKernel::rampStep(int startCode, int endCode, std::uint32_t time) {
  // The step is 2 × time / |end − start|, clamped to 1..65535; codes 0x33 to 0x80 (difference 77)
  // over a time of 1000 give 2000 / 77 = 25. Equal codes give 1.
  const int diff = std::abs(endCode - startCode);
  if (diff == 0) return 1;
  const std::uint64_t step = 2ull * time / static_cast<std::uint64_t>(diff);
  return static_cast<int>(std::clamp<std::uint64_t>(step, 1, 65535));
}

int TKernel::rampVoltage(int channel, int startCode, int endCode, std::uint32_t time) {
  // The codes are cut to 8 bits before the step is computed, so the step matches the codes
  // actually sent.
  startCode &= 0xFF;
  endCode &= 0xFF;
  const int step = rampStep(startCode, endCode, time);
  // The block is channel, start code, end code, the byte 1, then the step low byte first.
  const std::uint8_t block[6] = {static_cast<std::uint8_t>(channel), static_cast<std::uint8_t>(startCode),
                                 static_cast<std::uint8_t>(endCode), 1, static_cast<std::uint8_t>(step),
                                 static_cast<std::uint8_t>(step >> 8)};
  if (!drv().WriteCmd(0x12)) return 0;
  return drv().WriteBlock(block, 6) ? 1 : 0;
}
