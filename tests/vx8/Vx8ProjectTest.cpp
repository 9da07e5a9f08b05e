// vx8 project save / show and --project: a project made on the command line
// with options and parameters through the device's sheets, shown readably
// and as JSON, and run as a device command with its own modules and buffer.
#include <nlohmann/json.hpp>

#include "tests/vx8/Vx8Runner.h"

namespace {

using vx8test::Outcome;
using vx8test::ReadAll;
using vx8test::Vx8Command;
namespace fs = std::filesystem;

// Saves a project with options, a parameter, modules and a master, checks it in the readable and
// JSON show, and then runs a device command that takes everything from the project.
TEST_F(Vx8Command, ProjectSaveShowAndRunWithIt) {
  const std::string project = (dir_ / "job.prj").string();
  Outcome o = Run({"project", "save", project, "--device", kDevice, "--file", Image().string(), "--option",
                   "End Address=FFF", "--option", "Verify Option=Once", "--parameter", "TPROG=25us", "--modules",
                   "0-2", "--master", "1", "--description", "lot 9", "--author", "cli"});
  ASSERT_EQ(o.status, 0) << o.out << o.err;

  o = Run({"project", "show", project});
  EXPECT_EQ(o.status, 0) << o.err;
  // Each line is matched as a substring, so "TPROG = 25" would also match if a unit were printed
  // after it.
  for (const char* line : {"Description: lot 9", "Device:      SST SST39SF010A", "Master:      Module 1",
                           "Modules:     0,1,2", "  End Address = FFF", "  Verify Option = Once", "  TPROG = 25"})
    EXPECT_NE(o.out.find(line), std::string::npos) << line << "\n" << o.out;

  o = Run({"--json", "project", "show", project});
  ASSERT_EQ(o.status, 0) << o.err;
  // With exceptions turned off, text that is not valid JSON gives a discarded value instead of
  // throwing, and the next assertion checks for that.
  const nlohmann::json j = nlohmann::json::parse(o.out, nullptr, false);
  ASSERT_FALSE(j.is_discarded()) << o.out;
  EXPECT_EQ(j["device"], "SST39SF010A");
  // The modules are given as a bit mask: modules 0-2 set bits 0, 1 and 2, which is 1+2+4 = 7.
  EXPECT_EQ(j["active_modules"], 7);
  EXPECT_EQ(j["buffer_bytes"], kDeviceBytes);

  // The project's modules, range and buffer: only modules 0-2, only FFFh words.
  o = Run({GoodBench(), "--project", project, "program"});
  EXPECT_EQ(o.status, 0) << o.out << o.err;
  // The bench has 8 sockets and the project uses 3 of them, so 5 are counted as not used.
  EXPECT_NE(o.out.find("Total: 3 passed, 0 failed, 5 not used (program)"), std::string::npos) << o.out;
  // The project's Verify Option=Once should give one verify at 5V and none at 4.75V.
  EXPECT_NE(o.out.find("Verifying at 5V"), std::string::npos) << o.out;
  EXPECT_EQ(o.out.find("Verifying at 4.75V"), std::string::npos) << o.out;
}

TEST_F(Vx8Command, ProjectSaveRefusesWhatTheSheetsRefuseAndWritesNothing) {
  const std::string project = (dir_ / "bad.prj").string();
  struct Case {
    std::vector<std::string> args;
    const char* says;
  };
  // End Address 40000h is beyond 1FFFFh (131071, the last byte of 128 KiB). The last case gives no
  // --master, so the default master 0 falls outside modules 1-7.
  const Case cases[] = {
      {{"--option", "End Address=40000"}, "Value must be in the range 0h(0) to 1FFFFh(131071)."},
      {{"--option", "Fun. Loop=3"}, "no option \"Fun. Loop\" is shown for this device"},
      {{"--parameter", "TPROG=2.5ms"}, "Invalid characters found: "},
      {{"--parameter", "NOSUCH=1"}, "no such parameter"},
      // A master outside the modules would take part in every run of it.
      {{"--master", "5", "--modules", "0-3"}, "the master module 5 is not among the modules 0,1,2,3"},
      {{"--modules", "1-7"}, "the master module 0 is not among the modules 1,2,3,4,5,6,7"},
  };
  for (const Case& c : cases) {
    // Every case saves to the same path, so the exists check also shows that no earlier refused
    // case left a file behind.
    std::vector<std::string> args = {"project", "save", project, "--device", kDevice};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Outcome o = Run(args);
    EXPECT_EQ(o.status, 2) << c.says;
    // The message may be printed on either stream, so both are searched.
    EXPECT_NE((o.out + o.err).find(c.says), std::string::npos) << o.out << o.err;
    EXPECT_FALSE(std::filesystem::exists(project)) << c.says;
  }
}

// Each device's options go in and come out under the labels of its own
// sheet: the memory, tested-memory and logic descriptions place different
// fields at the same positions of the block.
TEST_F(Vx8Command, ProjectShowNamesTheOptionsAsTheDevicesSheetDoes) {
  struct Case {
    const char* device;
    std::vector<std::string> options;
    std::vector<std::string> shown, notShown;
  };
  const Case cases[] = {
      {kDevice, {"Insertion Timer=Enable", "Insertion Timer=9"}, {"  Insertion Timer = Enable", "  Insertion Timer = 9"}, {}},
      {"AMD Am29F010B Test",
       {"Insertion Timer=17", "Test Loop=3"},
       {"  Insertion Timer = 17", "  Test Loop = 3", "  Test Option/Test = on"},
       {"Fun. Loop", "Extra Loop"}},
      {"Lattice GAL16V8",
       {"Insertion Timer=17"},
       {"  Insertion Timer = 17", "  Program Option/Verify = on"},
       {"Start Address", "Verify Pass"}},
  };
  for (const Case& c : cases) {
    // The same path is used for every case, so each save replaces the one before it.
    const std::string project = (dir_ / "p.prj").string();
    std::vector<std::string> args = {"project", "save", project, "--device", c.device};
    // Each option is passed with its own --option flag.
    for (const std::string& option : c.options) args.insert(args.end(), {"--option", option});
    Outcome o = Run(args);
    ASSERT_EQ(o.status, 0) << c.device << "\n" << o.out << o.err;
    o = Run({"project", "show", project});
    EXPECT_EQ(o.status, 0) << o.err;
    for (const std::string& line : c.shown) EXPECT_NE(o.out.find(line), std::string::npos) << c.device << ": " << line << "\n" << o.out;
    for (const std::string& label : c.notShown) EXPECT_EQ(o.out.find(label), std::string::npos) << c.device << ": " << label << "\n" << o.out;
  }
}

TEST_F(Vx8Command, ADamagedProjectIsRefusedBeforeAnythingRuns) {
  // The string is built with an explicit length of 20 so that its NUL padding is kept; a plain
  // literal would end at the first NUL. The "cut" after it breaks the file off partway through.
  const fs::path bad = Write("bad.prj", std::string("Project File\0\0\0\0\0\0\0\0", 20) + "cut");
  // Run with --project, the refusal appears twice: the file reader's message on stdout and the
  // command's own on stderr, with exit status 2.
  Outcome o = Run({GoodBench(), "--project", bad.string(), "blank"});
  EXPECT_EQ(o.status, 2) << o.out << o.err;
  EXPECT_NE(o.out.find("Wrong file format or file is corrupt !"), std::string::npos) << o.out;
  EXPECT_NE(o.err.find("cannot use the project"), std::string::npos) << o.err;
  // show should also refuse the file, and it says where the file stops.
  o = Run({"project", "show", bad.string()});
  EXPECT_EQ(o.status, 2);
  EXPECT_NE(o.err.find("the file ends in its description"), std::string::npos) << o.err;
}

}  // namespace
