// The working image of the record formats: bytes a file does not define
// keep the buffer's contents at their own address whatever the from-file
// address and the split modes, gaps beyond the buffer's end take the blank
// byte, and neither costs disk or memory.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "buffer/formats/Formats.h"
#include "tests/fileio/FileTestSupport.h"

using namespace fileiotest;

namespace {

Bytes seq(int n, int start = 0) {
  Bytes b(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) b[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(start + i);
  return b;
}

// The buffer's old contents: every byte differs from its neighbours.
Bytes pattern(int n) {
  Bytes b(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) b[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i * 7 + 3);
  return b;
}

// A file of `format` holding `data` at file address `address` (straight
// hex: `address` bytes of filler first, as it has no addresses).
void writeRecords(const fs::path& file, int format, std::uint32_t address, const Bytes& data) {
  Ui ui;
  const bool straight = format == kFormatStraightHex;
  const int size = static_cast<int>(address + data.size());
  TBuffer source(size, 1);
  source.CopyIn(Bytes(address, 0x5A), 0);
  source.CopyIn(data, static_cast<int>(address));
  FileSettings s = loadSettings(0, straight ? 0 : address, static_cast<std::uint32_t>(straight ? size : data.size()));
  s.format = static_cast<std::uint16_t>(format);
  ASSERT_TRUE(save(file, s, source));
}

}  // namespace

TEST(WorkingImage, BytesTheFileDoesNotDefineKeepTheBufferAtTheirOwnAddress) {
  struct Case {
    const char* name;
    int format;
    int bufferMode;
  };
  const Case cases[] = {
      {"Intel HEX", kFormatIntelHex, 0}, {"MOS Technology", kFormatMos, 0}, {"Motorola S", kFormatMotorola, 0},
      {"Tektronix", kFormatTektronix, 0}, {"HP 64000", kFormatHp64000, 0}, {"straight hex", kFormatStraightHex, 0},
      {"MOS, odd buffer bytes", kFormatMos, 2}, {"Tektronix, 2nd byte of 4", kFormatTektronix, 4},
  };
  const Bytes data = seq(16, 0xC0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Ui ui;
    testsupport::TempDir dir;
    // A record at 180h, loaded from 100h into buffer address 0.
    writeRecords(dir / "f", c.format, 0x180, data);
    const Bytes old = pattern(0x400);
    TBuffer buffer(0x400, 1);
    buffer.CopyIn(old, 0);
    FileSettings s = loadSettings(0x100, 0, 0x400);
    s.bufferMode = static_cast<std::uint16_t>(c.bufferMode);
    ASSERT_TRUE(load(ui, dir / "f", s, buffer, c.format));
    Bytes expect = old;
    const SplitMode& b = SplitModeAt(c.bufferMode);
    if (c.format == kFormatStraightHex) {
      // Straight hex defines every byte from 0 on: 100h…17Fh are filler.
      for (int k = 0; k < 0x80; ++k) expect[static_cast<std::size_t>(k * b.step + b.offset)] = 0x5A;
    }
    for (int k = 0; k < 16; ++k) expect[static_cast<std::size_t>((0x80 + k) * b.step + b.offset)] = data[static_cast<std::size_t>(k)];
    EXPECT_EQ(bufferBytes(buffer, 0, 0x400), expect);
    EXPECT_EQ(buffer.Size(), 0x400);
  }
}

TEST(WorkingImage, AFileWithoutDataRecordsLeavesTheBufferAsItWas) {
  Ui ui;
  testsupport::TempDir dir;
  writeFile(dir / "f.hex", ":00000001FF\r\n");
  const Bytes old = pattern(0x100);
  TBuffer buffer(0x100, 1);
  buffer.CopyIn(old, 0);
  FileSettings s = loadSettings(0x40, 0, 0x100);
  ASSERT_TRUE(load(ui, dir / "f.hex", s, buffer));
  EXPECT_EQ(bufferBytes(buffer, 0, 0x100), old);
  EXPECT_TRUE(ui.boxes.empty());
}

// A small Intel HEX file of address jumps, each just under the 16 MiB that
// a record may lie beyond the image's end: the buffer grows to the last
// record, the gaps read as blank, and only the records' blocks take memory.
TEST(WorkingImage, GapsCostNoMemory) {
  Ui ui;
  testsupport::TempDir dir;
  std::string file;
  const std::uint32_t jump = 0xFF0000;
  std::uint32_t address = 0;
  for (int i = 0; i < 8; ++i, address += jump) {
    const std::uint16_t upper = static_cast<std::uint16_t>(address >> 16);
    char ela[32];
    std::snprintf(ela, sizeof ela, ":02000004%04X%02X\r\n", upper,
                  (0x100 - ((6 + (upper >> 8) + (upper & 0xFF)) & 0xFF)) & 0xFF);
    file += ela;
    const std::uint8_t v = static_cast<std::uint8_t>(i + 1);
    char rec[32];
    std::snprintf(rec, sizeof rec, ":01%04X00%02X%02X\r\n", address & 0xFFFF, v,
                  (0x100 - ((1 + ((address >> 8) & 0xFF) + (address & 0xFF) + v) & 0xFF)) & 0xFF);
    file += rec;
  }
  file += ":00000001FF";
  writeFile(dir / "jumps.hex", file);
  TBuffer buffer(0, 8);
  FileSettings s = loadSettings(0, 0);
  ASSERT_TRUE(load(ui, dir / "jumps.hex", s, buffer));
  const std::uint32_t last = address - jump;
  EXPECT_EQ(buffer.Size(), static_cast<int>(last + 1));
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(buffer.ByteAt(static_cast<int>(i * jump)), i + 1);
    EXPECT_EQ(buffer.ByteAt(static_cast<int>(i * jump) + 1), 0xFF);
  }
  EXPECT_LE(buffer.AllocatedBytes(), 8u * 8192u);
}

