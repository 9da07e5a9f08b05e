// vx8's device operations on a bench of virtual modules: the per-module
// summary, the module list, --json events and the read-back file.
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <sstream>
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

// --out is written under a unique temporary name and renamed; a format
// that cannot hold the device (MOS Technology stops at 64 KiB) is a
// failure that leaves the old file.
TEST_F(Vx8Command, OutIsReplacedWholeOrNotAtAll) {
  const std::string filled = "--virtual=" + Write("filled.scn", "module 0 chip 39SF010A\n  fill 5A\n").string();
  const fs::path out = Write("read.mos", "old");
  Outcome o = Run({filled, "read", "--device", kDevice, "--out", out.string(), "--format", "mos", "--modules", "0"});
  EXPECT_EQ(o.status, 1) << o.out << o.err;
  EXPECT_NE((o.out + o.err).find("MOS Technology hex file can be 64 KB maximum ! Only 65536 of 131072 bytes fit"),
            std::string::npos)
      << o.out << o.err;
  EXPECT_EQ(ReadAll(out), "old");
  o = Run({filled, "read", "--device", kDevice, "--out", (dir_ / "read.hex").string(), "--modules", "0"});
  EXPECT_EQ(o.status, 0) << o.out << o.err;
  EXPECT_NE(ReadAll(dir_ / "read.hex").find(":205FE0005A5A"), std::string::npos);
  for (const auto& e : fs::directory_iterator(dir_.path()))
    EXPECT_EQ(e.path().filename().string().find(".vx8-"), std::string::npos) << e.path();
}

// --format names --out's format for the commands that load no file; the
// extension alone would make these binary.
TEST_F(Vx8Command, FormatChoosesTheOutFileOfCommandsWithoutAFile) {
  const std::string filled = "--virtual=" + Write("blank.scn", "module 0 chip 39SF010A\n").string();
  for (const char* command : {"read", "blank", "erase"}) {
    SCOPED_TRACE(command);
    const fs::path out = dir_ / (std::string(command) + ".out");
    const Outcome o = Run({filled, command, "--device", kDevice, "--modules", "0", "--format", "intel", "--out", out.string()});
    EXPECT_EQ(o.status, 0) << o.out << o.err;
    const std::string text = ReadAll(out);
    EXPECT_EQ(text.substr(0, 1), ":") << "an Intel HEX file";
    EXPECT_NE(text.find(":00000001FF"), std::string::npos) << "its end record";
  }
  // A test writes no file: --format is no option of it.
  const Outcome test = Run({filled, "test", "--device", "Hitachi HM6264B", "--format", "intel"});
  EXPECT_EQ(test.status, 2) << test.out << test.err;
}

// Ctrl+C after the operation has ended, while --out waits to be written
// (here a FIFO nobody reads yet), still ends the run with status 3.
TEST_F(Vx8Command, InterruptWhileTheOutFileIsWrittenExitsThree) {
  const std::string filled = "--virtual=" + Write("filled.scn", "module 0 chip 39SF010A\n  fill 5A\n").string();
  const fs::path fifo = dir_ / "out.hex";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string log = (dir_ / "run.txt").string();
  const std::string docs = (dir_ / "docs").string();
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(fd, 1);
    dup2(fd, 2);
    setenv("XDG_DOCUMENTS_DIR", docs.c_str(), 1);
    execl(VX8_EXECUTABLE, "vx8", "--json", filled.c_str(), "read", "--device", kDevice, "--modules", "0", "--out",
          fifo.c_str(), nullptr);
    _exit(127);
  }
  // The read has ended once its checksum is logged; the file comes next.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (ReadAll(log).find("Read Checksum") == std::string::npos && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  kill(pid, SIGINT);
  // Should the write go on, a reader takes what it writes until it ends.
  int raw = 0;
  int reader = -1;
  const auto give = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (waitpid(pid, &raw, WNOHANG) == 0) {
    if (reader < 0 && std::chrono::steady_clock::now() > give) reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    char buf[4096];
    if (reader < 0 || read(reader, buf, sizeof buf) <= 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (reader >= 0) close(reader);
  const std::string out = ReadAll(log);
  ASSERT_TRUE(WIFEXITED(raw)) << out;
  EXPECT_EQ(WEXITSTATUS(raw), 3) << out;
  const nlohmann::json last = nlohmann::json::parse(vx8test::Outcome{0, out, {}}.lines().back(), nullptr, false);
  EXPECT_EQ(last["status"], 3) << out;
}

TEST_F(Vx8Command, InterruptOrTerminateDuringABlockLoopAbortsWithThree) {
  for (const int signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal == SIGINT ? "SIGINT" : "SIGTERM");
    const std::string bench = StuckBench();
    const std::string image = Image().string();
    const std::string log = (dir_ / "abort.txt").string();
    const std::string docs = (dir_ / "docs").string();
    fs::remove(log);  // the wait below must not see the previous run's lines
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
    // The signal once the program loop runs.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (ReadAll(log).find("Programming") == std::string::npos && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    kill(pid, signal);
    int raw = 0;
    waitpid(pid, &raw, 0);
    const std::string out = ReadAll(log);
    ASSERT_TRUE(WIFEXITED(raw)) << out;  // ended on its own way out, releasing the programmer
    EXPECT_EQ(WEXITSTATUS(raw), 3) << out;
    EXPECT_NE(out.find("User Break Address "), std::string::npos) << out;
    EXPECT_NE(out.find("Program Aborted !"), std::string::npos) << out;
    // Cut modules are not reported as passed.
    EXPECT_EQ(out.find(": passed"), std::string::npos) << out;
    EXPECT_NE(out.find("Module 0: aborted"), std::string::npos) << out;
    EXPECT_NE(out.find("(program did not complete)"), std::string::npos) << out;
  }
}

