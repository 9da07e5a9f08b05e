// The edge cases of each format, one table or test per format.
#include <algorithm>
#include <cstdio>

#include "buffer/formats/Formats.h"
#include "tests/fileio/FileTestSupport.h"

using namespace fileiotest;

namespace {

// An Intel HEX data record line (no line end).
std::string ihex(std::uint16_t address, const Bytes& data, int type = 0) {
  // Builds one record as a colon, a two-digit byte count, a four-digit address, a two-digit type,
  // the data in upper-case hex and a checksum. The head is nine characters plus the terminator, so
  // 16 bytes is enough.
  char head[16];
  std::snprintf(head, sizeof head, ":%02X%04X%02X", static_cast<unsigned>(data.size()), address, type);
  std::string s = head;
  // The checksum covers the count, both address bytes, the type and every data byte. For sixteen
  // bytes 00..0F at 0000 with type 0, the sum is 0x10 + 120 = 0x88.
  unsigned sum = static_cast<unsigned>(data.size()) + (address >> 8) + (address & 0xFF) + static_cast<unsigned>(type);
  for (std::uint8_t b : data) {
    char h[3];
    std::snprintf(h, sizeof h, "%02X", b);
    s += h;
    sum += b;
  }
  char cc[3];
  // This is the two's complement of the low byte: 0x100 - 0x88 = 0x78, as in the detection table.
  // The outer mask turns a low byte of 0 into 00 rather than 100.
  std::snprintf(cc, sizeof cc, "%02X", (0x100 - (sum & 0xFF)) & 0xFF);
  return s + cc;
}

// Splits only at "\r\n", so a lone "\n" stays inside a line. "a\r\nb" gives {"a", "b"}, a closing
// "\r\n" adds no empty last line, and empty text gives no lines.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t e = text.find("\r\n", at);
    if (e == std::string::npos) {
      out.push_back(text.substr(at));
      break;
    }
    out.push_back(text.substr(at, e - at));
    at = e + 2;
  }
  return out;
}

// Counts up from start and wraps through the uint8_t cast, so seq(16, 0x70) is 70h..7Fh and
// seq(300) would restart at 0 after FFh.
Bytes seq(int n, int start = 0) {
  Bytes b(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) b[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(start + i);
  return b;
}

}  // namespace

// -- binary -------------------------------------------------------------------------

struct BinaryCase {
  const char* name;
  int fileLength;
  // As the table reads, mode 1 takes the even file bytes, 2 the odd ones and 5 the third of every
  // four. bufferMode spreads the bytes over the buffer: 2 to every second byte from 1, and 4 to
  // every fourth byte from 1.
  int fromFileMode;
  int bufferMode;
  int bufferAddress;
  Bytes expect;  // buffer bytes from 0, buffer prefilled with 0xEE
};

TEST(BinaryFormat, SplitModesPlaceTheRightBytes) {
  const std::vector<BinaryCase> cases = {
      {"normal", 5, 0, 0, 0, {0, 1, 2, 3, 4}},
      {"odd length, even bytes: ceil(len/2)", 5, 1, 0, 0, {0, 2, 4}},
      {"odd length, odd bytes: floor(len/2)", 5, 2, 0, 0, {1, 3}},
      {"third of four", 10, 5, 0, 0, {2, 6}},
      {"buffer odd keeps even bytes", 3, 0, 2, 0, {0xEE, 0, 0xEE, 1, 0xEE, 2}},
      {"buffer 2nd of 4", 3, 0, 4, 0, {0xEE, 0, 0xEE, 0xEE, 0xEE, 1, 0xEE, 0xEE, 0xEE, 2}},
      {"at a buffer address", 2, 0, 0, 3, {0xEE, 0xEE, 0xEE, 0, 1}},
  };
  // Each case gets its own Ui, directory and a buffer exactly as long as its expected bytes.
  for (const BinaryCase& c : cases) {
    SCOPED_TRACE(c.name);
    Ui ui;
    testsupport::TempDir dir;
    writeFile(dir / "f.bin", seq(c.fileLength));
    TBuffer buffer(static_cast<int>(c.expect.size()), 1);
    // The 0xEE prefill shows which buffer bytes the load left alone.
    Bytes fill(c.expect.size(), 0xEE);
    buffer.CopyIn(fill, 0);
    // Only the buffer address varies; the count stays at the 1 GiB default, so the file length
    // bounds each load.
    FileSettings s = loadSettings(0, static_cast<std::uint32_t>(c.bufferAddress));
    s.fromFileMode = static_cast<std::uint16_t>(c.fromFileMode);
    s.bufferMode = static_cast<std::uint16_t>(c.bufferMode);
    ASSERT_TRUE(load(ui, dir / "f.bin", s, buffer));
    EXPECT_EQ(bufferBytes(buffer, 0, static_cast<int>(c.expect.size())), c.expect);
  }
}

