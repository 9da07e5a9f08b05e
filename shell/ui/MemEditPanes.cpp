/*
 * Draws the grids of the memory editor and feeds their input to the shared CMemEditData.
 * CMemEditRect maps keys, clicks, wheel steps and focus changes onto calls to the data. It then
 * calls the changed callback so the dialog can repaint. Each subclass turns the data into text for
 * one pane and turns a clicked cell back into a cursor position. CMemEditCurAddr only reads the
 * model's current-address text.
 */
#include "shell/ui/MemEditPanes.h"

#include <QKeyEvent>
#include <optional>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include "buffer/HexDump.h"

namespace {

// Yellow on black marks the cursor row in the focused pane; green marks the bytes of the mark.
const QColor kYellow(0xFF, 0xFF, 0x00);
const QColor kGreen(0x00, 0xC0, 0x00);

// Maps each byte to one Latin-1 character. Passing the length keeps embedded zero bytes.
QString Q(const std::string& s) { return QString::fromLatin1(s.data(), static_cast<qsizetype>(s.size())); }

}  // namespace

CMemEditRect::CMemEditRect(MemEditDialogModel& model, EditPane pane, int columns, int rows, QWidget* parent)
    : CEditRect(columns, rows, parent), model_(model), pane_(pane) {
  setFocusPolicy(Qt::StrongFocus);
  // Each pane gets a fixed object name by its kind: 1200 address, 1201 hex, anything else 1202.
  setObjectName(pane == EditPane::Address ? QStringLiteral("control1200")
                : pane == EditPane::Hex   ? QStringLiteral("control1201")
                                          : QStringLiteral("control1202"));
}

// Navigation keys become EditKey values and go to Key with the Ctrl state. Other keys count as
// typing only when they are one character in 32..255 without Ctrl or Alt. The changed callback
// runs only when the model took the key.
void CMemEditRect::keyPressEvent(QKeyEvent* event) {
  const bool ctrl = (event->modifiers() & Qt::ControlModifier) != 0;
  std::optional<EditKey> key;
  switch (event->key()) {
    case Qt::Key_Left: key = EditKey::Left; break;
    case Qt::Key_Right: key = EditKey::Right; break;
    case Qt::Key_Up: key = EditKey::Up; break;
    case Qt::Key_Down: key = EditKey::Down; break;
    case Qt::Key_Home: key = EditKey::Home; break;
    case Qt::Key_End: key = EditKey::End; break;
    case Qt::Key_PageUp: key = EditKey::PageUp; break;
    case Qt::Key_PageDown: key = EditKey::PageDown; break;
    case Qt::Key_Backspace: key = EditKey::Backspace; break;
    default: break;
  }
  if (key) {
    Data().Key(pane_, *key, ctrl);
  } else {
    const QString text = event->text();
    const bool typed = !ctrl && !(event->modifiers() & Qt::AltModifier) && text.size() == 1 &&
                       text[0].unicode() >= 32 && text[0].unicode() < 256;
    // Keys that are not typing, or that Type refuses, go to the base handler.
    if (!typed || !Data().Type(pane_, static_cast<unsigned char>(text[0].unicode()))) {
      // Tab, Esc, Enter and the dialog's mnemonics go on to the dialog.
      CEditRect::keyPressEvent(event);
      return;
    }
  }
  if (changed) changed();
}

void CMemEditRect::mousePressEvent(QMouseEvent* event) {
  // Focus is taken first, so the cursor row highlight moves to this pane.
  setFocus(Qt::MouseFocusReason);
  const QPoint cell = CellAt(event->position().toPoint());
  // A negative column means the press hit no cell. The callback still runs, because the focus may
  // have changed.
  if (cell.x() >= 0) Click(cell);
  if (changed) changed();
}

