#pragma once
// The console front end's Ui: message boxes and log lines on the terminal.
#include <string>

#include "platform/Ui.h"

namespace vx8cli {

class ConsoleUi : public platform::Ui {
 public:
  // Error and warning boxes and log lines of levels 3 and 5 go to stderr,
  // always; information boxes to stdout unless quiet; the other log lines
  // to stdout when verbose.
  explicit ConsoleUi(bool verbose) : verbose_(verbose) {}

  platform::MsgResult messageBox(platform::MsgIcon icon, platform::MsgButtons buttons, std::string_view text) override;
  void logLine(int level, std::string_view text) override;
  void pump() override {}

  // The answer to questions (OK/Yes when true, Cancel/No otherwise).
  bool answerYes = true;
  bool quiet = false;

 protected:
  bool verbose_;
  std::string lastBox_;
};

}  // namespace vx8cli