// Loading 64 bytes at 0x3FFFFFF0 leaves room for just 0x40000000 - 0x3FFFFFF0 = 16 bytes, so the
// 16-byte buffer grows to exactly 1 GiB and the rest of the file is dropped.
TEST(BinaryFormat, ReportsTheCountAndGrowsTheBufferUpTo1GiB) {
  Ui ui;
  testsupport::TempDir dir;
  writeFile(dir / "f.bin", seq(64));
  TBuffer buffer(16, 1);
  FileSettings s = loadSettings(0, 0x3FFFFFF0);
  ASSERT_TRUE(load(ui, dir / "f.bin", s, buffer));
  EXPECT_EQ(buffer.Size(), 0x40000000);
  EXPECT_EQ(bufferBytes(buffer, 0x3FFFFFF0, 16), seq(16));
  // The box gives the count in decimal and then in hex: 16 and 10h.
  EXPECT_TRUE(ui.boxShown("Read completed,16 (10) bytes read !"));
  EXPECT_TRUE(ui.logged("Reading file : " + (dir / "f.bin").string() + " ..."));
  EXPECT_TRUE(ui.logged("Read file complete !"));
  EXPECT_EQ(ui.progressTitles, std::vector<std::string>{"Read a binary file to buffer"});
}

TEST(BinaryFormat, CountLimitsTheLoadAndAnOffsetBeyondTheFileTransfersNothing) {
  Ui ui;
  testsupport::TempDir dir;
  writeFile(dir / "f.bin", seq(100));
  TBuffer buffer(0, 1);
  // A count of 10 caps the 100-byte file and grows the empty buffer to just 10 bytes.
  FileSettings s = loadSettings(0, 0, 10);
  ASSERT_TRUE(load(ui, dir / "f.bin", s, buffer));
  EXPECT_EQ(buffer.Size(), 10);
  // Reassigning s resets every setting, while the buffer keeps what the first load put there.
  s = loadSettings(200, 0);
  ASSERT_TRUE(load(ui, dir / "f.bin", s, buffer));
  // The sizes follow the same decimal-then-hex pattern, 100 being 64h, and load still returns true
  // with nothing moved.
  EXPECT_TRUE(ui.boxShown("The file address must be less the file size (100,64) !"));
  EXPECT_TRUE(ui.boxShown("Read completed,0 (0) bytes read !"));
}

TEST(BinaryFormat, WriteSelectsTheBufferModeBytes) {
  Ui ui;
  testsupport::TempDir dir;
  TBuffer buffer(10, 1);
  buffer.CopyIn(seq(10), 0);
  // The count of 100 runs past the ten-byte buffer, so the region is cut at the buffer end to
  // 1..9.
  FileSettings s = loadSettings(0, 1, 100);
  s.bufferMode = 1;  // even bytes of the region 1..9
  ASSERT_TRUE(save(dir / "o.bin", s, buffer));
  // Taking every second byte from the region start gives five bytes.
  EXPECT_EQ(readBytes(dir / "o.bin"), (Bytes{1, 3, 5, 7, 9}));
  EXPECT_TRUE(ui.boxShown("Write completed,5 (5) bytes written !"));
  EXPECT_TRUE(ui.logged("Write file complete !"));
}

// -- Intel HEX --------------------------------------------------------------------

TEST(IntelHex, BaseAddressSkipsRecordsBelowItAndCutsTheStraddlingOne) {
  Ui ui;
  testsupport::TempDir dir;
  // The first record (7000h..700Fh) lies wholly below the 8000h base, the second (7FF0h..800Fh)
  // straddles it, and the third sits at 8010h. The file has no line end after the end record.
  const std::string file = ihex(0x7000, seq(16, 0x70)) + "\r\n" + ihex(0x7FF0, seq(32, 0)) + "\r\n" +
                           ihex(0x8010, seq(16, 0x80)) + "\r\n:00000001FF";
  writeFile(dir / "f.hex", file);
  TBuffer buffer(0, 8);
  FileSettings s = loadSettings(0x8000, 0);
  ASSERT_TRUE(load(ui, dir / "f.hex", s, buffer));
  EXPECT_EQ(s.format, kFormatIntelHex);
  // Only the upper half of the straddling record, the values 10h..1Fh, reaches buffer 0..0Fh, and
  // the third record follows at 10h.
  Bytes expect = seq(16, 16);
  const Bytes tail = seq(16, 0x80);
  expect.insert(expect.end(), tail.begin(), tail.end());
  // Asking for 64 bytes from a 32-byte buffer returns just 32, since bufferBytes trims to what
  // CopyOut copied, so this comparison also checks the size.
  EXPECT_EQ(bufferBytes(buffer, 0, 64), expect);
  EXPECT_EQ(buffer.Size(), 32);
  EXPECT_EQ(ui.progressTitles.front(), "Convert Intel HEX file ...");
}

