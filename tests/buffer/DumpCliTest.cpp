// vx8 dump end to end: the real binary prints the editor's rows of a file.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/TempDir.h"

namespace {

// Exit code of the command, or -1 when the shell did not end normally, and the two captured
// streams.
struct Result {
  int status;
  std::string out;
  std::string err;
};

// Reads the whole file as raw bytes, so the binary's output is compared byte for byte.
std::string readText(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs the built binary through the shell and sends stdout and stderr to files in the temporary
// directory. It then reads both files back.
Result vx8(const testsupport::TempDir& dir, const std::string& args) {
  const std::string out = (dir / "stdout").string();
  const std::string err = (dir / "stderr").string();
  const int rc = std::system((std::string(VX8_BINARY) + " " + args + " >" + out + " 2>" + err).c_str());
  return {WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, readText(out), readText(err)};
}

}  // namespace

TEST(Vx8Dump, PrintsTheEditorRowsOfARecordFile) {
  testsupport::TempDir dir;
  // Intel HEX: 20 bytes at 0x20 ("VX8GX", 0, 1 … 14).
  std::ofstream(dir / "image.hex") << ":10002000565838475800010203040506070809" "0A14\n"
                                   << ":040030000B0C0D0E9A\n:00000001FF\n";
  // Twenty bytes from 0x20 fill one row of 16 and a second row of 4. The hex part of the short row
  // is padded to full width, so its text column lines up, but the line ends after the text of its
  // four bytes.
  Result r = vx8(dir, "dump --file " + (dir / "image.hex").string() + " --from 0x20 --count 20");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "000000020  56 58 38 47 58 00 01 02-03 04 05 06 07 08 09 0A  VX8GX ..........\n"
            "000000030  0B 0C 0D 0E                                      ....\n");
  // Without --count the dump runs to the end of the data. With --decimal the address 0x30 is
  // printed as 48.
  r = vx8(dir, "dump --file " + (dir / "image.hex").string() + " --from 0x30 --decimal");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "000000048  0B 0C 0D 0E                                      ....\n");
}

TEST(Vx8Dump, RefusesAStartPastTheDataAndAMissingFile) {
  testsupport::TempDir dir;
  std::ofstream(dir / "four.bin", std::ios::binary) << "abcd";
  // Four bytes end at offset 3, so a start of 4 is already past the data. The error goes to stderr
  // with status 2, and nothing goes to stdout.
  Result r = vx8(dir, "dump --file " + (dir / "four.bin").string() + " --from 4");
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("past the end of the loaded data"), std::string::npos) << r.err;
  EXPECT_TRUE(r.out.empty());
  // A file that cannot be read gives the same status 2.
  r = vx8(dir, "dump --file " + (dir / "missing.bin").string());
  EXPECT_EQ(r.status, 2);
}
