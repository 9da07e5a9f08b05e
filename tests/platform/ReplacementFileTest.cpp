// Files replaced whole or not at all: a unique temporary name beside the
// target, renamed only on success, removed on failure and by a signal that
// ends the process.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/RemoveOnSignal.h"
#include "platform/ReplacementFile.h"
#include "tests/support/TempDir.h"

namespace fs = std::filesystem;

namespace {

std::string ReadAll(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

std::vector<std::string> Names(const fs::path& folder) {
  std::vector<std::string> v;
  for (const auto& e : fs::directory_iterator(folder)) v.push_back(e.path().filename().string());
  std::sort(v.begin(), v.end());
  return v;
}

}  // namespace

TEST(ReplacementFile, TheTargetChangesOnlyOnCommit) {
  testsupport::TempDir dir;
  std::ofstream(dir / "t") << "old";
  {
    platform::ReplacementFile f(dir / "t");
    std::FILE* out = f.Open();
    ASSERT_NE(out, nullptr);
    std::fputs("new", out);
    EXPECT_EQ(f.TemporaryPath().parent_path(), dir.path());
    EXPECT_TRUE(fs::exists(f.TemporaryPath()));
    EXPECT_EQ(ReadAll(dir / "t"), "old");
    // Dropped without Commit: the temporary file goes, the target stays.
  }
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"t"});
  EXPECT_EQ(ReadAll(dir / "t"), "old");
  platform::ReplacementFile f(dir / "t");
  std::FILE* out = f.Open();
  ASSERT_NE(out, nullptr);
  std::fputs("new", out);
  ASSERT_TRUE(f.Commit());
  EXPECT_EQ(ReadAll(dir / "t"), "new");
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"t"});
}

TEST(ReplacementFile, TwoWritersOfOneFileNeverShareATemporaryName) {
  testsupport::TempDir dir;
  platform::ReplacementFile a(dir / "t");
  platform::ReplacementFile b(dir / "t");
  std::FILE* fa = a.Open();
  std::FILE* fb = b.Open();
  ASSERT_NE(fa, nullptr);
  ASSERT_NE(fb, nullptr);
  EXPECT_NE(a.TemporaryPath(), b.TemporaryPath());
  std::fputs(std::string(5000, 'a').c_str(), fa);
  std::fputs(std::string(3000, 'b').c_str(), fb);
  ASSERT_TRUE(b.Commit());
  ASSERT_TRUE(a.Commit());
  // The last one renamed wins whole; nothing is interleaved.
  EXPECT_EQ(ReadAll(dir / "t"), std::string(5000, 'a'));
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"t"});
}

TEST(ReplacementFile, AFolderThatCannotTakeTheFileFailsAtOpen) {
  testsupport::TempDir dir;
  platform::ReplacementFile f(dir / "missing" / "t");
  EXPECT_EQ(f.Open(), nullptr);
  EXPECT_FALSE(f.Commit());
}

TEST(ReplacementFile, AFileThatMayNotBeWrittenIsNotReplaced) {
  if (geteuid() == 0) GTEST_SKIP() << "root may write every file";
  testsupport::TempDir dir;
  std::ofstream(dir / "t") << "old";
  fs::permissions(dir / "t", fs::perms::owner_read);
  platform::ReplacementFile f(dir / "t");
  EXPECT_EQ(f.Open(), nullptr);
  EXPECT_EQ(ReadAll(dir / "t"), "old");
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"t"});
}

TEST(ReplacementFile, ADeviceIsWrittenInPlace) {
  if (!fs::exists("/dev/null")) GTEST_SKIP() << "no /dev/null";
  platform::ReplacementFile f("/dev/null");
  std::FILE* out = f.Open();
  ASSERT_NE(out, nullptr);
  EXPECT_TRUE(f.TemporaryPath().empty());
  std::fputs("x", out);
  EXPECT_TRUE(f.Commit());
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

// A process ended by SIGINT or SIGTERM in the middle of writing leaves the
// target as it was and no temporary file; registered folders go too.
TEST(RemoveOnSignal, ASignalThatEndsTheProcessRemovesTheRegisteredFiles) {
  for (const int sig : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(sig);
    testsupport::TempDir dir;
    std::ofstream(dir / "t") << "old";
    fs::create_directory(dir / "private");
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      platform::InstallRemoveOnSignal();
      platform::RemoveOnSignal folder(dir / "private", /*folder=*/true);
      std::ofstream(dir / "private" / "copy") << "copy";
      platform::RemoveOnSignal copy(dir / "private" / "copy");
      platform::ReplacementFile f(dir / "t");
      std::FILE* out = f.Open();
      if (!out) _exit(1);
      std::fputs("half", out);
      std::fflush(out);
      raise(sig);
      _exit(2);  // not reached
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), sig);
    EXPECT_EQ(ReadAll(dir / "t"), "old");
    EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"t"});
  }
}

TEST(RemoveOnSignal, ReleasedPathsStay) {
  testsupport::TempDir dir;
  std::ofstream(dir / "kept") << "x";
  {
    platform::RemoveOnSignal r(dir / "kept");
    EXPECT_TRUE(r.Registered());
    r.Release();
    EXPECT_FALSE(r.Registered());
  }
  platform::RemoveRegisteredPaths();
  EXPECT_TRUE(fs::exists(dir / "kept"));
}
