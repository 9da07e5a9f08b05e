#pragma once
// What every fuzz target shares: a Ui that drops the log and answers every
// box with its first button, a driver that answers reads from the input and
// stops answering after a budget of exchanges, a virtual tick count, and a
// private scratch folder.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "driver/CDrvBase.h"
#include "platform/Clock.h"
#include "platform/Ui.h"

namespace fuzzsupport {

class QuietUi : public platform::Ui {
 public:
  platform::MsgResult messageBox(platform::MsgIcon, platform::MsgButtons buttons, std::string_view) override {
    switch (buttons) {
      case platform::MsgButtons::YesNo:
      case platform::MsgButtons::YesNoCancel: return platform::MsgResult::Yes;
      case platform::MsgButtons::AbortRetryIgnore: return platform::MsgResult::Abort;
      default: return platform::MsgResult::Ok;
    }
  }
  void logLine(int, std::string_view text) override { logged += text.size(); }
  void pump() override {}
  bool runDialog(platform::ModalDialog& dialog) override {
    if (fill) fill(dialog);
    return dialog.accept();
  }

  std::function<void(platform::ModalDialog&)> fill;
  std::size_t logged = 0;
};

// Exchanges answer bytes taken in turn from `answers` (0xFF once they run
// out); after `budget` exchanges every call fails, as a dropped link does.
class ScriptDriver : public CDrvBase {
 public:
  std::span<const std::uint8_t> answers;
  std::size_t next = 0;
  long budget = 20000;

  int WriteCmd(int) override { return spend(); }
  int WriteCmd1(int, int) override { return spend(); }
  int WriteCmd2(int, int, int) override { return spend(); }
  int WriteCmd3(int, int, int, int) override { return spend(); }
  int WriteData(int) override { return spend(); }
  int ReadData(std::uint8_t* out) override {
    if (!spend()) return 0;
    *out = answer();
    return 1;
  }
  int WriteBlock(const void*, int) override { return spend(); }
  int ReadBlock(void* buf, int len) override {
    if (!spend()) return 0;
    auto* p = static_cast<std::uint8_t*>(buf);
    for (int i = 0; i < len; ++i) p[i] = answer();
    return 1;
  }
  int ProgramBlocks(const void*, std::uint16_t, int* count, int* failed, std::uint8_t* failByte,
                    std::uint8_t) override {
    if (!spend()) return 0;
    *failed = answer() & 1;
    *failByte = answer();
    if (*failed && *count > 0) *count = answer() % *count;
    return 1;
  }
  int Flush() override { return spend(); }

 private:
  int spend() { return budget-- > 0 ? 1 : 0; }
  std::uint8_t answer() { return next < answers.size() ? answers[next++] : 0xFF; }
};

// A tick count that moves on by `stepMs` at each read, so watchdogs end
// runaway loops after a known number of polls (20 s / 50 ms: 400 polls).
inline std::uint32_t g_VirtualNow = 0;
inline std::uint32_t g_TickStep = 50;
inline std::uint32_t virtualTicks() { return g_VirtualNow += g_TickStep; }
inline void useVirtualTicks(std::uint32_t stepMs = 50) {
  g_TickStep = stepMs;
  platform::setTickSource(&virtualTicks);
}

// A scratch folder of this fuzzing process, removed at exit.
inline const std::filesystem::path& scratch() {
  static const std::filesystem::path dir = [] {
    std::filesystem::path d = std::filesystem::temp_directory_path() / ("vx8fuzz-" + std::to_string(::getpid()));
    std::filesystem::create_directories(d);
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(scratch(), ec);
    });
    return d;
  }();
  return dir;
}

inline std::filesystem::path writeScratch(const std::string& name, std::span<const std::uint8_t> bytes) {
  const std::filesystem::path p = scratch() / name;
  std::ofstream(p, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return p;
}

}  // namespace fuzzsupport
