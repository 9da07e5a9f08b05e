// vx8lib disasm and compile as a program: a small family written in the
// family assembly is assembled into a family file, linked by the tool and
// printed back as kernel instructions.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <string>

#include "library/LibraryKeys.h"
#include "library/TDev.h"
#include "library/TFamCode.h"
#include "library/TPinCode.h"
#include "library/TResourceFile.h"
#include "library/TVarName.h"
#include "library/TVersion.h"
#include "library/TWaveCode.h"
#include "runtime/RuntimeStreams.h"
#include "runtime/TDN.h"
#include "runtime/TKernel.h"
#include "runtime/asm/FamilyAsm.h"
#include "tests/support/TempDir.h"

namespace {

// Result of one tool run: status is -1 when popen failed, else the exit code, or 128 plus the
// signal number when a signal ended the tool; output holds stdout and stderr together.
struct ToolRun {
  int status;
  std::string output;
};

// Runs the tool at VX8LIB_PATH through the shell, so callers single-quote paths. The 2>&1 folds
// error messages into the same pipe, which lets tests search them.
ToolRun run(const std::string& args) {
  const std::string command = std::string(VX8LIB_PATH) + " " + args + " 2>&1";
  ToolRun r{-1, {}};
  FILE* p = popen(command.c_str(), "r");
  if (!p) return r;
  std::array<char, 4096> buf;
  std::size_t n;
  while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) r.output.append(buf.data(), n);
  const int status = pclose(p);
  // Follows the shell's convention, so a tool killed by SIGABRT still yields a nonzero status (128
  // plus its number).
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return r;
}

// The assembler numbers these functions 1 and 2, and those numbers key the wave code records. The
// names and kernel numbers the listing prints come from the define names and family code table in
// writeFamily.
constexpr const char* kFamily = R"(; a tiny family: power on, read one byte
.pin   CE    0
.group DQ    1

function 1                          ; code record W1
    SETDAC   VCC
    RAMPUP   VPP, TPROG
    LEDS     0x3F
end

function 2                          ; code record W2
    PIN      0x11, CE
    WHILE    Address, LT, ChipSize
        READPINS 0x09, DQ, DataIn
        IFI      DataIn, EQ, 0xFF
            BREAK
        ENDIF
        INC      Address
    ENDWHILE
    RETURN
end
)";

// Assembles kFamily and writes it as a family file with device 1.
void writeFamily(const std::filesystem::path& path) {
  registerRuntimeStreams();
  registerKernelStream();
  familyasm::Names names;
  names.variables = {"VCC", "VPP", "TPROG"};
  names.buffers = {"Address", "ChipSize", "DataIn"};
  const auto assembled = familyasm::assemble(kFamily, names);
  // ASSERT_TRUE in a void helper returns from writeFamily only, so the calling test still goes on
  // to run the tool.
  ASSERT_TRUE(assembled.ok) << assembled.errors.at(0).message;

  auto file = TResourceFile::create(path);
  TVersion v;
  v.version = libkeys::kFamilyVersion;
  file->put(v, libkeys::kVersion);
  TKernel kernel(3, 3, 2, 2, 8);
  file->put(kernel, libkeys::kKernel);
  TVarName vars;
  vars.names = names.variables;
  file->put(vars, libkeys::kVarName);
  TBVarName buffers;
  buffers.names = names.buffers;
  file->put(buffers, libkeys::kBVarName);
  TDNCol defined;
  // Gives kernel numbers 0 and 4 their names, which the disassembly prints as function 0
  // (_FUN_POWERON) and function 4 (_FUN_READ).
  defined.add(std::make_unique<TDN>("_FUN_POWERON", 0));
  defined.add(std::make_unique<TDN>("_FUN_READ", 4));
  file->put(defined, libkeys::kDefineName);
  TMemDev dev;
  dev.familyCodeNumber = 1;
  dev.pinCodeNumber = 1;
  // The tool's device argument 1 selects this record, which points at family code 1 and pin code
  // 1.
  file->put(dev, libkeys::device(1));
  TPinCode pins;
  pins.packagePins = pins.devicePins = 28;
  // Group 1 and pin 0 match the .group DQ 1 and .pin CE 0 declarations of kFamily.
  pins.groups = {{1, {11, 12}}};
  pins.assignments = {{0, 19}};
  file->put(pins, libkeys::pinCode(1));
  TFamCode fam;
  // Maps kernel function 0 to wave code record 1 and function 4 to record 2.
  fam.codes = {{0, 1}, {4, 2}};
  // One descriptor per slot: slot 0 gets kind 0, 500 and channel 0; slot 1 gets kind 0, 1200 and
  // channel 2; slot 2 gets kind 1, 1200 and channel 0. All of them use 20 as the time value.
  for (int slot = 0; slot < 3; ++slot) {
    TParamDesc d;
    d.kind = slot == 2 ? 1 : 0;
    d.slot = static_cast<std::uint16_t>(slot);
    d.voltage = slot == 0 ? 500 : 1200;
    d.channel = static_cast<std::uint16_t>(slot == 1 ? 2 : 0);
    d.timeValue = 20;
    TFamCode::Descriptor stored{};
    d.toStored(stored);
    fam.parameters.push_back(stored);
  }
  file->put(fam, libkeys::familyCode(1));
  for (const auto& f : assembled.functions) {
    TWaveCode w;
    w.code = f.code;
    file->put(w, libkeys::waveCode(static_cast<std::uint16_t>(f.number)));
  }
  // Flushed last, after every record is put, because a separate tool process reads the file.
  file->flush();
}

}  // namespace

