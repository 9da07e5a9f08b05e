// The buffer editor without its window: the page and its write-back rules,
// the keys, the range tools across page and block boundaries, search, the
// number fields and the range checksum.
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "buffer/CMemEditData.h"
#include "buffer/HexDump.h"
#include "buffer/MemEditDialogModel.h"
#include "buffer/MemEditSearchModel.h"
#include "buffer/MemEditToolModel.h"
#include "buffer/TBuffer.h"
#include "tests/support/ScriptedUi.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using testsupport::ScriptedUi;

// CopyOut returns how many bytes it copied, and the vector is cut to that count, so a read past
// the end comes back shorter.
Bytes read(const TBuffer& b, int offset, int count) {
  Bytes out(static_cast<std::size_t>(count));
  out.resize(static_cast<std::size_t>(b.CopyOut(out.data(), offset, count)));
  return out;
}

// 1 KiB blocks holding 0, 1, 2, … so misplaced bytes show.
TBuffer counting(int size) {
  // The second argument 1 gives 1 KiB blocks. The values wrap every 256 bytes, so offset 0x80C
  // reads 0x0C.
  TBuffer b(size, 1);
  Bytes data(static_cast<std::size_t>(size));
  std::iota(data.begin(), data.end(), 0);
  b.CopyIn(data, 0);
  return b;
}

// Zeros are written explicitly, so the bytes differ from the blank 0xFF a new buffer reads as.
TBuffer fresh(int size) {
  TBuffer b(size, 1);
  b.CopyIn(Bytes(static_cast<std::size_t>(size), 0), 0);
  return b;
}

// Each digit goes into the hex pane and must be accepted. A refused digit stops the helper through
// a fatal assertion.
void typeHex(CMemEditData& d, const char* digits) {
  for (const char* c = digits; *c; ++c) ASSERT_TRUE(d.Type(EditPane::Hex, static_cast<unsigned char>(*c)));
}

// The texts of every message box the scripted UI was asked to show, in order.
std::vector<std::string> boxTexts(const ScriptedUi& ui) {
  std::vector<std::string> out;
  for (const auto& b : ui.boxes) out.push_back(b.text);
  return out;
}

}  // namespace

// -- the dump's text -------------------------------------------------------------

TEST(HexDump, RowsReadAsTheEditorDrawsThem) {
  Bytes row(16);
  std::iota(row.begin(), row.end(), 0);
  // The minus sign sits between the eighth and ninth bytes.
  EXPECT_EQ(hexdump::FormatHexRow(row, 16), "00 01 02 03 04 05 06 07-08 09 0A 0B 0C 0D 0E 0F");
  // Fewer bytes are padded with spaces to the width of a full row.
  EXPECT_EQ(hexdump::FormatHexRow(row, 3), "00 01 02                                       ");
  EXPECT_EQ(hexdump::FormatAddress(0x60, 16), "000000060");
  // The same nine-digit field, printed in decimal when the radix is 10.
  EXPECT_EQ(hexdump::FormatAddress(96, 10), "000000096");
  const Bytes text = {'A', 0, 'z', 0x7F, 0x80, ' ', 0x1F};
  // Bytes 0x20 to 0x7E appear as themselves and a zero byte as a space. 0x7F, 0x80 and 0x1F appear
  // as dots, and the row is padded to 16 characters.
  EXPECT_EQ(hexdump::FormatTextRow(text, 7), "A z.. .         ");
  // A dump line is the address, two spaces, the padded hex part, two spaces and the text.
  EXPECT_EQ(hexdump::FormatDumpLine(0x10, text, 2), "000000010  41 00" + std::string(42, ' ') + "  A");
  bool low = false;
  // Byte i starts at column 3i, plus one past the minus sign from byte 8 onward. Column 24 is the
  // high digit of byte 8, and column 46 the low digit of byte 15.
  EXPECT_EQ(hexdump::HexByteAt(24, &low), 8);  // "08" after the minus sign
  EXPECT_FALSE(low);
  EXPECT_EQ(hexdump::HexByteAt(46, &low), 15);
  EXPECT_TRUE(low);
}

// -- the page ------------------------------------------------------------------------

