// vx8's command line: usage errors, the device list and device records.
#include <nlohmann/json.hpp>

#include "tests/vx8/Vx8Runner.h"

namespace {

using vx8test::Vx8Command;
using vx8test::Outcome;
using vx8test::ReadAll;
namespace fs = std::filesystem;

TEST_F(Vx8Command, UsageAndSetUpErrorsExitWithTwo) {
  const std::string broken = "--virtual=" + Write("broken.scn", "module 9 chip 39SF010A\n").string();
  const std::string dead = "--virtual=" + Write("dead.scn", "fault no-answer\n").string();
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"frobnicate"},
      {"read"},
      {"program", "--device", kDevice},
      {"program", "--device", kDevice, "--file", (dir_ / "missing.bin").string()},
      {"--virtual", "read", "--device", kDevice, "--modules", "0-9"},
      {"--virtual", "read", "--device", kDevice, "--modules", "2-1"},
      {"--virtual", "read", "--device", kDevice, "--master", "3", "--modules", "0-2"},
      {"--virtual", "read", "--device", "Nobody NOPE"},
      {"info", "Nobody NOPE"},
      {broken, "read", "--device", kDevice},
      {dead, "read", "--device", kDevice},
  };
  for (const auto& args : cases) {
    std::string line;
    for (const auto& a : args) line += a + " ";
    const Outcome o = Run(args);
    EXPECT_EQ(o.status, 2) << line << "\n" << o.out << o.err;
    EXPECT_EQ(o.out.find("Module 0:"), std::string::npos) << line << ": no summary without an operation";
  }
  // Set-up errors go to stderr; stdout carries the log only.
  const Outcome unknown = Run({"--virtual", "read", "--device", "Nobody NOPE"});
  EXPECT_NE(unknown.err.find("vx8: unknown device"), std::string::npos) << unknown.err;
  EXPECT_EQ(unknown.out.find("unknown device"), std::string::npos) << unknown.out;
  const Outcome json = Run({"--json", "--virtual", "read", "--device", "Nobody NOPE"});
  for (const std::string& l : json.lines()) EXPECT_EQ(l.front(), '{') << "only JSON on stdout: " << l;
}

// A global option a command would pass over is refused, not ignored: the
// run would not be the one asked for.
TEST_F(Vx8Command, GlobalOptionsACommandCannotUseAreRefused) {
  const std::string data = Write("data.bin", std::string(64, '\x11')).string();
  const std::string project = Write("any.prj", "not read").string();
  const std::vector<std::vector<std::string>> cases = {
      {"--json", "dump", "--file", data},
      {"--project", project, "devices"},
      {"--project", project, "info", kDevice},
      {"info", kDevice, "--project", project},
      {"--project", project, "dump", "--file", data},
      {"--project", project, "convert", data, (dir_ / "out.bin").string()},
      {"--project", project, "project", "show", project},
  };
  for (const auto& args : cases) {
    std::string line;
    for (const auto& a : args) line += a + " ";
    const Outcome o = Run(args);
    EXPECT_EQ(o.status, 2) << line << "\n" << o.out << o.err;
    EXPECT_NE(o.err.find("does not apply"), std::string::npos) << line << "\n" << o.err;
    EXPECT_TRUE(o.out.empty()) << line << "\n" << o.out;
  }
  EXPECT_FALSE(fs::exists(dir_ / "out.bin"));
}

// Commands whose output is their result fail when it cannot be written.
TEST_F(Vx8Command, OutputThatCannotBeWrittenIsAFailure) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  const std::string project = (dir_ / "job.prj").string();
  ASSERT_EQ(Run({"project", "save", project, "--device", kDevice}).status, 0);
  const std::vector<std::vector<std::string>> cases = {
      {"devices"}, {"devices", "sst"}, {"info", kDevice}, {"--json", "info", kDevice}, {"project", "show", project},
  };
  for (const auto& args : cases) {
    std::string cmd = "XDG_DOCUMENTS_DIR=" + vx8test::Quote((dir_ / "docs").string()) +
                      " VX8_PROGRAM_DIR=" + vx8test::Quote(std::getenv("VX8_PROGRAM_DIR")) + " " +
                      vx8test::Quote(VX8_EXECUTABLE);
    std::string line;
    for (const std::string& a : args) {
      cmd += " " + vx8test::Quote(a);
      line += a + " ";
    }
    cmd += " >/dev/full 2>" + vx8test::Quote((dir_ / "err.txt").string());
    const int raw = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(raw)) << line;
    EXPECT_EQ(WEXITSTATUS(raw), 1) << line;
    EXPECT_NE(ReadAll(dir_ / "err.txt").find("vx8: the output could not be written"), std::string::npos) << line;
  }
}

