// vx8's progress on a terminal (a pseudo-terminal of a set width) and in
// plain output: one line per phase, with the modules, the rate and the time.
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <regex>

#include "tests/vx8/Vx8Runner.h"

namespace {

using vx8test::Outcome;
using vx8test::Vx8Command;

// What the terminal shows once every carriage return has taken the cursor
// back and every "erase to the end of the line" has done its work.
std::vector<std::string> Screen(const std::string& raw) {
  std::vector<std::string> lines;
  std::string line;
  std::size_t column = 0;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    const char c = raw[i];
    if (c == '\r') {
      column = 0;
    } else if (c == '\n') {
      lines.push_back(line);
      line.clear();
      column = 0;
    } else if (c == '\x1b' && raw.compare(i, 3, "\x1b[K") == 0) {
      line.resize(column);
      i += 2;
    } else {
      if (column < line.size())
        line[column] = c;
      else
        line += c;
      ++column;
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

class Vx8Terminal : public Vx8Command {
 protected:
  // vx8 with its standard output on a pseudo-terminal `columns` wide.
  Outcome RunOnTerminal(const std::vector<std::string>& args, unsigned short columns) {
    winsize size{};
    size.ws_col = columns;
    size.ws_row = 40;
    int master = -1;
    const std::string docs = (dir_ / "docs").string();
    const pid_t child = forkpty(&master, nullptr, nullptr, &size);
    if (child == 0) {
      setenv("XDG_DOCUMENTS_DIR", docs.c_str(), 1);
      unsetenv("COLUMNS");
      std::vector<char*> argv{const_cast<char*>(VX8_EXECUTABLE)};
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(VX8_EXECUTABLE, argv.data());
      _exit(127);
    }
    Outcome o;
    if (child < 0) {
      ADD_FAILURE() << "forkpty: " << std::strerror(errno);
      return o;
    }
    // Read until the program has gone (EIO once the last writer closed);
    // a bound on the wait, so a hang fails instead of stalling the suite.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    char buffer[4096];
    while (std::chrono::steady_clock::now() < give_up) {
      pollfd p{master, POLLIN, 0};
      if (poll(&p, 1, 1000) <= 0) continue;
      const ssize_t n = read(master, buffer, sizeof buffer);
      if (n <= 0) break;
      o.out.append(buffer, static_cast<std::size_t>(n));
    }
    close(master);
    int raw = 0;
    if (std::chrono::steady_clock::now() >= give_up) kill(child, SIGKILL);
    waitpid(child, &raw, 0);
    o.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return o;
  }
};

const std::regex kPhaseLine(R"(^(Erasing|Blank Checking|Programming|Verifying[^\[]*) \[[#-]+\] +\d+%.*)");

TEST_F(Vx8Terminal, OneLiveLinePerPhaseRedrawnInPlace) {
  const Outcome o = RunOnTerminal({StuckBench(), "program", "--device", kDevice, "--file", Image().string()}, 150);
  EXPECT_EQ(o.status, 1) << o.out;
  // Redrawn in place: carriage returns and erasures, no line per step.
  EXPECT_NE(o.out.find("\x1b[K"), std::string::npos);
  const std::vector<std::string> screen = Screen(o.out);
  int phases = 0;
  for (const std::string& line : screen) {
    std::smatch m;
    if (!std::regex_match(line, m, kPhaseLine)) continue;
    ++phases;
    EXPECT_LE(line.size(), 149u) << "the live line must not wrap: " << line;
    // The line left behind is the phase's final one: the time taken, no time left.
    EXPECT_EQ(line.find(" left"), std::string::npos) << line;
    EXPECT_TRUE(std::regex_search(line, std::regex(R"(  \d+:\d\d$)"))) << line;
    // Each module taking part with its percentage, the failed one marked; the rate.
    EXPECT_TRUE(std::regex_search(line, std::regex(R"( 0:\d+% 1:\d+% 2:\d+% 3:(\d+%|fail) 4:\d+%)"))) << line;
    EXPECT_TRUE(std::regex_search(line, std::regex(R"( \d+(\.\d+)? (B|KiB|MiB)/s )"))) << line;
  }
  EXPECT_GE(phases, 3) << o.out;  // erase, blank check, program, verify...
  // Module 3 fails at the blank check: from then on it is marked.
  bool marked = false;
  for (const std::string& line : screen)
    if (line.rfind("Programming [", 0) == 0) marked = line.find(" 3:fail") != std::string::npos;
  EXPECT_TRUE(marked) << o.out;
  // Log lines still read as lines, above the progress.
  EXPECT_NE(std::find(screen.begin(), screen.end(), "Total: 7 passed, 1 failed (program)"), screen.end()) << o.out;
}

TEST_F(Vx8Terminal, NarrowTerminalDropsTheModulesNotTheBar) {
  const Outcome o = RunOnTerminal({GoodBench(), "blank", "--device", kDevice}, 60);
  EXPECT_EQ(o.status, 0) << o.out;
  bool seen = false;
  for (const std::string& line : Screen(o.out)) {
    if (line.rfind("Blank Checking [", 0) == 0) {
      seen = true;
      EXPECT_LE(line.size(), 59u) << "the live line must not wrap: " << line;
      EXPECT_NE(line.find("100%"), std::string::npos) << line;
    }
  }
  EXPECT_TRUE(seen) << o.out;
}

TEST_F(Vx8Command, PlainOutputHasOneProgressLinePerPhase) {
  const Outcome o = Run({GoodBench(), "program", "--device", kDevice, "--file", Image().string()});
  EXPECT_EQ(o.status, 0) << o.out << o.err;
  EXPECT_EQ(o.out.find('\r'), std::string::npos);
  EXPECT_EQ(o.out.find('\x1b'), std::string::npos);
  std::map<std::string, int> perTitle;
  for (const std::string& line : o.lines()) {
    std::smatch m;
    if (std::regex_match(line, m, kPhaseLine)) {
      ++perTitle[m[1]];
      EXPECT_NE(line.find("] 100%  0:100% 1:100%"), std::string::npos) << line;
    }
  }
  EXPECT_GE(perTitle.size(), 3u) << o.out;
  for (const auto& [title, count] : perTitle) EXPECT_EQ(count, 1) << title << "\n" << o.out;
}

}  // namespace
