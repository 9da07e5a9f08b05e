/*
 * Checks CMsgLog, which holds logged lines in memory and writes them in batches to a file named
 * from a log name and a local time. The tests cover file naming, including suffixes for runs
 * started in the same second, as well as batch size, the summary block, the line length cap,
 * styles by level and the scroll position that keeps the last line visible. Forked children end in
 * four different ways to show that GuardAgainstLoss gets the held lines into the file.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "shell/CMsgLog.h"
#include "tests/support/TempDir.h"

namespace {

// A missing file gives an empty vector, just as an empty file does.
std::vector<std::string> fileLines(const std::filesystem::path& p) {
  std::ifstream in(p);
  std::vector<std::string> out;
  std::string line;
  while (std::getline(in, line)) out.push_back(line);
  return out;
}

// A fixed local time keeps file names predictable. As std::tm requires, tm_year counts from 1900
// and tm_mon from 0.
std::tm jan31() {
  std::tm t{};
  t.tm_year = 124;
  t.tm_mon = 0;
  t.tm_mday = 31;
  t.tm_hour = 23;
  t.tm_min = 59;
  t.tm_sec = 59;
  return t;
}

}  // namespace

TEST(MsgLog, FileNameFollowsNameAndLocalTime) {
  // The name is followed by an underscore, fourteen digits of date and time, and .log.
  EXPECT_EQ(CMsgLog::LogFileName("Message", jan31()), "Message_20240131235959.log");
  testsupport::TempDir dir;
  CMsgLog log(dir.path());
  // Before SetLogName is called, the path is Message8gx in the given folder.
  EXPECT_EQ(log.LogPath(), dir / "Message8gx");
  log.SetLogName("VX8-0042");
  const std::string file = log.LogPath().filename().string();
  ASSERT_EQ(file.size(), std::string("VX8-0042_20240131235959.log").size());
  EXPECT_EQ(file.substr(0, 9), "VX8-0042_");
  EXPECT_EQ(file.substr(23), ".log");
  // With the current time, only the layout is checked: fourteen digits between positions 9 and 23.
  EXPECT_TRUE(std::all_of(file.begin() + 9, file.begin() + 23, [](char c) { return c >= '0' && c <= '9'; }));
  EXPECT_TRUE(std::filesystem::exists(log.LogPath()));
}

TEST(MsgLog, RunsStartedInTheSameSecondGetTheirOwnFiles) {
  testsupport::TempDir dir;
  CMsgLog first(dir.path()), second(dir.path()), third(dir.path());
  first.SetLogName("Message", jan31());
  first.AddLine(1, "first run");
  first.FlushAll();
  second.SetLogName("Message", jan31());
  third.SetLogName("Message", jan31());
  EXPECT_EQ(first.LogPath(), dir / "Message_20240131235959.log");
  // Each later run in the same second takes the next free suffix, starting at _2.
  EXPECT_EQ(second.LogPath(), dir / "Message_20240131235959_2.log");
  EXPECT_EQ(third.LogPath(), dir / "Message_20240131235959_3.log");
  second.AddLine(1, "second run");
  second.FlushAll();
  // The second run left the first one's lines alone.
  EXPECT_EQ(fileLines(first.LogPath()), std::vector<std::string>{"first run"});
  EXPECT_EQ(fileLines(second.LogPath()), std::vector<std::string>{"second run"});
  // fileLines also returns an empty vector for a missing file, so this only shows the third file
  // holds no lines.
  EXPECT_TRUE(fileLines(third.LogPath()).empty());
}

TEST(MsgLog, BatchesOldestLinesToTheFileAndKeepsFifty) {
  testsupport::TempDir dir;
  CMsgLog log(dir.path());
  log.SetLogName("Message", jan31());
  for (int i = 1; i <= 100; ++i) log.AddLineF(1, "line %d", i);
  EXPECT_EQ(log.Lines().size(), 100u);
  // Up to 100 lines stay in memory and nothing is written.
  EXPECT_TRUE(fileLines(log.LogPath()).empty());
  log.AddLine(2, "line 101");
  const auto written = fileLines(log.LogPath());
  ASSERT_EQ(written.size(), 51u);
  EXPECT_EQ(written.front(), "line 1");
  EXPECT_EQ(written.back(), "line 51");
  ASSERT_EQ(log.Lines().size(), 50u);
  EXPECT_EQ(log.Lines().front().m_Text, "line 52");
  // DisplayText marks the newest line with >> and indents the others by two spaces.
  EXPECT_EQ(log.DisplayText(49), ">>line 101");
  EXPECT_EQ(log.DisplayText(48), "  line 100");

  log.FlushAll();
  EXPECT_TRUE(log.Lines().empty());
  EXPECT_EQ(fileLines(log.LogPath()).size(), 101u);
}

TEST(MsgLog, SummaryLinesCloseTheFileAndANewNameStartsANewFile) {
  testsupport::TempDir dir;
  std::filesystem::path first;
  {
    CMsgLog log(dir.path());
    log.SetLogName("Message", jan31());
    first = log.LogPath();
    log.AddLine(1, "before");
    log.SetLogName("SN1234");  // the held line is written to the new file
    log.AddLine(1, "after");
    log.AppendSummary(12, 3, 1000, 5);
  }
  // The log was destroyed at the end of the block above. The first file stays empty because the
  // held line went to the new name's file.
  EXPECT_TRUE(fileLines(first).empty());
  // The summary is 32 dashes and two blank lines, then the four counts in argument order.
  std::vector<std::string> expected = {"before", "after", std::string(32, '-'), "", "", "Current Count: 12",
                                       "Current Failure: 3", "Target Count: 1000", "Max Failure: 5"};
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    if (entry.path().filename().string().rfind("SN1234_", 0) == 0) {
      ++files;
      EXPECT_EQ(fileLines(entry.path()), expected);
    }
  }
  EXPECT_EQ(files, 1);
}

TEST(MsgLog, LinesAreCutAt511Characters) {
  testsupport::TempDir dir;
  CMsgLog log(dir.path());
  log.AddLine(5, std::string(600, 'x'));
  // The line is cut to 511 characters, and its level is kept.
  EXPECT_EQ(log.Lines().back().m_Text.size(), 511u);
  EXPECT_EQ(log.Lines().back().m_Level, 5);
  log.AddLineF(5, "%s", std::string(600, 'y').c_str());
  EXPECT_EQ(log.Lines().back().m_Text.size(), 511u);
}

TEST(MsgLog, UnwritableFileDropsTheLinesWithoutFailing) {
  CMsgLog log("/nonexistent-folder/for/sure");
  for (int i = 0; i < 101; ++i) log.AddLine(1, "x");
  // Even when the file cannot be written, the oldest lines are dropped, leaving 50, and nothing
  // throws.
  EXPECT_EQ(log.Lines().size(), 50u);
}

TEST(MsgLog, StylesByLevel) {
  const MsgLineStyle info = StyleForLevel(1);
  EXPECT_FALSE(info.bold);
  EXPECT_EQ(info.red + info.green + info.blue, 0);
  const MsgLineStyle warning = StyleForLevel(3);
  EXPECT_TRUE(warning.bold);
  // Levels 0 and 9, outside 1 to 4, share the red 196 of level 3.
  EXPECT_EQ(warning.red, 196);
  EXPECT_EQ(warning.blue, 255);
  EXPECT_EQ(StyleForLevel(4).blue, 255);
  EXPECT_EQ(StyleForLevel(2).red, 50);
  EXPECT_EQ(StyleForLevel(9).red, 196);
  EXPECT_EQ(StyleForLevel(0).red, 196);
}

TEST(MsgLog, ScrollKeepsTheLastLineVisible) {
  // The result is the first argument times the second, minus the third, or 0 when that is not
  // positive. For example, 20 × 20 − 200 = 200, and 21 lines give 220.
  EXPECT_EQ(CMsgLog::ScrollForLastLine(5, 20, 200, 0), 0);      // fits
  EXPECT_EQ(CMsgLog::ScrollForLastLine(20, 20, 200, 0), 200);    // 400 − 200
  EXPECT_EQ(CMsgLog::ScrollForLastLine(20, 20, 200, 200), 200);  // already there
  EXPECT_EQ(CMsgLog::ScrollForLastLine(21, 20, 200, 200), 220);
}

// How a child process ends, with lines held in memory at that moment.
enum class Ending { Sigterm, Abort, Terminate, NormalExit };

class MsgLogEnding : public ::testing::TestWithParam<Ending> {};

TEST_P(MsgLogEnding, EveryLoggedLineReachesTheFile) {
  testsupport::TempDir dir;
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // After 130 lines, 51 have been written and 79 are still held when the child ends.
    static CMsgLog* log = new CMsgLog(dir.path());  // never destroyed: only the guard saves it
    log->SetLogName("Message", jan31());
    log->GuardAgainstLoss();
    // Levels cycle through 1 to 5.
    for (int i = 1; i <= 130; ++i) log->AddLineF(i % 5 + 1, "logged line %d", i);
    switch (GetParam()) {
      case Ending::Sigterm:
        (void)!write(ready[1], "r", 1);
        for (;;) pause();
      case Ending::Abort: abort();
      case Ending::Terminate:
        // Thrown where nothing catches it (gtest would catch it in the test body).
        std::terminate();
        _exit(3);
      case Ending::NormalExit: exit(0);
    }
  }
  // The parent closes its copy of the write end.
  close(ready[1]);
  if (GetParam() == Ending::Sigterm) {
    char c;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    kill(pid, SIGTERM);
  }
  close(ready[0]);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  if (GetParam() == Ending::Sigterm) {
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
  }
  const auto lines = fileLines(dir / "Message_20240131235959.log");
  // All 130 lines must be in the file, in order, whichever way the child ended.
  ASSERT_EQ(lines.size(), 130u);
  for (int i = 1; i <= 130; ++i) EXPECT_EQ(lines[i - 1], "logged line " + std::to_string(i));
}

INSTANTIATE_TEST_SUITE_P(Endings, MsgLogEnding,
                         ::testing::Values(Ending::Sigterm, Ending::Abort, Ending::Terminate,
                                           Ending::NormalExit));
