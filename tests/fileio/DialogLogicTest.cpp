// The load and save dialogs' logic: fields, validation, what is stored.
#include "tests/fileio/FileTestSupport.h"

using namespace fileiotest;

// Formatting gives upper-case hex with no prefix or leading zeros. Parsing accepts either case but
// refuses a suffix or an embedded space.
TEST(DialogLogic, HexFieldsAreWrittenUpperCaseAndReadBack) {
  EXPECT_EQ(FormatHexField(0), "0");
  EXPECT_EQ(FormatHexField(0x1FFFF), "1FFFF");
  EXPECT_EQ(FormatHexField(0xDEADBEEF), "DEADBEEF");
  std::uint32_t v = 0;
  EXPECT_TRUE(ParseHexField("1FFFF", v));
  EXPECT_EQ(v, 0x1FFFFu);
  EXPECT_TRUE(ParseHexField("abc", v));
  EXPECT_EQ(v, 0xABCu);
  // v is preset to 7 so the test can see that failed parses leave the output untouched.
  v = 7;
  EXPECT_FALSE(ParseHexField("1FFFFh", v));
  EXPECT_FALSE(ParseHexField("12 34", v));
  EXPECT_EQ(v, 7u);
  // Past 32 bits: refused, never wrapped; leading zeros are no problem.
  EXPECT_FALSE(ParseHexField("100000000", v));
  EXPECT_FALSE(ParseHexField("1FFFFFFFF", v));
  EXPECT_EQ(v, 7u);
  EXPECT_TRUE(ParseHexField("FFFFFFFF", v));
  EXPECT_EQ(v, 0xFFFFFFFFu);
  // Twelve digits are accepted because the value fits in 32 bits; the limit is the value, not the
  // digit count.
  EXPECT_TRUE(ParseHexField("000000000010", v));
  EXPECT_EQ(v, 0x10u);
}

// Every refusal moves focus to the offending field and shows a box. Three refusals give three
// boxes, and even an overlong number gets the invalid-characters text.
TEST(DialogLogic, BothDialogsRefuseANumberPast32Bits) {
  Ui ui;
  FileSettings s = loadSettings(0, 0, 0x1000);
  LoadFileDialogModel load;
  load.LoadSettings(s);
  // Nine hex digits, 0x100000000, is one past the largest 32-bit value.
  load.bufferSize = "100000000";
  EXPECT_FALSE(load.accept());
  EXPECT_EQ(load.focus, LoadFileDialogModel::kBufferSizeField);
  // The buffer size is corrected first, so the next refusal can only come from the file address.
  load.bufferSize = "1000";
  load.fromFileAddress = "123456789";
  EXPECT_FALSE(load.accept());
  EXPECT_EQ(load.focus, LoadFileDialogModel::kFromFileAddressField);
  SaveBufDialogModel save;
  save.LoadSettings(s);
  save.bufferAddress = "FFFFFFFFF";
  EXPECT_FALSE(save.accept());
  EXPECT_EQ(save.focus, SaveBufDialogModel::kBufferAddressField);
  ASSERT_EQ(ui.boxes.size(), 3u);
  for (const auto& b : ui.boxes) EXPECT_EQ(b.text, "Invalid characters found: ");
}

