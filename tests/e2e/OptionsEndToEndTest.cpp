// The operator's settings change what the operations do, through the whole
// stack on the virtual programmer: the options sheet's address range, its
// program steps and verify voltages, and a programming parameter whose new
// value reaches the modules' DAC.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <vector>

#include "engine/MainBuffer.h"
#include "engine/OptionSheet.h"
#include "engine/ParameterSheet.h"
#include "engine/SystemState.h"
#include "engine/TMemGroup.h"
#include "tests/support/ScriptedUi.h"
#include "tests/support/VirtualRig.h"

namespace {

std::string eightOf(const char* chip) {
  std::string s;
  for (int m = 0; m < 8; ++m) s += "module " + std::to_string(m) + " chip " + chip + "\n";
  return s;
}

// Sees the modules while a block loop runs (the progress dialog is pumped
// once per chunk), when the phase's voltages are on.
class WatchingUi : public testsupport::ScriptedUi {
 public:
  std::function<void()> watch;
  bool pumpProgress() override {
    if (watch) watch();
    return ScriptedUi::pumpProgress();
  }
};

class OptionsEndToEnd : public ::testing::Test {
 protected:
  void Start(const char* vendor, const char* device, const char* chip) {
    rig = std::make_unique<testsupport::VirtualRig>(eightOf(chip));
    ASSERT_TRUE(rig->connected()) << rig->error();
    ASSERT_TRUE(rig->SelectDevice(vendor, device));
    group = dynamic_cast<TMemGroup*>(g_CurrentGroup);
    ASSERT_NE(group, nullptr);
    image.resize(static_cast<std::size_t>(g_MainBuffer->Size()));
    for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 13 + 7);
    g_MainBuffer->CopyIn(std::span<const std::uint8_t>(image), 0);
  }
  // The operator sets these in "Device Operation Option".
  void Options(std::vector<std::pair<std::string, std::string>> settings) {
    ui.onDialog([settings](platform::ModalDialog& d) {
      auto& sheet = static_cast<OptionSheetModel&>(d);
      for (const auto& [name, value] : settings) {
        std::string error;
        EXPECT_TRUE(sheet.SetByName(name, value, error)) << error;
      }
      return true;
    });
    group->OperationOptions();
  }
  std::vector<std::uint8_t> Cells(int module, std::size_t from, std::size_t n) {
    auto c = rig->machine().module(module)->chip()->cells();
    return {c.begin() + static_cast<std::ptrdiff_t>(from), c.begin() + static_cast<std::ptrdiff_t>(from + n)};
  }
  std::vector<std::string> Phases() const {
    std::vector<std::string> out;
    for (const auto& l : ui.lines)
      if (l.level == 2 && l.text.ends_with("...")) out.push_back(l.text);
    return out;
  }
  std::string Log() const {
    std::string s;
    for (const auto& t : ui.lineTexts()) s += t + "\n";
    return s;
  }

  WatchingUi ui;
  std::unique_ptr<testsupport::VirtualRig> rig;
  TMemGroup* group = nullptr;
  std::vector<std::uint8_t> image;
};

TEST_F(OptionsEndToEnd, AnAddressRangeProgramsOnlyThatRange) {
  ASSERT_NO_FATAL_FAILURE(Start("ST", "M27C256B", "27C256"));
  Options({{"Start Address", "100"}, {"End Address", "2FF"}});
  ASSERT_EQ(group->Program(), 1) << Log();
  for (int m : {0, 7}) {
    EXPECT_EQ(Cells(m, 0, 0x100), std::vector<std::uint8_t>(0x100, 0xFF)) << m;
    EXPECT_EQ(Cells(m, 0x100, 0x200), std::vector<std::uint8_t>(image.begin() + 0x100, image.begin() + 0x300)) << m;
    EXPECT_EQ(Cells(m, 0x300, 0x100), std::vector<std::uint8_t>(0x100, 0xFF)) << m;
  }
}

