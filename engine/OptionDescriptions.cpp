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
  d.checks = {kGeneral,
              {"Program Option",
               {"Auto Erase/OvrWr.", "Blank Check", "Program", "Verify", "Function test", "Secure aft.Prog.",
                "FunTst aft.Secure", "Erase after Program"}},
              {"Erase Option", {"Blank Check"}}};
  d.radios = {{"FunTest Option", {"Twice VCC +/- 5%", "Twice VCC +/- 10%", "Once"}},
              {"FunTest Display", {"Error only", "All", "Step by step"}},
              {"Vector 'X's State", {"Low", "High", "HighZ"}},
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
