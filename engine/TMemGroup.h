#pragma once
// The operation group of memory devices (EPROM, flash, EEPROM, serial
// memories) and the base of the page, MCU, address-table and test groups:
// read, blank check, the automatic program sequence, verify at the supply
// margins, erase with pre-erase and sector loops, protection, compare and
// the buffer commands. Each operation is a chain of phases; a phase runs
// one family function on the working modules and, where data moves, a
// block loop between the main buffer and the modules.
#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "buffer/BufferRange.h"
#include "buffer/FileSettings.h"
#include "engine/TProgramableDevGroup.h"
#include "platform/Clock.h"
#include "platform/Messages.h"
#include "runtime/OptionDescription.h"

class TBuffer;

// Where TransferBlocks takes a chunk's data from.
enum class TransferSource { Constant = 0, Buffer = 1 };

// How TransferBlocks reports a failing word: mismatch lines with the data
// read back (verify), or the module error line (program, pre-erase).
enum class ReportMode { Mismatch = 0, ModuleError = 1 };

// Offsets in the device parameter record.
namespace memparams {
inline constexpr std::size_t kDeviceFlags = 140;    // bit 0 insertion test, bit 1 check the ID
inline constexpr std::size_t kProgramFlags = 144;   // the Program sequence (ProgramFlag)
inline constexpr std::size_t kSecondFlags = 148;    // bit 0 ID before erase, bit 1 unprotect first, bit 2 blank check after erase
inline constexpr std::size_t kSectorOptions = 152;  // four words: retry, per module, first only, argument
inline constexpr std::size_t kStartAddr = 268;
inline constexpr std::size_t kEndAddr = 272;
inline constexpr std::size_t kEraseStart = 276;
inline constexpr std::size_t kEraseEnd = 280;
inline constexpr std::size_t kBufferCount = 284;
inline constexpr std::size_t kInsertionTime = 292;
inline constexpr std::size_t kVerifyVoltageMode = 396;
inline constexpr std::size_t kConcurrent = 400;
inline constexpr std::size_t kAutoStart = 402;
}  // namespace memparams

// The steps of Program, as bits of the operation flags.
enum ProgramFlag : std::uint32_t {
  kProgErase = 0x001,
  kProgBlankCheck = 0x002,
  kProgProgram = 0x004,
  kProgVerify = 0x008,
  kProgProtect = 0x010,
  kProgEraseAfter = 0x020,
  kProgExtraLoop = 0x040,  // the extra-loop group's extra passes after the sequence
  kProgBlankCheckConfig = 0x080,
  kProgVerifyConfig = 0x100,
};

// The sector-loop operations: the bit each one owns in the four option
// words, and its repeat count's index in "_BUF_System".
enum class SectorStep { Erase = 0, Protect = 1, PreUnprotect = 2, Unprotect = 3, Unlock = 4 };

// The flags SectorOperation takes from the option words for one step.
struct SectorOptions {
  bool retry = false;
  bool perModule = false;
  bool firstFlag = false;
  int argument = 0;
};

class TMemGroup : public TProgramableDevGroup {
 public:
  TMemGroup(const DeviceSelection& device, std::unique_ptr<TFamilyRuntime> runtime);
  ~TMemGroup() override;

  void Close() override;
  int Read() override;
  int BlankCheck() override;
  int Program() override;
  int Verify() override;
  int Erase() override;
  int MemoryProtect() override;
  int Compare() override;
  void SetOperationMode(int opCode, int resetKernel, std::uint32_t address) override;
  int LoadFile(int fromRecent, const std::string& path) override;
  virtual int LoadFileDialog();
  void SaveFile() override;
  virtual int SaveBufferDialog(TBuffer& buffer, FileSettings& settings);
  void EditBuffer() override;
  void EditExtraBuffer() override {}
  // "Device Operation Option" over the operation-parameter block, shown
  // again while the ranges are illegal; Cancel restores the block as it was.
  void OperationOptions() override;
  OptionDescription* OptionsDescription() override;
  // The description the sheet shows: the options of steps this device has
  // no function for are left out.
  OptionDescription SheetDescription();
  // As the base, and the saved address options must lie within the
  // device's limits and make legal ranges; otherwise the defaults stay.
  bool ApplyProjectSettings(const ProjectSettings& in, bool* parametersDiffer = nullptr) override;
  // The buffer image in a project file, at the stream's position.
  bool LoadProjectData(std::FILE* stream) override;
  bool SaveProjectData(std::FILE* stream) override;
  std::uint64_t ProjectDataBytes() override { return BufferCount(); }

  virtual int LoadFileByName(FileSettings& settings, TBuffer& buffer, const std::string& path, int mode);