TEST(MemEditPage, HundredByteSideBufferShowsSevenRowsAndPagingStaysPut) {
  // The third argument true makes 0xFF the default fill value. The tests with false get 0x00.
  TBuffer b = counting(100);
  int top = 0;
  CMemEditData d(b, top, true);
  EXPECT_EQ(d.Valid(), 100);
  // The buffer is shorter than one 256-byte page, so the last top lies below zero.
  EXPECT_LT(d.LastTop(), 0);
  EXPECT_EQ(d.Page()[99], 99);
  // Page slots past the buffer's 100 valid bytes read as zero.
  EXPECT_EQ(d.Page()[100], 0);  // beyond the buffer: blank
  // Page Down has nowhere to go, so the key is refused and the top stays at 0.
  EXPECT_FALSE(d.Key(EditPane::Hex, EditKey::PageDown));
  EXPECT_EQ(d.Top(), 0);
  d.Key(EditPane::Hex, EditKey::PageDown, true);
  EXPECT_EQ(d.Top(), 0);
  // The default fill request covers the whole buffer, up to offset 99.
  EXPECT_EQ(d.FillRequest().value, 0xFF);
  EXPECT_EQ(d.FillRequest().last, 99);
}

TEST(MemEditPage, TypedBytesStayInThePageUntilItIsLeftAndUndoTakesThemBack) {
  TBuffer b = fresh(0x1000);
  int top = 0;
  CMemEditData d(b, top, false);
  // Two hex digits make one byte, high nibble first.
  typeHex(d, "A5");
  EXPECT_EQ(d.Page()[0], 0xA5);
  EXPECT_TRUE(d.ByteChanged(0));
  EXPECT_TRUE(d.PageDirty());
  // The buffer itself is still untouched while the edit lives only in the page.
  EXPECT_EQ(b.ByteAt(0), 0x00);
  EXPECT_EQ(d.Cursor(), 1);
  // Undo restores the byte and clears the dirty flag together.
  d.Undo();
  EXPECT_EQ(d.Page()[0], 0x00);
  EXPECT_FALSE(d.PageDirty());
  EXPECT_EQ(d.FillRequest().value, 0x00);
}

// Every way of leaving the page writes it back; staying in it does not.
TEST(MemEditPage, EditsReachTheBufferWhenThePageIsLeft) {
  struct Case {
    const char* name;
    std::function<void(CMemEditData&)> leave;
    bool written;
  };
  const std::vector<Case> cases = {
      {"cursor moves inside the page", [](CMemEditData& d) { d.Key(EditPane::Hex, EditKey::Down); }, false},
      {"Page Down", [](CMemEditData& d) { d.Key(EditPane::Hex, EditKey::PageDown); }, true},
      {"Ctrl+Page Down", [](CMemEditData& d) { d.Key(EditPane::Text, EditKey::PageDown, true); }, true},
      {"Down off the last row",
       [](CMemEditData& d) {
         // Sixteen Downs from row 0 pass the page's last row, row 15, so the page moves and the
         // edit is written back.
         for (int i = 0; i < 16; ++i) d.Key(EditPane::Hex, EditKey::Down);
       },
       true},
      {"scroll bar", [](CMemEditData& d) { d.SetTop(d.Top() + 16); }, true},
      {"checksum", [](CMemEditData& d) { d.Sum(0, 15); }, true},
      {"fill elsewhere", [](CMemEditData& d) { d.Fill({0x800, 0x80F, 0x11}); }, true},
      {"search", [](CMemEditData& d) { d.Next(); }, true},
  };
  // Each case starts from its own UI, buffer and editor, so one case's write-back cannot show up
  // in another.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedUi ui;
    TBuffer b = fresh(0x1000);
    int top = 0;
    CMemEditData d(b, top, false);
    typeHex(d, "5A");
    c.leave(d);
    // Only the one case that stays in the page expects offset 0 to still be zero.
    EXPECT_EQ(b.ByteAt(0), c.written ? 0x5A : 0x00);
  }
}

