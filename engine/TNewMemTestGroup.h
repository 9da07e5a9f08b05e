#pragma once
// The operation group of memories that are tested rather than programmed.
// Each test loop writes and checks one row of the test data buffer over
// the device; failures are kept per address segment and per module; a
// module whose failing addresses change from one pass to the next is
// unstable; at the end every module gets a grade code from the segments it
// passed and a row in the result table. TSramTestGroup and
// TPageMemTestGroup derive from it.
//
// It is built on TMemGroup, which already carries the address variables of
// the parameter record, the buffer commands, projects and the block loops
// of read; the test's own loops, segment bookkeeping and end of operation
// are here.
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "buffer/BufferRange.h"
#include "buffer/FileSettings.h"
#include "engine/MemTestResults.h"
#include "engine/TMemGroup.h"

class TBuffer;

// Offsets of the test families' own fields in the device parameter record.
namespace testparams {
inline constexpr std::size_t kInsertionTime = 288;  // seconds
inline constexpr std::size_t kSegments = 292;       // address segments n (1-16)
inline constexpr std::size_t kTestLoops = 296;      // T
inline constexpr std::size_t kUnstableLoops = 300;  // U
}  // namespace testparams

class TNewMemTestGroup : public TMemGroup {
 public:
  // One failure: the device word address and the modules failing there.
  struct Failure {
    std::uint32_t address = 0;
    std::uint8_t modules = 0;
  };
  // At most 128 failures; appending to a full list does nothing.
  class FailureList {
   public:
    static constexpr std::size_t kCapacity = 128;
    void Append(std::uint32_t address, std::uint8_t modules) {
      if (m_Entries.size() < kCapacity) m_Entries.push_back({address, modules});
    }
    void Clear() { m_Entries.clear(); }
    const std::vector<Failure>& Entries() const { return m_Entries; }

   private:
    std::vector<Failure> m_Entries;
  };

  TNewMemTestGroup(const DeviceSelection& device, std::unique_ptr<TFamilyRuntime> runtime);
  ~TNewMemTestGroup() override;

  void Close() override;
  int EndOperation(const char* name, bool ok) override;
  int BlankCheck() override;
  int Erase() override;
  int MemoryProtect() override;
  int FunctionTest() override;
  int EndPhase(const char* name, std::optional<std::uint8_t> passMask) override;
  void SetOperationMode(int opCode, int resetKernel, std::uint32_t address) override;
  void EditExtraBuffer() override;
  void OperationOptions() override;
  OptionDescription* OptionsDescription() override;
  UnavailableOptions OptionsUnavailable() override;
  int ProductionCycle() override { return FunctionTest(); }
  std::size_t InsertionTimeOffset() const override { return testparams::kInsertionTime; }
  const platform::TestStatusRecord* InsertionStatus() const override { return &m_InsertionStatus; }
  void UpdateResultLeds() override;
  int BlankCheckRange(std::uint32_t first, std::uint32_t last) override;
  int SectorOperation(const char* title, int repeat, const char* function, bool retry, bool perModule,
                      bool firstFlag, int argument, std::uint32_t last) override;
  int Read() override;
  // Load and Save ask which buffer: the main buffer or the test rows.
  int LoadFile(int fromRecent, const std::string& path) override;
  void SaveFile() override;
  // Projects hold the main buffer, then the test rows.
  bool LoadProjectData(std::FILE* stream) override;
  bool SaveProjectData(std::FILE* stream) override;
  std::uint64_t ProjectDataBytes() override;
  // The ID check of the tested memories: the codes each module answered are
  // kept for the result table (ManC, DevC), a module that does not match
  // leaves the operation, and only Read logs the mismatch.
  int CheckDeviceId(int opCode) override;
  std::uint16_t IdCode(int module, int which) const {
    return m_IdCodes[static_cast<std::size_t>(module)][static_cast<std::size_t>(which)];
  }
  bool IdsRead() const { return m_IdsRead; }

  // The test data buffer may be used: true when it is; otherwise the
  // operator is told which address breaks the rule.
  virtual bool CheckTestBuffer();
  void SetupSegments(std::uint32_t firstByte, std::uint32_t lastByte);
  virtual int TestBlocks(const char* title, std::uint32_t first, std::uint32_t last);
  // Chooses the segment of a chunk and shortens the chunk to end in it.
  void SegmentForChunk(std::uint32_t position, std::uint32_t& length);
  void SegmentsForRange(std::uint32_t position, std::uint32_t end);
  int RecordFailure(std::uint8_t status, std::uint32_t wordAddress);
  int DropFailedModules(std::uint8_t passMask);
  int CommitSegment();
  int CheckModulePower();
  int CompareFailures(const FailureList& a, const FailureList& b);

  // The result table of the last operation, as PrintResultTable logs it.
  memtest::ResultTable ResultTable() const;
  // Logs the table and puts it into the insertion status record; after a
  // test outside mass production the window also shows it ("Test Result").
  void PrintResultTable();
  const memtest::ResultTable& LastResults() const { return m_LastResults; }

  TBuffer& TestBuffer() { return *m_TestBuffer; }
  // Loads a data file (format detected) into the test data buffer with the
  // buffer's own file settings; the rules are checked again before the
  // next test. False (with the reader's message) when it cannot be read.
  bool LoadTestFile(const std::string& path);
  int TestRows() const { return 16; }
  int SegmentCount() const { return m_SegmentCount; }
  std::uint16_t SegmentMask(int j) const { return m_SegmentMask[static_cast<std::size_t>(j)]; }
  std::uint8_t Unstable() const { return m_Unstable; }
  std::uint32_t TestLoops() { return ParamWord(testparams::kTestLoops); }
  std::uint32_t UnstableLoops() { return ParamWord(testparams::kUnstableLoops); }
  void SetLoops(std::uint32_t testLoops, std::uint32_t unstableLoops);
  // The option values are usable (the address ranges, and at least as many
  // test loops as unstable loops); otherwise warns and returns false.
  bool ValidateTestOptions();

 protected:
  // Opens the editor on the test buffer until CheckTestBuffer accepts it
  // (a bounded number of rounds: a front end without an operator cannot
  // edit). False when the buffer stays unusable.
  bool EditTestBufferUntilAccepted();
  int PageWords();
  // Modules newly switched off: power off and gate closed.
  bool SwitchOff(std::uint8_t modules);

  std::unique_ptr<TBuffer> m_TestBuffer;
  FileSettings m_TestSettings{};
  BufferRange m_TestRange{};
  bool m_TestChecked = false;

  int m_SegmentCount = 1;
  std::array<std::uint32_t, memtest::kMaxSegments + 1> m_Boundary{};  // b[1..n]
  std::array<std::uint8_t, memtest::kMaxSegments> m_SegmentMask{};
  int m_CurrentSegment = 0;
  std::uint32_t m_CurrentEnd = 0;
  std::uint8_t m_Working = 0;
  std::uint8_t m_LedMask = 0;
  std::uint8_t m_Unstable = 0;
  bool m_SecondPhase = false;
  bool m_IdsRead = false;
  std::uint8_t m_IdMatch = 0;
  std::array<std::array<std::uint16_t, 3>, 8> m_IdCodes{};

  FailureList m_Current, m_Previous, m_UnstableList;
  std::array<FailureList, 16> m_LoopLists;
  memtest::ResultTable m_LastResults;
  // What the detailed insertion dialog shows: the last result table.
  platform::TestStatusRecord m_InsertionStatus = platform::FreshTestStatusRecord();
};
