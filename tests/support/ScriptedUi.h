#pragma once
#include <deque>
#include <string>
#include <vector>

#include "platform/Ui.h"

namespace testsupport {

// A Ui for tests: the test queues the operator's answers, every call is
// recorded. A box that offers a choice with no answer queued fails the
// test (and is answered with its first button); a box with only an OK
// button needs no answer.
class ScriptedUi : public platform::Ui {
 public:
  struct Box {
    platform::MsgIcon icon;
    platform::MsgButtons buttons;
    std::string text;
  };
  struct Line {
    int level;
    std::string text;
  };

  ScriptedUi();
  ~ScriptedUi() override;

  void answer(platform::MsgResult result) { answers_.push_back(result); }

  platform::MsgResult messageBox(platform::MsgIcon icon, platform::MsgButtons buttons, std::string_view text) override;
  void logLine(int level, std::string_view text) override;
  void pump() override { ++pumps; }

  std::vector<Box> boxes;
  std::vector<Line> lines;
  int pumps = 0;

  // The log lines' texts, for compact assertions.
  std::vector<std::string> lineTexts() const;
  bool logged(std::string_view text) const;

 private:
  std::deque<platform::MsgResult> answers_;
  platform::ScopedUi installed_;
};

}  // namespace testsupport
