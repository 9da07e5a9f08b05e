/*
 * Tests the defined-name runtime: a TDNCol table of name and number pairs kept sorted
 * case-sensitively, with a duplicate name refused, written to and read from a TMemoryStream and
 * compared through TFieldPrinter output. Names longer than 49 bytes are refused both when written
 * and when read. A lookup that misses shows one message box and returns kUnboundName, and
 * TNameBinder turns names into pointers to the buffer cells and parameter values of a
 * TBindingCells. The last test counts the names in each group's binding set and checks that each
 * one is known.
 */
#include <gtest/gtest.h>

#include <array>
#include <map>
#include <sstream>

#include "library/TFieldPrinter.h"
#include "library/pstream.h"
#include "runtime/NameBinding.h"
#include "runtime/RuntimeStreams.h"
#include "runtime/TDN.h"
#include "tests/support/ScriptedUi.h"

namespace {

// Builds a table the caller owns, adding the pairs in the order given; the table sorts them
// itself.
std::unique_ptr<TDNCol> makeTable(std::initializer_list<std::pair<const char*, std::uint16_t>> names) {
  auto table = std::make_unique<TDNCol>();
  for (const auto& [n, v] : names) table->add(std::make_unique<TDN>(n, v));
  return table;
}

// Cells and parameter values of a small kernel.
struct FakeCells : TBindingCells {
  // Four 32-byte buffer cells; bufferCell gives null for a cell number of 4 or more.
  std::array<std::array<std::uint8_t, 32>, 4> cells{};
  // Only parameters 0 and 2 exist, so a name bound to parameter 1 finds nothing.
  std::map<std::uint16_t, std::uint32_t> params{{0, 500}, {2, 1200}};
  std::uint8_t* bufferCell(std::uint16_t n) override { return n < cells.size() ? cells[n].data() : nullptr; }
  // Returns the address of the map's stored value, which stays put while the map lives, so a bound
  // variable keeps seeing the fake kernel's value.
  std::uint32_t* parameterValue(std::uint16_t n) override {
    auto it = params.find(n);
    return it == params.end() ? nullptr : &it->second;
  }
};

}  // namespace

TEST(DefinedNames, TableRoundTripsSortedCaseSensitive) {
  registerRuntimeStreams();
  // The expected order follows byte comparison: "_BUF" sorts before "_FUN" since 'B' < 'F',
  // "_FUN_READ" before its extension "_FUN_READCFG", and "_fun_read" last because lowercase 'f' is
  // above uppercase 'F'.
  auto owned = makeTable({{"_FUN_READ", 3}, {"_BUF_Address", 0}, {"_fun_read", 9}, {"_FUN_READCFG", 4}});
  TDNCol& table = *owned;
  // A duplicate is not inserted but stays owned by the table.
  EXPECT_EQ(table.add(std::make_unique<TDN>("_FUN_READ", 77)), 1);
  EXPECT_EQ(table.count(), 4);
  std::vector<std::string> order;
  for (int i = 0; i < table.count(); ++i) order.push_back(table.nameAt(i)->name);
  EXPECT_EQ(order, (std::vector<std::string>{"_BUF_Address", "_FUN_READ", "_FUN_READCFG", "_fun_read"}));

  TMemoryStream out;
  out.putObject(&table);
  TMemoryStream in(out.bytes());
  // The table is read back by its stream type and must hold the same four names with their
  // numbers.
  std::unique_ptr<TDNCol> back(in.readObject<TDNCol>("table"));
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->count(), 4);
  EXPECT_EQ(back->find("_FUN_READ")->number, 3);
  EXPECT_EQ(back->find("_fun_read")->number, 9);
  std::ostringstream a, b;
  TFieldPrinter(a).object("t", &table);
  TFieldPrinter(b).object("t", back.get());
  // Identical printer output for the original and the copy shows that every printed field survived
  // the round trip.
  EXPECT_EQ(a.str(), b.str());
}

