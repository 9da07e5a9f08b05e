// Files made by srecord's srec_cat from the same image load to the same
// bytes, and srec_cat reads what the program writes.
#include <cstdlib>

#include "tests/fileio/FileTestSupport.h"

using namespace fileiotest;

namespace {

bool haveSrecCat() { return std::system("srec_cat -VERSion >/dev/null 2>&1") == 0; }

int run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

struct Peer {
  const char* srecName;  // srec_cat's format option
  int format;
  std::uint32_t address;
  int size;
};

const Peer kPeers[] = {
    {"-intel", kFormatIntelHex, 0x1234, 5000},
    {"-intel", kFormatIntelHex, 0x2FFF0, 70000},
    {"-motorola", kFormatMotorola, 0x100, 3000},
    {"-motorola", kFormatMotorola, 0x123456, 3000},
    {"-motorola", kFormatMotorola, 0x12345678, 300},
    {"-mos_tech", kFormatMos, 0x400, 4000},
    {"-tektronix", kFormatTektronix, 0x10, 2000},
    {"-binary", kFormatBinary, 0, 4097},
};

}  // namespace

TEST(SrecCat, ItsFilesLoadToTheImage) {
  if (!haveSrecCat()) GTEST_SKIP() << "srec_cat is not installed";
  for (const Peer& p : kPeers) {
    SCOPED_TRACE(testing::Message() << p.srecName << " at " << p.address);
    Ui ui;
    testsupport::TempDir dir;
    const Bytes image = randomBytes(static_cast<std::size_t>(p.size), p.address);
    writeFile(dir / "image.bin", image);
    const std::string out = (dir / "peer").string();
    ASSERT_EQ(run("srec_cat " + (dir / "image.bin").string() + " -binary -offset " + std::to_string(p.address) +
                  " -o " + out + " " + p.srecName),
              0);
    TBuffer buffer(0, 8);
    FileSettings s = loadSettings(p.address, 0);
    if (p.format == kFormatBinary) s.fromFileAddress = 0;
    ASSERT_TRUE(load(ui, out, s, buffer, p.format)) << readText(out).substr(0, 200);
    if (p.format != kFormatBinary) {
      EXPECT_EQ(s.format, p.format) << "detected";
    }
    EXPECT_EQ(bufferBytes(buffer, 0, p.size), image);
  }
}

TEST(SrecCat, ItReadsWhatTheProgramWrites) {
  if (!haveSrecCat()) GTEST_SKIP() << "srec_cat is not installed";
  for (const Peer& p : kPeers) {
    SCOPED_TRACE(testing::Message() << p.srecName << " at " << p.address);
    Ui ui;
    testsupport::TempDir dir;
    const Bytes image = randomBytes(static_cast<std::size_t>(p.size), p.address + 1);
    TBuffer buffer(static_cast<int>(p.address) + p.size, 8);
    buffer.CopyIn(image, static_cast<int>(p.address));
    if (p.address > 0x1000000) continue;  // a 300 MB buffer is not worth it here
    FileSettings s = loadSettings(0, p.address, static_cast<std::uint32_t>(p.size));
    s.format = static_cast<std::uint16_t>(p.format);
    ASSERT_TRUE(save(dir / "ours", s, buffer));
    const std::string back = (dir / "back.bin").string();
    // srec_cat checks the MOS end record's count against its checksum; ours
    // holds the sum of the count's bytes, so its checksums are not checked.
    const std::string ignore = p.format == kFormatMos ? " -ignore-checksums" : "";
    ASSERT_EQ(run("srec_cat " + (dir / "ours").string() + " " + p.srecName + ignore + " -offset -" +
                  std::to_string(p.format == kFormatBinary ? 0 : p.address) + " -o " + back + " -binary"),
              0);
    EXPECT_EQ(readBytes(back), image);
  }
}

// Records of up to 255 data bytes (srec_cat's -obs), after blank lines:
// detected as their format, never as binary, and loaded whole.
TEST(SrecCat, LongRecordsAfterBlankLinesAreDetectedAndLoaded) {
  if (!haveSrecCat()) GTEST_SKIP() << "srec_cat is not installed";
  struct Long {
    const char* srecName;
    int format;
    int blockSize;
  };
  const Long cases[] = {
      {"-intel", kFormatIntelHex, 252},    {"-intel", kFormatIntelHex, 253},    {"-intel", kFormatIntelHex, 255},
      {"-mos_tech", kFormatMos, 252},      {"-mos_tech", kFormatMos, 253},      {"-mos_tech", kFormatMos, 255},
      {"-tektronix", kFormatTektronix, 252}, {"-tektronix", kFormatTektronix, 253},
      {"-tektronix", kFormatTektronix, 255}, {"-motorola", kFormatMotorola, 252},
  };
  for (const Long& c : cases) {
    for (const char* lead : {"", "\r\n\r\n", "\n  \n\t\n"}) {
      SCOPED_TRACE(testing::Message() << c.srecName << " -obs=" << c.blockSize << " lead " << std::string(lead).size());
      Ui ui;
      testsupport::TempDir dir;
      const Bytes image = randomBytes(2000, static_cast<unsigned>(c.blockSize));
      writeFile(dir / "image.bin", image);
      const std::string peer = (dir / "peer").string();
      ASSERT_EQ(run("srec_cat " + (dir / "image.bin").string() + " -binary -offset 0x100 -o " + peer + " " +
                    c.srecName + " -obs=" + std::to_string(c.blockSize)),
                0);
      writeFile(dir / "f", lead + readText(peer));
      EXPECT_EQ(FileIO::DetectFormat(dir / "f"), c.format);
      TBuffer buffer(0, 8);
      FileSettings s = loadSettings(0x100, 0);
      ASSERT_TRUE(load(ui, dir / "f", s, buffer));
      EXPECT_EQ(s.format, c.format);
      EXPECT_EQ(bufferBytes(buffer, 0, 2000), image);
    }
  }
}
