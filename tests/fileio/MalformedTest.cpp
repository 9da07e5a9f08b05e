// Malformed files give their message and never crash or hang; random
// damage to valid files of every format is survived.
#include <cstring>

#include "tests/fileio/FileTestSupport.h"

using namespace fileiotest;

namespace {

struct BadCase {
  const char* name;
  int format;
  std::string content;
  const char* message;  // the reader's log line (level 3), or null
};

}  // namespace

TEST(Malformed, EachDamageGivesItsMessage) {
  std::string hpShort(10, '\0');
  std::string hpType(28, '\0');
  hpType[19] = 5;
  std::string hpLong(28, '\0');
  hpLong[19] = 7;
  hpLong += std::string("\x01\x10", 2) + std::string(300, '\0');
  std::string hpCut(28, '\0');
  hpCut[19] = 7;
  hpCut += std::string("\x00\x0F\x00\x0A", 4);
  std::string garbage;
  for (int i = 0; i < 600; ++i) garbage += static_cast<char>((i * 37 + 11) & 0xFF);
  const std::vector<BadCase> cases = {
      {"intel bad checksum", kFormatIntelHex, ":0100000000FE\r\n", "Record checksum error !"},
      {"intel short record", kFormatIntelHex, ":10000000000102\r\n", "Record length error !"},
      {"intel stray character", kFormatIntelHex, ":01000000G0FF\r\n", "Record checksum error !"},
      {"intel stray line", kFormatIntelHex, ":0100000000FF\r\nhello\r\n", "Record checksum error !"},
      {"intel binary garbage", kFormatIntelHex, garbage, nullptr},
      {"motorola bad checksum", kFormatMotorola, "S1050000AAAAA6\r\nS1050002BBBB00\r\n", "Record checksum error !"},
      {"motorola short record", kFormatMotorola, "S1050000AAAAA6\r\nS1050002BB\r\n", "Record length error !"},
      {"motorola address longer than the record", kFormatMotorola, "S10200FD\r\n", "Record length error !"},
      {"motorola binary garbage", kFormatMotorola, garbage, nullptr},
      {"mos bad checksum", kFormatMos, ";0100000000FF\r\n", "Record checksum error !"},
      {"mos short record", kFormatMos, ";0200000000\r\n", "Record length error !"},
      {"mos stray character", kFormatMos, ";010000AA00ABx\r\n", "Record length error !"},
      {"mos no record", kFormatMos, "hello", "Unexpected code reached !"},
      {"mos binary garbage", kFormatMos, garbage, nullptr},
      {"tektronix bad header sum", kFormatTektronix, "/00010300\r\n", "Record checksum error !"},
      {"tektronix short record", kFormatTektronix, "/000103041234\r\n", "Record length error !"},
      {"tektronix truncated header", kFormatTektronix, "/0001\r\n", "Record length error !"},
      {"straight odd line", kFormatStraightHex, "0a f\r\n", "Record length error !"},
      {"straight stray character", kFormatStraightHex, "0a fg\r\n", "Unexpected code reached !"},
      {"straight binary garbage", kFormatStraightHex, garbage, nullptr},
      {"hp truncated header", kFormatHp64000, hpShort, "Unexpected end of file reached !"},
      {"hp wrong type", kFormatHp64000, hpType, "Unexpected code reached !"},
      {"hp record too long", kFormatHp64000, hpLong, "Record length error !"},
      {"hp truncated record", kFormatHp64000, hpCut, "Unexpected end of file reached !"},
  };
  for (const BadCase& c : cases) {
    SCOPED_TRACE(c.name);
    Ui ui;
    testsupport::TempDir dir;
    writeFile(dir / "f", c.content);
    TBuffer buffer(0x100, 1);
    FileSettings s = loadSettings(0, 0, 0x100);
    EXPECT_FALSE(load(ui, dir / "f", s, buffer, c.format));
    if (c.message) {
      ASSERT_FALSE(ui.lines.empty());
      bool found = false;
      for (const auto& l : ui.lines) found |= (l.text == c.message && l.level == platform::kLogWarning);
      EXPECT_TRUE(found) << c.message;
    }
    EXPECT_TRUE(ui.boxShown("File read incomplete !"));
    EXPECT_TRUE(ui.logged("File read incomplete !"));
    EXPECT_EQ(buffer.Size(), 0x100);
  }
}

