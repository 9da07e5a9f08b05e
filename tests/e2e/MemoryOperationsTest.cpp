// Whole operations through the whole stack: memory group, kernel with the
// library's family code, USB transport, virtual bridge, virtual programmer
// with its module routines and the chip models in the sockets.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <vector>

#include "driver/DriverGlobals.h"
#include "engine/MainBuffer.h"
#include "engine/SystemState.h"
#include "engine/TProgramableDevGroup.h"
#include "tests/support/ScriptedUi.h"
#include "tests/support/VirtualRig.h"

namespace {

// One chip family under test: the library's vendor and device names that select it, the chip model
// the scenario puts in every socket, and whether it answers an ID.
struct Family {
  const char* vendor;
  const char* device;
  // Written into each scenario line as "module m chip <chip>", so it must name a model the virtual
  // programmer knows.
  const char* chip;  // the chip model in the scenario
  std::uint32_t words;
  bool erasable;
  bool hasId;  // the chip answers manufacturer and device codes
};

// The first two families answer an ID and the third does not, so familiesWithIds keeps only the
// AMD and ST entries.
const Family kFamilies[] = {
    {"AMD", "Am29F010B", "29F010", 0x20000, true, true},
    {"ST", "M27C256B", "27C256", 0x8000, false, true},
    {"Atmel", "AT28C256", "28C256", 0x8000, true, false},
};

// The first 4 KiB of the device take part unless a test says otherwise:
// enough for several chunks, quick on eight emulated modules.
constexpr std::uint32_t kRange = 0x1000;
// The address the "fault stuck-bit 123 3 0" scenarios name: cell 0x123, bit 3, held at 0.
constexpr std::uint32_t kStuckAddress = 0x123;

// Eight modules with the family's chip; `extra` adds statements to one module.
std::string scenarioFor(const Family& f, int module = -1, const std::string& extra = "") {
  // For module 5 with extra "fault stuck-bit 123 3 0", module 5's chip line is followed by that
  // statement indented two spaces; with the default module -1, no module matches and no statement
  // is added.
  std::string s;
  for (int m = 0; m < 8; ++m) {
    s += "module " + std::to_string(m) + " chip " + f.chip + "\n";
    if (m == module) s += "  " + extra + "\n";
  }
  return s;
}

// Fills n bytes from a 32-bit xorshift generator (shifts 13, 17, 5) with a fixed seed, so every
// run and every module sees the same image.
std::vector<std::uint8_t> pattern(std::size_t n) {
  std::vector<std::uint8_t> p(n);
  std::uint32_t x = 0x2545F491u;
  for (std::size_t i = 0; i < n; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    // Every 61st byte, starting at 0, is 0xFF; the rest are random.
    p[i] = (i % 61 == 0) ? 0xFF : static_cast<std::uint8_t>(x);
  }
  // 0x123 is 291 and 291 % 61 is 47, so this write replaces a random byte. With bit 3 stuck at 0,
  // 0x5A reads back as 0x52, the value the verify tests expect in the log. This requires n >
  // 0x123.
  p[kStuckAddress] = 0x5A;  // bit 3 set: a bit stuck at 0 shows there
  return p;
}

// Reads four bytes in host byte order through memcpy, so the offset need not be aligned; off + 4
// must lie inside p.
std::uint32_t u32At(std::span<std::uint8_t> p, std::size_t off) {
  std::uint32_t v = 0;
  std::memcpy(&v, p.data() + off, 4);
  return v;
}
void putU32(std::span<std::uint8_t> p, std::size_t off, std::uint32_t v) { std::memcpy(p.data() + off, &v, 4); }

class MemoryOperations : public ::testing::TestWithParam<Family> {
 protected:
  // Each ASSERT here returns only from Start, so tests call it inside ASSERT_NO_FATAL_FAILURE to
  // stop at the first failed step.
  void Start(const std::string& scenario, std::uint32_t range = kRange) {
    rig = std::make_unique<testsupport::VirtualRig>(scenario, transport);
    ASSERT_TRUE(rig->connected()) << rig->error();
    ASSERT_TRUE(rig->SelectDevice(GetParam().vendor, GetParam().device));
    ASSERT_NE(g_CurrentGroup, nullptr);
    params = g_CurrentGroup->Runtime().DeviceParams();
    // Checked before the writes at offsets up to 272 + 4 into the group's parameter record.
    ASSERT_GE(params.size(), 404u);
    putU32(params, 268, 0);
    // Writes the first and last address of the range: 0 and 0xFFF for kRange.
    putU32(params, 272, range - 1);
    image = pattern(range);
    // The buffer holds the pattern at address 0, so programmed cells can be compared with `image`
    // byte for byte.
    g_MainBuffer->CopyIn(std::span<const std::uint8_t>(image), 0);
    // Drops the setup messages, so Logged only sees what the test's operations print.
    ui.lines.clear();
  }
  // Stores the given value at offset 144 of the parameter record; tests pass 0x004, alone or with
  // 0x008.
  void Flags(std::uint32_t program) { putU32(params, 144, program); }
  std::vector<std::uint8_t> Cells(int module, std::uint32_t n) {
    // Copies the first n cells of one module's chip model straight from the emulator, without
    // going through the programmer.
    auto c = rig->machine().module(module)->chip()->cells();
    return {c.begin(), c.begin() + n};
  }
  bool Logged(const std::string& text) const { return ui.logged(text); }
  std::string Log() const {
    std::string s;
    for (const auto& t : ui.lineTexts()) s += t + "\n";
    return s;
  }

