#pragma once
// The console front end: log lines go to stdout with their level, progress
// is one live line per phase on a terminal (redrawn in place, log lines
// written above it) and one plain line per phase otherwise, and message
// boxes are answered with their default button and reported.
#include <chrono>
#include <iosfwd>

#include "shell/ShellUi.h"

class ConsoleUi : public ShellUi {
 public:
  // `terminal`: the output is a terminal (progress rewrites one line).
  ConsoleUi(const std::filesystem::path& userFolder, std::ostream& out, bool terminal);

  platform::MsgResult messageBox(platform::MsgIcon icon, platform::MsgButtons buttons, std::string_view text) override;
  void pump() override {}

  static const char* LevelName(int level);

 protected:
  void onLogLine(int level, std::string_view text) override;
  bool onProgressOpened() override;
  void onProgressChanged() override;
  void onProgressClosing() override;

 private:
  // Takes the live line off the terminal before other output.
  void clearProgressLine();
  void drawProgressLine();
  double elapsedSeconds() const;

  std::ostream& m_Out;
  bool m_Terminal;
  bool m_ProgressLineOpen = false;
  std::chrono::steady_clock::time_point m_Opened;
};