TEST(MemEditPage, ClosingWritesTheDirtyPageBackAndLeavesTheTop) {
  TBuffer b = fresh(0x1000);
  // The top is passed by reference. The editor starts from it and stores its final top back into
  // it.
  int top = 0x300;
  {
    CMemEditData d(b, top, false);
    EXPECT_EQ(d.Top(), 0x300);
    d.Type(EditPane::Text, 'Q');
    // The cursor is at 0x301 after Q and sits in the page's top row, so Up moves the page up a row
    // and the cursor to 0x2F1.
    d.Key(EditPane::Hex, EditKey::Up);  // the row above: scrolls by 16
    EXPECT_EQ(d.Top(), 0x2F0);
    d.Type(EditPane::Text, 'R');  // at 0x2F1: the cursor had moved on after Q
  }
  EXPECT_EQ(b.ByteAt(0x300), 'Q');
  EXPECT_EQ(b.ByteAt(0x2F1), 'R');
  EXPECT_EQ(top, 0x2F0);
}

TEST(MemEditPage, UntouchedPageLeavesTheBufferUnmodified) {
  TBuffer b(0x1000, 1);
  int top = 0;
  {
    CMemEditData d(b, top, true);
    d.Key(EditPane::Hex, EditKey::PageDown);
    // The buffer reads blank 0xFF, so the typed high nibble F leaves the byte as it was.
    d.Type(EditPane::Hex, 'F');  // FF over FF: nothing differs
    d.Sum(0, 0xFFF);
  }
  // The page was written back for the checksum, but no byte changed, so the buffer does not count
  // as modified.
  EXPECT_FALSE(b.Modified());
}

TEST(MemEditKeys, CursorWalksNibblesRowsAndPages) {
  TBuffer b = counting(0x1000);
  int top = 0;
  CMemEditData d(b, top, true);
  // In the hex pane the first Right only moves to the low nibble, and the second moves to the next
  // byte.
  d.Key(EditPane::Hex, EditKey::Right);
  EXPECT_TRUE(d.LowNibble());
  d.Key(EditPane::Hex, EditKey::Right);
  EXPECT_EQ(d.Cursor(), 1);
  EXPECT_FALSE(d.LowNibble());
  d.Key(EditPane::Hex, EditKey::End);
  EXPECT_EQ(d.Cursor(), 15);
  // From the last byte of a row, two Rights wrap to the next row's first byte.
  d.Key(EditPane::Hex, EditKey::Right);
  d.Key(EditPane::Hex, EditKey::Right);
  EXPECT_EQ(d.Cursor(), 16);  // wrapped to the next row
  d.Key(EditPane::Hex, EditKey::Home);
  EXPECT_EQ(d.Cursor(), 16);
  // In the text pane, Left moves a whole byte at once.
  d.Key(EditPane::Text, EditKey::Left);
  EXPECT_EQ(d.Cursor(), 15);
  // A page is 256 bytes.
  d.Key(EditPane::Text, EditKey::PageDown);
  EXPECT_EQ(d.Top(), 0x100);
  // Ctrl+Page Down jumps to the last top, which here is 240 bytes below the end.
  d.Key(EditPane::Text, EditKey::PageDown, true);
  EXPECT_EQ(d.Top(), 0x1000 - 240);
  d.Key(EditPane::Text, EditKey::End, true);
  EXPECT_EQ(d.CursorAddress(), 0xFFF);
  // At the buffer's last byte, Right is refused. Left at offset 0 is refused the same way.
  EXPECT_FALSE(d.Key(EditPane::Text, EditKey::Right));  // the last byte
  d.Key(EditPane::Text, EditKey::Home, true);
  EXPECT_EQ(d.CursorAddress(), 0);
  EXPECT_FALSE(d.Key(EditPane::Text, EditKey::Left));
  // Page Up from the first page stays at top 0.
  d.Key(EditPane::Text, EditKey::PageUp);
  EXPECT_EQ(d.Top(), 0);
}

TEST(MemEditKeys, TypingAnAddressMovesThePageSoThatRowShowsIt) {
  TBuffer b = counting(0x10000);
  int top = 0;
  CMemEditData d(b, top, true);
  // The caret is on row 2 at digit 5 of its nine-digit address.
  d.SetAddressCaret(2, 5);  // row 2 reads 000000020
  // Replacing digit 5 of 000000020 with 3 gives 0x3020. The top becomes 0x3000, so row 2 shows
  // that address, and the caret moves on to digit 6.
  EXPECT_TRUE(d.Type(EditPane::Address, '3'));
  EXPECT_EQ(d.Top() + 2 * 16, 0x3020);
  EXPECT_EQ(d.AddressColumn(), 6);
  EXPECT_FALSE(d.Type(EditPane::Address, 'x'));
  d.SetAddressCaret(0, 3);
  // Digit 3 set to 9 gives an address of at least 0x900000, far past this 0x10000-byte buffer.
  d.Type(EditPane::Address, '9');  // 0x9xxxxx is past the limit: ignored
  EXPECT_EQ(d.Top(), 0x3000);
  // In decimal, hex letters are no longer digits.
  d.SetRadix(10);
  d.SetAddressCaret(0, 0);
  EXPECT_FALSE(d.Type(EditPane::Address, 'A'));  // not a decimal digit
}