  // Stays USB unless a derived fixture changes it in its constructor, before Start builds the rig.
  testsupport::RigTransport transport = testsupport::RigTransport::Usb;
  testsupport::ScriptedUi ui;
  std::unique_ptr<testsupport::VirtualRig> rig;
  // Points into the current group's own parameter storage, so writes through it change what the
  // next operation does.
  std::span<std::uint8_t> params;
  std::vector<std::uint8_t> image;
};

TEST_P(MemoryOperations, ProgramThenReadBackGivesTheBufferOnEveryModule) {
  ASSERT_NO_FATAL_FAILURE(Start(scenarioFor(GetParam())));
  // The chips start blank, so the blank check passes before programming.
  EXPECT_EQ(g_CurrentGroup->BlankCheck(), 1) << Log();
  Flags(0x004);
  ASSERT_EQ(g_CurrentGroup->Program(), 1) << Log();
  for (int m = 0; m < 8; ++m) EXPECT_EQ(Cells(m, kRange), image) << "module " << m;
  EXPECT_EQ(g_CurrentGroup->Verify(), 1) << Log();

  // Clears 0 through kRange-1, so after Read the buffer can only match `image` if the bytes came
  // back from the device.
  TBuffer::FillRequest zeros{0, static_cast<int>(kRange) - 1, 0x00};
  g_MainBuffer->FillRange(zeros);
  ASSERT_EQ(g_CurrentGroup->Read(), 1) << Log();
  std::vector<std::uint8_t> back(kRange);
  g_MainBuffer->CopyOut(std::span<std::uint8_t>(back), 0);
  EXPECT_EQ(back, image);
  EXPECT_TRUE(Logged("Read completed !")) << Log();
}

TEST_P(MemoryOperations, BlankCheckFailsOnAProgrammedChipWithTheFailingAddress) {
  // Puts 00 at 0x1A2 on module 6's chip, so only that module fails the blank check. Either letter
  // case of the hex address is accepted.
  ASSERT_NO_FATAL_FAILURE(Start(scenarioFor(GetParam(), 6, "data 1A2 00")));
  EXPECT_EQ(g_CurrentGroup->BlankCheck(), 0);
  EXPECT_TRUE(Logged("Blank checking error on Module 6 Device Address 1a2h") ||
              Logged("Blank checking error on Module 6 Device Address 1A2h"))
      << Log();
  EXPECT_EQ(g_SystemState.ModuleState[6], kStateFailed);
  for (int m : {0, 1, 2, 3, 4, 5, 7}) EXPECT_EQ(g_SystemState.ModuleState[m], kStateWorking) << m;
}

TEST_P(MemoryOperations, VerifyFindsTheStuckBitOnItsModuleAndTheOthersPass) {
  ASSERT_NO_FATAL_FAILURE(Start(scenarioFor(GetParam(), 5, "fault stuck-bit 123 3 0")));
  Flags(0x004);
  g_CurrentGroup->Program();
  EXPECT_EQ(g_SystemState.ModuleState[5], kStateFailed) << Log();
  // Clears the program messages so the checks below only match what Verify logs.
  ui.lines.clear();
  EXPECT_EQ(g_CurrentGroup->Verify(), 0);
  EXPECT_TRUE(Logged("Buffer Address 123h")) << Log();
  EXPECT_TRUE(Logged("Device Address 123h")) << Log();
  EXPECT_TRUE(Logged("Expect Data 5Ah")) << Log();
  EXPECT_TRUE(Logged("Module 5 Device Data 52h")) << Log();
  EXPECT_TRUE(Logged("Verify error found !")) << Log();
  for (int m : {0, 1, 2, 3, 4, 6, 7}) EXPECT_EQ(g_SystemState.ModuleState[m], kStateWorking) << m;
  EXPECT_EQ(g_SystemState.ModuleState[5], kStateFailed);
}

// Identical modules run as one group in the virtual programmer; its debug
// mode runs an ungrouped copy beside it. Whole operations, with faults that
// take modules out of the group midway, must give the same answers and
// leave every module in the same state both ways.
TEST_P(MemoryOperations, GroupedModulesAnswerExactlyAsModulesRunApart) {
  // Module 2 fails its program after 100 steps and module 5 has the stuck bit. The six other
  // modules are alike and form one group.
  std::string scenario;
  for (int m = 0; m < 8; ++m) {
    scenario += "module " + std::to_string(m) + " chip " + GetParam().chip + "\n";
    if (m == 2) scenario += "  fault program-fail-after 100\n";
    if (m == 5) scenario += "  fault stuck-bit 123 3 0\n";
  }
  ASSERT_NO_FATAL_FAILURE(Start(scenario));
  // 0xDB is 11011011b: every module except 2 and 5.
  ASSERT_EQ(rig->machine().groupMask(0), 0xDB) << "modules 0, 1, 3, 4, 6 and 7 are alike";
  rig->machine().startShadow();
  EXPECT_EQ(g_CurrentGroup->BlankCheck(), 0) << "the stuck bit reads 0 in an erased cell";
  Flags(0x004 | 0x008);
  g_CurrentGroup->Program();
  EXPECT_EQ(g_SystemState.ModuleState[5], kStateFailed) << Log();
  g_CurrentGroup->Verify();
  g_CurrentGroup->Read();
  std::string difference;
  // Fills `difference` when the grouped run and the shadow copy left any module in a different
  // state.
  EXPECT_TRUE(rig->machine().shadowCompare(difference)) << difference;
}

// Only chips with an electronic signature take the ID check.
class MemoryIdCheck : public MemoryOperations {};

TEST_P(MemoryIdCheck, AWrongChipIsRefusedByTheIdCheck) {
  ASSERT_NO_FATAL_FAILURE(Start(scenarioFor(GetParam(), 2, "fault wrong-id 1F 13")));
  // Sets bit 0x02 of byte 140 in the record, which makes the ID check take place.
  params[140] |= 0x02;
  putU32(params, 148, u32At(params, 148) | 1);  // the ID also before an erase
  Flags(0x004);
  g_CurrentGroup->Program();
  EXPECT_TRUE(Logged("Device ID Code unmatched !")) << Log();
  const auto lines = ui.lineTexts();
  const bool idLine = std::any_of(lines.begin(), lines.end(), [](const std::string& t) {
    // The ID line must read "Module 2 ManCode ...1F DevCode ...13", the codes the wrong-id fault
    // makes module 2 answer.
    return t.starts_with("Module 2 ManCode ") && t.find("1F DevCode ") != std::string::npos && t.ends_with("13");
  });
  EXPECT_TRUE(idLine) << Log();
  EXPECT_EQ(g_SystemState.ModuleState[2], kStateFailed);
  // The refused chip keeps every cell erased, while module 3 gets the full image.
  EXPECT_EQ(Cells(2, kRange), std::vector<std::uint8_t>(kRange, 0xFF));
  EXPECT_EQ(Cells(3, kRange), image);
}

// Faults of the bench, on the flash family.
class MemoryFaults : public MemoryOperations {};

TEST_P(MemoryFaults, AnEmptySocketFailsTheIdCheckAndTheOthersProgram) {
  std::string scenario;
  for (int m = 0; m < 8; ++m)
    scenario += m == 3 ? std::string("module 3 empty\n") : "module " + std::to_string(m) + " chip " + GetParam().chip + "\n";
  ASSERT_NO_FATAL_FAILURE(Start(scenario));
  params[140] |= 0x02;
  Flags(0x004);
  EXPECT_EQ(g_CurrentGroup->Program(), 0);
  EXPECT_TRUE(Logged("Device ID Code unmatched !")) << Log();
  EXPECT_EQ(g_SystemState.ModuleState[3], kStateFailed);
  for (int m : {0, 1, 2, 4, 5, 6, 7}) EXPECT_EQ(Cells(m, kRange), image) << "module " << m;
}

TEST_P(MemoryFaults, AModuleTrippingAtPowerUpLeavesWithOverCurrent) {
  ASSERT_NO_FATAL_FAILURE(Start(scenarioFor(GetParam(), 4, "fault over-current-at-power-up")));
  Flags(0x004);
  EXPECT_EQ(g_CurrentGroup->Program(), 0);
  EXPECT_TRUE(Logged("OverCurrent Detected on Module 4")) << Log();
  EXPECT_EQ(g_SystemState.ModuleState[4], kStateOverCurrent);
  // Only the tripped module leaves; the other seven still receive the image.
  for (int m : {0, 1, 2, 3, 5, 6, 7}) EXPECT_EQ(Cells(m, kRange), image) << "module " << m;
}

TEST_P(MemoryFaults, ALinkDroppingMidOperationEndsItAsAFailure) {
  ASSERT_NO_FATAL_FAILURE(Start(scenarioFor(GetParam())));
  Flags(0x004);
  // The bridge drops the link after 40 transfers, partway through the program operation.
  rig->bridge().dropLinkAfter(40);
  // Taken before the operation so the check below needs the failure count to rise.
  const std::int32_t failures = g_Statistics.CurrentFailure;
  EXPECT_EQ(g_CurrentGroup->Program(), 0);
  EXPECT_TRUE(Logged("Program error found !")) << Log();
  EXPECT_FALSE(Logged("Program completed !"));
  EXPECT_GT(g_Statistics.CurrentFailure, failures);
}

TEST_P(MemoryFaults, EscDuringABlockLoopLogsTheBreakAddressAndCountsNothing) {
  ASSERT_NO_FATAL_FAILURE(Start(scenarioFor(GetParam())));
  Flags(0x004);
  ui.abortAtPump = 3;
  // A copy of the whole record, so both the pass and the failure counts can be compared
  // afterwards.
  const Statistics before = g_Statistics;
  EXPECT_EQ(g_CurrentGroup->Program(), 0);
  const auto lines = ui.lineTexts();
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& t) { return t.starts_with("User Break Address "); }))
      << Log();
  EXPECT_TRUE(Logged("Program Aborted !")) << Log();
  EXPECT_EQ(g_Statistics.CurrentCount, before.CurrentCount);
  EXPECT_EQ(g_Statistics.CurrentFailure, before.CurrentFailure);
}

