#include "library/DeviceList.h"

#include <gtest/gtest.h>

#include <fstream>

#include "library/LibraryKeys.h"
#include "library/TResourceFile.h"
#include "library/TStreamableTypes.h"
#include "library/TVendor.h"
#include "tests/support/ScriptedUi.h"
#include "tests/support/TempDir.h"

namespace {

struct Row {
  const char* name;
  int type = 1;
  int idTable = 0;
  int note = 0;
};

struct VendorRows {
  const char* vendor;
  std::vector<Row> rows;
};

// A main device list with a few vendors whose names and device names
// exercise the vendor prefix, the in-order match and the digit rule.
std::filesystem::path writeMainList(const std::filesystem::path& dir, const std::vector<VendorRows>& vendors) {
  registerLibraryStreams();
  const std::filesystem::path path = dir / "dev8gux.rez";
  auto file = TResourceFile::create(path);
  TVendorCollection all;
  all.setOwnsItems(false);
  std::vector<std::unique_ptr<TVendor>> keep;
  for (const VendorRows& v : vendors) {
    keep.push_back(std::make_unique<TVendor>());
    keep.back()->name = v.vendor;
    all.add(keep.back().get());
    TDevPool pool;
    std::uint16_t number = 1;
    for (const Row& r : v.rows) {
      TDevice d;
      d.name = r.name;
      d.type = r.type;
      d.groupCode = 102;
      d.deviceNumber = number++;
      d.manufacturerCode = 0x1F;
      d.deviceCode = 0xD5;
      d.idTable = static_cast<std::uint16_t>(r.idTable);
      d.adapter = 0;
      d.note = static_cast<std::uint32_t>(r.note);
      pool.addDevice(d);
    }
    file->put(pool, v.vendor);
  }
  file->put(all, libkeys::kAllDevice);
  file->flush();
  return path;
}

const std::vector<VendorRows> kLibrary = {
    {"XYZ", {{"M12QAB"}, {"X9"}, {"Z27C020", 1}}},
    {"QRS", {{"X12AB", 2}, {"12AB", 2}, {"QS29F", 2, 1}}},
    {"Atmel", {{"AT29C010A", 2}, {"AT27C256", 1, 0, 2}, {"AT89C51", 3}}},
    {"Beta", {{"AB27C10", 1}, {"B27C100", 1}}},
    {"Gamma", {{"GM4", 0}}},
};

class DeviceListTest : public ::testing::Test {
 protected:
  void SetUp() override { list = DeviceList::Open(writeMainList(dir.path(), kLibrary)); }

  std::vector<std::string> vendors() const {
    std::vector<std::string> out;
    for (int i = 0; i < list->VendorCount(); ++i) out.emplace_back(list->VendorName(i));
    return out;
  }
  std::vector<std::string> devices() const {
    std::vector<std::string> out;
    for (int i = 0; i < list->DeviceCount(); ++i) out.emplace_back(list->DeviceName(i));
    return out;
  }
  std::string vendorDevice() const {
    return std::string(list->VendorName(list->VendorIndex())) + " " + std::string(list->DeviceName(list->DeviceIndex()));
  }

