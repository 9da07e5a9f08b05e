#pragma once
// vx8lib's Ui: linking messages (illegal pins, code that does not compile)
// and log lines go to stderr; message boxes are answered OK.
#include <iostream>
#include <string_view>

#include "platform/Ui.h"

namespace vx8lib {

class StderrUi : public platform::Ui {
 public:
  platform::MsgResult messageBox(platform::MsgIcon, platform::MsgButtons, std::string_view text) override {
    std::cerr << "vx8lib: warning: " << text << '\n';
    return platform::MsgResult::Ok;
  }
  void logLine(int, std::string_view text) override { std::cerr << "vx8lib: " << text << '\n'; }
  void pump() override {}
};

}  // namespace vx8lib
