// vx8's command line: usage errors, the device list and device records.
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

TEST_F(Vx8Command, EachSubcommandsHelpNamesTheStatusesItUses) {
  const Outcome devices = Run({"devices", "--help"});
  EXPECT_NE(devices.out.find("0 listed"), std::string::npos) << devices.out;
  EXPECT_EQ(devices.out.find("aborted"), std::string::npos) << devices.out;
  const Outcome program = Run({"program", "--help"});
  EXPECT_NE(program.out.find("3 aborted"), std::string::npos) << program.out;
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