TEST(DefinedNames, NameOver49BytesIsRejected) {
  registerRuntimeStreams();
  // 49 bytes is the longest name accepted.
  TDN ok(std::string(49, 'n'), 1);
  TMemoryStream out;
  out.putObject(&ok);
  auto bytes = out.bytes();
  bytes[6] = 50;  // the name's length byte, after marker, '[', "TDN"
  TMemoryStream in(bytes);
  // getObject throws before delete runs, so nothing is deleted.
  EXPECT_THROW(delete in.getObject(), StreamError);
  TDN tooLong(std::string(50, 'n'), 1);
  TMemoryStream out2;
  EXPECT_THROW(out2.putObject(&tooLong), StreamError);
}

TEST(DefinedNames, MissingNameIsReportedAndStaysUnbound) {
  testsupport::ScriptedUi ui;
  auto owned = makeTable({{"_FUN_READ", 3}});
  TDNCol& table = *owned;
  EXPECT_EQ(lookupDefinedName(table, "_FUN_READ"), 3);
  EXPECT_TRUE(ui.boxes.empty());
  // A miss returns kUnboundName and shows exactly one box quoting the name.
  EXPECT_EQ(lookupDefinedName(table, "_FUN_UNLOCK"), kUnboundName);
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_EQ(ui.boxes[0].text, "The internal defined name '_FUN_UNLOCK' doesn't exist !");
}

TEST(DefinedNames, BindingYieldsCellAndValueReferences) {
  testsupport::ScriptedUi ui;
  FakeCells cells;
  auto owned = makeTable({{"_BUF_Address", 2}, {"_VAR_VCC", 0}, {"_VAR_VPP", 1}, {"_VAR_Page", 2}, {"_FUN_PROG", 12}});
  TDNCol& table = *owned;
  TNameBinder binder(table, cells);
  // "_BUF_Address" has number 2, so it binds to the start of cell 2; "_VAR_VCC" has 0 and binds to
  // parameter 0.
  EXPECT_EQ(binder.bindBuffer("_BUF_Address"), cells.cells[2].data());
  EXPECT_EQ(binder.bindVariable("_VAR_VCC"), &cells.params[0]);
  EXPECT_EQ(binder.bindFunction("_FUN_PROG"), 12);
  // "_VAR_VPP" names parameter 1, which does not exist: the slot keeps its reference.
  std::uint32_t previous = 0;
  std::uint32_t* vpp = &previous;
  binder.bindVariableInto("_VAR_VPP", vpp);
  EXPECT_EQ(vpp, &previous);
  std::uint32_t* page = &previous;
  binder.bindVariableInto("_VAR_Page", page);
  EXPECT_EQ(page, &cells.params[2]);
  // A missing parameter leaves the slot as it was and shows no box; an unknown name, as below,
  // gives null and one box.
  EXPECT_TRUE(ui.boxes.empty());
  EXPECT_EQ(binder.bindBuffer("_BUF_System"), nullptr);
  EXPECT_EQ(ui.boxes.size(), 1u);
}

TEST(DefinedNames, BindingSetsOfTheGroups) {
  // The full list holds 78 names; the MCU group's set leaves out "_FUN_UNLOCK" but holds
  // "_FUN_PROGVERIFY".
  EXPECT_EQ(allDefinedNames().size(), 78u);
  EXPECT_EQ(bindingSetFor("TMemGroup").size(), 53u);
  EXPECT_EQ(bindingSetFor("TTestGroup").size(), 23u);
  EXPECT_EQ(bindingSetFor("TPofGroup").size(), 40u);
  auto mcu = bindingSetFor("TMCUMemGroup");
  EXPECT_EQ(std::count(mcu.begin(), mcu.end(), "_FUN_UNLOCK"), 0);
  EXPECT_EQ(std::count(mcu.begin(), mcu.end(), "_FUN_PROGVERIFY"), 1);
  for (const char* group : {"TPageMemGroup", "TFullPageGroup", "TExtraLoopGroup", "TSramTestGroup", "TPofGroup"}) {
    // Each name in these groups' sets must be in the full list and have a known kind.
    for (const auto& n : bindingSetFor(group)) {
      EXPECT_NE(std::find_if(allDefinedNames().begin(), allDefinedNames().end(), [&](const char* a) { return n == a; }),
                allDefinedNames().end())
          << group << ": " << n;
      EXPECT_NE(definedNameKind(n), DefinedNameKind::Unknown);
    }
  }
}