TEST(Vx8libRuntime, AssembledFamilyLinksAndDisassembles) {
  testsupport::TempDir dir;
  writeFamily(dir / "TINY.rez");
  const ToolRun all = run("disasm '" + (dir / "TINY.rez").string() + "' 1");
  ASSERT_EQ(all.status, 0) << all.output;
  const char* expected[] = {
      "function 0 (_FUN_POWERON): kernel instructions, 10 words",
      "  0002  SETDAC     0, VCC",
      "  0008  RAMPUP     VPP, TPROG",
      "  000E  LEDS       0x20, 0x10, 0x0F",
      "function 4 (_FUN_READ): kernel instructions, 36 words",
      "  0002  MCMD2      0x42, 0xD1, 0x75",  // CE: position 29, mode 1
      "  000A  JFALSE     Address, LT, ChipSize, -> 0048",
      "  0018  READREGS   0xE9, 1, [0xF2]",  // DQ: positions 21 and 22
      "  0020  PACKBITS   2, [R2&0x40 R2&0x20], DataIn",
      "  002E  JFALSEI    DataIn, EQ, 0xFF, -> 0040",
      "  003C  JMP        -> 0048",
      "  0040  INC        Address",
      "  0044  JMP        -> 000A",
      "  0048  END",
  };
  // Each expected line must end at a line break, and the lines are searched one by one, so their
  // order is not checked. In the listing, WHILE becomes a JFALSE past the loop to END at 0048,
  // BREAK a JMP to the same place, and ENDWHILE a JMP back to the test at 000A.
  for (const char* line : expected) EXPECT_NE(all.output.find(std::string(line) + "\n"), std::string::npos) << line << "\n" << all.output;

  // A define name after the device narrows the listing to that one function.
  const ToolRun one = run("disasm '" + (dir / "TINY.rez").string() + "' 1 _FUN_READ");
  EXPECT_EQ(one.status, 0);
  EXPECT_EQ(one.output.find("_FUN_POWERON"), std::string::npos);
  EXPECT_NE(one.output.find("function 4 (_FUN_READ)"), std::string::npos);

  // The file has no device 7, so the tool must fail.
  const ToolRun missing = run("disasm '" + (dir / "TINY.rez").string() + "' 7");
  EXPECT_NE(missing.status, 0);
}

TEST(Vx8libRuntime, CompilePrintsTheWordsOfOneFunction) {
  // compile takes its code as hex bytes in one quoted argument and prints the resulting words on
  // one line, compared here exactly, newline included.
  const ToolRun words = run("compile --pins '28;g1=1,13;v0=1,1=13' '15 11 00 34'");
  EXPECT_EQ(words.status, 0) << words.output;
  EXPECT_EQ(words.output, "0005 008E 0042 00D1 002D 003D\n");
  const ToolRun listed = run("compile -l --param 1:2 '01 01'");
  EXPECT_EQ(listed.status, 0) << listed.output;
  EXPECT_EQ(listed.output, "  0002  SETDAC     2, P1\n");
  // Malformed code gives a nonzero status and an error naming the byte offset.
  const ToolRun bad = run("compile '2b'");
  EXPECT_NE(bad.status, 0);
  EXPECT_NE(bad.output.find("offset 0: END IF without an open IF"), std::string::npos) << bad.output;
  // A warning is printed, yet the exit status stays 0.
  const ToolRun warned = run("compile --pins '28;v0=0' '70 00 01 00'");
  EXPECT_EQ(warned.status, 0);
  EXPECT_NE(warned.output.find("warning: Illegal DAC pin found !"), std::string::npos) << warned.output;
}