  // The side buffers some groups keep beside the main buffer (the
  // encryption array, the extra-loop rows):
  // "Select Active Buffer" with the side buffer's caption; 0 the main
  // buffer, 1 the side buffer, -1 Cancel.
  static int AskActiveBuffer(const char* sideCaption);
  // The side buffer's bytes in a project stream, after the main buffer's.
  bool WriteSideBuffer(std::FILE* stream, TBuffer& buffer, int dataBits);
  bool ReadSideBuffer(std::FILE* stream, TBuffer& buffer, int dataBits);
  virtual int CheckDeviceId(int opCode);
  virtual int Unlock();
  // The verify supplies for the verify voltage mode, in m_VerifyVcc.
  virtual int GetVerifyVoltages();
  virtual int BlankCheckRange(std::uint32_t first, std::uint32_t last);
  virtual int EraseDevice();
  virtual int ProtectDevice(int protect);
  virtual int VerifyDevice();
  // One verify pass at each supply of the verify voltage mode, "_VAR_VCC"
  // set for it and restored afterwards: each a phase (operation code 4)
  // titled by `titleFormat` with the supply in volts, `pass` its loop.
  int VerifyAtEachSupply(const char* titleFormat, const std::function<bool(const char* title)>& pass);
  virtual int ReadDevice();
  virtual int ReadConfig();
  virtual int BlankCheckBlocks(std::uint32_t first, std::uint32_t last);
  virtual int CompareModule(const char* title);
  // The read loops (read, compare): the master module's data from `first` to
  // `last` in chunks; `take` gets each chunk with its buffer byte address and
  // returns false to end the loop as failed.
  int ReadBlocks(const char* title, std::uint32_t first, std::uint32_t last,
                 const std::function<bool(std::span<const std::uint8_t>, std::uint64_t)>& take);
  // A loop that hands the module routine word counts only (the routine
  // knows its data): per chunk the count goes out as a 16-bit block and one
  // status byte comes back; after a failing word, the count of words left.
  struct CountLoopSpec {
    const char* progressTitle;
    const char* errorTitle;
    std::uint64_t baseByte;    // buffer byte of the first word
    std::uint64_t totalBytes;  // bytes the loop covers
    int wordBytes;             // bytes a word counts
    bool leftAsBlock;          // the words left come as a 2-byte block (else two data reads)
    std::uint32_t watchMs;     // watchdog per exchange
  };
  int CountLoop(const CountLoopSpec& loop);
  virtual int TransferBlocks(const char* title, ReportMode reportMode, TransferSource source, std::uint8_t fill,
                             std::uint32_t first, std::uint32_t last);
  virtual int SectorOperation(const char* title, int repeat, const char* function, bool retry, bool perModule,
                              bool firstFlag, int argument, std::uint32_t last);
  virtual int ConfigSectorOperation(const char* title, int repeat, const char* function, bool retry, bool perModule,
                                    bool firstFlag, int argument);
  virtual int RetryFailed(const char* title, std::array<std::uint16_t, 8>& counters, std::uint8_t passMask,
                          const char* function);
  virtual int RunWithRetry(const char* title, int repeat, const char* function, bool first);
  virtual int RunWithRetryPerModule(const char* title, int repeat, const char* function, bool first, int argument,
                                    int items);
  virtual int ReportMismatch(std::uint8_t passMask, std::uint32_t bufferAddress, std::uint32_t deviceAddress,
                             std::uint32_t expected);
  virtual int ReportModuleError(const char* title, std::uint8_t passMask, std::uint32_t address);

  // The address options of the parameter record are usable: start ≤ end,
  // erase start ≤ erase end, and the erase range begins and ends on sector
  // boundaries. Otherwise warns "Illegal range of address setting ! Retry
  // again !" and returns false.
  virtual bool ValidateAddressOptions();

  // What the device record gave the group.
  std::uint8_t BlankValue() const { return m_BlankValue; }
  std::uint16_t WordBytes() const { return m_WordBytes; }
  std::uint32_t DeviceWords() const { return m_DeviceWords; }
  const std::vector<std::uint32_t>& SectorStarts() const { return m_SectorTable; }
  std::uint32_t EditorTop() const { return m_EditorTop; }
  const std::array<int, 2>& VerifyVcc() const { return m_VerifyVcc; }

  // The chunk a block loop moves per exchange for `totalBytes`: 1 % of the
  // range in whole words, at least one word, at most 8192 bytes.
  static std::uint32_t ChunkBytes(std::uint64_t totalBytes, int wordBytes);

  // The address variables of the parameter record (device words; the
  // buffer count in bytes).
  std::uint32_t StartAddr() { return ParamWord(memparams::kStartAddr); }
  std::uint32_t EndAddr() { return ParamWord(memparams::kEndAddr); }
  std::uint32_t EraseStart() { return ParamWord(memparams::kEraseStart); }
  std::uint32_t EraseEnd() { return ParamWord(memparams::kEraseEnd); }
  std::uint32_t BufferCount() { return ParamWord(memparams::kBufferCount); }