// The log file of the run: every log line printed before the end is in it.
struct LogEnding {
  const char* name;
  std::vector<int> signals;  // sent one after the other once programming runs
};

class Vx8LogEnding : public Vx8Command, public ::testing::WithParamInterface<LogEnding> {};

TEST_P(Vx8LogEnding, TheLogFileKeepsEveryLineWrittenSoFar) {
  const std::string bench = StuckBench();
  const std::string image = Image().string();
  const std::string out = (dir_ / "run.txt").string();
  const std::string docs = (dir_ / "docs").string();
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(fd, 1);
    dup2(fd, 2);
    setenv("XDG_DOCUMENTS_DIR", docs.c_str(), 1);
    execl(VX8_EXECUTABLE, "vx8", bench.c_str(), "program", "--device", kDevice, "--file", image.c_str(), nullptr);
    _exit(127);
  }
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (ReadAll(out).find("Programming") == std::string::npos && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  for (int signal : GetParam().signals) kill(pid, signal);
  int raw = 0;
  waitpid(pid, &raw, 0);
  const std::string printed = ReadAll(out);
  if (GetParam().signals.size() == 1) {
    ASSERT_TRUE(WIFEXITED(raw)) << printed;
    EXPECT_EQ(WEXITSTATUS(raw), 3) << printed;
  }

  std::vector<fs::path> logs;
  for (const auto& e : fs::recursive_directory_iterator(dir_ / "docs"))
    if (e.path().extension() == ".log") logs.push_back(e.path());
  ASSERT_EQ(logs.size(), 1u) << printed;
  const std::string logText = ReadAll(logs[0]);
  EXPECT_NE(logText.find("Programming"), std::string::npos) << logText;
  // Each "[level] text" line the console printed is a line of the file.
  std::istringstream lines(printed);
  int checked = 0;
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("[info] ", 0) != 0 && line.rfind("[progress] ", 0) != 0 && line.rfind("[error] ", 0) != 0) continue;
    const std::string text = line.substr(line.find("] ") + 2);
    EXPECT_NE(logText.find(text + "\n"), std::string::npos) << text;
    ++checked;
  }
  EXPECT_GT(checked, 3) << printed;
}

