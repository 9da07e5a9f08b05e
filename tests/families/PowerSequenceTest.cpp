// The power sequence of the byte-wide families from the built library, on
// the virtual programmer: a part gets its supply before any of its inputs
// is driven high, and its inputs are low or released before the supply
// goes. An input driven above an unpowered part's VCC feeds the part
// through its input protection; the chip models of parts whose data sheets
// rate the inputs against VCC record it (those rated against ground only,
// as Atmel's 28C and 29C, take 5 V on an input at any time).
#include <gtest/gtest.h>

#include <string>

#include "emulator/Module.h"
#include "emulator/VirtualProgrammer.h"
#include "engine/SystemState.h"
#include "engine/TProgramableDevGroup.h"
#include "tests/support/ScriptedUi.h"
#include "tests/support/VirtualRig.h"

namespace {

struct FamilyPart {
  const char* family;  // for the test's name
  const char* vendor;
  const char* device;
  const char* model;  // the chip model in the sockets
};

class PowerSequence : public ::testing::TestWithParam<FamilyPart> {
 protected:
  testsupport::ScriptedUi ui;
};

TEST_P(PowerSequence, NoInputIsDrivenWhileThePartHasNoSupply) {
  const FamilyPart& p = GetParam();
  std::string scenario;
  for (int m = 0; m < 8; ++m) scenario += "module " + std::to_string(m) + " chip " + p.model + "\n";
  testsupport::VirtualRig rig(scenario);
  ASSERT_TRUE(rig.connected()) << rig.error();
  ASSERT_TRUE(rig.SelectDevice(p.vendor, p.device));
  // Reading powers the parts up and down, as every operation does.
  EXPECT_EQ(g_CurrentGroup->Read(), 1) << ::testing::PrintToString(ui.lineTexts());
  for (int m = 0; m < 8; ++m) {
    const emu::Chip& chip = *rig.machine().module(m)->chip();
    EXPECT_EQ(chip.stress(), "") << "module " << m;
    EXPECT_EQ(chip.damage(), "") << "module " << m;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Families, PowerSequence,
    ::testing::Values(FamilyPart{"Flash29F", "AMD", "Am29F010B", "29F010"},
                      FamilyPart{"Flash39SF", "SST", "SST39SF040", "39SF040"},
                      FamilyPart{"PageFlashW29EE", "Winbond", "W29EE011", "W29EE011"},
                      FamilyPart{"PageFlashW29C", "Winbond", "W29C020", "W29C020"},
                      FamilyPart{"PageFlashSst29EE", "SST", "SST29EE010", "29EE010"},
                      FamilyPart{"FlashTest29F", "AMD", "Am29F040B Test", "29F040"},
                      FamilyPart{"FlashTest39SF", "SST", "SST39SF010A Test", "39SF010A"}),
    [](const auto& info) { return std::string(info.param.family); });

}  // namespace