TEST_F(OptionsEndToEnd, UntickingBlankCheckRemovesThatStep) {
  ASSERT_NO_FATAL_FAILURE(Start("ST", "M27C256B", "27C256"));
  Options({{"End Address", "FF"}});
  ASSERT_EQ(group->Program(), 1) << Log();
  const auto withBlank = Phases();
  EXPECT_NE(std::find(withBlank.begin(), withBlank.end(), "Blank Checking ....."), withBlank.end()) << Log();

  // The chips are programmed now: a blank check would fail them.
  ui.lines.clear();
  Options({{"Program Option/Blank Check", "off"}});
  ASSERT_EQ(group->Program(), 1) << Log();
  const auto without = Phases();
  EXPECT_EQ(std::find(without.begin(), without.end(), "Blank Checking ....."), without.end()) << Log();
  EXPECT_NE(std::find(without.begin(), without.end(), "Programming ....."), without.end()) << Log();
}

TEST_F(OptionsEndToEnd, TheVerifyVoltageChoiceSetsTheMargins) {
  ASSERT_NO_FATAL_FAILURE(Start("ST", "M27C256B", "27C256"));
  Options({{"End Address", "FF"}});
  ASSERT_EQ(group->Program(), 1) << Log();
  struct Case {
    const char* item;
    std::vector<std::string> passes;
  };
  for (const Case& c : {Case{"Twice VCC +/- 5%", {"Verifying at 4.75V", "Verifying at 5.25V"}},
                        Case{"Twice VCC +/- 10%", {"Verifying at 4.5V", "Verifying at 5.5V"}},
                        Case{"Once", {"Verifying at 5V"}}}) {
    Options({{"Verify Option", c.item}});
    ui.lines.clear();
    ASSERT_EQ(group->Verify(), 1) << Log();
    std::vector<std::string> passes;
    for (const auto& l : ui.lines)
      if (l.text.starts_with("Verifying at ")) passes.push_back(l.text);
    EXPECT_EQ(passes, c.passes) << c.item;
  }
}

TEST_F(OptionsEndToEnd, AChangedProgrammingVoltageReachesTheModulesDac) {
  ASSERT_NO_FATAL_FAILURE(Start("ST", "M27C256B", "27C256"));
  Options({{"End Address", "3F"}});
  // VPP sits on DAC channel 2 while "Programming ....." runs.
  std::set<int> codes;
  ui.watch = [&] {
    if (ui.progressTitles.empty() || ui.progressTitles.back() != "Programming") return;
    for (int m = 0; m < 8; ++m) codes.insert(rig->machine().module(m)->dacCode(2));
  };
  ASSERT_EQ(group->Program(), 1) << Log();
  EXPECT_EQ(codes, std::set<int>{222});  // the calibration's code for 12.75 V on channel 2

  ui.onDialog([](platform::ModalDialog& d) {
    auto& sheet = static_cast<ParameterSheetModel&>(d);
    ParameterSheetModel::Field* vpp = sheet.Find("VPP");
    EXPECT_NE(vpp, nullptr);
    if (!vpp) return false;
    EXPECT_EQ(vpp->text, "12.75V");
    vpp->text = "12.5V";
    return true;
  });
  group->ProgrammingParameters();
  EXPECT_EQ(ui.dialogs.back(), "Programming Parameters");
  Options({{"Program Option/Blank Check", "off"}});
  codes.clear();
  ASSERT_EQ(group->Program(), 1) << Log();
  EXPECT_EQ(codes, std::set<int>{219});  // and for 12.50 V
}

}  // namespace

// The sheet offers only what the device can do: a step without its family
// function is not shown (ticking it would only make Program fail), and the
// logic group, which has no function test, shows none of its settings.
struct ShownCase {
  const char* vendor;
  const char* device;
  const char* name;
  std::vector<std::string> shown;
  std::vector<std::string> absent;
};

class OptionsShown : public ::testing::TestWithParam<ShownCase> {};

