// The insertion dialog's logic: what each code shows, which labels are
// redrawn, and the keys.
#include <gtest/gtest.h>

#include "platform/InsertionDialog.h"

namespace {

using platform::InsertionDialog;
using platform::InsertionRgb;

struct LookCase {
  const char* name;
  std::uint8_t code, result;
  const char* label;
  bool keepsColour;
  InsertionRgb text, pins;
};

class InsertionLooks : public ::testing::TestWithParam<LookCase> {};

TEST_P(InsertionLooks, CodeGivesLabelAndColours) {
  const LookCase& c = GetParam();
  const platform::InsertionLook look = InsertionDialog::Look(c.code, c.result);
  EXPECT_EQ(look.label, c.label);
  EXPECT_EQ(look.keepTextColour, c.keepsColour);
  if (!c.keepsColour) {
    EXPECT_EQ(look.text, c.text);
  }
  EXPECT_EQ(look.pins, c.pins);
}

INSTANTIATE_TEST_SUITE_P(
    Codes, InsertionLooks,
    ::testing::Values(LookCase{"Disabled", 5, 0, "Disabled", true, {}, {127, 127, 127}},
                      LookCase{"Ready", 6, 0, "Ready", false, {0, 255, 0}, {0, 255, 0}},
                      LookCase{"PoorPin", 7, 0, "Poor Pin", false, {255, 128, 128}, {255, 128, 128}},
                      LookCase{"InsertPlease", 8, 0, "Insert Pls", false, {255, 255, 128}, {255, 255, 128}},
                      LookCase{"Standby", 9, 0, "Standby", true, {}, {127, 127, 127}},
                      LookCase{"PickUpAfterPass", 10, 1, "PickUp Pls", false, {0, 128, 0}, {0, 128, 0}},
                      LookCase{"PickUpAfterFail", 10, 2, "PickUp Pls", false, {255, 0, 0}, {255, 0, 0}},
                      LookCase{"PickUpOtherwise", 10, 3, "PickUp Pls", false, {255, 255, 255}, {255, 255, 255}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(InsertionDialog, RedrawsEveryLabelFirstThenOnlyChangedOnes) {
  InsertionDialog d("T", false, 5, 28);
  EXPECT_EQ(d.takeChangedLabels(), 0xFF);
  EXPECT_EQ(d.takeChangedLabels(), 0x00);
  d.codes[3] = 6;
  d.codes[7] = 10;
  EXPECT_EQ(d.takeChangedLabels(), 0x88);
}

TEST(InsertionDialog, KeysPressTheButtons) {
  InsertionDialog d("T", false, 5, 28);
  d.keys({.c = true});
  EXPECT_TRUE(d.continuePressed());
  d.clearButtons();
  d.keys({.i = true});
  EXPECT_TRUE(d.ignorePressed());
  d.clearButtons();
  d.keys({.esc = true});
  EXPECT_TRUE(d.abortPressed());
}

TEST(InsertionDialog, TabMovesTheFocusOncePerPressAndEnterPressesIt) {
  InsertionDialog d("T", false, 5, 28);
  EXPECT_EQ(d.focus(), InsertionDialog::Button::Continue);
  d.keys({.tab = true});  // flag on: move
  EXPECT_EQ(d.focus(), InsertionDialog::Button::Ignore);
  d.keys({.tab = true});  // still held: flag off, no move
  EXPECT_EQ(d.focus(), InsertionDialog::Button::Ignore);
  d.keys({.tab = true});
  EXPECT_EQ(d.focus(), InsertionDialog::Button::Abort);
  d.keys({.enter = true});
  EXPECT_TRUE(d.abortPressed());
  EXPECT_FALSE(d.continuePressed());
}

}  // namespace
