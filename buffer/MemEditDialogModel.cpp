/*
 * Backs the buffer editor dialog: the from/to boxes, the checksum over that range in the current
 * radix, and the fill, copy, swap and search tools run on the given CMemEditData. Each tool opens
 * its own modal model, applies its values and recomputes the checksum. accept writes the range,
 * and sync as bit 0 of flags, into the caller's BufferRange. OpenBufferEditor runs the dialog and
 * refreshes the panel checksum; EditBufferUntil reopens it until a rule check passes.
 */
#include "buffer/MemEditDialogModel.h"

#include <algorithm>
#include <vector>

#include "buffer/FileDialogs.h"
#include "buffer/HexDump.h"
#include "buffer/MemEditSearchModel.h"
#include "buffer/MemEditToolModel.h"
#include "platform/Format.h"
#include "platform/Messages.h"

MemEditDialogModel::MemEditDialogModel(CMemEditData& data, BufferRange& range) : data_(data), range_(range) {
  // With a Limit of 0 or less, top stays 0, so both ends clamp to address 0.
  const long top = std::max(data_.Limit() - 1, 0);
  from_ = std::clamp<long>(range.start, 0, top);
  to_ = std::clamp<long>(range.end, 0, top);
  sync = range.active();
  ShowBoxes(from_, to_);
  Recompute();
}

std::string MemEditDialogModel::CurAddrText() const {
  return hexdump::FormatNumber(static_cast<std::uint32_t>(data_.CursorAddress()), data_.Radix(),
                               hexdump::kAddressDigits);
}

std::string MemEditDialogModel::ChecksumCaption() const {
  // Unsigned in decimal as well: a sum past 2^31 is no negative number.
  return data_.Radix() == 16 ? platform::formatMessage("ChkSum-H (%08X)", checksum_)
                             : platform::formatMessage("ChkSum-D (%010u)", checksum_);
}

void MemEditDialogModel::ShowBoxes(long from, long to) {
  fromText = hexdump::FormatNumber(static_cast<std::uint32_t>(from), data_.Radix());
  toText = hexdump::FormatNumber(static_cast<std::uint32_t>(to), data_.Radix());
}

bool MemEditDialogModel::ReadBoxes(long& from, long& to) {
  const long top = std::max(data_.Limit() - 1, 0);
  // The first box that fails takes the focus and the model's stored range is left unchanged.
  if (!ReadEditorNumber(fromText, data_.Radix(), top, from)) {
    focus = kFromField;
    return false;
  }
  if (!ReadEditorNumber(toText, data_.Radix(), top, to)) {
    focus = kToField;
    return false;
  }
  focus = 0;
  return true;
}

void MemEditDialogModel::Recompute() { checksum_ = data_.Sum(static_cast<int>(from_), static_cast<int>(to_)); }

bool MemEditDialogModel::ChkSum() {
  // The page being edited is written back first, so the new sum includes its edits.
  data_.WriteBack();
  long from = 0, to = 0;
  if (!ReadBoxes(from, to)) return false;
  from_ = from;
  to_ = to;
  ShowBoxes(from_, to_);
  Recompute();
  return true;
}

void MemEditDialogModel::Radix() {
  // A box that reads keeps its value; one that does not shows the last good one.
  const long top = std::max(data_.Limit() - 1, 0);
  long v = 0;
  // Boxes are parsed in the old radix before it flips; "100" in hex keeps 256, which then shows as
  // "256".
  if (ParseEditorNumber(fromText, data_.Radix(), v) && v <= top) from_ = v;
  if (ParseEditorNumber(toText, data_.Radix(), v) && v <= top) to_ = v;
  data_.SetRadix(data_.Radix() == 16 ? 10 : 16);
  ShowBoxes(from_, to_);
  Recompute();
}

