// The option, parameter and statistic dialogs without windows: what each
// shows, what it refuses and with which message, and what OK and Cancel
// leave in the block, the parameter table and the statistics.
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "engine/OptionDescriptions.h"
#include "engine/OptionSheet.h"
#include "engine/ParameterSheet.h"
#include "engine/StatisticDialog.h"
#include "engine/SystemState.h"
#include "tests/support/ScriptedUi.h"

namespace {

using Block = std::array<std::uint8_t, optblock::kSize>;
using testsupport::ScriptedUi;

// The memory description's shape with limits for a device of 8000h words.
OptionDescription memoryFor(std::uint32_t words, std::uint32_t buffer) {
  OptionDescription d = MemoryOptionDescription();
  SetAddressLimits(d, words - 1, buffer, 0x40000000);
  return d;
}

Block flashBlock() {
  Block b{};
  optblock::SetWord(b, optblock::kRadioMask, 0x0D);  // verify, mass production, insertion timer
  optblock::SetWord(b, optblock::kNumberMask, 0x5F);
  optblock::SetWord(b, optblock::kCheckMasks + 0, 0x3);
  optblock::SetWord(b, optblock::kCheckMasks + 4, 0x0F);
  optblock::SetWord(b, optblock::kCheckMasks + 8, 0x5);
  optblock::SetCheckValue(b, 1, 0x0F);
  optblock::SetNumberValue(b, 1, 0x7FFF);
  optblock::SetNumberValue(b, 3, 0x7FFF);
  optblock::SetNumberValue(b, 4, 0x8000);
  optblock::SetNumberValue(b, 5, 77);  // "Fun. Loop": not shown, must stay
  optblock::SetNumberValue(b, 6, 5);
  return b;
}

TEST(OptionSheet, ShowsWhatTheMasksSayInTheirOrder) {
  const Block b = flashBlock();
  OptionPageModel page(memoryFor(0x8000, 0x8000), b);
  EXPECT_EQ(page.ShownNumbers(), (std::vector<int>{0, 1, 2, 3, 4, 6}));
  EXPECT_EQ(page.ShownCheckGroups(), (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(page.ShownItems(2), (std::vector<int>{0, 2}));
  EXPECT_EQ(page.ShownRadioGroups(), (std::vector<int>{0, 2, 3}));
  EXPECT_EQ(page.NumberText(1), "7FFF");  // hexadecimal, upper case, no prefix
  EXPECT_EQ(page.NumberText(6), "5");     // decimal
  EXPECT_EQ(page.NumberControl(1), 101);

  // No number mask: no "Number Settings"; no check masks: only the radio groups.
  Block radiosOnly{};
  optblock::SetWord(radiosOnly, optblock::kRadioMask, 0x1);
  OptionPageModel bare(memoryFor(0x8000, 0x8000), radiosOnly);
  EXPECT_TRUE(bare.ShownNumbers().empty());
  EXPECT_TRUE(bare.ShownCheckGroups().empty());
  EXPECT_EQ(bare.ShownRadioGroups(), std::vector<int>{0});
}

struct Refusal {
  const char* name;
  int field;
  const char* text;
  const char* message;
};

class OptionRefusal : public ::testing::TestWithParam<Refusal> {};

TEST_P(OptionRefusal, KeepsTheSheetOpenWithItsMessage) {
  ScriptedUi ui;
  Block b = flashBlock();
  const Block before = b;
  const Refusal r = GetParam();
  bool second = false;
  ui.onDialog([&](platform::ModalDialog& d) {
    static_cast<OptionSheetModel&>(d).Page(0).NumberText(r.field) = r.text;
    return true;
  });
  ui.onDialog([&](platform::ModalDialog& d) {
    second = true;
    EXPECT_EQ(static_cast<OptionSheetModel&>(d).Page(0).Focus(), 100 + r.field);
    return false;  // Cancel
  });
  EXPECT_FALSE(ShowOptionSheet(memoryFor(0x8000, 0x8000), b, "Device Operation Option"));
  EXPECT_TRUE(second);
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_EQ(ui.boxes[0].text, r.message);
  EXPECT_EQ(b, before);  // Cancel writes nothing
}

INSTANTIATE_TEST_SUITE_P(
    Fields, OptionRefusal,
    ::testing::Values(Refusal{"EndAddressBeyondTheDevice", 1, "20000", "Value must be in the range 0h(0) to 7FFFh(32767)."},
                      Refusal{"TrailingCharacters", 0, "12G", "Invalid characters found: "},
                      Refusal{"BufferBelowTheDevicesBuffer", 4, "7FFF",
                              "Value must be in the range 8000h(32768) to 40000000h(1073741824)."},
                      Refusal{"InsertionTimerZero", 6, "0", "Value must be in the range 1h(1) to 3E7h(999)."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(OptionSheet, OkWritesEveryShownValueAndHiddenOnesStay) {
  ScriptedUi ui;
  Block b = flashBlock();
  ui.onDialog([](platform::ModalDialog& d) {
    OptionPageModel& p = static_cast<OptionSheetModel&>(d).Page(0);
    p.NumberText(0) = " 100 ";
    p.NumberText(1) = "1ff";
    p.SetChecked(1, 1, false);  // "Blank Check" of "Program Option"
    p.Select(0, 2);             // verify "Once"
    return true;
  });
  ASSERT_TRUE(ShowOptionSheet(memoryFor(0x8000, 0x8000), b, "Device Operation Option"));
  EXPECT_EQ(ui.dialogs, std::vector<std::string>{"Device Operation Option"});
  EXPECT_EQ(optblock::NumberValue(b, 0), 0x100u);
  EXPECT_EQ(optblock::NumberValue(b, 1), 0x1FFu);
  EXPECT_EQ(optblock::CheckValue(b, 1), 0x0Du);
  EXPECT_EQ(optblock::RadioValue(b, 0), 2);
  EXPECT_EQ(optblock::NumberValue(b, 5), 77u);
  EXPECT_EQ(optblock::NumberMask(b), 0x5Fu);  // masks are never changed
}

TEST(OptionSheet, SetByNameFindsShownControlsOnly) {
  OptionSheetModel sheet("Device Operation Option");
  sheet.Pages().emplace_back(memoryFor(0x8000, 0x8000), flashBlock());
  std::string error;
  EXPECT_TRUE(sheet.SetByName("end address", "7FF", error));
  EXPECT_TRUE(sheet.SetByName("Program Option/Blank Check", "off", error));
  EXPECT_TRUE(sheet.SetByName("Verify Option", "Once", error));
  EXPECT_FALSE(sheet.SetByName("Fun. Loop", "3", error));  // not shown for this device
  EXPECT_FALSE(sheet.SetByName("Verify Option", "Thrice", error));
  EXPECT_NE(error.find("Thrice"), std::string::npos);
  EXPECT_TRUE(sheet.accept());
  EXPECT_EQ(optblock::NumberValue(sheet.Page(0).Block(), 1), 0x7FFu);
  EXPECT_FALSE(sheet.Page(0).Checked(1, 1));
  EXPECT_EQ(sheet.Page(0).Selected(0), 2);
}

// "Insertion Timer" labels a number field (seconds) and a radio group (auto
// start): a number goes to the field, an item name to the radio group.
TEST(OptionSheet, SetByNameTellsTheInsertionTimersApart) {
  struct Case {
    const char* value;
    const char* seconds;
    int autoStart;
  };
  for (const Case& c : {Case{"12", "12", 0}, Case{"Enable", "5", 1}, Case{"disable", "5", 0}}) {
    OptionSheetModel sheet("Device Operation Option");
    sheet.Pages().emplace_back(memoryFor(0x8000, 0x8000), flashBlock());
    std::string error;
    EXPECT_TRUE(sheet.SetByName("Insertion Timer", c.value, error)) << c.value << ": " << error;
    EXPECT_TRUE(sheet.accept()) << c.value;
    EXPECT_EQ(sheet.Page(0).NumberText(6), c.seconds) << c.value;
    EXPECT_EQ(sheet.Page(0).Selected(3), c.autoStart) << c.value;
  }
  OptionSheetModel sheet("Device Operation Option");
  sheet.Pages().emplace_back(memoryFor(0x8000, 0x8000), flashBlock());
  std::string error;
  EXPECT_FALSE(sheet.SetByName("Insertion Timer", "Sometimes", error));
  EXPECT_NE(error.find("Sometimes"), std::string::npos) << error;
}

// 4 number fields, 3 check groups with items, 5 radio groups.
OptionDescription twelveItems(Block& b) {
  OptionDescription d;
  for (int k = 0; k < 6; ++k) d.numbers.push_back({"N" + std::to_string(k), 16, 0xFFFF, 0, false});
  for (int j = 0; j < 4; ++j) d.checks.push_back({"C" + std::to_string(j), {"a", "b", "c"}});
  for (int j = 0; j < 5; ++j) d.radios.push_back({"R" + std::to_string(j), {"x", "y"}});
  optblock::SetWord(b, optblock::kNumberMask, 0b101101);      // fields 0, 2, 3, 5
  optblock::SetWord(b, optblock::kCheckMasks + 0, 0x1);
  optblock::SetWord(b, optblock::kCheckMasks + 8, 0x6);       // group 1 has no items
  optblock::SetWord(b, optblock::kCheckMasks + 12, 0x4);
  optblock::SetWord(b, optblock::kRadioMask, 0x1F);
  for (int k = 0; k < 6; ++k) optblock::SetNumberValue(b, k, 0x10 + static_cast<std::uint32_t>(k));
  for (int j = 0; j < 5; ++j) optblock::SetRadioValue(b, j, static_cast<std::uint16_t>(j % 2));
  return d;
}

TEST(ConfigurationSheet, PagesTakeTheShownItemsInOneSequence) {
  Block b{};
  const OptionDescription d = twelveItems(b);
  const std::uint16_t list[] = {3, 0, 5, 9, 12};
  const auto pages = SplitPages(list, d, b);
  ASSERT_TRUE(pages);
  ASSERT_EQ(pages->size(), 3u);
  EXPECT_EQ((*pages)[0].numbers, (std::vector<int>{0, 2, 3, 5}));
  EXPECT_EQ((*pages)[0].checks, std::vector<int>{0});
  EXPECT_EQ((*pages)[1].checks, (std::vector<int>{2, 3}));
  EXPECT_EQ((*pages)[1].radios, (std::vector<int>{0, 1}));
  EXPECT_EQ((*pages)[2].radios, (std::vector<int>{2, 3, 4}));
  EXPECT_EQ((*pages)[2].firstRadio, 2);

  // Each page has its own dense block.
  const OptionPageModel second = MakeSplitPage((*pages)[1], d, b, 1);
  EXPECT_EQ(second.Caption(), "Page 2");
  EXPECT_EQ(second.ShownCheckGroups(), (std::vector<int>{0, 1}));
  EXPECT_EQ(second.ShownRadioGroups(), (std::vector<int>{0, 1}));
  EXPECT_EQ(second.Selected(1), 1);
  EXPECT_EQ(second.NumberControl(0), 101);

  // Malformed lists are refused, not read past their end.
  for (auto bad : {std::vector<std::uint16_t>{0, 0}, std::vector<std::uint16_t>{11}, std::vector<std::uint16_t>{2, 0, 5},
                   std::vector<std::uint16_t>{2, 5, 3, 9}, std::vector<std::uint16_t>{1, 0, 13}})
    EXPECT_FALSE(SplitPages(bad, d, b));
}

TEST(ConfigurationSheet, OkWritesBackWhereTheValuesCameFrom) {
  ScriptedUi ui;
  Block b{};
  const OptionDescription d = twelveItems(b);
  const Block before = b;
  const std::uint16_t list[] = {3, 0, 5, 9, 12};
  ui.onDialog([](platform::ModalDialog& dialog) {
    auto& sheet = static_cast<OptionSheetModel&>(dialog);
    EXPECT_EQ(sheet.Pages().size(), 3u);
    sheet.Page(0).NumberText(3) = "ABC";  // the page's fourth field: block field 5
    sheet.Page(1).SetChecked(1, 2, true);  // block check group 3, item 2
    sheet.Page(2).Select(2, 1);            // block radio group 4
    return true;
  });
  ASSERT_TRUE(ShowConfigurationSheet(list, d, b));
  EXPECT_EQ(ui.dialogs, std::vector<std::string>{"Configuration"});
  EXPECT_EQ(optblock::NumberValue(b, 5), 0xABCu);
  EXPECT_EQ(optblock::NumberValue(b, 1), 0x11u);  // not shown: untouched
  EXPECT_EQ(optblock::CheckValue(b, 3), 0x4u);
  EXPECT_EQ(optblock::RadioValue(b, 4), 1);
  EXPECT_EQ(optblock::RadioMask(b), optblock::RadioMask(before));
  EXPECT_EQ(std::memcmp(b.data(), before.data(), optblock::kCheckValues), 0);  // masks as they were

  ui.onDialog([](platform::ModalDialog& dialog) {
    static_cast<OptionSheetModel&>(dialog).Page(0).NumberText(0) = "1";
    return false;
  });
  const Block afterOk = b;
  EXPECT_FALSE(ShowConfigurationSheet(list, d, b));
  EXPECT_EQ(b, afterOk);
}

// ---------------------------------------------------------------------------

std::vector<ParameterEntry> entries() {
  return {
      {0, 2, 1, 500, 0, 0, 500},    // VCC constant
      {1, 0, 0, 1250, 0, 0, 0},     // guard 0: not shown
      {2, 0, 1, 625, 0, 0, 0},      // VCCP, low table
      {3, 0, 1, 1275, 0, 2, 0},     // VPP, high table
      {4, 1, 1, 25, 1, 0, 0},       // 2.5 ms
      {5, 1, 1, 200, 0, 0, 0},      // 200 us
      {6, 1, 1, 80, 2, 0, 0},       // 8 s
  };
}
const std::vector<std::string> kNames = {"VCC", "VPPL", "VCCP", "VPP", "TPW", "TSET", "TERASE"};

TEST(ParameterSheet, ShowsGuardedEntriesBySectionInTheirUnits) {
  ParameterSheetModel sheet(entries(), kNames);
  ASSERT_EQ(sheet.Fields().size(), 6u);
  const auto volts = sheet.Section(0);
  ASSERT_EQ(volts.size(), 2u);
  EXPECT_EQ(volts[0]->label, "&1.VCCP");
  EXPECT_EQ(volts[0]->text, "6.25V");
  EXPECT_EQ(volts[1]->label, "&2.VPP");
  const auto times = sheet.Section(1);
  EXPECT_EQ(times[0]->text, "2.5ms");
  EXPECT_EQ(times[1]->text, "200us");
  EXPECT_EQ(times[2]->text, "8s");
  EXPECT_EQ(sheet.Section(2)[0]->label, "&1.VCC");
  EXPECT_EQ(ParameterSheetModel::Control(volts[1]->entry), 103);
  EXPECT_EQ(ParameterSheetModel::FormatVoltage(500), "5.V");
  EXPECT_EQ(ParameterSheetModel::SectionTitle(1), "Timmings");

  // Labels run 1 … 9, then a, b …
  std::vector<ParameterEntry> many;
  for (int i = 0; i < 11; ++i) many.push_back({i, 2, 1, 1, 0, 0, 0});
  ParameterSheetModel big(many, {});
  EXPECT_EQ(big.Fields()[9].label, "&a.P9");
  EXPECT_EQ(big.Fields()[10].label, "&b.P10");
}

struct Reading {
  const char* name;
  int kind;  // 0 voltage (low table), 3 voltage (high table), 1 ms time, 2 constant
  const char* text;
  long stored;  // -1: refused
  const char* message;
};

class ParameterReading : public ::testing::TestWithParam<Reading> {};

TEST_P(ParameterReading, StoresOrRefuses) {
  ScriptedUi ui;
  const Reading r = GetParam();
  std::uint32_t v = 0;
  bool ok = false;
  switch (r.kind) {
    case 0: ok = ParameterSheetModel::ReadVoltage(r.text, false, v); break;
    case 3: ok = ParameterSheetModel::ReadVoltage(r.text, true, v); break;
    case 1: ok = ParameterSheetModel::ReadTime(r.text, 1, v); break;
    default: ok = ParameterSheetModel::ReadConstant(r.text, v); break;
  }
  EXPECT_EQ(ok, r.stored >= 0);
  if (r.stored >= 0) {
    EXPECT_EQ(v, static_cast<std::uint32_t>(r.stored));
    EXPECT_TRUE(ui.boxes.empty());
  } else {
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].text, r.message);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ParameterReading,
    ::testing::Values(Reading{"BareVoltage", 0, "5", -1, "Invalid characters found: "},
                      Reading{"Volts", 0, "5V", 500, ""}, Reading{"VoltsWithPoint", 0, "5.V", 500, ""},
                      Reading{"LowerCaseVolts", 0, "4.75v", 475, ""},
                      Reading{"AboveLowTable", 0, "12.6V", -1, "Value must be in the range 0.00 to 12.50."},
                      Reading{"HighTable", 3, "12.6V", 1260, ""},
                      Reading{"AboveHighTable", 3, "24.51V", -1, "Value must be in the range 0.00 to 24.50."},
                      Reading{"Milliseconds", 1, "2.5ms", 25, ""},
                      Reading{"SecondsInAMillisecondField", 1, "2.5 s", -1, "Invalid characters found: "},
                      Reading{"TooLong", 1, "1000ms", -1, "Value must be in the range  0.0 to 999.9."},
                      Reading{"Constant", 2, "9999", 9999, ""},
                      Reading{"ConstantTooBig", 2, "10000", -1, "Value must be in the range 0 to 9999."},
                      Reading{"ConstantWithText", 2, "12x", -1, "Invalid characters found: "}),
    [](const auto& info) { return std::string(info.param.name); });

// A runtime that keeps the entries and records what the sheet wrote.
class TableRuntime : public TFamilyRuntime {
 public:
  std::vector<ParameterEntry> table = entries();
  bool IsBound(std::string_view) const override { return false; }
  bool CallFunction(std::string_view, int, std::optional<std::uint8_t>*) override { return false; }
  bool ModuleControl(std::uint8_t, std::uint8_t) override { return true; }
  bool WriteModuleVariable(std::uint16_t, std::uint8_t) override { return true; }
  bool ReadPowerStatus(std::array<std::uint8_t, 8>&) override { return true; }
  std::string ErrorText() const override { return {}; }
  void ClearError() override {}
  std::vector<ParameterEntry> ParameterEntries() const override { return table; }
  bool SetParameterStored(int index, std::uint32_t stored) override {
    table.at(static_cast<std::size_t>(index)).stored = stored;
    return true;
  }
  std::vector<std::string> VariableNames() const override { return kNames; }
};

TEST(ParameterSheet, OkWritesTheTableCancelLeavesIt) {
  ScriptedUi ui;
  TableRuntime rt;
  ui.onDialog([](platform::ModalDialog& d) {
    auto& sheet = static_cast<ParameterSheetModel&>(d);
    sheet.Find("vpp")->text = "12.5V";
    sheet.Find("TPW")->text = "3ms";
    return true;
  });
  ASSERT_TRUE(ShowParameterSheet(rt));
  EXPECT_EQ(rt.table[3].stored, 1250u);
  EXPECT_EQ(rt.table[4].stored, 30u);
  EXPECT_EQ(rt.table[2].stored, 625u);

  ui.onDialog([](platform::ModalDialog& d) {
    static_cast<ParameterSheetModel&>(d).Find("VPP")->text = "13V";
    return false;
  });
  EXPECT_FALSE(ShowParameterSheet(rt));
  EXPECT_EQ(rt.table[3].stored, 1250u);
}

// ---------------------------------------------------------------------------

class StatisticDialog : public ::testing::Test {
 protected:
  void SetUp() override { ResetSystemState(); }
  void TearDown() override { ResetSystemState(); }
  ScriptedUi ui;
};

TEST_F(StatisticDialog, ResetSpinAndOk) {
  g_Statistics.CurrentCount = 120;
  g_Statistics.CurrentFailure = 4;
  g_Statistics.StatisticAlarm = 1;
  ui.onDialog([](platform::ModalDialog& d) {
    auto& s = static_cast<StatisticDialogModel&>(d);
    EXPECT_TRUE(s.alarm);
    s.Reset();
    s.Text(StatisticDialogModel::kTargetCount) = "16959";
    s.Spin(StatisticDialogModel::kTargetCount, 1);  // the spin stops at 16959
    EXPECT_EQ(s.Text(StatisticDialogModel::kTargetCount), "16959");
    s.Text(StatisticDialogModel::kMaxFailure) = "500000";  // typed values reach further
    s.alarm = false;
    return true;
  });
  ASSERT_TRUE(ShowStatisticDialog());
  EXPECT_EQ(g_Statistics.CurrentCount, 0);
  EXPECT_EQ(g_Statistics.CurrentFailure, 0);
  EXPECT_EQ(g_Statistics.TargetCount, 16959);
  EXPECT_EQ(g_Statistics.MaxFailure, 500000);
  EXPECT_EQ(g_Statistics.StatisticAlarm, 0);
}

TEST_F(StatisticDialog, RefusedValuesKeepItOpenAndCancelChangesNothing) {
  g_Statistics.TargetCount = 10;
  ui.onDialog([](platform::ModalDialog& d) {
    static_cast<StatisticDialogModel&>(d).Text(StatisticDialogModel::kTargetCount) = "500001";
    return true;
  });
  ui.onDialog([](platform::ModalDialog& d) {
    auto& s = static_cast<StatisticDialogModel&>(d);
    EXPECT_EQ(s.Focus(), StatisticDialogModel::kTargetCount);
    s.Text(StatisticDialogModel::kTargetCount) = "12 pcs";
    return true;
  });
  ui.onDialog([](platform::ModalDialog&) { return false; });
  EXPECT_FALSE(ShowStatisticDialog());
  ASSERT_EQ(ui.boxes.size(), 2u);
  EXPECT_EQ(ui.boxes[0].text, "Value must be in the range 0 to 500000.");
  EXPECT_EQ(ui.boxes[1].text, "Invalid characters found: ");
  EXPECT_EQ(g_Statistics.TargetCount, 10);
}

}  // namespace