// The dialog shows the settings as hex text. accept only validates, and StoreSettings is the step
// that writes the fields back into the settings.
TEST(DialogLogic, LoadDialogRefusesBadCharactersAndStoresOnlyOnOk) {
  Ui ui;
  FileSettings s = loadSettings(0x10, 0x20, 0x40000);
  s.SetFileName("/x/y.hex");
  s.format = kFormatIntelHex;
  s.clearMode = 1;
  LoadFileDialogModel d;
  d.LoadSettings(s);
  EXPECT_EQ(d.caption(), "Load A File To Buffer");
  EXPECT_EQ(d.id(), 107);
  EXPECT_EQ(d.fileName, "/x/y.hex");
  EXPECT_EQ(d.fromFileAddress, "10");
  EXPECT_EQ(d.bufferSize, "40000");
  EXPECT_EQ(LoadFileDialogModel::FormatItems()[d.format], "Intel HEX");
  // The load list's binary entry carries a trailing space, unlike the save list's entry at the end
  // of the next test; both texts are pinned exactly.
  EXPECT_EQ(LoadFileDialogModel::FormatItems()[0], "Binary ");
  EXPECT_EQ(LoadFileDialogModel::ClearItems()[d.clearMode], "Clear buffer with blank state");
  EXPECT_EQ(SplitModeItems()[2], "Odd(2nd of 2)");
  d.bufferSize = "1FFFFh";
  EXPECT_FALSE(d.accept());
  EXPECT_EQ(d.focus, LoadFileDialogModel::kBufferSizeField);
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_EQ(ui.boxes[0].text, "Invalid characters found: ");
  d.bufferSize = "1FFFF";
  d.fromFileMode = 2;
  ASSERT_TRUE(d.accept());
  // The settings change only here. The refused accept above stored nothing.
  d.StoreSettings(s);
  EXPECT_EQ(s.count, 0x1FFFFu);
  EXPECT_EQ(s.fromFileMode, 2);
  EXPECT_EQ(s.fromFileAddress, 0x10u);
}

// The scripted dialog edits the size and the clear mode but then cancels, and every setting must
// keep its earlier value.
TEST(DialogLogic, CancelLeavesEverySettingAsItWas) {
  Ui ui;
  testsupport::TempDir dir;
  writeFile(dir / "f.bin", "abc");
  FileSettings s = loadSettings(1, 2, 3);
  s.clearMode = 2;
  s.bufferMode = 4;
  s.fromFileMode = 5;
  ui.onDialog([](platform::ModalDialog& d) {
    auto& m = static_cast<LoadFileDialogModel&>(d);
    m.bufferSize = "FFFF";
    m.clearMode = 0;
    return false;
  });
  TBuffer buffer(4, 1);
  RecentFileIn io((dir / "f.bin").string(), s, buffer, true, 8);
  EXPECT_FALSE(io.Load(true));
  EXPECT_EQ(s.count, 3u);
  EXPECT_EQ(s.clearMode, 2);
  EXPECT_EQ(s.bufferMode, 4);
  EXPECT_EQ(s.fromFileMode, 5);
  EXPECT_EQ(s.fromFileAddress, 1u);
  EXPECT_EQ(s.bufferAddress, 2u);

  SaveBufDialogModel save;
  save.LoadSettings(s);
  EXPECT_EQ(save.caption(), "Save Buffer To A File");
  EXPECT_EQ(SaveBufDialogModel::FormatItems()[0], "Binary");
  save.bufferAddress = "x";
  EXPECT_FALSE(save.accept());
  EXPECT_EQ(save.focus, SaveBufDialogModel::kBufferAddressField);
}

// The two scripted answers are used in order. The first OK, with "1g", is refused and the dialog
// stays open; the second supplies "1". The three file bytes then land at addresses 1 to 3, and
// byte 0 keeps 0xFF.
TEST(DialogLogic, ARefusedOkKeepsTheDialogOpenForTheNextScript) {
  Ui ui;
  testsupport::TempDir dir;
  writeFile(dir / "f.bin", "abc");
  FileSettings s = loadSettings(0, 0, 3);
  ui.onDialog([](platform::ModalDialog& d) {
    static_cast<LoadFileDialogModel&>(d).bufferAddress = "1g";
    return true;
  });
  ui.onDialog([](platform::ModalDialog& d) {
    static_cast<LoadFileDialogModel&>(d).bufferAddress = "1";
    return true;
  });
  TBuffer buffer(4, 1);
  RecentFileIn io((dir / "f.bin").string(), s, buffer, true, 8);
  EXPECT_TRUE(io.Load(true));
  EXPECT_TRUE(ui.boxShown("Invalid characters found: "));
  EXPECT_EQ(bufferBytes(buffer, 0, 4), (Bytes{0xFF, 'a', 'b', 'c'}));
}