TEST_F(Vx8Command, EachSubcommandsHelpNamesTheStatusesItUses) {
  // Commands that work on no module must not show the device commands'
  // statuses ("some module failed", "aborted").
  struct Case {
    std::vector<std::string> args;
    const char* says;
    bool deviceStatuses;
  };
  const Case cases[] = {
      {{"devices"}, "0 listed", false},
      {{"info"}, "0 shown", false},
      {{"convert"}, "0 converted", false},
      {{"dump"}, "0 printed", false},
      {{"project"}, "0 saved or shown", false},
      {{"project", "save"}, "0 saved", false},
      {{"project", "show"}, "0 shown", false},
      {{"selftest"}, "1 a fault was found", false},
      {{"program"}, "3 aborted", true},
      {{"read"}, "3 aborted", true},
      {{"test"}, "3 aborted", true},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    args.push_back("--help");
    const Outcome o = Run(args);
    SCOPED_TRACE(args.front());
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.out.find(std::string("Exit status: ")), std::string::npos) << o.out;
    EXPECT_NE(o.out.find(c.says), std::string::npos) << o.out;
    EXPECT_EQ(o.out.find("some module failed") != std::string::npos, c.deviceStatuses) << o.out;
  }
}

// info lists exactly what the device commands accept: a tested memory's
// `test` among them (a static RAM offers nothing else).
TEST_F(Vx8Command, InfoListsTheOperationsTheCommandsAccept) {
  struct Case {
    const char* device;
    const char* operations;
  };
  const Case cases[] = {
      {"Hitachi HM6264B", "Operations:    test\n"},
      {"Winbond W25Q16 Test", "Operations:    read blank erase test\n"},
      {kDevice, "Operations:    read blank program verify erase\n"},
  };
  for (const Case& c : cases) {
    const Outcome o = Run({"info", c.device});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.out.find(c.operations), std::string::npos) << c.device << "\n" << o.out;
  }
  const Outcome json = Run({"--json", "info", "Hitachi HM6264B"});
  const nlohmann::json e = nlohmann::json::parse(json.out, nullptr, false);
  ASSERT_FALSE(e.is_discarded()) << json.out;
  EXPECT_EQ(e["operations"], nlohmann::json::array({"test"}));
}

TEST_F(Vx8Command, DevicesFiltersCaseInsensitively) {
  const Outcome all = Run({"devices"});
  const Outcome some = Run({"devices", "sst39sf0"});
  ASSERT_EQ(all.status, 0) << all.err;
  ASSERT_EQ(some.status, 0) << some.err;
  const auto rows = some.lines();
  ASSERT_GE(rows.size(), 3u);
  EXPECT_LT(rows.size(), all.lines().size());
  for (const std::string& r : rows) EXPECT_NE(r.find("SST39SF0"), std::string::npos) << r;
  EXPECT_NE(all.out.find(std::string(kDevice) + "\n"), std::string::npos);
  EXPECT_TRUE(Run({"devices", "no such text"}).out.empty());
}

TEST_F(Vx8Command, InfoShowsTheLinkedRecord) {
  const Outcome o = Run({"info", "sst39sf010a"});
  ASSERT_EQ(o.status, 0) << o.out << o.err;
  EXPECT_NE(o.out.find("manufacturer BFh, device B5h"), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("131072 words of 8 bits"), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("GAA____.rez"), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("Operations:    read blank program verify erase"), std::string::npos) << o.out;
}

}  // namespace
