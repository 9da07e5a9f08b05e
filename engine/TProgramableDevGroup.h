#pragma once
// The base of every operation group: the virtual operation set, the
// operation lifecycle (begin, phases, end) on the active modules, the
// result LEDs, statistics, messages and sounds.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>

#include <array>
#include <vector>

#include "buffer/BufferRange.h"
#include "buffer/FileSettings.h"
#include "engine/DeviceSelection.h"
#include "engine/TFamilyRuntime.h"
#include "platform/InsertionDialog.h"
#include "runtime/OptionDescription.h"

// What a project file keeps of a device: the operation-parameter block
// (the device parameter record after its capability mask), the
// configuration block, the file settings and one record per family
// parameter (kept in the file, never applied).
struct ProjectSettings {
  static constexpr std::size_t kBlockSize = 456;
  std::array<std::uint8_t, kBlockSize> params{};
  std::array<std::uint8_t, kBlockSize> params2{};
  bool hasParams2 = false;
  FileSettings settings{};
  std::vector<std::array<std::uint8_t, 20>> variables;
};

// How the last operation ended, for the front ends that give a verdict per
// module: a module is passed only when every phase ran on it.
struct OperationOutcome {
  bool completed = false;  // it ran to its end on the modules still working
  bool aborted = false;    // the operator stopped it, or a transfer timed out
  std::uint8_t cutMask = 0;  // modules still working when it stopped before its end
};

struct BufferRangeSel {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  std::uint32_t flags = 0;  // bit 0 = range active
};

class TProgramableDevGroup {
 public:
  // Builds the group over the family's runtime; creates the main buffer
  // when none exists and logs the device at level 2.
  TProgramableDevGroup(const DeviceSelection& device, std::unique_ptr<TFamilyRuntime> runtime);
  virtual ~TProgramableDevGroup();
  TProgramableDevGroup(const TProgramableDevGroup&) = delete;
  TProgramableDevGroup& operator=(const TProgramableDevGroup&) = delete;

  virtual void Close();
  virtual int BeginOperation(int opCode, bool withModuleLogic);
  virtual int EndOperation(const char* name, bool ok);
  virtual int Read() { return 1; }
  virtual int BlankCheck() { return 1; }
  virtual int Program() { return 1; }
  virtual int SpareA() { return 1; }
  virtual int Verify() { return 1; }
  virtual int SpareB() { return 1; }
  virtual int Erase() { return 1; }
  virtual int MemoryProtect() { return 1; }
  virtual int FunctionTest() { return 1; }
  virtual int Compare() { return 1; }
  virtual int PowerOn();
  virtual int PowerOff();
  virtual int BeginPhase(const char* message, int opCode, std::uint32_t address);
  virtual int EndPhase(const char* name, std::optional<std::uint8_t> passMask);
  virtual void SetOperationMode(int opCode, int resetKernel, std::uint32_t address);
  virtual int LoadFile(int /*fromRecent*/, const std::string& /*path*/) { return 1; }
  virtual void SaveFile() {}
  virtual void EditBuffer() {}
  virtual void EditExtraBuffer() {}
  // Whether the group keeps a side buffer that EditExtraBuffer edits (the
  // encryption array); the window says "not available" otherwise.
  virtual bool HasSideBuffer() const { return false; }
  // Whether the group keeps an extra buffer that EditExtraBuffer edits (the
  // extra-loop group's rows); the window says "not available" otherwise.
  virtual bool HasExtraBuffer() const { return false; }
  // The device's configuration: the family's hooks around the
  // configuration dialog; only when the device has a configuration.
  virtual void Configure();
  virtual void GetProjectSettings(ProjectSettings& out);
  // Takes the saved blocks when their first 136 bytes (the algorithm's
  // parameters) equal the current ones; the options after them may differ.
  // The parameter records then replace the parameter table's values where
  // kind and slot still match; `parametersDiffer` (when given) is set when
  // one of them differs from the family's default.
  virtual bool ApplyProjectSettings(const ProjectSettings& in, bool* parametersDiffer = nullptr);
  // The group's part of a project file at the stream's position (memory
  // groups: the buffer image), and the most bytes it takes.
  virtual bool LoadProjectData(std::FILE* /*stream*/) { return true; }
  virtual bool SaveProjectData(std::FILE* /*stream*/) { return true; }
  virtual std::uint64_t ProjectDataBytes() { return 0; }
  virtual void OperationOptions() {}
  // "Programming Parameters" over the family's parameter table; on OK the
  // system panel is redrawn.
  virtual void ProgrammingParameters();
  // The option description the group's options sheet is built from (null
  // for a group without one).
  virtual OptionDescription* OptionsDescription() { return nullptr; }
  // The options of OptionsDescription() that this group does nothing with
  // for its device (no step reads them, or the family lacks the function
  // the step runs): the sheet says they are not available.
  virtual UnavailableOptions OptionsUnavailable() { return {}; }
  // The mass-production loop: 0 the menu's "Mass Production Mode"
  // (standard or concurrent halves), 1 the looping run that stops at the
  // target quantity. Returns the result of the final LED and power step.
  virtual int MassProduction(int loopMode);
  // One mass-production cycle: the program sequence (the tested memories:
  // the test).
  virtual int ProductionCycle() { return Program(); }
  // Where the device parameter record keeps the insertion time in seconds
  // (the test groups keep their own number fields there, and the time at 288;
  // the logic groups keep it in their first number field, at 268).
  virtual std::size_t InsertionTimeOffset() const { return 292; }
  // Where the record keeps "Mass Production" (0 standard, 1 concurrent).
  virtual std::size_t ConcurrentOffset() const { return 400; }
  // Sets "Mass Production" in the record and the running state, as the
  // options sheet would.
  void SetConcurrentMode(bool concurrent);
  // The per-module test status the detailed insertion dialog shows; none:
  // the plain dialog with the socket pictures.
  virtual const platform::TestStatusRecord* InsertionStatus() const { return nullptr; }
  virtual void UpdateResultLeds();
  // The operation's verdict on the front panel (frame 0x25 … 0x24: green
  // passed, red failed, off otherwise), which the operator sorts the parts by.
  void ShowFrontPanelResults();
  virtual void GetBufferRange(BufferRangeSel& out) const { out = m_Range; }
  virtual void SetBufferRange(const BufferRangeSel& range) { m_Range = range; }