// -- the range tools --------------------------------------------------------------------

TEST(MemEditTools, FillCopyAndSwapCrossPageAndBlockBoundariesAndReloadThePage) {
  TBuffer b = counting(0x1000);  // blocks of 0x400
  int top = 0x300;
  CMemEditData d(b, top, true);
  // The two 7 digits make 0x77 at offset 0x300 in the page. The fill must write that page back
  // before changing the buffer.
  d.Type(EditPane::Hex, '7');  // typed before the tool: written back first
  d.Type(EditPane::Hex, '7');
  d.Fill({0x410, 0x3F0, 0xAB});  // either order, across the block at 0x400
  EXPECT_EQ(d.FillRequest().first, 0x3F0);
  // The fill starts at 0x3F0, and 0x3EF keeps its counting value 0xEF.
  EXPECT_EQ(read(b, 0x3EF, 3), (Bytes{0xEF, 0xAB, 0xAB}));
  // The fill ends at 0x410, and 0x411 keeps its counting value 0x11.
  EXPECT_EQ(read(b, 0x410, 2), (Bytes{0xAB, 0x11}));
  EXPECT_EQ(b.ByteAt(0x300), 0x77);
  // The page starts at 0x300, so slot 0xF0 is offset 0x3F0, reloaded after the fill.
  EXPECT_EQ(d.Page()[0xF0], 0xAB);  // the page shows the result
  EXPECT_FALSE(d.PageDirty());

  // Copies 0x3F8 to 0x407 to the 16 bytes from 0x7FC, across the block boundary at 0x800. The next
  // byte, 0x80C, is left alone.
  d.Copy({0x3F8, 0x407, 0x7FC});  // 16 bytes to straddle the next block
  EXPECT_EQ(read(b, 0x7FC, 16), read(b, 0x3F8, 16));
  EXPECT_EQ(b.ByteAt(0x80C), 0x0C);

  TBuffer c = fresh(0x800);
  c.CopyIn(Bytes{0x11, 0x22, 0x33, 0x44}, 0x3FE);
  int ctop = 0x3F0;
  CMemEditData e(c, ctop, true);
  // Width 2 over 0x3FE to 0x401 swaps each pair: 11 22 33 44 becomes 22 11 44 33.
  e.Swap({0x3FE, 0x401, 2});
  EXPECT_EQ(read(c, 0x3FE, 4), (Bytes{0x22, 0x11, 0x44, 0x33}));
  EXPECT_EQ(e.Page()[0x0E], 0x22);
  e.Swap({0x3FE, 0x401, 0});  // width 0: nothing
  EXPECT_EQ(read(c, 0x3FE, 4), (Bytes{0x22, 0x11, 0x44, 0x33}));
  // One group of 4 reverses the four bytes, starting from their swapped state.
  e.Swap({0x3FE, 0x401, 4});
  EXPECT_EQ(read(c, 0x3FE, 4), (Bytes{0x33, 0x44, 0x11, 0x22}));
}

// -- search -----------------------------------------------------------------------------

TEST(MemEditSearch, ForwardFromTheStartMarksTheMatchAndPutsTheCursorAfterIt) {
  TBuffer b = fresh(0x1000);
  b.CopyIn(Bytes{0x41, 0x42}, 0x20);
  int top = 0;
  CMemEditData d(b, top, false);
  d.Search().pattern = {0x41, 0x42};
  // The search starts at the cursor, offset 0.
  ASSERT_EQ(d.Next(), CMemEditData::SearchResult::Found);
  EXPECT_EQ(d.Top(), 0);
  // The cursor goes to the byte just past the match, 0x20 + 2.
  EXPECT_EQ(d.CursorAddress(), 0x22);
  EXPECT_TRUE(d.HasMark());
  EXPECT_EQ(d.MarkFirst(), 0x20);
  // The mark is counted from the page's top and ends on the match's last byte, so it runs from
  // 0x20 to 0x21.
  EXPECT_EQ(d.MarkEnd(), 0x21);
  // There is no second match from 0x22. The mark is dropped, and the cursor stays where it was.
  EXPECT_EQ(d.Next(), CMemEditData::SearchResult::NotFound);
  EXPECT_FALSE(d.HasMark());
  EXPECT_EQ(d.CursorAddress(), 0x22);  // not found changes nothing
}