TEST(ImageExtents, RecordsMergeAndPositionsAreClassified) {
  using E = fileio::ImageExtents;
  E e;
  e.SetKeep(10, 30);
  e.AddData(12, 14);
  e.AddData(16, 18);
  e.AddData(14, 16);  // touches both: one interval 12..18
  e.AddData(40, 42);
  EXPECT_EQ(e.Intervals(), 2u);
  std::uint8_t classes[64];
  EXPECT_EQ(e.Classify(0, 10, classes), E::kBlank);
  EXPECT_EQ(e.Classify(20, 10, classes), E::kKeep);
  EXPECT_EQ(e.Classify(12, 6, classes), E::kData);
  EXPECT_EQ(e.Classify(30, 10, classes), E::kBlank);
  EXPECT_EQ(e.Classify(0, 40, classes), E::kMixed);  // blank, keep, data, keep, blank
  EXPECT_EQ(classes[9], E::kBlank);
  EXPECT_EQ(classes[10], E::kKeep);
  EXPECT_EQ(classes[12], E::kData);
  EXPECT_EQ(classes[17], E::kData);
  EXPECT_EQ(classes[18], E::kKeep);
  EXPECT_EQ(classes[30], E::kBlank);
  EXPECT_EQ(e.Classify(28, 4, classes), E::kMixed);
  EXPECT_EQ(classes[1], E::kKeep);
  EXPECT_EQ(classes[2], E::kBlank);
  EXPECT_EQ(e.Classify(39, 4, classes), E::kMixed);
  EXPECT_EQ(classes[0], E::kBlank);
  EXPECT_EQ(classes[1], E::kData);
  EXPECT_EQ(classes[3], E::kBlank);
  // A keep region wholly inside a blank span.
  EXPECT_EQ(e.Classify(5, 30, classes), E::kMixed);
}