// Test names end in the chip model, such as "Chip29F010".
std::string chipName(const ::testing::TestParamInfo<Family>& info) { return std::string("Chip") + info.param.chip; }

std::vector<Family> familiesWithIds() {
  std::vector<Family> out;
  std::copy_if(std::begin(kFamilies), std::end(kFamilies), std::back_inserter(out), [](const Family& f) { return f.hasId; });
  return out;
}

INSTANTIATE_TEST_SUITE_P(Families, MemoryOperations, ::testing::ValuesIn(kFamilies), chipName);
// The fault tests run on the first family only, the flash part.
INSTANTIATE_TEST_SUITE_P(Flash, MemoryFaults, ::testing::Values(kFamilies[0]), chipName);
// The AT28C256 entry is left out because it has no ID to check.
INSTANTIATE_TEST_SUITE_P(Families, MemoryIdCheck, ::testing::ValuesIn(familiesWithIds()), chipName);

}  // namespace

// The same operations with the parallel-port program's transport: CDrvLPT,
// its in-process plug-ins and the virtual parallel port in EPP mode.
class MemoryOverParallelPort : public MemoryOperations {
 protected:
  // Runs before Start, so the rig is built on the parallel-port transport.
  MemoryOverParallelPort() { transport = testsupport::RigTransport::ParallelPort; }
};