TEST(MemEditSearch, MatchesAcrossBlocksFarAwayBringTheirPageAndRepeatBothWays) {
  TBuffer b = fresh(0x10000);
  const Bytes pattern = {'V', 'X', '8', 'G'};
  // 0x3FE and 0x7FF straddle 1 KiB boundaries. 0xBFFD straddles the one at 0xC000.
  for (int at : {0x3FE, 0x7FF, 0xC000 - 3}) b.CopyIn(pattern, at);  // all straddle 1 KiB blocks
  int top = 0x0F00;
  CMemEditData d(b, top, false);
  d.Search().pattern = pattern;
  // The other two matches lie before the starting top, so the forward search reaches the one at
  // 0xBFFD.
  ASSERT_EQ(d.Next(), CMemEditData::SearchResult::Found);  // forward from 0x0F00
  EXPECT_EQ(d.Top() + d.MarkFirst(), 0xC000 - 3);
  EXPECT_EQ(d.CursorAddress(), 0xC001);
  // The new top is row-aligned and low enough that the match start and the cursor after it,
  // 0xC001, both fit in the 256-byte page.
  EXPECT_LE(d.Top(), 0xC000 - 3);
  EXPECT_GT(d.Top() + 256, 0xC001);
  EXPECT_EQ(d.Top() % 16, 0);  // the rows stay in step
  d.Search().forward = false;
  // Backward from the cursor at 0xC001, the match that ends at 0xC000 still counts. Afterwards the
  // cursor goes to 0xBFFC, one before the match.
  ASSERT_EQ(d.Next(), CMemEditData::SearchResult::Found);  // from 0xC001: the same one, ending at 0xC000
  EXPECT_EQ(d.Top() + d.MarkFirst(), 0xC000 - 3);
  EXPECT_EQ(d.CursorAddress(), 0xC000 - 4);
  ASSERT_EQ(d.Next(), CMemEditData::SearchResult::Found);
  EXPECT_EQ(d.Top() + d.MarkFirst(), 0x7FF);
  ASSERT_EQ(d.Next(), CMemEditData::SearchResult::Found);
  EXPECT_EQ(d.Top() + d.MarkFirst(), 0x3FE);
  EXPECT_EQ(d.Next(), CMemEditData::SearchResult::NotFound);
}

TEST(MemEditSearch, MatchesAtTheBufferEndsAreFoundOnce) {
  TBuffer b = fresh(0x400);
  b.CopyIn(Bytes{0x5A}, 0);
  b.CopyIn(Bytes{0x5A}, 0x3FF);
  int top = 0;
  CMemEditData d(b, top, false);
  d.Search().pattern = {0x5A};
  // The cursor starts at 1, so the match at offset 0 is skipped going forward.
  d.SetCursor(1);
  ASSERT_EQ(d.Next(), CMemEditData::SearchResult::Found);
  // Past the match would be 0x400, but the cursor is held on the last byte.
  EXPECT_EQ(d.CursorAddress(), 0x3FF);  // cannot stand past the last byte
  EXPECT_EQ(d.Next(), CMemEditData::SearchResult::NotFound);
  d.Search().forward = false;
  // From the last byte, a backward search finds the one-byte match there.
  ASSERT_EQ(d.Next(), CMemEditData::SearchResult::Found);  // the last byte itself
  EXPECT_EQ(d.Top() + d.MarkFirst(), 0x3FF);
  ASSERT_EQ(d.Next(), CMemEditData::SearchResult::Found);
  EXPECT_EQ(d.Top() + d.MarkFirst(), 0);
  // One before offset 0 does not exist, so the cursor stays at 0.
  EXPECT_EQ(d.CursorAddress(), 0);
  EXPECT_EQ(d.Next(), CMemEditData::SearchResult::NotFound);
}