TEST_P(OptionsShown, OnlyWhatTheDeviceCanDo) {
  testsupport::ScriptedUi ui;
  testsupport::VirtualRig rig(eightOf("27C256"));
  ASSERT_TRUE(rig.connected()) << rig.error();
  ASSERT_TRUE(rig.SelectDevice(GetParam().vendor, GetParam().device));
  std::set<std::string> names;
  ui.onDialog([&](platform::ModalDialog& d) {
    for (const OptionPageModel& page : static_cast<OptionSheetModel&>(d).Pages()) {
      const OptionDescription& desc = page.Description();
      for (int k : page.ShownNumbers()) names.insert(desc.numbers[static_cast<std::size_t>(k)].name);
      for (int j : page.ShownCheckGroups())
        for (int i : page.ShownItems(j))
          names.insert(desc.checks[static_cast<std::size_t>(j)].name + "/" +
                       desc.checks[static_cast<std::size_t>(j)].items[static_cast<std::size_t>(i)]);
      for (int j : page.ShownRadioGroups()) names.insert(desc.radios[static_cast<std::size_t>(j)].name);
    }
    return false;
  });
  g_CurrentGroup->OperationOptions();
  ASSERT_FALSE(names.empty());
  for (const std::string& n : GetParam().shown) EXPECT_TRUE(names.contains(n)) << n;
  for (const std::string& n : GetParam().absent) EXPECT_FALSE(names.contains(n)) << n;
}

INSTANTIATE_TEST_SUITE_P(
    Devices, OptionsShown,
    ::testing::Values(
        ShownCase{"SST", "SST39SF010A", "FlashWithErase",
                  {"Program Option/Auto Erase/OvrWr.", "Erase Option/Blank Check", "Start Erase", "End Erase"},
                  {}},
        ShownCase{"Intel", "87C51", "OtpWithoutErase",
                  {"Program Option/Blank Check", "Program Option/Verify Pass", "Start Address"},
                  {"Program Option/Auto Erase/OvrWr.", "Erase Option/Device ID Check", "Erase Option/Blank Check",
                   "Start Erase", "End Erase"}},
        ShownCase{"Lattice", "GAL16V8", "LogicWithoutFunctionTest",
                  {"Program Option/Verify", "Mass Production"},
                  {"FunTest Option", "FunTest Display", "Vector 'X's State", "Program Option/Function test",
                   "Program Option/FunTst aft.Secure"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The panel's VPP is the one the operator sets in "Programming Parameters".
// These families bind a count holding the default as "_VAR_VPP" (the VPP
// voltage's own variable holds the DAC code), so the panel kept showing the
// default whatever was set.
struct VppCase {
  const char* vendor;
  const char* device;
  const char* name;
};

class PanelVpp : public ::testing::TestWithParam<VppCase> {};

TEST_P(PanelVpp, FollowsTheProgrammingParameter) {
  testsupport::ScriptedUi ui;
  testsupport::VirtualRig rig(eightOf("27C256"));
  ASSERT_TRUE(rig.connected()) << rig.error();
  ASSERT_TRUE(rig.SelectDevice(GetParam().vendor, GetParam().device));
  ui.onDialog([](platform::ModalDialog& d) {
    ParameterSheetModel::Field* vpp = static_cast<ParameterSheetModel&>(d).Find("VPP");
    EXPECT_NE(vpp, nullptr);
    if (!vpp) return false;
    vpp->text = "12.5V";
    return true;
  });
  EXPECT_NE(g_CurrentGroup->PanelVoltages().second, 1250);
  g_CurrentGroup->ProgrammingParameters();
  EXPECT_EQ(g_CurrentGroup->PanelVoltages().second, 1250);
  EXPECT_EQ(g_CurrentGroup->PanelVoltages().first, 500);  // VCC as it was
}

INSTANTIATE_TEST_SUITE_P(Families, PanelVpp,
                         ::testing::Values(VppCase{"ST", "M27C256B", "Eprom"}, VppCase{"Atmel", "AT89C51", "FlashMcu"},
                                           VppCase{"Intel", "87C51", "OtpMcu"}),
                         [](const auto& info) { return std::string(info.param.name); });