INSTANTIATE_TEST_SUITE_P(Endings, Vx8LogEnding,
                         ::testing::Values(LogEnding{"OneSigterm", {SIGTERM}},
                                           // The second signal ends the program at once.
                                           LogEnding{"CtrlCThenSigterm", {SIGINT, SIGTERM}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Vx8Command, AbsentModulesAreNeitherPassedNorWorkedOn) {
  // No module at all: nothing runs, nothing is written.
  std::string none = "machine\n";
  for (int i = 0; i < 8; ++i) none += "  module " + std::to_string(i) + " absent\n";
  const fs::path out = dir_ / "none.bin";
  Outcome o = Run({"--virtual=" + Write("none.scn", none).string(), "read", "--device", kDevice, "--out", out.string()});
  EXPECT_EQ(o.status, 2) << o.out << o.err;
  EXPECT_NE(o.out.find("No programming module found !"), std::string::npos) << o.out;
  EXPECT_EQ(o.out.find("passed"), std::string::npos) << o.out;
  EXPECT_FALSE(fs::exists(out));

  // The master's slot is empty: the lowest present module takes its place
  // and the empty slots are reported absent.
  std::string gaps = "machine\n";
  for (int i = 0; i < 8; ++i) gaps += "  module " + std::to_string(i) + (i == 0 || i == 6 ? " absent\n" : " chip 39SF010A\n");
  o = Run({"--virtual=" + Write("gaps.scn", gaps).string(), "--json", "blank", "--device", kDevice});
  EXPECT_EQ(o.status, 0) << o.out << o.err;
  std::vector<std::string> results(8);
  nlohmann::json summary;
  bool masterMoved = false;
  for (const std::string& l : o.lines()) {
    const nlohmann::json e = nlohmann::json::parse(l, nullptr, false);
    ASSERT_FALSE(e.is_discarded()) << l;
    if (e["event"] == "module") results.at(e["module"].get<std::size_t>()) = e["result"];
    if (e["event"] == "summary") summary = e;
    if (e["event"] == "log" && e["text"] == "Module 0 is absent: Module 1 is the master") masterMoved = true;
  }
  EXPECT_TRUE(masterMoved) << o.out;
  EXPECT_EQ(results, (std::vector<std::string>{"absent", "passed", "passed", "passed", "passed", "passed", "absent",
                                               "passed"}));
  EXPECT_EQ(summary["passed"], 6);
  EXPECT_EQ(summary["absent"], 2);
  EXPECT_EQ(summary["completed"], true);
}

TEST_F(Vx8Command, TheSummaryNamesWhyAModuleFailed) {
  // A chip answering another ID, and an empty socket.
  std::string scenario = "machine\n";
  for (int i = 0; i < 8; ++i) {
    scenario += "  module " + std::to_string(i) + (i == 6 ? " empty\n" : " chip 39SF010A\n");
    if (i == 2) scenario += "    fault wrong-id 01 20\n";
  }
  Outcome o = Run({"--virtual=" + Write("why.scn", scenario).string(), "blank", "--device", kDevice});
  EXPECT_EQ(o.status, 1) << o.out << o.err;
  EXPECT_NE(o.out.find("Module 2: failed (Device ID Code unmatched: ManCode 0001 DevCode 0020)"), std::string::npos)
      << o.out;
  EXPECT_NE(o.out.find("Module 6: failed (Device ID Code unmatched: ManCode"), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("Total: 6 passed, 2 failed (blank)"), std::string::npos) << o.out;

  // Every module differs at the first address: the log names no module's
  // phase, the engine's record of the failure does.
  o = Run({GoodBench(), "verify", "--device", kDevice, "--file", Image().string(), "--modules", "0-1"});
  EXPECT_EQ(o.status, 1) << o.out << o.err;
  for (const char* line : {"Module 0: failed (Verifying at ", "Module 1: failed (Verifying at "})
    EXPECT_NE(o.out.find(line), std::string::npos) << line << "\n" << o.out;
  EXPECT_NE(o.out.find(", Device Address 0h)"), std::string::npos) << o.out;

  // A module that stops answering is named; the operation cannot run on
  // the machine, so the others are not run, never passed.
  o = Run({"--virtual=" + Write("silent.scn", vx8test::Bench("    fault no-answer\n")).string(), "blank", "--device", kDevice});
  EXPECT_EQ(o.status, 1) << o.out << o.err;
  EXPECT_NE(o.out.find("[error] Module 3 does not answer !"), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("Module 3: does not answer"), std::string::npos) << o.out;
  EXPECT_EQ(o.out.find(": passed"), std::string::npos) << o.out;
}

TEST_F(Vx8Command, AnEmptyDataFileIsRefusedBeforeAnythingRuns) {
  // A build that wrote nothing: loaded, it would leave a blank buffer that
  // Program then writes into every chip and reports as passed.
  const fs::path empty = Write("empty.bin", "");
  for (const char* command : {"program", "verify"}) {
    const Outcome o = Run({"--virtual", command, "--device", "SST SST39SF010A", "--file", empty.string()});
    EXPECT_EQ(o.status, 2) << command << o.out << o.err;
    EXPECT_NE((o.out + o.err).find("empty.bin is empty: there is no data to load"), std::string::npos) << o.out << o.err;
    EXPECT_EQ(o.out.find("Module 0:"), std::string::npos) << o.out;
  }
}

TEST_F(Vx8Command, AnOperationTheDeviceDoesNotOfferIsRefusedBeforeAnythingRuns) {
  // A UV EPROM has no electrical erase.
  const Outcome o = Run({"--virtual", "erase", "--device", "ST M27C256B"});
  EXPECT_EQ(o.status, 2) << o.out << o.err;
  EXPECT_NE((o.out + o.err).find("does not offer erase"), std::string::npos) << o.out << o.err;
  EXPECT_EQ(o.out.find("Module 0:"), std::string::npos) << o.out;
}

}  // namespace

namespace {

// --key-file fills the encryption array: an 87C51 programmed with it then
// reads back through the same key, and a device without an array refuses it.
TEST_F(Vx8Command, KeyFileGoesIntoTheEncryptionArray) {
  const std::string otp = "--virtual=" + Write("otp.scn", "module 0 chip 87C51\nmodule 1 chip 87C51\n").string();
  std::string code(0x1000, '\0');
  for (std::size_t i = 0; i < code.size(); ++i) code[i] = static_cast<char>(i * 7 + 1);
  std::string key(64, '\0');
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<char>(0xC3 ^ i);
  const fs::path image = Write("code.bin", code);
  const fs::path keyFile = Write("key.bin", key);
  const fs::path out = dir_ / "back.bin";
  const Outcome o = Run({otp, "program", "--device", "Intel 87C51", "--file", image.string(), "--key-file",
                         keyFile.string(), "--modules", "0-1", "--out", out.string()});
  EXPECT_EQ(o.status, 0) << o.out << o.err;
  EXPECT_NE(o.out.find("Programming Encryption Array ...."), std::string::npos) << o.out;
  EXPECT_EQ(ReadAll(out), code);
  const Outcome refused = Run({otp, "program", "--device", "Atmel AT89C51", "--file", image.string(), "--key-file",
                               keyFile.string()});
  EXPECT_EQ(refused.status, 2) << refused.out << refused.err;
  EXPECT_NE(refused.err.find("has no encryption array"), std::string::npos) << refused.err;
}

// --extra-file and --extra-loops belong to devices with an extra buffer:
// any other device refuses them before anything reaches the modules.
TEST_F(Vx8Command, ExtraBufferOptionsAreRefusedForDevicesWithoutOne) {
  const fs::path image = Write("code.bin", std::string(0x100, '\x5A'));
  const fs::path rows = Write("rows.bin", std::string("\0\0\1\0", 4));
  for (const std::vector<std::string>& extra :
       {std::vector<std::string>{"--extra-file", rows.string()}, std::vector<std::string>{"--extra-loops", "2"}}) {
    std::vector<std::string> args{"--virtual", "program", "--device", "ST M27C256B", "--file", image.string()};
    args.insert(args.end(), extra.begin(), extra.end());
    const Outcome o = Run(args);
    EXPECT_EQ(o.status, 2) << o.out << o.err;
    EXPECT_NE(o.err.find("has no extra buffer for --extra-file or --extra-loops"), std::string::npos) << o.err;
    EXPECT_EQ(o.out.find("Programming ....."), std::string::npos) << o.out;
  }
}

// Eight 6264s, module 2 with a bit stuck in its third address segment.
std::string SramBench() {
  std::string s = "machine SRAM bench\n";
  for (int i = 0; i < 8; ++i) s += "  module " + std::to_string(i) + " chip 6264\n" + (i == 2 ? "    fault stuck-bit 1234 3 0\n" : "");
  return s;
}

TEST_F(Vx8Command, TestPrintsTheResultTableAndItsJsonEvent) {
  const std::string scenario = "--virtual=" + Write("sram.scn", SramBench()).string();
  const Outcome text = Run({scenario, "test", "--device", "Hitachi HM6264B"});
  EXPECT_EQ(text.status, 0) << "a graded module passed with part of its range\n" << text.out << text.err;
  EXPECT_NE(text.out.find("RS M -- 1 2 3 4 5 6 7 8 9 0 1 2 3 4 5 6 ManC DevC"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("01 2 -- O O X O I I I I I I I I I I I I    I    I"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("00 7 -- O O O O"), std::string::npos) << text.out;

  const Outcome json = Run({"--json", scenario, "test", "--device", "Hitachi HM6264B", "--loops", "2"});
  EXPECT_EQ(json.status, 0) << json.err;
  int found = 0;
  for (const std::string& l : json.lines()) {
    const nlohmann::json e = nlohmann::json::parse(l, nullptr, false);
    ASSERT_FALSE(e.is_discarded()) << l;
    if (e["event"] != "results") continue;
    ++found;
    EXPECT_EQ(e["segments"], 4);
    ASSERT_EQ(e["modules"].size(), 8u);
    EXPECT_EQ(e["modules"][2]["rs"], 1);
    EXPECT_EQ(e["modules"][2]["segments"], "OOXO");
    EXPECT_EQ(e["modules"][0]["rs"], 0);
  }
  EXPECT_EQ(found, 1) << json.out;

  const Outcome refused = Run({scenario, "test", "--device", "Hitachi HM6264B", "--loops", "2", "--unstable-loops", "3"});
  EXPECT_EQ(refused.status, 2) << refused.out << refused.err;
  EXPECT_NE((refused.out + refused.err).find("Unstable Loop must less than Test Loop!"), std::string::npos);
}

// A tested SPI NOR flash through vx8: eight W25Q16s (the whole 2 MiB, one
// loop), module 6 with a bit stuck at 0 in its second address segment.
TEST_F(Vx8Command, TestOfASerialFlashPrintsTheResultTable) {
  std::string bench = "machine SPI bench\n";
  for (int i = 0; i < 8; ++i) bench += "  module " + std::to_string(i) + " chip W25Q16\n" + (i == 6 ? "    fault stuck-bit 87654 2 0\n" : "");
  const std::string scenario = "--virtual=" + Write("spi.scn", bench).string();
  const Outcome o = Run({scenario, "test", "--device", "Winbond W25Q16 Test", "--loops", "1", "--unstable-loops", "0"});
  EXPECT_EQ(o.status, 0) << o.out << o.err;
  EXPECT_NE(o.out.find("RS M -- 1 2 3 4 5 6 7 8 9 0 1 2 3 4 5 6 ManC DevC"), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("02 6 -- O X O O I I I I I I I I I I I I    O    O"), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("00 0 -- O O O O I I I I I I I I I I I I    O    O"), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("Test completed !"), std::string::npos) << o.out;
}

// --test-file loads the rows of the test: rows the RAM rules accept run the
// test, a row equal to the one before it stops it before any module works.
TEST_F(Vx8Command, TestFileLoadsTheTestDataBuffer) {
  const std::string scenario = "--virtual=" + Write("sram.scn", SramBench()).string();
  std::string good = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F};
  const Outcome ran = Run({scenario, "test", "--device", "Hitachi HM6264B", "--loops", "2", "--test-file",
                           Write("rows.bin", good).string()});
  EXPECT_EQ(ran.status, 0) << ran.out << ran.err;
  // Rows 00 and 01 never set bit 3 at 1234h (the row is mixed with 34h xor
  // 12h there): the bit stuck at 0 in module 2 goes unseen, where the
  // default rows (00, FF) grade that module 01.
  EXPECT_NE(ran.out.find("00 2 -- O O O O"), std::string::npos) << ran.out;

  std::string repeated = good;
  repeated[1] = 0x00;  // row 1 repeats row 0
  const Outcome stopped = Run({scenario, "test", "--device", "Hitachi HM6264B", "--test-file",
                               Write("repeat.bin", repeated).string()});
  EXPECT_EQ(stopped.status, 1) << stopped.out << stopped.err;
  EXPECT_NE(stopped.out.find("Cannt set same data on two continous test data buffer address (Please check 0X1h) !"),
            std::string::npos)
      << stopped.out;
  EXPECT_EQ(stopped.out.find("RS M --"), std::string::npos) << "no test ran\n" << stopped.out;

  const Outcome missing = Run({scenario, "test", "--device", "Hitachi HM6264B", "--test-file", "/nonexistent/rows.bin"});
  EXPECT_EQ(missing.status, 2) << missing.out << missing.err;
}

// Eight 39SF010As tested as flash, module 5 answering another ID: the
// table shows its codes; the others matched.
TEST_F(Vx8Command, TestOfAFlashShowsTheIdCodesInTheTable) {
  std::string bench = "machine flash bench\n";
  for (int i = 0; i < 8; ++i)
    bench += "  module " + std::to_string(i) + " chip 39SF010A\n" + (i == 5 ? "    fault wrong-id BF 13\n" : "");
  const std::string scenario = "--virtual=" + Write("flash.scn", bench).string();
  const Outcome text = Run({scenario, "test", "--device", "SST SST39SF010A Test", "--loops", "1", "--unstable-loops", "0"});
  EXPECT_EQ(text.status, 1) << text.out << text.err;
  EXPECT_NE(text.out.find("00 0 -- O O O O I I I I I I I I I I I I    O    O"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("31 5 -- X X X X I I I I I I I I I I I I 00BF 0013"), std::string::npos) << text.out;
}

}  // namespace
