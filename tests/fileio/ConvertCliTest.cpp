// vx8 convert end to end: the real binary on files in a temporary folder.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "tests/fileio/FileTestSupport.h"

using namespace fileiotest;

namespace {

struct Result {
  int status;
  std::string out;
  std::string err;
};

// Runs the vx8 binary through the shell with the arguments appended as one string. Both streams
// are redirected to the files "stdout" and "stderr" in dir, and each call overwrites the previous
// call's copies. Those two files are why the folder listings later in this file include them.
Result vx8(const testsupport::TempDir& dir, const std::string& args) {
  const std::string out = (dir / "stdout").string();
  const std::string err = (dir / "stderr").string();
  const int rc = std::system((std::string(VX8_BINARY) + " " + args + " >" + out + " 2>" + err).c_str());
  // std::system returns a wait status, not an exit code. A run that did not end by exit, for
  // example one ended by a signal, is reported as -1 so that it can never look like success.
  return {WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, readText(out), readText(err)};
}

// Names of the folder's direct entries, sorted so that comparisons do not depend on the order in
// which the directory is iterated.
std::vector<std::string> names(const fs::path& folder) {
  std::vector<std::string> v;
  for (const auto& e : fs::directory_iterator(folder)) v.push_back(e.path().filename().string());
  std::sort(v.begin(), v.end());
  return v;
}

}  // namespace

// Round trip through every text format. Each one is written with --buffer-address 0x100 and read
// back from file address 0x100, except the straight format. That one is named explicitly with
// --from and read from address 0. The result must equal the 3000 input bytes.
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
    // Only the straight format gets an explicit --from; the other formats are read without naming
    // one.
    const std::string from = std::string(format) == "straight" ? " --from straight" : "";
    const std::string fromAddress = std::string(format) == "straight" ? "0" : "0x100";
    r = vx8(dir, "convert " + mid + " " + (dir / "back.bin").string() + from + " --to bin --from-address " +
                     fromAddress + " -q");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readBytes(dir / "back.bin"), image);
  }
}

// The five bytes 1..5 are split by position: the even file holds positions 0, 2 and 4 (1, 3, 5),
// and the odd file holds positions 1 and 3 (2, 4).
TEST(Vx8Convert, SplitsAnImageIntoEvenAndOddFiles) {
  testsupport::TempDir dir;
  writeFile(dir / "w.bin", Bytes{1, 2, 3, 4, 5});
  Result r = vx8(dir, "convert " + (dir / "w.bin").string() + " " + (dir / "even.hex").string() +
                       " --to intel --save-mode even -q");
  ASSERT_EQ(r.status, 0) << r.err;
  // No -q here, so the write message reaches stdout and can be checked. No --to is given, and the
  // output read back is the raw bytes.
  r = vx8(dir, "convert " + (dir / "w.bin").string() + " " + (dir / "odd.bin").string() + " --file-mode odd");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(readBytes(dir / "odd.bin"), (Bytes{2, 4}));
  EXPECT_NE(r.out.find("Write completed,2 (2) bytes written !"), std::string::npos) << r.out;
  r = vx8(dir, "convert " + (dir / "even.hex").string() + " " + (dir / "even.bin").string() + " --to bin -q");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(readBytes(dir / "even.bin"), (Bytes{1, 3, 5}));
}

