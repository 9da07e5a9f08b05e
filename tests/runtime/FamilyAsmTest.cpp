#include <gtest/gtest.h>

#include "runtime/WaveCompiler.h"
#include "runtime/asm/FamilyAsm.h"
#include "tests/runtime/KernelFixture.h"

using familyasm::Names;

namespace {

Names familyNames() {
  Names n;
  n.variables = {"VCC", "VPP", "TPROG"};
  n.buffers = {"Address", "ChipSize", "DataIn", "Mode"};
  n.functions = {{"_FUN_READ", 3}, {"_FUN_POWERON", 0}};
  return n;
}

constexpr const char* kText = R"(; a family in the family assembly
.pin  CE     0
.pin  OE     1
.group DATA  1
.equ  LIMIT  0x20

function _FUN_POWERON
    SETDAC   VCC              ; channel from the parameter
    DELAY    TPROG
    RAMPUP   VPP, TPROG
    LEDS     0x3F
end

function _FUN_READ
    PIN      0x11, CE
    WHILEI   Address, LT, LIMIT
        READPINS 0x09, DATA, DataIn
        IFI      DataIn, EQ, 0xFF
            BREAK
        ELSE
            INC      Address
        ENDIF
    ENDWHILE
    STORE    Mode, 1, 0x12, 0x34, 0x56
    ARITHI   SUB, Address, -1
    DB       0x35
    RETURN
end
)";

}  // namespace

TEST(FamilyAsm, AssemblesNamedOperandsAndStructuredForms) {
  const auto r = familyasm::assemble(kText, familyNames());
  ASSERT_TRUE(r.ok) << (r.errors.empty() ? "" : r.errors[0].message);
  ASSERT_EQ(r.functions.size(), 2u);
  EXPECT_EQ(r.functions[0].number, 0);
  EXPECT_EQ(r.functions[0].code, (std::vector<std::uint8_t>{1, 0, 4, 2, 151, 1, 2, 118, 0x3F}));
  EXPECT_EQ(r.functions[1].number, 3);
  EXPECT_EQ(r.functions[1].code,
            (std::vector<std::uint8_t>{21, 0x11, 0,                       //
                                       45, 0, 2, 0x20, 0, 0, 0,           // WHILEI
                                       71, 0x09, 1, 2,                    //
                                       41, 2, 0, 0xFF, 0, 0, 0,           // IFI
                                       50, 42, 80, 0, 43, 46,             //
                                       81, 3, 1, 3, 0x12, 0x34, 0x56,     //
                                       67, 1, 0, 0xFF, 0xFF, 0xFF, 0xFF,  //
                                       0x35, 52}));
  EXPECT_EQ(r.names.pins.at("OE"), 1);
}

TEST(FamilyAsm, SourceListingAssemblesBackToTheSameBytes) {
  const auto r = familyasm::assemble(kText, familyNames());
  ASSERT_TRUE(r.ok);
  for (const auto& f : r.functions) {
    const std::string listing = familyasm::disassembleSource(f.code, r.names);
    const auto again = familyasm::assembleBody(listing, r.names);
    ASSERT_TRUE(again.ok) << listing;
    EXPECT_EQ(again.functions.at(0).code, f.code) << listing;
  }
  const std::string listing = familyasm::disassembleSource(r.functions[1].code, r.names);
  EXPECT_NE(listing.find("    WHILEI Address, LT, 0x20\n        READPINS 9, DATA, DataIn\n"), std::string::npos) << listing;
  EXPECT_NE(listing.find("        ELSE\n            INC Address\n        ENDIF\n"), std::string::npos) << listing;
  EXPECT_NE(listing.find("DB 0x35"), std::string::npos) << listing;
}

TEST(FamilyAsm, ErrorsNameTheLine) {
  struct Case {
    const char* text;
    int line;
    const char* message;
  } cases[] = {
      {"function 1\n  FROB 1\nend", 2, "unknown operation 'FROB'"},
      {"function 1\n  SETDAC\nend", 2, "SETDAC takes 1 operands"},
      {"function 1\n  SETDAC NOPE\nend", 2, "unknown name or bad number 'NOPE'"},
      {"function 1\n  DELAYI 0x100000000\nend", 2, "bad number"},
      {"function 1\n  CMD 256\nend", 2, "is not a byte"},
      {"function 1\n  ENDIF\nend", 2, "ENDIF does not match an open block"},
      {"function 1\n  IF 1, EQ, 2\nend", 2, "IF is not closed"},
      {"function 1\n  BREAK\nend", 2, "BREAK outside a loop"},
      {"function 1\n  RETURN\n", 1, "has no end"},
      {"function NOWHERE\nend", 1, "unknown function 'NOWHERE'"},
      {"  RETURN\n", 1, "outside a function"},
      {".pin X\n", 1, "takes a name and a number"},
  };
  for (const Case& c : cases) {
    const auto r = familyasm::assemble(c.text, familyNames());
    EXPECT_FALSE(r.ok) << c.text;
    ASSERT_FALSE(r.errors.empty()) << c.text;
    EXPECT_EQ(r.errors[0].line, c.line) << c.text;
    EXPECT_NE(r.errors[0].message.find(c.message), std::string::npos) << r.errors[0].message;
  }
}

TEST_F(KernelFixture, KernelListingShowsMnemonicsOperandsAndNames) {
  ASSERT_TRUE(kernel.placePins(*PinPlacement::parse("28;g1=1,2;v0=1,1=13")));
  setParam(0, 0, 500, 0);
  const auto r = familyasm::assemble(kText, familyNames());
  ASSERT_TRUE(r.ok);
  const auto& read = r.functions[1];
  ASSERT_TRUE(kernel.installFunction(read.number, read.code, 0));
  const std::string listing = familyasm::listKernelFunction(kernel, 3, r.names);
  EXPECT_EQ(listing.substr(0, listing.find('\n')), "function 3 (_FUN_READ): kernel instructions, 49 words");
  // CE is socket position 11; DATA holds positions 11 and 12 (pin-state byte 1)
  const char* expected[] = {
      "  0002  MCMD2      0x42, 0xD1, 0x2D",
      "  000A  JFALSEI    Address, LT, 0x20, -> 004C",  // leaves the loop
      "  0018  READREGS   0xE9, 1, [0xF1]",
      "  0020  PACKBITS   2, [R1&0x10 R1&0x08], DataIn",
      "  002E  JFALSEI    DataIn, EQ, 0xFF, -> 0044",   // to the ELSE branch
      "  003C  JMP        -> 004C",                     // BREAK
      "  0040  JMP        -> 0048",                     // ELSE jumps over its branch
      "  0044  INC        Address",
      "  0048  JMP        -> 000A",                     // back to the WHILE test
      "  004C  STORE      Mode, 1, 3, [12 34 56]",
      "  0058  ARITHI     1, Address, 0xFFFFFFFF",
      "  0062  END",
  };
  for (const char* line : expected) EXPECT_NE(listing.find(std::string(line) + "\n"), std::string::npos) << line << "\n" << listing;
  // DB 0x35 is no source operation: compiling skips it with a warning
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_EQ(ui.boxes[0].text, "Unknow command reached ! (53)");
  // words that are no instruction are listed as such
  const std::uint16_t odd[] = {3, 124, 0x38, 999};
  EXPECT_EQ(familyasm::listKernelWords(odd, {}), "  0002  CMD        0x38\n  0006  .WORD  0x03E7  ; no instruction\n");
}
