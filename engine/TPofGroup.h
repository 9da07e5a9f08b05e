#pragma once
// The operation group of programmable logic devices (group code 5002).
// The device record names a logic-device object: the packet structure of
// the device's POF files. The main buffer holds the fuse data of the
// structure's blocks end to end; every operation walks the structure block
// by block and item by item (TransferUnits), running one family function
// per item. Test vectors travel with the POF files in a vector set.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "engine/LogicFileFormat.h"
#include "engine/TLogicGroup.h"
#include "library/TPofVectorSet.h"

class TBuffer;
class TPOFCoreCode;

// Offsets in the device parameter record used by the logic groups.
namespace logicparams {
inline constexpr std::size_t kDeviceFlags = 140;   // 0x01 insertion test, 0x02 device ID check
inline constexpr std::size_t kProgramFlags = 144;  // the Program sequence (LogicProgramFlag)
inline constexpr std::size_t kEraseFlags = 148;    // 0x01 blank check after erase
inline constexpr std::size_t kInsertionTime = 268;
inline constexpr std::size_t kConcurrent = 402;
inline constexpr std::size_t kAutoStart = 404;
}  // namespace logicparams

enum LogicProgramFlag : std::uint32_t {
  kLogicErase = 0x01,
  kLogicBlankCheck = 0x02,
  kLogicProgram = 0x04,
  kLogicVerify = 0x08,
  kLogicFunctionTest = 0x10,  // no step in this group
  kLogicSecure = 0x20,
  kLogicFunctionTestSecured = 0x40,  // no step in this group
  kLogicEraseAfter = 0x80,
};

class TPofGroup : public TLogicGroup {
 public:
  // Builds the group; without a logic-device object (not a logic device's
  // record) the group holds no data and every operation refuses.
  TPofGroup(const DeviceSelection& device, std::unique_ptr<TFamilyRuntime> runtime);
  ~TPofGroup() override;

  void Close() override;
  int Read() override;
  int BlankCheck() override;
  int Program() override;
  int Verify() override;
  int Erase() override;
  int MemoryProtect() override;
  void SetOperationMode(int opCode, int resetKernel, std::uint32_t address) override;
  int LoadFile(int fromRecent, const std::string& path) override;
  virtual int LoadFileDialog();
  void SaveFile() override;
  virtual int SaveBufferDialog(TBuffer& buffer, FileSettings& settings);
  void EditBuffer() override;
  void OperationOptions() override;
  OptionDescription* OptionsDescription() override;
  // The function-test options (no step of this group tests functions) and
  // the ID check when the family has no GETID.
  UnavailableOptions OptionsUnavailable() override;
  // As the base; the mass-production words sit at their logic offsets.
  bool ApplyProjectSettings(const ProjectSettings& in, bool* parametersDiffer = nullptr) override;
  // The logic description's only number field, "Insertion Timer", is the
  // first one of the block.
  std::size_t InsertionTimeOffset() const override { return logicparams::kInsertionTime; }
  std::size_t ConcurrentOffset() const override { return logicparams::kConcurrent; }
  bool LoadProjectData(std::FILE* stream) override;
  bool SaveProjectData(std::FILE* stream) override;
  std::uint64_t ProjectDataBytes() override;

  int CheckDeviceId(int opCode) override;
  int BlankCheckDevice() override;
  int EraseDevice() override;
  int SecureDevice() override;
  int VerifyDevice() override;
  int TransferUnits(const char* title, int mode) override;
  int ReportItemFailures(const char* title, std::uint8_t passMask, std::uint32_t address, int flag) override;
  virtual int LoadFileByName(TBuffer& buffer, FileSettings& settings, const std::string& path);
  // The save of the window's Save (PofFileIO) to a named file, for the
  // command line: JEDEC or POF (by the name: ".jed" is JEDEC), under a
  // temporary name renamed when complete; no question when it exists.
  int SaveFileByName(const std::string& path, LogicFileFormat format = LogicFileFormat::ByName);

  // The POF procedures on an open stream at its current position (the
  // load and save bodies of the logic-device files, and projects). `name`
  // is what the mismatch message shows.
  bool ReadPofStream(std::FILE* stream, const std::string& name);
  bool WritePofStream(std::FILE* stream);
  // The same for JEDEC fuse files, in the device's POF layout (see
  // library/JedecLayout.h).
  bool ReadJedecStream(std::FILE* stream, const std::string& name);
  bool WriteJedecStream(std::FILE* stream);

  const TPOFCoreCode* LogicDevice() const { return m_LogicDevice; }
  std::uint32_t DataSize() const { return m_DataSize; }
  TPofVectorSet& Vectors() { return m_Vectors; }
  bool SecurityRequested();

 protected:
  template <class Steps>
  int RunLogicOperation(int opCode, const char* name, Steps steps);
  static bool Going();
  std::uint32_t ParamWord(std::size_t offset);
  void SetParamWord(std::size_t offset, std::uint32_t value);
  std::uint16_t ParamHalf(std::size_t offset);
  void SetCell(const char* name, std::uint32_t value, int bytes);
  std::uint32_t CellValue(const char* name, int bytes);
  // One phase around `body`; false with `missing` (level 2) when `function`
  // is unbound.
  template <class Body>
  int Phase(const char* function, const char* missing, const char* text, int opCode, Body body);
  void ShowVectorsAndChecksum();
  // Takes the security request of a loaded file into the Program flags.
  void TakeSecurity(bool secure);

  const TPOFCoreCode* m_LogicDevice = nullptr;
  std::uint32_t m_DataSize = 0;
  std::uint16_t m_ProgressStyle = 0;
  TPofVectorSet m_Vectors;
};
