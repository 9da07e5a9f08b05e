#pragma once
// "Buffer Edit" (dialog 114) without its window: the editor's data, the
// "From Address"/"To Address" boxes with the range checksum, the
// "Sync. the system panel" box and the buttons. The Qt dialog draws it and
// forwards keys and buttons; tests press the buttons directly.
#include <cstdint>
#include <functional>
#include <string>

#include "buffer/BufferRange.h"
#include "buffer/CMemEditData.h"
#include "platform/Ui.h"

class MemEditDialogModel : public platform::ModalDialog {
 public:
  static constexpr int kId = 114;
  // Controls that can keep the focus after a refused field.
  static constexpr int kFromField = 1205;
  static constexpr int kToField = 1206;

  // `range`: its start and end are the boxes' first values, bit 0 of its
  // flags the sync box, bit 1 allows that box. OK stores them back.
  MemEditDialogModel(CMemEditData& data, BufferRange& range);

  int id() const override { return kId; }
  std::string_view caption() const override { return "Buffer Edit"; }
  // "&OK": the boxes must read; then the range takes them and the sync box.
  bool accept() override;

  CMemEditData& Data() { return data_; }
  const CMemEditData& Data() const { return data_; }

  std::string fromText;
  std::string toText;
  bool sync = false;
  bool SyncAllowed() const { return (range_.flags & 2) != 0; }
  int focus = 0;  // kFromField or kToField after a refused box, else 0

  // Labels that follow the radix.
  std::string AddressLabel() const { return data_.Radix() == 16 ? "Address-H" : "Address-D"; }
  std::string CurAddrLabel() const { return data_.Radix() == 16 ? "CurAddr-H" : "CurAddr-D"; }
  std::string CurAddrText() const;
  // "ChkSum-H (%08X)" or "ChkSum-D (%010u)".
  std::string ChecksumCaption() const;
  std::uint32_t Checksum() const { return checksum_; }

  // "&ChkSum" and leaving a box: the page is written back, the boxes are
  // read and the checksum of their range computed. False (with the box's
  // message, nothing changed) when a box does not read.
  bool ChkSum();
  // "&Radix": 16 <-> 10; the boxes are shown in the new radix.
  void Radix();
  // The range tools: their dialog through the Ui; OK runs the tool and
  // recomputes the checksum. False when cancelled.
  bool Fill();
  bool Copy();
  bool Swap();
  // "&Search": the dialog, then as "&Next".
  bool Search();
  // "&Next": from the cursor; "Search pattern not found !" when nothing is found.
  bool Next();
  // "&Undo": the edits not yet written back.
  void Undo();

 private:
  bool ReadBoxes(long& from, long& to);
  void ShowBoxes(long from, long to);
  void Recompute();

  CMemEditData& data_;
  BufferRange& range_;
  long from_ = 0;
  long to_ = 0;
  std::uint32_t checksum_ = 0;
};

// Runs "Buffer Edit" modally over `buffer` from the offset in `top` (which
// keeps the last top shown). However it closes, a dirty page is written
// back. Afterwards, with `updatePanel` and the buffer modified, the sum of
// the range (of the whole buffer when the range is not active) is shown on
// the system panel and its "changed" mark follows it; the panel is redrawn
// in every case. True when the editor closed with OK.
bool OpenBufferEditor(int& top, TBuffer& buffer, bool blankIsOnes, bool updatePanel, BufferRange& range);

// Opens the editor over a side buffer (test rows, extra rows) from its top
// until `rulesHold` passes, at most `rounds` times; a Cancel that changed
// nothing ends it at once (the operator has given up, and the same box
// would only come again). True when the rules hold.
bool EditBufferUntil(TBuffer& buffer, bool blankIsOnes, BufferRange& range, const std::function<bool()>& rulesHold,
                     int rounds);