// Each failure must give a non-zero status: a bad checksum, a file with no records, a missing
// input, an unknown output format, and an output in a folder that does not exist.
TEST(Vx8Convert, FailuresExitNonZeroWithTheProgramsMessage) {
  testsupport::TempDir dir;
  // This record differs from the good one used elsewhere only in its last character; the test
  // expects a checksum error followed by the incomplete-read message.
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

// MOS Technology and Tektronix hold 64 KiB: a conversion that would lose
// bytes fails with the reason (also with -q) and writes nothing.
TEST(Vx8Convert, OutputThatCannotHoldEverythingIsAFailure) {
  testsupport::TempDir dir;
  // 0x10100 bytes is 256 bytes past 64 KiB.
  writeFile(dir / "big.bin", randomBytes(0x10100, 4));
  writeFile(dir / "small.bin", randomBytes(0x40, 5));
  struct Case {
    const char* name;
    std::string args;
    const char* message;
  };
  // The last two cases pass the limit by position rather than by size. 0x40 bytes at 0xFFF0 would
  // end at 0x1002F, and a start at 0x10000 is already past FFFFh.
  const std::vector<Case> cases = {
      {"MOS past 64 KiB", "big.bin out --to mos -q", "MOS Technology hex file can be 64 KB maximum !"},
      {"Tektronix past 64 KiB", "big.bin out --to tektronix -q", "Tektronic hex file can be 64 KB maximum !"},
      {"a record that would cross FFFFh", "small.bin out --to mos --buffer-address 0xFFF0 -q",
       "MOS Technology hex file can be 64 KB maximum !"},
      {"a start beyond FFFFh", "small.bin out --to tektronix --buffer-address 0x10000 -q",
       "Tektronic hex file can be 64 KB maximum !"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The output is seeded with "old" so that the test can tell that the refused conversion left
    // it untouched.
    writeFile(dir / "out", "old");
    const std::string args = c.args;
    // Builds the command by splitting the case's arguments on spaces and replacing the bare file
    // words with paths in dir. For example, "big.bin out --to mos -q" becomes "convert
    // <dir>/big.bin <dir>/out --to mos -q".
    std::string line = "convert";
    std::size_t at = 0;
    while (at < args.size()) {
      // For the last word, find returns npos; std::min clamps it to the string's end, and the next
      // step then moves past the end so the loop stops.
      const std::size_t e = std::min(args.find(' ', at), args.size());
      const std::string word = args.substr(at, e - at);
      line += " " + (word == "big.bin" || word == "small.bin" || word == "out" ? (dir / word).string() : word);
      at = e + 1;
    }
    const Result r = vx8(dir, line);
    // This refusal exits with status 1, which is distinct from the status 2 that a write error
    // gives in the next test.
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("is not written"), std::string::npos) << r.err;
    EXPECT_EQ(readText(dir / "out"), "old");
  }
  // Exactly 64 KiB fits: the box, but nothing is lost.
  writeFile(dir / "k64.bin", randomBytes(0x10000, 6));
  // Exactly 0x10000 bytes, the largest image that fits in the format.
  const Result r = vx8(dir, "convert " + (dir / "k64.bin").string() + " " + (dir / "o.mos").string() + " --to mos -q");
  EXPECT_EQ(r.status, 0) << r.err;
  // Besides the inputs and the captured streams, only "o.mos" and the untouched "out" are present.
  // No temporary or partial file remains from any case.
  EXPECT_EQ(names(dir.path()), (std::vector<std::string>{"big.bin", "k64.bin", "o.mos", "out", "small.bin", "stderr",
                                                          "stdout"}));
}

// The conversion runs in a forked child so that the file-size limit applies to vx8 and not to the
// test process.
TEST(Vx8Convert, AFailedWriteLeavesTheOldOutputAndNoTemporaryFile) {
  testsupport::TempDir dir;
  // 60 KiB in, about 170 KiB of Intel HEX out, under a 100 KiB file-size
  // limit: the load fits, the save does not.
  writeFile(dir / "in.bin", randomBytes(60 * 1024, 7));
  writeFile(dir / "out.hex", "old");
  const std::string in = (dir / "in.bin").string();
  const std::string outFile = (dir / "out.hex").string();
  const std::string log = (dir / "log").string();
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // The child's stdout and stderr both go to one log file, which the parent reads for the
    // message.
    const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(fd, 1);
    dup2(fd, 2);
    // Soft and hard limits are both set to 100 KiB; the limit is kept across execl.
    const rlimit limit{100 * 1024, 100 * 1024};
    setrlimit(RLIMIT_FSIZE, &limit);
    execl(VX8_BINARY, "vx8", "convert", in.c_str(), outFile.c_str(), "--to", "intel", "-q", nullptr);
    // Reached only if execl fails. _exit skips the handlers copied from the test process.
    _exit(127);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "a file-size limit is a write error, not the end of vx8";
  // Status 2 marks a write error, as opposed to the status 1 used for a refused conversion.
  EXPECT_EQ(WEXITSTATUS(status), 2) << readText(log);
  EXPECT_NE(readText(log).find("File write error !"), std::string::npos) << readText(log);
  EXPECT_EQ(readText(dir / "out.hex"), "old");
  // Only the input, the log and the untouched old output remain, so the partly written output is
  // gone.
  EXPECT_EQ(names(dir.path()), (std::vector<std::string>{"in.bin", "log", "out.hex"}));
}

// Ctrl+C or SIGTERM while the input is still being copied: the load's
// private temporary folder goes with the process, the output stays.
TEST(Vx8Convert, ASignalRemovesTheLoadsTemporaryCopies) {
  // Each signal gets a fresh folder. Inside it, "tmp" serves as TMPDIR, so the private folder vx8
  // creates there can be inspected.
  for (const int sig : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(sig);
    testsupport::TempDir dir;
    fs::create_directory(dir / "tmp");
    // A FIFO as the input holds vx8 in the middle of copying: the copy cannot finish until the
    // writer closes its end.
    ASSERT_EQ(mkfifo((dir / "in.hex").c_str(), 0600), 0);
    writeFile(dir / "out.bin", "old");
    const std::string tmp = (dir / "tmp").string();
    const std::string in = (dir / "in.hex").string();
    const std::string outFile = (dir / "out.bin").string();
    const std::string log = (dir / "log").string();
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(fd, 1);
      dup2(fd, 2);
      // TMPDIR is set only in the child, so the test's own temporary files are unaffected.
      setenv("TMPDIR", tmp.c_str(), 1);
      execl(VX8_BINARY, "vx8", "convert", in.c_str(), outFile.c_str(), "--from", "intel", "--to", "bin", nullptr);
      _exit(127);
    }
    // The writer end: the copy then waits for the rest of the file.
    const int fifo = open(in.c_str(), O_WRONLY);
    // Opening a FIFO for writing blocks until vx8 has opened it for reading, so reaching this
    // point means the copy has started.
    ASSERT_GE(fifo, 0);
    // One 15-byte record, including the CRLF, is written while the pipe stays open, so vx8 never
    // sees end of file.
    ASSERT_EQ(write(fifo, ":0100000042BD\r\n", 15), 15);
    // The private folder's name is not known to the test, so every subfolder of tmp is searched
    // for the load copy.
    auto copyExists = [&] {
      for (const auto& e : fs::directory_iterator(dir / "tmp"))
        if (fs::exists(e.path() / "VxLoad.tmp")) return true;
      return false;
    };
    // Polls every 10 ms for up to 60 seconds; the assertion below reports the log if the copy
    // never appears.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!copyExists() && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(copyExists()) << readText(log);
    kill(pid, sig);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // The write end is closed only after the child is reaped, so vx8 cannot reach end of file and
    // finish before the signal lands.
    close(fifo);
    // vx8 must end by the signal itself, with its status showing that signal, rather than by
    // calling exit.
    ASSERT_TRUE(WIFSIGNALED(status)) << readText(log);
    EXPECT_EQ(WTERMSIG(status), sig);
    // An empty tmp folder means that both the private folder and the copy inside it were removed.
    EXPECT_TRUE(names(dir / "tmp").empty()) << "the private folder and its copies are gone";
    EXPECT_EQ(readText(dir / "out.bin"), "old");
  }
}
