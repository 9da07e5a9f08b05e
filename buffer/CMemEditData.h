#pragma once
// The buffer editor's window onto a buffer: the 256-byte working page that
// the hex and character panes show, the cursor, the radix and the range
// tools. The page is all the editor ever copies, so opening, paging and
// searching cost the same on a 64 MiB buffer as on a small one. Typing
// changes only the working page; it reaches the buffer when the page is
// left (scrolling, a tool, the checksum) or the editor closes.
#include <array>
#include <cstdint>
#include <vector>

#include "buffer/TBuffer.h"

// The panes that take keys.
enum class EditPane { Address, Hex, Text };

// The editing keys the panes understand (characters go to Type()).
enum class EditKey { Left, Right, Up, Down, Home, End, PageUp, PageDown, Backspace };

class CMemEditData {
 public:
  static constexpr int kPageSize = 256;
  static constexpr int kRows = 16;
  static constexpr int kRowBytes = 16;
  // Room of the search pattern: at most 49 bytes are used.
  static constexpr int kPatternRoom = 49;

  // The search request of the editor's lifetime: direction, where to go on
  // from, the pattern and where the search dialog's cursor stood.
  struct SearchRequest {
    bool forward = true;
    int position = 0;
    std::vector<std::uint8_t> pattern;
    int editCursor = 0;
    int editScroll = 0;
  };

  enum class SearchResult { Found, NotFound };

  // Opens the page at `top` (the caller's variable, which always holds the
  // top shown and keeps it after the editor closes); the editable length is
  // the buffer's size now. The fill value starts as the blank byte.
  CMemEditData(TBuffer& buffer, int& top, bool blankIsOnes);
  // Writes a dirty page back: closing never rolls an edit back.
  ~CMemEditData();
  CMemEditData(const CMemEditData&) = delete;
  CMemEditData& operator=(const CMemEditData&) = delete;

  TBuffer& Buffer() const { return buffer_; }
  int Top() const { return top_; }
  int Limit() const { return limit_; }
  // Bytes of the page that lie inside the buffer.
  int Valid() const { return valid_; }
  // The working page differs from what the buffer holds.
  bool PageDirty() const;
  int Radix() const { return radix_; }
  void SetRadix(int radix) { radix_ = radix == 10 ? 10 : 16; }
  // The top Ctrl+Page Down goes to: the limit's row at the last row but
  // one (negative for buffers under 256 bytes, which Ctrl+Page Down takes
  // as 0).
  int LastTop() const { return limit_ / kRowBytes * kRowBytes - (kPageSize - kRowBytes); }

  // The working copy and the page as loaded; bytes from Valid() on are 0.
  const std::array<std::uint8_t, kPageSize>& Page() const { return page_; }
  const std::array<std::uint8_t, kPageSize>& Loaded() const { return loaded_; }
  // Byte `i` of the page was typed over and not yet written back.
  bool ByteChanged(int i) const { return i >= 0 && i < valid_ && page_[i] != loaded_[i]; }

  // Cursor: the byte offset in the page; in the hex pane also the nibble.
  int Cursor() const { return cursor_; }
  bool LowNibble() const { return lowNibble_; }
  int CursorAddress() const { return top_ + cursor_; }
  // A click: places the cursor (kept inside the valid bytes).
  void SetCursor(int offset, bool lowNibble = false);
  // The address column's caret: row 0-15 and digit column.
  int AddressRow() const { return addressRow_; }
  int AddressColumn() const { return addressColumn_; }
  void SetAddressCaret(int row, int column);
  // Digits of the address column: 9, or more for decimal offsets past 999 999 999.
  int AddressDigits() const;

  // The bytes of the last search match, as page offsets [first, end]; shown
  // until the next key or page change.
  bool HasMark() const { return hasMark_; }
  int MarkFirst() const { return markFirst_; }
  int MarkEnd() const { return markEnd_; }
  void ClearMark() { hasMark_ = false; }

  // Loads the page at `a`: negative becomes 0, at or past the limit is
  // ignored; a dirty page is written back first.
  void SetTop(int a);
  // Writes a dirty page back to the buffer.
  void WriteBack();
  // The working page goes back to its loaded copy.
  void Undo();

  // A key in a pane; false when it changed nothing.
  bool Key(EditPane pane, EditKey key, bool ctrl = false);
  // A typed character: a hex digit in the hex pane, any code >= 32 in the
  // character pane, a digit of the radix in the address column. False when
  // the pane does not take it.
  bool Type(EditPane pane, unsigned char c);

  // The range tools: each stores its request, writes the page back, works
  // on the buffer and reloads the page.
  const TBuffer::FillRequest& FillRequest() const { return fill_; }
  const TBuffer::MoveRequest& CopyRequest() const { return copy_; }
  const TBuffer::SwapRequest& SwapRequest() const { return swap_; }
  SearchRequest& Search() { return search_; }
  void Fill(const TBuffer::FillRequest& request);
  void Copy(const TBuffer::MoveRequest& request);
  void Swap(const TBuffer::SwapRequest& request);
  // Searches from the cursor in the request's direction. Found: the page
  // shows the whole match, marked; forward the cursor stands after it,
  // backward before it. Not found changes nothing.
  SearchResult Next();

  // Sum of the bytes from min(from, limit - 1) to min(to, limit - 1), after
  // writing the page back.
  std::uint32_t Sum(int from, int to);

 private:
  void LoadPage();
  // Moves the cursor to a buffer offset, scrolling by rows when it leaves
  // the page; false when the offset lies outside the buffer.
  bool MoveTo(int address);
  bool AddressKey(EditKey key, bool ctrl);
  bool TypeAddress(unsigned char c);
  bool PageKey(EditKey key, bool ctrl);

  TBuffer& buffer_;
  int& top_;
  int limit_;
  std::array<std::uint8_t, kPageSize> page_{};
  std::array<std::uint8_t, kPageSize> loaded_{};
  int valid_ = 0;
  int radix_ = 16;
  int cursor_ = 0;
  bool lowNibble_ = false;
  int addressRow_ = 0;
  int addressColumn_ = 0;
  bool hasMark_ = false;
  int markFirst_ = 0;
  int markEnd_ = 0;
  // Where the cursor stood after the last match, and where the search
  // goes on from when it still stands there (the cursor cannot stand
  // before offset 0 or past the last byte).
  int resumeCursor_ = -1;
  int resumePosition_ = 0;
  TBuffer::FillRequest fill_;
  TBuffer::MoveRequest copy_;
  TBuffer::SwapRequest swap_;
  SearchRequest search_;
};
