#pragma once
// The MCU group of parts with an encryption array: a small key table the
// device mixes into the code it returns (an 87C51 verifies code XNOR
// key[address mod 64]). The group keeps the array in a side buffer that
// the operator loads, saves, edits ("Edit Encryption Array") and keeps in
// project files; Program writes it into the device after the code when the
// "Encrypt Option" (device parameter record offset 398) is 1; verify, and
// with option 2 also blank check and the program's verify word, pass the
// words through the key stream.
#include <cstdint>
#include <memory>

#include "buffer/BufferRange.h"
#include "buffer/FileSettings.h"
#include "engine/TMCUMemGroup.h"

class TBuffer;

namespace encparams {
inline constexpr std::size_t kEncryptOption = 398;  // 0 off, 1 program the array, 2 also encrypt
}

// How a key byte k is combined with a data byte d.
enum class CombineMode : std::uint16_t {
  Key = 0,       // k
  Add = 1,       // d + k
  Subtract = 2,  // d - k
  And = 3,       // d AND k
  Or = 4,        // d OR k
  Not = 5,       // NOT d (the key byte is ignored)
  Xor = 6,       // d XOR k
  Xnor = 7,      // NOT (d XOR k)
};
std::uint8_t CombineByte(std::uint16_t mode, std::uint8_t d, std::uint8_t k);

class TEncMCUMemGroup : public TMCUMemGroup {
 public:
  TEncMCUMemGroup(const DeviceSelection& device, std::unique_ptr<TFamilyRuntime> runtime);
  ~TEncMCUMemGroup() override;

  void Close() override;
  int LoadFile(int fromRecent, const std::string& path) override;
  void SaveFile() override;
  void EditExtraBuffer() override;
  bool HasSideBuffer() const override { return m_KeyBuffer != nullptr; }
  // The first "Encrypt Option" is this group's.
  UnavailableOptions OptionsUnavailable() override {
    UnavailableOptions u = TMCUMemGroup::OptionsUnavailable();
    u.radios &= ~(1u << 1);
    return u;
  }
  bool LoadProjectData(std::FILE* stream) override;
  bool SaveProjectData(std::FILE* stream) override;
  std::uint64_t ProjectDataBytes() override;

  // Programs the whole encryption array, one "_FUN_PROGENCRYP" per word.
  virtual int ProgramKeys(const char* title);
  // Loads a file into the encryption array by name (clear first, format
  // detected), as the main buffer's recent files load.
  int LoadKeyFile(const std::string& path);

  TBuffer* KeyBuffer() const { return m_KeyBuffer.get(); }
  std::uint32_t KeyWords() const { return m_KeyWords; }
  std::uint16_t Combine() const { return m_CombineMode; }
  std::uint16_t EncryptOption() { return ParamHalf(encparams::kEncryptOption); }

 protected:
  const char* WordFunction(int opCode) const override;
  const char* FailureTitle(int opCode, const char* title) const override;
  bool LoopEndDecides(int /*opCode*/) override { return true; }
  void BeforeWord(int opCode, std::uint8_t* word) override;
  void LoopStarting(std::uint32_t first) override;
  void AfterReadWord(std::uint8_t* word) override;
  int MissingLevel() const override { return 2; }
  bool RequireRead() override;
  bool RequireProgram() override;
  bool ProgramStep(bool programFlag) override;

 private:
  // The key stream applied to one word (in place); the position moves on.
  void CombineWord(std::uint8_t* word);

  std::unique_ptr<TBuffer> m_KeyBuffer;
  BufferRange m_KeyRange;
  FileSettings m_KeySettings;
  std::uint32_t m_KeyWords = 0;
  std::uint16_t m_CombineMode = 0;
  std::uint32_t m_KeyPos = 0;  // the key stream's word position
  int m_KeyTop = 0;
};