TEST(IntelHex, AGapKeepsTheBufferExceptBeyondTheImageEnd) {
  Ui ui;
  testsupport::TempDir dir;
  // Data at 0..0Fh and at 40h..4Fh leaves 10h..3Fh without records.
  writeFile(dir / "f.hex", ihex(0x00, seq(16)) + "\r\n" + ihex(0x40, seq(16, 0x40)) + "\r\n:00000001FF\r\n");
  // The buffer holds 0x11 over 0x30 bytes: the gap 0x10..0x2F keeps it,
  // 0x30..0x3F lies beyond the old end and takes the blank byte (zeros here).
  TBuffer buffer(0x30, 1);
  buffer.CopyIn(Bytes(0x30, 0x11), 0);
  FileSettings s = loadSettings(0, 0);
  ASSERT_TRUE(load(ui, dir / "f.hex", s, buffer, -1, /*blankIsOnes=*/false));
  EXPECT_EQ(bufferBytes(buffer, 0, 16), seq(16));
  EXPECT_EQ(bufferBytes(buffer, 0x10, 0x20), Bytes(0x20, 0x11));
  EXPECT_EQ(bufferBytes(buffer, 0x30, 0x10), Bytes(0x10, 0x00));
  // The second record extends the buffer to 50h bytes.
  EXPECT_EQ(bufferBytes(buffer, 0x40, 16), seq(16, 0x40));
}

TEST(IntelHex, Saving64KiBWritesOneExtendedLinearAddressRecord) {
  Ui ui;
  testsupport::TempDir dir;
  // A new buffer reads as FFh bytes, as the expected data line shows.
  TBuffer buffer(0x10000, 8);
  FileSettings s = loadSettings(0, 0, 0x10000);
  s.format = kFormatIntelHex;
  ASSERT_TRUE(save(dir / "o.hex", s, buffer));
  const std::string text = readText(dir / "o.hex");
  const auto l = lines(text);
  // 0x10000 bytes in 32-byte records are 2048 data lines, plus one type 04 record in front and the
  // end record.
  ASSERT_EQ(l.size(), 2u + 2048u);
  // Count 02, type 04 and upper address 0000 sum to 6, so the checksum is 0x100 - 6 = FAh.
  EXPECT_EQ(l.front(), ":020000040000FA");
  // Count 20h plus 32 times FFh is 8192 = 2000h, whose low byte of 0 makes the checksum 00.
  EXPECT_EQ(l[1], ":20000000FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF00");
  EXPECT_EQ(l.back(), ":00000001FF");
  // The last thirteen characters are "\r\n" followed by the end record, so nothing follows the end
  // record.
  EXPECT_EQ(text.substr(text.size() - 13), "\r\n:00000001FF");
  // 2050 lines joined by 2049 line ends confirm there is no final line end.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2049);
  EXPECT_EQ(ui.progressTitles, std::vector<std::string>{"Write buffer to a Intel HEX file..."});
  EXPECT_TRUE(ui.logged("Writing file : " + (dir / "o.hex").string() + " ..."));
}

TEST(IntelHex, EachPieceAbove64KiBGetsItsUpperAddress) {
  Ui ui;
  testsupport::TempDir dir;
  TBuffer buffer(0x20010, 8);
  // The region 0FFF8h..1FFF7h begins eight bytes short of the 64 KiB boundary.
  FileSettings s = loadSettings(0, 0xFFF8, 0x10010);
  s.format = kFormatIntelHex;
  ASSERT_TRUE(save(dir / "o.hex", s, buffer));
  const auto l = lines(readText(dir / "o.hex"));
  EXPECT_EQ(l[0], ":020000040000FA");
  EXPECT_EQ(l[1].substr(0, 9), ":08FFF800");  // cut at the 64 KiB boundary
  // Upper address 0001 gives a sum of 2 + 4 + 1 = 7 and a checksum of F9h.
  EXPECT_EQ(l[2], ":020000040001F9");
}