void CMemEditRect::wheelEvent(QWheelEvent* event) {
  // One wheel notch is 120, so one notch away from the user moves Top back 3 rows. Deltas under
  // 120 give 0 steps and are ignored.
  const int steps = event->angleDelta().y() / 120;
  if (steps == 0) return;
  // The mark is dropped before scrolling, because it belongs to the page that was shown.
  Data().ClearMark();
  Data().SetTop(Data().Top() - steps * 3 * CMemEditData::kRowBytes);
  if (changed) changed();
}

// The cursor row is drawn highlighted only in the pane that has the focus.
void CMemEditRect::focusInEvent(QFocusEvent* event) {
  CEditRect::focusInEvent(event);
  if (changed) changed();
}

void CMemEditRect::focusOutEvent(QFocusEvent* event) {
  CEditRect::focusOutEvent(event);
  if (changed) changed();
}

// -- address column -----------------------------------------------------------

CMemEditAddress::CMemEditAddress(MemEditDialogModel& model, QWidget* parent)
    : CMemEditRect(model, EditPane::Address, model.Data().AddressDigits(), CMemEditData::kRows, parent) {}

void CMemEditAddress::DrawCells(QPainter& painter) {
  // The width is set on every draw, so the column follows AddressDigits when it changes.
  SetColumns(Data().AddressDigits());
  for (int row = 0; row < CMemEditData::kRows; ++row) {
    // Computed in long long and compared with Limit, so rows past the end of the buffer are left
    // blank.
    const long long address = static_cast<long long>(Data().Top()) + row * CMemEditData::kRowBytes;
    if (address >= Data().Limit()) break;
    const std::string text =
        hexdump::FormatNumber(static_cast<std::uint32_t>(address), Data().Radix(), Data().AddressDigits());
    const bool current = hasFocus() && row == Data().AddressRow();
    DrawText(painter, 0, row, Q(text), current ? kYellow : Qt::black, current ? Qt::black : Face());
  }
}

QPoint CMemEditAddress::CaretCell() const { return {Data().AddressColumn(), Data().AddressRow()}; }

void CMemEditAddress::Click(QPoint cell) { Data().SetAddressCaret(cell.y(), cell.x()); }

// -- hex pane -------------------------------------------------------------------

CMemEditHexData::CMemEditHexData(MemEditDialogModel& model, QWidget* parent)
    : CMemEditRect(model, EditPane::Hex, hexdump::kHexRowChars, CMemEditData::kRows, parent) {}

void CMemEditHexData::DrawCells(QPainter& painter) {
  const CMemEditData& d = Data();
  // Cursor is an index into the shown page, so dividing by the row length gives its row.
  const int cursorRow = d.Cursor() / CMemEditData::kRowBytes;
  for (int row = 0; row < CMemEditData::kRows; ++row) {
    const int first = row * CMemEditData::kRowBytes;
    // Bytes of this row inside the valid data. A row wholly past Valid gets 0 and a full row gets
    // kRowBytes. Only the row that holds the end gets a part.
    const int valid = std::clamp(d.Valid() - first, 0, CMemEditData::kRowBytes);
    // The span always covers a full row; FormatHexRow is told how many of its bytes are valid.
    const std::span<const std::uint8_t> bytes(d.Page().data() + first, CMemEditData::kRowBytes);
    const std::string text = hexdump::FormatHexRow(bytes, valid);
    const bool current = hasFocus() && row == cursorRow;
    const QColor fg = current ? kYellow : Qt::black, bg = current ? Qt::black : Face();
    DrawText(painter, 0, row, Q(text), fg, bg);
    for (int i = 0; i < valid; ++i) {
      const int at = first + i;
      // The mark is inclusive at both ends, MarkFirst through MarkEnd.
      const bool marked = d.HasMark() && at >= d.MarkFirst() && at <= d.MarkEnd();
      if (!marked && !d.ByteChanged(at)) continue;
      // A match is one green run: the blank or minus sign to the next marked byte is green too.
      const bool joined = marked && at < d.MarkEnd() && i < CMemEditData::kRowBytes - 1;
      const QString cells = Q(text.substr(static_cast<std::size_t>(hexdump::HexColumn(i)), joined ? 3 : 2));
      // Marked bytes are black on green and pass ByteChanged as the last flag. Changed bytes
      // outside the mark are white on the row's own background and pass true.
      if (marked)
        DrawText(painter, hexdump::HexColumn(i), row, cells, Qt::black, kGreen, d.ByteChanged(at));
      else
        DrawText(painter, hexdump::HexColumn(i), row, cells, Qt::white, bg, true);
    }
  }
}