  testsupport::TempDir dir;
  std::unique_ptr<DeviceList> list;
};

using Names = std::vector<std::string>;

TEST(DeviceListText, NormalisingUppercasesDropsSpacesAndCutsAt55) {
  EXPECT_EQ(NormaliseSearch("x 12 ab"), "X12AB");
  EXPECT_EQ(NormaliseSearch("  "), "");
  EXPECT_EQ(NormaliseSearch(std::string(70, 'a') + " b").size(), kMaxSearchText);
}

TEST_F(DeviceListTest, EmptySearchListsEveryVendorWithDevicesInTableOrder) {
  list->ApplySearch("");
  EXPECT_EQ(vendors(), (Names{"Atmel", "Beta", "Gamma", "QRS", "XYZ"}));
  EXPECT_EQ(devices(), (Names{"AT29C010A", "AT27C256", "AT89C51"}));
  EXPECT_EQ(vendorDevice(), "Atmel AT29C010A");
  list->SelectVendor(4);
  EXPECT_EQ(devices(), (Names{"M12QAB", "X9", "Z27C020"}));
  EXPECT_EQ(list->DeviceIndex(), 0);
}

TEST_F(DeviceListTest, VendorLettersAreConsumedBeforeTheDevicePattern) {
  list->ApplySearch("x 12 ab");
  EXPECT_EQ(list->SearchText(), "X12AB");
  // XYZ consumes the X, so 12AB in order suffices; QRS consumes nothing.
  EXPECT_EQ(vendors(), (Names{"QRS", "XYZ"}));
  list->SelectVendor(0);
  EXPECT_EQ(devices(), (Names{"X12AB"}));
  list->SelectVendor(1);
  EXPECT_EQ(devices(), (Names{"M12QAB"}));
}

TEST_F(DeviceListTest, VendorNameAloneListsAllItsDevices) {
  list->ApplySearch("atmel");
  ASSERT_FALSE(vendors().empty());
  EXPECT_EQ(vendors().front(), "Atmel");
  EXPECT_EQ(devices(), (Names{"AT29C010A", "AT27C256", "AT89C51"}));
}

TEST_F(DeviceListTest, TypeFilterKeepsOnlyVendorsWithThatType) {
  list->SetTypeFilter(2, "");  // EPROM
  EXPECT_EQ(vendors(), (Names{"Atmel", "Beta", "XYZ"}));
  EXPECT_EQ(devices(), (Names{"AT27C256"}));
  list->SetTypeFilter(1, "");  // Generic
  EXPECT_EQ(vendors(), (Names{"Gamma"}));
}

TEST_F(DeviceListTest, InitialDeviceFollowsThePrefixRules) {
  struct Case {
    const char* typed;
    const char* chosen;
  };
  const Case cases[] = {
      {"27C1", "Beta AB27C10"},      // from the first digit on
      {"atmelat89", "Atmel AT89C51"},  // vendor name followed by the device name
      {"b27", "Beta B27C100"},       // the device name itself
      {"27c2", "Atmel AT27C256"},
  };
  for (const Case& c : cases) {
    list->ApplySearch(c.typed);
    EXPECT_EQ(vendorDevice(), c.chosen) << c.typed;
  }
}

TEST_F(DeviceListTest, NoMatchShowsNothingAndOkDoesNothing) {
  list->ApplySearch("qqqqq");
  EXPECT_EQ(list->VendorCount(), 0);
  EXPECT_EQ(list->DeviceCount(), 0);
  const DeviceDetails d = list->Details();
  EXPECT_EQ(d.note, "No device matched !");
  EXPECT_EQ(d.code1, "");
  EXPECT_EQ(d.code2, "");
  EXPECT_FALSE(list->Accept("qqqqq"));
  EXPECT_TRUE(list->History().empty());
}

TEST_F(DeviceListTest, DetailsShowCodesOrTheIdTable) {
  list->ApplySearch("at27c256");
  DeviceDetails d = list->Details();
  EXPECT_EQ(d.type, "EPROM");
  EXPECT_EQ(d.adapter, "None");
  EXPECT_EQ(d.label1, "Man. Code:");
  EXPECT_EQ(d.code1, "001Fh");
  EXPECT_EQ(d.code2, "00D5h");
  EXPECT_EQ(d.note, "Please cover the device window if necessary.");

  list->ApplySearch("qs29f");
  d = list->Details();
  EXPECT_EQ(d.label1, "Man. ID:");
  EXPECT_EQ(d.label2, "Dev ID1:");
  EXPECT_EQ(d.code1, "0001h");
  EXPECT_EQ(d.code2, "227Eh");
}

TEST_F(DeviceListTest, OkChoosesTheDeviceAndExtendsTheHistory) {
  list->ApplySearch("at 29");
  const auto chosen = list->Accept("at 29");
  ASSERT_TRUE(chosen);
  EXPECT_EQ(chosen->vendor, "Atmel");
  EXPECT_EQ(chosen->device.name, "AT29C010A");
  EXPECT_EQ(chosen->device.groupCode, 102);
  EXPECT_EQ(chosen->device.deviceNumber, 1);
  EXPECT_EQ(list->History(), (Names{"AT29", "Atmel AT29C010A"}));
  const SelectionState s = list->StateAtAccept("at 29");
  EXPECT_EQ(s.searchText, "at 29");
  EXPECT_EQ(s.vendorIndex, list->VendorIndex());

  // Without a search text only the device joins the history.
  list->ApplySearch("");
  list->SelectVendor(1);
  ASSERT_TRUE(list->Accept(""));
  EXPECT_EQ(list->History().back(), "Beta AB27C10");
  EXPECT_EQ(list->History().size(), 3u);
}

TEST_F(DeviceListTest, RestoreTrimsHistoryAndReselectsTheStoredRows) {
  SelectionState s;
  s.typeRadio = 2;
  s.vendorIndex = 1;
  s.deviceIndex = 1;
  for (int i = 0; i < 22; ++i) s.history.push_back("H" + std::to_string(i));
  list->Restore(s);
  EXPECT_EQ(list->TypeFilter(), 2);
  ASSERT_EQ(list->History().size(), kMaxHistory);
  EXPECT_EQ(list->History().front(), "H2");
  EXPECT_EQ(vendorDevice(), "Beta B27C100");

  s.vendorIndex = 9;  // no such row: no vendor selected, OK does nothing
  list->Restore(s);
  EXPECT_EQ(list->VendorIndex(), -1);
  EXPECT_FALSE(list->Accept(""));
}

TEST_F(DeviceListTest, FindsADeviceByVendorAndName) {
  auto found = list->Find("atmel at 27c256");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->vendor, "Atmel");
  EXPECT_EQ(found->device.name, "AT27C256");
  EXPECT_EQ(found->device.note, 2u);
  EXPECT_FALSE(list->Find("Atmel AT99"));
  EXPECT_FALSE(list->Find("Nobody AT27C256"));
}