TEST(IntelHex, SegmentAndLinearBasesAddAndOtherTypesAreLogged) {
  Ui ui;
  testsupport::TempDir dir;
  // Lines end with "\n" only. Type 04 with 0001 sets the linear base 10000h, and type 02 with 0010
  // sets the segment base 10h * 16 = 100h. Type 03 and the line without a leading colon are only
  // logged.
  writeFile(dir / "f.hex", ihex(0, {0x00, 0x01}, 4) + "\n" + ihex(0, {0x00, 0x10}, 2) + "\n" +
                               ihex(0, {0, 0, 0, 0}, 3) + "\n" + "0123:AB\n" + ihex(0x0004, {0xAA, 0xBB}) + "\n");
  TBuffer buffer(0, 8);
  FileSettings s = loadSettings(0x10104, 0);
  ASSERT_TRUE(load(ui, dir / "f.hex", s, buffer));
  // The data record at 0004h sits at 10000h + 100h + 4 = 10104h, equal to the file address in the
  // settings, so its two bytes land at buffer 0.
  EXPECT_EQ(bufferBytes(buffer, 0, 2), (Bytes{0xAA, 0xBB}));
  EXPECT_TRUE(ui.logged(" record = 3"));
  EXPECT_TRUE(ui.logged("0123:AB"));
}

// -- Motorola S -------------------------------------------------------------------

struct MotorolaSaveCase {
  std::uint32_t address;
  std::uint32_t count;
  const char* firstTag;
  const char* lastLine;
};

// The end of the region picks the record size. 0 + 10000h fits 16 bits (S1 with S9), 10001h needs
// S2 with S8, FFFFF0h + 10h ends at FFFFFFh and still fits 24 bits, and one more byte needs S3
// with S7.
TEST(MotorolaS, RecordTypeFollowsTheEndOfTheRegion) {
  const std::vector<MotorolaSaveCase> cases = {
      {0, 0x10000, "S1", "S9030000FC"},
      {0, 0x10001, "S2", "S804000000FB"},
      {0xFFFFF0, 0x10, "S2", "S804000000FB"},
      {0xFFFFF0, 0x11, "S3", "S70500000000FA"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.count);
    Ui ui;
    testsupport::TempDir dir;
    // The buffer ends exactly at the region end, so the whole region lies inside it.
    TBuffer buffer(static_cast<int>(c.address + c.count), 8);
    FileSettings s = loadSettings(0, c.address, c.count);
    s.format = kFormatMotorola;
    ASSERT_TRUE(save(dir / "o.s", s, buffer));
    const std::string text = readText(dir / "o.s");
    const auto l = lines(text);
    EXPECT_EQ(l.front().substr(0, 2), c.firstTag);
    // The terminator checksum is the ones' complement of its byte sum: 03 gives FCh, 04 gives FBh
    // and 05 gives FAh.
    EXPECT_EQ(l.back(), c.lastLine);
    // Unlike the Intel HEX file, the Motorola file ends with a line end.
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
  }
}

TEST(MotorolaS, S2RecordsEndingWithS8LoadCompletely) {
  Ui ui;
  testsupport::TempDir dir;
  // An S0 header comes first, then two S2 records fill 10000h..10004h, an S8 ends the data and an
  // S1 record follows it. The first S2 sums 08+01+00+00+01+02+03+04 = 13h, whose complement is
  // ECh.
  writeFile(dir / "f.s", "S00600004844521B\r\nS20801000001020304EC\r\nS20501000405F0\r\nS804000000FB\r\nS1050000AAAAA6\r\n");
  TBuffer buffer(0, 8);
  FileSettings s = loadSettings(0x10000, 0);
  ASSERT_TRUE(load(ui, dir / "f.s", s, buffer)) << testing::PrintToString(ui.lineTexts());
  EXPECT_EQ(s.format, kFormatMotorola);
  // Reading ten bytes returns five, so the buffer holds only the S2 data.
  EXPECT_EQ(bufferBytes(buffer, 0, 10), (Bytes{1, 2, 3, 4, 5}));
}

TEST(MotorolaS, AFileWithoutAnySRecordEndsInsteadOfScanning) {
  Ui ui;
  testsupport::TempDir dir;
  writeFile(dir / "f.s", "no records here\r\njust text\r\n");
  TBuffer buffer(0, 8);
  FileSettings s = loadSettings();
  // The format is picked in the dialog, since detection takes plain text as binary.
  EXPECT_FALSE(load(ui, dir / "f.s", s, buffer, kFormatMotorola));
  EXPECT_TRUE(ui.boxShown("File read incomplete !"));
  EXPECT_TRUE(ui.logged("File read incomplete !"));
  EXPECT_EQ(buffer.Size(), 0);
}

