#pragma once
// The memory group of devices that need extra programming passes after the
// normal program sequence. The passes run with the family's second module
// logic image: pass i hands row i of the extra buffer to the module routine
// ("_BUF_ExtraLoop", its index in "_BUF_ExtraLoopOrder"), which applies it
// over the first m_ExtraSize device words; afterwards the first logic image
// is loaded again. The extra buffer (rows × row bytes, from the device
// record) is the operator's: loaded and saved beside the main buffer
// ("Select Active Buffer"), edited in the buffer editor, kept in projects.
// Its rules: row 0 all zero, and no row equal to the row before it.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "buffer/BufferRange.h"
#include "buffer/FileSettings.h"
#include "engine/TMemGroup.h"

class TBuffer;

namespace extraparams {
inline constexpr std::size_t kExtraLoops = 296;         // the number of extra passes (32-bit)
inline constexpr std::uint32_t kDefaultLoops = 3;
inline constexpr std::uint32_t kMaxRowBytes = 32;       // "_BUF_ExtraLoop" is one kernel cell
inline constexpr std::uint32_t kMaxRows = 4096;         // bounds the buffer a damaged record could ask for
}  // namespace extraparams

class TExtraLoopGroup : public TMemGroup {
 public:
  TExtraLoopGroup(const DeviceSelection& device, std::unique_ptr<TFamilyRuntime> runtime);
  ~TExtraLoopGroup() override;

  void Close() override;
  int Program() override;
  int LoadFile(int fromRecent, const std::string& path) override;
  void SaveFile() override;
  void EditExtraBuffer() override;
  bool HasExtraBuffer() const override { return m_ExtraBuffer != nullptr; }
  // "Extra Loop", the item and the count, are this group's.
  UnavailableOptions OptionsUnavailable() override {
    UnavailableOptions u = TMemGroup::OptionsUnavailable();
    u.items[1] &= ~(1u << 6);
    u.numbers &= ~(1u << 7);
    return u;
  }
  bool LoadProjectData(std::FILE* stream) override;
  bool SaveProjectData(std::FILE* stream) override;
  std::uint64_t ProjectDataBytes() override;
  // The memory group's checks, and with the "Extra Loop" step chosen the
  // pass count within the extra buffer's rows.
  bool ValidateAddressOptions() override;

  // The extra passes' parts, in the order Program runs them.
  // Stops the modules and loads the logic for the passes (the second image
  // unless `withModuleLogic`), then selects, powers and starts the modules.
  virtual int PrepareExtraLoop(int opCode, bool withModuleLogic);
  // Pass i = 0 … m_ExtraLoops − 1, each a phase "Extra Loop ....." with row i.
  virtual int RunExtraLoops();
  // One pass's count loop over device words 0 … m_ExtraSize − 1.
  virtual int ExtraLoopBlocks();
  // The first module logic image again, after the passes.
  virtual int ReloadModuleLogic();
  // Row 0 all zero, and each row differs from the row before it; otherwise
  // an information box names the offending address.
  virtual bool CheckExtraBuffer();

  // Loads a file into the extra buffer by name (format detected, cleared
  // first), as the main buffer's recent files load; vx8 --extra-file.
  int LoadExtraFile(const std::string& path);

  TBuffer* ExtraBuffer() const { return m_ExtraBuffer.get(); }
  std::uint32_t ExtraRows() const { return m_ExtraRows; }
  std::uint32_t ExtraRowBytes() const { return m_ExtraRowBytes; }
  std::uint32_t ExtraSize() const { return m_ExtraSize; }
  bool ExtraChecked() const { return m_ExtraChecked; }
  std::uint32_t ExtraLoops() { return ParamWord(extraparams::kExtraLoops); }
  void SetExtraLoops(std::uint32_t loops) { SetParamWord(extraparams::kExtraLoops, loops); }

 private:
  // The editor on the extra buffer until it passes the check (a bounded
  // number of rounds, so that a front end without an operator ends).
  bool EditUntilAccepted();
  // The extra-loop settings usable for a Program with the passes: the
  // buffer exists and the pass count lies within its rows (else says why).
  bool ExtraLoopsUsable();
  void LogExtraChecksum();

  std::unique_ptr<TBuffer> m_ExtraBuffer;
  FileSettings m_ExtraSettings;
  BufferRange m_ExtraRange;
  std::uint32_t m_ExtraRowBytes = 0;
  std::uint32_t m_ExtraRows = 0;
  std::uint32_t m_ExtraSize = 0;
  bool m_ExtraChecked = false;
};