// Short gaps between records are written out with what they stand for, so
// the list of record ranges stays short whatever the file: a file of a
// million scattered records costs no more memory than a contiguous one.
TEST(WorkingImage, ShortGapsAreWrittenOutAndTheRangesStayFew) {
  testsupport::TempDir dir;
  const int fd = ::open((dir / "image").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  fileio::ImageExtents extents;
  extents.SetKeep(0, 0x100);
  std::vector<std::pair<std::int64_t, std::int64_t>> asked;
  {
    fileio::WorkingImage image(fd, 0x100, 0, 0, 1 << 30, extents,
                               [&](std::int64_t from, std::int64_t to, std::uint8_t* out) {
                                 asked.emplace_back(from, to);
                                 for (std::int64_t p = from; p < to; ++p) out[p - from] = p < 0x100 ? 0x11 : 0xEE;
                               });
    const std::uint8_t data[4] = {1, 2, 3, 4};
    // Records every 16 bytes, descending and ascending, then one far away.
    for (std::uint32_t a = 0x80; a < 0x4000; a += 16) image.StoreAbsolute(a, data, 4);
    image.StoreAbsolute(0x40, data, 4);
    image.StoreAbsolute(0x100000, data, 4);
    ASSERT_TRUE(image.Flush());
  }
  EXPECT_EQ(extents.Intervals(), 2u);
  std::uint8_t got[0x20];
  ASSERT_EQ(pread(fd, got, sizeof got, 0x40), static_cast<ssize_t>(sizeof got));
  const Bytes expect = {1, 2, 3, 4, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11,
                        0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11};
  EXPECT_EQ(Bytes(got, got + sizeof got), expect);
  ASSERT_EQ(pread(fd, got, 16, 0x1F4), 16);
  EXPECT_EQ(Bytes(got, got + 16), (Bytes{0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 1,
                                          2, 3, 4}));
  for (const auto& [from, to] : asked) EXPECT_LE(to - from, 4096) << from;
  ::close(fd);
}

// Through a load: short gaps keep the buffer below its old end and take the
// blank byte beyond it, exactly as long ones do.
TEST(WorkingImage, ShortGapsStandForTheSameBytesAsLongOnes) {
  Ui ui;
  testsupport::TempDir dir;
  std::string file;
  for (std::uint16_t a = 0; a < 0x1000; a += 0x20) {
    char line[64];
    unsigned sum = 0x10 + (a >> 8) + (a & 0xFF);
    std::string data;
    for (int i = 0; i < 16; ++i) {
      char h[3];
      std::snprintf(h, sizeof h, "%02X", 0xC0 + i);
      data += h;
      sum += 0xC0 + static_cast<unsigned>(i);
    }
    std::snprintf(line, sizeof line, ":10%04X00", a);
    char cc[8];
    std::snprintf(cc, sizeof cc, "%02X\r\n", (0x100 - (sum & 0xFF)) & 0xFF);
    file += line + data + cc;
  }
  writeFile(dir / "f.hex", file + ":00000001FF");
  for (const int mode : {0, 2}) {
    SCOPED_TRACE(mode);
    const Bytes old = pattern(0x800);
    TBuffer buffer(0x800, 1);
    buffer.CopyIn(old, 0);
    FileSettings s = loadSettings(0, 0);
    s.bufferMode = static_cast<std::uint16_t>(mode);
    ASSERT_TRUE(load(ui, dir / "f.hex", s, buffer));
    const SplitMode& m = SplitModeAt(mode);
    for (int k = 0; k < 0x1000; ++k) {
      const int at = k * m.step + m.offset;
      const std::uint8_t want = (k % 0x20) < 16 ? static_cast<std::uint8_t>(0xC0 + k % 0x20)
                                : at < 0x800      ? old[static_cast<std::size_t>(at)]
                                                  : 0xFF;
      ASSERT_EQ(buffer.ByteAt(at), want) << "k " << k;
    }
  }
}
