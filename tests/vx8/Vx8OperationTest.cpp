// vx8's device operations on a bench of virtual modules: the per-module
// summary, the module list, --json events and the read-back file.
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "tests/vx8/Vx8Runner.h"

namespace {

using vx8test::Vx8Command;
using vx8test::Outcome;
using vx8test::ReadAll;
namespace fs = std::filesystem;

TEST_F(Vx8Command, ProgramReportsTheStuckBitModuleAndExitsOne) {
  const Outcome o = Run({StuckBench(), "program", "--device", kDevice, "--file", Image().string()});
  EXPECT_EQ(o.status, 1) << o.out << o.err;
  EXPECT_NE(o.out.find("VIRTUAL programmer: no hardware is used"), std::string::npos);
  for (int i = 0; i < 8; ++i) {
    const std::string expected = "Module " + std::to_string(i) + (i == 3 ? ": failed (" : ": passed");
    EXPECT_NE(o.out.find(expected), std::string::npos) << expected << "\n" << o.out;
  }
  EXPECT_NE(o.out.find("Device Address 100h)"), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("Total: 7 passed, 1 failed (program)"), std::string::npos) << o.out;
}

TEST_F(Vx8Command, ModulesOutsideTheListAreNotUsedAndTheMasterIsReadBack) {
  const fs::path image = Image();
  const fs::path back = dir_ / "back.bin";
  const Outcome o = Run({StuckBench(), "program", "--device", kDevice, "--file", image.string(), "--master", "1",
                         "--modules", "0-2,4", "--out", back.string()});
  EXPECT_EQ(o.status, 0) << o.out << o.err;
  for (int i : {3, 5, 6, 7}) EXPECT_NE(o.out.find("Module " + std::to_string(i) + ": not used"), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("Total: 4 passed, 0 failed, 4 not used"), std::string::npos) << o.out;
  EXPECT_TRUE(ReadAll(back) == ReadAll(image)) << "the device read back from module 1 differs from the image";
}

TEST_F(Vx8Command, JsonModeWritesOnlyJsonLines) {
  const Outcome o = Run({"--json", StuckBench(), "blank", "--device", kDevice});
  EXPECT_EQ(o.status, 1) << o.err;
  const auto lines = o.lines();
  ASSERT_FALSE(lines.empty());
  int logs = 0;
  std::vector<std::string> results(8);
  for (const std::string& l : lines) {
    const nlohmann::json e = nlohmann::json::parse(l, nullptr, false);
    ASSERT_FALSE(e.is_discarded()) << l;
    ASSERT_TRUE(e.contains("event")) << l;
    if (e["event"] == "log") ++logs;
    if (e["event"] == "module") results.at(e["module"].get<std::size_t>()) = e["result"];
  }
  EXPECT_GT(logs, 0);
  const nlohmann::json last = nlohmann::json::parse(lines.back());
  EXPECT_EQ(last["event"], "summary");
  EXPECT_EQ(last["failed"], 1);
  EXPECT_EQ(last["passed"], 7);
  EXPECT_EQ(last["status"], 1);
  EXPECT_EQ(results[3], "failed");
  EXPECT_EQ(results[0], "passed");
}

TEST_F(Vx8Command, ReadWritesTheDeviceToTheOutputFile) {
  const std::string filled = "--virtual=" + Write("filled.scn", "module 0 chip 39SF010A\n  fill 5A\n").string();
  const fs::path out = dir_ / "read.bin";
  const Outcome o = Run({filled, "read", "--device", kDevice, "--out", out.string(), "--modules", "0"});
  EXPECT_EQ(o.status, 0) << o.out << o.err;
  const std::string data = ReadAll(out);
  EXPECT_EQ(data.size(), kDeviceBytes);
  EXPECT_EQ(std::count(data.begin(), data.end(), '\x5A'), static_cast<std::ptrdiff_t>(kDeviceBytes));
}

TEST_F(Vx8Command, InterruptDuringABlockLoopAbortsWithThree) {
  const std::string bench = StuckBench();
  const std::string image = Image().string();
  const std::string log = (dir_ / "abort.txt").string();
  const std::string docs = (dir_ / "docs").string();
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(fd, 1);
    dup2(fd, 2);
    setenv("XDG_DOCUMENTS_DIR", docs.c_str(), 1);
    execl(VX8_EXECUTABLE, "vx8", bench.c_str(), "program", "--device", kDevice, "--file", image.c_str(), nullptr);
    _exit(127);
  }
  // Ctrl+C once the program loop runs.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (ReadAll(log).find("Programming") == std::string::npos && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  kill(pid, SIGINT);
  int raw = 0;
  waitpid(pid, &raw, 0);
  const std::string out = ReadAll(log);
  ASSERT_TRUE(WIFEXITED(raw)) << out;
  EXPECT_EQ(WEXITSTATUS(raw), 3) << out;
  EXPECT_NE(out.find("User Break Address "), std::string::npos) << out;
  EXPECT_NE(out.find("Program Aborted !"), std::string::npos) << out;
}

}  // namespace