TEST(MemEditSearch, PatternGridsEditTheSameBytes) {
  CMemEditData::SearchRequest r;
  MemEditSearchModel m(r);
  // Typing in the text grid appends the character's byte, 0x41.
  EXPECT_TRUE(m.TypeText('A'));
  // A hex digit at the end starts a new byte with its high nibble. The low nibble is then still
  // pending.
  EXPECT_TRUE(m.TypeHex('4'));
  EXPECT_TRUE(m.LowNibble());
  EXPECT_TRUE(m.TypeHex('2'));
  EXPECT_EQ(m.Pattern(), (Bytes{0x41, 0x42}));
  EXPECT_EQ(m.HexGrid(), "4142");
  // Each byte takes two characters in the text grid, the character followed by a space.
  EXPECT_EQ(m.TextGrid(), "A B ");
  m.Home();
  // Home returns to the first byte's high nibble, so F turns 0x41 into 0xF1.
  m.TypeHex('F');  // high nibble of the first byte
  EXPECT_EQ(m.Pattern()[0], 0xF1);
  m.Home();
  m.Delete();
  EXPECT_EQ(m.Pattern(), (Bytes{0x42}));
  m.End();
  m.Backspace();
  EXPECT_TRUE(m.Pattern().empty());
  // The pattern holds at most 49 bytes. Extra characters are dropped, and the cursor stays on byte
  // 48.
  for (int i = 0; i < 60; ++i) m.TypeText('x');
  EXPECT_EQ(m.Pattern().size(), 49u);
  EXPECT_EQ(m.Cursor(), 48);
  // The grid scrolls just far enough to keep the cursor in its last shown column.
  EXPECT_EQ(m.Scroll(), 48 - MemEditSearchModel::kShownBytes + 1);
  // A hex digit at the full length never makes the pattern longer than 49 bytes.
  EXPECT_FALSE(m.TypeHex('1') && m.Pattern().size() > 49);
}

// -- the dialog: boxes, checksum, radix, tools through the Ui --------------------------------

TEST(MemEditDialog, RangeChecksumInBothRadixes) {
  ScriptedUi ui;
  TBuffer b = fresh(100);
  b.CopyIn(Bytes{1, 2, 3}, 0);
  int top = 0;
  CMemEditData d(b, top, false);
  // The range covers offsets 0 to 2. Flag 2 allows the range to be switched on, but it is not
  // active.
  BufferRange range{0, 2, 2};
  MemEditDialogModel m(d, range);
  // The sum of 1, 2 and 3 shows as 8 hex digits, or as 10 decimal digits after the radix toggles.
  EXPECT_EQ(m.ChecksumCaption(), "ChkSum-H (00000006)");
  m.Radix();
  EXPECT_EQ(m.ChecksumCaption(), "ChkSum-D (0000000006)");
  EXPECT_EQ(m.AddressLabel(), "Address-D");
  // In decimal, 99 is the buffer's last offset.
  m.toText = "99";
  EXPECT_TRUE(m.ChkSum());
  EXPECT_EQ(m.Checksum(), 6u);
  m.Radix();
  // Toggling back to hex converts the box text: 99 becomes 63.
  EXPECT_EQ(m.toText, "63");
  d.Type(EditPane::Hex, '1');  // 1 in the high nibble of byte 0: 0x11
  // The typed 0x11 is in the page only, so ChkSum writes it back before summing: 0x11 + 2 + 3 =
  // 0x16.
  EXPECT_TRUE(m.ChkSum());     // writes the page back first
  EXPECT_EQ(m.Checksum(), 0x16u);
  EXPECT_EQ(b.ByteAt(0), 0x11);
}

