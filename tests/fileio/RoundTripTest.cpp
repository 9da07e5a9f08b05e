// Every format written by the program reads back to the same bytes, at
// several base addresses and sizes, with and without split modes.
#include "tests/fileio/FileTestSupport.h"

using namespace fileiotest;

namespace {

struct Trip {
  int format;
  bool addressed;   // records carry addresses (else the file starts at 0)
  bool limit64k;    // the format holds at most 64 KiB of addresses
};

const Trip kTrips[] = {
    {kFormatBinary, false, false},   {kFormatHp64000, true, false}, {kFormatIntelHex, true, false},
    {kFormatMos, true, true},        {kFormatMotorola, true, false}, {kFormatTektronix, true, true},
    {kFormatStraightHex, false, false},
};

}  // namespace

TEST(RoundTrip, EveryFormatReadsBackTheBytesItWrote) {
  const std::uint32_t addresses[] = {0, 0x123, 0xFFF0, 0x1FFF1};
  const int sizes[] = {1, 31, 33, 1000, 70001};
  const int modes[] = {0, 2, 5};  // normal, odd of 2, 3rd of 4
  for (const Trip& t : kTrips) {
    for (std::uint32_t address : addresses) {
      for (int size : sizes) {
        for (int mode : modes) {
          const SplitMode& m = SplitModeAt(mode);
          const int selected = size / m.step + (size % m.step > m.offset ? 1 : 0);
          if (selected == 0) continue;
          if (t.limit64k && address + static_cast<std::uint32_t>(selected) > 0x10000) continue;
          SCOPED_TRACE(testing::Message() << "format " << t.format << " address " << address << " size " << size
                                          << " mode " << mode);
          Ui ui;
          testsupport::TempDir dir;
          const Bytes original = randomBytes(address + static_cast<std::size_t>(size), address * 7 + static_cast<unsigned>(size));
          TBuffer source(static_cast<int>(original.size()), 8);
          source.CopyIn(original, 0);
          FileSettings w = loadSettings(0, address, static_cast<std::uint32_t>(size));
          w.format = static_cast<std::uint16_t>(t.format);
          w.bufferMode = static_cast<std::uint16_t>(mode);
          ASSERT_TRUE(save(dir / "f", w, source));

          TBuffer back(0, 8);
          FileSettings r = loadSettings(t.addressed ? address : 0, address);
          r.bufferMode = static_cast<std::uint16_t>(mode);
          ASSERT_TRUE(load(ui, dir / "f", r, back, t.format));
          ASSERT_GE(back.Size(), static_cast<int>(address) + (selected - 1) * m.step + m.offset + 1);
          for (int k = 0; k < selected; ++k) {
            const int at = static_cast<int>(address) + k * m.step + m.offset;
            ASSERT_EQ(back.ByteAt(at), original[static_cast<std::size_t>(at)]) << "at " << at;
            if (m.step > 1) {
              ASSERT_EQ(back.ByteAt(at - m.offset + (m.offset + 1) % m.step), 0xFF);
            }
          }
        }
      }
    }
  }
}

TEST(RoundTrip, FromFileModeTakesEveryOtherByteOfAWrittenFile) {
  for (int format : {kFormatBinary, kFormatIntelHex, kFormatMotorola, kFormatStraightHex}) {
    SCOPED_TRACE(format);
    Ui ui;
    testsupport::TempDir dir;
    const Bytes original = randomBytes(1001, 3);
    TBuffer source(1001, 8);
    source.CopyIn(original, 0);
    FileSettings w = loadSettings(0, 0, 1001);
    w.format = static_cast<std::uint16_t>(format);
    ASSERT_TRUE(save(dir / "f", w, source));
    TBuffer back(0, 8);
    FileSettings r = loadSettings();
    r.fromFileMode = 2;  // odd bytes
    ASSERT_TRUE(load(ui, dir / "f", r, back, format));
    ASSERT_EQ(back.Size(), 500);
    for (int k = 0; k < 500; ++k) ASSERT_EQ(back.ByteAt(k), original[static_cast<std::size_t>(2 * k + 1)]);
  }
}
