// vx8 produce on the virtual production bench: one line per cycle and
// socket, the totals, the production log, --json, Ctrl+C at a cycle
// boundary and the concurrent mode's fallback.
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "tests/vx8/Vx8Runner.h"

namespace {

using vx8test::Outcome;
using vx8test::ReadAll;
using vx8test::Vx8Command;
namespace fs = std::filesystem;

// Fixture for the produce command. Each helper writes its scenario or image under the test
// directory and returns what Run needs: the --virtual argument, or the image path.
class Vx8Produce : public Vx8Command {
 protected:
  // Chip 2 (socket 1 in the first cycle) has a bit stuck at 0 at 100h,
  // chip 12 (socket 3 in the second) trips its module at power-up.
  std::string Bench() {
    return "--virtual=" + Write("production.scn",
                                "operator\n  batch 28C256 500 seed 4\n  chip 2 stuck-bit 100 0 0\n"
                                "  chip 12 over-current\n  pick 100\n  reload 200\n")
                              .string();
  }
  // A 32 KiB image, the size of the 28C256 in the batch. Each byte is (i * 7 + 3) & 0xFF, so
  // neighbouring bytes always differ by 7 mod 256, and every call builds the same contents.
  fs::path Image32() {
    std::string bytes(0x8000, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 7 + 3) & 0xFF);
    return Write("image32.bin", bytes);
  }
  // The --device name used for the batch's EEPROMs.
  static constexpr const char* kEeprom = "Atmel AT28C256";
};

TEST_F(Vx8Produce, RunsTheCyclesWithALinePerSocketTheTotalsAndTheLog) {
  const fs::path log = dir_ / "production.csv";
  // Three cycles of the eight sockets: 24 devices, of which the scenario's chip 2 and chip 12
  // fail.
  const Outcome o = Run({Bench(), "produce", "--device", kEeprom, "--file", Image32().string(), "--count", "3", "--log",
                         log.string()});
  EXPECT_EQ(o.status, 1) << o.out << o.err;  // two devices failed
  EXPECT_NE(o.out.find("cycle 1 socket 1: FAIL Programming at 13Fh"), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("cycle 2 socket 3: FAIL OverCurrent"), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("cycle 3 socket 7: PASS"), std::string::npos) << o.out;
  // 22 programmed plus 2 failed gives the 24 devices of three full cycles.
  EXPECT_NE(o.out.find("produce: 3 cycles, 22 programmed, 2 failed"), std::string::npos) << o.out;
  // Socket 1 failed only in cycle 1 and passed in the other two, so its yield is 2 / 3 = 66.7 %.
  EXPECT_NE(o.out.find("socket 1: 2 programmed, 1 failed, yield 66.7 %"), std::string::npos) << o.out;
  const std::string csv = ReadAll(log);
  EXPECT_EQ(csv.rfind("time,station,device,file_checksum,socket,cycle,result,failing_phase,failing_address\n", 0), 0u)
      << csv;
  // One header line plus 3 cycles × 8 sockets = 25 lines.
  EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 25) << csv;
  EXPECT_NE(csv.find(",VX0000000001,Atmel AT28C256,"), std::string::npos) << csv;
  // Columns follow the header: socket 1, cycle 1, then the phase and the address in hex.
  EXPECT_NE(csv.find(",1,1,FAIL,Programming,13F\n"), std::string::npos) << csv;
  // An over-current failure has no address, so the row ends with an empty field.
  EXPECT_NE(csv.find(",3,2,FAIL,OverCurrent,\n"), std::string::npos) << csv;

  // A second run appends under the same header.
  const Outcome again = Run({Bench(), "produce", "--device", kEeprom, "--file", Image32().string(), "--count", "1",
                             "--log", log.string()});
  EXPECT_EQ(again.status, 1) << again.out;
  const std::string both = ReadAll(log);
  // 25 lines from the first run plus 8 rows from this one-cycle run; a second header would make it
  // 34.
  EXPECT_EQ(std::count(both.begin(), both.end(), '\n'), 33);
  // Searching from offset 1 skips the header at the start, so any match would be a repeated
  // header.
  EXPECT_EQ(both.find("time,", 1), std::string::npos) << "one header";
}

