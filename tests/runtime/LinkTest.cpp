/*
 * Writes a small family resource file and reads it back. One test checks that the kernel streams
 * back with its header bytes and table counts. Another checks that linking device 1 fills the
 * kernel's buffer names, pin table, parameters and functions, so the compiled function runs and
 * the module function downloads. registerStreams is called before any file is written or read. A
 * last test feeds source that does not compile and expects the link to be marked incomplete.
 */
#include <gtest/gtest.h>

#include "library/LibraryKeys.h"
#include "library/TFamCode.h"
#include "library/TKernelHeader.h"
#include "library/TPinCode.h"
#include "library/TResourceFile.h"
#include "library/TStreamableTypes.h"
#include "library/TVarName.h"
#include "library/TVersion.h"
#include "library/TWaveCode.h"
#include "library/pstream.h"
#include "runtime/FamilyLink.h"
#include "tests/runtime/KernelFixture.h"
#include "tests/support/TempDir.h"

namespace {

void registerStreams() {
  registerKernelStream();
  registerLibraryStreams();
  registerKernelHeaderStream();  // stays out: the kernel was first
}

// A small family file: kernel 4 parameters, 4 cells, 4 pin groups, 4 pin
// variables, 4 functions; device 1 with a 28-pin pin code, a voltage and a
// time parameter, a source function and a module function.
void writeFamily(const std::filesystem::path& path, const std::vector<std::uint8_t>& source) {
  // Each object is stored under its library key. The device names family code 1 and pin code 1,
  // and the family code maps function 0 to wave code 0x10, which holds the source, and function 2
  // to the kind 4 code 0x11.
  auto file = TResourceFile::create(path);
  TVersion v;
  v.version = libkeys::kFamilyVersion;
  file->put(v, libkeys::kVersion);
  TKernel kernel(4, 4, 4, 4, 4);
  std::array<std::uint8_t, TKernel::kHeaderSize> h = kernel.header();
  h[10] = 0xC1;  // carried bytes survive
  h[TKernel::kDeviceParamsOffset] = 0x11;
  kernel.setHeader(h);
  file->put(kernel, libkeys::kKernel);
  TBVarName buffers;
  buffers.names = {"Address", "DataIn"};
  file->put(buffers, libkeys::kBVarName);
  TMemDev dev;
  dev.familyCodeNumber = 1;
  dev.pinCodeNumber = 1;
  file->put(dev, libkeys::device(1));
  TPinCode pins;
  pins.packagePins = pins.devicePins = 28;
  pins.groups = {{1, {1, 13}}};
  pins.assignments = {{0, 1}, {1, 13}};
  file->put(pins, libkeys::pinCode(1));
  TFamCode fam;
  fam.codes = {{0, 0x10}, {2, 0x11}};
  TParamDesc vcc;
  vcc.kind = 0;
  vcc.slot = 1;
  vcc.voltage = 500;
  TParamDesc t;
  t.kind = 1;
  t.slot = 3;
  t.timeUnit = 1;
  t.timeValue = 3;
  // Both descriptors go into the family code in their 12-byte stored form.
  for (const TParamDesc& d : {vcc, t}) {
    TFamCode::Descriptor stored{};
    d.toStored(stored);
    fam.parameters.push_back(stored);
  }
  fam.deviceParams.emplace();
  (*fam.deviceParams)[0] = 0x42;
  file->put(fam, libkeys::familyCode(1));
  TWaveCode w10;
  w10.code = source;
  file->put(w10, libkeys::waveCode(0x10));
  TWaveCode w11;
  w11.kind = 4;
  w11.code = {0x00, 0x40, 2, 0, 0xAB, 0xCD};
  file->put(w11, libkeys::waveCode(0x11));
  file->flush();
}

}  // namespace

TEST(KernelStream, HeaderRoundTripsAndCreatesTables) {
  registerStreams();
  testsupport::TempDir dir;
  writeFamily(dir / "fam.rez", {52});
  auto file = TResourceFile::openForReading(dir / "fam.rez");
  auto kernel = file->fetchAs<TKernel>(libkeys::kKernel);
  ASSERT_TRUE(kernel);
  // The table counts and the header bytes set before writing come back unchanged.
  EXPECT_EQ(kernel->parameterCount(), 4);
  EXPECT_EQ(kernel->cellCount(), 4);
  EXPECT_EQ(kernel->functionCount(), 4);
  EXPECT_EQ(kernel->header()[10], 0xC1);
  EXPECT_EQ(kernel->deviceParams()[0], 0x11);
}

TEST_F(KernelFixture, LinkingFillsTheKernelAndItsFunctionsRun) {
  registerStreams();
  testsupport::TempDir dir;
  // SETDAC P1; DELAY P3; PIN 0x01, v1; RETURN
  writeFamily(dir / "fam.rez", {1, 1, 4, 3, 21, 0x01, 1, 52});
  TLinkedDevice linked = linkFamilyDevice(dir / "fam.rez", 1);
  ASSERT_TRUE(linked.kernel);
  ASSERT_TRUE(linked.device);
  EXPECT_TRUE(linked.complete);
  TKernel& k = *linked.kernel;
  EXPECT_EQ(k.bufferNames, (std::vector<std::string>{"Address", "DataIn"}));
  // Device pin 13 sits at socket position 23 for a 28-pin package. Parameter 1, 500 on channel 0,
  // becomes code 157, and parameter 3, value 3 in unit 1, becomes 300.
  EXPECT_EQ(k.pinTable()[1], 23);
  EXPECT_EQ(k.parameter(1)->value, 157u);
  EXPECT_EQ(k.parameter(3)->value, 300u);
  EXPECT_EQ(k.deviceParams()[0], 0x42);  // the family code's block replaced the kernel's
  EXPECT_EQ(k.function(2)->kind, 4);
  k.setContext(&ctx);
  EXPECT_EQ(k.callFunction(0), 1);
  // The trace follows the listing: code 157 = 0x9D, then a delay of 300 sent in hundreds, then the
  // pin instruction.
  EXPECT_EQ(driver.trace(), "C10 W00 W9D C4F W03 W00 C42 WD1 W5C");
  driver.clear();
  EXPECT_EQ(k.downloadModuleFunctions(), 1);
  // The module function's first four bytes go into the header and its remaining two into a 2-byte
  // block.
  EXPECT_EQ(driver.trace(), "C39 BW:6 BW:2");
}

TEST_F(KernelFixture, CodeThatDoesNotCompileLeavesTheDeviceIncomplete) {
  registerStreams();
  testsupport::TempDir dir;
  // A lone 43 is an END IF with no IF, so compiling fails, the link is marked incomplete and
  // function 0 returns 0.
  writeFamily(dir / "fam.rez", {43});
  TLinkedDevice linked = linkFamilyDevice(dir / "fam.rez", 1);
  EXPECT_FALSE(linked.complete);
  EXPECT_TRUE(ui.logged("Function 0, offset 0: END IF without an open IF"));
  EXPECT_EQ(linked.kernel->callFunction(0), 0);
}