TEST(SelectionStateFile, RoundTripsInTheArchiveForm) {
  SelectionState s{3, 2, 5, "x 12 ab", {"X12AB", "QRS X12AB", std::string(300, 'L')}};
  const std::string bytes = EncodeSelectionState(s);
  ASSERT_GE(bytes.size(), 32u);
  EXPECT_EQ(bytes.substr(0, 30), "Select Device Dialog ID String");
  EXPECT_EQ(static_cast<unsigned char>(bytes[30]) | (static_cast<unsigned char>(bytes[31]) << 8), 1190);
  // The 300-byte text goes in the long form: 0xFF then a 16-bit length.
  EXPECT_NE(bytes.find(std::string("\xFF\x2C\x01", 3)), std::string::npos);
  EXPECT_NE(bytes.find(std::string("\xFF\xFF\x00\x00\x0C\x00" "CStringArray\x03\x00", 20)), std::string::npos);
  EXPECT_EQ(DecodeSelectionState(bytes), s);

  testsupport::TempDir dir;
  ASSERT_TRUE(WriteSelectionState(dir / "SelDev.dat", s));
  EXPECT_EQ(ReadSelectionState(dir / "SelDev.dat"), s);
  EXPECT_FALSE(std::filesystem::exists(dir / "SelDev.dat.tmp"));
}

TEST(SelectionStateFile, ForeignOrCutFilesCountAsAbsent) {
  const std::string good = EncodeSelectionState(SelectionState{1, 0, 0, "27C", {"27C"}});
  std::string wrongText = good;
  wrongText[0] = 'X';
  std::string wrongVersion = good;
  wrongVersion[30] = 0;
  for (const std::string& bad : {wrongText, wrongVersion, good.substr(0, good.size() - 1), good.substr(0, 40), std::string()})
    EXPECT_FALSE(DecodeSelectionState(bad)) << bad.size();
  testsupport::TempDir dir;
  EXPECT_FALSE(ReadSelectionState(dir / "none.sdev"));
  // A valid start followed by megabytes of rubbish is not read whole.
  std::ofstream(dir / "huge.sdev", std::ios::binary) << good << std::string(5u << 20, 'x');
  EXPECT_FALSE(ReadSelectionState(dir / "huge.sdev"));
}

TEST(SelectionStateFile, NamedAfterTheMachine) {
  EXPECT_EQ(SelectionStateFileName(""), "SelDev.dat");
  EXPECT_EQ(SelectionStateFileName("VX8-0042"), "VX8-0042.sdev");
  EXPECT_EQ(SelectionStateFileName("../x/y"), ".._x_y.sdev");
}

TEST(DeviceListFile, AVendorWithoutItsTableIsReportedAndShowsNoDevices) {
  testsupport::TempDir dir;
  registerLibraryStreams();
  {
    auto file = TResourceFile::create(dir / "dev8gux.rez");
    TVendorCollection all;
    all.setOwnsItems(false);
    TVendor lost;
    lost.name = "Lost";
    all.add(&lost);
    file->put(all, libkeys::kAllDevice);
    file->flush();
  }
  testsupport::ScriptedUi ui;
  auto list = DeviceList::Open(dir / "dev8gux.rez");
  list->ApplySearch("");
  EXPECT_EQ(list->VendorCount(), 0);
  EXPECT_EQ(ui.boxes.size(), 1u);
  EXPECT_THROW(DeviceList::Open(dir / "missing.rez"), StreamError);
}

}  // namespace
