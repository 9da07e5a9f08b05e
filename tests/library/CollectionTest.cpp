/*
 * Exercises the sorted string collection and the keyed resource file from the library. TNote is a
 * one-string streamable, registered by name so that fetches can rebuild it. makeLibrary writes
 * notes through create, put and flush, then returns the file's bytes. The resource-file tests
 * patch those bytes and reopen them with openForReading to check the header layout, scanning past
 * leading blocks, and the errors for damage. The collection tests cover byte ordering, duplicate
 * handling, the stream form and capacity limits.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>

#include "library/TCollection.h"
#include "library/TResourceFile.h"
#include "tests/support/TempDir.h"

namespace {

// Copies the strings in index order, so comparisons see the collection's sorted order.
std::vector<std::string> strings(const TStringCollection& c) {
  std::vector<std::string> out;
  for (int i = 0; i < c.count(); ++i) out.emplace_back(c.stringAt(i));
  return out;
}

// A tiny record to store in resource files.
class TNote : public TObject, public TStreamable {
 public:
  std::string text;
  // This name must match the registration below. The unknown-class case patches one byte of it in
  // the stored file.
  const char* streamName() const override { return "TTestNote"; }
  void readFrom(ipstream& in) override { text = in.readString().value_or(""); }
  void writeTo(opstream& out) const override { out.putString(text); }
};
// Registered at namespace scope, before any test runs, so fetch can create a TNote from the stored
// class name.
const TStreamRegistration noteRegistration("TTestNote", [] { return static_cast<TStreamable*>(new TNote); });

std::vector<std::uint8_t> readAll(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

void writeAll(const std::filesystem::path& p, const std::vector<std::uint8_t>& bytes) {
  std::ofstream f(p, std::ios::binary);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The inner block destroys the file object after flush, so the file is complete on disk before its
// bytes are read back.
std::vector<std::uint8_t> makeLibrary(const std::filesystem::path& p, const std::vector<std::pair<std::string, std::string>>& items) {
  {
    auto file = TResourceFile::create(p);
    for (const auto& [key, text] : items) {
      TNote n;
      n.text = text;
      file->put(n, key);
    }
    file->flush();
  }
  return readAll(p);
}

}  // namespace

TEST(Collections, KeysAreCaseSensitiveUnsignedBytesWithPrefixesFirst) {
  TStringCollection c;
  // Order is by unsigned bytes. "D" comes before "D1", "D1" before "D10", and "D10" before "D9"
  // because '1' < '9'. Upper case 'D' (0x44) sorts before 'd' (0x64), and 0xE9 sorts last because
  // it is unsigned.
  for (const char* s : {"D9", "D10", "d1", "D1", "D", "\xE9t\xE9", "Z"}) c.addCopy(s);
  EXPECT_EQ(strings(c), (std::vector<std::string>{"D", "D1", "D10", "D9", "Z", "d1", "\xE9t\xE9"}));
  int i;
  EXPECT_TRUE(c.lookup("D10", i));
  EXPECT_EQ(i, 2);
  // On a miss, lookup gives the insertion point. "d10" falls after "d1" (index 5) and before the
  // 0xE9 string, so the result is 6.
  EXPECT_FALSE(c.lookup("d10", i));
  EXPECT_EQ(i, 6);
}

TEST(Collections, SortedAddWithoutDuplicatesKeepsCollectionAndReturnsPosition) {
  TStringCollection c;
  c.addCopy("a");
  c.addCopy("b");
  char dup[] = "b";
  // Without duplicates, add returns the position of the existing "b" and does not store the
  // caller's pointer.
  EXPECT_EQ(c.add(dup), 1);
  EXPECT_EQ(c.count(), 2);
  EXPECT_NE(c.at(1), static_cast<void*>(dup));
  c.duplicates = true;
  // With duplicates allowed, the equal key is inserted at position 1. positionOf still gives 2 for
  // the item at 2, so it tells equal keys apart by item.
  EXPECT_EQ(c.addCopy("b"), 1);
  EXPECT_EQ(c.count(), 3);
  EXPECT_EQ(c.positionOf(c.at(2)), 2);
}

TEST(Collections, StreamRoundTripAndCapacitySmallerThanCount) {
  // The collection starts with capacity 2 and delta 3. The test later checks that delta 3 survives
  // the round trip.
  TStringCollection c(2, 3);
  for (const char* s : {"x", "y", "z", "w"}) c.addCopy(s);
  TMemoryStream out;
  c.writeTo(out);
  auto bytes = out.bytes();
  // Claim a capacity of 1 for 4 items.
  bytes[4] = 1;
  // Clearing bytes 5 to 7 makes the four-byte little-endian field read exactly 1, below the four
  // items that follow.
  bytes[5] = bytes[6] = bytes[7] = 0;
  TMemoryStream in(bytes);
  TStringCollection back;
  back.readFrom(in);
  EXPECT_EQ(strings(back), (std::vector<std::string>{"w", "x", "y", "z"}));
  EXPECT_EQ(back.capacity(), 4);
  EXPECT_EQ(back.delta(), 3);
  EXPECT_FALSE(back.duplicates);
}

// EXPECT_EXIT runs the block in a child process, and a negative index ends that process with
// status 211.
TEST(Collections, InsertAtNegativeIndexEndsWithStatus211) {
  EXPECT_EXIT(
      {
        TStringCollection c;
        c.insertAt(-1, nullptr);
      },
      testing::ExitedWithCode(211), "");
}

TEST(Collections, SetCapacityNeverBelowCount) {
  TStringCollection c(0, 1);
  c.addCopy("a");
  c.addCopy("b");
  // A request of 0 is raised to the count of 2, and a huge request is cut to kMaxCollectionSize.
  c.setCapacity(0);
  EXPECT_EQ(c.capacity(), 2);
  c.setCapacity(0x7FFFFFFF);
  EXPECT_EQ(c.capacity(), kMaxCollectionSize);
}

TEST(ResourceFile, WriteThenFetchEveryKey) {
  testsupport::TempDir dir;
  auto bytes = makeLibrary(dir / "a.rez", {{"Version", "v"}, {"D1a", "dev 26"}, {"D0", "dev 0"}, {"d0", "lower"}});
  ASSERT_GE(bytes.size(), 12u);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "FBPR");
  // Bytes 4 to 7 hold a little-endian length of everything after the 8-byte header, so length + 8
  // equals the file size.
  std::uint32_t length = bytes[4] | bytes[5] << 8 | bytes[6] << 16 | bytes[7] << 24;
  EXPECT_EQ(length + 8, bytes.size());
  EXPECT_EQ(bytes[12], 2);  // first object right after the header

  auto file = TResourceFile::openForReading(dir / "a.rez");
  ASSERT_TRUE(file->found());
  EXPECT_EQ(file->count(), 4);
  EXPECT_STREQ(file->keyAt(0), "D0");
  auto a = file->fetchAs<TNote>("D1a");
  auto b = file->fetchAs<TNote>("D1a");
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->text, "dev 26");
  // Each fetch builds a new object, so two fetches of one key give different pointers.
  EXPECT_NE(a.get(), b.get());
  EXPECT_EQ(file->fetchAs<TNote>("d0")->text, "lower");
  // Keys are case sensitive, so "d1a" does not find "D1a".
  EXPECT_EQ(file->fetch("d1a"), nullptr);
}

TEST(ResourceFile, ScanSkipsExecutableHeaderAndForeignBlocks) {
  testsupport::TempDir dir;
  auto lib = makeLibrary(dir / "plain.rez", {{"K", "found"}});
  // An "MZ" image of 2 pages with 100 bytes in the last: 612 bytes.
  std::vector<std::uint8_t> image(612, 0xEE);
  image[0] = 'M';
  image[1] = 'Z';
  image[2] = 100;
  image[3] = 0;
  image[4] = 2;
  image[5] = 0;
  // A foreign "FB" block of type "XX" and length 32: skipped by 48 bytes.
  std::vector<std::uint8_t> block(48, 0x11);
  block[0] = 'F';
  block[1] = 'B';
  block[2] = 'X';
  block[3] = 'X';
  block[4] = 32;
  block[5] = block[6] = block[7] = 0;
  std::vector<std::uint8_t> all = image;
  all.insert(all.end(), block.begin(), block.end());
  all.insert(all.end(), lib.begin(), lib.end());
  writeAll(dir / "exe.rez", all);
  auto file = TResourceFile::openForReading(dir / "exe.rez");
  EXPECT_TRUE(file->found());
  // The 612-byte MZ image plus the 48 bytes skipped for the foreign block put the library's header
  // at 660.
  EXPECT_EQ(file->basePosition(), 660);
  EXPECT_EQ(file->fetchAs<TNote>("K")->text, "found");
}

TEST(ResourceFile, UnrecognisedOrShortFileHasEmptyIndex) {
  testsupport::TempDir dir;
  // Three inputs: three bytes, too short for a header; 40 bytes with no signature; and an MZ
  // header with zero pages, which would not advance the scan.
  for (const auto& bytes : {std::vector<std::uint8_t>{'F', 'B', 'P'}, std::vector<std::uint8_t>(40, 'x'),
                            // an MZ header that does not move forward ends the scan
                            std::vector<std::uint8_t>{'M', 'Z', 0, 0, 0, 0, 0, 0, 0, 0}}) {
    writeAll(dir / "f.rez", bytes);
    auto file = TResourceFile::openForReading(dir / "f.rez");
    EXPECT_FALSE(file->found());
    EXPECT_EQ(file->count(), 0);
    EXPECT_EQ(file->fetch("Version"), nullptr);
  }
}

TEST(ResourceFile, DamagedFilesGiveClearErrors) {
  testsupport::TempDir dir;
  auto lib = makeLibrary(dir / "good.rez", {{"Key", "some text"}});
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
    const char* key;
    const char* reason;
  };
  auto truncated = lib;
  truncated.resize(lib.size() - 5);
  auto badIndexPos = lib;
  // Puts the index position stored at bytes 8 and 9 far past the end of the file.
  badIndexPos[8] = 0xF0;
  badIndexPos[9] = 0xFF;
  auto badMarker = lib;
  // Byte 12 holds the first object's marker, and 9 is not a valid marker.
  badMarker[12] = 9;
  auto unknown = lib;
  unknown[5 + 12] = 'Q';  // "TTestNote" -> "TTQstNote"
  std::vector<Case> cases = {
      {"truncated index", truncated, "(index)", "unexpected end of file"},
      {"index outside", badIndexPos, "(index)", "lies outside the file"},
      {"bad marker", badMarker, "Key", "bad object marker 9"},
      {"unknown class", unknown, "Key", "unknown class 'TTQstNote'"},
  };
  for (const auto& c : cases) {
    writeAll(dir / "bad.rez", c.bytes);
    // Index damage throws from openForReading, while object damage throws from fetch. Errors from
    // the index report the key "(index)".
    try {
      auto file = TResourceFile::openForReading(dir / "bad.rez");
      // The fetched object is deleted in case the read succeeds, and the case is then counted as a
      // failure.
      delete file->fetch("Key");
      ADD_FAILURE() << c.what << ": no error";
    } catch (const StreamError& e) {
      EXPECT_EQ(e.key(), c.key) << c.what << ": " << e.what();
      EXPECT_NE(e.reason().find(c.reason), std::string::npos) << c.what << ": " << e.what();
      EXPECT_NE(e.file().find("bad.rez"), std::string::npos);
    }
  }
}