 protected:
  // The operation chain: begin, power, ID check, `phases`, power off, end.
  template <class Phases>
  int RunOperation(int opCode, const char* name, Phases phases);
  // The middle of an operation, between BeginOperation and the elapsed-time
  // line: power on, ID check, `phases`, power off. True when all passed.
  template <class Phases>
  bool RunPowered(int opCode, Phases phases);

  // Program is one sequence for every memory group; a group changes it
  // through these hooks only.
  // Clears the stop flags; false (with its message) when a family function
  // Program needs is unbound.
  virtual bool RequireProgram();
  // The programming step (operation flag 004h and what goes with it): the
  // buffer to the modules by TransferBlocks, then the program-and-verify
  // pass when the family has it.
  virtual bool ProgramStep(bool programFlag);
  // Whether the sequence has the configuration blank check and verify.
  virtual bool ProgramConfigSteps() { return true; }
  // The steps of Program after the ID check, as the operation flags choose
  // them: erase, blank check, configuration blank check, `programStep`
  // (given the program flag), verify, protect, configuration verify, erase
  // after. True when every step run passed.
  bool ProgramPhases(bool withConfig, const std::function<bool(bool)>& programStep);
  // This group's steps: its ProgramStep and ProgramConfigSteps.
  bool ProgramPhases();
  // Unlock, then the phase `message` (operation code `opCode`) running
  // `loop`, closed under `title`.
  bool UnlockedPhase(const char* message, int opCode, const char* title, const std::function<bool()>& loop);
  // Neither g_NoModuleLeft nor g_UserAbort is set.
  static bool Going();

  std::uint32_t ParamWord(std::size_t offset);
  std::uint16_t ParamHalf(std::size_t offset);
  void SetParamWord(std::size_t offset, std::uint32_t value);
  void SetParamHalf(std::size_t offset, std::uint16_t value);
  SectorOptions OptionsFor(SectorStep step);
  int RepeatCount(SectorStep step);

  std::uint8_t* Cell(std::string_view name) { return Runtime().Buffer(name); }
  void SetCellWord(std::string_view name, std::uint32_t value);
  std::uint32_t CellWord(std::string_view name);
  // Runs a single-item function; its pass mask is the first byte of
  // "_BUF_DataIn". False (with "Funtion not initialed yet !") when unbound.
  bool RunItem(const char* function, int argument, std::uint8_t& passMask);
  // Modules newly failed: state, masks, power and LEDs.
  void MarkFailed(std::uint8_t modules);
  // The modules `passMask` fails that had not failed before: `line` logs
  // each (given its number), then they are noted at `address` under
  // `phase` and marked failed. Returns them.
  std::uint8_t FailNewModules(std::uint8_t passMask, std::uint32_t address, const char* phase,
                              const std::function<void(std::uint32_t module)>& line);
  std::string WordHex(const std::uint8_t* bytes, int count) const;
  // Clears the stop flags; false (with its message at `level`) when the
  // operation's required family function is unbound.
  bool ClearStopsAndRequire(const char* function, const char* missingMessage, int level = 5);
  bool HasConfigurationSet();
  // The item-mask words of the device's configuration set.
  std::vector<std::uint32_t> ConfigItemMasks();
  // First word of the configuration sector with this index.
  std::uint32_t ConfigSectorAddress(int index) const;

  std::uint8_t m_BlankValue = 0xFF;
  std::uint16_t m_WordBytes = 1;
  std::uint16_t m_ProgressStyle = 0;
  std::uint32_t m_EditorTop = 0;
  std::uint32_t m_DeviceWords = 0;
  std::uint32_t m_SectorSize = 0;
  std::uint32_t m_ConfigSectorSize = 0;
  // Byte address of each sector start, then the end of the last sector;
  // empty when the device has equal sectors (or no table was found).
  std::vector<std::uint32_t> m_SectorTable;
  std::vector<std::uint32_t> m_ConfigSectorTable;
  std::array<int, 2> m_VerifyVcc{500, 500};
  std::array<std::uint16_t, 8> m_RetryCounters{};
};

// Defined here so that the derived groups can run their own operations through it.
template <class Phases>
bool TMemGroup::RunPowered(int opCode, Phases phases) {
  m_StartTick = platform::ticks();
  bool ok = PowerOn() != 0;
  if (ok && Going()) ok = CheckDeviceId(opCode) != 0;
  if (ok && Going()) ok = phases();
  PowerOff();
  return ok;
}

template <class Phases>
int TMemGroup::RunOperation(int opCode, const char* name, Phases phases) {
  bool ok = BeginOperation(opCode, true) != 0;
  if (ok) ok = RunPowered(opCode, phases);
  LogMessage(1, "%s", ElapsedText(platform::ticks() - m_StartTick).c_str());
  return EndOperation(name, ok);
}