// A non-volatile RAM takes every write without a status: the production
// cycle's verify step reads each socket back and fails the one that holds
// something else.
TEST_F(Vx8Produce, NonVolatileRamCyclesReadEverySocketBack) {
  std::string bench;
  // Module 3 carries a stuck bit at 1234h. The all-FF image below means a bit stuck at 0 reads
  // back wrong at that address.
  for (int m = 0; m < 8; ++m) bench += "module " + std::to_string(m) + " chip DS1230Y\n" + (m == 3 ? "  fault stuck-bit 1234 2 0\n" : "");
  std::string bytes(0x8000, '\xFF');
  const Outcome o = Run({"--virtual=" + Write("nvram.scn", bench).string(), "produce", "--device", "Dallas DS1230Y",
                         "--file", Write("ff.bin", bytes).string(), "--count", "1", "--log", (dir_ / "nv.csv").string()});
  EXPECT_EQ(o.status, 1) << o.out << o.err;
  // The failure shows up in Verify rather than Programming, because the RAM gives no write status.
  EXPECT_NE(o.out.find("cycle 1 socket 3: FAIL Verify at 1234h"), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("cycle 1 socket 2: PASS"), std::string::npos) << o.out;
  // A single cycle of eight sockets: 7 + 1.
  EXPECT_NE(o.out.find("produce: 1 cycles, 7 programmed, 1 failed"), std::string::npos) << o.out;
}

// A tested memory's production cycle is its test: no data file, a graded
// part passes with its grade, a part with an address line that does not
// reach the array fails; --loops belongs to tested memories only.
TEST_F(Vx8Produce, TestedMemoriesCycleThroughTheirTestWithGrades) {
  std::string bench = "machine SRAM bench\n";
  // Module 2 gets the stuck bit that grades it, and module 5 gets an address-line fault that fails
  // it outright.
  for (int m = 0; m < 8; ++m)
    bench += "  module " + std::to_string(m) + " chip 6264\n" +
             (m == 2 ? "    fault stuck-bit 1234 3 0\n" : m == 5 ? "    fault address-line 5 0\n" : "");
  const std::string scenario = "--virtual=" + Write("sram.scn", bench).string();
  // There is no --file: a tested memory runs its test instead of programming data.
  const Outcome o = Run({scenario, "produce", "--device", "Hitachi HM6264B", "--count", "1", "--log",
                         (dir_ / "sram.csv").string()});
  EXPECT_EQ(o.status, 1) << o.out << o.err;
  EXPECT_NE(o.out.find("cycle 1 socket 0: PASS grade 00"), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("cycle 1 socket 2: PASS grade 01"), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("cycle 1 socket 5: FAIL"), std::string::npos) << o.out;
  // Tested memories are counted as "passed", not "programmed".
  EXPECT_NE(o.out.find("produce: 1 cycles, 7 passed, 1 failed"), std::string::npos) << o.out;
  // A graded pass still counts as a pass toward the socket's yield.
  EXPECT_NE(o.out.find("socket 2: 1 passed, 0 failed, yield 100.0 %"), std::string::npos) << o.out;

  const Outcome json = Run({"--json", scenario, "produce", "--device", "Hitachi HM6264B", "--count", "1", "--log",
                            (dir_ / "sram.csv").string()});
  bool graded = false;
  for (const std::string& l : json.lines()) {
    const nlohmann::json e = nlohmann::json::parse(l, nullptr, false);
    // value() with defaults keeps a line without these keys from throwing. A later event for
    // socket 2 overwrites the result, so the last one decides.
    if (!e.is_discarded() && e.value("event", "") == "socket" && e.value("socket", -1) == 2)
      graded = e.value("result", "") == "pass" && e.value("grade", -1) == 1;
  }
  EXPECT_TRUE(graded) << json.out;

  // --loops is refused for a programmable EEPROM, with usage status 2.
  const Outcome refused = Run({Bench(), "produce", "--device", kEeprom, "--file", Image32().string(), "--loops", "2",
                               "--count", "1"});
  EXPECT_EQ(refused.status, 2) << refused.out << refused.err;
  // The same EEPROM run without --file is refused before any cycle runs.
  const Outcome noFile = Run({Bench(), "produce", "--device", kEeprom, "--count", "1"});
  EXPECT_EQ(noFile.status, 2) << noFile.out << noFile.err;
  EXPECT_NE(noFile.err.find("--file is required"), std::string::npos) << noFile.err;
}

TEST_F(Vx8Produce, JsonGivesSocketEventsAndTheTotals) {
  const Outcome o = Run({"--json", Bench(), "produce", "--device", kEeprom, "--file", Image32().string(), "--count",
                         "2", "--log", (dir_ / "p.csv").string()});
  EXPECT_EQ(o.status, 1) << o.out << o.err;
  int sockets = 0;
  nlohmann::json totals;
  for (const std::string& line : o.lines()) {
    // Parsing with exceptions enabled makes any non-JSON line end the test with an error.
    const auto e = nlohmann::json::parse(line);  // every line is JSON
    if (e["event"] == "socket") {
      ++sockets;
      if (e["cycle"] == 1 && e["socket"] == 1) {
        EXPECT_EQ(e["result"], "fail");
        EXPECT_EQ(e["address"], 0x13F);
      }
    }
    if (e["event"] == "totals") totals = e;
  }
  // Two cycles × 8 sockets gives one socket event each, 16 in all.
  EXPECT_EQ(sockets, 16);
  // Chip 2 fails in cycle 1 and chip 12 in cycle 2; the other 14 are programmed.
  EXPECT_EQ(totals["programmed"], 14);
  EXPECT_EQ(totals["failed"], 2);
  // JSON gives the yield as a fraction: socket 1 passed 1 of its 2 cycles.
  EXPECT_EQ(totals["sockets"][1]["yield"], 0.5);
  EXPECT_EQ(totals["status"], 1);
}