TEST_P(MemoryOverParallelPort, ProgramVerifyAndReadBackGiveTheBufferOnEveryModule) {
  ASSERT_NO_FATAL_FAILURE(Start(scenarioFor(GetParam())));
  EXPECT_EQ(rig->lptDriver().currentPlugIn(), "VXKPE1");
  EXPECT_EQ(g_CurrentGroup->BlankCheck(), 1) << Log();
  Flags(0x004);
  ASSERT_EQ(g_CurrentGroup->Program(), 1) << Log();
  for (int m = 0; m < 8; ++m) EXPECT_EQ(Cells(m, kRange), image) << "module " << m;
  EXPECT_EQ(g_CurrentGroup->Verify(), 1) << Log();
  TBuffer::FillRequest zeros{0, static_cast<int>(kRange) - 1, 0x00};
  g_MainBuffer->FillRange(zeros);
  ASSERT_EQ(g_CurrentGroup->Read(), 1) << Log();
  std::vector<std::uint8_t> back(kRange);
  g_MainBuffer->CopyOut(std::span<std::uint8_t>(back), 0);
  EXPECT_EQ(back, image);
  // 8 * kRange is 32768, one cycle per byte per module for the programming pass alone. Verify and
  // Read add more cycles on top.
  EXPECT_GT(rig->port().stats().eppCycles, 8u * kRange) << "every byte crossed the port as an EPP cycle";
}