TEST(MemEditDialog, BadBoxesAreRefusedWithTheirMessages) {
  struct Case {
    const char* from;
    const char* to;
    int radix;
    const char* message;
    int focus;
  };
  const std::vector<Case> cases = {
      {"1G", "0", 16, "Invalid characters found: ", MemEditDialogModel::kFromField},
      {"0", "64", 16, "Value must be in the range 0h(0) to 63h(99).", MemEditDialogModel::kToField},
      {"0", "", 16, "Invalid characters found: ", MemEditDialogModel::kToField},
      {"A", "0", 10, "Invalid characters found: ", MemEditDialogModel::kFromField},
      {" 63 ", "99", 10, nullptr, 0},
  };
  // Each case uses its own UI, so the box list holds only that case's message.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.from) + "/" + c.to);
    ScriptedUi ui;
    TBuffer b = fresh(100);
    int top = 0;
    CMemEditData d(b, top, false);
    d.SetRadix(c.radix);
    BufferRange range{0, 0, 2};
    MemEditDialogModel m(d, range);
    m.fromText = c.from;
    m.toText = c.to;
    EXPECT_EQ(m.ChkSum(), c.message == nullptr);
    // A refused box takes the focus, and with no error the focus stays 0.
    EXPECT_EQ(m.focus, c.focus);
    if (c.message) {
      EXPECT_EQ(boxTexts(ui), std::vector<std::string>{c.message});
    }
    // accept runs the same checks as ChkSum.
    EXPECT_EQ(m.accept(), c.message == nullptr);
  }
}

TEST(MemEditDialog, ToolsRunOnlyOnOkAndTheirFieldsAreChecked) {
  ScriptedUi ui;
  TBuffer b = fresh(0x800);
  int top = 0;
  // With the third argument true, the fill dialog offers FF as its value.
  CMemEditData d(b, top, true);
  BufferRange range{0, 0x7FF, 2};
  MemEditDialogModel m(d, range);
  // Scripted dialog answers are used in order. Returning true acts as OK.
  ui.onDialog([](platform::ModalDialog& dialog) {
    auto& t = static_cast<MemEditToolModel&>(dialog);
    EXPECT_EQ(t.caption(), "Buffer Fill");
    EXPECT_EQ(t.fields[0].label, "From Adderss");
    EXPECT_EQ(t.fields[2].text, "FF");  // the blank value
    t.fields[0].text = "3F8";
    t.fields[1].text = "407";
    // 100 hex is 256, one more than a byte holds.
    t.fields[2].text = "100";  // too big for a byte
    return true;
  });
  // After the refused value, the same dialog opens again with the focus on the bad field.
  ui.onDialog([](platform::ModalDialog& dialog) {
    auto& t = static_cast<MemEditToolModel&>(dialog);
    EXPECT_EQ(t.focus, 2);
    t.fields[2].text = "c3";
    return true;
  });
  EXPECT_TRUE(m.Fill());
  EXPECT_EQ(ui.boxes.size(), 1u);
  EXPECT_EQ(ui.boxes[0].text, "Value must be in the range 0h(0) to FFh(255).");
  EXPECT_EQ(read(b, 0x3F7, 18), (Bytes{0, 0xC3, 0xC3, 0xC3, 0xC3, 0xC3, 0xC3, 0xC3, 0xC3, 0xC3, 0xC3, 0xC3, 0xC3,
                                       0xC3, 0xC3, 0xC3, 0xC3, 0}));
  // Every other byte of the zeroed buffer is 0, so the checksum is 16 fills of 0xC3.
  EXPECT_EQ(m.Checksum(), 16u * 0xC3);

  ui.onDialog([](platform::ModalDialog& dialog) {
    auto& t = static_cast<MemEditToolModel&>(dialog);
    EXPECT_EQ(t.caption(), "Word Swap");
    // 401 hex is 1025, past the largest group width the message allows, 1024.
    t.fields[0].text = "401";  // 1025: too wide
    return true;
  });
  // The reopened dialog is cancelled, so Swap reports false and leaves the buffer as it was.
  ui.onDialog([](platform::ModalDialog&) { return false; });  // Cancel
  const Bytes before = read(b, 0, 0x800);
  EXPECT_FALSE(m.Swap());
  EXPECT_EQ(read(b, 0, 0x800), before);
  EXPECT_EQ(ui.boxes.back().text, "Value must be in the range 0h(0) to 400h(1024).");
}