TEST(Malformed, A2GiBClaimedAddressIsSkippedNotFilled) {
  // Intel: linear base 0x8000 → 0x80000000; Motorola S3 at 0x80000000;
  // HP at 0x80000000. The base is 0, so each record lies 2 GiB beyond the
  // image's end and is skipped: the load succeeds and transfers nothing.
  std::string hp(28, '\0');
  hp[19] = 7;
  hp += std::string("\x00\x06\x00\x01\x00\x00\x80\x00\x42", 9);
  const std::vector<std::pair<std::string, int>> files = {
      {":0200000480007A\r\n:0100000042BD\r\n:00000001FF", kFormatIntelHex},
      {"S306800000004237\r\n", kFormatMotorola},
      {hp, kFormatHp64000},
  };
  for (const auto& [text, format] : files) {
    SCOPED_TRACE(format);
    Ui ui;
    testsupport::TempDir dir;
    writeFile(dir / "f", text);
    TBuffer buffer(0, 1);
    FileSettings s = loadSettings(0, 0);
    s.fromFileAddress = 0;
    // The first record sets the base to 0 (fromFileAddress).
    EXPECT_TRUE(load(ui, dir / "f", s, buffer, format));
    EXPECT_EQ(buffer.Size(), 0);
  }
  // Binary: a from-file address 2 GiB into a small file.
  Ui ui;
  testsupport::TempDir dir;
  writeFile(dir / "f.bin", std::string(16, 'x'));
  TBuffer buffer(0, 1);
  FileSettings s = loadSettings(0x80000000u, 0);
  EXPECT_TRUE(load(ui, dir / "f.bin", s, buffer));
  EXPECT_TRUE(ui.boxShown("The file address must be less the file size (16,10) !"));
  EXPECT_EQ(buffer.Size(), 0);
}

TEST(Malformed, RandomDamageToValidFilesIsSurvived) {
  const int formats[] = {kFormatHp64000, kFormatIntelHex, kFormatMos, kFormatMotorola, kFormatTektronix,
                         kFormatStraightHex};
  for (int format : formats) {
    Ui writer;
    testsupport::TempDir dir;
    const Bytes original = randomBytes(700, static_cast<unsigned>(format));
    TBuffer source(0x800, 1);
    source.CopyIn(original, 0x100);
    FileSettings w = loadSettings(0, 0x100, 700);
    w.format = static_cast<std::uint16_t>(format);
    ASSERT_TRUE(save(dir / "good", w, source));
    const Bytes good = readBytes(dir / "good");
    std::mt19937 rng(static_cast<unsigned>(format) * 101);
    for (int round = 0; round < 100; ++round) {
      Bytes bad = good;
      const int edits = 1 + static_cast<int>(rng() % 4);
      for (int e = 0; e < edits; ++e) {
        const std::size_t at = rng() % bad.size();
        switch (rng() % 4) {
          case 0: bad[at] = static_cast<std::uint8_t>(rng()); break;
          case 1: bad.erase(bad.begin() + static_cast<long>(at)); break;
          case 2: bad.insert(bad.begin() + static_cast<long>(at), static_cast<std::uint8_t>(rng())); break;
          default: bad.resize(at); break;
        }
        if (bad.empty()) bad.push_back('x');
      }
      writeFile(dir / "bad", bad);
      Ui ui;
      TBuffer buffer(0x100, 1);
      FileSettings s = loadSettings(rng() % 2 ? 0x100 : 0, 0, 0x1000);
      s.fromFileMode = static_cast<std::uint16_t>(rng() % 7);
      s.bufferMode = static_cast<std::uint16_t>(rng() % 7);
      load(ui, dir / "bad", s, buffer, format);
      EXPECT_LE(buffer.Size(), 0x1000 * 4 + 0x100);
    }
  }
}
