#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <string>

#include "platform/Format.h"
#include "platform/Messages.h"
#include "tests/support/ScriptedUi.h"

using platform::MsgButtons;
using platform::MsgIcon;
using platform::MsgResult;

TEST(Format, CutsAt255Characters) {
  const std::string long300(300, 'x');
  EXPECT_EQ(platform::formatMessage("%s", long300.c_str()).size(), 255u);
  EXPECT_EQ(platform::formatMessage("Module %d Device Data %04Xh", 3, 0xBEEF), "Module 3 Device Data BEEFh");
}

TEST(MessageStyle, DecodesIconAndButtons) {
  struct Row {
    int style;
    MsgIcon icon;
    MsgButtons buttons;
  };
  const Row rows[] = {
      {0x0C03, MsgIcon::Question, MsgButtons::OkCancel},
      {0x0402, MsgIcon::Information, MsgButtons::Ok},
      {0x0301, MsgIcon::Exclamation, MsgButtons::YesNo},
      {0x0B00, MsgIcon::Stop, MsgButtons::YesNoCancel},
      {0x7003, MsgIcon::Question, MsgButtons::AbortRetryIgnore},
      {0x0007, MsgIcon::Question, MsgButtons::Ok},
  };
  for (const Row& r : rows) {
    const platform::MessageStyle s = platform::decodeStyle(r.style);
    EXPECT_EQ(s.icon, r.icon) << std::hex << r.style;
    EXPECT_EQ(s.buttons, r.buttons) << std::hex << r.style;
  }
}

TEST(Messages, ReachTheInstalledUi) {
  testsupport::ScriptedUi ui;
  LogMessage(5, "%s error on Module %s", "Program", "3");
  ShowError("Cannot not open file : %s !", "x.rez");
  ShowWarning("w");
  ShowInfo("i");
  ui.answer(MsgResult::Cancel);
  EXPECT_FALSE(AskOkCancel("Vextor-8GX not found, do you want to retry ?"));
  ui.answer(MsgResult::No);
  EXPECT_EQ(ShowMessage(0x0301, "q"), MsgResult::No);

  ASSERT_EQ(ui.lines.size(), 1u);
  EXPECT_EQ(ui.lines[0].level, 5);
  EXPECT_EQ(ui.lines[0].text, "Program error on Module 3");
  ASSERT_EQ(ui.boxes.size(), 5u);
  EXPECT_EQ(ui.boxes[0].icon, MsgIcon::Stop);
  EXPECT_EQ(ui.boxes[0].text, "Cannot not open file : x.rez !");
  EXPECT_EQ(ui.boxes[1].icon, MsgIcon::Exclamation);
  EXPECT_EQ(ui.boxes[2].icon, MsgIcon::Information);
  EXPECT_EQ(ui.boxes[3].buttons, MsgButtons::OkCancel);
  EXPECT_EQ(ui.boxes[4].buttons, MsgButtons::YesNo);
}

TEST(Messages, WithoutUiLogIsDroppedAndQuestionsTakeFirstButton) {
  ASSERT_EQ(platform::currentUi(), nullptr);
  LogMessage(1, "nobody listens");
  EXPECT_TRUE(AskOkCancel("?"));
}

namespace {
void askWithoutAnswer() {
  testsupport::ScriptedUi ui;
  AskOkCancel("Overwrite ?");
}
}  // namespace

TEST(ScriptedUi, UnansweredQuestionFailsTheTest) {
  EXPECT_NONFATAL_FAILURE(askWithoutAnswer(), "no answer queued: \"Overwrite ?\"");
}
