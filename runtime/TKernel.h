#pragma once
// The family's run-time tables and the interpreter of family functions.
// A family function is either kernel instructions interpreted here, each
// turned into driver commands for the eight modules, or module code that is
// downloaded into the modules' memory and started there.
#include <array>
#include <memory>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "library/TObject.h"
#include "runtime/KernelContext.h"
#include "runtime/PinPlacement.h"
#include "runtime/TParamDesc.h"

class TKernel : public TObject, public TStreamable {
 public:
  static constexpr int kHeaderSize = 486;
  static constexpr int kDeviceParamsOffset = 26;
  static constexpr int kDeviceParamsSize = 460;
  static constexpr int kCellSize = 32;
  static constexpr int kPinGroupSize = 48;
  static constexpr int kModuleImageSize = 8838;
  static constexpr int kMaxCallDepth = 16;
  static constexpr std::uint16_t kFailMaskAddress = 0x487C;
  // The watchdog of an outermost function call (ms).
  static constexpr std::uint32_t kFunctionWatchMs = 20000;
  // Instructions a function (with the functions it calls) may run without
  // an exchange with the programmer or a delay before the kernel ends it as
  // an endless loop.
  static constexpr std::uint32_t kQuietInstructionLimit = 1000000;

  enum class FunctionKind : std::int32_t { Kernel = 0, Module = 4 };

  struct Function {
    bool installed = false;
    std::int32_t kind = 0;
    std::uint16_t size = 0;
    std::vector<std::uint16_t> words;  // kind 0: count N, then N instruction words
    std::vector<std::uint8_t> bytes;   // other kinds: the stored bytes, then 0xFF 0xFF
  };

  // The 24-bit socket masks and the contact pin of the placed device.
  struct SocketMasks {
    std::uint32_t groundLow = 0, groundHigh = 0, powerLow = 0, powerHigh = 0;
    int contactPin = 0;
    // The 13 bytes the insertion test writes to module memory 18522.
    std::array<std::uint8_t, 13> insertionBytes() const;
  };

  TKernel();
  // A kernel with tables of these sizes (header fields 0 to 8).
  TKernel(int parameters, int cells, int pinGroups, int pinTableBytes, int functions);
  ~TKernel() override;
  TKernel(const TKernel&) = delete;
  TKernel& operator=(const TKernel&) = delete;

  // The 486-byte header; setting it (re)creates every table, zero-filled.
  const std::array<std::uint8_t, kHeaderSize>& header() const { return header_; }
  void setHeader(std::span<const std::uint8_t, kHeaderSize> header);
  std::span<std::uint8_t, kDeviceParamsSize> deviceParams() {
    return std::span<std::uint8_t, kDeviceParamsSize>(header_.data() + kDeviceParamsOffset, kDeviceParamsSize);
  }

  // Stream form ("TKernel"): the header as one raw block; reading it
  // creates the tables.
  const char* streamName() const override { return "TKernel"; }
  void readFrom(ipstream& in) override;
  void writeTo(opstream& out) const override;
  void describe(TFieldPrinter& out) const override;

  // The device record the group framework attached; owned and deleted with
  // the kernel.
  std::unique_ptr<TObject> device;

  int parameterCount() const { return static_cast<int>(params_.size()); }
  int cellCount() const { return static_cast<int>(cellFlags_.size()); }
  int pinGroupCount() const { return static_cast<int>(pinGroups_.size()); }
  int pinTableSize() const { return static_cast<int>(pinTable_.size()); }
  int functionCount() const { return static_cast<int>(functions_.size()); }

  // Parameter n, or null when n is beyond the table or its slot is empty.
  TParamDesc* parameter(int n);
  const TParamDesc* parameter(int n) const;
  // Enters a descriptor at its slot (computing its value); false when the
  // slot is beyond the table.
  bool setParameter(const TParamDesc& desc);
  // The value field of parameter n (bindings keep it), or null.
  std::uint32_t* parameterValue(int n);

  // Buffer cell n (32 bytes), or null beyond the table.
  std::uint8_t* cell(int n);
  const std::uint8_t* cell(int n) const;
  std::uint32_t cellU32(int n) const;
  void setCellU32(int n, std::uint32_t v);
  void setCellResetFlag(int n, bool clearOnReset);
  void resetBufferCells();

  std::span<const std::uint8_t> pinTable() const { return pinTable_; }
  // Positions of pin group g (count first in the stored cell); empty beyond the table.
  std::span<const std::uint8_t> pinGroup(int g) const;
  // The stored 48-byte cell of pin group g (count, then positions).
  const std::array<std::uint8_t, kPinGroupSize>& pinGroupCell(int g) const { return pinGroups_.at(g); }
  const SocketMasks& socketMasks() const { return masks_; }