QPoint CMemEditHexData::CaretCell() const {
  const int c = Data().Cursor();
  // The caret sits on the byte's first hex digit, or one cell right when the low nibble is being
  // edited.
  return {hexdump::HexColumn(c % CMemEditData::kRowBytes) + (Data().LowNibble() ? 1 : 0), c / CMemEditData::kRowBytes};
}

void CMemEditHexData::Click(QPoint cell) {
  bool low = false;
  // HexByteAt gives the byte under the column and sets low when the column is the byte's second
  // digit.
  const int index = hexdump::HexByteAt(cell.x(), &low);
  Data().SetCursor(cell.y() * CMemEditData::kRowBytes + index, low);
}

// -- character pane ---------------------------------------------------------------

CMemEditText::CMemEditText(MemEditDialogModel& model, QWidget* parent)
    : CMemEditRect(model, EditPane::Text, CMemEditData::kRowBytes, CMemEditData::kRows, parent) {}

void CMemEditText::DrawCells(QPainter& painter) {
  const CMemEditData& d = Data();
  const int cursorRow = d.Cursor() / CMemEditData::kRowBytes;
  for (int row = 0; row < CMemEditData::kRows; ++row) {
    const int first = row * CMemEditData::kRowBytes;
    const int valid = std::clamp(d.Valid() - first, 0, CMemEditData::kRowBytes);
    const std::span<const std::uint8_t> bytes(d.Page().data() + first, CMemEditData::kRowBytes);
    const std::string text = hexdump::FormatTextRow(bytes, valid);
    const bool current = hasFocus() && row == cursorRow;
    const QColor fg = current ? kYellow : Qt::black, bg = current ? Qt::black : Face();
    DrawText(painter, 0, row, Q(text), fg, bg);
    for (int i = 0; i < valid; ++i) {
      const int at = first + i;
      const bool marked = d.HasMark() && at >= d.MarkFirst() && at <= d.MarkEnd();
      if (!marked && !d.ByteChanged(at)) continue;
      const QString cell = Q(text.substr(static_cast<std::size_t>(i), 1));
      if (marked)
        DrawText(painter, i, row, cell, Qt::black, kGreen, d.ByteChanged(at));
      else
        DrawText(painter, i, row, cell, Qt::white, bg, true);
    }
  }
}

QPoint CMemEditText::CaretCell() const {
  // The text pane has one cell per byte, so the cursor index maps straight to column and row.
  const int c = Data().Cursor();
  return {c % CMemEditData::kRowBytes, c / CMemEditData::kRowBytes};
}

void CMemEditText::Click(QPoint cell) { Data().SetCursor(cell.y() * CMemEditData::kRowBytes + cell.x()); }

// -- current address ----------------------------------------------------------------

CMemEditCurAddr::CMemEditCurAddr(const MemEditDialogModel& model, QWidget* parent)
    : CEditRect(hexdump::kAddressDigits, 1, parent), model_(model) {
  setObjectName(QStringLiteral("control1203"));
}

void CMemEditCurAddr::DrawCells(QPainter& painter) {
  const QString text = Q(model_.CurAddrText());
  // The width follows the text, so the field fits whatever CurAddrText returns.
  SetColumns(static_cast<int>(text.size()));
  DrawText(painter, 0, 0, text, QColor(0xC0, 0x90, 0x00), Face(), true);
}