TEST(MotorolaS, AnInvalidFirstRecordLoadsNothing) {
  Ui ui;
  testsupport::TempDir dir;
  // The first checksum should be the complement of 05+00+00+AA+AA = 159h, which is A6h; A5h fails
  // before any data moves.
  writeFile(dir / "f.s", "S1050000AAAAA5\r\nS1050002BBBB82\r\n");
  TBuffer buffer(0, 8);
  FileSettings s = loadSettings();
  EXPECT_FALSE(load(ui, dir / "f.s", s, buffer, kFormatMotorola));
  EXPECT_TRUE(ui.logged("Record checksum error !"));
  EXPECT_EQ(buffer.Size(), 0);
  // No progress window opens when the first record already fails.
  EXPECT_TRUE(ui.progressTitles.empty());
}

TEST(MotorolaS, RecordsBeforeABadOneStayLoaded) {
  Ui ui;
  testsupport::TempDir dir;
  // The first record matches A6h and is stored; the second fails its check, so load returns false
  // with two bytes kept.
  writeFile(dir / "f.s", "S1050000AAAAA6\r\nS1050002BBBBA2\r\n");
  TBuffer buffer(0, 8);
  FileSettings s = loadSettings();
  EXPECT_FALSE(load(ui, dir / "f.s", s, buffer));
  EXPECT_TRUE(ui.logged("Record checksum error !"));
  // Asking for four bytes returns two, so the buffer ends after the first record.
  EXPECT_EQ(bufferBytes(buffer, 0, 4), (Bytes{0xAA, 0xAA}));
}

// -- MOS Technology ------------------------------------------------------------

TEST(MosTechnology, SixtyFourKiBIsTheLimitAndTheEndRecordCountsRecords) {
  Ui ui;
  testsupport::TempDir dir;
  TBuffer buffer(0x10100, 8);
  // 10100h bytes are asked for, but only the first 10000h are written.
  FileSettings s = loadSettings(0, 0, 0x10100);
  s.format = kFormatMos;
  ASSERT_TRUE(save(dir / "o.mos", s, buffer));
  EXPECT_TRUE(ui.boxShown("MOS Technology hex file can be 64 KB maximum !"));
  const auto l = lines(readText(dir / "o.mos"));
  ASSERT_EQ(l.size(), 2048u + 1u);
  EXPECT_EQ(l[2047].substr(0, 7), ";20FFE0");
  // The end record counts the 2048 = 0800h data records, and its checksum 0008 is the sum 00 + 08
  // + 00.
  EXPECT_EQ(l[2048], ";0008000008");
}

TEST(MosTechnology, Exactly64KiBStillShowsTheBox) {
  Ui ui;
  testsupport::TempDir dir;
  TBuffer buffer(0x10000, 8);
  FileSettings s = loadSettings(0, 0, 0x10000);
  s.format = kFormatMos;
  ASSERT_TRUE(save(dir / "o.mos", s, buffer));
  EXPECT_TRUE(ui.boxShown("MOS Technology hex file can be 64 KB maximum !"));
  // Exactly 64 KiB still raises the box, while all 2048 records are written.
  EXPECT_EQ(lines(readText(dir / "o.mos"))[2048], ";0008000008");
}

// 16-bit addresses: no record crosses FFFFh and nothing from 10000h on is
// written; the window keeps what fits and says so, the caller learns what
// was left out.
TEST(MosTechnology, NoRecordCrossesFFFFhAndTheSaveSaysWhatWasLeftOut) {
  struct Case {
    int format;
    std::uint32_t address;
    // Each data record here holds 16 bytes, so written is this count times 16.
    std::size_t dataLines;
    const char* lastData;
    const char* box;
  };
  const Case cases[] = {
      {kFormatMos, 0xFFF0, 1, ";10FFF0", "MOS Technology hex file can be 64 KB maximum !"},
      {kFormatTektronix, 0xFFF0, 1, "/FFF010", "Tektronic hex file can be 64 KB maximum !"},
      {kFormatMos, 0x10000, 0, nullptr, "MOS Technology hex file can be 64 KB maximum !"},
      {kFormatTektronix, 0x10000, 0, nullptr, "Tektronic hex file can be 64 KB maximum !"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.format << " at " << c.address);
    Ui ui;
    testsupport::TempDir dir;
    TBuffer buffer(0x20000, 8);
    FileSettings s = loadSettings(0, c.address, 0x40);
    s.format = static_cast<std::uint16_t>(c.format);
    // RecentFileIn is built directly so LastShortWrite can be read after Save. The name has no
    // extension, so the format comes only from the settings.
    RecentFileIn io((dir / "o").string(), s, buffer, true, 8);
    ASSERT_TRUE(io.Save(true));
    EXPECT_TRUE(ui.boxShown(c.box));
    ASSERT_TRUE(io.LastShortWrite().has_value());
    // Starting at FFF0h leaves 16 bytes below 10000h, which is one record; starting at 10000h
    // leaves none.
    EXPECT_EQ(io.LastShortWrite()->written, static_cast<std::int64_t>(c.dataLines * 16));
    // asked keeps the full 40h bytes from the settings.
    EXPECT_EQ(io.LastShortWrite()->asked, 0x40);
    const auto l = lines(readText(dir / "o"));
    ASSERT_EQ(l.size(), c.dataLines + 1);  // and the end record
    if (c.lastData) {
      EXPECT_EQ(l[0].substr(0, 7), c.lastData);
    }
  }
}