  const Function* function(int n) const;

  // Names of the family's buffer cells and variables, for log lines and listings.
  std::vector<std::string> bufferNames;
  std::vector<std::string> varNames;

  // The context whose masks and flags the kernel reads and changes.
  void setContext(KernelContext* ctx) { ctx_ = ctx ? ctx : &g_KernelContext; }
  KernelContext& context() const { return *ctx_; }

  // Register area R: results of reads; R[8..15] hold the current module list.
  std::array<std::uint8_t, 16>& registers() { return r_; }

  // ---- pin layer ----
  // Places the device in the socket: pin-assignment table, pin groups,
  // socket masks, contact pin. False (with a log line) for a pin code that
  // does not fit the tables or the socket.
  bool placePins(const PinPlacement& pins);
  // Records the kind and installs the code as function `number`; kind 0 is
  // compiled into kernel instructions. False when the number is beyond the
  // table or the code does not compile (the function stays not installed).
  bool installFunction(int number, std::span<const std::uint8_t> code, int kind);
  // Installs already compiled kernel words (count first) as a kind-0 function.
  bool installWords(int number, std::vector<std::uint16_t> wordsWithCount);

  // ---- calling ----
  // 1 success, 0 failure. The outermost call starts the function watchdog
  // (20 s, restarted only by the watchdog instructions); every backward
  // jump polls it, and on each new millisecond tick asks the context
  // whether the operator stopped the operation. A watchdog that ran out
  // sets g_XferTimeout's time-out and ends the function with 0; while that
  // time-out stands no function starts.
  int callFunction(std::uint16_t number);
  // The instruction budget without an exchange (kQuietInstructionLimit
  // unless changed; the fuzz targets keep it small).
  void setQuietInstructionLimit(std::uint32_t limit) { quietLimit_ = limit; }

  // ---- module services ----
  int runOnModule(int function, int argument, std::uint8_t* answer);
  int writeModuleMemory(std::uint16_t address, const std::uint8_t* data, int length);
  int downloadModuleFunctions();
  int loadModuleImage(std::span<const std::uint8_t> code, int mode);
  int selectModules(int mode);
  int moduleLedControl(std::uint8_t mask, bool on, int selector);
  int moduleGateControl(std::uint8_t mask, bool on, int selector);
  int modulePower(std::uint8_t mask, bool on, int selector);
  int checkOverCurrent(int level);
  // Builds the module list for a selector into R[8..]; returns its length.
  int buildModuleList(int selector, std::uint8_t mask);
  // The list just built.
  std::vector<std::uint8_t> moduleList(int selector, std::uint8_t mask);

  // ---- waveforms ----
  // A voltage ramp on a DAC channel between two codes in a time.
  int rampVoltage(int channel, int startCode, int endCode, std::uint32_t time);
  static int rampStep(int startCode, int endCode, std::uint32_t time);
  static constexpr int restCode(int channel) { return channel == 0 ? 0x33 : 0x40; }

 private:
  friend class KernelExec;
  void createTables();
  int interpret(std::uint16_t number, const Function& fn);
  int perModule(int selector, std::uint8_t mask, int command, int p2, int p3, int nParams);
  int readModuleStatus(std::array<std::uint8_t, 8>& status);

  std::array<std::uint8_t, kHeaderSize> header_{};
  std::vector<std::optional<TParamDesc>> params_;
  std::vector<std::uint8_t> cells_;  // cellCount × 32 bytes, one block
  std::vector<std::uint8_t> cellFlags_;
  std::vector<std::array<std::uint8_t, kPinGroupSize>> pinGroups_;
  std::vector<std::uint8_t> pinTable_;
  std::vector<Function> functions_;
  SocketMasks masks_;

  KernelContext* ctx_ = &g_KernelContext;
  std::array<std::uint8_t, 16> r_{};
  std::uint8_t savedOkMask_ = 0xFF;
  int callDepth_ = 0;
  // The function watchdog of the outermost call, apart from the exchange
  // watchdogs the module services arm on the way.
  std::uint32_t watchStart_ = 0;
  std::uint32_t watchLimit_ = kFunctionWatchMs;
  std::uint32_t lastPollTick_ = 0;
  // Instructions run since the last exchange or delay.
  std::uint32_t quiet_ = 0;
  // Reads failed since the budget last started (a dropped link).
  bool quietFailedReads_ = false;
  std::uint32_t quietLimit_ = kQuietInstructionLimit;
};

// Registers the kernel under the stream name "TKernel" (before the
// library's header-only stand-in, which then stays out).
void registerKernelStream();

// Texts of the run-time message instruction, by index (0 is empty).
std::span<const char* const> kernelRunTimeMessages();
// Texts of the kernel error index (index 0 means no error and has no text).
const char* kernelErrorText(int index);