TEST_F(Vx8Produce, ConcurrentWithOneHalfUnusedFallsBackToStandard) {
  // With only modules 0-3 selected, the group of modules 4-7 has no active module.
  const Outcome o = Run({Bench(), "produce", "--device", kEeprom, "--file", Image32().string(), "--count", "1",
                         "--concurrent", "--modules", "0-3", "--log", (dir_ / "p.csv").string()});
  EXPECT_NE(o.out.find("[warning box] Only standard mode available now ,Since Group0 <Module 0-3> or Group1 <module 4-7> contain "
                       "no actived module !"),
            std::string::npos)
      << o.out << o.err;
  // The fallback runs only the four selected sockets, and one of the four fails.
  EXPECT_NE(o.out.find("produce: 1 cycles, 3 programmed, 1 failed"), std::string::npos) << o.out;
}

// Without --concurrent the project's "Mass Production" choice stands: a
// concurrent project on one half meets the same fallback.
TEST_F(Vx8Produce, AConcurrentProjectRunsConcurrentWithoutTheFlag) {
  const std::string project = (dir_ / "concurrent.prj").string();
  // The saved project carries the device, file, modules and concurrent choice. The produce run
  // below gives only the project and no --concurrent.
  Outcome o = Run({"project", "save", project, "--device", kEeprom, "--file", Image32().string(), "--modules", "0-3",
                   "--option", "Mass Production=Concurrent Mode"});
  ASSERT_EQ(o.status, 0) << o.out << o.err;
  o = Run({Bench(), "--project", project, "produce", "--count", "1", "--log", (dir_ / "p.csv").string()});
  EXPECT_NE(o.out.find("[warning box] Only standard mode available now"), std::string::npos) << o.out << o.err;
  EXPECT_NE(o.out.find("produce: 1 cycles, 3 programmed, 1 failed"), std::string::npos) << o.out;
}

TEST_F(Vx8Produce, InterruptEndsTheRunAtTheCycleBoundary) {
  const std::string bench = Bench();
  const std::string image = Image32().string();
  const std::string out = (dir_ / "run.txt").string();
  const std::string csv = (dir_ / "p.csv").string();
  const std::string docs = (dir_ / "docs").string();
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(fd, 1);
    dup2(fd, 2);
    // Points the documents directory into the test directory, so whatever the run writes there
    // stays out of the user's home.
    setenv("XDG_DOCUMENTS_DIR", docs.c_str(), 1);
    // No --count is given, so the run keeps cycling until the signal stops it.
    execl(VX8_EXECUTABLE, "vx8", bench.c_str(), "produce", "--device", kEeprom, "--file", image.c_str(), "--log",
          csv.c_str(), nullptr);
    _exit(127);
  }
  // Ctrl+C while the second cycle programs.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  // First wait for the last socket line of cycle 1, which marks that cycle's end.
  while (ReadAll(out).find("cycle 1 socket 7") == std::string::npos && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // Then wait until the last "Programming" lies after that line, meaning cycle 2 is programming.
  // If no "Programming" was logged at all, rfind returns npos and the wait ends at once.
  while (ReadAll(out).rfind("Programming") < ReadAll(out).find("cycle 1 socket 7") &&
         std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  // The signal is sent even after the 120-second deadline, so a stalled run still ends and the
  // checks below report it.
  kill(pid, SIGINT);
  int raw = 0;
  waitpid(pid, &raw, 0);
  const std::string text = ReadAll(out);
  ASSERT_TRUE(WIFEXITED(raw)) << text;
  EXPECT_EQ(WEXITSTATUS(raw), 3) << text;
  EXPECT_NE(text.find("cycle 2 socket 7:"), std::string::npos) << "the second cycle ran to its end\n" << text;
  EXPECT_EQ(text.find("cycle 3 "), std::string::npos) << text;
  // Two cycles ran in full: 16 devices, 14 programmed and 2 failed.
  EXPECT_NE(text.find("produce: 2 cycles, 14 programmed, 2 failed (stopped)"), std::string::npos) << text;
  const std::string rows = ReadAll(csv);
  // One header plus 2 cycles × 8 rows = 17 lines.
  EXPECT_EQ(std::count(rows.begin(), rows.end(), '\n'), 17) << rows;
}

}  // namespace