TEST(MosTechnology, RecordsGoToTheirAddressAndAFurtherRecordAfterTheEndFails) {
  Ui ui;
  testsupport::TempDir dir;
  // One 12-byte record at 0000h, then an end record counting one record with checksum 0001.
  const std::string hello = ";0C000048656C6C6F2C20576F726C640454\r\n;0000010001\r\n";
  writeFile(dir / "a.mos", hello);
  TBuffer buffer(0, 8);
  FileSettings s = loadSettings();
  // No format is forced, so detection supplies it.
  ASSERT_TRUE(load(ui, dir / "a.mos", s, buffer));
  EXPECT_EQ(s.format, kFormatMos);
  const std::string text = "Hello, World";
  EXPECT_EQ(bufferBytes(buffer, 0, 12), Bytes(text.begin(), text.end()));
  // A data record placed after the end record makes the load fail.
  writeFile(dir / "b.mos", hello + ";0C000048656C6C6F2C20576F726C640454\r\n");
  EXPECT_FALSE(load(ui, dir / "b.mos", s, buffer));
  EXPECT_TRUE(ui.logged("File read incomplete !"));
  // The failure shows only as an incomplete read, not as a record error or an internal one.
  EXPECT_FALSE(ui.logged("Record length error !"));
  EXPECT_FALSE(ui.logged("Unexpected code reached !"));
}

// -- Tektronix -------------------------------------------------------------------

TEST(Tektronix, WritesTheChecksumsAndTheTerminationRecord) {
  Ui ui;
  testsupport::TempDir dir;
  TBuffer buffer(4, 1);
  buffer.CopyIn(Bytes{0x12, 0x34, 0xAB, 0xCD}, 0);
  FileSettings s = loadSettings(0, 0x1, 3);
  s.format = kFormatTektronix;
  ASSERT_TRUE(save(dir / "o.tek", s, buffer));
  // AAAA 0001, LL 03: HH = 1 + 3 = 04; data 34 AB CD: 3+4+10+11+12+13 = 0x35.
  EXPECT_EQ(readText(dir / "o.tek"), "/00010304" "34ABCD35\r\n/00000000\r\n");
  TBuffer back(0, 1);
  // The record carries address 0001, so file address 1 puts its first byte at buffer 0.
  FileSettings l = loadSettings(1, 0);
  ASSERT_TRUE(load(ui, dir / "o.tek", l, back));
  EXPECT_EQ(l.format, kFormatTektronix);
  EXPECT_EQ(bufferBytes(back, 0, 3), (Bytes{0x34, 0xAB, 0xCD}));
}

TEST(Tektronix, LowerCaseDigitsAreNotHexAndTheLimitIs64KiB) {
  Ui ui;
  testsupport::TempDir dir;
  // The checksum digits match the upper-case file above, yet the load fails with a checksum error,
  // so a..f are not read as hex. The termination record here has ten digits.
  writeFile(dir / "f.tek", "/00010304" "34abcd35\r\n/0000000000\r\n");
  TBuffer buffer(0, 1);
  FileSettings s = loadSettings();
  EXPECT_FALSE(load(ui, dir / "f.tek", s, buffer, kFormatTektronix));
  EXPECT_TRUE(ui.logged("Record checksum error !"));

  // The same Ui is reused, so it also holds whatever the failed load showed.
  TBuffer big(0x10040, 8);
  FileSettings w = loadSettings(0, 0, 0x10040);
  w.format = kFormatTektronix;
  ASSERT_TRUE(save(dir / "o.tek", w, big));
  EXPECT_TRUE(ui.boxShown("Tektronic hex file can be 64 KB maximum !"));
  const auto l = lines(readText(dir / "o.tek"));
  EXPECT_EQ(l.back(), "/00000000");
  // 2048 records of 32 bytes cover 64 KiB, followed by the termination record.
  EXPECT_EQ(l.size(), 2048u + 1u);
}

// -- straight hex ----------------------------------------------------------------