TEST_P(MemoryOverParallelPort, APortWithoutEppCarriesTheOperationInByteMode) {
  // The "lpt-port spp byte" line comes first in the scenario and sets up a port without EPP.
  ASSERT_NO_FATAL_FAILURE(Start("lpt-port spp byte\n" + scenarioFor(GetParam())));
  EXPECT_EQ(rig->lptDriver().currentPlugIn(), "VXKPB1");
  Flags(0x004);
  ASSERT_EQ(g_CurrentGroup->Program(), 1) << Log();
  for (int m = 0; m < 8; ++m) EXPECT_EQ(Cells(m, kRange), image) << "module " << m;
  EXPECT_EQ(g_CurrentGroup->Verify(), 1) << Log();
  // With no EPP, every transfer is counted as a byte-mode cycle.
  EXPECT_EQ(rig->port().stats().eppCycles, 0u);
  EXPECT_GT(rig->port().stats().byteCycles, 8u * kRange);
}

TEST_P(MemoryOverParallelPort, VerifyFindsTheStuckBitOnItsModuleAndTheOthersPass) {
  ASSERT_NO_FATAL_FAILURE(Start(scenarioFor(GetParam(), 5, "fault stuck-bit 123 3 0")));
  Flags(0x004);
  g_CurrentGroup->Program();
  ui.lines.clear();
  EXPECT_EQ(g_CurrentGroup->Verify(), 0);
  EXPECT_TRUE(Logged("Module 5 Device Data 52h")) << Log();
  EXPECT_TRUE(Logged("Verify error found !")) << Log();
  for (int m : {0, 1, 2, 3, 4, 6, 7}) EXPECT_EQ(g_SystemState.ModuleState[m], kStateWorking) << m;
  EXPECT_EQ(g_SystemState.ModuleState[5], kStateFailed);
}

TEST_P(MemoryOverParallelPort, AProgrammerThatStopsAnsweringEndsTheOperationAsAFailure) {
  ASSERT_NO_FATAL_FAILURE(Start(scenarioFor(GetParam())));
  Flags(0x004);
  // The drop point is set relative to the transfers already made, so the link fails 400 transfers
  // into the program whatever setup used.
  rig->machine().faults().linkDropAfter = rig->machine().transfers() + 400;
  EXPECT_EQ(g_CurrentGroup->Program(), 0);
  EXPECT_TRUE(Logged("Program error found !")) << Log();
  EXPECT_FALSE(Logged("Program completed !"));
}

// Runs every parallel-port test on all three families.
INSTANTIATE_TEST_SUITE_P(Families, MemoryOverParallelPort, ::testing::ValuesIn(kFamilies), chipName);
