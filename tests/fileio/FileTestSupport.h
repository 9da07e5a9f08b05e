#pragma once
// Helpers shared by the data-file tests: files on disk, loads and saves
// through RecentFileIn with the dialogs filled by the scripted Ui.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "buffer/FileDialogs.h"
#include "buffer/FileIO.h"
#include "buffer/TBuffer.h"
#include "tests/support/ScriptedUi.h"
#include "tests/support/TempDir.h"

namespace fileiotest {

using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;

// A scripted Ui that also records the progress titles.
class Ui : public testsupport::ScriptedUi {
 public:
  bool openProgress(std::string_view title, int) override {
    progressTitles.emplace_back(title);
    return true;
  }
  std::vector<std::string> progressTitles;
  bool boxShown(std::string_view text) const {
    for (const Box& b : boxes)
      if (b.text == text) return true;
    return false;
  }
};

inline void writeFile(const fs::path& p, std::string_view text) {
  std::ofstream(p, std::ios::binary).write(text.data(), static_cast<std::streamsize>(text.size()));
}
inline void writeFile(const fs::path& p, const Bytes& bytes) {
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}
inline std::string readText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}
inline Bytes readBytes(const fs::path& p) {
  const std::string s = readText(p);
  return Bytes(s.begin(), s.end());
}

inline Bytes randomBytes(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  Bytes b(n);
  for (auto& x : b) x = static_cast<std::uint8_t>(rng());
  return b;
}

inline Bytes bufferBytes(const TBuffer& b, int offset, int count) {
  Bytes out(static_cast<std::size_t>(count));
  out.resize(static_cast<std::size_t>(b.CopyOut(out.data(), offset, count)));
  return out;
}

inline FileSettings loadSettings(std::uint32_t from = 0, std::uint32_t to = 0, std::uint32_t count = 0x40000000) {
  FileSettings s;
  s.fromFileAddress = from;
  s.bufferAddress = to;
  s.count = count;
  return s;
}

// Loads `file` with the settings as they are; `format` >= 0 is picked in
// the load dialog instead of the detected one.
inline bool load(Ui& ui, const fs::path& file, FileSettings& s, TBuffer& buffer, int format = -1,
                 bool blankIsOnes = true) {
  if (format >= 0)
    ui.onDialog([format](platform::ModalDialog& d) {
      static_cast<LoadFileDialogModel&>(d).format = format;
      return true;
    });
  RecentFileIn io(file.string(), s, buffer, blankIsOnes, 8);
  return io.Load(true);
}

inline bool save(const fs::path& file, FileSettings& s, TBuffer& buffer) {
  RecentFileIn io(file.string(), s, buffer, true, 8);
  return io.Save(true);
}

}  // namespace fileiotest