TEST(StraightHex, BlanksAreRemovedAndPairsStoredInOrder) {
  Ui ui;
  testsupport::TempDir dir;
  // Spaces, tabs and both line-end forms separate the pairs.
  writeFile(dir / "f.txt", "0a ff\r\n  12\t34 \n56");
  TBuffer buffer(0, 1);
  FileSettings s = loadSettings(0, 2);
  ASSERT_TRUE(load(ui, dir / "f.txt", s, buffer, kFormatStraightHex));
  // The empty buffer grows so that bytes 0 and 1, before load address 2, take the blank FFh. The
  // five pairs follow in file order, and a read of ten returns seven.
  EXPECT_EQ(bufferBytes(buffer, 0, 10), (Bytes{0xFF, 0xFF, 0x0A, 0xFF, 0x12, 0x34, 0x56}));
  EXPECT_EQ(ui.progressTitles.front(), "Convert ASCII HEX file ...");
}

TEST(StraightHex, WritesSixteenLowerCaseBytesPerLine) {
  Ui ui;
  testsupport::TempDir dir;
  TBuffer buffer(18, 1);
  buffer.CopyIn(seq(18, 0xA0), 0);
  FileSettings s = loadSettings(0, 0, 18);
  s.format = kFormatStraightHex;
  ASSERT_TRUE(save(dir / "o.txt", s, buffer));
  EXPECT_EQ(readText(dir / "o.txt"),
            "a0 a1 a2 a3 a4 a5 a6 a7 a8 a9 aa ab ac ad ae af\r\nb0 b1\r\n");
}

// -- HP 64000 absolute -------------------------------------------------------------

TEST(Hp64000Abs, HeaderAndRecordsAsWritten) {
  Ui ui;
  testsupport::TempDir dir;
  TBuffer buffer(0x10200, 8);
  // Bytes 0..FEh go at 10000h; the rest of the 300-byte region keeps the new buffer's contents.
  buffer.CopyIn(seq(255), 0x10000);
  FileSettings s = loadSettings(0, 0x10000, 300);
  s.format = kFormatHp64000;
  ASSERT_TRUE(save(dir / "o.abs", s, buffer));
  const Bytes f = readBytes(dir / "o.abs");
  // The 300 bytes split into a 250-byte and a 50-byte record, each behind an 8-byte record header,
  // after a 28-byte file header.
  ASSERT_EQ(f.size(), 28u + (8u + 250u) + (8u + 50u));
  EXPECT_EQ(std::string(f.begin(), f.begin() + 18), "Programmer 99~2000");
  // Bytes 20 and 21 hold the data bus width 8, high byte first, which the detection test also
  // relies on.
  EXPECT_EQ(Bytes(f.begin() + 18, f.begin() + 28), (Bytes{0, 7, 0, 8, 0, 8, 0x00, 0x00, 0x00, 0x01}));
  EXPECT_EQ(Bytes(f.begin() + 28, f.begin() + 36), (Bytes{0, 255, 0, 250, 0x00, 0x00, 0x00, 0x01}));
  EXPECT_EQ(FileIO::DetectFormat(dir / "o.abs"), kFormatHp64000);

  TBuffer back(0, 8);
  // Loading from file address 10000h, where the save started, puts the first byte at buffer 0.
  FileSettings l = loadSettings(0x10000, 0);
  ASSERT_TRUE(load(ui, dir / "o.abs", l, back));
  EXPECT_EQ(l.format, kFormatHp64000);
  // The loaded 300 bytes equal the source region, including the 45 bytes that were never set.
  EXPECT_EQ(bufferBytes(back, 0, 300), bufferBytes(buffer, 0x10000, 300));
  EXPECT_TRUE(ui.logged("Programmer 99~2000"));
  EXPECT_TRUE(ui.logged("Data bus width   : 8"));
  EXPECT_TRUE(ui.logged("Data width base  : 8"));
  EXPECT_TRUE(ui.logged("Transfer address : 10000h"));
}

// -- detection -----------------------------------------------------------------------

