// The operator's settings change what the operations do, through the whole
// stack on the virtual programmer: the options sheet's address range, its
// program steps and verify voltages, and a programming parameter whose new
// value reaches the modules' DAC.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <vector>

#include "engine/MainBuffer.h"
#include "engine/ModuleScan.h"
#include "engine/ProductionLog.h"
#include "engine/OptionSheet.h"
#include "engine/ParameterSheet.h"
#include "engine/SystemState.h"
#include "engine/TMemGroup.h"
#include "tests/support/ScriptedUi.h"
#include "tests/support/TempDir.h"
#include "tests/support/VirtualTicks.h"
#include "tests/support/VirtualRig.h"

namespace {

// Eight sockets holding `chip`, but for `empty` (none: -1).
std::string eightOf(const char* chip, int empty = -1) {
  std::string s;
  for (int m = 0; m < 8; ++m)
    s += "module " + std::to_string(m) + (m == empty ? std::string(" empty") : std::string(" chip ") + chip) + "\n";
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
    ASSERT_NO_FATAL_FAILURE(StartAny(vendor, device, eightOf(chip)));
    ASSERT_NE(group, nullptr);
  }
  // Any group class: `group` stays null for a device that is no memory.
  void StartAny(const char* vendor, const char* device, const std::string& scenario) {
    rig = std::make_unique<testsupport::VirtualRig>(scenario);
    ASSERT_TRUE(rig->connected()) << rig->error();
    ASSERT_TRUE(rig->SelectDevice(vendor, device));
    ASSERT_NE(g_CurrentGroup, nullptr);
    group = dynamic_cast<TMemGroup*>(g_CurrentGroup);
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
    g_CurrentGroup->OperationOptions();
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

// "Buffer Size" is the main buffer's size and what a load takes: a file
// twice the device loads whole once the field says so.
TEST_F(OptionsEndToEnd, ALargerBufferSizeHoldsALargerFile) {
  ASSERT_NO_FATAL_FAILURE(Start("ST", "M27C256B", "27C256"));
  testsupport::TempDir dir;
  const std::filesystem::path file = dir / "twice.bin";
  std::vector<std::uint8_t> bytes(0x10000);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + (i >> 8));
  {
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  ASSERT_EQ(g_MainBuffer->Size(), 0x8000);
  Options({{"Buffer Size", "10000"}});
  EXPECT_EQ(g_MainBuffer->Size(), 0x10000);
  ASSERT_EQ(group->LoadFile(1, file.string()), 1) << Log();
  std::vector<std::uint8_t> held(bytes.size());
  EXPECT_EQ(g_MainBuffer->CopyOut(held.data(), 0, static_cast<int>(held.size())), 0x10000);
  EXPECT_EQ(held, bytes);
  // The checksum covers what the buffer now holds.
  std::uint32_t sum = 0;
  for (std::uint8_t b : bytes) sum += b;
  ASSERT_FALSE(ui.checksums.empty());
  EXPECT_EQ(ui.checksums.back(), sum);
}

// An option the device shows but its group does nothing with (the family
// lacks the function, or no step reads it) is refused by name and keeps its
// value; the same option where the group acts on it is taken.
struct AvailabilityCase {
  const char* name;
  const char* vendor;
  const char* device;
  const char* option;
  const char* value;
  bool available;
  int showRadio = -1;  // a radio group the library hides, shown for the case
};

class Availability : public OptionsEndToEnd, public ::testing::WithParamInterface<AvailabilityCase> {};

TEST_P(Availability, TheSheetTakesOnlyWhatTheGroupActsOn) {
  const AvailabilityCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(StartAny(c.vendor, c.device, ""));
  const std::span<std::uint8_t> record = g_CurrentGroup->Runtime().DeviceParams();
  if (c.showRadio >= 0) {
    const std::span<std::uint8_t> block = record.subspan(4, optblock::kSize);
    optblock::SetWord(block, optblock::kRadioMask, optblock::RadioMask(block) | 1u << c.showRadio);
  }
  const std::vector<std::uint8_t> before(record.begin(), record.end());
  std::string error;
  bool taken = false;
  ui.onDialog([&](platform::ModalDialog& d) {
    taken = static_cast<OptionSheetModel&>(d).SetByName(c.option, c.value, error);
    return true;
  });
  g_CurrentGroup->OperationOptions();
  EXPECT_EQ(taken, c.available) << error;
  if (c.available) {
    EXPECT_NE(std::vector<std::uint8_t>(record.begin(), record.end()), before);
  } else {
    EXPECT_EQ(error, std::string(c.option) + " is not available for this device");
    EXPECT_EQ(std::vector<std::uint8_t>(record.begin(), record.end()), before);
  }
}

INSTANTIATE_TEST_SUITE_P(
    ShownOptions, Availability,
    ::testing::Values(
        // No function test in the logic group.
        AvailabilityCase{"LogicVectorState", "Lattice", "GAL16V8", "Vector 'X's State", "High", false},
        AvailabilityCase{"LogicFunTestVoltages", "Lattice", "GAL16V8", "FunTest Option", "Once", false},
        AvailabilityCase{"LogicMassProduction", "Lattice", "GAL16V8", "Mass Production", "Concurrent Mode", true},
        // A family without protect and erase functions, and one with them.
        AvailabilityCase{"NoProtectFunction", "Atmel", "AT28C256-ID", "Program Option/MemProt/ProgConfig.", "on", false},
        AvailabilityCase{"NoEraseFunction", "Atmel", "AT28C256-ID", "Program Option/Auto Erase/OvrWr.", "on", false},
        AvailabilityCase{"NoEraseRange", "Intel", "87C51", "End Erase", "7FF", false},
        AvailabilityCase{"ProtectFunction", "Atmel", "AT28C256", "Program Option/MemProt/ProgConfig.", "on", true},
        AvailabilityCase{"EraseFunction", "Atmel", "AT28C256", "Program Option/Auto Erase/OvrWr.", "on", true},
        // Radio groups the library hides, shown as another library might:
        // verify voltages where nothing is verified, the encryption array
        // outside its group.
        AvailabilityCase{"TestLoopVerifyVoltages", "AMD", "Am29F010B Test", "Verify Option", "Once", false, 0},
        AvailabilityCase{"MemoryEncryptOption", "ST", "M27C256B", "Encrypt Option", "Enable", false, 1},
        AvailabilityCase{"EncryptionArrayGroup", "Intel", "87C51", "Encrypt Option", "Programmed", true, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// A project keeps the count the file settings load: the memory groups'
// "Buffer Size", and for a logic device its data size (its block holds no
// buffer size at that position).
TEST_F(OptionsEndToEnd, AProjectKeepsTheCountOfItsDevicesFileSettings) {
  struct Case {
    const char* vendor;
    const char* device;
    const char* chip;
    std::uint32_t count;
  };
  for (const Case& c : {Case{"ST", "M27C256B", "27C256", 0x8000}, Case{"Lattice", "GAL16V8", "GAL16V8", 2194}}) {
    ASSERT_NO_FATAL_FAILURE(StartAny(c.vendor, c.device, eightOf(c.chip)));
    ProjectSettings saved;
    g_CurrentGroup->GetProjectSettings(saved);
    EXPECT_EQ(saved.settings.count, c.count) << c.device;
    EXPECT_EQ(g_CurrentGroup->Settings().count, c.count) << c.device;
  }
}

// "Insertion Timer" and "Insertion Test", set on the sheet of each option
// description, reach the insertion dialog that an empty socket opens.
struct InsertionCase {
  const char* name;
  const char* vendor;
  const char* device;
  const char* chip;
};

class InsertionTimer : public OptionsEndToEnd, public ::testing::WithParamInterface<InsertionCase> {};

TEST_P(InsertionTimer, TheSecondsSetOnTheSheetReachTheInsertionDialog) {
  const InsertionCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(StartAny(c.vendor, c.device, eightOf(c.chip, 3)));
  Options({{"General Option/Insertion Test", "on"}, {"Insertion Timer", "17"}});
  std::vector<int> seconds;
  std::vector<std::string> texts;
  ui.onInsertionPoll = [&](platform::InsertionDialog& d) {
    seconds.push_back(d.seconds());
    texts.push_back(d.timerText);
    d.press(platform::InsertionDialog::Button::Abort);
  };
  g_CurrentGroup->BlankCheck();
  ASSERT_EQ(ui.insertionTitles, std::vector<std::string>{"Insertion Test Report"}) << Log();
  EXPECT_EQ(seconds, std::vector<int>{17});
  EXPECT_EQ(texts, std::vector<std::string>{"17"});
}

// The "Insertion Timer" radio group: with Enable the dialog goes on by
// itself with the loaded sockets once the seconds have passed with nothing
// changing; with Disable it waits for the operator however long it takes.
TEST_F(OptionsEndToEnd, AutoStartGoesOnAfterTheInsertionTimeOnlyWhenEnabled) {
  struct Case {
    const char* autoStart;
    bool goesOn;
  };
  for (const Case& c : {Case{"Enable", true}, Case{"Disable", false}}) {
    ASSERT_NO_FATAL_FAILURE(StartAny("ST", "M27C256B", eightOf("27C256", 3)));
    Options({{"General Option/Insertion Test", "on"}, {"Insertion Timer", "3"}, {"Insertion Timer", c.autoStart}});
    testsupport::VirtualTicks clock(0);  // time moves only between polls
    int polls = 0;
    ui.onInsertionPoll = [&](platform::InsertionDialog& d) {
      testsupport::VirtualTicks::advance(250);
      if (++polls == 100) d.press(platform::InsertionDialog::Button::Abort);  // 25 s
    };
    ui.lines.clear();
    const int result = g_CurrentGroup->BlankCheck();
    EXPECT_EQ(polls < 100, c.goesOn) << c.autoStart << ": " << polls << " polls";
    if (c.goesOn) {
      EXPECT_GE(polls, 12) << "not before the 3 s";
      EXPECT_EQ(result, 1) << Log();
      EXPECT_EQ(g_SystemState.ModuleState[3], kStateNoDevice);
    } else {
      EXPECT_EQ(g_UserAbort, 1);
    }
  }
}

// Concurrent mass production with one half unused falls back to standard
// and says so on the sheet: "Mass Production" reads "Standard Mode" again,
// at the logic devices' own position, and the word beside it stays.
TEST_F(OptionsEndToEnd, TheConcurrentFallbackTurnsTheDevicesOwnOptionBack) {
  struct Case {
    const char* vendor;
    const char* device;
    const char* chip;
    int massProduction;  // the radio group's index in the device's description
  };
  testsupport::TempDir dir;
  SetProductionLogPath(dir / "production.csv");
  for (const Case& c : {Case{"ST", "M27C256B", "27C256", 2}, Case{"Lattice", "GAL16V8", "GAL16V8", 3}}) {
    ASSERT_NO_FATAL_FAILURE(StartAny(c.vendor, c.device, eightOf(c.chip)));
    Options({{"Mass Production", "Concurrent Mode"}});
    const std::span<std::uint8_t> block = g_CurrentGroup->Runtime().DeviceParams().subspan(4, optblock::kSize);
    ASSERT_EQ(optblock::RadioValue(block, c.massProduction), 1) << c.device;
    const int neighbour = c.massProduction - 1;
    optblock::SetRadioValue(block, neighbour, 2);
    g_ActiveModules = 0x0F;
    ASSERT_TRUE(ScanModules());
    ui.stopProduction = [] { return true; };
    g_CurrentGroup->MassProduction(0);
    bool warned = false;
    for (const auto& b : ui.boxes) warned = warned || b.text.starts_with("Only standard mode available now");
    EXPECT_TRUE(warned) << c.device;
    EXPECT_EQ(g_SystemState.ConcurrentMode, 0) << c.device;
    EXPECT_EQ(optblock::RadioValue(block, c.massProduction), 0) << c.device;
    EXPECT_EQ(optblock::RadioValue(block, neighbour), 2) << c.device;
    ui.stopProduction = nullptr;
    ui.boxes.clear();
  }
  SetProductionLogPath({});
}

INSTANTIATE_TEST_SUITE_P(EachOptionDescription, InsertionTimer,
                         ::testing::Values(InsertionCase{"Memory", "ST", "M27C256B", "27C256"},
                                           InsertionCase{"TestedMemory", "AMD", "Am29F010B Test", "29F010"},
                                           InsertionCase{"Logic", "Lattice", "GAL16V8", "GAL16V8"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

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
