#include "engine/OptionDescriptions.h"

namespace {

NumberFieldDesc hex(const char* name, std::int32_t min, std::int32_t max) { return {name, 16, max, min, false}; }
NumberFieldDesc dec(const char* name, std::int32_t min, std::int32_t max) { return {name, 10, max, min, false}; }

const CheckGroupDesc kGeneral{"General Option", {"Insertion Test", "Device ID Check"}};

OptionDescription memory() {
  OptionDescription d;
  d.checks = {kGeneral,
              {"Program Option",
               {"Auto Erase/OvrWr.", "Blank Check", "Program", "Verify Pass", "MemProt/ProgConfig.",
                "Erase after Program", "Extra Loop", "BlkChk Config.", "Verify Config."}},
              {"Erase Option", {"Device ID Check", "UnProtect", "Blank Check", "No Disp"}}};
  d.radios = {{"Verify Option", {"Twice VCC +/- 5%", "Twice VCC +/- 10%", "Once"}},
              {"Encrypt Option", {"Disable", "Enable", "Programmed"}},
              {"Mass Production", {"Standard Mode", "Concurrent Mode"}},
              {"Insertion Timer", {"Disable", "Enable"}},
              {"Encrypt Option", {"Disable", "Enable"}}};
  d.numbers = {hex("Start Address", 0, 0),      hex("End Address", 0, 0),        hex("Start Erase", 0, 0),
               hex("End Erase", 0, 0),          hex("Buffer Size", 0, 0x40000000), dec("Fun. Loop", 0, 0x4000000),
               dec("Insertion Timer", 1, 999), dec("Extra Loop", 1, 999)};
  return d;
}

OptionDescription test() {
  OptionDescription d;
  d.checks = {kGeneral,
              {"Test Option",
               {"Auto Erase/OvrWr.", "Blank Check", "Test", "Verify Pass", "MemProt/ProgConfig.", "Erase after test",
                "Extra Loop"}},
              {"Erase Option", {"Device ID Check", "UnProtect", "Blank Check", "No Disp"}}};
  d.radios = {{"Verify Option", {"Twice VCC +/- 5%", "Twice VCC +/- 10%", "Once"}},
              {"Encrypt Option", {"Disable", "Enable", "Programmed"}},
              {"Mass Production", {"Standard Mode", "Concurrent Mode"}},
              {"Insertion Timer", {"Disable", "Enable"}}};
  d.numbers = {hex("Start Address", 0, 0),     hex("End Address", 0, 0),       hex("Start Erase", 0, 0),
               hex("End Erase", 0, 0),         hex("Buffer Size", 0, 0x4000000), dec("Insertion Timer", 1, 999),
               dec("Frame Number", 1, 16),     dec("Test Loop", 1, 16),        dec("Unstable Loop", 0, 16)};
  return d;
}

OptionDescription logic() {
  OptionDescription d;
  // The logic group has no function test step: its items ("Function test",
  // "FunTst aft.Secure") and its radio groups ("FunTest Option", "FunTest
  // Display", "Vector 'X's State") keep their places in the block without a
  // name, so no sheet offers a choice that changes nothing.
  d.checks = {kGeneral,
              {"Program Option",
               {"Auto Erase/OvrWr.", "Blank Check", "Program", "Verify", "", "Secure aft.Prog.", "",
                "Erase after Program"}},
              {"Erase Option", {"Blank Check"}}};
  d.radios = {{"FunTest Option", {}},
              {"FunTest Display", {}},
              {"Vector 'X's State", {}},
              {"Mass Production", {"Standard Mode", "Concurrent Mode"}},
              {"Insertion Timer", {"Disable", "Enable"}}};
  d.numbers = {dec("Insertion Timer", 1, 999)};
  return d;
}

}  // namespace

OptionDescription& MemoryOptionDescription() {
  static OptionDescription d = memory();
  return d;
}

OptionDescription& TestOptionDescription() {
  static OptionDescription d = test();
  return d;
}

OptionDescription& LogicOptionDescription() {
  static OptionDescription d = logic();
  return d;
}

void SetAddressLimits(OptionDescription& d, std::uint32_t endAddress, std::uint32_t bufferSize,
                      std::uint32_t bufferMaximum) {
  if (d.numbers.size() <= optfield::kBufferSize) return;
  // The limits compare as signed numbers; a size beyond 2 GB stays at the top.
  auto clampSigned = [](std::uint32_t v) { return static_cast<std::int32_t>(v > 0x7FFFFFFFu ? 0x7FFFFFFFu : v); };
  for (int k = optfield::kStartAddress; k <= optfield::kEndErase; ++k)
    d.numbers[static_cast<std::size_t>(k)].maximum = clampSigned(endAddress);
  d.numbers[optfield::kBufferSize].minimum = clampSigned(bufferSize);
  d.numbers[optfield::kBufferSize].maximum = clampSigned(bufferMaximum);
}

OptionDescription WithoutMissingSteps(const OptionDescription& description, bool canErase, bool canProtect) {
  OptionDescription d = description;
  // Program (or Test) Option: 0 automatic erase, 4 protect, 5 erase after.
  if (d.checks.size() > 1) {
    std::vector<std::string>& steps = d.checks[1].items;
    auto drop = [&](std::size_t i) {
      if (i < steps.size()) steps[i].clear();
    };
    if (!canErase) {
      drop(0);
      drop(5);
    }
    if (!canProtect) drop(4);
  }
  if (!canErase) {
    if (d.checks.size() > 2)
      for (std::string& item : d.checks[2].items) item.clear();  // Erase Option
    for (int k : {optfield::kStartErase, optfield::kEndErase})
      if (static_cast<std::size_t>(k) < d.numbers.size()) d.numbers[static_cast<std::size_t>(k)].name.clear();
  }
  return d;
}
