/*
 * Keeps a 256-byte working page of a TBuffer, together with the cursor, the address caret, the
 * search mark and the range tools. The constructor loads the page at the caller's top. Keys move
 * the cursor through MoveTo, which scrolls by rows through SetTop. SetTop and every range tool
 * write a dirty page back before the buffer is touched or the page moves, then reload it.
 * Dirtiness is page_ compared with loaded_ over the valid bytes, and top_ is a reference, so the
 * caller's variable always follows the page.
 */
#include "buffer/CMemEditData.h"

#include <algorithm>
#include <cstring>

#include "buffer/HexDump.h"

namespace {

// Gives 0–15 for a hex digit in either case and -1 otherwise; TypeAddress also compares the result
// against the radix, so A–F are refused in decimal.
int HexValue(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The row-aligned top (same phase as `top` modulo 16) whose first row holds `address`.
int RowTopFor(int address, int top) {
  // The phase is kept in 0–15 even for a negative top. Example: top 0x28 gives phase 8; address
  // 0x35 gives (0x2D % 16) = 13, so the row is 0x28; address 3 gives row -8, which becomes 0.
  const int phase = ((top % 16) + 16) % 16;
  const int row = address - ((((address - phase) % 16) + 16) % 16);
  return std::max(row, 0);
}

}  // namespace

CMemEditData::CMemEditData(TBuffer& buffer, int& top, bool blankIsOnes)
    : buffer_(buffer), top_(top), limit_(std::max(buffer.Size(), 0)) {
  // The fill defaults to the whole buffer with the blank byte; an empty buffer gives the range
  // 0–0.
  fill_ = {0, std::max(limit_ - 1, 0), static_cast<std::uint8_t>(blankIsOnes ? 0xFF : 0x00)};
  copy_ = {0, 0, 0};
  swap_ = {0, std::max(limit_ - 1, 0), 1};
  int start = top_;
  // Example: a saved top of 0x300 with a limit of 0x105 becomes 0x104 & ~0xF = 0x100, the last row
  // that holds a byte.
  if (start >= limit_) start = std::max(limit_ - 1, 0) & ~0xF;  // the buffer shrank since
  top_ = std::max(start, 0);
  LoadPage();
}

CMemEditData::~CMemEditData() { WriteBack(); }

bool CMemEditData::PageDirty() const {
  // Only the first valid_ bytes count, so the zeros past the buffer's end never make the page
  // dirty.
  return std::memcmp(page_.data(), loaded_.data(), static_cast<std::size_t>(valid_)) != 0;
}

void CMemEditData::LoadPage() {
  // The page is zeroed first, so bytes past the buffer's end read as 0. valid_ is min(256, limit −
  // top), or 0 when top is at or past the limit.
  page_.fill(0);
  valid_ = limit_ > top_ ? std::min(kPageSize, limit_ - top_) : 0;
  buffer_.CopyOut(page_.data(), top_, valid_);
  // loaded_ is the baseline that PageDirty, ByteChanged and Undo compare against.
  loaded_ = page_;
  // Keeps the cursor on a valid byte; on an empty page it rests at 0.
  cursor_ = std::clamp(cursor_, 0, std::max(valid_ - 1, 0));
}

void CMemEditData::SetTop(int a) {
  if (a < 0) a = 0;
  // An offset at or past the limit leaves the page and its unsaved edits untouched.
  if (a >= limit_) return;
  // Must come before top_ changes, because CopyIn writes the page at top_.
  WriteBack();
  top_ = a;
  LoadPage();
}

void CMemEditData::WriteBack() {
  if (!PageDirty()) return;
  buffer_.CopyIn(page_.data(), top_, valid_);
  loaded_ = page_;
}

void CMemEditData::Undo() {
  // Drops typed bytes only; the buffer never saw them, so nothing else needs undoing.
  page_ = loaded_;
  hasMark_ = false;
}

void CMemEditData::SetCursor(int offset, bool lowNibble) {
  hasMark_ = false;
  if (valid_ == 0) return;
  cursor_ = std::clamp(offset, 0, valid_ - 1);
  lowNibble_ = lowNibble;
}

int CMemEditData::AddressDigits() const {
  // ORing in 0xF covers the last offset of the highest row. Example: limit 0x100 gives 0xFF; the
  // count is never below kAddressDigits.
  const std::uint32_t highest = static_cast<std::uint32_t>(std::max(limit_ - 1, 0)) | 0xF;
  return std::max(hexdump::kAddressDigits, hexdump::DigitCount(highest, radix_));
}

void CMemEditData::SetAddressCaret(int row, int column) {
  hasMark_ = false;
  addressRow_ = std::clamp(row, 0, kRows - 1);
  addressColumn_ = std::clamp(column, 0, AddressDigits() - 1);
}

bool CMemEditData::MoveTo(int address) {
  if (address < 0 || address >= limit_) return false;
  if (address < top_) {
    // Scrolls up by whole rows. Example: top 0x100 and address 0xF5 give (11 + 15) / 16 = 1 row,
    // so the top becomes 0xF0 and the cursor 5.
    const int rows = (top_ - address + kRowBytes - 1) / kRowBytes;
    SetTop(std::max(top_ - rows * kRowBytes, 0));
  } else if (address >= top_ + kPageSize) {
    // Scrolls down just far enough. Example: top 0 and address 0x105 give 0 / 16 + 1 = 1 row, so
    // the top becomes 0x10 and the cursor 0xF5.
    const int rows = (address - top_ - kPageSize) / kRowBytes + 1;
    SetTop(top_ + rows * kRowBytes);
  }
  cursor_ = address - top_;
  return true;
}

bool CMemEditData::PageKey(EditKey key, bool ctrl) {
  const int before = top_;
  // A negative top is clamped to 0 by SetTop. Page Down past the limit is ignored there, so the
  // page stays and false is returned.
  if (key == EditKey::PageUp) SetTop(ctrl ? 0 : top_ - kPageSize);
  if (key == EditKey::PageDown) SetTop(ctrl ? std::max(LastTop(), 0) : top_ + kPageSize);
  return top_ != before;
}

bool CMemEditData::Key(EditPane pane, EditKey key, bool ctrl) {
  hasMark_ = false;
  // An empty buffer takes no key. Paging is routed before the pane, so it works the same in every
  // pane.
  if (limit_ == 0) return false;
  if (key == EditKey::PageUp || key == EditKey::PageDown) return PageKey(key, ctrl);
  if (pane == EditPane::Address) return AddressKey(key, ctrl);
  const int at = top_ + cursor_;
  const bool hex = pane == EditPane::Hex;
  const int topBefore = top_, cursorBefore = cursor_;
  const bool lowBefore = lowNibble_;
  switch (key) {
    case EditKey::Left:
    case EditKey::Backspace:
      // In the hex pane, Left first steps from the low to the high nibble of the same byte; a step
      // to the previous byte lands on its low nibble. MoveTo fails at offset 0, so the cursor
      // stays.
      if (hex && lowNibble_) {
        lowNibble_ = false;
      } else if (MoveTo(at - 1)) {
        lowNibble_ = hex;
      }
      break;
    case EditKey::Right:
      // Right steps from the high nibble to the low nibble, then to the high nibble of the next
      // byte. The character pane always moves a whole byte.
      if (hex && !lowNibble_) {
        lowNibble_ = true;
      } else if (MoveTo(at + 1)) {
        lowNibble_ = false;
      }
      break;
    case EditKey::Up: MoveTo(at - kRowBytes); break;
    case EditKey::Down: MoveTo(at + kRowBytes); break;
    case EditKey::Home:
      if (ctrl) {
        SetTop(0);
        cursor_ = 0;
      } else {
        cursor_ -= cursor_ % kRowBytes;
      }
      lowNibble_ = false;
      break;
    case EditKey::End:
      if (ctrl) {
        SetTop(std::max(LastTop(), 0));
        // Example: limit 0x1234 gives LastTop 0x1230 − 0xF0 = 0x1140, so the cursor is 0x1233 −
        // 0x1140 = 0xF3, the last byte.
        cursor_ = limit_ - 1 - top_;
      } else {
        // Goes to the last byte of the row, or to the last valid byte when the row is cut short by
        // the buffer's end.
        cursor_ = std::min(cursor_ - cursor_ % kRowBytes + kRowBytes - 1, valid_ - 1);
      }
      lowNibble_ = false;
      break;
    default: break;
  }
  return top_ != topBefore || cursor_ != cursorBefore || lowNibble_ != lowBefore;
}

bool CMemEditData::AddressKey(EditKey key, bool /*ctrl*/) {
  const int digits = AddressDigits();
  const int rowBefore = addressRow_, columnBefore = addressColumn_, topBefore = top_;
  switch (key) {
    case EditKey::Left:
    case EditKey::Backspace: addressColumn_ = std::max(addressColumn_ - 1, 0); break;
    case EditKey::Right: addressColumn_ = std::min(addressColumn_ + 1, digits - 1); break;
    case EditKey::Home: addressColumn_ = 0; break;
    case EditKey::End: addressColumn_ = digits - 1; break;
    case EditKey::Up:
      // Up at the first row scrolls one row instead; at top 0, SetTop clamps this and nothing
      // changes.
      if (addressRow_ > 0)
        --addressRow_;
      else
        SetTop(top_ - kRowBytes);
      break;
    case EditKey::Down:
      // The caret moves down only onto a row that starts inside the buffer. On the last row the
      // page scrolls, which SetTop ignores at the limit.
      if (addressRow_ < kRows - 1 && top_ + (addressRow_ + 1) * kRowBytes < limit_)
        ++addressRow_;
      else if (addressRow_ == kRows - 1)
        SetTop(top_ + kRowBytes);
      break;
    default: break;
  }
  return addressRow_ != rowBefore || addressColumn_ != columnBefore || top_ != topBefore;
}

bool CMemEditData::Type(EditPane pane, unsigned char c) {
  hasMark_ = false;
  if (pane == EditPane::Address) return TypeAddress(c);
  if (valid_ == 0) return false;
  if (pane == EditPane::Hex) {
    const int d = HexValue(c);
    if (d < 0) return false;
    std::uint8_t& b = page_[static_cast<std::size_t>(cursor_)];
    // Replaces only the nibble under the cursor. Example: byte 0x3C on the high nibble, typing 'a'
    // gives 0xAC, and the cursor then moves to the low nibble.
    b = lowNibble_ ? static_cast<std::uint8_t>((b & 0xF0) | d) : static_cast<std::uint8_t>((b & 0x0F) | d << 4);
    Key(EditPane::Hex, EditKey::Right);
    return true;
  }
  // Control codes are refused; any other code is stored as is, in the working page only.
  if (c < 32) return false;
  page_[static_cast<std::size_t>(cursor_)] = c;
  Key(EditPane::Text, EditKey::Right);
  return true;
}

bool CMemEditData::TypeAddress(unsigned char c) {
  const int d = HexValue(c);
  if (d < 0 || d >= radix_ || limit_ == 0) return false;
  const int digits = AddressDigits();
  // The row's address is written at the column's width and one digit is replaced. Example: top
  // 0x100, row 2, last column, hex: "000000120" becomes "000000125" after typing 5, so the new top
  // is 0x125 − 0x20 = 0x105.
  std::string text = hexdump::FormatNumber(static_cast<std::uint32_t>(top_ + addressRow_ * kRowBytes), radix_, digits);
  text = text.substr(text.size() - static_cast<std::size_t>(digits));
  text[static_cast<std::size_t>(addressColumn_)] = static_cast<char>(c >= 'a' ? c - 'a' + 'A' : c);
  const long long typed = std::stoll(text, nullptr, radix_);
  // The edited row keeps its place: the page starts so that this row shows
  // the typed address.
  const long long newTop = typed - static_cast<long long>(addressRow_) * kRowBytes;
  // A typed address at or past the limit moves nothing, but the caret still advances and the key
  // counts as taken.
  if (typed < limit_) SetTop(static_cast<int>(std::max<long long>(newTop, 0)));
  addressColumn_ = std::min(addressColumn_ + 1, digits - 1);
  return true;
}

void CMemEditData::Fill(const TBuffer::FillRequest& request) {
  hasMark_ = false;
  // The stored request is what FillRequest() returns the next time the tool is opened.
  fill_ = request;
  // Writing back first puts typed bytes into the buffer before the tool acts, so a later
  // write-back cannot overwrite its result; the reload then shows that result.
  WriteBack();
  buffer_.FillRange(fill_);
  LoadPage();
}

void CMemEditData::Copy(const TBuffer::MoveRequest& request) {
  hasMark_ = false;
  copy_ = request;
  WriteBack();
  buffer_.MoveRange(copy_);
  LoadPage();
}

void CMemEditData::Swap(const TBuffer::SwapRequest& request) {
  hasMark_ = false;
  swap_ = request;
  WriteBack();
  buffer_.SwapRange(swap_);
  LoadPage();
}

CMemEditData::SearchResult CMemEditData::Next() {
  hasMark_ = false;
  // Writing back first lets the search see bytes typed on the page.
  WriteBack();
  const int here = top_ + cursor_;
  const int length = static_cast<int>(search_.pattern.size());
  TBuffer::SearchRequest request{search_.forward, here, search_.pattern};
  // When the cursor still stands where the last match left it, the search goes on from the
  // buffer's returned position instead.
  if (resumeCursor_ == here) request.position = resumePosition_;
  resumeCursor_ = -1;
  if (length == 0 || limit_ == 0 || !buffer_.Search(request)) return SearchResult::NotFound;
  // Forward, the returned position is one past the match; backward, it is one before it. Example:
  // forward with length 3 and position 0x13 gives a match at 0x10–0x12.
  const int first = search_.forward ? request.position - length : request.position + 1;
  const int end = first + length - 1;
  if (first < 0 || end >= limit_) {
    search_.position = here;
    return SearchResult::NotFound;
  }
  search_.position = request.position;
  // Forward the cursor stands after the match, backward before it; at the
  // buffer's ends it stays on the match and the next search goes on from
  // the position the buffer returned.
  const int cursorAt = std::clamp(request.position, 0, limit_ - 1);
  const int low = std::min(first, cursorAt), high = std::max(end, cursorAt);
  // The page scrolls only when the match and the cursor do not all fit. RowTopFor keeps the page's
  // row phase.
  if (low < top_ || high >= top_ + kPageSize) SetTop(RowTopFor(low, top_));
  cursor_ = cursorAt - top_;
  lowNibble_ = false;
  markFirst_ = first - top_;
  markEnd_ = end - top_;
  hasMark_ = true;
  resumeCursor_ = cursorAt;
  resumePosition_ = request.position;
  return SearchResult::Found;
}

std::uint32_t CMemEditData::Sum(int from, int to) {
  WriteBack();
  if (limit_ == 0) return 0;
  // Both ends are clamped to the last byte; an empty buffer sums to 0.
  return buffer_.SumRange(std::min(from, limit_ - 1), std::min(to, limit_ - 1));
}