bool MemEditDialogModel::Fill() {
  MemEditToolModel tool = MemEditToolModel::Fill(data_);
  if (!RunModal(tool)) return false;
  data_.Fill({static_cast<int>(tool.Value(0)), static_cast<int>(tool.Value(1)),
              static_cast<std::uint8_t>(tool.Value(2))});
  Recompute();
  return true;
}

bool MemEditDialogModel::Copy() {
  MemEditToolModel tool = MemEditToolModel::Copy(data_);
  if (!RunModal(tool)) return false;
  data_.Copy({static_cast<int>(tool.Value(0)), static_cast<int>(tool.Value(1)), static_cast<int>(tool.Value(2))});
  Recompute();
  return true;
}

bool MemEditDialogModel::Swap() {
  MemEditToolModel tool = MemEditToolModel::Swap(data_);
  if (!RunModal(tool)) return false;
  // Swap takes the tool's values in the order 1, 2, 0, unlike Fill and Copy which pass 0, 1, 2.
  data_.Swap({static_cast<int>(tool.Value(1)), static_cast<int>(tool.Value(2)), static_cast<int>(tool.Value(0))});
  Recompute();
  return true;
}

bool MemEditDialogModel::Search() {
  MemEditSearchModel search(data_.Search());
  if (!RunModal(search)) return false;
  data_.Search() = search.request;
  // The stored request is replaced and searched at once; Next on its own repeats the last request.
  return Next();
}

bool MemEditDialogModel::Next() {
  if (data_.Next() == CMemEditData::SearchResult::Found) return true;
  ShowInfo("Search pattern not found !");
  return false;
}

void MemEditDialogModel::Undo() {
  data_.Undo();
  Recompute();
}

bool MemEditDialogModel::accept() {
  long from = 0, to = 0;
  if (!ReadBoxes(from, to)) return false;
  range_.start = static_cast<int>(from);
  range_.end = static_cast<int>(to);
  // Bit 0 of flags holds sync and changes only when SyncAllowed; the other bits are kept.
  if (SyncAllowed()) range_.flags = sync ? (range_.flags | 1) : (range_.flags & ~1);
  return true;
}

bool OpenBufferEditor(int& top, TBuffer& buffer, bool blankIsOnes, bool updatePanel, BufferRange& range) {
  bool ok = false;
  {
    CMemEditData data(buffer, top, blankIsOnes);
    MemEditDialogModel dialog(data, range);
    ok = RunModal(dialog);
  }  // the data writes a dirty page back as it goes
  platform::Ui* ui = platform::currentUi();
  if (!ui) return ok;
  if (updatePanel && buffer.Modified()) {
    // Both range ends are capped at the last byte, so a range past the buffer's end still sums.
    const int last = buffer.Size() - 1;
    const std::uint32_t sum = range.active() ? buffer.SumRange(std::min(range.start, last), std::min(range.end, last))
                                             : buffer.SumRange(0, last);
    ui->showChecksum(sum);
    ui->setPanelText(platform::PanelText::Checksum, platform::formatMessage("%08Xh", sum));
    ui->checkModified();
  }
  ui->refreshPanel();
  return ok;
}

bool EditBufferUntil(TBuffer& buffer, bool blankIsOnes, BufferRange& range, const std::function<bool()>& rulesHold,
                     int rounds) {
  std::vector<std::uint8_t> before(static_cast<std::size_t>(buffer.Size())), after(before.size());
  for (int round = 0; round < rounds; ++round) {
    // Snapshots before and after each round tell whether the editor changed anything.
    buffer.CopyOut(before, 0);
    int top = 0;
    const bool accepted = OpenBufferEditor(top, buffer, blankIsOnes, false, range);
    // The rules are checked whether or not the dialog was accepted.
    if (rulesHold()) return true;
    buffer.CopyOut(after, 0);
    // A cancelled round that left the buffer unchanged stops early; otherwise at most rounds
    // attempts are made, and false means the rules never held.
    if (!accepted && after == before) break;
  }
  return false;
}