TEST(DetectFormat, LeadCharacterAndOneValidRecord) {
  testsupport::TempDir dir;
  struct Case {
    std::string text;
    int format;
  };
  // Each text format is recognised by its lead character and one record that checks out. A broken
  // field or checksum falls back to binary, as do straight hex, blank-only and empty files.
  // Tektronix takes both terminator lengths.
  const std::vector<Case> cases = {
      {":10000000" "000102030405060708090A0B0C0D0E0F78\r\n:00000001FF", kFormatIntelHex},
      {":1000X000\r\n:", kFormatBinary},
      {"S1050000AAAAA6\r\nS9030000FC\r\n", kFormatMotorola},
      {"S1050000AAAAA5\r\n", kFormatBinary},
      {";0C000048656C6C6F2C20576F726C640454\r\n;0000010001\r\n", kFormatMos},
      {";0C000048656C6C6F2C20576F726C640455\r\n", kFormatBinary},
      {"/00010304" "34ABCD35\r\n/0000000000\r\n", kFormatTektronix},
      {"/00010304" "34ABCD35\r\n/00000000\r\n", kFormatTektronix},
      // Blank lines before the first record are skipped.
      {"\r\n\r\n:10000000" "000102030405060708090A0B0C0D0E0F78\r\n:00000001FF", kFormatIntelHex},
      {"\n \nS1050000AAAAA6\r\n", kFormatMotorola},
      {"\n\t;0000010001\r\n", kFormatMos},
      {"\r\n/00000000\r\n", kFormatTektronix},
      {"\r\n\r\n", kFormatBinary},
      {"\r\nplain text\r\n", kFormatBinary},
      {"0a ff\r\n", kFormatBinary},
      {"", kFormatBinary},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    writeFile(dir / "f", c.text);
    EXPECT_EQ(FileIO::DetectFormat(dir / "f"), c.format);
  }
  // A 28-byte header of zeros with byte 19 = 7 and byte 21 = 8, the same values the HP save wrote
  // there, is recognised as HP 64000.
  Bytes hp(28, 0);
  hp[19] = 7;
  hp[21] = 8;
  writeFile(dir / "f", hp);
  EXPECT_EQ(FileIO::DetectFormat(dir / "f"), kFormatHp64000);
  hp[0] = 'S';  // a header text that starts like a record is still HP
  writeFile(dir / "f", hp);
  EXPECT_EQ(FileIO::DetectFormat(dir / "f"), kFormatHp64000);
  hp[20] = 1;  // data bus width 264: not HP
  writeFile(dir / "f", hp);
  EXPECT_EQ(FileIO::DetectFormat(dir / "f"), kFormatBinary);
}

TEST(DetectFormat, BlankLinesBeforeTheFirstRecordLoadInEveryTextFormat) {
  // Blank lines, one holding spaces, go before each record.
  const std::string lead = "\r\n\r\n  \r\n";
  const std::vector<std::pair<std::string, int>> files = {
      {":0100000042BD\r\n:00000001FF", kFormatIntelHex},
      {"S104000042B9\r\nS9030000FC\r\n", kFormatMotorola},
      {";01000042" "0043\r\n;0000010001\r\n", kFormatMos},
      {"/00000101" "42" "06\r\n/00000000\r\n", kFormatTektronix},
  };
  for (const auto& [text, format] : files) {
    SCOPED_TRACE(text);
    Ui ui;
    testsupport::TempDir dir;
    // Far more blank characters than the 516 the readers allow for other
    // text before the first record.
    writeFile(dir / "f", std::string(600, '\n') + lead + text);
    TBuffer buffer(0, 1);
    FileSettings s = loadSettings();
    // No format is forced, so detection must also skip the 600-plus blank characters.
    ASSERT_TRUE(load(ui, dir / "f", s, buffer));
    EXPECT_EQ(s.format, format);
    // Each file puts the single byte 42h at buffer 0.
    EXPECT_EQ(bufferBytes(buffer, 0, 1), Bytes{0x42});
  }
}

TEST(IntelHex, ARecordCrossingItsSegmentWrapsWithinTheSegment) {
  Ui ui;
  testsupport::TempDir dir;
  // Segment 1000h (base 10000h): 16 bytes at offset FFF8h are 1FFF8h…1FFFFh
  // and then 10000h…10007h. Under a linear base (20000h, added to the
  // segment base) the record runs on.
  writeFile(dir / "f.hex", ihex(0, {0x10, 0x00}, 2) + "\r\n" + ihex(0xFFF8, seq(16, 0xA0)) + "\r\n" +
                               ihex(0, {0x00, 0x02}, 4) + "\r\n" + ihex(0xFFF8, seq(16, 0xB0)) + "\r\n:00000001FF");
  TBuffer buffer(0, 8);
  FileSettings s = loadSettings(0x10000, 0);
  ASSERT_TRUE(load(ui, dir / "f.hex", s, buffer));
  EXPECT_EQ(bufferBytes(buffer, 0xFFF8, 8), seq(8, 0xA0));
  // The wrapped half, A8h..AFh, lands at 10000h, which is buffer 0.
  EXPECT_EQ(bufferBytes(buffer, 0, 8), seq(8, 0xA8));
  // The buffer bytes after the wrapped eight were never written and read as the blank FFh.
  EXPECT_EQ(bufferBytes(buffer, 0x8, 4), Bytes(4, 0xFF));
  // 3FFF8h minus the 10000h base is buffer 2FFF8h, and all 16 bytes follow there without wrapping.
  EXPECT_EQ(bufferBytes(buffer, 0x2FFF8, 16), seq(16, 0xB0));
}