TEST(MemEditDialog, SearchNotFoundSaysSoAndChangesNothing) {
  ScriptedUi ui;
  TBuffer b = fresh(0x800);
  int top = 0x100;
  CMemEditData d(b, top, true);
  BufferRange range{0, 0x7FF, 2};
  MemEditDialogModel m(d, range);
  ui.onDialog([](platform::ModalDialog& dialog) {
    auto& s = static_cast<MemEditSearchModel&>(dialog);
    EXPECT_EQ(s.caption(), "Buffer Search");
    // The pattern is typed through the dialog's text grid, and the dialog is set to search
    // backward.
    s.TypeText('n');
    s.TypeText('o');
    s.SetForward(false);
    return true;
  });
  EXPECT_FALSE(m.Search());
  EXPECT_EQ(boxTexts(ui), std::vector<std::string>{"Search pattern not found !"});
  // A search that finds nothing keeps the page where it was.
  EXPECT_EQ(d.Top(), 0x100);
  EXPECT_FALSE(d.Search().forward);  // the dialog's request stays for the next search
  EXPECT_EQ(d.Search().pattern, (Bytes{'n', 'o'}));
}

TEST(MemEditDialog, OkStoresTheBoxesAndTheSyncBoxOnlyWhereAllowed) {
  struct Case {
    int flags;
    bool sync;
    bool ok;
    int expectedFlags;
    int expectedEnd;
  };
  // Flag 2 allows the range to be switched on and flag 1 marks it active. The sync box can change
  // flag 1 only when flag 2 is set.
  const std::vector<Case> cases = {
      {2, true, true, 3, 0x10},    // allowed: the range becomes active
      {3, false, true, 2, 0x10},   // allowed: switched off
      {0, true, true, 0, 0x10},    // not allowed: the box cannot change it
      {2, true, false, 2, 0x7FF},  // Cancel: the range stays as it was
  };
  for (const Case& c : cases) {
    ScriptedUi ui;
    TBuffer b = fresh(0x800);
    int top = 0;
    BufferRange range{0, 0x7FF, c.flags};
    // The UI answers the editor dialog itself: it types an E at offset 0, sets the end box to 10
    // hex, and returns OK or Cancel.
    ui.onDialog([&](platform::ModalDialog& dialog) {
      auto& m = static_cast<MemEditDialogModel&>(dialog);
      EXPECT_EQ(m.SyncAllowed(), (c.flags & 2) != 0);
      m.Data().Type(EditPane::Text, 'E');
      m.toText = "10";
      m.sync = c.sync;
      return c.ok;
    });
    // OpenBufferEditor's result follows the dialog's answer.
    EXPECT_EQ(OpenBufferEditor(top, b, true, false, range), c.ok);
    EXPECT_EQ(range.flags, c.expectedFlags);
    EXPECT_EQ(range.end, c.expectedEnd);
    // The typed byte was written back when the editor closed, whatever the answer.
    EXPECT_EQ(b.ByteAt(0), 'E');  // OK or Cancel: the edit is never rolled back
  }
}

// A match that runs past the page shown brings the page along so that the
// whole match and the cursor are visible.
TEST(MemEditSearch, MatchAcrossThePageEndIsShownWhole) {
  TBuffer b = fresh(0x800);
  // The match spans offsets 0xFE to 0x101, over the page end at 0x100 when the top is 0.
  b.CopyIn(Bytes{1, 2, 3, 4}, 0xFE);
  int top = 0;
  CMemEditData d(b, top, false);
  d.Search().pattern = {1, 2, 3, 4};
  ASSERT_EQ(d.Next(), CMemEditData::SearchResult::Found);
  // The top moves one row down, to 0xF0, so the match sits at slots 0x0E to 0x11 and the cursor
  // after it, at 0x102, is also in the page.
  EXPECT_EQ(d.Top(), 0xF0);
  EXPECT_EQ(d.MarkFirst(), 0x0E);
  EXPECT_EQ(d.MarkEnd(), 0x11);
  EXPECT_EQ(d.CursorAddress(), 0x102);
  d.Search().forward = false;
  // With the cursor at 0x100, the match's last byte, 0x101, lies past it.
  d.SetTop(0x100);  // backward from 0x100: the match ends past the cursor, so it is not found
  d.SetCursor(0);
  EXPECT_EQ(d.Next(), CMemEditData::SearchResult::NotFound);
  // With the top at 0x100, slot 2 is offset 0x102.
  d.SetCursor(2);  // from its last byte: found, the page shows its start
  ASSERT_EQ(d.Next(), CMemEditData::SearchResult::Found);
  EXPECT_LE(d.Top(), 0xFD);
  // The cursor goes one before the match start, 0xFE.
  EXPECT_EQ(d.CursorAddress(), 0xFD);
}
