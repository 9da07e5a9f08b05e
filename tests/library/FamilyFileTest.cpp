#include <gtest/gtest.h>

#include <fstream>

#include "library/LibraryKeys.h"
#include "library/TFamilyFile.h"
#include "library/TKernelHeader.h"
#include "library/TVersion.h"
#include "library/TWaveCode.h"
#include "tests/support/ScriptedUi.h"
#include "tests/support/TempDir.h"

namespace {

// Records what linking hands to the runtime.
struct RecordingTarget : TDevLinkTarget {
  std::vector<std::string> calls;
  void placePins(const TPinCode& p) override { calls.push_back("pins " + std::to_string(p.devicePins)); }
  void enterParameter(std::span<const std::uint8_t, 12> d) override { calls.push_back("param slot " + std::to_string(d[2])); }
  void installFunction(std::uint16_t n, const TWaveCode& c) override {
    calls.push_back("function " + std::to_string(n) + " kind " + std::to_string(c.kind) + " size " + std::to_string(c.code.size()));
  }
  void setDeviceParams(std::span<const std::uint8_t, 460> b) override { calls.push_back("params " + std::to_string(b[0])); }
  void selectConfigurationSet(std::uint16_t n) override { calls.push_back("config " + std::to_string(n)); }
};

class FamilyFile : public testing::Test {
 protected:
  void SetUp() override {
    registerLibraryStreams();
    auto file = TResourceFile::create(path);
    TVersion v;
    v.version = version;
    file->put(v, libkeys::kVersion);
    TMemDev good;
    good.familyCodeNumber = 0x1A;
    good.pinCodeNumber = 2;
    file->put(good, libkeys::device(1));
    TMemDev missingFam;
    missingFam.familyCodeNumber = 9;
    missingFam.pinCodeNumber = 2;
    file->put(missingFam, libkeys::device(2));
    TPofDev pof;
    pof.familyCodeNumber = 0x1A;
    pof.pinCodeNumber = 2;
    pof.logicDeviceNumber = 4;
    file->put(pof, libkeys::device(3));
    TFamCode fam;
    fam.codes = {{7, 5}, {8, 6}};
    TFamCode::Descriptor d{};
    d[2] = 3;
    fam.parameters = {d};
    fam.deviceParams.emplace();
    (*fam.deviceParams)[0] = 0x42;
    fam.configurationSet = 12;
    file->put(fam, libkeys::familyCode(0x1A));
    TPinCode pins;
    pins.devicePins = 32;
    file->put(pins, libkeys::pinCode(2));
    TWaveCode w5;
    w5.code = {1, 2};
    file->put(w5, libkeys::waveCode(5));
    if (withW6) {
      TWaveCode w6;
      w6.kind = 4;
      file->put(w6, libkeys::waveCode(6));
    }
    file->flush();
  }

  testsupport::TempDir dir;
  std::filesystem::path path = dir / "fam.rez";
  std::uint16_t version = 1190;
  bool withW6 = true;
};

}  // namespace

TEST_F(FamilyFile, LinkingFetchesAndInstallsInOrder) {
  RecordingTarget target;
  auto fd = openFamilyDevice(path, 1, target);
  ASSERT_NE(fd.device, nullptr);
  ASSERT_NE(fd.device->familyCode, nullptr);
  ASSERT_NE(fd.device->pinCode, nullptr);
  EXPECT_EQ(target.calls, (std::vector<std::string>{"pins 32", "param slot 3", "function 7 kind 0 size 2",
                                                    "function 8 kind 4 size 0", "params 66", "config 12"}));
  fd.device->dispose();
  EXPECT_EQ(fd.device->familyCode, nullptr);
}

TEST_F(FamilyFile, MissingRecordsAbandonTheDeviceWithTheirKey) {
  struct Case {
    std::uint16_t device;
    const char* key;
  };
  for (const Case& c : {Case{2, "M9"}, Case{3, "A4"}, Case{7, "D7"}}) {
    RecordingTarget target;
    try {
      openFamilyDevice(path, c.device, target);
      ADD_FAILURE() << "device " << c.device << " linked";
    } catch (const StreamError& e) {
      EXPECT_EQ(e.key(), c.key) << e.what();
      EXPECT_NE(e.file().find("fam.rez"), std::string::npos);
    }
    EXPECT_TRUE(target.calls.empty()) << "the runtime saw a half-linked device";
  }
}

TEST_F(FamilyFile, DamageIsReportedOnceAndNothingIsReturned) {
  // Corrupt the first stored object (the first key written, "Version" at 12).
  {
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(12);
    f.put(static_cast<char>(7));
  }
  testsupport::ScriptedUi ui;
  RecordingTarget target;
  auto fd = openFamilyDeviceOrReport(path, 1, target);
  EXPECT_EQ(fd.device, nullptr);
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_NE(ui.boxes[0].text.find("key 'Version', byte offset 12: bad object marker 7"), std::string::npos)
      << ui.boxes[0].text;
}

class FamilyFileWithoutW6 : public FamilyFile {
 protected:
  void SetUp() override {
    withW6 = false;
    version = 1189;
    FamilyFile::SetUp();
  }
};

TEST_F(FamilyFileWithoutW6, WrongVersionIsRejected) {
  RecordingTarget target;
  try {
    openFamilyDevice(path, 1, target);
    ADD_FAILURE();
  } catch (const StreamError& e) {
    EXPECT_NE(e.reason().find("version 1189"), std::string::npos);
  }
}
