// vx8 convert end to end: the real binary on files in a temporary folder.
#include <sys/wait.h>

#include <cstdlib>

#include "tests/fileio/FileTestSupport.h"

using namespace fileiotest;

namespace {

struct Result {
  int status;
  std::string out;
  std::string err;
};

Result vx8(const testsupport::TempDir& dir, const std::string& args) {
  const std::string out = (dir / "stdout").string();
  const std::string err = (dir / "stderr").string();
  const int rc = std::system((std::string(VX8_BINARY) + " " + args + " >" + out + " 2>" + err).c_str());
  return {WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, readText(out), readText(err)};
}

}  // namespace

TEST(Vx8Convert, ConvertsThroughEveryFormatAndBack) {
  testsupport::TempDir dir;
  const Bytes image = randomBytes(3000, 9);
  writeFile(dir / "image.bin", image);
  const std::string img = (dir / "image.bin").string();
  for (const char* format : {"hp64000", "intel", "mos", "motorola", "tektronix", "straight"}) {
    SCOPED_TRACE(format);
    const std::string mid = (dir / (std::string("mid.") + format)).string();
    Result r = vx8(dir, "convert " + img + " " + mid + " --to " + format + " --buffer-address 0x100 -q");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string from = std::string(format) == "straight" ? " --from straight" : "";
    const std::string fromAddress = std::string(format) == "straight" ? "0" : "0x100";
    r = vx8(dir, "convert " + mid + " " + (dir / "back.bin").string() + from + " --to bin --from-address " +
                     fromAddress + " -q");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readBytes(dir / "back.bin"), image);
  }
}

TEST(Vx8Convert, SplitsAnImageIntoEvenAndOddFiles) {
  testsupport::TempDir dir;
  writeFile(dir / "w.bin", Bytes{1, 2, 3, 4, 5});
  Result r = vx8(dir, "convert " + (dir / "w.bin").string() + " " + (dir / "even.hex").string() +
                       " --to intel --save-mode even -q");
  ASSERT_EQ(r.status, 0) << r.err;
  r = vx8(dir, "convert " + (dir / "w.bin").string() + " " + (dir / "odd.bin").string() + " --file-mode odd");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(readBytes(dir / "odd.bin"), (Bytes{2, 4}));
  EXPECT_NE(r.out.find("Write completed,2 (2) bytes written !"), std::string::npos) << r.out;
  r = vx8(dir, "convert " + (dir / "even.hex").string() + " " + (dir / "even.bin").string() + " --to bin -q");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(readBytes(dir / "even.bin"), (Bytes{1, 3, 5}));
}

TEST(Vx8Convert, FailuresExitNonZeroWithTheProgramsMessage) {
  testsupport::TempDir dir;
  writeFile(dir / "bad.hex", ":0100000042BE\r\n");
  Result r = vx8(dir, "convert " + (dir / "bad.hex").string() + " " + (dir / "o.bin").string());
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.err.find("Record checksum error !"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("File read incomplete !"), std::string::npos) << r.err;

  writeFile(dir / "none.s", "text only\n");
  r = vx8(dir, "convert " + (dir / "none.s").string() + " " + (dir / "o.bin").string() + " --from motorola");
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.err.find("File read incomplete !"), std::string::npos) << r.err;

  r = vx8(dir, "convert " + (dir / "missing").string() + " " + (dir / "o.bin").string());
  EXPECT_NE(r.status, 0);
  r = vx8(dir, "convert " + (dir / "bad.hex").string() + " " + (dir / "o.bin").string() + " --to elf");
  EXPECT_NE(r.status, 0);
  r = vx8(dir, "convert " + (dir / "bad.hex").string() + " /nonexistent-dir/o.bin --from bin");
  EXPECT_NE(r.status, 0);
}