  // The pin contact test with the insertion dialog while devices are
  // missing or badly inserted (MassProduction.cpp). 0 when a transfer
  // failed or the operator aborted.
  int InsertionTest(const char* title, std::uint8_t testMask, std::uint8_t stateMask, std::uint8_t extraMask,
                    bool prepare);
  // The insertion handling of one mass-production cycle.
  int WaitForDevices();
  // Concurrent mode: the half with fewer modules still to load works next.
  void SelectWorkHalf();

  // Marks and reports the modules missing from `passMask`.
  bool ReportFailures(const char* name, std::uint8_t passMask);
  // Removes modules without power-good; `level` of the log line.
  void CheckOverCurrent(int level);

  const DeviceSelection& Device() const { return m_Device; }
  const OperationOutcome& LastOutcome() const { return m_Outcome; }
  FileSettings& Settings() { return m_FileSettings; }
  TFamilyRuntime& Runtime() { return *m_Runtime; }
  // The capability mask the menu and vx8 follow: the selection's own, else
  // the first word of the device parameter record.
  virtual std::uint32_t Capabilities() const;
  // The supplies the panel shows, in hundredths of a volt (-1: none): VCC
  // and VPP as bound, VPP as set in Programming Parameters where the family
  // has a "VPP" voltage there.
  std::pair<int, int> PanelVoltages() const;
  virtual bool HasConfiguration() const;

 protected:
  std::uint8_t HalfCode() const;
  bool SelectModules(std::uint8_t selector);
  bool PowerModules(std::uint8_t mask, bool on);
  bool LoadModuleLogic(bool withModuleLogic);
  bool StartModules();
  // The last part of BeginOperation, after the module logic is loaded:
  // select the modules, write the four module variables, set the LEDs,
  // power the OkMask modules and start them.
  bool SelectAndStartModules();
  // The logic-level class of the device's VCC (high nibble of command 0x15).
  std::uint8_t StartLevel() const;
  bool StopModules();
  // The contact state of the modules of `mask` (second kind: the contact
  // byte ORed with 8); false when a transfer failed.
  bool ContactTest(std::uint8_t mask, bool secondKind);
  // Concurrent mode: the idle half switched off while the working half runs.
  bool SwitchHalves();

  // The buffer checksum over the selected range (else the whole buffer),
  // shown on the system panel and marked as the saved one.
  std::uint32_t RecomputeChecksum();
  void ShowChecksum(std::uint32_t sum);
  void AfterBufferChange();
  // The supply voltages of PanelVoltages on the system panel.
  void ShowPanelVoltages();

  DeviceSelection m_Device;
  FileSettings m_FileSettings;
  BufferRange m_BufferRange;
  std::unique_ptr<TFamilyRuntime> m_Runtime;
  BufferRangeSel m_Range;
  std::uint32_t m_StartTick = 0;
  bool m_LogicLoadFailed = false;
  OperationOutcome m_Outcome;
};

extern TProgramableDevGroup* g_CurrentGroup;

// The module handshake: command 0x66 0xAA 0x55 and one byte back (1 s).
bool ModuleHandshake();
// The programmer answers: its transport still has it open (re-opening it
// when it went away), then the echo and identity tests pass.
bool CheckConnection();

// The end-of-operation sounds: the wave file, else the tone.
void PlayPassSound();
void PlayFailSound();

// "%02d:%02d:%02d.%02d" of a span in milliseconds (hours modulo 24).
std::string ElapsedText(std::uint32_t ms);
